#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <memory>

class MCCalendarView;

class MCCalendarViewDelegate
{
public:
    virtual ~MCCalendarViewDelegate() = default;
    virtual void didSelectDate(const QDateTime& date) = 0;
};

class MCCalendarViewDatasource
{
public:
    virtual ~MCCalendarViewDatasource() = default;
    // `date` is noon of a shown day.
    virtual bool hasEventForDate(const QDateTime& date) = 0;
};

// One day button of the mini month: its day number, a dot when the day has events, a thin
// line under every day and a bar under today, in its owner's colours.
class MCCalendarCell : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MCCalendarCell(MCCalendarView* owner, QWidget* parent = nullptr);

    QDateTime representedDate() const { return m_representedDate; }
    // Noon of the day, or invalid for an empty cell; the title follows.
    void setRepresentedDate(const QDateTime& date);
    bool isSelected() const { return m_selected; }
    void setSelected(bool on);
    bool hasEvent() const { return m_hasEvent; }
    void setHasEvent(bool on) { m_hasEvent = on; update(); }
    bool isToday() const;

    QSize sizeHint() const override { return {28, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<MCCalendarView> m_owner;
    QDateTime m_representedDate;
    bool m_selected = false;
    bool m_hasEvent = false;
};

// Fills its bounds with its background colour.
class MCCalendarBackground : public QWidget
{
    Q_OBJECT
public:
    explicit MCCalendarBackground(QWidget* parent = nullptr) : QWidget(parent) {}
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& colour) { m_backgroundColor = colour; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor = Qt::white;
};

// A small month picker: the month and year with buttons to step by month and year, the
// weekday names from the user's first weekday, and 6 × 7 day buttons. It marks today and the
// days its data source reports events for, and tells its delegate the day clicked.
//
// Main thread only.
class MCCalendarView : public QObject
{
    Q_OBJECT
public:
    MCCalendarView();
    ~MCCalendarView() override;

    QWidget* view();

    QDateTime date() const { return m_date; }
    // Shows the month of the date (kept as the start of its day).
    void setDate(const QDateTime& date);
    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime& date);

    void nextMonth() { stepMonth(1); }
    void prevMonth() { stepMonth(-1); }
    void nextYear() { stepYear(1); }
    void prevYear() { stepYear(-1); }
    void stepMonth(int months);
    void stepYear(int years);
    void cellClicked(MCCalendarCell* cell);
    void layoutCalendar();
    QDateTime monthDay(int day);
    int lastDayOfTheMonth();

    MCCalendarViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(MCCalendarViewDelegate* delegate) { m_delegate = delegate; }
    MCCalendarViewDatasource* datasource() const { return m_datasource; }
    void setDatasource(MCCalendarViewDatasource* source) { m_datasource = source; }

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& c);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& c) { m_textColor = c; }
    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor& c) { m_selectionColor = c; }
    QColor todayMarkerColor() const { return m_todayMarkerColor; }
    void setTodayMarkerColor(const QColor& c) { m_todayMarkerColor = c; }
    QColor dayMarkerColor() const { return m_dayMarkerColor; }
    void setDayMarkerColor(const QColor& c) { m_dayMarkerColor = c; }

    // The 42 buttons row by row, and the weekday and title labels.
    const QList<MCCalendarCell*>& dayCells() const { return m_dayCells; }
    QLabel* dayLabel(int column) const { return m_dayLabels.value(column); }
    QLabel* calendarTitle() const { return m_calendarTitle; }
    // The title as plain text ("February 2026").
    QString titleText() const;

private:
    void loadView();

    QPointer<MCCalendarBackground> m_view;
    QPointer<QLabel> m_calendarTitle;
    QList<QLabel*> m_dayLabels;
    QList<MCCalendarCell*> m_dayCells;
    QDateTime m_date;
    QDateTime m_selectedDate;
    QColor m_backgroundColor = Qt::white;
    QColor m_textColor = Qt::black;
    QColor m_selectionColor = Qt::red;
    QColor m_todayMarkerColor = Qt::green;
    QColor m_dayMarkerColor = Qt::darkGray;
    MCCalendarViewDelegate* m_delegate = nullptr;
    MCCalendarViewDatasource* m_datasource = nullptr;
};
