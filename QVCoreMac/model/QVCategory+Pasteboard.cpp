#include "model/QVCategory.h"

#include "model/QVPasteboardTypes.h"

QStringList QVCategory::writableTypesForPasteboard() const
{
    return {QVCategoryPasteboardType};
}

QByteArray QVCategory::pasteboardPropertyListForType(const QString& type) const
{
    if (type != QVCategoryPasteboardType)
        return {};
    return QVPasteboard::archivedDataWithRootObject(documentID());
}

int QVCategory::writingOptionsForType(const QString&) const
{
    return 0;
}

QStringList QVCategory::readableTypesForPasteboard()
{
    return {QVCategoryPasteboardType};
}

// The content is taken as plain data: a reader takes the identifier out of the archive and
// looks the object up in its own document.
int QVCategory::readingOptionsForType(const QString&)
{
    return 0;
}

QByteArray QVCategory::pasteboardDataWithItems(const QVariantList& items)
{
    return QVPasteboard::archivedDataWithRootObject(items);
}

std::optional<QVariantList> QVCategory::itemsWithPasteboardData(const QByteArray& data)
{
    const auto root = QVPasteboard::unarchivedRootObject(data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return root->toList();
}
