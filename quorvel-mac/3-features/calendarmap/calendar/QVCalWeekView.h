#pragma once

#include "calendarmap/calendar/QVCalendarViewController.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QVCalendarViewController;
class QVCalWeekView;

// What a week row's view tells its controller.
class QVCalWeekViewDelegate
{
public:
    virtual ~QVCalWeekViewDelegate() = default;
    // `selected` is false while Command (Ctrl) is held, `extendSelection` true while Shift is.
    virtual void didClickDate(QVCalWeekView* view, const QDateTime& date, bool selected,
                              bool extendSelection)
    {
        (void)view;
        (void)date;
        (void)selected;
        (void)extendSelection;
    }
    virtual QVCalendarViewController* calendarViewController() { return nullptr; }
};

// One week of the scrolling month calendar: seven day cells with the day's number, the count
// of its items and one title line per item; weekend shading, today's disc and a frame around
// chosen days. Everything it draws comes from the calendar (and so its data source).
class QVCalWeekView : public QWidget
{
    Q_OBJECT
public:
    explicit QVCalWeekView(QWidget* parent = nullptr);

    QVCalendarViewController* calendarViewController();
    void setCalendarViewController(QVCalendarViewController* calendar) { m_calendar = calendar; }
    void setDelegate(QVCalWeekViewDelegate* delegate) { m_delegate = delegate; }
    QDateTime firstDate() const { return m_firstDate; }
    void setFirstDate(const QDateTime& date) { m_firstDate = date; }

    QDateTime dateForDayIndex(int index);
    // The frame of day `index` (0…6).
    QRectF dayFrame(int index) const;
    void reload() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void drawBackgroundForDate(QPainter& painter, const QDateTime& date, const QRectF& frame);
    void drawDayNumberForDate(QPainter& painter, const QDateTime& date, const QRectF& frame);
    void drawRecordsForDate(QPainter& painter, const QDateTime& date, const QRectF& frame);

    QPointer<QVCalendarViewController> m_calendar;
    QVCalWeekViewDelegate* m_delegate = nullptr;
    QDateTime m_firstDate;
};

// The controller of one week row: knows its week, passes clicks to the calendar, and redraws
// when the day choice or the calendar day changes. A row's week never changes.
class QVCalWeekViewController : public QObject, public QVCalWeekViewDelegate
{
    Q_OBJECT
public:
    QVCalWeekViewController(QVCalendarViewController* calendar, const QDateTime& firstDate);
    ~QVCalWeekViewController() override;

    QDateTime firstDate() const { return m_firstDate; }
    QVCalWeekView* weekView() const { return m_view; }
    void reloadData();
    QString description() const;

    void didClickDate(QVCalWeekView* view, const QDateTime& date, bool selected,
                      bool extendSelection) override;
    QVCalendarViewController* calendarViewController() override { return m_calendar; }

private:
    QPointer<QVCalendarViewController> m_calendar;
    QDateTime m_firstDate;
    QPointer<QVCalWeekView> m_view;
};
