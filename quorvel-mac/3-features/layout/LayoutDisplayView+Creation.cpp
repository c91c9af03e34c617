// Items coming onto the canvas and leaving it: the create tool, the saving of new items in one
// transaction, deleting with the documents kept for undo, and the undo steps of both.
#include "layout/LayoutDisplayView.h"

#include "base/QVDatabaseDocument.h"
#include "layout/LayoutGesture.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutUndoRecorder.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/LayoutNotifications.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVNewLayoutItems.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/Revision.h"
#include "docstore/RevisionID.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QUuid>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>

#include <algorithm>
#include <numeric>

namespace {

// Items put onto the canvas or taken off it, as one undo step. The step is pushed after the
// change was made, so its first redo does nothing.
class LayoutItemsPlacementStep : public QUndoCommand
{
public:
    LayoutItemsPlacementStep(LayoutDisplayView* canvas, const QString& name,
                             QList<LayoutItemViewPtr> items, QList<int> indexes, bool inserted)
        : QUndoCommand(name), m_canvas(canvas), m_layout(canvas->theLayout()),
          m_items(std::move(items)), m_indexes(std::move(indexes)), m_inserted(inserted)
    {}

    void undo() override { apply(!m_inserted); }
    void redo() override
    {
        if (m_first) {
            m_first = false;
            return;
        }
        apply(m_inserted);
    }

private:
    void apply(bool insert)
    {
        // The step belongs to the layout it was made on: with another layout shown, its rows
        // are another layout's items. It does nothing and leaves the stack.
        const auto layout = m_layout.lock();
        if (!m_canvas || !layout || m_canvas->theLayout() != layout) {
            setObsolete(true);
            return;
        }
        if (insert)
            m_canvas->insertLayoutItems(m_items, m_indexes);
        else
            m_canvas->removeItemsFromLayoutAtIndexes(m_indexes);
    }

    QPointer<LayoutDisplayView> m_canvas;
    std::weak_ptr<QVFormLayout> m_layout;
    QList<LayoutItemViewPtr> m_items;
    QList<int> m_indexes;
    bool m_inserted;
    bool m_first = true;
};

std::shared_ptr<docstore::Database> creationDatabaseOf(const std::shared_ptr<QVFormLayout>& layout)
{
    return layout ? layout->database() : nullptr;
}

// The stored keys that are the store's own bookkeeping, never carried to a copy or kept.
QVariantMap creationUserPropertiesOf(const QVLayoutItem& item)
{
    QVariantMap properties = item.storedProperties();
    properties.removeIf([](const auto& it) { return it.key().startsWith(u'_'); });
    return properties;
}

// Puts the views into the canvas's list and their models into the layout's, in ascending
// positions so each index is one of the lists that result: the layout changes once and the
// view list inserts each run of rows at once, rather than once per item.
void creationPlaceItems(QVFormLayout& layout, LayoutItemViewList& views, const QList<LayoutItemViewPtr>& items,
                        const QList<int>& indexes)
{
    QList<int> order(indexes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return indexes[a] < indexes[b]; });
    const auto& before = layout.layoutItems();
    const qsizetype modelCount = before.size();
    const int viewCount = views.count();
    QList<LayoutItemViewPtr> sorted;
    QList<int> rows;
    QList<std::shared_ptr<QVLayoutItem>> models;
    QList<qsizetype> modelRows;
    bool oneByOne = false;
    for (qsizetype rank = 0; rank < order.size(); ++rank) {
        const int k = order[rank];
        sorted.append(items[k]);
        rows.append(std::min(indexes[k], viewCount + int(rank)));
        models.append(items[k]->layoutItem());
        modelRows.append(std::min<qsizetype>(indexes[k], modelCount + rank));
        oneByOne = oneByOne || before.contains(items[k]->layoutItem());
    }
    // An item the layout holds already, or a repeated or negative position, goes in as each
    // single insertion takes it.
    if (oneByOne || !layout.insertLayoutItems(models, modelRows)) {
        for (qsizetype rank = 0; rank < models.size(); ++rank)
            layout.insertObject(models[rank], std::min<qsizetype>(modelRows[rank], layout.layoutItems().size()));
    }
    views.insertItems(rows, sorted);
}

// The canvas's items as creationPlaceItems leaves them: the new ones taken in ascending
// position, each at its index clamped to the list as it has grown by then.
QList<LayoutItemView*> creationOrderAfterPlacing(QList<LayoutItemView*> current, const QList<LayoutItemViewPtr>& items,
                                                 const QList<int>& indexes)
{
    QList<int> order(indexes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return indexes[a] < indexes[b]; });
    for (const int k : order)
        current.insert(std::clamp<qsizetype>(indexes[k], 0, current.size()), items[k].get());
    return current;
}

} // namespace

void LayoutDisplayView::setSelectedGraphicClass(const QString& className)
{
    m_selectedGraphicClass = className;
}

std::shared_ptr<QVLayoutItem> LayoutDisplayView::newLayoutItemModel(const QString& objectType,
                                                                    QVError* error)
{
    const auto factory = m_layout ? m_layout->factory() : nullptr;
    if (!factory) {
        QVError::set(error, QVError(QStringLiteral("LayoutDisplayView"), 1,
                                    qv::localized("The layout's database is not open.")));
        return nullptr;
    }
    auto model = factory->newModel<QVLayoutItem>(error);
    if (!model)
        return nullptr;
    model->setLayout(m_layout);
    if (!objectType.isEmpty())
        model->setObjectType(objectType);
    return model;
}

void LayoutDisplayView::renumberItems()
{
    for (int i = 0; i < m_items->count(); ++i) {
        if (const auto& model = m_items->at(i)->layoutItem(); model && model->sortOrder() != i)
            model->setSortOrder(i);
    }
}

void LayoutDisplayView::markNotEditableLater(const QList<LayoutItemViewPtr>& items)
{
    QList<QPointer<LayoutItemView>> weak;
    weak.reserve(items.size());
    for (const auto& item : items)
        weak.append(item.get());
    qv::DispatchQueue::main().async([weak = std::move(weak)] {
        for (const auto& item : weak) {
            if (item)
                item->setIsEditable(false);
        }
    });
}

bool LayoutDisplayView::insertNewItems(const QList<LayoutItemViewPtr>& items, const QList<int>& indexes,
                                       bool renumber, const QString& failureMessage)
{
    if (items.isEmpty() || items.size() != indexes.size() || !m_layout)
        return false;
    QObject* controller = viewController();
    for (const auto& item : items) {
        item->setLayout(m_layout);
        item->setFormEntry(m_record);
        item->setParentViewController(controller);
    }
    // The new items are written before they join the lists: until then nothing observes them,
    // so the stamps and numbers of their saves reach no canvas, undo recorder or layers list,
    // and a failed save has no rows to take back.
    const QList<LayoutItemView*> placed = creationOrderAfterPlacing(m_items->rawItems(), items, indexes);
    QHash<QVLayoutItem*, double> oldOrders;
    if (renumber) {
        for (int row = 0; row < placed.size(); ++row) {
            const auto& model = placed[row]->layoutItem();
            if (model && model->sortOrder() != row) {
                oldOrders.insert(model.get(), model->sortOrder());
                model->setSortOrder(row);
            }
        }
    }
    const auto database = creationDatabaseOf(m_layout);
    QVError error, failure;
    const bool saved = database && database->inTransaction(
                                       [&] {
                                           if (!renumber) {
                                               for (const auto& item : items)
                                                   if (!item->layoutItem()->save(&failure))
                                                       return false;
                                               return true;
                                           }
                                           for (LayoutItemView* item : placed)
                                               if (!item->layoutItem()->save(&failure))
                                                   return false;
                                           return true;
                                       },
                                       &error);
    if (saved) {
        creationPlaceItems(*m_layout, *m_items, items, indexes);
        return true;
    }
    // The store kept nothing: neither do the models.
    for (const auto& item : items)
        item->layoutItem()->discardChanges();
    for (LayoutItemView* item : placed) {
        const auto& model = item->layoutItem();
        if (const auto it = oldOrders.constFind(model.get()); it != oldOrders.constEnd() && !model->isNew())
            model->setSortOrder(*it);
    }
    reportFailure(failureMessage, failure.message().isEmpty() ? error : failure);
    update();
    return false;
}

QList<LayoutItemViewPtr> LayoutDisplayView::insertNewItemDocuments(QList<NewItemDocument> documents,
                                                                   const QList<int>& indexes, bool renumber,
                                                                   const QString& failureMessage,
                                                                   QList<int>* insertedIndexes)
{
    if (insertedIndexes)
        insertedIndexes->clear();
    const auto factory = m_layout ? m_layout->factory() : nullptr;
    const auto database = creationDatabaseOf(m_layout);
    if (documents.isEmpty() || documents.size() != indexes.size() || !factory || !database)
        return {};
    // The numbering the lists will have: existing items keep their views, a new one is null.
    QList<int> order(indexes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return indexes[a] < indexes[b]; });
    QList<LayoutItemView*> placed = m_items->rawItems();
    QList<qsizetype> newAt(documents.size(), -1);
    for (const int k : order) {
        const qsizetype at = std::clamp<qsizetype>(indexes[k], 0, placed.size());
        placed.insert(at, nullptr);
        for (qsizetype& row : newAt)
            if (row >= at)
                ++row;
        newAt[k] = at;
    }
    QHash<QVLayoutItem*, double> oldOrders;
    const QString layoutKey = QStringLiteral("layout");
    const QString layoutID = m_layout->documentID();
    for (qsizetype k = 0; k < documents.size(); ++k) {
        QVariantMap& properties = documents[k].properties;
        // Drops and pastes put the layout in as they make each body: it is set again only
        // where it is not the stored identifier already.
        if (const auto held = properties.constFind(layoutKey);
            layoutID.isEmpty() || held == properties.constEnd() || held->typeId() != QMetaType::QString ||
            held->toString() != layoutID)
            QVNewLayoutItems::setValue(properties, layoutKey, layoutID);
        // As a renumbered new model: its position, unless that is what it holds already.
        if (renumber && properties.value(QStringLiteral("sortOrder")).toDouble() != double(newAt[k]))
            QVNewLayoutItems::setValue(properties, QStringLiteral("sortOrder"), double(newAt[k]));
        QVNewLayoutItems::completeForSaving(properties, *database);
    }
    if (renumber) {
        for (int row = 0; row < placed.size(); ++row) {
            if (!placed[row])
                continue;
            const auto& model = placed[row]->layoutItem();
            if (model && model->sortOrder() != row) {
                oldOrders.insert(model.get(), model->sortOrder());
                model->setSortOrder(row);
            }
        }
    }
    // Identifiers as a new model draws them: 122 random bits each, not looked up first. Should
    // one ever be a stored document's, the store refuses to write over it without its revision,
    // and the whole step is rolled back and reported.
    const QString prefix = QVLayoutItem::staticModelClass().idPrefix();
    QStringList ids;
    ids.reserve(documents.size());
    for (qsizetype k = 0; k < documents.size(); ++k)
        ids.append(prefix + QUuid::createUuid().toString(QUuid::Id128));
    QList<std::optional<LayoutItemFactory::Choice>> viewClasses;
    viewClasses.reserve(documents.size());
    for (const NewItemDocument& document : std::as_const(documents))
        viewClasses.append(document.viewClass);
    QList<docstore::QueryRow> written;
    written.reserve(documents.size());
    // The file's state just after the last write: when the commit leaves it so, nothing has
    // written to the new documents since, and their models are made from the rows as written.
    std::optional<docstore::Database::ChangeToken> afterWrites;
    QVError error, failure;
    const bool saved = database->inTransaction(
        [&] {
            for (LayoutItemView* item : std::as_const(placed))
                if (renumber && item && !item->layoutItem()->save(&failure))
                    return false;
            for (qsizetype k = 0; k < documents.size(); ++k) {
                NewItemDocument& document = documents[k];
                QList<docstore::AttachmentInfo> attachments;
                if (!document.pictureName.isEmpty()) {
                    docstore::AttachmentInfo picture;
                    picture.name = document.pictureName;
                    picture.contentType = document.pictureType;
                    picture.data = document.pictureData;
                    picture.hasData = true;
                    attachments.append(picture);
                }
                const auto handle = factory->existingModel(ids[k]) ? nullptr : database->document(ids[k]);
                const auto revision = handle ? handle->putRevision(docstore::RevisionID(), false, document.properties,
                                                                   attachments, false, &failure)
                                             : nullptr;
                if (!revision) {
                    if (!handle)
                        QVError::set(&failure, QVError(QStringLiteral("LayoutDisplayView"), 2,
                                                       qv::localized("The new item has no identifier.")));
                    return false;
                }
                docstore::QueryRow row;
                row.documentID = ids[k];
                row.sequence = revision->sequence();
                row.documentRevisionID = revision->revisionID();
                // Handed on, not copied: the models take these maps as their stored state.
                row.documentProperties = std::move(document.properties);
                row.hasDocumentProperties = true;
                row.documentHasAttachments = !attachments.isEmpty();
                written.append(std::move(row));
            }
            afterWrites = database->changeToken();
            return true;
        },
        &error);
    if (!saved) {
        for (LayoutItemView* item : std::as_const(placed)) {
            if (!item)
                continue;
            const auto& model = item->layoutItem();
            if (const auto it = oldOrders.constFind(model.get()); it != oldOrders.constEnd())
                model->setSortOrder(*it);
        }
        reportFailure(failureMessage, failure.message().isEmpty() ? error : failure);
        update();
        return {};
    }
    // The models are made from what was written, without a lookup per document; without
    // reading the store again when nothing has changed it since.
    const bool untouched = afterWrites && database->changeToken() == afterWrites;
    const QList<docstore::ModelPtr> models =
        untouched ? factory->modelsForWrittenRevisions(std::move(written), &QVLayoutItem::staticModelClass())
                  : factory->modelsForQueryRows(std::move(written), &QVLayoutItem::staticModelClass());
    QObject* controller = viewController();
    QList<LayoutItemViewPtr> items;
    QList<int> itemIndexes;
    items.reserve(models.size());
    if (m_undo)
        m_undo->reserveExpectedItems(models.size());
    for (qsizetype k = 0; k < models.size(); ++k) {
        const auto model = std::dynamic_pointer_cast<QVLayoutItem>(models[k]);
        LayoutItemViewPtr item;
        if (model && viewClasses[k])
            item = LayoutItemFactory::createLayoutItemViewForLayoutItem(model, m_document, *viewClasses[k]);
        else if (model)
            item = LayoutItemFactory::createLayoutItemViewForLayoutItem(model, m_document);
        if (!item)
            continue;
        // The look and undo values worked out with the body hold only while the model holds
        // exactly what was written: one read from the store again, or changed since it was
        // made, reads its own. The canvas asks every arriving item for both, and each model's
        // values are cold by then.
        if (untouched && !model->needsSave()) {
            if (documents[k].valueStyle)
                model->keepValueStyle(std::move(*documents[k].valueStyle));
            if (m_undo && documents[k].undoValues)
                m_undo->expectItem(model.get(), std::move(*documents[k].undoValues));
        }
        item->setLayout(m_layout);
        item->setFormEntry(m_record);
        item->setParentViewController(controller);
        // What a view's constructor sets is in the written properties already; should one set
        // more, it is saved rather than left unsaved.
        if (model->needsSave()) {
            QVError saveError;
            if (!model->save(&saveError))
                qWarning("LayoutDisplayView: %s", qPrintable(saveError.message()));
        }
        items.append(std::move(item));
        itemIndexes.append(indexes[k]);
    }
    if (!items.isEmpty())
        creationPlaceItems(*m_layout, *m_items, items, itemIndexes);
    if (m_undo)
        m_undo->forgetExpectedItems();
    if (insertedIndexes)
        *insertedIndexes = itemIndexes;
    return items;
}

bool LayoutDisplayView::beginCreatingItem(const QString& className, const QPointF& page)
{
    if (!m_designMode || m_creatingItem)
        return false;
    changeSelectionIndexes({});
    QVError error;
    const auto model = newLayoutItemModel(className, &error);
    if (!model) {
        reportFailure(qv::localized("The new item could not be made."), error);
        return false;
    }
    LayoutItemViewPtr item = LayoutItemFactory::createLayoutItemViewForLayoutItem(model, m_document);
    if (!item) {
        model->discardChanges();
        return false;
    }
    item->setBounds(QRectF(page.x(), page.y(), item->defaultWidth(), item->defaultHeight()));
    if (!insertNewItems({item}, {0}, true, qv::localized("The new item could not be saved.")))
        return false;
    // The drag that sizes it is part of its creation, not a change of its own.
    m_undo->stopObserving(model.get());
    m_creatingItem = item;
    changeSelectionIndexes({0});
    m_resizeItem = item.get();
    m_resizeHandle = item->creationSizingHandle();
    m_pressPage = page;
    m_resize = std::make_unique<LayoutGesture::Resize>(m_items->rawItems(), selectedItems(), page,
                                                       readSnapSetting(QStringLiteral("snap-to-grid-enabled"), false),
                                                       readSnapSetting(QStringLiteral("snap-to-others-enabled"), true));
    m_gesture = GestureKind::Resize;
    return true;
}

void LayoutDisplayView::finishCreatingItem()
{
    LayoutItemViewPtr item = std::move(m_creatingItem);
    m_creatingItem.reset();
    // A tool draws one item; then the arrow is back, in the inspector too.
    m_selectedGraphicClass.clear();
    m_toolCursor = Qt::ArrowCursor;
    setCursor(Qt::ArrowCursor);
    if (QObject* window = mainWindowController())
        qv::NotificationCenter::defaultCenter().post(QVLayoutNotifications::resetGraphicTool, window);
    m_resize.reset();
    m_resizeItem = nullptr;
    m_resizeHandle = 0;
    if (!item)
        return;
    const int row = m_items->indexOf(item.get());
    if (row < 0)
        return;
    const QRectF r = item->bounds();
    if (r.width() == 0 && r.height() == 0) {
        // Dragged back to nothing: the item goes and leaves no step behind.
        QVError error;
        if (item->deleteFromDatabase(&error)) {
            m_items->takeItemAt(row);
            if (const qsizetype at = m_layout->layoutItems().indexOf(item->layoutItem()); at >= 0)
                m_layout->removeObjectFromLayoutItemsAtIndex(at);
            changeSelectionIndexes({});
        } else {
            reportFailure(qv::localized("The new item could not be removed."), error);
        }
        update();
        return;
    }
    QVError error;
    if (!item->layoutItem()->save(&error))
        reportFailure(qv::localized("The new item could not be saved."), error);
    m_undo->startObserving(item->layoutItem());
    changeSelectionIndexes({row});
    registerItemsStep(qv::localized("Create %1", "UndoStrings").arg(item->layoutItem()->name()), {item}, {row},
                      true);
    startEditingItem(item.get());
    postItemsMovedIfScreenLayout();
    update();
}

bool LayoutDisplayView::removeItemsFromLayoutAtIndexes(const QList<int>& givenIndexes)
{
    QList<int> indexes = givenIndexes;
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.removeIf([this](int row) { return row < 0 || row >= m_items->count(); });
    if (indexes.isEmpty() || !m_layout)
        return false;
    QList<LayoutItemViewPtr> items;
    for (int row : indexes)
        items.append(m_items->items().at(row));
    stopEditing();
    for (const auto& item : items) {
        if (item->propertiesfromLayoutItem().isEmpty() && item->layoutItem())
            item->setPropertiesfromLayoutItem(creationUserPropertiesOf(*item->layoutItem()));
    }
    const auto database = creationDatabaseOf(m_layout);
    QVError error, failure;
    const bool deleted = database && database->inTransaction(
                                         [&] {
                                             for (const auto& item : items) {
                                                 if (!item->deleteFromDatabase(&failure))
                                                     return false;
                                             }
                                             return true;
                                         },
                                         &error);
    if (!deleted) {
        reportFailure(qv::localized("The items could not be deleted."), failure.message().isEmpty() ? error : failure);
        update();
        return false;
    }
    changeSelectionIndexes({});
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        LayoutItemViewPtr item = m_items->takeItemAt(*it);
        if (const qsizetype at = m_layout->layoutItems().indexOf(item->layoutItem()); at >= 0)
            m_layout->removeObjectFromLayoutItemsAtIndex(at);
    }
    update();
    return true;
}

bool LayoutDisplayView::insertLayoutItems(const QList<LayoutItemViewPtr>& items, const QList<int>& indexes)
{
    if (items.isEmpty() || items.size() != indexes.size() || !m_layout)
        return false;
    const auto database = creationDatabaseOf(m_layout);
    QVError error, failure;
    // The same documents come back, from the properties kept at their deletion.
    const bool revived = database && database->inTransaction(
                                         [&] {
                                             for (const auto& item : items) {
                                                 const auto& model = item->layoutItem();
                                                 const QVariantMap kept = item->propertiesfromLayoutItem();
                                                 if (kept.isEmpty() || !model->isDocumentDeleted()) {
                                                     if (!model->save(&failure))
                                                         return false;
                                                     continue;
                                                 }
                                                 const auto document = model->document();
                                                 if (!document || !document->putProperties(kept, &failure))
                                                     return false;
                                             }
                                             return true;
                                         },
                                         &error);
    if (!revived) {
        reportFailure(qv::localized("The items could not be put back."), failure.message().isEmpty() ? error : failure);
        return false;
    }
    for (const auto& item : items) {
        item->setPropertiesfromLayoutItem({});
        item->setLayout(m_layout);
        item->setFormEntry(m_record);
    }
    creationPlaceItems(*m_layout, *m_items, items, indexes);
    markNotEditableLater(items);
    changeSelectionIndexes(indexes);
    update();
    return true;
}

void LayoutDisplayView::registerItemsStep(const QString& actionName, const QList<LayoutItemViewPtr>& items,
                                          const QList<int>& indexes, bool inserted)
{
    if (QUndoStack* stack = undoStack())
        stack->push(new LayoutItemsPlacementStep(this, actionName, items, indexes, inserted));
}

bool LayoutDisplayView::deleteSelection(const QString& actionName)
{
    const QList<int> indexes = selectionIndexes();
    bool removed = false;
    if (!indexes.isEmpty()) {
        QList<LayoutItemViewPtr> items;
        for (int row : indexes)
            items.append(m_items->items().at(row));
        removed = removeItemsFromLayoutAtIndexes(indexes);
        if (removed)
            registerItemsStep(actionName, items, indexes, false);
    }
    if (m_document)
        qv::NotificationCenter::defaultCenter().post(QVLayoutNotifications::layoutItemsMoved,
                                                     static_cast<QObject*>(m_document.data()));
    return removed;
}
