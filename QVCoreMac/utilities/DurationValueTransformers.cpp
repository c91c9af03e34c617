/*
 * Turns stored numbers into duration or file-size text and typed text back into numbers. The six
 * duration classes differ only in the pair of DateUtilities functions their constructors hand to
 * the base class, which does the work: forward, doubleValue reads the number and the writer
 * formats it; backward, the reader parses the text. File sizes take their own path through
 * UtilitiesValueFormatting and count whole bytes instead of doubles.
 */
#include "utilities/DurationValueTransformers.h"

#include "utilities/DateUtilities.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+ValueFormatting.h"

#include <QtCore/QRegularExpression>

#include <cmath>
#include <limits>

std::optional<double> DurationValueTransformer::doubleValue(const QVariant& value)
{
    if (StringExtensions::isNumber(value))
        return value.toDouble();
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    // Allows leading spaces, a sign, a fraction and an exponent: "12.5 apples" captures 12.5 and
    // ".5e1x" gives 5. Only a point separates decimals, whatever the locale, so "1,5" reads as 1.
    static const QRegularExpression leading(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = leading.match(value.toString());
    if (!match.hasMatch())
        return 0.0;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    // A number beyond the range of a double, such as "1e999", fails the conversion and counts as
    // 0.
    return ok ? number : 0.0;
}

QVariant DurationValueTransformer::transformedValue(const QVariant& value) const
{
    const std::optional<double> seconds = doubleValue(value);
    if (!seconds)
        return {};
    return m_writer(*seconds);
}

QVariant DurationValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (value.metaType().id() != QMetaType::QString)
        return 0.0;
    return m_reader(value.toString());
}

NumberToHHMMTransformer::NumberToHHMMTransformer()
    : DurationValueTransformer(&DateUtilities::hhmmFromSeconds, &DateUtilities::secondsFromHHMM)
{}

NumberToHHMMSSTransformer::NumberToHHMMSSTransformer()
    : DurationValueTransformer(&DateUtilities::hhmmssFromSeconds, &DateUtilities::secondsFromHHMMSS)
{}

NumberToMMSSTransformer::NumberToMMSSTransformer()
    : DurationValueTransformer(&DateUtilities::mmssFromSeconds, &DateUtilities::secondsFromMMSS)
{}

NumberToHrsMinsTransformer::NumberToHrsMinsTransformer()
    : DurationValueTransformer(&DateUtilities::hoursMinutesFromSeconds,
                               &DateUtilities::secondsFromHoursMinutes)
{}

NumberToHrsMinsSecsTransformer::NumberToHrsMinsSecsTransformer()
    : DurationValueTransformer(&DateUtilities::hoursMinutesSecondsFromSeconds,
                               &DateUtilities::secondsFromHoursMinutesSeconds)
{}

NumberToYYMMDDTransformer::NumberToYYMMDDTransformer()
    : DurationValueTransformer(&DateUtilities::yymmddFromSeconds, &DateUtilities::secondsFromYYMMDD)
{}

QVariant BytesToStringTransformer::transformedValue(const QVariant& value) const
{
    if (!StringExtensions::isNumber(value))
        return {};
    quint64 bytes = 0;
    // Read as unsigned, since sizes above the largest qint64 would not survive the signed branch
    // below.
    if (value.metaType().id() == QMetaType::ULongLong)
        bytes = value.toULongLong();
    else if (value.metaType().id() == QMetaType::Double ||
             value.metaType().id() == QMetaType::Float) {
        const double number = std::trunc(value.toDouble());
        // Casting a double outside the range of quint64 is undefined, so 2^64 and above become the
        // largest value. NaN fails the first test and gives 0, as negatives do.
        bytes = number > 0 ? (number >= 1.8446744073709552e19 ? std::numeric_limits<quint64>::max()
                                                              : quint64(number))
                           : 0;
    } else {
        bytes = quint64(std::max<qint64>(value.toLongLong(), 0));
    }
    return UtilitiesValueFormatting::stringFromFileSize(bytes);
}

QVariant BytesToStringTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QString text = value.metaType().id() == QMetaType::QString ? value.toString() : QString();
    const quint64 bytes = UtilitiesValueFormatting::bytesFromString(text);
    // The parsed size is unsigned; the cap keeps a huge one from turning negative as a qint64.
    return qint64(std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max())));
}
