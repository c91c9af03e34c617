#pragma once

#include "calendarmap/calendar/QVCalendarViewController.h"
#include "calendarmap/calendar/QVCalendarViewProtocols.h"
#include "calendarmap/SingleColumnListPane.h"

#include "base/QVBaseViewController.h"
#include "base/WorkspacePanes.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QPointer>

#include <memory>

#include <QtWidgets/QSplitter>
class QVField;
class QVSearch;
class FormEntryListViewController;

// The calendar mode of the record list: the scrolling month calendar beside the single-column
// list, in a split view where only the list collapses. The calendar shows every record of the
// selected form or saved search on the day of the form's arrange-by date field, one title
// line each; choosing days narrows the list to those days' records under one heading per
// day, and clearing the choice gives the list back its whole record set.
//
// The workspace makes it through WorkspacePanes (registered by registerPane at start-up) and
// hands it the selection; it answers the calendar's questions and hears its choices.
// Main thread only.
class MonthViewController : public SingleColumnListPane,
                            public QVCalendarViewDataSource,
                            public QVCalendarViewDelegate
{
    Q_OBJECT
public:
    using RecordList = QList<std::shared_ptr<QVFormEntry>>;

    // Registers the calendar mode's list pane with the workspace.
    static void registerPane();

    explicit MonthViewController(const WorkspacePaneContext& context = {});
    ~MonthViewController() override;

    // --- Parts ---
    QVCalendarViewController* calendarViewController() const { return m_calendarViewController; }
    QWidget* calendarViewContainer() const { return m_calendarViewContainer; }

    // --- State ---
    // Keeps the selection, settles the arrange-by field, loads the grouping, and shows the
    // stored month (once the current event is done).
    void applySelection(const std::shared_ptr<QVSelection>& selection) override;
    const QMap<QDateTime, RecordList>& recordsGroupedByDay() const { return m_recordsGroupedByDay; }
    QDateTime currentMonthDate() const { return m_currentMonthDate; }
    bool isStartingUp() const { return m_isStartingUp; }
    QDateTime selectedFromDate() const { return m_selectedFromDate; }
    QDateTime selectedToDate() const { return m_selectedToDate; }
    // "cal-month-<form>" and "cal-acc-state-%@<form>"; empty without an identifier.
    static QString monthSettingsKey(const std::shared_ptr<QVForm>& form);
    static QString listStateSettingsKey(const std::shared_ptr<QVForm>& form);
    // A date of the arrange-by field changed somewhere.
    void refreshFromDateUpdate(const qv::Notification& notification);
    // The days' records read again (`regroup`) or only their titles drawn again.
    void refreshDays(bool regroup);
    // A proposed divider position rounded up to a whole point.
    static double constrainSplitPosition(double proposed);

    // --- WorkspaceListPane ---
    void formSelectionChanged(const std::shared_ptr<QVSelection>& selection) override;

    // --- QVCalendarViewDataSource ---
    std::optional<ArrangeByObjects>
    objectsToArrangeByForCalendarViewController(QVCalendarViewController* calendar) override;
    int currentToggleAccessoryViewState() override;
    QDateTime initialDateForCalendarViewController(QVCalendarViewController* calendar) override;
    qsizetype numberOfItemsForDate(QVCalendarViewController* calendar, const QDateTime& date) override;
    std::optional<QVCalendarItemTitle> titleForDate(QVCalendarViewController* calendar,
                                                    const QDateTime& date, qsizetype row) override;
    QDateTime timeForDate(QVCalendarViewController* calendar, const QDateTime& date,
                          qsizetype row) override;
    bool hasEventForDate(QVCalendarViewController* calendar, const QDateTime& date) override;

    // --- QVCalendarViewDelegate ---
    double animationDurationForCalendarViewController(QVCalendarViewController* calendar) override;
    void didChangeMonthDate(QVCalendarViewController* calendar, const QDateTime& monthDate) override;
    void didSelectArrangeByObject(QVCalendarViewController* calendar, const QVariant& object) override;
    void didSelectFromDate(QVCalendarViewController* calendar, const QDateTime& from,
                           const QDateTime& to) override;
    void didToggleAccessoryView(QVCalendarViewController* calendar) override;

    // The title of a record as the calendar shows it: the "● " marker in its pick-list colour
    // when it has one, the title field's text, over the record's own colour.
    static QVCalendarItemTitle titleForRecord(const std::shared_ptr<QVForm>& form,
                                              const std::shared_ptr<QVFormEntry>& record,
                                              const QColor& labelColour);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void loadGrouping();
    // The list pane shown or hidden by the stored flag.
    void applyListState();
    bool showsListPane();

    QPointer<QVCalendarViewController> m_calendarViewController;
    QPointer<QWidget> m_calendarViewContainer;
    QMap<QDateTime, RecordList> m_recordsGroupedByDay;
    QDateTime m_currentMonthDate;
    QDateTime m_selectedFromDate;
    QDateTime m_selectedToDate;
    bool m_isStartingUp = false;
};
