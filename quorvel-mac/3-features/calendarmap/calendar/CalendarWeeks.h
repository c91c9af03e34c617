#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <unicode/calendar.h>

#include <memory>

// The dates and geometry of the scrolling month calendar, apart from its widgets: one ICU
// calendar of the user's locale and time zone (its first weekday and weekend decide the rows),
// the set of weeks kept around the shown month, the row height, and what the end of a scroll
// gesture does. Dates are QDateTime instants; "noon" and "start of day" are taken in the
// calendar's zone, so a daylight-saving change never moves a day.
//
// Main thread only (the calendar is changed by every computation).
class CalendarWeeks
{
public:
    // The user's current calendar, locale and time zone (IcuSupport).
    CalendarWeeks();
    explicit CalendarWeeks(std::unique_ptr<icu::Calendar> calendar);
    ~CalendarWeeks();

    // 1 is Sunday … 7 Saturday.
    int firstWeekday() const;

    QDateTime startOfDay(const QDateTime& date) const;
    // 23:59:59 of the date's day.
    QDateTime endOfDay(const QDateTime& date) const;
    QDateTime noonOfDate(const QDateTime& date) const;
    // 12:00 on day 1 of the date's month; invalid for an invalid date.
    QDateTime firstOfMonth(const QDateTime& date) const;
    // The first moment of the week holding the date (the calendar's first weekday).
    QDateTime startOfWeek(const QDateTime& date) const;
    QDateTime addDays(const QDateTime& date, int days) const;
    QDateTime addMonths(const QDateTime& date, int months) const;
    QDateTime addYears(const QDateTime& date, int years) const;
    // The date of year, month (1-12) and day of month at the given time of day; a day past
    // the month's end is carried into the next month, as ICU does.
    QDateTime dateFrom(int year, int month, int day, int hour = 0) const;

    int year(const QDateTime& date) const;
    int month(const QDateTime& date) const; // 1-12
    int dayOfMonth(const QDateTime& date) const;
    int weekday(const QDateTime& date) const; // 1 Sunday … 7 Saturday
    int daysInMonth(const QDateTime& date) const;
    bool isWeekend(const QDateTime& date) const;
    bool isSameDay(const QDateTime& a, const QDateTime& b) const;
    bool isSameMonth(const QDateTime& a, const QDateTime& b) const;

    // The stand-alone month names of the formatter for `format` ("MMM" short, "MMMM" full) in
    // the user's locale, January first; and its short stand-alone weekday names, Sunday first.
    static QStringList monthNames(const QString& format);
    static QStringList shortWeekdayNames();
    // The year in the user's locale's digits, without grouping ("2026", never "2,026").
    static QString yearText(int year);

    // The weeks kept around the shown month: from the week of the first day of the month two
    // months earlier to the sixth week from the week of the first day of the month two months
    // later; each week once, in order, by its first moment (23 or 24 weeks).
    QList<QDateTime> weekStartsAroundMonth(const QDateTime& monthDate) const;
    // The index of the week in `weekStarts` that holds the date; -1 when none.
    int indexOfWeekContaining(const QList<QDateTime>& weekStarts, const QDateTime& date) const;

    // A sixth of the visible height, rounded up to a whole point in single precision.
    static int rowHeight(double viewportHeight);
    // The loaded row shown at visible row `row` when the view is scrolled to `originY`; -1
    // when that lies outside the `count` loaded rows.
    static int visibleRowIndex(int row, double originY, int rowHeight, int count);

    // What the end of a scroll gesture does: page to the month before or after, or settle on
    // the nearest row boundary.
    enum class SnapAction
    {
        PreviousMonth,
        NextMonth,
        ScrollTo,
    };
    struct Snap
    {
        SnapAction action = SnapAction::ScrollTo;
        double y = 0; // the settled origin (ScrollTo)
    };
    // `y` and `height` are the visible rectangle's, `containerHeight` the rows' total height;
    // `direction` is "up", "down", "neutral" or empty.
    static Snap snapAfterScroll(double y, double height, double containerHeight, int rowHeight,
                                const QString& direction, bool fast);

private:
    void setTime(const QDateTime& date) const;
    QDateTime time() const;
    std::unique_ptr<icu::Calendar> m_calendar;
};
