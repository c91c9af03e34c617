/*
 * Holds a field's settings as named values and converts the rows stored for that field between
 * plain and encrypted form. Plain settings go straight to the entity's values, while a few keys
 * pass through getters and setters that derive, cache or track something, and copying a field
 * relies on that routing. Links to a form or another field are resolved on first use and then held
 * weakly. Encrypting and decrypting share one helper, which saves the field and reads its rows in
 * a first transaction, then converts and saves row by row in a second. The completion notification
 * is posted after both, with the counts gathered on the way.
 */
#include "legacystore/model/Field.h"

#include "foundation/ApplicationDefaults.h"
#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"
#include "model/FieldType.h"
#include "utilities/Field.h"
#include "utilities/Utilities.h"

namespace legacy {

// Neither columnName nor previousColumnName gets a default here. setColumnName depends on that to
// recognise the first name a field is given.
Field::Field() : BaseEntity(QStringLiteral("Field"))
{
    setValue(QStringLiteral("name"), qv::localized("New Field"));
    setValue(QStringLiteral("type"), QStringLiteral("text"));
    setValue(QStringLiteral("autoIncrement"), false);
    setValue(QStringLiteral("incrementAmount"), 1.0);
    setValue(QStringLiteral("numberOfLines"), QVariant::fromValue<qlonglong>(5));
    setValue(QStringLiteral("isLocked"), false);
    setValue(QStringLiteral("previousIsLocked"), false);
    setValue(QStringLiteral("decimalPlaces"), QVariant::fromValue<qlonglong>(0));
    setValue(QStringLiteral("listViewPosition"), QVariant::fromValue<qlonglong>(0));
    setValue(QStringLiteral("isSelected"), true);
    setValue(QStringLiteral("multiEnabled"), false);
    setValue(QStringLiteral("shouldExport"), true);
    setValue(QStringLiteral("shouldEmail"), true);
    setValue(QStringLiteral("shouldPrint"), true);
    setValue(QStringLiteral("isDeleted"), QVariant::fromValue<qlonglong>(0));
    setValue(QStringLiteral("autoCorrect"), true);
    setValue(QStringLiteral("formulaReturnType"), QVariant::fromValue<qlonglong>(0));
}

Field::~Field() = default;

// The order matters because updatePropertiesForField walks this list from top to bottom, so "name"
// reaches the target before "columnName". Keys left out, such as formId, incrementAmount and
// isDeleted, are not copied, so a duplicate keeps its constructor defaults for them and belongs to
// no form yet.
const QStringList& Field::updatedPropertyKeys()
{
    static const QStringList keys = {
        QStringLiteral("type"),
        QStringLiteral("name"),
        QStringLiteral("isLocked"),
        QStringLiteral("isMasked"),
        QStringLiteral("listViewPosition"),
        QStringLiteral("sortOrder"),
        QStringLiteral("pickListId"),
        QStringLiteral("linkToForm"),
        QStringLiteral("linkToFormId"),
        QStringLiteral("linkToFormDeleteRule"),
        QStringLiteral("linkToFormType"),
        QStringLiteral("defaultValue"),
        QStringLiteral("numberFormatter"),
        QStringLiteral("autoIncrement"),
        QStringLiteral("maximumValue"),
        QStringLiteral("formula"),
        QStringLiteral("autoCaps"),
        QStringLiteral("autoCorrect"),
        QStringLiteral("labelColour"),
        QStringLiteral("labelFont"),
        QStringLiteral("valueColour"),
        QStringLiteral("valueFont"),
        QStringLiteral("decimalPlaces"),
        QStringLiteral("multiEnabled"),
        QStringLiteral("numberOfLines"),
        QStringLiteral("photoWidth"),
        QStringLiteral("calcType"),
        QStringLiteral("calcResult"),
        QStringLiteral("shouldEmail"),
        QStringLiteral("shouldPrint"),
        QStringLiteral("shouldExport"),
        QStringLiteral("barcodeSymbology"),
        QStringLiteral("barcodeName"),
        QStringLiteral("barcodeShowCaption"),
        QStringLiteral("barcodeShowCheckDigits"),
        QStringLiteral("barcodeCaptionOverlap"),
        QStringLiteral("barcodeFillQuietZone"),
        QStringLiteral("displayAsBarcode"),
        QStringLiteral("formulaReturnType"),
        QStringLiteral("currencyCode"),
        QStringLiteral("dateStyle"),
        QStringLiteral("timeStyle"),
        QStringLiteral("previewMode"),
        QStringLiteral("columnName"),
        QStringLiteral("dateFormat"),
        QStringLiteral("timeFormat"),
        QStringLiteral("keyboardType"),
    };
    return keys;
}

std::shared_ptr<Field> Field::duplicateField()
{
    auto copy = std::make_shared<Field>();
    updatePropertiesForField(*copy);
    return copy;
}

// Reading through propertyValue means derived results are copied as well: a source without a
// column name makes and keeps one during the copy. For the pick list the key is copied, not the
// list object held by the source.
void Field::updatePropertiesForField(Field& target)
{
    for (const QString& key : updatedPropertyKeys()) {
        // The linked form is an object held by a weak pointer, not one of the named values, so it
        // needs its own getter and setter. The getter may look the form up by linkToFormId first.
        if (key == u"linkToForm")
            target.setLinkToForm(linkToForm());
        else
            target.setPropertyValue(key, propertyValue(key));
    }
}

// Keys listed here have getters that do more than read a value, such as supplying a default; the
// rest are read raw. A new getter with such logic needs a branch here, or copying by key will
// bypass it.
QVariant Field::propertyValue(const QString& key)
{
    if (key == u"labelColour")
        return labelColour();
    if (key == u"barcodeName") {
        // A null name becomes an invalid QVariant, so the caller sees "no value" instead of a
        // variant holding a null string.
        const QString name = barcodeName();
        return name.isNull() ? QVariant() : QVariant(name);
    }
    if (key == u"columnName")
        return columnName();
    if (key == u"iconWidth")
        return iconWidth();
    if (key == u"jsonParameterName") {
        const QString name = jsonParameterName();
        return name.isNull() ? QVariant() : QVariant(name);
    }
    if (key == u"isCollapsed")
        return isCollapsed();
    return value(key);
}

// Counterpart of propertyValue, but with fewer special keys: labelColour, barcodeName, iconWidth
// and jsonParameterName are stored directly. The column name must go through setColumnName so that
// the previous name stays tracked.
void Field::setPropertyValue(const QString& key, const QVariant& newValue)
{
    if (key == u"name")
        setName(newValue.toString());
    else if (key == u"columnName")
        setColumnName(newValue.toString());
    else if (key == u"isCollapsed")
        setIsCollapsed(newValue.toBool());
    else
        setValue(key, newValue);
}

void Field::setName(const QString& name)
{
    setValue(QStringLiteral("name"), name.isNull() ? QStringLiteral("") : name);
}

bool Field::flag(const QString& key, bool whenUnset) const
{
    // A stored false is kept even when whenUnset is true; the fallback applies just to a missing
    // or null value.
    const QVariant v = value(key);
    return v.isValid() && !v.isNull() ? v.toBool() : whenUnset;
}

void Field::setPickList(const std::shared_ptr<PickList>& list)
{
    m_pickList = list;
    setPickListId(list ? list->primaryKey() : QString());
}

// A form that is still alive wins without being compared with linkToFormId, so changing the key
// alone does not change the result while that form is held.
std::shared_ptr<Form> Field::linkToForm()
{
    if (auto held = m_linkToForm.lock())
        return held;
    const QString key = linkToFormId();
    if (key.isEmpty())
        return nullptr;
    auto found = FormsController::sharedFormsController().allFormsById().value(key);
    m_linkToForm = found;
    return found;
}

std::shared_ptr<Field> Field::linkToFieldInDatabase(qv::SQLiteDatabase& database)
{
    if (auto held = m_linkToField.lock())
        return held;
    const QString key = linkToFieldId();
    if (key.isEmpty())
        return nullptr;
    // The cast gives null if the loaded object is not a Field, and the null is held like a miss,
    // so the next call loads again.
    auto loaded = std::dynamic_pointer_cast<Field>(
        DBUtils::objectWithPrimaryKey(key, QStringLiteral("Field"), database));
    m_linkToField = loaded;
    return loaded;
}

// The held field is tried before the connection, so an already resolved link works even when this
// entity has no database.
std::shared_ptr<Field> Field::linkToField()
{
    if (auto held = m_linkToField.lock())
        return held;
    return database() ? linkToFieldInDatabase(*database()) : nullptr;
}

std::shared_ptr<FieldType> Field::fieldType() const
{
    return FieldType::fieldTypeForType(type());
}

// Three conditions must hold before stored values are moved: the field is not new, it has a type,
// and the new type is not empty. A null fieldType therefore skips switchToType and clears the type
// value.
void Field::setFieldType(const std::shared_ptr<FieldType>& fieldType)
{
    const QString newType = fieldType ? fieldType->type() : QString();
    if (!isNewObject() && !type().isEmpty() && !newType.isEmpty()) {
        switchToType(newType);
        return;
    }
    setValue(QStringLiteral("type"), newType.isEmpty() ? QVariant() : QVariant(newType));
}

QStringList Field::optionsForFieldType() const
{
    // The leading :: is required: inside this namespace plain Field means this class, not the
    // global one that owns the catalogue.
    return ::Field::fieldTypeOptionsMap().value(type());
}

// isEncryptionSupported returns this same answer, so adding a type here also opens it to
// encryption.
bool Field::isMaskingSupported() const
{
    const QString t = type();
    return t == u"text" || t == u"note" || t == u"number";
}

QImage Field::fieldTypeIcon() const
{
    // Icon resources are named after the type, so type "text" asks for "field_type_text".
    return qv::Bundle::imageNamed(QStringLiteral("field_type_") + type());
}

QString Field::fieldTypeIconPath() const
{
    const auto entry = fieldType();
    return entry ? entry->iconPath() : QString();
}

QUrl Field::fieldTypeIconURL() const
{
    return qv::Bundle::urlForResource(QStringLiteral("field_type_") + type(),
                                      QStringLiteral("png"));
}

// A getter that can write: when no name is held, the new one is stored through setColumnName, so
// later calls return the same text even after the field is renamed.
QString Field::columnName()
{
    const QString held = value(QStringLiteral("columnName")).toString();
    if (!held.isEmpty())
        return held;
    // Stays empty when the field has no living form, in which case the name is compared with
    // nothing.
    QStringList namesInUse;
    if (auto owner = form()) {
        for (const auto& field : owner->fields())
            namesInUse.append(field->name());
    }
    const QString unique = Utilities::uniqueString(name(), namesInUse, false);
    const QString made = QStringLiteral("qv_") + Utilities::jsonCleanedParameterName(unique);
    setColumnName(made);
    return made;
}

void Field::setColumnName(const QString& name)
{
    // The first name ever set counts as unchanged; after that the previous one is remembered.
    const QVariant previous = value(QStringLiteral("previousColumnName"));
    const bool hasPrevious = previous.isValid() && !previous.isNull();
    // Must run before columnName is overwritten below, as it saves the old value. Setting "qv_a"
    // on a fresh field gives previous "qv_a" and current "qv_a"; setting "qv_b" next gives
    // previous "qv_a" and current "qv_b"; setting "qv_b" again makes both "qv_b".
    setValue(QStringLiteral("previousColumnName"),
             hasPrevious ? value(QStringLiteral("columnName")) : QVariant(name));
    setValue(QStringLiteral("columnName"), name.isNull() ? QVariant() : QVariant(name));
}

namespace {

void legacyFieldPostOnMainThread(const QString& name, const QVariantMap& userInfo)
{
    auto& main = qv::DispatchQueue::main();
    // Capturing by reference relies on the post finishing before this function returns. Replacing
    // sync with an asynchronous call would leave the lambda with dangling references.
    const auto post = [&] { qv::NotificationCenter::defaultCenter().post(name, {}, userInfo); };
    // Waiting synchronously for the main queue from the main queue itself would block for good, so
    // there the post runs directly.
    if (main.isCurrent())
        post();
    else
        main.sync(post);
}

QVariantMap legacyFieldConversionInfo(const Field::ValueConversion& result)
{
    return {{QStringLiteral("fieldCount"), result.rows},
            {QStringLiteral("convertedCount"), result.converted},
            {QStringLiteral("skippedCount"), result.skipped},
            {QStringLiteral("failedCount"), result.failed}};
}

} // namespace

namespace {

// Runs `convert` on every live value row of `field`; it returns whether the row is to be saved
// and counts it.
Field::ValueConversion legacyFieldConvertValues(
    Field& field, const std::function<bool(FieldValue&, const QString&, Field::ValueConversion&)>& convert)
{
    Field::ValueConversion result;
    // Declared outside the lambda because the rows read in the first transaction are converted in
    // the second.
    QList<std::shared_ptr<FieldValue>> rows;
    inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
        field.saveChangesInDatabase(database);
        const auto objects = DBUtils::objectsMatchingKey(QStringLiteral("field_id"), field.primaryKey(),
                                                         QStringLiteral("FieldValue"), database);
        // A query without a result is treated as an empty list, so the counts all stay 0 and no
        // progress is posted.
        for (const auto& object : objects.value_or(QList<std::shared_ptr<BaseEntity>>())) {
            if (auto value = std::dynamic_pointer_cast<FieldValue>(object))
                rows.append(value);
        }
    });
    // Worked out once from the field's current type, so each row is converted in the same
    // attribute. A formula's result type also takes part in the choice.
    const QString attribute =
        ::Field::attributeNameForType(field.type(), int(field.formulaReturnType()));
    result.rows = int(rows.size());
    QVariantMap progress = {{QStringLiteral("fieldCount"), result.rows}};
    int number = 0;
    inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
        for (const auto& row : std::as_const(rows)) {
            ++number;
            // The save is attempted just when convert returns true, and by then the row is already
            // counted as converted. A failed save moves it over: with 3 rows, 1 skipped and 2
            // converted, one failed save leaves converted 1, failed 1, skipped 1, which still adds
            // up to 3.
            if (convert(*row, attribute, result) && !row->saveChangesInDatabase(database)) {
                --result.converted;
                ++result.failed;
            }
            progress.insert(QStringLiteral("fieldNumber"), number);
            // Posted for skipped and failed rows too, so fieldNumber runs from 1 to fieldCount. It
            // goes out inside the open transaction, on the thread running it, unlike the
            // completion notification.
            qv::NotificationCenter::defaultCenter().post(QStringLiteral("PostEncryptionUpdate"), {},
                                                         progress);
        }
    });
    return result;
}

} // namespace

// A note has a styled text beside its plain text, and both are encrypted with the same key.
// Returning false from the lambda keeps the row from being saved, whatever was changed in memory.
Field::ValueConversion Field::encryptValuesWithKey(const QString& key)
{
    const bool note = type() == u"note";
    const auto result = legacyFieldConvertValues(
        *this, [&](FieldValue& row, const QString& attribute, ValueConversion& counts) {
            // Encrypting twice would leave cipher text where one decryption expects the value.
            if (row.isEncrypted()) {
                ++counts.skipped;
                return false;
            }
            const QString plain = row.value(attribute).toString();
            if (note)
                row.setEncryptedAttributedValue(row.attributedTextValue(), key);
            row.setEncryptedValue(plain, attribute, key);
            // The row's encrypted state tells whether the encryption worked. A row with no text is
            // exempt, since it has nothing to encrypt, and it counts as converted.
            if (!plain.isNull() && !row.isEncrypted()) {
                ++counts.failed;
                return false;
            }
            ++counts.converted;
            return true;
        });
    legacyFieldPostOnMainThread(QStringLiteral("FieldEncryptionComplete"),
                                legacyFieldConversionInfo(result));
    return result;
}

// Of 4 rows where one is already plain, one does not match the key and two decrypt, the result is
// rows 4, skipped 1, failed 1, converted 2.
Field::ValueConversion Field::decryptValuesWithKey(const QString& key)
{
    const bool note = type() == u"note";
    const auto result = legacyFieldConvertValues(
        *this, [&](FieldValue& row, const QString& attribute, ValueConversion& counts) {
            if (!row.isEncrypted()) {
                ++counts.skipped;
                return false;
            }
            // Both parts are decrypted before anything changes: a wrong key changes nothing.
            const QString plain = row.decryptedValueForKey(attribute, key);
            // Checked after each of the two decryptions, so a failure in either part ends the row
            // before the writes below. The returned text alone cannot serve as the test, because a
            // null text is accepted as a valid result.
            if (row.lastDecryptionFailed()) {
                ++counts.failed;
                return false;
            }
            std::optional<qv::LegacyAttributedString> styled;
            if (note) {
                styled = row.decryptedAttributedValueWithEncryptionKey(key);
                if (row.lastDecryptionFailed()) {
                    ++counts.failed;
                    return false;
                }
            }
            // From here on the row is changed. The plain value, the flag and the styled text must
            // change together, or a later run would misjudge the row by its isEncrypted state.
            row.setValue(attribute, plain.isNull() ? QVariant() : QVariant(plain));
            row.setIsEncrypted(false);
            if (note)
                row.setAttributedTextValue(styled);
            ++counts.converted;
            return true;
        });
    legacyFieldPostOnMainThread(QStringLiteral("FieldDecryptionComplete"),
                                legacyFieldConversionInfo(result));
    return result;
}

} // namespace legacy
