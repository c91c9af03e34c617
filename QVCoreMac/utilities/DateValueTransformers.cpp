/*
 * Turns dates into field text and typed text back into dates, for date, date-and-time and time
 * fields. The member transforms fetch their patterns under the lock and pass copies to static
 * forms that touch no shared state; reading a time uses no pattern. When writing, an empty pattern
 * means the medium style, then a style name is tried, and what is left goes to the pattern tables
 * of DateUtilities. When reading dates, recognition comes first and the pattern serves only if it
 * finds nothing. Values of another type and unreadable text end as an invalid QVariant.
 */
#include "utilities/DateValueTransformers.h"

#include "utilities/DateRecogniser.h"
#include "utilities/DateUtilities.h"
#include "utilities/Utilities+ValueFormatting.h"

namespace {

using VFDateValueTransformers = UtilitiesValueFormatting;

// The exact type is tested because toDateTime would also convert a QDate or an ISO string. Such
// values become the invalid date here, which the callers check for.
QDateTime dateOf(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QDateTime)
        return {};
    return value.toDateTime();
}

QVariant textOrNothing(const QString& text)
{
    // The test is isNull rather than isEmpty: a null QString is how DateUtilities reports that it
    // has no text, while an empty but non-null one is still a result.
    return text.isNull() ? QVariant() : QVariant(text);
}

QVariant dateOrNothing(const QDateTime& date)
{
    return date.isValid() ? QVariant(date) : QVariant();
}

QString typedText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

QDateTime recognised(const QString& text)
{
    if (text.isEmpty())
        return {};
    const auto match = DateRecogniser::firstDateInString(text);
    // Without a match the date is invalid, which callers take as the cue to try the pattern.
    return match ? match->date : QDateTime();
}

} // namespace

// ---- Patterns ---------------------------------------------------------------------------------

QString TransformerPatterns::read(const QString& pattern) const
{
    // `pattern` refers to a member, so it must be copied while the lock is held; the guard lets go
    // only after the returned QString is built.
    std::lock_guard lock(m_mutex);
    return pattern;
}

void TransformerPatterns::write(QString& pattern, const QString& value)
{
    std::lock_guard lock(m_mutex);
    pattern = value;
}

std::pair<QString, QString> TransformerPatterns::both() const
{
    // Reads the members directly because the mutex is not recursive and the accessors lock it
    // themselves. Calling those one after the other would also let a setter in between, pairing a
    // new date pattern with an old time pattern.
    std::lock_guard lock(m_mutex);
    return {m_datePattern, m_timePattern};
}

// ---- Date ------------------------------------------------------------------------------------

QVariant QVDateValueTransformer::transformedValue(const QVariant& value) const
{
    return transformedValueWithPattern(value, datePattern());
}

QVariant QVDateValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    return reverseTransformedValueWithPattern(value, datePattern());
}

QVariant QVDateValueTransformer::transformedValueWithPattern(const QVariant& value,
                                                             const QString& datePattern)
{
    const QDateTime date = dateOf(value);
    if (!date.isValid())
        return {};
    if (datePattern.isEmpty())
        return VFDateValueTransformers::dateStringFromDate(date, VFDateValueTransformers::MediumStyle);
    // A result of 0 means the pattern is no style name: "Short" is written here, while "Excel" or
    // a format pattern goes on to the date table.
    if (const int style = VFDateValueTransformers::styleNamed(datePattern))
        return VFDateValueTransformers::dateStringFromDate(date, style);
    return textOrNothing(DateUtilities::stringFromDate(date, datePattern));
}

QVariant QVDateValueTransformer::reverseTransformedValueWithPattern(const QVariant& value,
                                                                    const QString& datePattern)
{
    const QString text = typedText(value);
    QDateTime date = recognised(text);
    if (!date.isValid() && !text.isEmpty())
        date = DateUtilities::dateFromString(text, datePattern);
    // Cuts the time of day from both routes, so text recognised as 5 March 14:30 gives 5 March
    // 00:00. An invalid date stays invalid and becomes no value.
    return dateOrNothing(DateUtilities::beginningOfDayForDate(date));
}

// ---- Date and time ------------------------------------------------------------------------

QVariant QVDateTimeValueTransformer::transformedValue(const QVariant& value) const
{
    const auto [date, time] = both();
    return transformedValueWithPatterns(value, date, time);
}

QVariant QVDateTimeValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    const auto [date, time] = both();
    return reverseTransformedValueWithPatterns(value, date, time);
}

QVariant QVDateTimeValueTransformer::transformedValueWithPatterns(const QVariant& value,
                                                                  const QString& datePattern,
                                                                  const QString& timePattern)
{
    const QDateTime date = dateOf(value);
    if (!date.isValid())
        return {};
    if (datePattern.isEmpty())
        return VFDateValueTransformers::dateTimeStringFromDate(date, VFDateValueTransformers::MediumStyle, VFDateValueTransformers::MediumStyle);
    if (const int dateStyle = VFDateValueTransformers::styleNamed(datePattern)) {
        const int timeStyle = VFDateValueTransformers::styleNamed(timePattern);
        // A time pattern that names no style falls back to short, since a style cannot be joined
        // with a format pattern: "Long" with "HH:mm" writes long date and short time, "Long" with
        // "Medium" writes long and medium.
        return VFDateValueTransformers::dateTimeStringFromDate(date, dateStyle, timeStyle ? timeStyle : VFDateValueTransformers::ShortStyle);
    }
    // The joined key, such as "dd.MM.yyyy HH:mm" from its two halves, has to be in the
    // date-and-time table; otherwise there is no text.
    if (!timePattern.isEmpty())
        return textOrNothing(DateUtilities::stringFromDateTime(
            date, DateUtilities::dateTimeKey(datePattern, timePattern)));
    return textOrNothing(DateUtilities::stringFromDate(date, datePattern));
}

QVariant QVDateTimeValueTransformer::reverseTransformedValueWithPatterns(const QVariant& value,
                                                                         const QString& datePattern,
                                                                         const QString& timePattern)
{
    const QString text = typedText(value);
    const QDateTime found = recognised(text);
    // The time of day found is kept, unlike in the date transformer, which cuts to the start of
    // the day.
    if (found.isValid())
        return found;
    if (text.isEmpty() || datePattern.isEmpty() || timePattern.isEmpty())
        return {};
    return dateOrNothing(DateUtilities::dateTimeFromString(
        text, DateUtilities::dateTimeKey(datePattern, timePattern)));
}

// ---- Time -------------------------------------------------------------------------------------

QVariant QVTimeValueTransformer::transformedValue(const QVariant& value) const
{
    return transformedValueWithPattern(value, timePattern());
}

QVariant QVTimeValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QString text = typedText(value);
    if (text.isEmpty())
        return {};
    // The overload without a pattern reads free typing, so setting a time pattern changes what is
    // written but not how input is read.
    return dateOrNothing(DateUtilities::timeFromString(text));
}

QVariant QVTimeValueTransformer::transformedValueWithPattern(const QVariant& value,
                                                             const QString& timePattern)
{
    const QDateTime date = dateOf(value);
    if (!date.isValid())
        return {};
    if (timePattern.isEmpty())
        return VFDateValueTransformers::timeStringFromDate(date, VFDateValueTransformers::MediumStyle);
    if (const int style = VFDateValueTransformers::styleNamed(timePattern))
        return VFDateValueTransformers::timeStringFromDate(date, style);
    return textOrNothing(DateUtilities::stringFromTime(date, timePattern));
}
