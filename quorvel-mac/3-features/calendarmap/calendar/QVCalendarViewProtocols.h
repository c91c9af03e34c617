#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QTextLayout>

#include <optional>

class QVCalendarViewController;

// The title of one item of a day: text with colour runs (foreground, background), drawn with
// QTextLayout. The week row adds its own elision; the title carries no font.
struct QVCalendarItemTitle
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// Posted with the calendar controller as object after every change of the day choice, and
// when the calendar day changes (the week rows redraw).
inline const QString QVCalendarViewSelectionChangedNotification =
    QStringLiteral("QVCalendarViewSelectionChangedNotification");
inline const QString QVCalendarViewDayChangedNotification =
    QStringLiteral("QVCalendarViewDayChangedNotification");

// Where the calendar's contents come from. Every operation is optional: the defaults are what
// a data source that does not implement it gives.
class QVCalendarViewDataSource
{
public:
    virtual ~QVCalendarViewDataSource() = default;

    // The arrange-by menu's choices, with the key of an object's menu title and the chosen
    // object; none keeps the header's previous choices.
    struct ArrangeByObjects
    {
        QVariantList objects;
        QString titleKey;
        QVariant selectedObject;
    };
    virtual std::optional<ArrangeByObjects>
    objectsToArrangeByForCalendarViewController(QVCalendarViewController* calendar)
    {
        (void)calendar;
        return std::nullopt;
    }
    // 1 while the list beside the calendar is hidden.
    virtual int currentToggleAccessoryViewState() { return 0; }
    // The month to show first; invalid for the current date.
    virtual QDateTime initialDateForCalendarViewController(QVCalendarViewController* calendar)
    {
        (void)calendar;
        return {};
    }
    virtual qsizetype numberOfItemsForDate(QVCalendarViewController* calendar, const QDateTime& date)
    {
        (void)calendar;
        (void)date;
        return 0;
    }
    virtual std::optional<QVCalendarItemTitle> titleForDate(QVCalendarViewController* calendar,
                                                            const QDateTime& date, qsizetype row)
    {
        (void)calendar;
        (void)date;
        (void)row;
        return std::nullopt;
    }
    // The item's time, shown in a time column; invalid for none.
    virtual QDateTime timeForDate(QVCalendarViewController* calendar, const QDateTime& date,
                                  qsizetype row)
    {
        (void)calendar;
        (void)date;
        (void)row;
        return {};
    }
    // Whether the day of the date has items (the mini month's dots); `date` is a noon.
    virtual bool hasEventForDate(QVCalendarViewController* calendar, const QDateTime& date)
    {
        (void)calendar;
        (void)date;
        return false;
    }
};

// Who hears of the user's choices in the calendar. Every operation is optional.
class QVCalendarViewDelegate
{
public:
    virtual ~QVCalendarViewDelegate() = default;

    // Seconds; 0 leaves the calendar's own 0.3.
    virtual double animationDurationForCalendarViewController(QVCalendarViewController* calendar)
    {
        (void)calendar;
        return 0;
    }
    virtual void didToggleAccessoryView(QVCalendarViewController* calendar) { (void)calendar; }
    // The shown month changed to another month; `monthDate` is noon of its first day.
    virtual void didChangeMonthDate(QVCalendarViewController* calendar, const QDateTime& monthDate)
    {
        (void)calendar;
        (void)monthDate;
    }
    virtual void didSelectDate(QVCalendarViewController* calendar, const QDateTime& date)
    {
        (void)calendar;
        (void)date;
    }
    // After every change of the day choice, clearing included (invalid ends).
    virtual void didSelectFromDate(QVCalendarViewController* calendar, const QDateTime& from,
                                   const QDateTime& to)
    {
        (void)calendar;
        (void)from;
        (void)to;
    }
    // An entry of the arrange-by menu; an invalid variant for the menu's title item.
    virtual void didSelectArrangeByObject(QVCalendarViewController* calendar, const QVariant& object)
    {
        (void)calendar;
        (void)object;
    }
};
