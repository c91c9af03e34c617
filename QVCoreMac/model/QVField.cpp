/*
 * Implements the model object for one form field: it declares the stored, computed and transient
 * properties, fills in defaults, and reads and writes values through the QVBaseModel key-value
 * store. Settings that are read often are kept in m_keptSettings, built on demand and dropped by
 * propertyWillSignalChange() before observers are told. That same hook advances a counter shared
 * by all fields, which lets other code notice that its derived data is out of date.
 * didInitialize() must run the base class first and then takes one path for new fields and another
 * for stored ones.
 */
#include "model/QVField.h"
#include "utilities/BarcodeSymbologies.h"

#include "model/QVForm.h"
#include "model/QVPickList.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+ValueFormatting.h"

#include "docstore/Database.h"
#include "docstore/View.h"
#include "foundation/Bundle.h"
#include "foundation/Localization.h"

#include <atomic>

using docstore::PropertySpec;

namespace {

// These keys must be spelled as in fieldProperties(), since getters, setters and the property list
// meet only through the text of the key.
const QString kNameField = QStringLiteral("name");
const QString kFieldType = QStringLiteral("fieldType");
const QString kPickListKey = QStringLiteral("pickList");
const QString kDefaultValue = QStringLiteral("defaultValue");
const QString kDecimalPlaces = QStringLiteral("decimalPlaces");
const QString kIsSelected = QStringLiteral("isSelected");
const QString kIsDeleted = QStringLiteral("isDeleted");
const QString kLinkToFormIconData = QStringLiteral("linkToFormIconData");
// Easily mixed up with "formulaReturnType": that one is a stored number, while this one is
// transient display text derived from it when a stored field is loaded.
const QString kFormulaResultType = QStringLiteral("formulaResultType");

// Sorts each key into a kind: text, number, boolean, list, dictionary, relation, computed or
// transient. A getter has to read its key in a way that suits the kind given here, so a change of
// kind means checking the accessors too.
QList<PropertySpec> fieldProperties()
{
    using P = PropertySpec;
    QList<PropertySpec> properties;
    for (const char* key : {"name",
                            "fieldType",
                            "fieldDescription",
                            "contactFieldType",
                            "columnName",
                            "sortField1Direction",
                            "sortField2Direction",
                            "sortField3Direction",
                            "linkToFormType",
                            "linkToFormDeleteRule",
                            "defaultValue",
                            "formula",
                            "script",
                            "calcType",
                            "autoCaps",
                            "numberFormatter",
                            "currencyCode",
                            "dateFormat",
                            "timeFormat",
                            "labelFont",
                            "labelColour",
                            "valueFont",
                            "valueColour",
                            "previewMode",
                            "pickListLabelPosition",
                            "barcodeSymbology",
                            // The field's name in posted JSON, kept from the previous version.
                            "jsonParameterName"})
        properties.append(P::text(QString::fromLatin1(key)));
    for (const char* key :
         {"sortOrder", "listViewPosition", "fieldPosition", "incrementAmount", "maximumValue",
          "formulaReturnType", "keyboardType", "numberOfLines", "decimalPlaces", "dateStyle",
          "timeStyle", "iconWidth", "photoWidth", "photoQuality", "macMultiColumnWidth",
          "iOSMultiColumnWidth", "printColumnWidth", "barcodeCaptionOverlap"})
        properties.append(P::number(QString::fromLatin1(key)));
    for (const char* key : {"isLocked",
                            "isMasked",
                            "isRequired",
                            "hideField",
                            "autoIncrement",
                            "dontRecalculate",
                            "autoCorrect",
                            "useAutoComplete",
                            "isPlainTextNote",
                            "multiEnabled",
                            "highlightNegativeNumbers",
                            "showLabelOnListView",
                            "showFileName",
                            "shouldEmail",
                            "shouldPrint",
                            "shouldExport",
                            "barcodeShowCaption",
                            "barcodeShowCheckDigits",
                            "barcodeFillQuietZone",
                            "displayAsBarcode"})
        properties.append(P::boolean(QString::fromLatin1(key)));
    // Setting nothing for the column count of a check-box or radio pick list means one column.
    properties.append(P::number(QStringLiteral("pickListColumns"), qlonglong(1)));
    properties.append(P::list(QStringLiteral("scriptReferencedFields")));
    properties.append(P::dictionary(QStringLiteral("viewSettingsInfo")));
    // The target class is given by name, and the getters cast the object they receive to that
    // class, so the name here and the cast there must agree.
    for (const char* key : {"form", "linkToForm", "selectRecordsFromForm"})
        properties.append(P::toOne(QString::fromLatin1(key), QStringLiteral("QVForm")));
    for (const char* key : {"tableField", "sortField1", "sortField2", "sortField3", "linkToField",
                            "joinFromField", "joinToField"})
        properties.append(P::toOne(QString::fromLatin1(key), QStringLiteral("QVField")));
    properties.append(P::toOne(QStringLiteral("pickList"), QStringLiteral("QVPickList")));
    properties.append(P::toMany(QStringLiteral("tableFields"), QStringLiteral("QVField")));
    properties.append(P::toMany(QStringLiteral("layoutItems"), QStringLiteral("QVLayoutItem"),
                                QStringLiteral("field")));

    // Stored and copied with the field, but barcodeName() gives the description of the
    // barcode kind, which changes with it.
    PropertySpec barcodeName = P::text(QStringLiteral("barcodeName"));
    barcodeName.dependsOn = {QStringLiteral("barcodeSymbology")};
    properties.append(barcodeName);
    properties.append(
        P::computedFrom(QStringLiteral("barcodeImage"), {QStringLiteral("displayAsBarcode")}));
    properties.append(P::computedFrom(QStringLiteral("lockImage"), {QStringLiteral("isLocked")}));
    // Declared as following the field type, but computedValue() in this class has no branch for
    // it, so a read that arrives there is passed on to the base class.
    properties.append(P::computedFrom(QStringLiteral("theFieldType"), {kFieldType}));
    properties.append(
        P::computedFrom(QStringLiteral("htmlColour"), {QStringLiteral("labelColour")}));

    // Transient keys describe the current session. Some are filled again at initialisation:
    // "isSelected" for each field, and "linkToFormIconData" and "formulaResultType" for stored
    // ones.
    for (const char* key :
         {"isSelected", "isSelectedForCopying", "isNewField", "isDeleted", "previousColumnName",
          "previousFormula", "previousScript", "previousIsLocked", "printColumnHidden",
          "printColumnOrder", "printColumnOriginX", "showOnMulti", "isJoinLinkType", "linkToFormId",
          "linkToFormIconData", "formulaResultType"})
        properties.append(P::transient(QString::fromLatin1(key)));
    return properties;
}

} // namespace

const docstore::ModelClass& QVField::staticModelClass()
{
    // A function-local static is built on first call, so the class description does not depend on
    // the order in which source files initialise their globals.
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVField"), QStringLiteral("fld-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVField>(), fieldProperties());
    return modelClass;
}

// --- Initialisation ---

namespace {
// One counter for all fields together, atomic so that it can be read and advanced from different
// threads.
std::atomic<quint64> g_fieldChangeGeneration{0};
} // namespace

// Meant for comparison with a number read earlier. If a caller noted 41 and now reads 42, some
// field has signalled a change in between and anything derived from field settings should be
// worked out again. The number does not say which field or key it was.
quint64 QVField::changeGeneration()
{
    return g_fieldChangeGeneration.load(std::memory_order_acquire);
}

// Runs for a change before the base class passes it on. With the counter at 7, a change of "name"
// makes it 8, while a change of "formula" leaves it at 7. The kept settings are dropped in both
// cases, and the call to the base class has to stay last.
void QVField::propertyWillSignalChange(const QString& key)
{
    // A calculation's formula text feeds only its values, which the lists read from the
    // records: editing it keeps the form's columns and records order settings.
    if (key != u"formula")
        g_fieldChangeGeneration.fetch_add(1, std::memory_order_acq_rel);
    // Before any observer hears of it, so what it reads again is the new value.
    m_keptSettings.reset();
    QVBaseModel::propertyWillSignalChange(key);
}

void QVField::didInitialize()
{
    QVBaseModel::didInitialize();
    // The selection is not stored, so each field starts out selected whether it is new or loaded.
    setIsSelected(true);
    if (isNew())
        initializeNewField();
    else
        initializeStoredField();
}

void QVField::initializeNewField()
{
    // The translated text becomes the field's actual name, so it stays in the language in use when
    // the field was created.
    setName(qv::localized("New Field"));
    setFieldType(QStringLiteral("text"));
    setValue(QStringLiteral("autoIncrement"), false);
    setValue(QStringLiteral("incrementAmount"), 1.0);
    setValue(QStringLiteral("numberOfLines"), qlonglong(5));
    // Takes the lock state at creation as the value to compare with later.
    setValue(QStringLiteral("previousIsLocked"), isLocked());
    setDecimalPlaces(0);
    setValue(QStringLiteral("listViewPosition"), qlonglong(0));
    setValue(QStringLiteral("sortField1Direction"), QStringLiteral("asc"));
    setSortOrder(0);
    for (const char* key : {"multiEnabled", "shouldExport", "shouldEmail", "shouldPrint"})
        setValue(QString::fromLatin1(key), true);
    setIsFieldDeleted(false);
    setValue(QStringLiteral("isPlainTextNote"), false);
    setValue(QStringLiteral("autoCorrect"), true);
    setValue(QStringLiteral("iconWidth"), qlonglong(42));
    setValue(QStringLiteral("photoWidth"), qlonglong(0));
    // The type was set to "text" above, so this touches only the value in memory; the user
    // defaults are written for section headings alone.
    setIsCollapsed(false);
    setLabelColour(QStringLiteral("0xFF4C4C4C"));
    setFormulaReturnType(0);
    setValue(QStringLiteral("photoQuality"), 1.0);
    setValue(QStringLiteral("printColumnWidth"), qlonglong(80));
    setValue(QStringLiteral("useAutoComplete"), false);
    setValue(QStringLiteral("pickListColumns"), qlonglong(1));
}

void QVField::initializeStoredField()
{
    // The tests below ask whether a key is present, not what it holds, so a stored value of 0 for
    // the photo quality or column width is kept and only a missing key gets the default.
    const QVariantMap stored = storedProperties();
    if (!stored.contains(QStringLiteral("photoQuality")))
        setValue(QStringLiteral("photoQuality"), 1.0);
    if (!stored.contains(QStringLiteral("printColumnWidth")))
        setValue(QStringLiteral("printColumnWidth"), qlonglong(80));
    if (!stored.contains(QStringLiteral("sortField1Direction")))
        setValue(QStringLiteral("sortField1Direction"), QStringLiteral("asc"));
    // The icon is copied into this field at load, so reading linkToFormIconData() later does not
    // have to fetch the linked form.
    if (const auto linked = linkToForm())
        setValue(kLinkToFormIconData, linked->icon());
    // Kept for the formula editor's title; a later change of the result type does not
    // recompute it.
    QString kind;
    // A result type of 2 gives " -> Date". The value 0, which new fields start with, and any
    // number outside 1 to 3 give " -> Number".
    switch (formulaReturnType()) {
    case 1:
        kind = qv::localized("Text");
        break;
    case 2:
        kind = qv::localized("Date");
        break;
    case 3:
        kind = qv::localized("URL");
        break;
    default:
        kind = qv::localized("Number");
        break;
    }
    setValue(kFormulaResultType, QStringLiteral(" -> ") + kind);
}

// --- Stored keys ---

QString QVField::name() const
{
    return keptSettings().name;
}
void QVField::setName(const QString& name)
{
    setValue(kNameField, name);
}
// Served from the kept settings because many of the derived properties below begin by asking for
// the type.
QString QVField::fieldType() const
{
    return keptSettings().fieldType;
}
void QVField::setFieldType(const QString& fieldType)
{
    setValue(kFieldType, fieldType);
}
double QVField::sortOrder() const
{
    return doubleValue(QStringLiteral("sortOrder"));
}
// A position of 3.0 equals its integer cast and is stored as the integer 3, while 2.5 is stored as
// a double. The position must fit in a qint64, since the cast has no defined result beyond that
// range.
void QVField::setSortOrder(double sortOrder)
{
    // Whole positions stay integers in the stored document.
    setValue(QStringLiteral("sortOrder"),
             sortOrder == qint64(sortOrder) ? QVariant(qlonglong(sortOrder)) : QVariant(sortOrder));
}
// The cast gives null both when no form is set and when the related object is of another class, so
// callers must check the result. The other to-one getters work the same way.
std::shared_ptr<QVForm> QVField::form() const
{
    return std::dynamic_pointer_cast<QVForm>(toOne(QStringLiteral("form")));
}
void QVField::setForm(const std::shared_ptr<QVForm>& form)
{
    setToOne(QStringLiteral("form"), form);
}
QString QVField::fieldDescription() const
{
    return textValue(QStringLiteral("fieldDescription"));
}
std::shared_ptr<QVForm> QVField::linkToForm() const
{
    return std::dynamic_pointer_cast<QVForm>(toOne(QStringLiteral("linkToForm")));
}
QString QVField::linkToFormType() const
{
    return textValue(QStringLiteral("linkToFormType"));
}
void QVField::setLinkToFormType(const QString& linkToFormType)
{
    setValue(QStringLiteral("linkToFormType"), linkToFormType);
}
std::shared_ptr<QVField> QVField::linkToField() const
{
    return std::dynamic_pointer_cast<QVField>(toOne(QStringLiteral("linkToField")));
}
std::shared_ptr<QVField> QVField::tableField() const
{
    return std::dynamic_pointer_cast<QVField>(toOne(QStringLiteral("tableField")));
}
// Without a stored identifier there is nothing to look up and the result is null. Otherwise the
// list found last time is tried first, and the relation is followed only if that list has gone or
// its document was deleted.
std::shared_ptr<QVPickList> QVField::pickList() const
{
    if (keptSettings().pickListID.isEmpty())
        return nullptr;
    // The kept pointer is weak, so this field does not keep the list alive; lock() gives null once
    // its last owner lets go. The call to keptSettings() just above guarantees that m_keptSettings
    // is filled here.
    if (auto list = m_keptSettings->pickList.lock(); list && !list->isDocumentDeleted())
        return list;
    // Not found is not kept: the list may come later without a change of the field.
    auto list = std::dynamic_pointer_cast<QVPickList>(toOne(kPickListKey));
    // Checked again because following the relation can run other code, and a change signalled
    // meanwhile would have dropped the kept settings.
    if (m_keptSettings)
        m_keptSettings->pickList = list;
    return list;
}
bool QVField::isLocked() const
{
    return boolValue(QStringLiteral("isLocked"));
}
bool QVField::isMasked() const
{
    return keptSettings().masked;
}
int QVField::maximumRating() const
{
    // The fraction is cut off before the range check, so 7.9 gives 7 and 0.5 becomes 0. Anything
    // outside 1 to 10 gives 5 and is not moved to the nearest limit: 12 gives 5, not 10. A missing
    // value reads as 0 and gives 5 as well.
    const qint64 maximum = qint64(valueForKey(QStringLiteral("maximumValue")).toDouble());
    return maximum < 1 || maximum > 10 ? 5 : int(maximum);
}
bool QVField::isRequired() const
{
    return keptSettings().required;
}
bool QVField::hasFormOrTableField() const
{
    return keptSettings().hasFormOrTableField;
}

// The reference is good only until the next change signal, which destroys the object behind it.
// The getters therefore copy out what they need at once, and new callers should not hold on to it
// across a call that may change the field.
const QVField::KeptSettings& QVField::keptSettings() const
{
    // A rolled-back save puts the former values back, and says so, only when the model
    // settles.
    settle();
    if (!m_keptSettings) {
        // Filled in a local object and moved into the member at the end, so a half-filled set of
        // settings is never visible through m_keptSettings.
        KeptSettings kept;
        kept.name = textValue(kNameField);
        kept.fieldType = textValue(kFieldType);
        kept.masked = boolValue(QStringLiteral("isMasked"));
        kept.required = boolValue(QStringLiteral("isRequired"));
        // Reads the stored reference itself and not the related object, so building these settings
        // does not load the pick list, form or table field.
        kept.pickListID = storedValue(kPickListKey).toString();
        // True as soon as either reference is stored. It does not say that the document referred
        // to can be found.
        kept.hasFormOrTableField = storedValue(QStringLiteral("form")).isValid() ||
                                   storedValue(QStringLiteral("tableField")).isValid();
        m_keptSettings = std::move(kept);
    }
    return *m_keptSettings;
}
bool QVField::hideField() const
{
    return boolValue(QStringLiteral("hideField"));
}
QString QVField::defaultValue() const
{
    return textValue(kDefaultValue);
}
// A null string clears the value, while an empty but non-null string is stored as an empty text.
// setCurrentDateDefaultValue(false) depends on this, as it passes QString() to remove the default.
void QVField::setDefaultValue(const QString& defaultValue)
{
    setValue(kDefaultValue, defaultValue.isNull() ? QVariant() : QVariant(defaultValue));
}
bool QVField::autoIncrement() const
{
    return boolValue(QStringLiteral("autoIncrement"));
}
double QVField::incrementAmount() const
{
    return doubleValue(QStringLiteral("incrementAmount"));
}
QString QVField::formula() const
{
    return textValue(QStringLiteral("formula"));
}
QString QVField::script() const
{
    return textValue(QStringLiteral("script"));
}
qint64 QVField::formulaReturnType() const
{
    return integerValue(QStringLiteral("formulaReturnType"));
}
void QVField::setFormulaReturnType(qint64 formulaReturnType)
{
    setValue(QStringLiteral("formulaReturnType"), qlonglong(formulaReturnType));
}
QString QVField::calcType() const
{
    return textValue(QStringLiteral("calcType"));
}
QString QVField::autoCaps() const
{
    return textValue(QStringLiteral("autoCaps"));
}
QString QVField::numberFormatter() const
{
    return textValue(QStringLiteral("numberFormatter"));
}
void QVField::setNumberFormatter(const QString& numberFormatter)
{
    setValue(QStringLiteral("numberFormatter"), numberFormatter);
}
qint64 QVField::decimalPlaces() const
{
    return integerValue(kDecimalPlaces);
}
void QVField::setDecimalPlaces(qint64 decimalPlaces)
{
    setValue(kDecimalPlaces, qlonglong(decimalPlaces));
}
QString QVField::currencyCode() const
{
    return textValue(QStringLiteral("currencyCode"));
}
void QVField::setCurrencyCode(const QString& currencyCode)
{
    setValue(QStringLiteral("currencyCode"), currencyCode);
}
QString QVField::dateFormat() const
{
    return textValue(QStringLiteral("dateFormat"));
}
QString QVField::timeFormat() const
{
    return textValue(QStringLiteral("timeFormat"));
}
QString QVField::labelFont() const
{
    return textValue(QStringLiteral("labelFont"));
}
QString QVField::labelColour() const
{
    return textValue(QStringLiteral("labelColour"));
}
void QVField::setLabelColour(const QString& labelColour)
{
    setValue(QStringLiteral("labelColour"), labelColour);
}
QString QVField::valueFont() const
{
    return textValue(QStringLiteral("valueFont"));
}
QString QVField::valueColour() const
{
    return textValue(QStringLiteral("valueColour"));
}
QString QVField::barcodeSymbology() const
{
    return textValue(QStringLiteral("barcodeSymbology"));
}
void QVField::setBarcodeSymbology(const QString& barcodeSymbology)
{
    setValue(QStringLiteral("barcodeSymbology"), barcodeSymbology);
}
bool QVField::displayAsBarcode() const
{
    return boolValue(QStringLiteral("displayAsBarcode"));
}
void QVField::setDisplayAsBarcode(bool displayAsBarcode)
{
    setValue(QStringLiteral("displayAsBarcode"), displayAsBarcode);
}
QVariantMap QVField::viewSettingsInfo() const
{
    return valueForKey(QStringLiteral("viewSettingsInfo")).toMap();
}
void QVField::setViewSettingsInfo(const QVariantMap& viewSettingsInfo)
{
    setValue(QStringLiteral("viewSettingsInfo"), viewSettingsInfo);
}

// Only the "columns" list has a fallback: a field with sort order 3 and no entry yet is shown at
// position 3. For other lists a missing entry comes back as an empty map, which the caller has to
// interpret.
QVariantMap QVField::listSettings(const QString& listKey) const
{
    const QString columns = QStringLiteral("columns");
    const QVariantMap info = viewSettingsInfo();
    QVariantMap entry = info.value(listKey).toMap();
    if (entry.isEmpty() && listKey == columns)
        entry = {{QStringLiteral("sort"), valueForKey(QStringLiteral("sortOrder"))},
                 {QStringLiteral("show"), true}};
    return entry;
}

// Drops entries that are empty or not maps and makes sure "columns" is there. For example, a map
// holding only an empty "columns" entry ends up with the fallback from listSettings(). The result
// tells whether the field was altered; saving it is left to the caller.
bool QVField::repairViewSettingsInfo()
{
    const QString columns = QStringLiteral("columns");
    const QVariantMap info = viewSettingsInfo();
    QVariantMap repaired;
    for (auto it = info.constBegin(); it != info.constEnd(); ++it)
        if (!it.value().toMap().isEmpty())
            repaired.insert(it.key(), it.value());
    if (!repaired.contains(columns))
        repaired.insert(columns, listSettings(columns));
    // An intact map is not written back, so going over many fields changes only those that needed
    // it.
    if (repaired == info)
        return false;
    setViewSettingsInfo(repaired);
    return true;
}

// --- Transient state ---

bool QVField::isSelected() const
{
    return boolValue(kIsSelected);
}
void QVField::setIsSelected(bool isSelected)
{
    setValue(kIsSelected, isSelected);
}
// This is a transient flag on the field, separate from isDocumentDeleted(), which pickList() asks
// of the list's document.
bool QVField::isFieldDeleted() const
{
    return boolValue(kIsDeleted);
}
void QVField::setIsFieldDeleted(bool isDeleted)
{
    setValue(kIsDeleted, isDeleted);
}
QByteArray QVField::linkToFormIconData() const
{
    return valueForKey(kLinkToFormIconData).toByteArray();
}
QString QVField::formulaResultType() const
{
    return textValue(kFormulaResultType);
}

// --- Derived properties ---

bool QVField::isSectionHeading() const
{
    return fieldType() == u"section";
}

bool QVField::isCalculationField() const
{
    return fieldType() == u"calc";
}

// Goes by the field type alone. The formula's result type is not consulted, so a calculation that
// returns text gets the same answer as one that returns a number.
bool QVField::isNumericFieldType() const
{
    return attributeNameFieldTypeMap().value(fieldType()) == u"numberValue";
}

// These are the same two types that have "picklist" in fieldTypeOptionsMap(), so a change here
// belongs there too.
bool QVField::arePickListsSupported() const
{
    const QString type = fieldType();
    return type == u"text" || type == u"number";
}

bool QVField::isMaskingSupported() const
{
    const QString type = fieldType();
    return type == u"text" || type == u"note" || type == u"number";
}

// The word "now" has this meaning for the three date and time types only; a text field whose
// default is "now" gives false.
bool QVField::currentDateDefaultValue() const
{
    const QString type = fieldType();
    return (type == u"date" || type == u"time" || type == u"date_time") && defaultValue() == u"now";
}

void QVField::setCurrentDateDefaultValue(bool now)
{
    setDefaultValue(now ? QStringLiteral("now") : QString());
}

bool QVField::booleanDefaultValue() const
{
    return StringExtensions::boolValue(defaultValue());
}

// Off is stored as "0" and not cleared, so a default chosen as false can be told from no default
// at all.
void QVField::setBooleanDefaultValue(bool value)
{
    setDefaultValue(value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString QVField::autoCapsLabel() const
{
    return QVConstants::autoCapLabels().value(autoCaps());
}

// Skips four characters, the "0x" and the two alpha digits, so "0xFF4C4C4C" becomes "4C4C4C"
// without a leading "#". A text of four characters or fewer gives an empty result.
QString QVField::htmlColour() const
{
    return labelColour().mid(4);
}

QImage QVField::lockImage() const
{
    return isLocked() ? qv::Bundle::imageNamed(QStringLiteral("lock-app")) : QImage();
}

QImage QVField::barcodeImage() const
{
    return displayAsBarcode() ? qv::Bundle::imageNamed(QStringLiteral("barcode-indicator"))
                              : QImage();
}

// A symbology that is not in the table is shown under its stored class name, so the result is
// empty only if that name or the description is.
QString QVField::barcodeName() const
{
    const QString symbology = barcodeSymbology();
    const BarcodeSymbology* kind = BarcodeSymbologies::forClassName(symbology);
    return kind ? kind->description : symbology;
}

QStringList QVField::nameWithTag() const
{
    const QString fieldName = name();
    const QString type = fieldType();
    // Both places are filled in one pass, so a field name that itself contains "%2" is not
    // replaced a second time.
    const QString tagged = QStringLiteral("%1<%2>").arg(fieldName, type);
    // A location has three parts that can be addressed singly. A field "Home" gives tags for
    // address, latitude and longitude, followed by the plain "Home<location>"; other types give
    // just the one tag.
    if (type == u"location")
        return {fieldName + QStringLiteral("<location_address>"),
                fieldName + QStringLiteral("<location_latitude>"),
                fieldName + QStringLiteral("<location_longitude>"), tagged};
    return {tagged};
}

// A field without a type is left alone, and choosing the current type again writes nothing, so the
// change counter does not move.
void QVField::switchToType(const QString& type)
{
    const QString current = fieldType();
    if (!current.isEmpty() && type != current)
        setFieldType(type);
}

// Not const, because for a section heading each call refreshes m_isCollapsed from the user
// defaults, under a key made of the document's identifier and "-collapsed". Without defaults the
// heading counts as open. Other types use the value in memory, or false if none was set.
bool QVField::isCollapsed()
{
    if (isSectionHeading()) {
        const auto defaults = documentDefaults();
        m_isCollapsed =
            defaults && defaults->boolForKey(QStringLiteral("%1-collapsed").arg(documentID()));
    }
    return m_isCollapsed.value_or(false);
}

// The defaults are written before the notification, because an observer that calls isCollapsed()
// on a section heading reads them again and must find the new state.
void QVField::setIsCollapsed(bool collapsed)
{
    if (isSectionHeading())
        if (const auto defaults = documentDefaults())
            defaults->setBool(collapsed, QStringLiteral("%1-collapsed").arg(documentID()));
    // An unset value differs from false, so the first call notifies even when it passes false;
    // repeating the same state afterwards does not.
    if (m_isCollapsed != collapsed) {
        m_isCollapsed = collapsed;
        notifyChanged(QStringLiteral("isCollapsed"));
    }
}

unsigned QVField::numberStyle() const
{
    return QVConstants::numberStyleFromString(numberFormatter());
}

NumberFormatter QVField::fieldNumberFormatter() const
{
    // A damaged or hostile value must not ask ICU for thousands of digits.
    const int places = int(std::clamp<qint64>(decimalPlaces(), 0, 100));
    NumberFormatter formatter;
    formatter.numberStyle = numberStyle();
    formatter.maximumFractionDigits = places;
    formatter.minimumIntegerDigits = 1;
    // Currency, decimal and percent styles pad to the full number of places, the others only limit
    // it. With 2 places, 1.5 has the fraction "50" in the decimal style but just "5" in a style
    // outside these three.
    const bool fixedFraction = formatter.numberStyle == QVNumberFormatterCurrencyStyle ||
                               formatter.numberStyle == QVNumberFormatterDecimalStyle ||
                               formatter.numberStyle == QVNumberFormatterPercentStyle;
    formatter.minimumFractionDigits = fixedFraction ? places : 0;
    formatter.setCurrencyFromLocale(
        UtilitiesValueFormatting::localeForCurrencyCode(currencyCode()));
    formatter.lenient = true;
    return formatter;
}

// --- Key-value reading of the computed keys ---

QVariant QVField::computedValue(const QString& key) const
{
    // Keys answered here need a computedFrom() entry in fieldProperties() naming what they depend
    // on, or observers would not learn that the result has changed.
    if (key == u"barcodeImage")
        return barcodeImage();
    if (key == u"lockImage")
        return lockImage();
    if (key == u"htmlColour")
        return htmlColour();
    return QVBaseModel::computedValue(key);
}

// --- Persistence ---

bool QVField::save(QVError* error)
{
    const bool saved = QVBaseModel::save(error);
    // The index update is asked for whether or not the save succeeded, and does not affect the
    // result. Only a view that already exists is updated, and the work runs in the background, so
    // a query made right after save() may still see the old index.
    if (const auto db = database())
        if (const auto fields = db->existingView(QStringLiteral("fields")))
            fields->updateIndexInBackground();
    return saved;
}
