#include "model/QVAggregateResult.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/MyArrayExtensions.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "docstore/model/Model.h"

#include <algorithm>
#include <cmath>

namespace {

std::shared_ptr<QVFormEntry> recordOf(const QVariant& entry)
{
    if (entry.canConvert<docstore::ModelPtr>())
        return std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
    return nullptr;
}

// A value's number for sum, avg, min and max: numbers (booleans as 0 and 1) by value, texts
// only when the whole text reads as a number (in the user's locale, else in the program's
// own plain form). Anything else is no number and is left out.
std::optional<double> numberOf(const QVariant& value)
{
    if (StringExtensions::isNumber(value)) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const auto number = NumberFormatting::numberWithString4(text, QVNumberFormatterDecimalStyle))
        return std::isfinite(*number) ? number : std::nullopt;
    if (Utilities::stringIsNumber(text)) {
        const QList<double> numbers = Utilities::convertStringArrayToNumberArray({text});
        if (!numbers.isEmpty() && std::isfinite(numbers.first()))
            return numbers.first();
    }
    return std::nullopt;
}

} // namespace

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

std::optional<double> QVAggregateResult::compute(QVForm& form, const std::shared_ptr<QVField>& field,
                                                            const QString& calculationType,
                                                            const QVariantList& records)
{
    if (!field)
        return std::nullopt;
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
    QVariantList values;
    values.reserve(records.size());
    for (const QVariant& entry : records) {
        if (entry.typeId() == QMetaType::QVariantMap)
            values.append(entry.toMap().value(entryKey));
        else if (const auto record = recordOf(entry))
            values.append(record->mutableValues().value(fieldID));
        else
            values.append(QVariant());
    }
    const QString fieldType = field->fieldType();
    values = fieldType == u"rating" || fieldType == u"check_mark"
                 ? MyArrayExtensions::removeNullAndZeroValues(values)
                 : MyArrayExtensions::removeNullValues(values);
    // A text of blanks is kept (as the empty text) by the list cleaner, but it is no value.
    values.removeIf([](const QVariant& value) {
        return value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty();
    });
    if (type == u"count")
        return double(values.size());

    QList<double> numbers;
    for (const QVariant& value : std::as_const(values))
        if (const auto number = numberOf(value))
            numbers.append(*number);
    if (type == u"sum") {
        double sum = 0;
        for (const double number : std::as_const(numbers))
            sum += number;
        return sum;
    }
    if (numbers.isEmpty())
        return std::nullopt;
    if (type == u"avg") {
        double sum = 0;
        for (const double number : std::as_const(numbers))
            sum += number;
        return sum / double(numbers.size());
    }
    if (type == u"min")
        return *std::min_element(numbers.cbegin(), numbers.cend());
    return *std::max_element(numbers.cbegin(), numbers.cend());
}

