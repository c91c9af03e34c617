// Copies of items on the clipboard: a versioned archive whose root is a list holding each
// item's own archive (QVLayoutItem::archivedData), front-most first as selected.
#include "layoutitems/LayoutItemView.h"

#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"
#include "model/QVPasteboard.h"

#include "foundation/PropertyList.h"
#include "foundation/QVError.h"

#include <QtCore/QMimeData>

namespace {

const QString kDomainPasteboard = QStringLiteral("LayoutItemView");

} // namespace

bool LayoutItemView::writeItemsToMimeData(const QList<LayoutItemView*>& items,
                                          QMimeData& mimeData, QVError* error)
{
    QVariantList archives;
    // What each archive was made from, for a paste of this very data.
    QVariantList values;
    for (LayoutItemView* item : items) {
        if (!item || !item->layoutItem())
            continue;
        QVariantMap archive = item->layoutItem()->toArchive();
        const QByteArray data = qv::PropertyList::toData(archive, qv::PropertyList::Format::Binary, error);
        if (data.isEmpty())
            return false;
        archives.append(data);
        values.append(std::move(archive));
    }
    const QByteArray data = QVPasteboard::archivedDataWithRootObject(archives, error);
    if (data.isEmpty())
        return false;
    QVPasteboard::setData(mimeData, QVLayoutDisplayViewPasteboardType, data);
    if (auto* own = dynamic_cast<QVPasteboardMimeData*>(&mimeData))
        own->keepValue(QVPasteboard::mimeTypeForPasteboardType(QVLayoutDisplayViewPasteboardType), values);
    return true;
}

std::optional<QVariantList> LayoutItemView::keptArchivesFromMimeData(const QMimeData& mimeData)
{
    const auto kept = QVPasteboardMimeData::keptValue(
        mimeData, QVPasteboard::mimeTypeForPasteboardType(QVLayoutDisplayViewPasteboardType));
    if (!kept || kept->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return kept->toList();
}

std::optional<QList<std::shared_ptr<QVLayoutItem>>>
LayoutItemView::itemsFromMimeData(const QMimeData& mimeData, docstore::ModelFactory& factory,
                                  QVError* error)
{
    const auto archives = archivesFromMimeData(mimeData, error);
    if (!archives)
        return std::nullopt;
    // Every archive is checked before any item is made, so a damaged one leaves no unsaved
    // model behind that the next save of the database would write.
    return QVLayoutItem::fromArchivedDataList(*archives, factory, error);
}

std::optional<QList<QByteArray>> LayoutItemView::archivesFromMimeData(const QMimeData& mimeData, QVError* error)
{
    if (!QVPasteboard::hasType(mimeData, QVLayoutDisplayViewPasteboardType)) {
        QVError::set(error, kDomainPasteboard, 1, QStringLiteral("The clipboard holds no layout items."));
        return std::nullopt;
    }
    const auto root = QVPasteboard::unarchivedRootObject(
        QVPasteboard::data(mimeData, QVLayoutDisplayViewPasteboardType), error);
    if (!root)
        return std::nullopt;
    if (root->typeId() != QMetaType::QVariantList) {
        QVError::set(error, kDomainPasteboard, 2, QStringLiteral("The copied layout items are damaged."));
        return std::nullopt;
    }
    QList<QByteArray> archives;
    for (const QVariant& entry : root->toList()) {
        // Each entry is read only as an item archive: nothing else on the clipboard is trusted.
        if (entry.typeId() != QMetaType::QByteArray) {
            QVError::set(error, kDomainPasteboard, 2, QStringLiteral("The copied layout items are damaged."));
            return std::nullopt;
        }
        archives.append(entry.toByteArray());
    }
    return archives;
}
