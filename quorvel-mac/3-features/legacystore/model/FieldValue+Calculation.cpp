/*
 * Recomputes the calculation fields tied to a value's field and stores each result on the same
 * record. A formula names other fields as [primary key]; each reference is replaced by the text of
 * the record's value for that field, and the finished string goes to the calculation field to be
 * evaluated. A referenced calculation is recomputed first, by recursion, with a shared set of keys
 * that stops loops. The result is written to the record's existing value or, when there is none,
 * to a new one made by insertCalculationValue.
 */
#include "legacystore/model/FieldValue.h"

#include "formula/FormulaValue.h"
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/DBUtils.h"
#include "utilities/Field.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities.h"

#include <QtCore/QLocale>

namespace legacy {

namespace {

// Dates enter a formula as seconds since the Unix epoch with six decimals: 1500 ms becomes
// "1.500000".
QString calculationSeconds(const QDateTime& date)
{
    return QString::asprintf("%f", double(date.toMSecsSinceEpoch()) / 1000.0);
}

} // namespace

void FieldValue::updateCalculationResultForFormEntry(const std::shared_ptr<FormEntry>& record,
                                                     qv::SQLiteDatabase& database,
                                                     const QString& key)
{
    const auto own = field();
    if (!own)
        return;
    for (const auto& calculation : own->calculationFieldsInDatabase(database))
        updateCalculationField(calculation, database, record, key);
}

void FieldValue::updateCalculationField(const std::shared_ptr<Field>& calculationField,
                                        qv::SQLiteDatabase& database,
                                        const std::shared_ptr<FormEntry>& record,
                                        const QString& key)
{
    // Each top-level calculation starts with an empty path; the recursive overload hands the same
    // set down by reference.
    QSet<QString> path;
    updateCalculationField(calculationField, database, record, key, path);
}

void FieldValue::updateCalculationField(const std::shared_ptr<Field>& calculationField,
                                        qv::SQLiteDatabase& database,
                                        const std::shared_ptr<FormEntry>& record,
                                        const QString& key, QSet<QString>& path)
{
    if (!calculationField || !record)
        return;
    const QString formula = calculationField->formula();
    auto resultValue = record->fieldValueFor(calculationField, database);
    if (resultValue)
        resultValue->setField(calculationField);
    // Returns before the key enters path, so this exit leaves no stale key behind.
    if (formula.isEmpty())
        return;
    path.insert(calculationField->primaryKey());

    const qlonglong returnType = calculationField->formulaReturnType();

    // Positions are taken from formula while replacements go into working, so a replacement of
    // another length shifts nothing and inserted text is not scanned for references.
    QString working = formula;
    bool missingDate = false;
    bool missingText = false;
    qsizetype pos = 0;
    while (pos < formula.size()) {
        const qsizetype open = formula.indexOf(u'[', pos);
        if (open < 0)
            break;
        const qsizetype close = formula.indexOf(u']', open + 1);
        // A bracket without its end takes the rest of the formula as the token and ends the loop.
        const QString token = formula.mid(open + 1, close < 0 ? -1 : close - open - 1);
        pos = close < 0 ? formula.size() : close + 1;
        // A "[(null)]" stays in working, where the check after the loop takes it as a missing
        // value.
        if (token == u"(null)" || fieldId().isEmpty())
            continue;
        const auto referenced = std::dynamic_pointer_cast<Field>(
            DBUtils::objectWithPrimaryKey(token, QStringLiteral("Field"), database));
        if (!referenced)
            continue;
        if (!referenced->form())
            referenced->setForm(calculationField->form());
        const auto value = record->fieldValueFor(referenced, database);
        const QString type = referenced->type();
        QVariant text;
        bool dateMissingHere = false;
        if (type == u"date" || type == u"date_time" || type == u"time") {
            const QDateTime date = value ? value->dateValue() : QDateTime();
            if (date.isValid())
                text = calculationSeconds(date);
            else {
                // This placeholder is not evaluated: missingDate makes the whole result missing.
                text = QStringLiteral("$nildate");
                dateMissingHere = true;
            }
        } else if (type == u"check_mark") {
            text = value && value->booleanValue() ? QStringLiteral("1") : QStringLiteral("0");
        } else if (type == u"calc") {
            // A calculation already being computed on this path is in a loop: its stored value
            // stands, so the computation ends.
            if (value && !path.contains(referenced->primaryKey()))
                value->updateCalculationField(referenced, database, record, key, path);
            // Read after the recursive call, so that a nested calculation can supply its new
            // result.
            if (value)
                text = value->valueForType();
        } else if (value) {
            text = value->valueForType();
        }
        if (dateMissingHere)
            missingDate = true;

        QString replacement;
        // Return type 1 builds a text formula: text values go in within quotes, others as their
        // bare text, with 0 for a missing one.
        if (returnType == 1) {
            if (type == u"text") {
                const bool absent = !text.isValid() || text.isNull();
                if (absent)
                    missingText = true;
                replacement = QStringLiteral("\"%1\"").arg(absent ? QStringLiteral("(null)")
                                                                  : text.toString());
            } else {
                replacement = text.isValid() && !text.isNull() ? text.toString()
                                                                : QStringLiteral("0");
            }
        } else if (missingDate) {
            // Once a date is missing the result is missing too, so later numbers need no parsing.
            replacement = QStringLiteral("0");
        } else {
            const QString numeric = Utilities::numericStringFromString(text.toString());
            bool ok = false;
            // Read with the C locale, so the point is the decimal sign whatever the user's
            // settings; what does not parse becomes 0.
            const double number = QLocale::c().toDouble(numeric, &ok);
            replacement = ok ? FormulaValue::plainNumberText(number) : QStringLiteral("0");
        }
        // Replaces all occurrences at once; when the loop meets the same reference again, nothing
        // is left to replace.
        working.replace(QStringLiteral("[%1]").arg(referenced->primaryKey()), replacement);
    }

    QVariant result;
    // Only the placeholder of a missing text (or a stored "(null)" reference) means a missing
    // value: a text such as "Annulled" is an ordinary value.
    const bool missing = missingDate || missingText || working.contains(u"[(null)]");
    if (!missing) {
        working.remove(u'\n');
        working.remove(u'|');
        if (working.contains(u"$now")) {
            working.replace(QStringLiteral("$now"), calculationSeconds(IcuSupport::now()));
            // Without IF, commas in a $now formula become points, so "1,5" turns into "1.5"; with
            // IF they stay as they are.
            if (!working.contains(QStringLiteral("IF"), Qt::CaseInsensitive))
                working.replace(u',', u'.');
        }
        result = calculationField->formulaResult(working);
    }
    // path holds only the calculations in progress, so the same field can be recomputed again
    // through another branch of a formula.
    path.remove(calculationField->primaryKey());

    const bool isDate = ::Field::attributeNameForType(calculationField->type(), int(returnType)) ==
                        u"dateValue";
    if (resultValue) {
        resultValue->setValueForType(result);
        // A missing result also clears the date by name, whichever branch setValueForType took.
        if (isDate && !result.isValid())
            resultValue->setValue(QStringLiteral("dateValue"), QVariant());
        resultValue->saveChangesAndUpdateSortsInDatabase(database);
        return;
    }
    insertCalculationValue(database, calculationField, form(), record, result, false);
}

// Builds the value a record lacks for this field and returns it after the save. The field is set
// before setValueForType, which picks the attribute and the decimal places through it. The link
// keys come from the record, so that the value's search row can carry them too.
std::shared_ptr<FieldValue> FieldValue::insertCalculationValue(
    qv::SQLiteDatabase& database, const std::shared_ptr<Field>& field,
    const std::shared_ptr<Form>& form, const std::shared_ptr<FormEntry>& record,
    const QVariant& result, bool clearMissingDate)
{
    auto created = std::make_shared<FieldValue>();
    created->setDatabase(&database);
    created->setFieldId(field->primaryKey());
    created->setFormId(field->formId());
    created->setForm(form);
    created->setField(field);
    created->setWasInserted(true);
    created->setFormEntryId(record->primaryKey());
    created->setValue(QStringLiteral("linkFromFormEntryId"),
                      record->value(QStringLiteral("linkFromFormEntryId")));
    created->setValue(QStringLiteral("linkFromFieldId"),
                      record->value(QStringLiteral("linkFromFieldId")));
    created->setValueForType(result);
    if (clearMissingDate && !result.isValid() &&
        ::Field::attributeNameForType(field->type(), int(field->formulaReturnType())) ==
            u"dateValue")
        created->setValue(QStringLiteral("dateValue"), QVariant());
    record->fieldValuesInDatabase(database).append(created);
    created->saveChangesAndUpdateSortsInDatabase(database);
    record->updateFieldValuesKeyedByFieldId(created, field, database);
    return created;
}

} // namespace legacy
