/*
 * Offers the user's writable calendars and reminder lists beside the alert controls and turns the
 * picked date, title, note and repeat choice into an event or a reminder. The pane is built with
 * its controls disabled; setupCalendars then asks the store for access, and each answer fills one
 * pop-up. Events and reminders share one path, with the entity type choosing the controls, the
 * defaults key and the member list. Adding an item ends by closing the popover, which also commits
 * the date to the record.
 */
#include "recordeditor/DateFieldEntryViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace {

using qv::CalendarEntityType;

const QString kDefaultCalendarKey = QStringLiteral("default-calendar-id");
const QString kDefaultRemindersListKey = QStringLiteral("default-reminders-list-id");
// Marks the item to select once the pop-up is filled.
constexpr int kPreferredRole = Qt::UserRole + 1;
// Written as item data under kPreferredRole and sought again with findData, so the two uses must
// stay the same; items without it have no data under that role.
constexpr int kPreferredTag = 99;
constexpr qint64 kEventSeconds = 30 * 60;

// Used both for reading and for writing the remembered choice, which keeps the last calendar and
// the last reminder list apart.
QString defaultsKeyFor(CalendarEntityType type)
{
    return type == CalendarEntityType::Event ? kDefaultCalendarKey : kDefaultRemindersListKey;
}

} // namespace

// The index is the position in the repeat pop-up. Zero, the -1 of a combo box without a current
// item, and anything above 6 give no rule, so the added item happens once.
std::optional<qv::RecurrenceRule> DateFieldEntryViewController::recurrenceForRepeatIndex(int index)
{
    qv::RecurrenceRule rule;
    switch (index) {
    case 1: // every hour: calendars repeat by the day at most
    case 2:
        rule.frequency = qv::RecurrenceFrequency::Daily;
        break;
    case 3:
        // Weekdays are a weekly rule that names five days: an item on a Friday comes next on
        // Monday. Index 4 is weekly too but names no days.
        rule.frequency = qv::RecurrenceFrequency::Weekly;
        rule.daysOfWeek = {Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday, Qt::Friday};
        break;
    case 4:
        rule.frequency = qv::RecurrenceFrequency::Weekly;
        break;
    case 5:
        rule.frequency = qv::RecurrenceFrequency::Monthly;
        break;
    case 6:
        rule.frequency = qv::RecurrenceFrequency::Yearly;
        break;
    default:
        return std::nullopt;
    }
    return rule;
}

QWidget* DateFieldEntryViewController::makeCalendarPane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("calendarPane"));
    auto* grid = new QGridLayout(pane);
    grid->setContentsMargins(0, 8, 0, 0);
    // Makes one row and stores its controls in the members passed by reference, which is how
    // calendarAccessAnswered and addToCalendarOfType find them later. The name gives the object
    // names, so "calendars" yields calendarsPopupButton and calendarsAddButton.
    const auto row = [&](int at, const char* label, const char* buttonTitle, QPointer<QComboBox>& popup,
                         QPointer<QPushButton>& button, const QString& name) {
        popup = new QComboBox(pane);
        popup->setObjectName(name + QStringLiteral("PopupButton"));
        popup->setMinimumWidth(140);
        // Nothing to choose until the store answers.
        popup->setEnabled(false);
        button = new QPushButton(qv::localized(buttonTitle), pane);
        button->setObjectName(name + QStringLiteral("AddButton"));
        // In a dialog an auto-default button can be pressed by Return, which here belongs to
        // didPressReturn.
        button->setAutoDefault(false);
        button->setEnabled(false);
        grid->addWidget(new QLabel(qv::localized(label), pane), at, 0);
        grid->addWidget(popup, at, 1);
        grid->addWidget(button, at, 2);
    };
    row(0, "Calendar:", "Add to Calendar", m_calendarsPopupButton, m_addToCalendarButton,
        QStringLiteral("calendars"));
    row(1, "Reminders:", "Add to Reminders", m_reminderListsPopupButton, m_addToRemindersButton,
        QStringLiteral("reminderLists"));
    grid->setColumnStretch(1, 1);
    QObject::connect(m_addToCalendarButton, &QPushButton::clicked, this, [this] { addEventToCalendar(); });
    QObject::connect(m_addToRemindersButton, &QPushButton::clicked, this, [this] { addEventToReminders(); });
    return pane;
}

void DateFieldEntryViewController::setupCalendars()
{
    // A store set beforehand is kept. With neither that nor one from the document, both rows stay
    // disabled as they were made.
    if (!m_calendarEventStore)
        if (const auto document = databaseDocument())
            m_calendarEventStore = document->calendarEventStore();
    if (!m_calendarEventStore)
        return;
    const QPointer<DateFieldEntryViewController> self(this);
    // Access is asked for separately, so a refusal for reminders leaves the calendar row usable,
    // and the other way round.
    for (const CalendarEntityType type : {CalendarEntityType::Event, CalendarEntityType::Reminder})
        m_calendarEventStore->requestAccess(type, [self, type](bool granted) {
            // The popover may have closed (and this controller gone) before the answer came.
            if (self)
                self->calendarAccessAnswered(type, granted);
        });
}

void DateFieldEntryViewController::calendarAccessAnswered(CalendarEntityType type, bool granted)
{
    const bool events = type == CalendarEntityType::Event;
    QComboBox* popup = events ? m_calendarsPopupButton : m_reminderListsPopupButton;
    QPushButton* add = events ? m_addToCalendarButton : m_addToRemindersButton;
    // The controls are held by QPointer and read as null once the view is destroyed, even if the
    // controller is still there to receive the answer.
    if (!popup || !add || !m_calendarEventStore)
        return;
    if (!granted) {
        popup->setEnabled(false);
        add->setEnabled(false);
        return;
    }
    // Access has only just been granted, so the store is reset before its calendars and its
    // default are read.
    m_calendarEventStore->reset();
    // The member keeps the full list in the store's order, read-only calendars included; only the
    // local copy is sorted and filtered for the pop-up.
    QList<qv::CalendarInfo> calendars = m_calendarEventStore->calendars(type);
    (events ? m_calendarsForEventType : m_calendarsForRemindersType) = calendars;
    std::optional<qv::CalendarInfo> preferred = m_calendarEventStore->defaultCalendar(type);
    if (const auto document = databaseDocument())
        if (const auto defaults = document->documentDefaults()) {
            // A remembered identifier wins over the store's default, but only if the store still
            // finds it. The identifier of a deleted calendar leaves the default in place.
            const QString stored = defaults->objectForKey(defaultsKeyFor(type)).toString();
            if (!stored.isEmpty())
                if (auto remembered = m_calendarEventStore->calendarWithIdentifier(type, stored))
                    preferred = remembered;
        }
    std::stable_sort(calendars.begin(), calendars.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.title, b.title) < 0;
    });
    popup->clear();
    for (const qv::CalendarInfo& calendar : calendars) {
        // Skipping comes before the preferred check, so a read-only preferred calendar gets no
        // mark and the pop-up stays on its first item.
        if (!calendar.allowsContentModifications)
            continue;
        popup->addItem(calendar.title, calendar.identifier);
        if (preferred && calendar.identifier == preferred->identifier)
            popup->setItemData(popup->count() - 1, kPreferredTag, kPreferredRole);
    }
    if (popup->count() == 0) {
        // Nothing writable: make a calendar of our own, and offer it only once it is on disk,
        // since items added to a calendar that was never saved would be lost.
        QString error;
        if (const auto made = m_calendarEventStore->createCalendar(type, QStringLiteral("Quorvel"),
                                                                   QColor(Qt::blue), &error)) {
            (events ? m_calendarsForEventType : m_calendarsForRemindersType).append(*made);
            // This item needs no mark: it is the only one, and a combo box selects the first item
            // added to it.
            popup->addItem(made->title, made->identifier);
        } else {
            // The pop-up is still empty here, so the count below disables both controls.
            qInfo("The calendar could not be made: %s", qPrintable(error));
        }
    }
    const bool usable = popup->count() > 0;
    popup->setEnabled(usable);
    add->setEnabled(usable);
    const QPointer<QComboBox> guarded(popup);
    // The selection waits for a later turn of the main queue, by which time the popover may have
    // closed; hence the guarded pointer. Without a marked item findData gives -1 and the current
    // item stays.
    qv::DispatchQueue::main().async([guarded] {
        if (!guarded)
            return;
        const int at = guarded->findData(kPreferredTag, kPreferredRole);
        if (at >= 0)
            guarded->setCurrentIndex(at);
    });
}

// The selection's form and record come before the record this controller was given. A missing
// document, form or record goes into the link as an empty identifier.
QString DateFieldEntryViewController::recordLink() const
{
    const auto document = databaseDocument();
    const auto form = m_selection && m_selection->selectedForm()
                          ? m_selection->selectedForm()
                          : (m_selectedFormEntry ? m_selectedFormEntry->form() : nullptr);
    const auto record = m_selection && m_selection->selectedFormEntry() ? m_selection->selectedFormEntry()
                                                                        : m_selectedFormEntry;
    return QVFormEntry::recordViewLink(document ? document->documentID() : QString(),
                                       form ? form->documentID() : QString(),
                                       record ? record->documentID() : QString());
}

void DateFieldEntryViewController::addEventToCalendar()
{
    addToCalendarOfType(CalendarEntityType::Event);
}

void DateFieldEntryViewController::addEventToReminders()
{
    addToCalendarOfType(CalendarEntityType::Reminder);
}

void DateFieldEntryViewController::addToCalendarOfType(CalendarEntityType type)
{
    const bool event = type == CalendarEntityType::Event;
    QComboBox* popup = event ? m_calendarsPopupButton : m_reminderListsPopupButton;
    // Without a store or a picker nothing is added, yet the popover is still closed below.
    if (m_calendarEventStore && m_datePicker) {
        const QString link = recordLink();
        const QString note = m_alertNoteTextView ? m_alertNoteTextView->toPlainText() : QString();
        qv::CalendarItem item;
        item.title = m_alertTitleField ? m_alertTitleField->text() : QString();
        item.url = QUrl(link);
        item.recurrence = recurrenceForRepeatIndex(
            m_repeatOptionsPopupButton ? m_repeatOptionsPopupButton->currentIndex() : 0);
        const QDateTime picked = m_datePicker->dateTime().toLocalTime();
        if (event) {
            item.notes = note;
            item.start = picked;
            // A date picked at 14:00 gives an event from 14:00 to 14:30; near midnight the end
            // falls on the next day.
            item.end = picked.addSecs(kEventSeconds);
        } else {
            // A reminder carries the link in its notes as well as in its url: the note "Call back"
            // becomes that text, a line break and the link.
            item.notes = note + QLatin1Char('\n') + link;
            item.due = QDateTime(picked.date(), picked.time(), Qt::LocalTime);
        }
        QString identifier = popup ? popup->currentData().toString() : QString();
        // The chosen identifier is remembered before the save, so the choice holds even if the
        // save fails. An empty pop-up falls back to the store's default, which is not remembered;
        // with no default either, the identifier goes to saveItem empty.
        if (!identifier.isEmpty()) {
            if (const auto document = databaseDocument())
                if (const auto defaults = document->documentDefaults())
                    defaults->setObject(identifier, defaultsKeyFor(type));
        } else if (const auto fallback = m_calendarEventStore->defaultCalendar(type)) {
            identifier = fallback->identifier;
        }
        QString error;
        if (!m_calendarEventStore->saveItem(type, identifier, item, &error)) {
            AlertRequest request;
            request.style = AlertRequest::Warning;
            request.messageText = event ? qv::localized("The event could not be added to the calendar.")
                                        : qv::localized("The reminder could not be added to the list.");
            request.informativeText = error;
            // The sheet is attached to the window behind the popover, because the popover itself
            // closes just below.
            if (m_popover && m_popover->parentWidget())
                request.sheetParent = m_popover->parentWidget()->window();
            AlertPresenter::shared()->present(request, {});
        }
    }
    closePopover();
}
