#pragma once

#include "calendarmap/calendar/CalendarDaySelection.h"
#include "calendarmap/calendar/CalendarWeeks.h"
#include "calendarmap/calendar/QVCalendarViewProtocols.h"

#include "widgets/QVSwipableScrollView.h"

#include "foundation/Scheduler.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <QtWidgets/QLabel>

#include <functional>
#include <memory>

class QVCalHeaderViewController;
class QVCalWeekViewController;

// A month calendar that scrolls vertically through weeks: a header (month and year, weekday
// names, navigation, arrange-by menu, list toggle, mini month) above a swipable scroll view
// whose rows are weeks, six of them filling the visible height. About five months of weeks
// are kept around the shown month and rebuilt when it changes, reusing the rows of weeks that
// stay. A gesture ends on a whole row or pages to the next or previous month. It knows nothing
// of records: day contents come from its data source, choices go to its delegate.
//
// The owner sets the data source and delegate (both held as plain pointers: the owner outlives
// the calendar it owns) and then calls addToContainerView. Main thread only.
class QVCalendarViewController : public QObject
{
    Q_OBJECT
public:
    explicit QVCalendarViewController(QObject* parent = nullptr);
    ~QVCalendarViewController() override;

    QVCalendarViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(QVCalendarViewDataSource* source) { m_dataSource = source; }
    QVCalendarViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVCalendarViewDelegate* delegate) { m_delegate = delegate; }

    QWidget* view();
    QVCalHeaderViewController* headerViewController() const { return m_header.get(); }
    QVSwipableScrollView* weeksScrollView() const { return m_weeksScrollView; }
    QWidget* weeksContainerView() const { return m_weeksContainerView; }
    QLabel* currentFloatingMonthLabel() const { return m_currentFloatingMonthLabel; }
    QLabel* nextFloatingMonthLabel() const { return m_nextFloatingMonthLabel; }
    double floatingLabelsAlpha() const { return m_floatingAlpha; }
    CalendarWeeks& calendar();

    void addToContainerView(QWidget* container);
    void reloadHeader();
    void reloadData();

    QDateTime monthDate() const { return m_monthDate; }
    void setMonthDate(const QDateTime& date) { setMonthDate(date, true, true); }
    void setMonthDate(const QDateTime& date, bool animated) { setMonthDate(date, true, animated); }
    void setMonthDate(const QDateTime& date, bool scroll, bool animated);
    void gotoPreviousMonth();
    void gotoNextMonth();
    void gotoToday();

    // --- The day choice ---
    QDateTime selectedFromDate() const { return m_selection.fromDate(); }
    QDateTime selectedToDate() const { return m_selection.toDate(); }
    QDateTime selectedDate() const { return m_selection.fromDate(); }
    // Chooses that one day; an invalid date clears the choice.
    void setSelectedDate(const QDateTime& date);
    void setSelectedFromDate(const QDateTime& date);
    void setSelectedToDate(const QDateTime& date);
    // From the start of the first day to 23:59:59 of the last; reports to the delegate.
    void selectFromDate(const QDateTime& from, const QDateTime& to);
    bool multipleDatesSelected();
    bool isSelectedDate(const QDateTime& date);
    // A click on a day of a week row.
    void weekViewClickedDate(const QDateTime& date, bool selected, bool extendSelection);

    void selectArrangeByObject(const QVariant& object);
    void toggleCalendarAccessoryView();

    // --- The data source's answers, with its defaults ---
    qsizetype numberOfItemsForDate(const QDateTime& date);
    std::optional<QVCalendarItemTitle> titleForDate(const QDateTime& date, qsizetype row);
    QDateTime timeForDate(const QDateTime& date, qsizetype row);
    int currentToggleAccessoryViewState();
    // The data source's answer for the date as given (the mini month passes noons).
    bool hasEventForDate(const QDateTime& date);

    QDateTime noonOfDate(const QDateTime& date);
    QDateTime firstOfMonth(const QDateTime& date);

    // --- Rows ---
    int rowHeight() const;
    const QList<std::shared_ptr<QVCalWeekViewController>>& weekViewControllers() const
    {
        return m_weekViewControllers;
    }
    QVCalWeekViewController* weekViewControllerForDate(const QDateTime& date);
    // Null when no row is loaded there.
    QVCalWeekViewController* weekViewControllerForVisibleRow(int row);
    // The fourth day of the third visible row.
    QDateTime centeredDate();
    void prepareDefaultValues();
    double animationDuration() const { return m_animationDuration; }
    void scrollToDate(const QDateTime& date, bool animated, std::function<void()> completion = {});

    // --- Scrolling (the swipable view, and a mouse wheel that has no gesture phases) ---
    void didScroll();
    void didFinishScrolling(const QString& direction, bool fast);
    void frameDidChange();
    void dayDidChange();
    void localeDidChange();
    // How long a mouse wheel must rest before its scrolling counts as ended.
    static constexpr std::chrono::milliseconds kWheelRest{150};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    void prepareWeeks();
    void layoutWeeks();
    void scrollToArea(const QRectF& area, bool animated);
    void setFloatingLabelsAlpha(double alpha);
    void fadeFloatingLabels(double to);
    void placeFloatingLabel(QLabel* label, const QDateTime& month);
    void armDayChange();
    void wheelScrolled(double pixels);
    void applySelection(const QDateTime& from, const QDateTime& to);

    QVCalendarViewDataSource* m_dataSource = nullptr;
    QVCalendarViewDelegate* m_delegate = nullptr;
    std::unique_ptr<CalendarWeeks> m_calendar;
    std::unique_ptr<QVCalHeaderViewController> m_header;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_headerContainerView;
    QPointer<QVSwipableScrollView> m_weeksScrollView;
    QPointer<QWidget> m_weeksContainerView;
    QPointer<QLabel> m_currentFloatingMonthLabel;
    QPointer<QLabel> m_nextFloatingMonthLabel;
    QList<std::shared_ptr<QVCalWeekViewController>> m_weekViewControllers;
    QDateTime m_monthDate;
    CalendarDaySelection m_selection;
    double m_animationDuration = 0;
    double m_floatingAlpha = 0;
    int m_laidOutRowHeight = -1;
    bool m_wheelScrolling = false;
    bool m_installed = false;
    qv::ScheduledTask m_wheelRestTask;
    qv::ScheduledTask m_dayChangeTask;
};
