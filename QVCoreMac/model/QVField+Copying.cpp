#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/Utilities.h"

#include "docstore/model/ModelFactory.h"

namespace {

// The settings a copy shares with its source, in the order they are copied. `defaultValue`
// is left to the end of the auto-increment settings, and the derived and transient ones
// (barcodeName, the print columns, theFieldType) are handled by name below.
const char* const kCopiedBefore[] = {
    "fieldType", "isLocked", "isMasked", "listViewPosition", "sortOrder", "pickList",
    "linkToForm", "linkToFormDeleteRule", "linkToFormType", "numberFormatter", "autoIncrement",
    "incrementAmount"};
const char* const kCopiedAfter[] = {
    "maximumValue", "formula", "autoCaps", "autoCorrect", "labelColour", "labelFont",
    "valueColour", "valueFont", "decimalPlaces", "multiEnabled", "numberOfLines", "photoWidth",
    "iconWidth", "calcType", "shouldEmail", "shouldPrint", "shouldExport", "barcodeSymbology"};
const char* const kCopiedBarcode[] = {
    "barcodeShowCaption", "barcodeShowCheckDigits", "barcodeCaptionOverlap",
    "barcodeFillQuietZone", "displayAsBarcode", "formulaReturnType", "currencyCode",
    "dateStyle", "timeStyle", "previewMode", "columnName", "dateFormat", "timeFormat",
    "keyboardType", "showLabelOnListView", "printColumnWidth", "printColumnOrder",
    "printColumnHidden", "iOSMultiColumnWidth", "macMultiColumnWidth", "joinToField",
    "joinFromField", "useAutoComplete", "dontRecalculate", "viewSettingsInfo", "showFileName",
    "photoQuality"};
const char* const kCopiedLast[] = {"selectRecordsFromForm", "pickListColumns",
                                   "pickListLabelPosition", "script"};

} // namespace

void QVField::copyPropertiesToField(const std::shared_ptr<QVField>& target) const
{
    if (!target)
        return;
    const auto copy = [&](const char* key) {
        const QString name = QString::fromLatin1(key);
        target->setValueForKey(name, valueForKey(name));
    };
    for (const char* key : kCopiedBefore) {
        copy(key);
        if (qstrcmp(key, "fieldType") == 0)
            target->setDocumentDefaults(documentDefaults());
    }
    // A field that hands out numbers starts from its own default, never the source's.
    target->setValueForKey(QStringLiteral("defaultValue"),
                           target->autoIncrement() ? QVariant() : valueForKey(QStringLiteral("defaultValue")));
    for (const char* key : kCopiedAfter)
        copy(key);
    target->setValueForKey(QStringLiteral("barcodeName"), barcodeName());
    for (const char* key : kCopiedBarcode)
        copy(key);
    target->setTheFieldType(theFieldType());
    for (const char* key : kCopiedLast)
        copy(key);
}

std::shared_ptr<QVField> QVField::duplicateField()
{
    const auto factory = this->factory();
    if (!factory)
        return nullptr;
    auto duplicate = factory->newModel<QVField>();
    if (!duplicate)
        return nullptr;
    duplicate->setType(QStringLiteral("QVField"));

    // A table's sub-field has no form whose names it must avoid: its copy keeps the name. Any
    // other copy is named apart by a space and a number, its own characters kept.
    QString name = this->name();
    if (!tableField()) {
        QStringList names;
        if (const auto form = this->form())
            for (const auto& field : form->fields())
                if (field)
                    names.append(field->name());
        name = Utilities::uniqueString(name, names, false);
    }
    duplicate->setName(name);
    copyPropertiesToField(duplicate);

    if (fieldType() == u"table") {
        for (const auto& subField : tableFields()) {
            if (!subField)
                continue;
            auto subDuplicate = subField->duplicateField();
            if (!subDuplicate)
                continue;
            subDuplicate->setName(subField->name());
            subDuplicate->setToOne(QStringLiteral("tableField"), duplicate);
            duplicate->insertObjectInTableFieldsAtIndex(subDuplicate,
                                                        duplicate->tableFields().size());
        }
    }
    return duplicate;
}
