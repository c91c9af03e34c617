// Copy, Cut and Paste of items, and picture objects from files and picture data. Copies carry
// their pictures and the layout they came from beside the items' archives; pasted copies of
// this canvas's own copy land 10 points further down and right each time.
#include "layout/LayoutDisplayView.h"

#include "base/QVDatabaseDocument.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"
#include "model/QVNewLayoutItems.h"
#include "model/QVPasteboard.h"

#include "docstore/model/ModelFactory.h"
#include "docstore/model/ModelStoredForm.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

namespace {

// Beside the items: the layout they were copied from, and each item's picture.
const QString kClipboardSourceType = QStringLiteral("application/x-quorvel-layout-items-source");
const QString kClipboardPicturesType = QStringLiteral("application/x-quorvel-layout-items-pictures");

QByteArray clipboardItemsData(const QMimeData& data)
{
    return QVPasteboard::data(data, QVLayoutDisplayViewPasteboardType);
}

// The bounds keys a shift moves, with their stored declarations, looked up once for all the
// items of every paste.
struct ClipboardBoundsKeys
{
    QString keys[4];
    const docstore::PropertySpec* properties[4];
};

const ClipboardBoundsKeys& clipboardBoundsKeys()
{
    static const ClipboardBoundsKeys made = [] {
        ClipboardBoundsKeys keys{{QStringLiteral("originX"), QStringLiteral("originY"), QStringLiteral("sizeWidth"),
                                  QStringLiteral("sizeHeight")},
                                 {}};
        for (int i = 0; i < 4; ++i)
            keys.properties[i] = docstore::storedPropertyOf(QVLayoutItem::staticModelClass(), keys.keys[i]);
        return keys;
    }();
    return made;
}

// Moves a pasted item of `field` (null for a drawing object) by `shift` in both directions as
// its view would (LayoutItemView::translateItems), from its class's description. False, with
// `properties` untouched, when the description cannot tell: the class has none, or the bounds
// or lock are not held as plain stored values, which only the model reads rightly. The class
// described goes to `viewClass`.
bool clipboardShiftDescribed(const QVField* field, QVariantMap& properties, double shift,
                             LayoutItemFactory::Choice* viewClass)
{
    const auto described = LayoutItemFactory::describeNewItem(field, properties, viewClass);
    if (!described)
        return false;
    if (shift == 0)
        return true;
    static const QString lockKey = QStringLiteral("isPositionLocked");
    const auto locked = properties.constFind(lockKey);
    if (locked == properties.constEnd() || locked->typeId() != QMetaType::Bool)
        return false;
    if (locked->toBool())
        return true;
    const ClipboardBoundsKeys& bounds = clipboardBoundsKeys();
    // Each part is found once, read, and its new value put in its place: the keys are held,
    // distinct and set all or none, which ends as QVNewLayoutItems::setValues would.
    QVariantMap::iterator held[4];
    double parts[4];
    for (int i = 0; i < 4; ++i) {
        held[i] = properties.find(bounds.keys[i]);
        if (held[i] == properties.end())
            return false;
        const int type = held[i]->typeId();
        if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
            return false;
        parts[i] = held[i]->toDouble();
    }
    const QRectF moved = described->boundsAfterSetting(
        QVLayoutItem::storedBounds(QRectF(parts[0], parts[1], parts[2], parts[3])).translated(shift, shift));
    const double values[4] = {moved.x(), moved.y(), moved.width(), moved.height()};
    QVariant stored[4];
    for (int i = 0; i < 4; ++i) {
        if (!bounds.properties[i] || !docstore::storedFormOf(*bounds.properties[i], values[i], stored[i]) ||
            !stored[i].isValid())
            return QVNewLayoutItems::setValues(properties, {{bounds.keys[0], values[0]},
                                                            {bounds.keys[1], values[1]},
                                                            {bounds.keys[2], values[2]},
                                                            {bounds.keys[3], values[3]}});
    }
    for (int i = 0; i < 4; ++i)
        *held[i] = std::move(stored[i]);
    return true;
}

} // namespace

bool LayoutDisplayView::copySelection()
{
    const QList<LayoutItemView*> items = selectedItems();
    if (items.isEmpty())
        return false;
    // The clipboard's data keeps the values its bytes were made from, so a paste of this copy
    // in this process skips reading them back.
    auto mime = std::make_unique<QVPasteboardMimeData>();
    QVError error;
    if (!LayoutItemView::writeItemsToMimeData(items, *mime, &error)) {
        reportFailure(qv::localized("The items could not be copied."), error);
        return false;
    }
    QVariantList pictures;
    for (LayoutItemView* item : items) {
        const auto& model = item->layoutItem();
        const QString name = model ? model->imagePath() : QString();
        QVariantMap picture;
        if (!name.isEmpty() && model->hasAttachment(name)) {
            picture.insert(QStringLiteral("name"), name);
            picture.insert(QStringLiteral("content_type"), model->attachmentContentType(name));
            picture.insert(QStringLiteral("data"), model->attachmentContent(name));
        }
        pictures.append(picture);
    }
    mime->setData(kClipboardPicturesType, QVPasteboard::archivedDataWithRootObject(pictures));
    mime->keepValue(kClipboardPicturesType, pictures);
    mime->setData(kClipboardSourceType, m_layout ? m_layout->documentID().toUtf8() : QByteArray());
    m_copiedData = clipboardItemsData(*mime);
    m_pasteCascadeNumber = 1;
    QGuiApplication::clipboard()->setMimeData(mime.release());
    return true;
}

bool LayoutDisplayView::cutSelection()
{
    if (!copySelection())
        return false;
    return deleteSelection(qv::localized("Cut", "UndoStrings"));
}

bool LayoutDisplayView::paste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && pasteFromMimeData(*data);
}

bool LayoutDisplayView::pasteFromMimeData(const QMimeData& data)
{
    if (!m_designMode || !m_layout)
        return false;
    const QString pasteName = qv::localized("Paste", "UndoStrings");
    // Files first, then items, then picture data.
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        if (urls.size() != 1 || !urls.first().isLocalFile())
            return false;
        return registerPictureStep(makeNewImageFromContentsOfFile(urls.first().toLocalFile(), QPointF(50, 50)),
                                   pasteName);
    }
    if (QVPasteboard::hasType(data, QVLayoutDisplayViewPasteboardType)) {
        const auto factory = m_layout->factory();
        QVError error;
        std::optional<QList<QVariantMap>> pasted;
        if (factory) {
            if (const auto kept = LayoutItemView::keptArchivesFromMimeData(data))
                pasted = QVNewLayoutItems::fromArchives(*kept, &error);
            else if (const auto archives = LayoutItemView::archivesFromMimeData(data, &error))
                pasted = QVNewLayoutItems::fromArchivedDataList(*archives, &error);
        }
        if (!pasted) {
            reportFailure(qv::localized("The copied items could not be read."), error);
            return false;
        }
        const QByteArray itemsData = clipboardItemsData(data);
        if (itemsData != m_copiedData) {
            // Copied elsewhere: the first paste lands where the items were.
            m_copiedData = itemsData;
            m_pasteCascadeNumber = 0;
        }
        auto picturesRoot = QVPasteboardMimeData::keptValue(data, kClipboardPicturesType);
        if (!picturesRoot && data.hasFormat(kClipboardPicturesType))
            picturesRoot = QVPasteboard::unarchivedRootObject(data.data(kClipboardPicturesType));
        const QVariantList pictures = picturesRoot ? picturesRoot->toList() : QVariantList();
        const bool fromThisLayout = QString::fromUtf8(data.data(kClipboardSourceType)) == m_layout->documentID();
        const auto form = m_layout->form();
        const double shift = fromThisLayout && m_pasteCascadeNumber > 0 ? m_pasteCascadeNumber * 10.0 : 0.0;
        // Each item's document is put together first and all are written at once. Where a shift
        // leaves an item is said by its class's description; a kind that cannot say without its
        // view is asked of a view made over one scratch item, never saved, that holds what the
        // pasted item holds.
        std::shared_ptr<QVLayoutItem> scratch;
        QList<NewItemDocument> documents;
        // Each field's model when it is of this layout's form, else null.
        QHash<QString, std::shared_ptr<QVField>> fieldOfForm;
        // The layout's identifier in its stored form, made once and put into every item as
        // QVNewLayoutItems::setValue would put it.
        const QString layoutKey = QStringLiteral("layout");
        QVariant layoutStored;
        const bool layoutFits = docstore::storedFormOf(QVLayoutItem::staticModelClass(), layoutKey,
                                                       m_layout->documentID(), layoutStored);
        documents.reserve(pasted->size());
        for (int i = 0; i < pasted->size(); ++i) {
            QVariantMap& properties = (*pasted)[i];
            if (layoutFits && layoutStored.isValid())
                properties.insert(layoutKey, layoutStored);
            else if (layoutFits)
                properties.remove(layoutKey);
            // Only what this layout can show: a known kind, and fields of its own form.
            const QVariant fieldID = properties.value(QStringLiteral("field"));
            std::shared_ptr<QVField> field;
            if (fieldID.isValid()) {
                // A field item and its label often come in numbers: each field is asked once.
                const QString id = fieldID.toString();
                auto known = fieldOfForm.constFind(id);
                if (known == fieldOfForm.constEnd()) {
                    auto found = factory->modelForDocumentID<QVField>(id);
                    if (!found || !form || found->form() != form)
                        found.reset();
                    known = fieldOfForm.insert(id, std::move(found));
                }
                if (!*known)
                    continue;
                field = *known;
            }
            NewItemDocument document;
            if (LayoutItemFactory::Choice viewClass; clipboardShiftDescribed(field.get(), properties, shift, &viewClass)) {
                document.properties = std::move(properties);
                document.viewClass = std::move(viewClass);
            } else {
                if (!scratch && !(scratch = newLayoutItemModel(QString(), &error))) {
                    reportFailure(qv::localized("The copied items could not be read."), error);
                    return false;
                }
                QVNewLayoutItems::holdExactly(*scratch, properties);
                LayoutItemViewPtr probe =
                    LayoutItemFactory::createLayoutItemViewForLayoutItem(scratch, m_document);
                if (!probe)
                    continue;
                if (shift != 0)
                    LayoutItemView::translateItems({probe.get()}, shift, shift);
                probe.reset();
                document.properties = scratch->storedProperties();
            }
            // Most items carry no picture: their path is not looked up.
            if (const QVariantMap picture = pictures.value(i).toMap(); !picture.isEmpty()) {
                const QString imagePath = document.properties.value(QStringLiteral("imagePath")).toString();
                if (picture.value(QStringLiteral("name")).toString() == imagePath) {
                    document.pictureName = imagePath;
                    document.pictureType = picture.value(QStringLiteral("content_type")).toString();
                    document.pictureData = picture.value(QStringLiteral("data")).toByteArray();
                }
            }
            documents.append(std::move(document));
        }
        // The scratch item was never meant to be written.
        if (scratch)
            scratch->discardChanges();
        if (documents.isEmpty())
            return false;
        ++m_pasteCascadeNumber;
        QList<int> indexes;
        for (int i = 0; i < documents.size(); ++i)
            indexes.append(i);
        QList<int> placed;
        const QList<LayoutItemViewPtr> items = insertNewItemDocuments(
            std::move(documents), indexes, false, qv::localized("The pasted items could not be saved."), &placed);
        if (items.isEmpty())
            return false;
        changeSelectionIndexes(placed);
        registerItemsStep(pasteName, items, placed, true);
        return true;
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        return registerPictureStep(makeNewImageFromImage(image, QPointF(50, 50)), pasteName);
    }
    return false;
}

bool LayoutDisplayView::registerPictureStep(LayoutItemView* item, const QString& actionName)
{
    if (!item)
        return false;
    const int row = m_items->indexOf(item);
    registerItemsStep(actionName, {m_items->items().at(row)}, {row}, true);
    return true;
}

LayoutItemView* LayoutDisplayView::makeNewImageFromContentsOfFile(const QString& path, const QPointF& page)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QImage image = ImageLayoutItem::readImage(file);
    if (image.isNull())
        return nullptr;
    file.seek(0);
    const QByteArray bytes = file.readAll();
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    return makeNewImageItem(image, QFileInfo(path).fileName(), type, bytes, page);
}

LayoutItemView* LayoutDisplayView::makeNewImageFromImage(const QImage& image, const QPointF& page)
{
    if (image.isNull())
        return nullptr;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 90))
        return nullptr;
    return makeNewImageItem(
        image, QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg"),
        QStringLiteral("image/jpeg"), jpeg, page);
}

LayoutItemView* LayoutDisplayView::makeNewImageItem(const QImage& image, const QString& name,
                                                    const QString& type, const QByteArray& bytes,
                                                    const QPointF& page)
{
    QVError error;
    const auto model = newLayoutItemModel(QStringLiteral("ImageLayoutItem"), &error);
    if (!model)
        return nullptr;
    model->setImagePath(name);
    model->setSortOrder(m_items->count());
    model->setAttachment(name, type, bytes);
    LayoutItemViewPtr item = LayoutItemFactory::createLayoutItemViewForLayoutItem(model, m_document);
    if (!item) {
        model->discardChanges();
        return nullptr;
    }
    item->setBounds(QRectF(page.x() - 75, page.y() - 75, 150, 150));
    static_cast<ImageLayoutItem*>(item.get())->setImage(image);
    const int row = m_items->count();
    if (!insertNewItems({item}, {row}, false, qv::localized("The picture could not be saved.")))
        return nullptr;
    changeSelectionIndexes({row});
    return item.get();
}
