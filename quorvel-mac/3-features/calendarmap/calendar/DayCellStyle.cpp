/*
 * Works out what one day cell shows from its date, the shown month, the current moment and its
 * item count, and leaves the painting to its user. Calendar questions go to the CalendarWeeks
 * passed in, and numbers are written in the default locale.
 */
#include "calendarmap/calendar/DayCellStyle.h"

#include "calendarmap/calendar/CalendarWeeks.h"

#include "utilities/DateUtilities.h"

#include "foundation/Localization.h"

#include <QtCore/QLocale>

DayCellStyle DayCellStyle::forDay(const QDateTime& day, const QDateTime& monthDate,
                                  const QDateTime& now, qsizetype itemCount, double cellWidth,
                                  const QString& shortMonthName, const CalendarWeeks& weeks)
{
    DayCellStyle style;
    const int dayNumber = weeks.dayOfMonth(day);
    style.isToday = weeks.isSameDay(day, now);
    style.isWeekend = weeks.isWeekend(day);
    const bool inShownMonth = weeks.isSameMonth(day, monthDate);
    const bool firstOfMonth = dayNumber == 1;
    const QString number = QLocale().toString(dayNumber);

    if (firstOfMonth && !style.isToday)
        style.numberText = DateUtilities::fillTemplate(qv::localized("%@ %@"), {shortMonthName, number});
    else
        style.numberText = number;

    if (style.isToday) {
        style.colour = NumberColour::OnToday;
        // Centred under a number of two digits as well as one.
        const double left = cellWidth - 28 - (dayNumber >= 10 ? 4 : 0);
        // In a cell 100 wide the disc spans x 72 to 98 on the 9th and 68 to 94 on the 10th.
        style.disc = QRectF(left, 2, 26, 26);
    } else if (firstOfMonth) {
        style.colour = NumberColour::FirstOfMonth;
    } else if (style.isWeekend && inShownMonth) {
        style.colour = NumberColour::WeekendInMonth;
    } else if (style.isWeekend || !inShownMonth) {
        // A weekend day outside the shown month fails the rule above and lands here; a weekday of
        // the shown month matches no rule and keeps the default Label.
        style.colour = NumberColour::Dimmed;
    }
    // Follows the day number, not the colour: today on the 1st gets 12 as well, though its text is
    // the bare number.
    style.numberRightInset = firstOfMonth ? 12 : 10;
    style.countText = countLabel(itemCount);
    return style;
}

QString DayCellStyle::countLabel(qsizetype itemCount)
{
    if (itemCount <= 0)
        return {};
    if (itemCount == 1)
        return qv::localized("(1)");
    return DateUtilities::fillTemplate(qv::localized("(%@)"), {QLocale().toString(qint64(itemCount))});
}
