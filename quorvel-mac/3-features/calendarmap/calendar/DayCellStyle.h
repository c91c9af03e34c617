#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QRectF>
#include <QtCore/QString>

class CalendarWeeks;

// What one day cell of a week row shows, apart from painting: the day's number text, the
// colour it takes, today's disc, where the number sits, the count of items, and the weekend
// shading. Geometry is in the cell's own coordinates, y downward, origin at the top left.
struct DayCellStyle
{
    // The number's colour, by the first rule that applies.
    enum class NumberColour
    {
        OnToday,     // today: on the red disc
        FirstOfMonth, // day 1 of a month: blue
        WeekendInMonth, // a weekend day of the shown month: grey 0.455
        Dimmed,      // a weekend day or a day outside the shown month
        Label,       // any other day
    };

    QString numberText;
    NumberColour colour = NumberColour::Label;
    bool isToday = false;
    bool isWeekend = false;
    // Today's disc, 26 points across, 2 points below the top edge; empty when not today.
    QRectF disc;
    // The number's right edge inside the cell's right edge, and its top edge below the top.
    double numberRightInset = 10;
    double numberTopInset = 6;
    // "(n)", or empty for a day without items.
    QString countText;

    // `day` is any moment of the day; `monthDate` the shown month; `now` the current moment.
    // `shortMonthName` is the short stand-alone name of the day's month (used on day 1).
    static DayCellStyle forDay(const QDateTime& day, const QDateTime& monthDate,
                               const QDateTime& now, qsizetype itemCount, double cellWidth,
                               const QString& shortMonthName, const CalendarWeeks& weeks);
    static QString countLabel(qsizetype itemCount);
};
