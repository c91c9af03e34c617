#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>

class CalendarWeeks;

// The grid of the mini month calendar apart from its buttons: 6 rows of 7 cells, each the
// noon of a day of the shown month or empty, and stepping the shown month by months or years.
class MiniMonthLayout
{
public:
    static constexpr int kRows = 6;
    static constexpr int kColumns = 7;

    // The column of a weekday (1 Sunday … 7 Saturday) when weeks start on `firstWeekday`.
    static int colForDay(int weekday, int firstWeekday);
    // 42 cells, row by row: noon of each day of the date's month in its place, invalid for
    // the cells before the first and after the last day.
    static QList<QDateTime> cells(const QDateTime& date, const CalendarWeeks& weeks);
    // The start of the day `months` months (or `years` years) from the date. A day the target
    // month lacks (31 January to February) becomes that month's last day, so stepping never
    // skips a month.
    static QDateTime stepMonth(const QDateTime& date, int months, const CalendarWeeks& weeks);
    static QDateTime stepYear(const QDateTime& date, int years, const CalendarWeeks& weeks);
};
