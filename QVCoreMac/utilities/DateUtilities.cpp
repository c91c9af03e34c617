/*
 * Calculates with dates by loading a QDateTime into a newly created ICU calendar, changing or
 * reading its fields there, and turning the result back into a QDateTime. The small helpers in the
 * unnamed namespaces do this work, and the public methods mostly choose a unit, a sign and a
 * calendar for them. Day, week, month and year arithmetic follows the current locale's calendar,
 * while times moved to 1970 use a proleptic Gregorian one. Calendars are handed over by
 * unique_ptr, so no calendar state is shared between calls. An invalid date or a calendar that
 * cannot be created gives an invalid date, zero, false or an empty text rather than an error.
 * Differences in calendar units come either from Julian day numbers or from counting units one
 * after the other, and the longer texts are filled into localised templates.
 */
#include "utilities/DateUtilities.h"

#include "foundation/Localization.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities+ValueFormatting.h"

#include <unicode/gregocal.h>

#include <cmath>
#include <limits>
#include <utility>

// Days, calendar units, times of day, fixed-style texts and calendar differences.

namespace {

using VF = UtilitiesValueFormatting;

UDate toUDate(const QDateTime& date)
{
    return IcuSupport::toUDate(date);
}

// Asking for the time makes the calendar resolve fields that were set but not yet computed, so
// this is where a series of set() calls becomes an instant. A failure gives an invalid date.
QDateTime fromCalendar(const icu::Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    if (U_FAILURE(status))
        return {};
    return IcuSupport::fromUDate(time);
}

// A failed read gives 0, which cannot be told from a real 0 such as January or midnight. Callers
// therefore check the date before they load it.
int field(const icu::Calendar& calendar, UCalendarDateFields which)
{
    UErrorCode status = U_ZERO_ERROR;
    const int value = calendar.get(which, status);
    return U_SUCCESS(status) ? value : 0;
}

// Loading an instant replaces whatever fields were set on the calendar before, so fields to be
// changed must be set after this call.
void setTime(icu::Calendar& calendar, const QDateTime& date)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(date), status);
}

// Moves the calendar to the first instant of its day. Where midnight does not exist (a
// daylight-saving change at 00:00) the calendar resolves it to the first instant after it.
void toStartOfDay(icu::Calendar& calendar)
{
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    // The loaded instant brings its milliseconds along; without this the day would start up to 999
    // ms late.
    calendar.set(UCAL_MILLISECOND, 0);
}

// The last second of the unit that begins at `start`.
QDateTime endOfUnit(icu::Calendar& calendar, UCalendarDateFields unit)
{
    UErrorCode status = U_ZERO_ERROR;
    // The calendar must already stand at the start of the unit, and it is moved by this call. From
    // 1 February 2024 one month leads to 1 March, and one second back gives 29 February 23:59:59,
    // so the length of the month is never needed.
    calendar.add(unit, 1, status);
    calendar.add(UCAL_SECOND, -1, status);
    return U_SUCCESS(status) ? fromCalendar(calendar) : QDateTime();
}

// Wall-clock seconds since 00:00, from 0 to 86399; 18:30:05 gives 66605. Milliseconds are dropped,
// so two times within the same second count as equal.
int secondsOfDay(const icu::Calendar& calendar)
{
    return field(calendar, UCAL_HOUR_OF_DAY) * 3600 + field(calendar, UCAL_MINUTE) * 60 +
           field(calendar, UCAL_SECOND);
}

// Whether the instant at 00:00 of a day of this weekday (1 Sunday ... 7 Saturday) lies in
// the calendar's weekend.
bool isWeekendAtMidnight(const icu::Calendar& calendar, int weekday)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto day = static_cast<UCalendarDaysOfWeek>(weekday);
    switch (calendar.getDayOfWeekType(day, status)) {
    case UCAL_WEEKDAY:
        return false;
    case UCAL_WEEKEND:
        return true;
    case UCAL_WEEKEND_ONSET:
        // For an onset day the transition is the number of milliseconds after midnight at which
        // the weekend begins, so midnight belongs to it only when that number is 0.
        return calendar.getWeekendTransition(day, status) <= 0;
    case UCAL_WEEKEND_CEASE:
        // Here the transition is the moment the weekend ends. Any end after 00:00 means that
        // midnight itself was still weekend, even if the rest of the day is not.
        return calendar.getWeekendTransition(day, status) > 0;
    }
    return false;
}

// Weekday (1 Sunday ... 7 Saturday) of a Julian day number.
int weekdayOfJulianDay(qint64 julianDay)
{
    // Julian day 2440588 is 1970-01-01: 2440589 % 7 is 4, plus 1 gives 5, a Thursday. The second
    // modulus keeps the result in 1 to 7 for negative day numbers, where C++ gives a negative
    // remainder.
    return int(((julianDay + 1) % 7 + 7) % 7) + 1;
}

// Days of [first, last] (Julian day numbers, first <= last) outside the weekend.
qint64 countWeekdays(const icu::Calendar& calendar, qint64 first, qint64 last)
{
    // Eight entries so that the weekday numbers 1 to 7 index the table directly; entry 0 stays
    // unused.
    bool weekend[8] = {};
    int perWeek = 0;
    for (int d = 1; d <= 7; ++d) {
        weekend[d] = isWeekendAtMidnight(calendar, d);
        perWeek += weekend[d] ? 0 : 1;
    }
    // Both ends are counted, so a range of one day has length 1.
    const qint64 days = last - first + 1;
    // A full week holds the same number of working days whichever weekday it starts on, so the
    // cost does not grow with the range. With a Saturday and Sunday weekend, Monday to the
    // Wednesday of the next week is 10 days: 5 for the full week, then 3 from the loop.
    qint64 count = (days / 7) * perWeek;
    // Walks the days left after the full weeks, at most six of them.
    for (qint64 j = first + (days / 7) * 7; j <= last; ++j)
        count += weekend[weekdayOfJulianDay(j)] ? 0 : 1;
    return count;
}

// The counts of the units, one after the other, from the start of the start's day to the
// end of the end's day.
QList<int> calendarDifference(const QDateTime& start, const QDateTime& end,
                              std::initializer_list<UCalendarDateFields> units,
                              std::unique_ptr<icu::Calendar> calendar)
{
    QList<int> counts;
    // One zero per requested unit, so the list has the same length as on success.
    if (!start.isValid() || !end.isValid() || !calendar)
        return QList<int>(int(units.size()), 0);
    // The end's day counts up to its last second, which makes the times of day of both dates
    // irrelevant. From 1 January to 1 February is one month, whatever the hours were.
    const UDate target = toUDate(DateUtilities::endOfDayForDate(end));
    setTime(*calendar, DateUtilities::beginningOfDayForDate(start));
    for (UCalendarDateFields unit : units) {
        UErrorCode status = U_ZERO_ERROR;
        // fieldDifference also moves the calendar forward by the units it counted, so the next
        // unit measures just the remainder. Units must therefore be listed from largest to
        // smallest: 15 January to 20 March gives 2 months, then 5 days.
        const int count = calendar->fieldDifference(target, unit, status);
        counts << (U_SUCCESS(status) ? count : 0);
    }
    return counts;
}

// Both 1 and -1 take the singular, 0 the plural. The chosen text is localised first and the number
// filled in afterwards, so the template must still hold its placeholder after translation.
QString countText(int count, const char* singular, const char* plural)
{
    const bool one = count == 1 || count == -1;
    return DateUtilities::fillTemplate(qv::localized(one ? singular : plural),
                                       {QString::number(count)});
}

QString yearsText(int n)
{
    return countText(n, "%ld year", "%ld years");
}
QString monthsText(int n)
{
    return countText(n, "%ld month", "%ld months");
}
QString daysText(int n)
{
    return countText(n, "%ld day", "%ld days");
}

} // namespace

// Gives a new calendar that the caller owns, or null on failure, which callers must check. The
// locale decides the kind of calendar as well as the first day of the week and the week numbering,
// so year numbers need not be Gregorian.
std::unique_ptr<icu::Calendar> DateUtilities::currentCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    // createInstance adopts the time zone, hence release(): keeping ownership here would delete
    // the zone twice.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        IcuSupport::currentTimeZone().release(), IcuSupport::currentLocale(), status));
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

// Independent of the user's locale because it uses the root locale, but still in the current time
// zone. Meant for code whose year, month and day numbers must be Gregorian.
std::unique_ptr<icu::Calendar> DateUtilities::gregorianCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        IcuSupport::currentTimeZone().release(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status))
        return nullptr;
    // Proleptic Gregorian, as spreadsheets and ISO 8601 count.
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    return calendar;
}

// Fills "%ld", "%i" and "%@" of a localised template in order; "%%" is a percent sign.
QString DateUtilities::fillTemplate(const QString& format, const QStringList& arguments)
{
    // The template is read once from left to right and arguments go straight to the output, so a
    // percent sign inside an argument is not taken for a placeholder.
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A percent sign as the last character has nothing after it to form a placeholder and is
        // copied as it is.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QStringView rest = QStringView(format).mid(i + 1);
        int consumed = 0;
        if (rest.startsWith(QLatin1String("ld")))
            consumed = 2;
        else if (rest.startsWith(QLatin1Char('i')) || rest.startsWith(QLatin1Char('@')))
            consumed = 1;
        if (consumed) {
            // A placeholder without an argument becomes empty text, and surplus arguments are
            // ignored.
            out += next < arguments.size() ? arguments.at(next) : QString();
            ++next;
            // Skips the letters of the placeholder while the loop's own step skips the percent
            // sign: for "%ld years" with "3" reading goes on at the space, giving "3 years".
            i += consumed;
        } else if (rest.startsWith(QLatin1Char('%'))) {
            out += QLatin1Char('%');
            ++i;
        } else {
            // An unknown sequence stays in the text: the percent sign is copied here and the
            // character after it in the next round.
            out += c;
        }
    }
    return out;
}

// ---- Days and calendar units ----------------------------------------------------------------

namespace {

// Shifts the present moment and keeps its time of day. When the target month is shorter the
// calendar takes its last day: 31 March minus one month is 28 or 29 February.
QDateTime nowPlus(UCalendarDateFields unit, int amount, std::unique_ptr<icu::Calendar> calendar)
{
    if (!calendar)
        return {};
    setTime(*calendar, IcuSupport::now());
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(unit, amount, status);
    return U_SUCCESS(status) ? fromCalendar(*calendar) : QDateTime();
}

} // namespace

// Midnight of the current day, unlike the neighbouring methods, which keep the current time of
// day.
QDateTime DateUtilities::today()
{
    return beginningOfDayForDate(IcuSupport::now());
}

// The same clock time one calendar day later, not midnight; pass it through
// beginningOfDayForDate() when a plain day is wanted.
QDateTime DateUtilities::tomorrow()
{
    return nowPlus(UCAL_DATE, 1, currentCalendar());
}

QDateTime DateUtilities::yesterday()
{
    return nowPlus(UCAL_DATE, -1, currentCalendar());
}

QDateTime DateUtilities::lastWeekFromToday()
{
    return nowPlus(UCAL_WEEK_OF_YEAR, -1, currentCalendar());
}

QDateTime DateUtilities::nextWeekFromToday()
{
    return nowPlus(UCAL_WEEK_OF_YEAR, 1, currentCalendar());
}

QDateTime DateUtilities::lastMonthFromToday()
{
    return nowPlus(UCAL_MONTH, -1, currentCalendar());
}

QDateTime DateUtilities::nextMonthFromToday()
{
    return nowPlus(UCAL_MONTH, 1, currentCalendar());
}

QDateTime DateUtilities::lastYearFromToday()
{
    return nowPlus(UCAL_YEAR, -1, currentCalendar());
}

QDateTime DateUtilities::nextYearFromToday()
{
    return nowPlus(UCAL_YEAR, 1, currentCalendar());
}

namespace {

// Puts the calendar at the first instant of the week, month or year holding `date`.
bool toStartOfUnit(icu::Calendar& calendar, const QDateTime& date, UCalendarDateFields unit)
{
    if (!date.isValid())
        return false;
    setTime(calendar, date);
    UErrorCode status = U_ZERO_ERROR;
    if (unit == UCAL_WEEK_OF_YEAR) {
        // Days back to the most recent first day of the week. With weeks starting on Monday (2), a
        // Sunday (1) gives (1 - 2 + 7) % 7 = 6; adding 7 keeps the value from going negative.
        const int back = (field(calendar, UCAL_DAY_OF_WEEK) - calendar.getFirstDayOfWeek() + 7) % 7;
        calendar.add(UCAL_DATE, -back, status);
    } else if (unit == UCAL_MONTH) {
        calendar.set(UCAL_DATE, 1);
    } else {
        // Reached for any unit other than week or month. The day of the year is set last, so it
        // overrides the month and day that were loaded.
        calendar.set(UCAL_DAY_OF_YEAR, 1);
    }
    // Must follow the move to the right day, since it changes only the time fields.
    toStartOfDay(calendar);
    return U_SUCCESS(status);
}

QDateTime startOfUnit(const QDateTime& date, UCalendarDateFields unit,
                      std::unique_ptr<icu::Calendar> calendar)
{
    if (!calendar || !toStartOfUnit(*calendar, date, unit))
        return {};
    return fromCalendar(*calendar);
}

QDateTime endOfUnitFor(const QDateTime& date, UCalendarDateFields unit,
                       std::unique_ptr<icu::Calendar> calendar)
{
    if (!calendar || !toStartOfUnit(*calendar, date, unit))
        return {};
    // Add the unit to the resolved start, then step back one second.
    setTime(*calendar, fromCalendar(*calendar));
    // For 10 February 2024 and a month, the calendar now stands at 1 February 00:00 and the result
    // is 29 February 23:59:59.
    return endOfUnit(*calendar, unit);
}

} // namespace

// The first day of the week comes from the locale, so the same date can give a Sunday in one
// locale and a Monday in another.
QDateTime DateUtilities::startOfWeekForDate(const QDateTime& date)
{
    return startOfUnit(date, UCAL_WEEK_OF_YEAR, currentCalendar());
}

QDateTime DateUtilities::startOfMonthForDate(const QDateTime& date)
{
    return startOfUnit(date, UCAL_MONTH, currentCalendar());
}

QDateTime DateUtilities::startOfYearForDate(const QDateTime& date)
{
    return startOfUnit(date, UCAL_YEAR, currentCalendar());
}

QDateTime DateUtilities::endOfWeekForDate(const QDateTime& date)
{
    return endOfUnitFor(date, UCAL_WEEK_OF_YEAR, currentCalendar());
}

QDateTime DateUtilities::endOfMonthForDate(const QDateTime& date)
{
    return endOfUnitFor(date, UCAL_MONTH, currentCalendar());
}

QDateTime DateUtilities::endOfYearForDate(const QDateTime& date)
{
    return endOfUnitFor(date, UCAL_YEAR, currentCalendar());
}

namespace {

// `calendar` set to the start of the date's day; null for an invalid date.
std::unique_ptr<icu::Calendar> calendarAtStartOfDay(std::unique_ptr<icu::Calendar> calendar,
                                                    const QDateTime& date)
{
    // The calendar comes in by value and is handed back on success; on failure it is destroyed and
    // the caller gets null, so one test covers both causes.
    if (!date.isValid() || !calendar)
        return nullptr;
    setTime(*calendar, date);
    toStartOfDay(*calendar);
    return calendar;
}

} // namespace

QDateTime DateUtilities::beginningOfDayForDate(const QDateTime& date)
{
    const auto calendar = calendarAtStartOfDay(currentCalendar(), date);
    return calendar ? fromCalendar(*calendar) : QDateTime();
}

QDateTime DateUtilities::dateOnlyFromDate(const QDateTime& date)
{
    return beginningOfDayForDate(date);
}

QDateTime DateUtilities::endOfDayForDate(const QDateTime& date)
{
    const auto calendar = calendarAtStartOfDay(currentCalendar(), date);
    if (!calendar)
        return {};
    setTime(*calendar, fromCalendar(*calendar));
    return endOfUnit(*calendar, UCAL_DATE);
}

namespace {

// Carries the clock reading, not the instant, over to 1970-01-01 in the calendar's zone, so that
// times from different days can be compared. 2024-07-05 18:30:45 becomes 18:30:45 on that day, or
// 18:30:00 without seconds.
QDateTime onFirstOfJanuary1970(std::unique_ptr<icu::Calendar> calendar, const QDateTime& date,
                               bool keepSeconds)
{
    if (!date.isValid() || !calendar)
        return {};
    setTime(*calendar, date);
    const int hour = field(*calendar, UCAL_HOUR_OF_DAY);
    const int minute = field(*calendar, UCAL_MINUTE);
    const int second = keepSeconds ? field(*calendar, UCAL_SECOND) : 0;
    // The fields must be read before this. Clearing drops the old date and the milliseconds, which
    // would otherwise survive into the result.
    calendar->clear();
    calendar->set(1970, UCAL_JANUARY, 1, hour, minute, second);
    return fromCalendar(*calendar);
}

} // namespace

// Uses the Gregorian calendar because the year 1970 is set by number; in a locale with another
// year count that number would mean a different year.
QDateTime DateUtilities::timeOnlyFromDate(const QDateTime& date)
{
    return onFirstOfJanuary1970(gregorianCalendar(), date, false);
}

QDateTime DateUtilities::exactTimeOnlyFromDate(const QDateTime& date)
{
    return onFirstOfJanuary1970(gregorianCalendar(), date, true);
}

QDateTime DateUtilities::noonOfDate(const QDateTime& date, const icu::Calendar& calendar)
{
    if (!date.isValid())
        return {};
    // Works on a copy, so the caller's calendar keeps its own time while its zone and settings
    // still apply.
    std::unique_ptr<icu::Calendar> copy(calendar.clone());
    setTime(*copy, date);
    copy->set(UCAL_HOUR_OF_DAY, 12);
    copy->set(UCAL_MINUTE, 0);
    copy->set(UCAL_SECOND, 0);
    copy->set(UCAL_MILLISECOND, 0);
    return fromCalendar(*copy);
}

namespace {

// The calendar's arithmetic is exact only within about 5.8 million years of 1970: past that it
// clamps or wraps round, and a count such as 2^31 years would give a plausible-looking wrong
// date. Shifts are followed in the order the calendar applies them, in the calendar's average
// lengths, and one that leaves a slightly smaller range gives no date instead.
constexpr double kCalendarReachSeconds = 1.7e14;
// At this average length the limit above is about 5.39 million years on either side of 1970.
constexpr double kSecondsPerYear = 31556952.0; // 365.2425 days
constexpr double kSecondsPerMonth = kSecondsPerYear / 12;

// Tests the position after every shift and not just the sum, because the calendar passes through
// the same positions. Adding 6 million years and taking them away again is therefore refused.
bool staysInCalendarRange(double start, std::initializer_list<std::pair<int, double>> shifts)
{
    double reach = start;
    if (std::abs(reach) > kCalendarReachSeconds)
        return false;
    for (const auto& [count, unit] : shifts) {
        // The count becomes a double before the multiplication, so even the largest int cannot
        // overflow.
        reach += double(count) * unit;
        if (std::abs(reach) > kCalendarReachSeconds)
            return false;
    }
    return true;
}

} // namespace

// Negative amounts go back in time. An invalid date, or a shift that leaves the supported range on
// the way, gives an invalid date.
QDateTime DateUtilities::dateByAddingToDate(const QDateTime& date, int years, int months, int weeks,
                                            int days, int hours, int minutes, int seconds)
{
    auto calendar = currentCalendar();
    if (!date.isValid() || !calendar)
        return {};
    // The shifts are listed in the order of the add() calls below; the two must stay in step for
    // the check to follow the same path.
    if (!staysInCalendarRange(double(date.toSecsSinceEpoch()),
                              {{years, kSecondsPerYear},
                               {months, kSecondsPerMonth},
                               {weeks, 7 * 86400.0},
                               {days, 86400.0},
                               {hours, 3600.0},
                               {minutes, 60.0},
                               {seconds, 1.0}}))
        return {};
    setTime(*calendar, date);
    UErrorCode status = U_ZERO_ERROR;
    // Largest unit first, so that 31 January plus one month and one day is 1 March.
    calendar->add(UCAL_YEAR, years, status);
    calendar->add(UCAL_MONTH, months, status);
    calendar->add(UCAL_WEEK_OF_YEAR, weeks, status);
    calendar->add(UCAL_DATE, days, status);
    // From hours downwards the calendar adds elapsed time, whereas days and larger units keep the
    // clock reading. Across a one-hour spring change, one day from 12:00 is 12:00 but 24 hours is
    // 13:00.
    calendar->add(UCAL_HOUR_OF_DAY, hours, status);
    calendar->add(UCAL_MINUTE, minutes, status);
    calendar->add(UCAL_SECOND, seconds, status);
    return U_SUCCESS(status) ? fromCalendar(*calendar) : QDateTime();
}

// Builds a date from separate fields of the current calendar, with months counted from 1. The era
// is ignored. A positive day decides the date; otherwise the weekday (1 Sunday ... 7 Saturday) and
// its ordinal in the month do. The calendar is lenient, so a field beyond its range rolls over
// into the next unit.
QDateTime DateUtilities::dateFromEra(int era, int year, int month, int week, int weekDay,
                                     int weekDayOrdinal, int day, int hour, int minute, int second)
{
    Q_UNUSED(era);
    auto calendar = currentCalendar();
    if (!calendar)
        return {};
    // The week never decides the date (see below); the day or the weekday's ordinal does.
    if (!staysInCalendarRange((double(year) - 1970) * kSecondsPerYear,
                              {{month - 1, kSecondsPerMonth},
                               {day > 0 ? day : weekDayOrdinal, day > 0 ? 86400.0 : 7 * 86400.0},
                               {hour, 3600.0},
                               {minute, 60.0},
                               {second, 1.0}}))
        return {};
    // Removes the present moment a new calendar holds, so that fields not set below, such as
    // milliseconds, take their defaults.
    calendar->clear();
    calendar->set(UCAL_YEAR, year);
    // The calendar resolves a date from the fields set last, so the week goes in first and
    // the day (or the weekday and its ordinal) decides.
    calendar->set(UCAL_WEEK_OF_YEAR, week);
    // ICU counts months from 0, so January, given as 1, is set as 0.
    calendar->set(UCAL_MONTH, month - 1);
    if (day > 0) {
        calendar->set(UCAL_DATE, day);
    } else {
        // Weekday 2 with ordinal 3 is the third Monday of the month; a negative ordinal counts
        // from the month's end.
        calendar->set(UCAL_DAY_OF_WEEK, weekDay);
        calendar->set(UCAL_DAY_OF_WEEK_IN_MONTH, weekDayOrdinal);
    }
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, second);
    return fromCalendar(*calendar);
}

// The numbering follows the locale's week rules, so the last days of December can already belong
// to week 1. Real weeks start at 1, which leaves 0 to mean no result.
int DateUtilities::weekOfYear(const QDateTime& date)
{
    auto calendar = currentCalendar();
    if (!date.isValid() || !calendar)
        return 0;
    setTime(*calendar, date);
    return field(*calendar, UCAL_WEEK_OF_YEAR);
}

// ---- Times of day ---------------------------------------------------------------------------

namespace {

// The seconds of the day of both dates; false when either is missing.
bool secondsOfDays(const QDateTime& a, const QDateTime& b, int* first, int* second,
                   std::unique_ptr<icu::Calendar> calendar)
{
    // On failure the outputs are left untouched; the comparisons below test the result first and
    // so never compare missing times.
    if (!a.isValid() || !b.isValid() || !calendar)
        return false;
    setTime(*calendar, a);
    *first = secondsOfDay(*calendar);
    setTime(*calendar, b);
    *second = secondsOfDay(*calendar);
    return true;
}

} // namespace

bool DateUtilities::isSameDay(const QDateTime& date, const QDateTime& other)
{
    auto calendar = currentCalendar();
    if (!date.isValid() || !other.isValid() || !calendar)
        return false;
    setTime(*calendar, date);
    // The era is needed because year numbers start again with each era. The values are copied out
    // here since the same calendar is loaded with the other date next.
    const int era = field(*calendar, UCAL_ERA), year = field(*calendar, UCAL_YEAR);
    const int month = field(*calendar, UCAL_MONTH), day = field(*calendar, UCAL_DATE);
    setTime(*calendar, other);
    return era == field(*calendar, UCAL_ERA) && year == field(*calendar, UCAL_YEAR) &&
           month == field(*calendar, UCAL_MONTH) && day == field(*calendar, UCAL_DATE);
}

// Compares clock readings to the second and ignores the day: 09:00:00.900 on one date equals
// 09:00:00.100 on another.
bool DateUtilities::isSameTime(const QDateTime& date, const QDateTime& other)
{
    int a = 0, b = 0;
    return secondsOfDays(date, other, &a, &b, currentCalendar()) && a == b;
}

// False also when either date is invalid, as in the other comparisons here, so a negated result
// does not prove the opposite order.
bool DateUtilities::isLaterTime(const QDateTime& date, const QDateTime& other)
{
    int a = 0, b = 0;
    return secondsOfDays(date, other, &a, &b, currentCalendar()) && a > b;
}

bool DateUtilities::isEarlierTime(const QDateTime& date, const QDateTime& other)
{
    int a = 0, b = 0;
    return secondsOfDays(date, other, &a, &b, currentCalendar()) && a < b;
}

bool DateUtilities::isLaterOrEqualTime(const QDateTime& date, const QDateTime& other)
{
    int a = 0, b = 0;
    return secondsOfDays(date, other, &a, &b, currentCalendar()) && a >= b;
}

bool DateUtilities::isEarlierOrEqualTime(const QDateTime& date, const QDateTime& other)
{
    int a = 0, b = 0;
    return secondsOfDays(date, other, &a, &b, currentCalendar()) && a <= b;
}

// ---- Fixed-style texts ----------------------------------------------------------------------

QString DateUtilities::formatShortDate(const QDateTime& date)
{
    return date.isValid() ? VF::dateStringFromDate(date, VF::ShortStyle) : QString();
}

QString DateUtilities::formatShortDateTime(const QDateTime& date)
{
    return date.isValid() ? VF::dateTimeStringFromDate(date, VF::ShortStyle, VF::ShortStyle)
                          : QString();
}

QString DateUtilities::formatMediumDate(const QDateTime& date)
{
    return date.isValid() ? VF::dateStringFromDate(date, VF::MediumStyle) : QString();
}

QString DateUtilities::formatLongDate(const QDateTime& date)
{
    return date.isValid() ? VF::dateStringFromDate(date, VF::LongStyle) : QString();
}

QString DateUtilities::formatFullDate(const QDateTime& date)
{
    return date.isValid() ? VF::dateStringFromDate(date, VF::FullStyle) : QString();
}

QString DateUtilities::formatShortTime(const QDateTime& date)
{
    return date.isValid() ? VF::timeStringFromDate(date, VF::ShortStyle) : QString();
}

QString DateUtilities::formatMediumTime(const QDateTime& date)
{
    return date.isValid() ? VF::timeStringFromDate(date, VF::MediumStyle) : QString();
}

QString DateUtilities::formatMediumDateTime(const QDateTime& date)
{
    return date.isValid() ? VF::dateTimeStringFromDate(date, VF::MediumStyle, VF::MediumStyle)
                          : QString();
}

QString DateUtilities::format(const QDateTime& date, const icu::DateFormat& formatter)
{
    return date.isValid() ? IcuSupport::formatDate(formatter, date) : QString();
}

// ---- Differences ----------------------------------------------------------------------------

double DateUtilities::minutesBetweenDates(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid() || start >= end)
        return 0;
    // Integer division drops a started minute before the conversion: 90 seconds give 1. Unlike the
    // other differences, a start after the end gives 0 and not a negative value.
    return double(start.msecsTo(end) / 60000);
}

// Elapsed time with its fraction, negative when the end comes first: 90 minutes give 1.5.
double DateUtilities::hoursBetweenDates(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid())
        return 0;
    const qint64 seconds = start.msecsTo(end) / 1000; // whole seconds, toward zero
    return double(seconds) / 3600.0;
}

namespace {

// The Julian day numbers of `start` and `end` by `calendar`; none when either date is invalid
// or there is no calendar.
std::optional<std::pair<qint64, qint64>> julianDaysOf(icu::Calendar* calendar,
                                                      const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid() || !calendar)
        return std::nullopt;
    // The same calendar is used for both dates, so their days are cut at midnight in the same time
    // zone; it is left standing at `end`.
    setTime(*calendar, start);
    const qint64 first = field(*calendar, UCAL_JULIAN_DAY);
    setTime(*calendar, end);
    return std::pair<qint64, qint64>(first, field(*calendar, UCAL_JULIAN_DAY));
}

} // namespace

// Counts midnights crossed and not 24-hour spans: 23:59 to 00:01 of the next day is 1. Negative
// when the end comes first.
double DateUtilities::daysBetweenDates(const QDateTime& start, const QDateTime& end)
{
    const auto calendar = currentCalendar();
    const auto days = julianDaysOf(calendar.get(), start, end);
    return days ? double(days->second - days->first) : 0;
}

// Counts both end days, unlike daysBetweenDates: Monday to Friday of one week gives 5 there being
// no weekend between, where the day difference is 4.
double DateUtilities::weekDaysBetweenDates(const QDateTime& start, const QDateTime& end)
{
    const auto calendar = currentCalendar();
    const auto days = julianDaysOf(calendar.get(), start, end);
    if (!days)
        return 0;
    const auto [first, last] = *days;
    if (last >= first)
        return double(countWeekdays(*calendar, first, last));
    // countWeekdays needs its range in ascending order, so the ends are swapped and the sign
    // carries the direction.
    return -double(countWeekdays(*calendar, last, first));
}

// Completed months by calendar day: 15 January to 14 February gives 0, to 15 February gives 1.
double DateUtilities::monthsBetweenDates(const QDateTime& start, const QDateTime& end)
{
    return calendarDifference(start, end, {UCAL_MONTH}, currentCalendar()).value(0);
}

double DateUtilities::yearsBetweenDates(const QDateTime& start, const QDateTime& end)
{
    return calendarDifference(start, end, {UCAL_YEAR}, currentCalendar()).value(0);
}

QString DateUtilities::yymmddBetweenDates(const QDateTime& start, const QDateTime& end)
{
    // Needed because calendarDifference answers invalid dates with zeros, which would read as a
    // real difference of nothing.
    if (!start.isValid() || !end.isValid())
        return {};
    // The list order fixes the meaning of c: 15 January 2020 to 20 March 2023 gives 3, 2 and 5.
    const QList<int> c =
        calendarDifference(start, end, {UCAL_YEAR, UCAL_MONTH, UCAL_DATE}, currentCalendar());
    return DateUtilities::fillTemplate(
        qv::localized("%@, %@, %@"),
        {yearsText(c.value(0)), monthsText(c.value(1)), daysText(c.value(2))});
}

QString DateUtilities::yymmBetweenDates(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid())
        return {};
    // Days beyond the last full month are not counted and do not appear in the text.
    const QList<int> c = calendarDifference(start, end, {UCAL_YEAR, UCAL_MONTH}, currentCalendar());
    return DateUtilities::fillTemplate(qv::localized("%@, %@"),
                                       {yearsText(c.value(0)), monthsText(c.value(1))});
}

QString DateUtilities::mmddBetweenDates(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid())
        return {};
    // Without a year unit the months run past 12: 1 January 2022 to 4 March 2023 gives 14 months
    // and 3 days.
    const QList<int> c = calendarDifference(start, end, {UCAL_MONTH, UCAL_DATE}, currentCalendar());
    return DateUtilities::fillTemplate(qv::localized("%@, %@"),
                                       {monthsText(c.value(0)), daysText(c.value(1))});
}
