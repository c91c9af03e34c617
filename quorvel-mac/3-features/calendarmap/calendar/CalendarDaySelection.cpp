/*
 * Keeps a range of whole days and works out what a click would make of it. clicked changes nothing
 * itself: its result takes effect only when passed to select, which also normalises the raw dates
 * it returns.
 */
#include "calendarmap/calendar/CalendarDaySelection.h"

#include "calendarmap/calendar/CalendarWeeks.h"

void CalendarDaySelection::select(const QDateTime& from, const QDateTime& to,
                                  const CalendarWeeks& weeks)
{
    m_from = from.isValid() ? weeks.startOfDay(from) : QDateTime();
    m_to = to.isValid() ? weeks.endOfDay(to) : QDateTime();
}

bool CalendarDaySelection::isSelectedDate(const QDateTime& date, const CalendarWeeks& weeks) const
{
    if (!hasRange() || !date.isValid())
        return false;
    // Compared by day starts, because m_to is stored as 23:59:59. A range whose end day precedes
    // its start matches no day.
    const QDateTime day = weeks.startOfDay(date);
    return weeks.startOfDay(m_from) <= day && day <= weeks.startOfDay(m_to);
}

bool CalendarDaySelection::multipleDatesSelected(const CalendarWeeks& weeks) const
{
    return hasRange() && !weeks.isSameDay(m_from, m_to);
}

CalendarDaySelection::Choice CalendarDaySelection::clicked(const QDateTime& date, bool selected,
                                                           bool extend,
                                                           const CalendarWeeks& weeks) const
{
    if (selected && isSelectedDate(date, weeks))
        return {};
    if (extend && hasRange()) {
        // With 10 to 12 chosen, Shift on 8 gives 8 to 12, and Shift on 15 gives 10 to 15.
        if (weeks.startOfDay(date) < weeks.startOfDay(m_from))
            return {date, m_to};
        return {m_from, date};
    }
    return {date, date};
}
