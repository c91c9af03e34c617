/*
 * Turns argument values into dates and counts for the product functions, and dates back into
 * values. Dates travel as seconds in a formula and as whole milliseconds in QDateTime. Counts pass
 * through saturated(), so an oversized number ends at a limit instead of wrapping.
 */
#include "formula/ProductFunctionSupport.h"

#include <cmath>
#include <limits>

namespace formula::support {

namespace {
// About 3 million years either way: inside what ICU's calendars compute, far beyond any date
// a record holds.
constexpr double kLargestSeconds = 1.0e14;

qint64 saturated(double whole)
{
    if (std::isnan(whole))
        return 0;
    // The literal rounds to 2^63 as a double, so this catches every value too large for the cast
    // below.
    if (whole >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (whole <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(whole);
}

// The leading whole number of a text after white space: optional sign, then digits.
qint64 leadingWholeNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // Summed as a double so that a long run of digits cannot overflow an integer. " -12abc" gives
    // -12.
    double magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
    return saturated(negative ? -magnitude : magnitude);
}
} // namespace

std::optional<QDateTime> dateFromValue(const FormulaValue& value)
{
    const double seconds = value.toNumber();
    // Checked before rounding: at this limit the milliseconds reach 1e17, which still fits 64
    // bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

FormulaValue secondsValue(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return FormulaValue(double(date.toMSecsSinceEpoch()) / 1000.0);
}

qint64 countFromValue(const FormulaValue& value)
{
    if (value.isText())
        return leadingWholeNumber(value.text());
    // Cuts toward zero, so -2.7 counts as -2.
    return saturated(std::trunc(value.toNumber()));
}

std::optional<int> intCountFromValue(const FormulaValue& value)
{
    const qint64 count = countFromValue(value);
    // A saturated count such as that of 1e30 also falls outside int and gives nothing.
    if (count < std::numeric_limits<int>::min() || count > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(count);
}

QString fixedText(double seconds)
{
    return QString::number(seconds, 'f', 6);
}

} // namespace formula::support
