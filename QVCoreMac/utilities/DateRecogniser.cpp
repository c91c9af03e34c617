/*
 * Finds dates in free text in two stages: regular expressions collect possible readings as
 * Candidate values, and only afterwards is a reading checked and turned into an instant. Both
 * public methods go through candidatesIn(), which runs four finders over the same text and sorts
 * what they append. The finders may therefore overlap or report impossible dates, which
 * toInstant() rejects. Month names and most patterns follow the current locale and come from a
 * per-thread cache, while the ISO pattern is fixed. A time of day must be added before sorting,
 * because length decides between readings that start at one place.
 */
#include "utilities/DateRecogniser.h"

#include "foundation/Localization.h"
#include "utilities/IcuSupport.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>

namespace {

// What the recogniser knows of one locale; built once per thread and locale.
struct LocaleData
{
    // Order of the numeric date's fields, e.g. "MDY" or "DMY".
    QString numericOrder;
    QHash<QString, int> months; // lower-case name (full and abbreviated) -> 1...12
    QRegularExpression numeric;
    // In both month-name patterns group 3 is the year, while the month and day groups swap places.
    // Both stay default-constructed when the locale yields no usable month names, so findNamed()
    // must not run them then.
    QRegularExpression monthFirst;
    QRegularExpression dayFirst;
    QRegularExpression relative;
    QRegularExpression timeAfter;
    QStringList amMarkers; // lower case
    QStringList pmMarkers;
};

// With Unicode properties \w covers letters beyond ASCII. Without them the lookarounds would take
// a letter such as "ä" for the edge of a word.
constexpr auto kOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// Builds the inside of a regex group. The engine takes the first alternative that fits, which is
// why order matters. An empty list gives an empty string, which makeLocaleData() tests for before
// it builds the month patterns.
QString alternation(QStringList words)
{
    // Longest first, so that "March" wins over "Mar".
    std::sort(words.begin(), words.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList escaped;
    // A marker such as "a.m." contains dots, which unescaped would match other characters too.
    for (const QString& w : words)
        escaped << QRegularExpression::escape(w);
    return escaped.join(QLatin1Char('|'));
}

// Reads the field order off the locale's short date pattern: "M/d/yy" gives "MDY", "dd.MM.yy"
// gives "DMY". A repeated letter counts once, at its first place. Unless exactly three fields are
// found the result is "MDY", so findNumeric() can index three characters without checking.
QString numericOrderOf(const icu::Locale& locale)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    QString order;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) {
        icu::UnicodeString pattern;
        simple->toPattern(pattern);
        // Text between single quotes in an ICU pattern is literal, so a "d" or "M" in there is not
        // a field.
        bool quoted = false;
        for (QChar c : IcuSupport::fromUnicode(pattern)) {
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            if (quoted)
                continue;
            const QChar field = c == QLatin1Char('y')                            ? QLatin1Char('Y')
                                : c == QLatin1Char('M') || c == QLatin1Char('L') ? QLatin1Char('M')
                                : c == QLatin1Char('d')                          ? QLatin1Char('D')
                                                                                 : QChar();
            if (!field.isNull() && !order.contains(field))
                order += field;
        }
    }
    return order.size() == 3 ? order : QStringLiteral("MDY");
}

std::unique_ptr<LocaleData> makeLocaleData()
{
    auto data = std::make_unique<LocaleData>();
    const icu::Locale locale = IcuSupport::currentLocale();
    data->numericOrder = numericOrderOf(locale);

    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_SUCCESS(status)) {
        // Some languages inflect a month's name next to a day, so both the in-date and the
        // standalone forms are collected. Forms that coincide, like "may" in full and abbreviated,
        // simply map to the same number.
        for (auto context : {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE}) {
            for (auto width : {icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED}) {
                int32_t count = 0;
                const icu::UnicodeString* names = symbols.getMonths(count, context, width);
                for (int32_t i = 0; i < count && i < 12; ++i) {
                    QString name = IcuSupport::fromUnicode(names[i]).toLower();
                    // The final period goes because the patterns accept an optional one
                    // themselves; "janv." is stored as "janv" and found with or without it.
                    if (name.endsWith(QLatin1Char('.')))
                        name.chop(1);
                    // Names that begin with a digit are left out; otherwise they would compete
                    // with plain numbers in the text.
                    if (!name.isEmpty() && !name.at(0).isDigit())
                        data->months.insert(name, i + 1);
                }
            }
        }
        int32_t count = 0;
        const icu::UnicodeString* amPm = symbols.getAmPmStrings(count);
        if (count >= 2) {
            data->amMarkers << IcuSupport::fromUnicode(amPm[0]).toLower();
            data->pmMarkers << IcuSupport::fromUnicode(amPm[1]).toLower();
        }
    }
    data->amMarkers << QStringLiteral("am") << QStringLiteral("a.m.");
    data->pmMarkers << QStringLiteral("pm") << QStringLiteral("p.m.");

    // The \2 demands the same separator twice, so "3/5-2024" does not match. The closing lookahead
    // refuses a separator only when a digit follows it, so the full stop in "on 05.03.24." does no
    // harm.
    data->numeric = QRegularExpression(
        QStringLiteral("(?<!\\d)(\\d{1,4})([/.\\-])(\\d{1,2})\\2(\\d{1,4})(?![\\d/.\\-]\\d)"),
        kOptions);
    const QString monthNames = alternation(data->months.keys());
    if (!monthNames.isEmpty()) {
        // The (?!\d) after the day keeps "March 2024" from being read as 20 March.
        data->monthFirst = QRegularExpression(
            QStringLiteral("(?<!\\w)(%1)\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?(?!\\d)"
                           "(?:,?\\s+(\\d{4})(?!\\d))?")
                .arg(monthNames),
            kOptions);
        // The (?!\w) after the name keeps "5 marbles" from being read as 5 March.
        data->dayFirst = QRegularExpression(
            QStringLiteral("(?<!\\d)(\\d{1,2})(?:st|nd|rd|th|\\.)?\\s+(?:of\\s+)?(%1)(?!\\w)\\.?"
                           "(?:,?\\s+(\\d{4})(?!\\d))?")
                .arg(monthNames),
            kOptions);
    }
    data->relative =
        QRegularExpression(QStringLiteral("(?<!\\w)(%1|%2|%3)(?!\\w)")
                               .arg(QRegularExpression::escape(qv::localized("today")),
                                    QRegularExpression::escape(qv::localized("tomorrow")),
                                    QRegularExpression::escape(qv::localized("yesterday"))),
                           kOptions);
    QStringList markers = data->amMarkers + data->pmMarkers;
    // An empty marker would add an alternative that matches nothing, letting the time swallow
    // white space behind it.
    markers.removeAll(QString());
    data->timeAfter = QRegularExpression(
        QStringLiteral("(?:\\s*,)?\\s*(?:(?:%1|@)\\s+)?(\\d{1,2}):(\\d{2})(?::(\\d{2}))?"
                       "(?:\\s*(%2)(?!\\w))?")
            .arg(QRegularExpression::escape(qv::localized("at")), alternation(markers)),
        kOptions);
    return data;
}

const LocaleData& localeData()
{
    return *IcuSupport::threadCached<LocaleData>(
        IcuSupport::cacheKey(QStringLiteral("DateRecogniser")), &makeLocaleData);
}

// A date the matchers found, before it becomes an instant.
struct Candidate
{
    // Position and length index the original text, and the length grows when a time is added. The
    // date and time fields hold what the text said, unchecked until toInstant().
    qsizetype position = 0;
    qsizetype length = 0;
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool hasTime = false;
    std::optional<int> offsetSeconds; // from UTC, when the text gives it
};

// A Gregorian calendar in the user's time zone, whatever calendar the locale prefers; null when
// ICU fails. The calendar adopts the zone, hence release().
std::unique_ptr<icu::Calendar> localCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        IcuSupport::currentTimeZone().release(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

// Returns an invalid QDateTime for an impossible date or time, which callers test with isValid().
// With an offset the text's clock time minus the offset is UTC: 14:30 at +02:00 (7200 seconds)
// gives 12:30 UTC. Without one the fields are local time.
QDateTime toInstant(const Candidate& c)
{
    // This check has to come first: an ICU calendar is lenient by default and would roll 31
    // February over into March.
    if (!QDate::isValid(c.year, c.month, c.day) || c.hour > 23 || c.minute > 59 || c.second > 59)
        return {};
    if (c.offsetSeconds) {
        const QDateTime utc(QDate(c.year, c.month, c.day),
                            QTime(c.hour, c.minute, c.second, c.millisecond), Qt::UTC);
        return utc.addSecs(-*c.offsetSeconds);
    }
    auto calendar = localCalendar();
    if (!calendar)
        return {};
    // A new calendar holds the current moment; clearing it keeps leftover fields out of the
    // result.
    calendar->clear();
    // ICU counts months from 0.
    calendar->set(c.year, c.month - 1, c.day, c.hour, c.minute, c.second);
    calendar->set(UCAL_MILLISECOND, c.millisecond);
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar->getTime(status);
    return U_SUCCESS(status) ? IcuSupport::fromUDate(time) : QDateTime();
}

// Around New Year the year depends on the time zone, so it is taken from the local calendar; the
// clock's own date serves only when there is no calendar.
int currentYear()
{
    auto calendar = localCalendar();
    if (!calendar)
        return IcuSupport::now().date().year();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(IcuSupport::toUDate(IcuSupport::now()), status);
    return calendar->get(UCAL_YEAR, status);
}

// A two-digit year within the 80 years before and the 20 after the current year.
int expandYear(int year, int digits)
{
    if (digits > 2)
        return year;
    const int now = currentYear();
    // Starts in the current century and moves by at most one. In 2024, 43 stays 2043, but 44 gives
    // 2044, which reaches the limit and becomes 1944. In 2090, 05 gives 2005, which is before 2010
    // and becomes 2105.
    int full = (now / 100) * 100 + year;
    if (full >= now + 20)
        full -= 100;
    else if (full < now - 80)
        full += 100;
    return full;
}

// Adds a time of day that follows the date's text.
void addTimeAfter(const LocaleData& data, const QString& text, Candidate& c)
{
    // The match is anchored where the date ends, so a time further on in the text is not picked
    // up. If it is out of range the candidate stays as it was, a date without a time.
    const qsizetype end = c.position + c.length;
    const QRegularExpressionMatch m = data.timeAfter.match(
        text, end, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch())
        return;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).toInt();
    const QString marker = m.captured(4).toLower();
    if (!marker.isEmpty()) {
        if (hour < 1 || hour > 12)
            return;
        const bool pm = data.pmMarkers.contains(marker);
        // On the 12-hour clock 12 counts as 0: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59)
        return;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    c.hasTime = true;
    c.length = m.capturedEnd(0) - c.position;
}

// Takes no locale data and leaves addTimeAfter() out. A wording such as "2024-03-05 at 3:30 PM" is
// still covered, since findNumeric() also reads the date and adds the time.
void findIso(const QString& text, QList<Candidate>& out)
{
    static const QRegularExpression iso(
        QStringLiteral("(?<!\\d)(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})"
                       "(?::(\\d{2})(?:[.,](\\d+))?)?\\s*(Z|[+-]\\d{2}(?::?\\d{2})?)?)?(?!\\d)"));
    for (auto it = iso.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Candidate c;
        c.position = m.capturedStart(0);
        c.length = m.capturedLength(0);
        c.year = m.captured(1).toInt();
        c.month = m.captured(2).toInt();
        c.day = m.captured(3).toInt();
        if (m.capturedLength(4) > 0) {
            c.hasTime = true;
            c.hour = m.captured(4).toInt();
            c.minute = m.captured(5).toInt();
            c.second = m.captured(6).toInt();
            // Padding and cutting turn the fraction into milliseconds: "5" becomes "500",
            // "1234567" becomes "123", and a missing one becomes "00", which is 0.
            c.millisecond = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
            const QString zone = m.captured(8);
            if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
                c.offsetSeconds = 0;
            } else if (!zone.isEmpty()) {
                // "+05:30" becomes "0530", which is 19800 seconds; "+02" has no minutes and gives
                // 7200. The sign is applied to the sum, so it covers the minutes as well.
                const QString digits = zone.mid(1).remove(QLatin1Char(':'));
                const int seconds = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
                c.offsetSeconds = zone.startsWith(QLatin1Char('-')) ? -seconds : seconds;
            }
        }
        out << c;
    }
}

// Only one field order is tried per match. In an "MDY" locale "31/12/24" gets month 31 and is
// later rejected, not reread as day first.
void findNumeric(const LocaleData& data, const QString& text, QList<Candidate>& out)
{
    for (auto it = data.numeric.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString parts[3] = {m.captured(1), m.captured(3), m.captured(4)};
        // A four-digit first field is a year: year, month, day whatever the locale.
        const QString order = parts[0].size() > 2 ? QStringLiteral("YMD") : data.numericOrder;
        Candidate c;
        int yearDigits = 0;
        bool valid = true;
        for (int i = 0; i < 3; ++i) {
            const int value = parts[i].toInt();
            switch (order.at(i).unicode()) {
            case 'Y':
                yearDigits = int(parts[i].size());
                // Years of one or three digits are refused, so a first field of three digits,
                // though read as a year, never passes.
                valid = valid && (yearDigits == 2 || yearDigits == 4);
                c.year = value;
                break;
            case 'M':
                valid = valid && parts[i].size() <= 2;
                c.month = value;
                break;
            default:
                valid = valid && parts[i].size() <= 2;
                c.day = value;
                break;
            }
        }
        if (!valid)
            continue;
        c.year = expandYear(c.year, yearDigits);
        c.position = m.capturedStart(0);
        c.length = m.capturedLength(0);
        addTimeAfter(data, text, c);
        out << c;
    }
}

void findNamed(const LocaleData& data, const QString& text, QList<Candidate>& out)
{
    // Without names the two patterns are empty, and an empty pattern matches at every position.
    if (data.months.isEmpty())
        return;
    auto collect = [&](const QRegularExpression& re, int monthGroup, int dayGroup) {
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            Candidate c;
            c.position = m.capturedStart(0);
            c.length = m.capturedLength(0);
            // A name missing from the table gives month 0, which toInstant() rejects.
            c.month = data.months.value(m.captured(monthGroup).toLower());
            c.day = m.captured(dayGroup).toInt();
            c.year = m.capturedLength(3) > 0 ? m.captured(3).toInt() : currentYear();
            addTimeAfter(data, text, c);
            out << c;
        }
    };
    collect(data.monthFirst, 1, 2);
    collect(data.dayFirst, 2, 1);
}

// Works out the calendar day in the user's zone and leaves the instant to toInstant(). A word that
// is neither "tomorrow" nor "yesterday" can only be "today", so the shift stays 0.
void findRelative(const LocaleData& data, const QString& text, QList<Candidate>& out)
{
    for (auto it = data.relative.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString word = m.captured(1).toLower();
        int shift = 0;
        if (word == qv::localized("tomorrow").toLower())
            shift = 1;
        else if (word == qv::localized("yesterday").toLower())
            shift = -1;
        auto calendar = localCalendar();
        if (!calendar)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(IcuSupport::toUDate(IcuSupport::now()), status);
        Candidate c;
        c.year = calendar->get(UCAL_YEAR, status);
        c.month = calendar->get(UCAL_MONTH, status) + 1;
        c.day = calendar->get(UCAL_DATE, status);
        if (U_FAILURE(status))
            continue;
        // Shifting by calendar days, not by 24 hours, crosses month and year ends correctly and is
        // not upset by days on which the clocks change.
        const QDate shifted = QDate(c.year, c.month, c.day).addDays(shift);
        c.year = shifted.year();
        c.month = shifted.month();
        c.day = shifted.day();
        c.position = m.capturedStart(0);
        c.length = m.capturedLength(0);
        addTimeAfter(data, text, c);
        out << c;
    }
}

// Every reading of a date in `text` by the current locale, in text order; of two starting at
// one place, the longer first.
QList<Candidate> candidatesIn(const QString& text)
{
    const LocaleData& data = localeData();
    QList<Candidate> candidates;
    findIso(text, candidates);
    findNumeric(data, text, candidates);
    findNamed(data, text, candidates);
    findRelative(data, text, candidates);
    // For "2024-03-05T14:30:00Z" the numeric finder sees just the date, so the longer ISO reading
    // comes first. On equal length the stable sort keeps the order of the finders, ISO before
    // numeric.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.position != b.position)
                             return a.position < b.position;
                         return a.length > b.length;
                     });
    return candidates;
}

} // namespace

std::optional<DateRecogniserMatch> DateRecogniser::firstDateInString(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QList<Candidate> candidates = candidatesIn(text);
    // An impossible reading gives way to the next one. In "2024-03-05 25:00" the ISO reading fails
    // on its hour, and the shorter numeric reading, which dropped the time, supplies the date.
    for (const Candidate& c : candidates) {
        const QDateTime instant = toInstant(c);
        if (instant.isValid())
            return DateRecogniserMatch{instant, c.position, c.length, c.hasTime};
    }
    return std::nullopt;
}

QList<DateRecogniserMatch> DateRecogniser::allDatesInString(const QString& text)
{
    QList<DateRecogniserMatch> matches;
    if (text.trimmed().isEmpty())
        return matches;
    const QList<Candidate> candidates = candidatesIn(text);
    // End of the last accepted date. Only accepted readings move it, so an impossible long reading
    // does not hide a valid shorter one at the same place.
    qsizetype coveredUntil = 0;
    for (const Candidate& c : candidates) {
        if (c.position < coveredUntil)
            continue;
        const QDateTime instant = toInstant(c);
        if (!instant.isValid())
            continue;
        matches.append(DateRecogniserMatch{instant, c.position, c.length, c.hasTime});
        coveredUntil = c.position + c.length;
    }
    return matches;
}
