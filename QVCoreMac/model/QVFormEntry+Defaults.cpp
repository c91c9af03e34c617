/*
 * Gives a record the starting values its fields declare and keeps its alert count in step with
 * dates that have passed. Filling the defaults can also change and save the fields themselves, so
 * that work runs inside one database transaction when the record has a database, and directly
 * otherwise. The alert update works on stored date values instead: it switches off alerts that are
 * due, lowers the count for them and then saves the record. Both take the current time once before
 * their loop, so fields handled in the same pass agree on it.
 */
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatter.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"
#include "docstore/model/JSONDate.h"

#include <cmath>
#include <limits>

namespace {

const QString kNow = QStringLiteral("now");
const QString kAlertCount = QStringLiteral("alertCount");
const QString kMaximumValue = QStringLiteral("maximumValue");
const QString kIncrementAmountDefaults = QStringLiteral("incrementAmount");

// The number as the platform writes an object's description: "4" for 3 + 1, "3.5" for
// 2.5 + 1, and no exponent for whole numbers a record can hold exactly.
QString numberTextDefaults(double number)
{
    // The bound lies just under 2^53 (about 9.007e15) and keeps the cast within qint64. NaN fails
    // the first test and infinity the second, so neither is ever cast.
    if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
        return QString::number(static_cast<qint64>(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// The defaults of the user's number entry: current locale, decimal style, lenient.
std::optional<double> localizedNumber(const QString& text)
{
    NumberFormatter reader;
    reader.numberStyle = QVNumberFormatterDecimalStyle;
    reader.maximumFractionDigits = 50;
    reader.lenient = true;
    return reader.numberFromString(text);
}

// Null and empty differ here: a null default becomes an invalid variant, while an empty one stays
// an empty string.
QVariant textOrNothing(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

void QVFormEntry::setupDefaultValues()
{
    QList<std::shared_ptr<QVField>> fields;
    // A sub-record takes its table field's sub-fields, not those of the form. With neither a table
    // field nor a form the list stays empty and nothing is filled.
    if (const auto table = tableField()) {
        for (const auto& model : table->toMany(QStringLiteral("tableFields")))
            if (auto field = std::dynamic_pointer_cast<QVField>(model))
                fields.append(field);
    } else if (const auto form = this->form()) {
        fields = form->fields();
    }

    const auto fill = [&] {
        const QDateTime now = IcuSupport::now();
        for (const auto& field : fields) {
            if (!field)
                continue;
            const QString type = field->fieldType();
            const QString defaultValue = field->defaultValue();

            if (type == u"rating" && !field->valueForKey(kMaximumValue).isValid()) {
                // The maximum is written to the field and saved, so later records find it valid
                // and skip this step.
                field->setValueForKey(kMaximumValue, qlonglong(5));
                setValue(QVariant(qlonglong(0)), field);
                field->save();
            }
            const QString attributeName = field->attributeNameForType();
            if (attributeName == u"booleanValue") {
                // Only the exact text "1" means true; a missing default still stores false.
                setValue(QVariant(defaultValue == u"1"), field);
                continue;
            }
            if (type == u"date" || type == u"time" || type == u"date_time") {
                // Any default other than "now" leaves the date unset.
                if (defaultValue != kNow)
                    continue;
                if (type == u"date")
                    setValue(DateUtilities::dateOnlyFromDate(now), field);
                else if (type == u"time")
                    setValue(DateUtilities::timeOnlyFromDate(now), field);
                else
                    setValue(now, field);
                continue;
            }
            if (type == u"file")
                continue;
            if (type == u"number") {
                const QVariant increment = field->valueForKey(kIncrementAmountDefaults);
                if (field->autoIncrement() && increment.isValid() && !increment.isNull()) {
                    // The number handed out is the stored default; the next record gets the
                    // one after it, so the advanced default is saved with the field now.
                    const double number = StringExtensions::doubleValue(defaultValue);
                    // With default "3" and increment 1 this record gets 3 and the field's default
                    // becomes "4". Without the save below, the advanced number would exist only in
                    // memory.
                    setValue(QVariant(number), field);
                    field->setDefaultValue(
                        numberTextDefaults(number + StringExtensions::doubleValue(increment)));
                    field->save();
                } else if (!defaultValue.isNull()) {
                    // Text that cannot be read as a number leaves the value unset.
                    if (const std::optional<double> number = localizedNumber(defaultValue))
                        setValue(QVariant(*number), field);
                }
                continue;
            }
            if (!attributeName.isEmpty())
                setValue(textOrNothing(defaultValue), field);
        }
        return true;
    };

    const auto db = database();
    if (db)
        db->inTransaction(fill);
    else
        fill();
}

void QVFormEntry::increaseAlertCountBy(qint64 amount)
{
    // The floor also covers a negative amount: a count of 1 changed by -3 gives 0.
    setAlertCount(std::max<qint64>(0, alertCount() + amount));
}

void QVFormEntry::decreaseAlertCountBy(qint64 amount)
{
    // A record without a count gets an explicit 0, whatever the amount.
    if (!valueForKey(kAlertCount).isValid()) {
        setAlertCount(0);
        return;
    }
    setAlertCount(std::max<qint64>(0, alertCount() - amount));
}

void QVFormEntry::updateAlertStatusIfNeeded()
{
    const auto form = this->form();
    if (!form)
        return;
    const QDateTime now = IcuSupport::now();
    bool changed = false;
    for (const auto& field : form->fields()) {
        if (!field || field->fieldType() != u"date_time")
            continue;
        const QVariant value = valueForField(field);
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap date = value.toMap();
        // A value without a readable date has no time to have passed.
        const QDateTime when =
            docstore::JSONDate::fromText(date.value(QStringLiteral("date")).toString());
        // A time equal to now already counts as passed.
        if (!when.isValid() || when > now)
            continue;
        if (!StringExtensions::boolValue(date.value(QStringLiteral("alert"))))
            continue;
        // Repeating alerts stay on after their time. A negative repeat is raised to 0 and so
        // counts as not repeating.
        if (std::max<qint64>(
                0, StringExtensions::integerValue(date.value(QStringLiteral("repeat")))) != 0)
            continue;
        // This changes a copy of the map, so it takes effect only through the setValue below.
        date.insert(QStringLiteral("alert"), false);
        decreaseAlertCountBy(1);
        setValue(QVariant(date), field);
        changed = true;
    }
    // One save covers all the fields changed above, and an unchanged record is not written.
    if (changed)
        save();
}
