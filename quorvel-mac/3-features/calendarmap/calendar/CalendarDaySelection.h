#pragma once

#include <QtCore/QDateTime>

class CalendarWeeks;

// The days chosen in the scrolling month calendar: the first moment of the first day and the
// last second (23:59:59) of the last day, or nothing. The ends are kept once normalised; an
// end before the start is not swapped (a Shift-click chooses which end to move).
class CalendarDaySelection
{
public:
    QDateTime fromDate() const { return m_from; }
    QDateTime toDate() const { return m_to; }
    bool hasRange() const { return m_from.isValid() && m_to.isValid(); }

    // Normalises and stores both ends (an invalid end stays invalid).
    void select(const QDateTime& from, const QDateTime& to, const CalendarWeeks& weeks);
    void clear() { m_from = m_to = {}; }

    // Both ends set and the date's day between their days, both included.
    bool isSelectedDate(const QDateTime& date, const CalendarWeeks& weeks) const;
    // Both ends set and on different days.
    bool multipleDatesSelected(const CalendarWeeks& weeks) const;

    // The choice a click on `date` makes. `selected` is false while Command (Ctrl) is held;
    // `extend` while Shift is. A plain click on a chosen day clears the choice (both invalid);
    // Shift with a range moves the start when the day lies before it, else the end; anything
    // else chooses that one day.
    struct Choice
    {
        QDateTime from;
        QDateTime to;
    };
    Choice clicked(const QDateTime& date, bool selected, bool extend,
                   const CalendarWeeks& weeks) const;

private:
    QDateTime m_from;
    QDateTime m_to;
};
