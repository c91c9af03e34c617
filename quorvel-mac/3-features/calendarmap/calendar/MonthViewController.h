#pragma once

#include "calendarmap/calendar/QVCalendarViewController.h"
#include "calendarmap/calendar/QVCalendarViewProtocols.h"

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
class MonthViewController : public QVBaseViewController,
                            public WorkspaceListPane,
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
    std::shared_ptr<FormEntryListViewController> recordsListViewController() const
    {
        return m_recordsListViewController;
    }
    // Places the list's view in the list pane (the workspace's single-column list).
    void setRecordsListViewController(const std::shared_ptr<FormEntryListViewController>& list);
    QSplitter* splitView() const { return m_splitView; }
    QWidget* calendarViewContainer() const { return m_calendarViewContainer; }
    QWidget* recordsViewContainer() const { return m_recordsViewContainer; }

    // --- State ---
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    // Keeps the selection, settles the arrange-by field, loads the grouping, and shows the
    // stored month (once the current event is done).
    void applySelection(const std::shared_ptr<QVSelection>& selection);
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
    // Whether the split view may collapse the pane; only the list's may.
    bool canCollapseSubview(QWidget* pane) const;
    // A proposed divider position rounded up to a whole point.
    static double constrainSplitPosition(double proposed);

    // --- WorkspaceListPane ---
    QWidget* paneView() override { return view(); }
    QObject* paneController() override;
    void setSelectedForm(const std::shared_ptr<QVForm>& form) override;
    void setSearchPredicate(const std::optional<QVPredicate>& predicate) override;
    void setSelection(const std::shared_ptr<QVSelection>& selection) override;
    void setFormStructureChanged(bool changed) override;
    void formSelectionChanged(const std::shared_ptr<QVSelection>& selection) override;
    void workspaceSelectionChanged(const std::shared_ptr<QVSelection>& selection) override;
    qsizetype indexOfRecord(const std::shared_ptr<QVFormEntry>& record) const override;
    std::shared_ptr<QVFormEntry> linkedFromFormEntry() const override;
    void setRecordPane(const std::shared_ptr<WorkspaceRecordPane>& pane) override;
    void setRecordEditViewController(WorkspaceRecordPane* pane) override;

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
    std::shared_ptr<QVForm> selectedForm() const;

    std::shared_ptr<FormEntryListViewController> m_recordsListViewController;
    QPointer<QVCalendarViewController> m_calendarViewController;
    QPointer<QSplitter> m_splitView;
    QPointer<QWidget> m_calendarViewContainer;
    QPointer<QWidget> m_recordsViewContainer;
    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVForm> m_appliedForm;
    std::shared_ptr<QVSearch> m_appliedSearch;
    QMap<QDateTime, RecordList> m_recordsGroupedByDay;
    QDateTime m_currentMonthDate;
    QDateTime m_selectedFromDate;
    QDateTime m_selectedToDate;
    bool m_isStartingUp = false;
    // The list flag of a form without an identifier: kept in memory only, since no key can
    // name that form alone.
    bool m_unsavedListHidden = false;
};
