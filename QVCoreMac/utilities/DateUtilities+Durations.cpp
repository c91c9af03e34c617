#include "utilities/DateUtilities.h"

#include "foundation/Localization.h"

#include <cmath>
#include <limits>

// Durations in seconds written as clock texts ("01:30:00") or worded texts ("1 hr, 30 mins"),
// and read back. Units are truncated, never rounded.

namespace {

// The magnitude of a duration in whole seconds, kept in range (not-a-number counts as 0).
struct Magnitude
{
    double exact = 0; // |x|
    qint64 whole = 0; // whole seconds of |x|
    bool negative = false;
};

Magnitude magnitudeOf(double seconds)
{
    Magnitude m;
    if (std::isnan(seconds))
        return m;
    m.negative = seconds < 0;
    m.exact = std::min(std::fabs(seconds), 9.0e18);
    m.whole = qint64(std::trunc(m.exact));
    return m;
}

QString withSign(const Magnitude& m, const QString& text)
{
    return m.negative ? QLatin1Char('-') + text : text;
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString number(qint64 value)
{
    return QString::number(value);
}

// Scanning of typed durations, one position at a time.
class Scanner
{
public:
    explicit Scanner(const QString& text) : m_text(text) {}

    bool atEnd() const { return m_position >= m_text.size(); }

    void skipSpace()
    {
        while (!atEnd() && m_text.at(m_position).isSpace())
            ++m_position;
    }

    bool take(QChar c)
    {
        if (!atEnd() && m_text.at(m_position) == c) {
            ++m_position;
            return true;
        }
        return false;
    }

    // A run of decimal digits after white space; 0 when there is none.
    double digits()
    {
        skipSpace();
        double value = 0;
        while (!atEnd() && m_text.at(m_position).isDigit()) {
            value = value * 10 + m_text.at(m_position).digitValue();
            ++m_position;
        }
        return value;
    }

    // An integer: white space, an optional sign, digits; 0 when there are none.
    double integer()
    {
        skipSpace();
        double sign = 1;
        if (take(QLatin1Char('-')))
            sign = -1;
        else
            take(QLatin1Char('+'));
        return sign * digits();
    }

    void skipNonDigits()
    {
        while (!atEnd() && !m_text.at(m_position).isDigit())
            ++m_position;
    }

private:
    const QString& m_text;
    int m_position = 0;
};

// The text with every minus sign a keyboard or a word processor may give ("−" U+2212, the small
// and the full-width hyphen-minus) written as "-": otherwise the sign would be skipped with the
// other characters that are no digits and "−7" read as 7.
QString withPlainMinus(const QString& text)
{
    QString plain = text;
    for (QChar& c : plain)
        if (c == QChar(0x2212) || c == QChar(0xFE63) || c == QChar(0xFF0D))
            c = QLatin1Char('-');
    return plain;
}

// Clock texts: "," or "." stand for ":"; the parts are split at the colons and read as
// integers; the sign comes from a "-" in front of the first part. `weights` are the
// seconds of each part, first to last (two or three parts).
double readClock(const QString& text, std::initializer_list<double> weights)
{
    if (text.isEmpty())
        return 0;
    QString t = withPlainMinus(text);
    if (t.contains(QLatin1Char(',')))
        t.replace(QLatin1Char(','), QLatin1Char(':'));
    else if (t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char('.'), QLatin1Char(':'));

    QStringList parts;
    QString rest = t;
    for (size_t i = 0; i + 1 < weights.size(); ++i) {
        const int colon = rest.indexOf(QLatin1Char(':'));
        parts << (colon < 0 ? rest : rest.left(colon));
        rest = colon < 0 ? QString() : rest.mid(colon + 1);
    }
    parts << rest;

    double sign = 1;
    QString first = parts.first();
    const int start =
        int(std::find_if(first.cbegin(), first.cend(), [](QChar c) { return !c.isSpace(); }) -
            first.cbegin());
    if (start < first.size() && first.at(start) == QLatin1Char('-')) {
        sign = -1;
        first.remove(start, 1);
        parts.first() = first;
    }

    double total = 0;
    int i = 0;
    for (double weight : weights) {
        Scanner scanner(parts.at(i++));
        total += scanner.integer() * weight;
    }
    return total * sign;
}

// Worded texts: the runs of digits in order, weighted; the words are never read.
double readWorded(const QString& text, std::initializer_list<double> weights)
{
    if (text.isEmpty())
        return 0;
    const QString plain = withPlainMinus(text);
    Scanner scanner(plain);
    scanner.skipSpace();
    const double sign = scanner.take(QLatin1Char('-')) ? -1 : 1;
    double total = 0;
    bool firstNumber = true;
    for (double weight : weights) {
        if (!firstNumber)
            scanner.skipNonDigits();
        firstNumber = false;
        total += scanner.digits() * weight;
    }
    return total * sign;
}

} // namespace

QString DateUtilities::hoursMinutesFromSeconds(double seconds)
{
    const Magnitude m = magnitudeOf(seconds);
    const qint64 hours = m.whole / 3600;
    const qint64 minutes = m.whole % 3600 / 60;
    const char* key = hours == 1 ? "%i hr, %i mins" : "%i hrs, %i mins";
    return withSign(m, fillTemplate(qv::localized(key), {number(hours), number(minutes)}));
}

QString DateUtilities::hoursMinutesSecondsFromSeconds(double seconds)
{
    const Magnitude m = magnitudeOf(seconds);
    const qint64 hours = m.whole / 3600;
    const qint64 minutes = m.whole % 3600 / 60;
    const qint64 secs = m.whole % 60;
    const char* key = hours == 1 ? "%i hr, %i mins, %i secs" : "%i hrs, %i mins, %i secs";
    return withSign(
        m, fillTemplate(qv::localized(key), {number(hours), number(minutes), number(secs)}));
}

QString DateUtilities::hhmmFromSeconds(double seconds)
{
    const Magnitude m = magnitudeOf(seconds);
    return withSign(m,
                    twoDigits(m.whole / 3600) + QLatin1Char(':') + twoDigits(m.whole % 3600 / 60));
}

QString DateUtilities::hhmmssFromSeconds(double seconds)
{
    const Magnitude m = magnitudeOf(seconds);
    return withSign(m, twoDigits(m.whole / 3600) + QLatin1Char(':') +
                           twoDigits(m.whole % 3600 / 60) + QLatin1Char(':') +
                           twoDigits(m.whole % 60));
}

QString DateUtilities::mmssFromSeconds(double seconds)
{
    const Magnitude m = magnitudeOf(seconds);
    return withSign(m, twoDigits(m.whole / 60) + QLatin1Char(':') + twoDigits(m.whole % 60));
}

QString DateUtilities::yymmddFromSeconds(double seconds)
{
    const Magnitude m = magnitudeOf(seconds);
    const qint64 years = m.whole / qint64(kSecondsPerYear);
    const qint64 rest = m.whole % qint64(kSecondsPerYear);
    const qint64 months = rest / qint64(kSecondsPerMonth);
    const qint64 days = rest % qint64(kSecondsPerMonth) / qint64(kSecondsPerDay);
    const QString format = QLatin1String("%ld ") + qv::localized(years == 1 ? "year" : "years") +
                           QLatin1String(", %ld ") +
                           qv::localized(months == 1 ? "month" : "months") +
                           QLatin1String(", %ld ") + qv::localized(days == 1 ? "day" : "days");
    return withSign(m, fillTemplate(format, {number(years), number(months), number(days)}));
}

double DateUtilities::secondsFromHHMM(const QString& text)
{
    return readClock(text, {3600, 60});
}

double DateUtilities::secondsFromHHMMSS(const QString& text)
{
    return readClock(text, {3600, 60, 1});
}

double DateUtilities::secondsFromMMSS(const QString& text)
{
    return readClock(text, {60, 1});
}

double DateUtilities::secondsFromHoursMinutes(const QString& text)
{
    return readWorded(text, {3600, 60});
}

double DateUtilities::secondsFromHoursMinutesSeconds(const QString& text)
{
    return readWorded(text, {3600, 60, 1});
}

double DateUtilities::secondsFromYYMMDD(const QString& text)
{
    return readWorded(text, {kSecondsPerYear, kSecondsPerMonth, kSecondsPerDay});
}
