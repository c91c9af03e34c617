#pragma once

#include "base/QVBaseViewController.h"
#include "calendar/CalendarEventStore.h"
#include "widgets/QVDatePicker.h"
#include "widgets/QVPopover.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QVField;
class QVFormEntry;
class QVSelection;

// The date popover: edits one date, time or date-and-time value of a record. A date field
// shows a month calendar, a time field a time of day, a date-and-time field both plus the
// alert (on/off, repeat, note, title). Closing the popover, however it closes, commits: the
// value goes back to the requester (a record editor row or a layout item), or straight into
// the record when none is left; calculations are recomputed, the document saved, alerts
// scheduled or cancelled, and the change announced. Now and Clear close it too.
//
// A date-and-time popover also adds its date to one of the user's calendars as a 30-minute
// event, or to a reminder list as a reminder, linked back to the record; the calendar and list
// last used are remembered per document.
//
// Made per opening by the record view; it deletes itself after the commit. Main thread only.
class DateFieldEntryViewController : public QVBaseViewController, public QVDatePickerDelegate
{
    Q_OBJECT
public:
    explicit DateFieldEntryViewController(QObject* parent = nullptr);
    ~DateFieldEntryViewController() override;

    void setActionedField(const std::shared_ptr<QVField>& field) { m_actionedField = field; }
    std::shared_ptr<QVField> actionedField() const { return m_actionedField; }
    void setActionedDateValue(const std::optional<QDateTime>& date) { m_actionedDateValue = date; }
    std::optional<QDateTime> actionedDateValue() const { return m_actionedDateValue; }
    void setSelection(const std::shared_ptr<QVSelection>& selection) { m_selection = selection; }
    void setSelectedFormEntry(const std::shared_ptr<QVFormEntry>& record) { m_selectedFormEntry = record; }
    std::shared_ptr<QVFormEntry> selectedFormEntry() const { return m_selectedFormEntry; }
    // Reads the request: "fieldValue" (a dictionary, completed and handed back), "tableCellIndex"
    // and "object" (the requester, held weakly).
    void setupDatePopover(const QVariantMap& request);
    std::optional<QVariantMap> actionedFieldValue() const { return m_actionedFieldValue; }
    bool alertWasOn() const { return m_alertWasOn; }
    QObject* requester() const { return m_requester; }

    // Shows the popover beside `rect` of `anchor`; the controller is committed and released
    // when it closes.
    void showFrom(QWidget* anchor, const QRect& rect);
    QVPopover* popover() const { return m_popover; }

    // Controls (null where the field type has none).
    QVDatePicker* datePicker() const { return m_datePicker; }
    QCheckBox* alertOnOffButton() const { return m_alertOnOffButton; }
    QComboBox* repeatOptionsPopupButton() const { return m_repeatOptionsPopupButton; }
    QPlainTextEdit* alertNoteTextView() const { return m_alertNoteTextView; }
    QLineEdit* alertTitleField() const { return m_alertTitleField; }
    QPushButton* nowButton() const { return m_nowButton; }
    QPushButton* clearButton() const { return m_clearButton; }

    // The picker's date, normalised for the field type.
    void selectDate();
    // Now (for the field type), then closes.
    void setCurrentDate();
    // No date and no value, then closes.
    void clearCurrentDate();
    void didPressReturn() override;
    // The commit; runs once, when the popover hides.
    void popoverDidClose();

    // The calendar side (date-and-time popovers only): asks for access to events and to
    // reminders; each answer, on a later turn, fills or disables its pop-up and add button.
    void setupCalendars();
    // Add the picked date to the chosen calendar or list, then close (and commit). A failed
    // save is reported; the popover still closes.
    void addEventToCalendar();
    void addEventToReminders();
    // The rule an added item repeats by, from the index of the repeat pop-up.
    static std::optional<qv::RecurrenceRule> recurrenceForRepeatIndex(int index);

    // The document's store unless one was given.
    void setCalendarEventStore(std::shared_ptr<qv::CalendarEventStore> store) { m_calendarEventStore = std::move(store); }
    std::shared_ptr<qv::CalendarEventStore> calendarEventStore() const { return m_calendarEventStore; }
    QList<qv::CalendarInfo> calendarsForEventType() const { return m_calendarsForEventType; }
    QList<qv::CalendarInfo> calendarsForRemindersType() const { return m_calendarsForRemindersType; }
    // Items carry the calendar identifier as their data.
    QComboBox* calendarsPopupButton() const { return m_calendarsPopupButton; }
    QComboBox* reminderListsPopupButton() const { return m_reminderListsPopupButton; }
    QPushButton* addToCalendarButton() const { return m_addToCalendarButton; }
    QPushButton* addToRemindersButton() const { return m_addToRemindersButton; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QString fieldType() const;
    void closePopover();
    void reportSaveFailure(const QString& description) const;
    QWidget* makeCalendarPane(QWidget* parent);
    void calendarAccessAnswered(qv::CalendarEntityType type, bool granted);
    void addToCalendarOfType(qv::CalendarEntityType type);
    QString recordLink() const;

    std::shared_ptr<QVField> m_actionedField;
    std::optional<QDateTime> m_actionedDateValue;
    std::optional<QDateTime> m_openedDateValue;
    std::optional<QVariantMap> m_actionedFieldValue;
    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVFormEntry> m_selectedFormEntry;
    QPointer<QObject> m_requester;
    QVariant m_actionedTableCellIndex;
    bool m_alertWasOn = false;
    bool m_committed = false;
    QPointer<QVPopover> m_popover;
    QPointer<QVDatePicker> m_datePicker;
    QPointer<QCheckBox> m_alertOnOffButton;
    QPointer<QComboBox> m_repeatOptionsPopupButton;
    QPointer<QPlainTextEdit> m_alertNoteTextView;
    QPointer<QLineEdit> m_alertTitleField;
    QPointer<QPushButton> m_nowButton;
    QPointer<QPushButton> m_clearButton;
    std::shared_ptr<qv::CalendarEventStore> m_calendarEventStore;
    QList<qv::CalendarInfo> m_calendarsForEventType;
    QList<qv::CalendarInfo> m_calendarsForRemindersType;
    QPointer<QComboBox> m_calendarsPopupButton;
    QPointer<QComboBox> m_reminderListsPopupButton;
    QPointer<QPushButton> m_addToCalendarButton;
    QPointer<QPushButton> m_addToRemindersButton;
};
