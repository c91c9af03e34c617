/*
 * Works out the sum, average, minimum, maximum or count of one field over a list of records and
 * words the result for display. Each value first passes a filter that drops blanks, is then turned
 * into a number if it has one, and ends in a running tally that can also take values back. compute
 * fills a fresh tally from the records, and the display functions format its result by the field's
 * settings and put a localised label round it. An empty optional means there is nothing to show,
 * which differs from the 0 that an empty list gives.
 */
#include "model/QVAggregateResult.h"

#include <QtCore/QRegularExpression>

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/ComputedNumbers.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/MyArrayExtensions.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "docstore/model/Model.h"
#include "foundation/Localization.h"

#include <unicode/dcfmtsym.h>

#include <algorithm>
#include <cmath>

namespace {

// Null for a variant that holds no model, and also for a model of another class, so the caller can
// skip both with one test.
std::shared_ptr<QVFormEntry> recordOf(const QVariant& entry)
{
    if (entry.canConvert<docstore::ModelPtr>())
        return std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
    return nullptr;
}

// The number a text begins with, read as the C library reads one ("12 apples" is 12, "-3.5e2x"
// is -350); 0 when it begins with none.
double leadingNumber(const QString& text)
{
    // The pattern takes the longest number at the start: ".5 kg" gives 0.5, while "e5" gives 0
    // because an exponent needs digits before it.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*[-+]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const double number = match.captured(0).trimmed().toDouble(&ok);
    // A number too large for a double, such as "1e999", counts as 0.
    return ok && std::isfinite(number) ? number : 0;
}

// A value's number for sum, avg, min and max: numbers (booleans as 0 and 1) by value, texts
// that read as a number (in the user's locale, else in the program's own plain form) by that
// number, any other text by the number it begins with (0 when none).
std::optional<double> numberOf(const QVariant& value)
{
    // An infinite or undefined number gives no number at all, since one of them would spoil the
    // sum for good.
    if (StringExtensions::isNumber(value)) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    // Other types, such as lists, have no number; they still add to the count.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The user's locale comes first because the fallbacks read a point as the decimal sign: where
    // the comma is the separator, "1,5" is 1.5, but leadingNumber would make it 1.
    if (const auto number = NumberFormatting::numberWithString4(text, QVNumberFormatterDecimalStyle))
        return std::isfinite(*number) ? number : std::nullopt;
    if (Utilities::stringIsNumber(text)) {
        const QList<double> numbers = Utilities::convertStringArrayToNumberArray({text});
        if (!numbers.isEmpty() && std::isfinite(numbers.first()))
            return numbers.first();
    }
    // A text without a number joins in as 0 and so lowers an average: "abc" and 10 give 5.
    return leadingNumber(text);
}

} // namespace

// An empty type means a sum and "total" is another word for it, so " AVG " becomes "avg" and
// "Total" becomes "sum". An empty result stands for an unknown type; callers must test for it,
// because passed in again it would turn into "sum".
QString QVAggregateResult::normalizedCalculationType(const QString& calculationType)
{
    const QString type = calculationType.trimmed().toLower();
    if (type.isEmpty() || type == u"total" || type == u"sum")
        return QStringLiteral("sum");
    for (const char* known : {"avg", "min", "max", "count"})
        if (type == QLatin1String(known))
            return type;
    return {};
}

QVAggregateTally QVAggregateTally::forField(const QVField& field)
{
    const QString fieldType = field.fieldType();
    // For these two types a zero means not rated or not ticked, so ratings of 0, 2 and 4 have the
    // count 2 and the average 3.
    return QVAggregateTally(fieldType == u"rating" || fieldType == u"check_mark");
}

// Decides for both add and remove whether a value takes part. They must share this test, or a
// value dropped on the way in could be subtracted on the way out.
std::optional<QVariant> QVAggregateTally::counted(const QVariant& value) const
{
    if (m_dropZeros && MyArrayExtensions::isZero(value))
        return std::nullopt;
    if (MyArrayExtensions::isNullLike(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::QString) {
        // A text of blanks is no value.
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // The trimmed text is handed on, and it takes part even if it holds no number.
        return QVariant(text);
    }
    return value;
}

void QVAggregateTally::add(const QVariant& value)
{
    const auto kept = counted(value);
    if (!kept)
        return;
    // m_count covers all values kept, m_numbers just those with a number; the average divides by
    // m_numbers.
    ++m_count;
    const auto number = numberOf(*kept);
    if (!number)
        return;
    m_sum += ComputedNumbers::Decimal::fromDouble(*number);
    // Below a lost smallest value is below every value left: the smallest again.
    if (m_numbers == 0 || *number < m_min || (m_minLost && *number == m_min)) {
        m_min = *number;
        m_atMin = 1;
        m_minLost = false;
    } else if (*number == m_min) {
        // Counting how often the minimum occurs lets remove take away one of several equal values
        // without losing it.
        ++m_atMin;
    }
    // The mirror of the minimum: once the maximum is lost, only a value at or above the old one
    // settles it again.
    if (m_numbers == 0 || *number > m_max || (m_maxLost && *number == m_max)) {
        m_max = *number;
        m_atMax = 1;
        m_maxLost = false;
    } else if (*number == m_max) {
        ++m_atMax;
    }
    // Raised after both comparisons, because zero is what marks the first number there; raised
    // earlier, that number would be compared with a leftover minimum and maximum.
    ++m_numbers;
}

// Undoes one earlier add of the same value. The tally keeps no list of values and cannot check
// this, so the caller must pass exactly what was added, and it must still read as the same number.
void QVAggregateTally::remove(const QVariant& value)
{
    const auto kept = counted(value);
    if (!kept)
        return;
    --m_count;
    const auto number = numberOf(*kept);
    if (!number)
        return;
    m_sum -= ComputedNumbers::Decimal::fromDouble(*number);
    --m_numbers;
    if (m_numbers <= 0) {
        // Nothing left: every aggregate starts again from nothing.
        m_numbers = 0;
        // Starting from a clean zero also drops any rounding left in the sum. The old m_min and
        // m_max may stay, since the next add overwrites them.
        m_sum = ComputedNumbers::Decimal();
        m_atMin = m_atMax = 0;
        m_minLost = m_maxLost = false;
        return;
    }
    // The next smallest value is not known once the last copy goes. With 2, 2 and 5, removing one
    // 2 leaves the minimum at 2, and removing the other marks it lost. Adding 3 then settles
    // nothing, because 3 need not be the smallest; adding 1 or 2 does.
    if (*number == m_min && --m_atMin <= 0)
        m_minLost = true;
    if (*number == m_max && --m_atMax <= 0)
        m_maxLost = true;
}

// Empty for an unknown type, and for a minimum or maximum that a removal has lost. In the latter
// case the values left have to be tallied anew; sum, average and count remain available.
std::optional<double> QVAggregateTally::result(const QString& calculationType) const
{
    const QString type = QVAggregateResult::normalizedCalculationType(calculationType);
    if (type.isEmpty())
        return std::nullopt;
    if (type == u"count")
        return double(m_count);
    // Sums and averages are worked in decimal; a minimum or maximum is one of the values, kept
    // as it is. + 0.0 shows a negative zero as 0.
    if (type == u"sum")
        return m_numbers == 0 ? 0.0 : m_sum.toDouble() + 0.0;
    // Nothing to aggregate: every aggregate of an empty list is 0.
    if (m_numbers == 0)
        return 0.0;
    if (type == u"avg")
        return (m_sum / ComputedNumbers::Decimal::fromInteger(m_numbers)).toDouble() + 0.0;
    if (type == u"min")
        return m_minLost ? std::nullopt : std::optional<double>(m_min);
    return m_maxLost ? std::nullopt : std::optional<double>(m_max);
}

std::optional<double> QVAggregateResult::compute(QVForm& form, const std::shared_ptr<QVField>& field,
                                                            const QString& calculationType,
                                                            const QVariantList& records)
{
    if (!field)
        return std::nullopt;
    // Checked before the records are read, so an unknown type costs no pass over them.
    const QString type = normalizedCalculationType(calculationType);
    if (type.isEmpty()) {
        qWarning("Error calculationg totals: %s",
                 qPrintable(QStringLiteral("unknown calculation type \"%1\"").arg(calculationType)));
        return std::nullopt;
    }
    const QString fieldID = field->documentID();
    const auto calcField = form.calcField();
    // Row entries of the records view hold the form's calculation field under "cfv".
    const QString entryKey =
        calcField && calcField->documentID() == fieldID ? QStringLiteral("cfv") : fieldID;
    // Nothing is removed from this tally, so its minimum and maximum cannot be lost, and with a
    // known type there is a result even for an empty list.
    QVAggregateTally tally = QVAggregateTally::forField(*field);
    for (const QVariant& entry : records) {
        // Row dictionaries are read under entryKey, full records under the field's own ID. Entries
        // that are neither are passed over.
        if (entry.typeId() == QMetaType::QVariantMap)
            tally.add(entry.toMap().value(entryKey));
        else if (const auto record = recordOf(entry))
            tally.add(record->mutableValues().value(fieldID));
    }
    return tally.result(type);
}

namespace {
namespace display {

// The number's plain form with the current locale's decimal separator and no grouping.
QString plainNumberText(double number)
{
    // The plain form uses a point, which is swapped for the locale's sign: 1234.5 becomes "1234,5"
    // where the comma is used. If ICU cannot supply the symbols, the point stays.
    QString text = NumberFormatting::plainText(number);
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(IcuSupport::currentLocale(), status);
    if (U_SUCCESS(status))
        text.replace(u'.', IcuSupport::fromUnicode(
                               symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)));
    return text;
}

// Fills each "%@" of a localised label from the left.
QString fillLabel(QString label, const QStringList& arguments)
{
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = label.indexOf(QStringLiteral("%@"), from);
        if (at < 0)
            break;
        label.replace(at, 2, argument);
        // The search goes on behind the inserted text, so a "%@" within a field name is not
        // filled: the name "50%@" and the number 12 give "Total (50%@): 12".
        from = at + argument.size();
    }
    return label;
}

// An empty result means that the format is none of these, which sends the caller on to the number
// styles.
std::optional<QString> durationText(const QString& format, double value)
{
    if (format == u"hour-min")
        return DateUtilities::hoursMinutesFromSeconds(value);
    if (format == u"hh:mm")
        return DateUtilities::hhmmFromSeconds(value);
    if (format == u"hour-min-sec")
        return DateUtilities::hoursMinutesSecondsFromSeconds(value);
    if (format == u"hh:mm:ss")
        return DateUtilities::hhmmssFromSeconds(value);
    if (format == u"mm:ss")
        return DateUtilities::mmssFromSeconds(value);
    if (format == u"yy-mm-dd")
        return DateUtilities::yymmddFromSeconds(value);
    // A size below zero is shown as 0, because converting a negative number to an unsigned one
    // would give a huge size. Fractions are rounded: 1536.4 becomes 1536 bytes.
    if (format == u"bytes")
        return Utilities::stringFromFileSize(value <= 0 ? 0 : quint64(std::llround(value)));
    return std::nullopt;
}

} // namespace display
} // namespace

std::optional<QString> QVAggregateResult::displayText(QVForm& form,
                                                      const std::shared_ptr<QVField>& calcField,
                                                      const QString& calcType,
                                                      bool includeFieldName,
                                                      bool includeCalcTypeLabel,
                                                      const QVariantList& records)
{
    if (!calcField)
        return std::nullopt;
    const QString type = normalizedCalculationType(calcType);
    // An unknown type is passed on as it was given, so that compute's warning quotes the caller's
    // own spelling.
    return displayTextForResult(calcField, calcType,
                                compute(form, calcField, type.isEmpty() ? calcType : type, records),
                                includeFieldName, includeCalcTypeLabel);
}

// Formats a result that is already at hand, for instance one taken from a running tally, without
// going through the records.
std::optional<QString> QVAggregateResult::displayTextForResult(
    const std::shared_ptr<QVField>& calcField, const QString& calcType,
    std::optional<double> result, bool includeFieldName, bool includeCalcTypeLabel)
{
    const QString type = normalizedCalculationType(calcType);
    if (!calcField || !result)
        return std::nullopt;

    QString text;
    const QString numberFormat = calcField->numberFormatter();
    // Tested first because a count is not in the field's unit: three records of an "hh:mm" field
    // show "3" and not a time.
    if (type == u"count") {
        text = display::plainNumberText(*result);
    } else if (const auto duration = display::durationText(numberFormat, *result)) {
        text = *duration;
    } else if (calcField->numberStyle() != 0 || calcField->fieldType() == u"rating") {
        // A rating ignores the field's own number style and decimal places, so it gets here even
        // when its style is 0.
        const bool rating = calcField->fieldType() == u"rating";
        text = NumberFormatting::stringWithNumberStyle4(
            *result, rating ? unsigned(QVNumberFormatterDecimalStyle) : calcField->numberStyle(),
            // A damaged setting must not ask ICU for thousands of digits.
            rating ? 2 : int(std::clamp<qint64>(calcField->decimalPlaces(), 0, 100)),
            Utilities::localeForCurrencyCode(calcField->currencyCode()));
    } else {
        text = display::plainNumberText(*result);
    }
    if (!includeCalcTypeLabel)
        return text;

    // Whole phrases are looked up, so a translation can word them freely. It must keep the name
    // before the number, since fillLabel fills the places from the left.
    struct Label
    {
        const char* type;
        const char* withName;
        const char* withoutName;
    };
    static const Label labels[] = {
        {"sum", "Total (%@): %@", "Total: %@"}, {"avg", "Avg (%@): %@", "Avg: %@"},
        {"min", "Min (%@): %@", "Min: %@"},     {"max", "Max (%@): %@", "Max: %@"},
        {"count", "Count (%@): %@", "Count: %@"},
    };
    for (const Label& label : labels) {
        if (type != QLatin1String(label.type))
            continue;
        if (includeFieldName)
            return display::fillLabel(qv::localized(label.withName), {calcField->name(), text});
        return display::fillLabel(qv::localized(label.withoutName), {text});
    }
    // Reached when the type is unknown: there is no label for it, though without a label the text
    // would have been returned above.
    return std::nullopt;
}

std::optional<QString>
QVAggregateResult::calculationDisplay(QVForm& form, const std::shared_ptr<QVField>& calcField,
                                      bool includeFieldName, const QVariantList& records)
{
    // The given field comes before the form's own calculation field.
    const std::shared_ptr<QVField> field = calcField ? calcField : form.calcField();
    if (!field)
        return std::nullopt;
    // The field's type comes before the form's. If both are empty, nothing is shown; this has to
    // be tested here, because further down an empty type would be taken as a sum.
    QString type = field->calcType();
    if (type.isEmpty())
        type = form.calcType();
    if (type.isEmpty())
        return std::nullopt;
    return displayText(form, field, type, includeFieldName, true, records);
}
