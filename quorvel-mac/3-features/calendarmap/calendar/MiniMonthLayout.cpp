/*
 * Places the days of a month in the 6 by 7 grid and does the arithmetic of stepping by months and
 * years. It keeps no state: each call works from its date and the CalendarWeeks passed in.
 */
#include "calendarmap/calendar/MiniMonthLayout.h"

#include "calendarmap/calendar/CalendarWeeks.h"

#include <algorithm>

int MiniMonthLayout::colForDay(int weekday, int firstWeekday)
{
    // Sunday (1) in a week from Monday (2) gives -1, which wraps to 6, the last column.
    const int column = weekday - firstWeekday;
    return column < 0 ? column + 7 : column;
}

QList<QDateTime> MiniMonthLayout::cells(const QDateTime& date, const CalendarWeeks& weeks)
{
    QList<QDateTime> grid(kRows * kColumns);
    if (!date.isValid())
        return grid;
    const QDateTime first = weeks.firstOfMonth(date);
    const int days = weeks.daysInMonth(first);
    const int start = colForDay(weeks.weekday(first), weeks.firstWeekday());
    const int year = weeks.year(first);
    const int month = weeks.month(first);
    // At most 6 empty cells come before 31 days, so 37 of the 42 cells are enough for any month.
    for (int d = 1; d <= days && start + d - 1 < grid.size(); ++d)
        grid[start + d - 1] = weeks.dateFrom(year, month, d, 12);
    return grid;
}

namespace {

QDateTime miniMonthStepTo(const QDateTime& date, int years, int months, const CalendarWeeks& weeks)
{
    if (!date.isValid())
        return {};
    int year = weeks.year(date) + years;
    int month = weeks.month(date) + months;
    // Carries whole years out of the month, which may be zero or negative here. One month back
    // from January 2026 gives month 0: the year drops by 1 to 2025 and the next line turns 0 into
    // 12.
    year += (month - 1 >= 0 ? (month - 1) / 12 : -((12 - month) / 12));
    month = ((month - 1) % 12 + 12) % 12 + 1;
    // The target month's length is asked after the carry, so 29 February stepped by a year to a
    // common year becomes the 28th.
    const int last = weeks.daysInMonth(weeks.dateFrom(year, month, 1, 12));
    return weeks.dateFrom(year, month, std::min(weeks.dayOfMonth(date), last));
}

} // namespace

QDateTime MiniMonthLayout::stepMonth(const QDateTime& date, int months, const CalendarWeeks& weeks)
{
    return miniMonthStepTo(date, 0, months, weeks);
}

QDateTime MiniMonthLayout::stepYear(const QDateTime& date, int years, const CalendarWeeks& weeks)
{
    return miniMonthStepTo(date, years, 0, weeks);
}
