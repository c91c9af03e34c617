/*
 * Drives the calendar pane: it groups the records of the chosen form or saved search by day, feeds
 * the calendar from those groups and filters the record list to the days chosen on it. A selection
 * comes in through applySelection, which settles the arrange-by field, loads the groups and then
 * shows the stored month. The calendar reads the groups through the data source methods and
 * reports back through the delegate methods, which store the month, change the field or refill the
 * list. Notifications about records renew the groups or just the display. While m_isStartingUp is
 * set, a cleared choice of days doesn't reload the list.
 */
#include "calendarmap/calendar/MonthViewController.h"

#include "calendarmap/calendar/QVCalendarViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRows.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/JSONDate.h"
#include "foundation/DispatchQueue.h"

#include <QtCore/QDebug>

#include <cmath>

namespace RLN = RecordListNotifications;

namespace {

// The day groups of the saved search when one is chosen, else of the form; both ends
// included, an invalid end leaves that side open.
QMap<QDateTime, MonthViewController::RecordList>
monthViewGroupedByDay(const std::shared_ptr<QVSelection>& selection, const QDateTime& from,
                      const QDateTime& to)
{
    QMap<QDateTime, MonthViewController::RecordList> days;
    // No selection, and a selection with neither search nor form, both give an empty map, which
    // callers treat as a calendar without records.
    if (!selection)
        return days;
    // The chosen days end at their last whole second (23:59:59); a date inside that second
    // (created and modified dates carry milliseconds) still belongs to the last day.
    const QDateTime end = to.isValid() ? to.addMSecs(999) : to;
    // A chosen search wins over the form, which may be selected at the same time.
    if (const auto search = selection->selectedSearch()) {
        QVError error;
        const auto found = search->recordsGroupedByDayForDateRange(from, end, &error);
        // A failed search is logged and gives no days, so the calendar turns up empty rather than
        // showing part of the result.
        if (!found) {
            qWarning().noquote() << "Calendar: the saved search's days could not be read:"
                                 << error.description();
            return days;
        }
        for (auto it = found->cbegin(); it != found->cend(); ++it) {
            MonthViewController::RecordList records;
            // Entries that aren't form entries are dropped, but their day stays in the map,
            // perhaps with an empty list.
            for (const QVariant& entry : it.value())
                if (auto record = std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>()))
                    records.append(record);
            days.insert(it.key(), records);
        }
        return days;
    }
    if (const auto form = selection->selectedForm())
        return QVFormQueries::recordsGroupedByDayForDateRange(form, from, end);
    return days;
}

// Reads a month from the settings, which may hold it as a date or as JSON date text. Any other
// type, a missing value included, gives an invalid date, and callers then fall back to the current
// moment.
QDateTime monthViewStoredDate(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QString)
        return docstore::JSONDate::fromText(value.toString());
    return {};
}

} // namespace

// Makes the workspace build a new controller for each context when it asks for the calendar's list
// pane.
void MonthViewController::registerPane()
{
    WorkspacePanes::registerListPane(QVViewMode::Calendar, [](const WorkspacePaneContext& context) {
        return std::make_shared<MonthViewController>(context);
    });
}

MonthViewController::MonthViewController(const WorkspacePaneContext& context)
    : SingleColumnListPane(context)
{
}

MonthViewController::~MonthViewController()
{
    // The observers capture this, so they have to go before the object does.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_calendarViewController) {
        // The calendar is cut off from this object before it is deleted, so nothing it does while
        // closing can call back into a controller that is being destroyed.
        m_calendarViewController->setDataSource(nullptr);
        m_calendarViewController->setDelegate(nullptr);
        delete m_calendarViewController.data();
    }
}

// The settings key of the shown month, one for each form. It is empty for no form or a form
// without an ID, and callers then neither read nor write the setting.
QString MonthViewController::monthSettingsKey(const std::shared_ptr<QVForm>& form)
{
    return form && !form->documentID().isEmpty() ? QStringLiteral("cal-month-") + form->documentID()
                                                 : QString();
}

QString MonthViewController::listStateSettingsKey(const std::shared_ptr<QVForm>& form)
{
    // "%@" is part of the key itself.
    return form && !form->documentID().isEmpty()
               ? QStringLiteral("cal-acc-state-%@") + form->documentID()
               : QString();
}

// --- The view ---

QWidget* MonthViewController::loadView()
{
    // Made before viewDidLoad runs, which puts the calendar into this container.
    m_calendarViewContainer = makePaneContainer(QStringLiteral("calendarViewContainer"));
    return makeSplitView(QStringLiteral("MonthViewController"), m_calendarViewContainer);
}

void MonthViewController::viewDidLoad()
{
    // No selection is set yet: a cleared day choice must not reload the list meanwhile.
    m_isStartingUp = true;
    // 1.
    m_calendarViewController = new QVCalendarViewController;
    // The delegate and data source are set before the calendar joins the container, so it can ask
    // for its content from the start.
    m_calendarViewController->setDelegate(this);
    m_calendarViewController->setDataSource(this);
    m_calendarViewController->addToContainerView(m_calendarViewContainer);
    // 3. Every posting arrives; the handler keeps those of the arrange-by field.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, RLN::dateValueUpdated, nullptr,
        [this](const qv::Notification& n) { refreshFromDateUpdate(n); });
    // A record added on the calendar falls on its day at once; a value typed into a record
    // may be the title a day shows. Neither moves the month, the chosen days or the list.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, RLN::recordAdded, nullptr, [this](const qv::Notification&) { refreshDays(true); });
    // No new grouping here: the days keep their records, and the reload just reads the titles
    // again.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, RLN::fieldValueChanged, nullptr,
        [this](const qv::Notification&) { refreshDays(false); });
    if (m_list)
        setRecordsListViewController(m_list);
}

// Rounds the divider up to a whole point, 200.2 to 201. Going through float first drops tiny
// excesses: 200.00000001 stays 200 instead of becoming 201.
double MonthViewController::constrainSplitPosition(double proposed)
{
    return double(std::ceil(float(proposed)));
}

// --- Selection ---

void MonthViewController::applySelection(const std::shared_ptr<QVSelection>& selection)
{
    // Comes first because the steps below work on the calendar that viewDidLoad makes.
    view();
    // Worked out before m_selection is replaced. The form and search are compared with the ones
    // applied last, so a change made inside the same selection object is noticed too.
    const bool formChanged = !m_selection || !selection ||
                             selection->selectedForm() != m_appliedForm ||
                             selection->selectedSearch() != m_appliedSearch;
    // 1.
    m_selection = selection;
    const auto form = selectedForm();
    m_appliedForm = form;
    m_appliedSearch = selection ? selection->selectedSearch() : nullptr;
    // A choice of days belongs to the form it was made on.
    if (formChanged && m_calendarViewController && m_calendarViewController->selectedFromDate().isValid()) {
        // Clearing the choice can come back as didSelectFromDate, which must not reload the list
        // while the new selection is half applied.
        m_isStartingUp = true;
        m_calendarViewController->setSelectedDate({});
    }
    m_isStartingUp = true;

    // 2.
    if (form && !form->arrangeByDateField()) {
        // A form without an arrange-by field gets its first date field, and this is saved with the
        // form. It happens before loadGrouping, so the groups are made with the field in place. A
        // form without date fields goes on without one.
        const auto dateFields = form->dateFields();
        if (!dateFields.isEmpty()) {
            form->setToOne(QStringLiteral("arrangeByDateField"), dateFields.first());
            QVError error;
            // A failed save is logged and doesn't stop the pane from showing the selection.
            if (!form->save(&error))
                qWarning().noquote() << "Calendar: the arrange-by field was not saved:"
                                     << error.description();
        }
    }
    // 3.
    loadGrouping();
    // 4. The month is stored by the form, also while a saved search is chosen.
    QDateTime month = IcuSupport::now();
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const QString key = monthSettingsKey(form);
    // Without a document, a key or a readable stored date the calendar opens on the current month.
    if (defaults && !key.isEmpty()) {
        const QDateTime stored = monthViewStoredDate(defaults->objectForKey(key));
        if (stored.isValid())
            month = stored;
    }
    applyListState();
    // 5.
    if (m_calendarViewController)
        m_calendarViewController->reloadHeader();
    // 6.
    const QPointer<QVCalendarViewController> calendar(m_calendarViewController);
    // Runs later on the main queue, when the pane and its calendar may be gone; the QPointer is
    // null then. The month is captured by value, so each queued call shows the month read for its
    // own selection.
    qv::DispatchQueue::main().async([calendar, month] {
        if (!calendar)
            return;
        calendar->setMonthDate(month, false);
        calendar->reloadData();
    });
    // 7.
    m_isStartingUp = false;
}

// Groups the records with both ends of the range open. The calendar's counts, titles and event
// marks are read from this map, so it has to be loaded again before the calendar reloads whenever
// records or their dates change.
void MonthViewController::loadGrouping()
{
    m_recordsGroupedByDay = monthViewGroupedByDay(m_selection, {}, {});
}

// Redraws the days, after making the groups anew when regroup is true. The shown month and the
// list stay as they are. Before the first selection there is nothing to show and the call does
// nothing.
void MonthViewController::refreshDays(bool regroup)
{
    if (!m_calendarViewController || !m_selection)
        return;
    if (regroup) {
        // The search holds records it found earlier; they are cleared so that the new grouping
        // doesn't start from a set without the added record.
        if (const auto search = m_selection->selectedSearch()) {
            search->setRecordsWithoutSections({});
            search->setRecords(std::nullopt);
        }
        loadGrouping();
    }
    m_calendarViewController->reloadData();
}

// Handles a changed date value in the arrange-by field: groups the records again, moves the
// calendar to the selected record's new date and applies the present choice of days once more.
// With no days chosen that last call reloads the whole list instead of filtering it.
void MonthViewController::refreshFromDateUpdate(const qv::Notification& notification)
{
    // 1.
    const auto form = selectedForm();
    const auto changed = notification.userInfo.value(RLN::dateFieldKey).value<docstore::ModelPtr>();
    const auto arrangeBy = form ? form->arrangeByDateField() : nullptr;
    // Compares the objects themselves, not their IDs. A change in another date field can't move a
    // record on this calendar, so it ends here.
    if (!changed || !arrangeBy || changed != std::static_pointer_cast<docstore::Model>(arrangeBy))
        return;
    // 2.
    if (const auto search = m_selection->selectedSearch()) {
        search->setRecordsWithoutSections({});
        search->setRecords(std::nullopt);
    }
    // 3.
    loadGrouping();
    // 4.
    QDateTime month = IcuSupport::now();
    // The calendar follows the record to its new month, so it doesn't vanish from view. With no
    // selected record, or a value without a readable date, the current month is shown.
    if (const auto record = m_selection->selectedFormEntry()) {
        const QVariant value = record->valueForField(arrangeBy);
        if (value.typeId() == QMetaType::QVariantMap) {
            const QDateTime date =
                docstore::JSONDate::fromText(value.toMap().value(QStringLiteral("date")).toString());
            if (date.isValid())
                month = date;
        }
    }
    // 5.
    if (m_calendarViewController) {
        m_calendarViewController->reloadHeader();
        m_calendarViewController->setMonthDate(month, false);
        m_calendarViewController->reloadData();
    }
    // 6. A filtered list shows the changed record on its new day.
    didSelectFromDate(m_calendarViewController, m_selectedFromDate, m_selectedToDate);
}

// --- The list pane ---

bool MonthViewController::showsListPane()
{
    // State 0 means the list is shown, 1 that it is hidden.
    return currentToggleAccessoryViewState() == 0;
}

void MonthViewController::applyListState()
{
    if (m_recordsViewContainer)
        m_recordsViewContainer->setVisible(showsListPane());
}

// The stored flag says hidden, not shown, so false leaves the list visible. Without a key there is
// no form to store it for, and the flag kept in memory answers.
int MonthViewController::currentToggleAccessoryViewState()
{
    const auto form = selectedForm();
    const QString key = listStateSettingsKey(form);
    if (key.isEmpty())
        return m_unsavedListHidden ? 1 : 0;
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    return defaults && defaults->boolForKey(key) ? 1 : 0;
}

void MonthViewController::didToggleAccessoryView(QVCalendarViewController*)
{
    const auto form = selectedForm();
    const QString key = listStateSettingsKey(form);
    // Read before the setting is written, since the same setting answers the question.
    const bool wasHidden = currentToggleAccessoryViewState() != 0;
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (key.isEmpty() || !defaults)
        m_unsavedListHidden = !wasHidden;
    else
        defaults->setBool(!wasHidden, key);
    // The list was hidden, so it is shown now, and the other way round.
    if (m_recordsViewContainer)
        m_recordsViewContainer->setVisible(wasHidden);
}

// --- WorkspaceListPane ---

void MonthViewController::formSelectionChanged(const std::shared_ptr<QVSelection>& selection)
{
    // Another form or search (or the same one chosen again): its list is whole until days
    // are chosen on its calendar, so the calendar drops its choice without a reload of its own.
    SingleColumnListPane::formSelectionChanged(selection);
    if (m_calendarViewController && m_calendarViewController->selectedFromDate().isValid()) {
        // The old value is put back rather than false, because this can run during start-up, when
        // the flag has to stay set until applySelection ends.
        const bool wasStartingUp = m_isStartingUp;
        m_isStartingUp = true;
        m_calendarViewController->setSelectedDate({});
        m_isStartingUp = wasStartingUp;
    }
}

// --- QVCalendarViewDataSource ---

std::optional<QVCalendarViewDataSource::ArrangeByObjects>
MonthViewController::objectsToArrangeByForCalendarViewController(QVCalendarViewController*)
{
    // With no form the menu gets its title key and no choices.
    ArrangeByObjects choices;
    choices.titleKey = QStringLiteral("name");
    const auto form = selectedForm();
    if (!form)
        return choices;
    // Each field is wrapped as a ModelPtr, the type didSelectArrangeByObject takes out of the
    // variant; another pointer type would come back null there.
    for (const auto& field : form->dateFields())
        choices.objects.append(QVariant::fromValue(docstore::ModelPtr(field)));
    if (const auto field = form->arrangeByDateField())
        choices.selectedObject = QVariant::fromValue(docstore::ModelPtr(field));
    return choices;
}

// Gives the month stored for the form, by the same rule as applySelection, or the current moment.
// The date is invalid while there is no selection.
QDateTime MonthViewController::initialDateForCalendarViewController(QVCalendarViewController*)
{
    if (!m_selection)
        return {};
    const QString key = monthSettingsKey(selectedForm());
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (defaults && !key.isEmpty()) {
        const QDateTime stored = monthViewStoredDate(defaults->objectForKey(key));
        if (stored.isValid())
            return stored;
    }
    return IcuSupport::now();
}

qsizetype MonthViewController::numberOfItemsForDate(QVCalendarViewController* calendar,
                                                    const QDateTime& date)
{
    if (!calendar || m_recordsGroupedByDay.isEmpty())
        return 0;
    // The groups are keyed by the noon of each day, so the date is turned into its noon before the
    // lookup. A day without a group gives an empty list and so 0.
    return m_recordsGroupedByDay.value(calendar->noonOfDate(date)).size();
}

std::optional<QVCalendarItemTitle> MonthViewController::titleForDate(QVCalendarViewController* calendar,
                                                                     const QDateTime& date,
                                                                     qsizetype row)
{
    if (!calendar)
        return std::nullopt;
    const RecordList records = m_recordsGroupedByDay.value(calendar->noonOfDate(date));
    // The row may be out of range if the groups changed after the calendar took its count; it then
    // gets no title.
    if (row < 0 || row >= records.size())
        return std::nullopt;
    const auto record = records[row];
    auto form = selectedForm();
    // The record's own form is preferred, so that its fields are read from the form they belong
    // to; the selected form stands in when it has none.
    if (const auto own = record->form())
        form = own;
    return titleForRecord(form, record, QColor());
}

// An invalid date for every record: the calendar gets titles from this pane, but no times.
QDateTime MonthViewController::timeForDate(QVCalendarViewController*, const QDateTime&, qsizetype)
{
    return {};
}

bool MonthViewController::hasEventForDate(QVCalendarViewController*, const QDateTime& date)
{
    // Looks the date up as it stands, without turning it into noon, so it has to be the exact key
    // of the day.
    return m_recordsGroupedByDay.contains(date);
}

// Builds a record's title: the text of a field, a coloured dot when the record's value has a
// colour in the pick list, and the record's own background. Without a form or record the title is
// empty.
QVCalendarItemTitle MonthViewController::titleForRecord(const std::shared_ptr<QVForm>& form,
                                                        const std::shared_ptr<QVFormEntry>& record,
                                                        const QColor& labelColour)
{
    QVCalendarItemTitle title;
    if (!form || !record)
        return title;
    // 2.
    auto field = form->firstField();
    if (field) {
        const QString type = field->fieldType();
        // These types have no text fit for a title, so the field at position 1 is used. If there
        // is none, the text stays empty.
        if (type == u"photo" || type == u"draw" || type == u"form" || type == u"signature")
            field = form->fieldAtPosition(1);
    }
    // 3.
    const QString text = field ? form->textForField(field, record, false) : QString();
    // 4.
    std::optional<QColor> marker;
    if (const auto colourField = form->recordColourField()) {
        const QVariant value = record->valueForField(colourField);
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
            if (const auto pickList = colourField->pickList()) {
                const QVariantMap colours = pickList->valuesColourMap();
                const auto it = colours.constFind(value.toString());
                // A value that isn't in the colour map gets no dot at all, while one whose colour
                // can't be read gets a transparent dot, which keeps its text in line with the
                // others.
                if (it != colours.cend()) {
                    const QColor colour = AppKitUtilities::colorFromHex(it.value().toString());
                    marker = colour.isValid() ? colour : QColor(Qt::transparent);
                }
            }
        }
    }
    // 5.
    if (marker) {
        title.text = QStringLiteral("● ") + text;
        QTextLayout::FormatRange range;
        range.start = 0;
        // Covers the dot and the space after it, each one UTF-16 unit, so the text itself keeps
        // the painter's colour.
        range.length = 2;
        range.format.setForeground(*marker);
        title.formats.append(range);
    } else {
        title.text = text;
        // Without a colour of its own the title takes the painter's text colour, which is the
        // label colour of the palette in use.
        if (labelColour.isValid() && !title.text.isEmpty()) {
            QTextLayout::FormatRange range;
            range.start = 0;
            range.length = int(title.text.size());
            range.format.setForeground(labelColour);
            title.formats.append(range);
        }
    }
    // 6.
    const QColor background = record->recordColour();
    // Added last and over the full length, dot included. It sets just the background, so the
    // foreground colours of the ranges before it still hold.
    if (background.isValid() && background.alpha() > 0 && !title.text.isEmpty()) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = int(title.text.size());
        range.format.setBackground(background);
        title.formats.append(range);
    }
    return title;
}

// --- QVCalendarViewDelegate ---

double MonthViewController::animationDurationForCalendarViewController(QVCalendarViewController*)
{
    return 0.3;
}

// Stores the month under the form's key, from where applySelection and the calendar's initial date
// read it back. Without a key or document it is kept in memory alone.
void MonthViewController::didChangeMonthDate(QVCalendarViewController*, const QDateTime& monthDate)
{
    m_currentMonthDate = monthDate;
    const QString key = monthSettingsKey(selectedForm());
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (defaults && !key.isEmpty())
        defaults->setObject(monthDate, key);
}

// Makes the chosen date field the form's arrange-by field, then renews groups, header, month and
// choice of days in that order, so the calendar reloads from groups made with the new field.
void MonthViewController::didSelectArrangeByObject(QVCalendarViewController* calendar,
                                                   const QVariant& object)
{
    const auto form = selectedForm();
    // The cast gives null for an empty variant as well as for an object that isn't a field.
    const auto field = std::dynamic_pointer_cast<QVField>(object.value<docstore::ModelPtr>());
    if (!form || !field) {
        // The menu's title item arranges by nothing new: the menu shows the field in use.
        if (calendar)
            calendar->reloadHeader();
        return;
    }
    // 1.
    form->setToOne(QStringLiteral("arrangeByDateField"), field);
    QVError error;
    if (!form->save(&error))
        qWarning().noquote() << "Calendar: the arrange-by field was not saved:" << error.description();
    // 2.
    m_recordsGroupedByDay.clear();
    // Done before the test for a calendar, so the groups match the new field even when there is
    // none to redraw.
    loadGrouping();
    if (!calendar)
        return;
    calendar->reloadHeader();
    // 3.
    calendar->setMonthDate(IcuSupport::now(), false);
    calendar->reloadData();
    // 4. The cleared choice gives the list its whole record set back.
    calendar->prepareDefaultValues();
}

// Two valid ends filter the list to those days; anything else gives it back its whole record set.
// The choice is kept before the list is looked at, so refreshFromDateUpdate can apply it again
// later even if no list was there.
void MonthViewController::didSelectFromDate(QVCalendarViewController*, const QDateTime& from,
                                            const QDateTime& to)
{
    // 1.
    if (m_selection)
        m_selection->setSelectedCalendarDate(from);
    m_selectedFromDate = from;
    m_selectedToDate = to;
    const auto list = m_list;
    if (!list || !m_selection)
        return;
    if (from.isValid() && to.isValid()) {
        // 2. The map of days is ordered by day, so the list's days ascend.
        const auto days = monthViewGroupedByDay(m_selection, from, to);
        // Two lists are filled side by side: rows has a title above each day's records, plain has
        // the records alone. Two days with 3 and 1 records give 6 rows but a record count of 4.
        FormEntryRows rows;
        FormEntryRows plain;
        for (auto it = days.cbegin(); it != days.cend(); ++it) {
            rows.append(FormEntryRow::title(DateUtilities::formatLongDate(it.key())));
            for (const auto& record : it.value()) {
                rows.append(FormEntryRow::record(record->documentID()));
                plain.append(FormEntryRow::record(record->documentID()));
            }
        }
        // Set before the rows go in, so the list knows they are a choice of days and not its full
        // set.
        list->setIsFilteringByDate(true);
        list->setSortedFormEntries(rows);
        list->setRecordsWithoutSections(plain);
        list->updateCalculationField();
        m_selection->setRecordCount(plain.size());
        list->updateRecordCount();
        if (list->presentation())
            list->presentation()->reloadData();
        // No record is left to select in these days, so observers are told to drop the one they
        // show.
        if (days.isEmpty())
            qv::NotificationCenter::defaultCenter().post(RLN::noRecordSelected, databaseDocument().get());
    } else {
        // 3.
        list->setIsFilteringByDate(false);
        // The filter flag is cleared in either case, but during start-up the reload is left out,
        // since the selection being applied isn't complete yet.
        if (!m_isStartingUp) {
            list->refreshFormEntries();
            if (list->presentation())
                list->presentation()->reloadData();
        }
    }
    // 4.
    list->selectSelectedRecord();
}
