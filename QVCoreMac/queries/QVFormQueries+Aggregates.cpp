#include "queries/QVFormQueries.h"

#include "model/QVAggregateResult.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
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

// The number's plain form with the current locale's decimal separator and no grouping.
QString plainNumberText(double number)
{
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
        from = at + argument.size();
    }
    return label;
}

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
    if (format == u"bytes")
        return Utilities::stringFromFileSize(value <= 0 ? 0 : quint64(std::llround(value)));
    return std::nullopt;
}

} // namespace

QString QVFormQueries::normalizedCalculationType(const QString& calculationType)
{
    return QVAggregateResult::normalizedCalculationType(calculationType);
}

QVariantList QVFormQueries::recordEntries(const QList<std::shared_ptr<QVFormEntry>>& records)
{
    QVariantList entries;
    entries.reserve(records.size());
    for (const auto& record : records)
        entries.append(QVariant::fromValue(docstore::ModelPtr(record)));
    return entries;
}

std::optional<double> QVFormQueries::computeAggregateResult(QVForm& form, const FieldPtr& field,
                                                            const QString& calculationType,
                                                            const QVariantList& records)
{
    return QVAggregateResult::compute(form, field, calculationType, records);
}

std::optional<QString> QVFormQueries::calculationDisplay(QVForm& form, const FieldPtr& calcField,
                                                         const QString& calcType,
                                                         bool includeFieldName,
                                                         bool includeCalcTypeLabel,
                                                         const QVariantList& records)
{
    if (!calcField)
        return std::nullopt;
    const QString type = normalizedCalculationType(calcType);
    const std::optional<double> result =
        computeAggregateResult(form, calcField, type.isEmpty() ? calcType : type, records);
    if (!result)
        return std::nullopt;

    QString text;
    const QString numberFormat = calcField->numberFormatter();
    if (type == u"count") {
        text = plainNumberText(*result);
    } else if (const auto duration = durationText(numberFormat, *result)) {
        text = *duration;
    } else if (calcField->numberStyle() != 0 || calcField->fieldType() == u"rating") {
        const bool rating = calcField->fieldType() == u"rating";
        text = NumberFormatting::stringWithNumberStyle4(
            *result, rating ? unsigned(QVNumberFormatterDecimalStyle) : calcField->numberStyle(),
            // A damaged setting must not ask ICU for thousands of digits.
            rating ? 2 : int(std::clamp<qint64>(calcField->decimalPlaces(), 0, 100)),
            Utilities::localeForCurrencyCode(calcField->currencyCode()));
    } else {
        text = plainNumberText(*result);
    }
    if (!includeCalcTypeLabel)
        return text;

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
            return fillLabel(qv::localized(label.withName), {calcField->name(), text});
        return fillLabel(qv::localized(label.withoutName), {text});
    }
    return std::nullopt;
}

std::optional<QString> QVFormQueries::calculationDisplay(QVForm& form, const FieldPtr& calcField,
                                                         bool includeFieldName,
                                                         const QVariantList& records)
{
    const FieldPtr field = calcField ? calcField : form.calcField();
    if (!field)
        return std::nullopt;
    QString type = field->calcType();
    if (type.isEmpty())
        type = form.calcType();
    if (type.isEmpty())
        return std::nullopt;
    return calculationDisplay(form, field, type, includeFieldName, true, records);
}
