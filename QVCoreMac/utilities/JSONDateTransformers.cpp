/*
 * Converts between dates and the store's date text, and renders that text for display. Both
 * reverse conversions and the display path go through dateFromJSONText, so they accept the same
 * input: a date as it is, or a text that JSONDate can parse. Input that gives no valid date ends
 * as an empty QVariant rather than an error.
 */
#include "utilities/JSONDateTransformers.h"

#include "utilities/DateUtilities.h"
#include "utilities/Utilities.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/model/JSONDate.h"

#include <QtCore/QDateTime>

namespace {

QDateTime dateFromJSONText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    // Without this check a number would be turned into a string and offered to the date parser.
    if (value.typeId() != QMetaType::QString)
        return {};
    return docstore::JSONDate::fromText(value.toString());
}

} // namespace

QVariant QVJSONDateTimeValueTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime) {
        const QString text = docstore::JSONDate::toText(value.toDateTime());
        // An empty text means the date could not be written, so it becomes no value instead of an
        // empty string.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    bool ok = false;
    const QByteArray json = docstore::CanonicalJSON::encode(value, &ok);
    return ok ? QVariant(QString::fromUtf8(json)) : QVariant();
}

QVariant QVJSONDateTimeValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QDateTime date = dateFromJSONText(value);
    return date.isValid() ? QVariant(date) : QVariant();
}

QVariant QVJSONToDateTimeStringTransformer::transformedValue(const QVariant& value) const
{
    const auto [date, time] = both();
    return transformedValueWithPatterns(value, date, time);
}

QVariant QVJSONToDateTimeStringTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QDateTime date = dateFromJSONText(value);
    return date.isValid() ? QVariant(date) : QVariant();
}

QVariant QVJSONToDateTimeStringTransformer::transformedValueWithPatterns(const QVariant& value,
                                                                         const QString& datePattern,
                                                                         const QString& timePattern)
{
    const QDateTime date = dateFromJSONText(value);
    if (!date.isValid())
        return {};
    // The time pattern is ignored here, even when one is set.
    if (datePattern.isEmpty())
        return Utilities::dateTimeStringFromDate(date, 2, 2);
    const int dateStyle = Utilities::styleNamed(datePattern);
    if (dateStyle > 0) {
        const int timeStyle = Utilities::styleNamed(timePattern);
        // A time pattern that names no style falls back to 1, the short style, so a custom time
        // pattern has no effect beside a named date style.
        return Utilities::dateTimeStringFromDate(date, dateStyle, timeStyle > 0 ? timeStyle : 1);
    }
    // With both patterns set, they are joined by one space into a single key.
    const QString text = timePattern.isEmpty()
                             ? DateUtilities::stringFromDate(date, datePattern)
                             : DateUtilities::stringFromDateTime(
                                   date, QStringLiteral("%1 %2").arg(datePattern, timePattern));
    // Only a null text counts as no value; an empty but non-null one is passed on.
    return text.isNull() ? QVariant() : QVariant(text);
}
