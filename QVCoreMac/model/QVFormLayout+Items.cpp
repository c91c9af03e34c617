#include "model/QVFormLayout.h"

#include "model/QVLayoutItem.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+Identifiers.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <algorithm>

namespace {

const QString kLayoutItems = QStringLiteral("layoutItems");
const QString kLayoutItemType = QStringLiteral("QVLayoutItem");

bool isSortPosition(const QVariant& value)
{
    return value.typeId() != QMetaType::Bool && StringExtensions::isNumber(value);
}

// Sorted, without repeats, as an index set holds them.
QList<qsizetype> indexSet(QList<qsizetype> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

} // namespace

// --- The view and the cached list ---

std::shared_ptr<docstore::View>
QVFormLayout::layoutItemsView(const std::shared_ptr<docstore::Database>& database)
{
    if (!database)
        return nullptr;
    const auto view = database->view(kLayoutItems);
    if (view && !view->hasMapFunction()) {
        view->setDocumentType(kLayoutItemType);
        view->setMapReduce(
            [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                const auto layout = document.constFind(QStringLiteral("layout"));
                if (layout == document.constEnd())
                    return;
                const QVariant sortOrder = document.value(QStringLiteral("sortOrder"));
                emitRow(QVariantList{*layout, isSortPosition(sortOrder) ? sortOrder : QVariant(0)},
                        QVariant());
            },
            docstore::View::countReduce(), QStringLiteral("2"));
    }
    return view;
}

std::unique_ptr<docstore::Query> QVFormLayout::layoutItemsQuery() const
{
    const auto view = layoutItemsView(database());
    return view ? view->createQuery() : nullptr;
}

const QList<std::shared_ptr<QVLayoutItem>>& QVFormLayout::layoutItems()
{
    if (m_layoutItems)
        return *m_layoutItems;
    QList<std::shared_ptr<QVLayoutItem>> items;
    const auto factory = this->factory();
    if (auto query = layoutItemsQuery(); query && factory) {
        query->setStartKey(QVariantList{documentID()});
        query->setEndKey(QVariantList{documentID(), QVariantMap()});
        query->setMapOnly(true);
        // A failed query counts as no items.
        if (const auto rows = query->run()) {
            for (const docstore::QueryRow& row : *rows) {
                if (row.documentID.isEmpty() || !row.document())
                    continue;
                const auto item = factory->modelForDocumentID<QVLayoutItem>(row.documentID);
                if (!item)
                    continue;
                item->setType(kLayoutItemType);
                items.append(item);
            }
        }
    }
    m_layoutItems = std::move(items);
    return *m_layoutItems;
}

void QVFormLayout::setLayoutItems(const QList<std::shared_ptr<QVLayoutItem>>& items)
{
    m_layoutItems = items;
    itemsChanged();
}

void QVFormLayout::clearLayoutItems()
{
    m_layoutItems.reset();
}

void QVFormLayout::itemsChanged()
{
    notifyChanged(kLayoutItems);
}

bool QVFormLayout::insertObject(const std::shared_ptr<QVLayoutItem>& item, qsizetype index)
{
    // Built first, so an insertion into a list not yet read does not hide the stored items.
    const auto& items = layoutItems();
    if (!item || index < 0 || index > items.size() || items.contains(item))
        return false;
    m_layoutItems->insert(index, item);
    itemsChanged();
    return true;
}

bool QVFormLayout::insertLayoutItems(const QList<std::shared_ptr<QVLayoutItem>>& items,
                                     QList<qsizetype> indexes)
{
    const qsizetype before = layoutItems().size();
    indexes = indexSet(std::move(indexes));
    if (indexes.size() != items.size() || items.contains(nullptr))
        return false;
    // Each index counts in the list as it is after the insertions, so taken in ascending
    // order every one must be at most the length reached by then.
    for (qsizetype i = 0; i < indexes.size(); ++i)
        if (indexes[i] < 0 || indexes[i] > before + i)
            return false;
    if (items.isEmpty())
        return true;
    for (qsizetype i = 0; i < indexes.size(); ++i)
        m_layoutItems->insert(indexes[i], items[i]);
    itemsChanged();
    return true;
}

bool QVFormLayout::removeObjectFromLayoutItemsAtIndex(qsizetype index)
{
    return removeLayoutItemsAtIndexes({index});
}

bool QVFormLayout::removeLayoutItemsAtIndexes(QList<qsizetype> indexes)
{
    const qsizetype count = layoutItems().size();
    indexes = indexSet(std::move(indexes));
    if (indexes.isEmpty())
        return true;
    if (indexes.front() < 0 || indexes.back() >= count)
        return false;
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        m_layoutItems->removeAt(*it);
    itemsChanged();
    return true;
}

// --- Copies and deletion ---

std::shared_ptr<QVFormLayout> QVFormLayout::copy(QVError* error) const
{
    const auto factory = this->factory();
    if (!factory || !database()) {
        docstore::setError(error, docstore::kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    QVariantMap properties = storedProperties();
    properties.insert(QStringLiteral("type"), QStringLiteral("QVFormLayout"));
    properties.insert(QStringLiteral("name"), name() + qv::localized(" copy"));
    // An integer position stays an integer.
    const QVariant sortOrder = properties.value(QStringLiteral("sortOrder"));
    properties.insert(QStringLiteral("sortOrder"), sortOrder.typeId() == QMetaType::Double
                                                       ? QVariant(sortOrder.toDouble() + 1)
                                                       : QVariant(sortOrder.toLongLong() + 1));
    return std::dynamic_pointer_cast<QVFormLayout>(
        QVLayoutItem::storeNewDocument(*this, staticModelClass(), properties, {}, error));
}

std::shared_ptr<QVFormLayout> QVFormLayout::duplicateLayout(QVError* error)
{
    const auto db = database();
    if (!db) {
        docstore::setError(error, docstore::kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    const QList<std::shared_ptr<QVLayoutItem>> items = layoutItems();
    std::shared_ptr<QVFormLayout> copy;
    QList<std::shared_ptr<QVLayoutItem>> itemCopies;
    // One transaction: each item copy is written straight under the new layout, and a failed
    // write takes the layout copy and the item copies before it back with it, so the source
    // layout never sees a copy of its own.
    const bool ok = db->inTransaction(
        [&] {
            copy = this->copy(error);
            if (!copy)
                return false;
            for (const auto& item : items) {
                QVariantMap properties = item->storedProperties();
                properties.insert(QStringLiteral("type"), kLayoutItemType);
                properties.insert(QStringLiteral("layout"), copy->documentID());
                // Written without a save, so the view class a save guarantees is set here.
                if (properties.value(QStringLiteral("objectType")).toString().isEmpty())
                    properties.insert(QStringLiteral("objectType"),
                                      QStringLiteral("TextLayoutItem"));
                QVariantMap attachments;
                const QString picture = item->imagePath();
                if (!picture.isEmpty() && item->hasAttachment(picture)) {
                    QVError readError;
                    const QByteArray content = item->attachmentContent(picture, &readError);
                    if (readError)
                        return QVError::set(error, readError);
                    attachments.insert(
                        picture,
                        QVariantMap{
                            {QStringLiteral("content_type"), item->attachmentContentType(picture)},
                            {QStringLiteral("data"), QString::fromLatin1(content.toBase64())},
                        });
                }
                auto itemCopy = std::dynamic_pointer_cast<QVLayoutItem>(QVLayoutItem::storeNewDocument(
                    *this, QVLayoutItem::staticModelClass(), properties, attachments, error));
                if (!itemCopy)
                    return false;
                itemCopies.append(itemCopy);
            }
            // With every other unsaved model of the database (the copies' defaults among
            // them), as an edit of the layout is saved.
            return QVBaseModel::saveAllModelsInDatabase(db, error);
        },
        error);
    if (!ok)
        return nullptr;
    copy->setLayoutItems(itemCopies);
    return copy;
}

bool QVFormLayout::deleteFromDatabase(QVError* error)
{
    const QList<std::shared_ptr<QVLayoutItem>> items = layoutItems();
    const auto db = database();
    if (!db)
        return QVBaseModel::deleteFromDatabase(error);
    // A model whose deletion an earlier, rolled-back attempt undid is put back only when it is
    // next read outside a transaction; reading it here does that before this one opens.
    revisionID();
    for (const auto& item : items)
        item->revisionID();
    return db->inTransaction(
        [&] {
            for (const auto& item : items) {
                QVError itemError;
                if (item->deleteFromDatabase(&itemError))
                    continue;
                // Deleted elsewhere since the list was read: already where this deletion takes
                // it. (A model's own deleted flag is no guide here: after a rolled-back attempt
                // it is only put right at the model's next use.)
                if (itemError.code() == docstore::kNotFound &&
                    !db->existingDocument(item->documentID()))
                    continue;
                QVError::set(error, itemError);
                return false;
            }
            return QVBaseModel::deleteFromDatabase(error);
        },
        error);
}
