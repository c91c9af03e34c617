#include "model/QVForm.h"

#include "model/QVPasteboardTypes.h"

QStringList QVForm::writableTypesForPasteboard() const
{
    return {QVFormPasteboardType};
}

QByteArray QVForm::pasteboardPropertyListForType(const QString& type) const
{
    if (type != QVFormPasteboardType)
        return {};
    return QVPasteboard::archivedDataWithRootObject(documentID());
}

int QVForm::writingOptionsForType(const QString&) const
{
    return 0;
}

QStringList QVForm::readableTypesForPasteboard()
{
    return {QVFormPasteboardType};
}

// The content is taken as plain data: a reader takes the identifier out of the archive and
// looks the object up in its own document.
int QVForm::readingOptionsForType(const QString&)
{
    return 0;
}

QByteArray QVForm::pasteboardDataWithItems(const QVariantList& items)
{
    return QVPasteboard::archivedDataWithRootObject(items);
}

std::optional<QVariantList> QVForm::itemsWithPasteboardData(const QByteArray& data)
{
    const auto root = QVPasteboard::unarchivedRootObject(data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return root->toList();
}
