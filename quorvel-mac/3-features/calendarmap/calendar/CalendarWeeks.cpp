/*
 * Does the month calendar's date arithmetic on a single ICU calendar and its scroll geometry in
 * plain static functions. Each date method loads its argument into that calendar, adjusts or reads
 * fields, and returns a value, so nothing may rely on the calendar's time from an earlier call.
 * The week list is built from these steps, and indexOfWeekContaining finds a date's row in it.
 */
#include "calendarmap/calendar/CalendarWeeks.h"

#include "utilities/CWDateFormatterFactory.h"
#include "utilities/IcuSupport.h"

#include <unicode/dtfmtsym.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>

#include <cmath>

namespace {

std::unique_ptr<icu::Calendar> makeCalendarWeeksCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    // createInstance adopts the time zone, hence release(): keeping ownership here would free it
    // twice.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        IcuSupport::currentTimeZone().release(), IcuSupport::currentLocale(), status));
    if (U_FAILURE(status) || !calendar) {
        // ICU calls return at once when handed a failed status, so it must be reset before falling
        // back to the default locale and zone.
        status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(status));
    }
    return calendar;
}

int calendarWeeksField(icu::Calendar& calendar, UCalendarDateFields field)
{
    UErrorCode status = U_ZERO_ERROR;
    const int value = calendar.get(field, status);
    return U_SUCCESS(status) ? value : 0;
}

void calendarWeeksToStartOfDay(icu::Calendar& calendar)
{
    // HOUR_OF_DAY is the 24-hour field; UCAL_HOUR would depend on AM or PM. The new instant is
    // worked out when the time is next read.
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

} // namespace

CalendarWeeks::CalendarWeeks() : m_calendar(makeCalendarWeeksCalendar()) {}

CalendarWeeks::CalendarWeeks(std::unique_ptr<icu::Calendar> calendar)
    : m_calendar(calendar ? std::move(calendar) : makeCalendarWeeksCalendar())
{}

CalendarWeeks::~CalendarWeeks() = default;

void CalendarWeeks::setTime(const QDateTime& date) const
{
    // Const methods may do this because only the calendar behind the pointer changes, not the
    // pointer itself.
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(IcuSupport::toUDate(date), status);
}

QDateTime CalendarWeeks::time() const
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = m_calendar->getTime(status);
    return U_SUCCESS(status) ? IcuSupport::fromUDate(when) : QDateTime();
}

int CalendarWeeks::firstWeekday() const
{
    return int(m_calendar->getFirstDayOfWeek());
}

QDateTime CalendarWeeks::startOfDay(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    setTime(date);
    calendarWeeksToStartOfDay(*m_calendar);
    return time();
}

QDateTime CalendarWeeks::endOfDay(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    // The start of the next day, less a second: a day of 23 or 25 hours ends at 23:59:59 too.
    return addDays(startOfDay(date), 1).addSecs(-1);
}

QDateTime CalendarWeeks::noonOfDate(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    setTime(date);
    calendarWeeksToStartOfDay(*m_calendar);
    m_calendar->set(UCAL_HOUR_OF_DAY, 12);
    return time();
}

QDateTime CalendarWeeks::firstOfMonth(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    setTime(date);
    calendarWeeksToStartOfDay(*m_calendar);
    // Day 1 at noon stays clear of month-length limits and of clock changes around midnight, which
    // makes it a steady base for addMonths.
    m_calendar->set(UCAL_DATE, 1);
    m_calendar->set(UCAL_HOUR_OF_DAY, 12);
    return time();
}

QDateTime CalendarWeeks::startOfWeek(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    setTime(date);
    calendarWeeksToStartOfDay(*m_calendar);
    // Days back to the week's first day, with 7 added to avoid a negative remainder. With Monday
    // first (2), a Sunday (1) gives (1 - 2 + 7) % 7 = 6, and a Monday gives 0.
    const int back = (calendarWeeksField(*m_calendar, UCAL_DAY_OF_WEEK) - firstWeekday() + 7) % 7;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->add(UCAL_DATE, -back, status);
    // Set again because the add keeps the clock time, and the day it started from may not have
    // begun at midnight.
    calendarWeeksToStartOfDay(*m_calendar);
    return time();
}

QDateTime CalendarWeeks::addDays(const QDateTime& date, int days) const
{
    if (!date.isValid())
        return {};
    setTime(date);
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->add(UCAL_DATE, days, status);
    return time();
}

QDateTime CalendarWeeks::addMonths(const QDateTime& date, int months) const
{
    if (!date.isValid())
        return {};
    setTime(date);
    UErrorCode status = U_ZERO_ERROR;
    // ICU limits the day to the target month's length: 31 January plus one month is the last day
    // of February, not a day in March.
    m_calendar->add(UCAL_MONTH, months, status);
    return time();
}

QDateTime CalendarWeeks::addYears(const QDateTime& date, int years) const
{
    if (!date.isValid())
        return {};
    setTime(date);
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->add(UCAL_YEAR, years, status);
    return time();
}

QDateTime CalendarWeeks::dateFrom(int year, int month, int day, int hour) const
{
    // Clears leftover fields, including milliseconds, which the set below does not cover. ICU
    // counts months from 0, so February is passed on as 1.
    m_calendar->clear();
    m_calendar->set(year, month - 1, day, hour, 0, 0);
    return time();
}

int CalendarWeeks::year(const QDateTime& date) const
{
    // This and the other field getters do not check the date, so callers need a valid one;
    // isSameMonth and isWeekend test that first.
    setTime(date);
    return calendarWeeksField(*m_calendar, UCAL_YEAR);
}

int CalendarWeeks::month(const QDateTime& date) const
{
    setTime(date);
    return calendarWeeksField(*m_calendar, UCAL_MONTH) + 1;
}

int CalendarWeeks::dayOfMonth(const QDateTime& date) const
{
    setTime(date);
    return calendarWeeksField(*m_calendar, UCAL_DATE);
}

int CalendarWeeks::weekday(const QDateTime& date) const
{
    setTime(date);
    return calendarWeeksField(*m_calendar, UCAL_DAY_OF_WEEK);
}

int CalendarWeeks::daysInMonth(const QDateTime& date) const
{
    setTime(date);
    UErrorCode status = U_ZERO_ERROR;
    // The actual maximum follows the loaded month and year, so February gives 28 or 29.
    const int days = m_calendar->getActualMaximum(UCAL_DATE, status);
    return U_SUCCESS(status) ? days : 0;
}

bool CalendarWeeks::isWeekend(const QDateTime& date) const
{
    if (!date.isValid())
        return false;
    // The weekday's type rather than the moment: a weekend that starts in the afternoon (some
    // locales) still shades the whole day.
    UErrorCode status = U_ZERO_ERROR;
    const auto type = m_calendar->getDayOfWeekType(UCalendarDaysOfWeek(weekday(date)), status);
    return U_SUCCESS(status) && type != UCAL_WEEKDAY;
}

bool CalendarWeeks::isSameDay(const QDateTime& a, const QDateTime& b) const
{
    return a.isValid() && b.isValid() && startOfDay(a) == startOfDay(b);
}

bool CalendarWeeks::isSameMonth(const QDateTime& a, const QDateTime& b) const
{
    return a.isValid() && b.isValid() && year(a) == year(b) && month(a) == month(b);
}

QList<QDateTime> CalendarWeeks::weekStartsAroundMonth(const QDateTime& monthDate) const
{
    QList<QDateTime> weeks;
    if (!monthDate.isValid())
        return weeks;
    for (int offset = -2; offset <= 2; ++offset) {
        // Goes to day 1 before shifting, so a date such as the 31st cannot be cut short on the
        // way. Six weeks from there cover any month. With Sunday first, February 2026 gives 1
        // February to 8 March; March then adds only the four weeks from 15 March.
        QDateTime week = startOfWeek(firstOfMonth(addMonths(firstOfMonth(monthDate), offset)));
        for (int i = 0; i < 6; ++i) {
            // Adjacent months share weeks: a week already wanted stays where it is.
            if (!weeks.contains(week))
                weeks.append(week);
            week = startOfDay(addDays(week, 7));
        }
    }
    return weeks;
}

int CalendarWeeks::indexOfWeekContaining(const QList<QDateTime>& weekStarts,
                                         const QDateTime& date) const
{
    if (!date.isValid())
        return -1;
    for (int i = 0; i < weekStarts.size(); ++i) {
        const QDateTime start = startOfDay(weekStarts[i]);
        // The end is exclusive, so the first moment of the next week belongs to the next row.
        // Adding calendar days keeps this right in weeks with a clock change.
        if (start <= date && date < addDays(start, 7))
            return i;
    }
    return -1;
}

int CalendarWeeks::rowHeight(double viewportHeight)
{
    if (viewportHeight <= 0)
        return 0;
    // Rounding up lets six rows fill the view: a height of 605 gives 101, not 100.
    return int(std::ceil(float(viewportHeight) / 6.0f));
}

int CalendarWeeks::visibleRowIndex(int row, double originY, int rowHeight, int count)
{
    if (count <= 0 || rowHeight <= 0)
        return -1;
    // Whole rows scrolled past are added to the visible row: row 2 at origin 350 with a row height
    // of 100 gives 2 + 3 = 5.
    const int index = row + int(originY / rowHeight);
    return index >= 0 && index < count ? index : -1;
}

CalendarWeeks::Snap CalendarWeeks::snapAfterScroll(double y, double height, double containerHeight,
                                                   int rowHeight, const QString& direction,
                                                   bool fast)
{
    Snap snap;
    const double row = rowHeight > 0 ? rowHeight : 1;
    // Nearest row boundary plus one point: with rows of 100, y = 1760 settles at 1801. In a
    // container of 2400 with a height of 600, that ends at 2401, beyond 2380, so it pages to the
    // next month; y = 1740 settles at 1701 and stays.
    snap.y = double(std::round(float(y / row))) * row + 1;
    // The top edge and a fast "down" are tested first, so they win when both conditions hold.
    if (snap.y < 20 || (fast && direction == u"down"))
        snap.action = SnapAction::PreviousMonth;
    else if (snap.y + height > containerHeight - 20 || (fast && direction == u"up"))
        snap.action = SnapAction::NextMonth;
    return snap;
}

namespace {

QStringList calendarWeeksNames(const QString& format, bool weekdays)
{
    QStringList names;
    // The symbols and the name list belong to this formatter, so it must stay alive until the
    // names are copied.
    const auto formatter = CWDateFormatterFactory::sharedFactory().dateFormatterWithFormat(format);
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(formatter.get());
    const icu::DateFormatSymbols* symbols = simple ? simple->getDateFormatSymbols() : nullptr;
    if (!symbols)
        return names;
    int32_t count = 0;
    // "MMM" has three letters and gives short names, "MMMM" full ones; weekdays are short whatever
    // the format.
    const auto width = weekdays || format.size() <= 3 ? icu::DateFormatSymbols::ABBREVIATED
                                                      : icu::DateFormatSymbols::WIDE;
    const icu::UnicodeString* list =
        weekdays ? symbols->getWeekdays(count, icu::DateFormatSymbols::STANDALONE, width)
                 : symbols->getMonths(count, icu::DateFormatSymbols::STANDALONE, width);
    // ICU's weekday list has an empty slot 0; Sunday is 1.
    for (int32_t i = weekdays ? 1 : 0; i < count; ++i)
        names.append(IcuSupport::fromUnicode(list[i]));
    return names;
}

} // namespace

QStringList CalendarWeeks::monthNames(const QString& format)
{
    return calendarWeeksNames(format, false);
}

QStringList CalendarWeeks::shortWeekdayNames()
{
    // The format merely obtains a formatter with the locale's symbols; the weekday flag decides
    // the width.
    return calendarWeeksNames(QStringLiteral("MMMM"), true);
}

QString CalendarWeeks::yearText(int year)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(IcuSupport::currentLocale(), status));
    if (U_FAILURE(status) || !format)
        return QString::number(year);
    format->setGroupingUsed(false);
    icu::UnicodeString text;
    // The cast picks ICU's 32-bit overload; a plain number in Latin digits is returned above if no
    // formatter can be made.
    format->format(int32_t(year), text);
    return IcuSupport::fromUnicode(text);
}
