/*
 * Builds the date popover, follows the user's edits and writes the result back once. The setters
 * and setupDatePopover must run before showFrom, since the field type decides which controls are
 * made. While the popover is open, m_actionedDateValue holds the date as edited so far, and the
 * alert controls hold their own state until the end. Return, Now, Clear and the calendar buttons
 * go through closePopover, and popoverDidClose then gathers everything, lets
 * DatePopoverCommit::decide choose the outcome and carries it out.
 */
#include "recordeditor/DateFieldEntryViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/DocumentWindow.h"
#include "base/MainWindowNotifications.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/DatePopoverCommit.h"
#include "recordeditor/FieldValueRequester.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/DateUtilities.h"
#include "utilities/QVConstants.h"
#include "widgets/QVPopover.h"

#include "docstore/model/JSONDate.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QUuid>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kDateFieldEntryDateKey = QStringLiteral("date");

// Takes the date from a dictionary's "date" entry or from a plain string. Any other type leaves
// the text empty, which ends as no date, just like text that cannot be parsed.
std::optional<QDateTime> dateFieldEntryDateOf(const QVariant& value)
{
    QString text;
    if (value.typeId() == QMetaType::QVariantMap)
        text = value.toMap().value(kDateFieldEntryDateKey).toString();
    else if (value.typeId() == QMetaType::QString)
        text = value.toString();
    const QDateTime date = docstore::JSONDate::fromText(text);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

DateFieldEntryViewController::DateFieldEntryViewController(QObject* parent)
    : QVBaseViewController(parent)
{}

// The connections are cut first so that a closing popover cannot call into a controller being
// destroyed. The popover goes by deleteLater because it may still be in the middle of emitting a
// signal.
DateFieldEntryViewController::~DateFieldEntryViewController()
{
    if (m_popover) {
        QObject::disconnect(m_popover, nullptr, this, nullptr);
        m_popover->deleteLater();
    }
}

// Without a field this is an empty string, which the callers treat like any type other than "date"
// and "time": as date and time.
QString DateFieldEntryViewController::fieldType() const
{
    return m_actionedField ? m_actionedField->fieldType() : QString();
}

void DateFieldEntryViewController::setupDatePopover(const QVariantMap& request)
{
    m_requester = request.value(QStringLiteral("object")).value<QObject*>();
    m_actionedTableCellIndex = request.value(QStringLiteral("tableCellIndex"));
    const QVariant value = request.value(QStringLiteral("fieldValue"));
    if (value.typeId() == QMetaType::QVariantMap) {
        m_actionedFieldValue = value.toMap();
        // Kept apart from the check box, which the user may change, so that the commit can compare
        // the alert's state before and after.
        m_alertWasOn = m_actionedFieldValue->value(QStringLiteral("alert")).toBool();
    } else {
        // A value that is not a dictionary becomes an empty dictionary rather than none, because
        // none is what clearCurrentDate uses to say the value was removed.
        m_actionedFieldValue = QVariantMap();
        m_alertWasOn = false;
    }
}

QWidget* DateFieldEntryViewController::loadView()
{
    const QString type = fieldType();
    auto* view = new QWidget;
    view->setObjectName(type == u"date"   ? QStringLiteral("dateView")
                        : type == u"time" ? QStringLiteral("timeView")
                                          : QStringLiteral("dateTimeView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    column->addLayout(top);
    // Only the two exact names give a reduced picker; any other field type gets the full one with
    // the alert pane.
    const auto elements = type == u"date"   ? QVDatePicker::Date
                          : type == u"time" ? QVDatePicker::Time
                                            : QVDatePicker::DateAndTime;
    m_datePicker = new QVDatePicker(elements, view);
    m_datePicker->setObjectName(QStringLiteral("datePicker"));
    top->addWidget(m_datePicker, 0, Qt::AlignTop);
    // For date and time fields the alert and calendar members stay null. Code that reads them
    // later tests for that, so new uses need the same test.
    if (elements == QVDatePicker::DateAndTime) {
        auto* alert = new QWidget(view);
        alert->setObjectName(QStringLiteral("alertPane"));
        auto* form = new QFormLayout(alert);
        form->setContentsMargins(8, 0, 0, 0);
        m_alertOnOffButton = new QCheckBox(qv::localized("Alert"), alert);
        m_alertOnOffButton->setObjectName(QStringLiteral("alertOnOffButton"));
        form->addRow(m_alertOnOffButton);
        m_repeatOptionsPopupButton = new QComboBox(alert);
        m_repeatOptionsPopupButton->setObjectName(QStringLiteral("repeatOptionsPopupButton"));
        // The localized text is shown and the plain option kept as item data, but the commit and
        // recurrenceForRepeatIndex work with the index. Reordering the options would therefore
        // change what stored values mean.
        for (const QString& option : QVConstants::alertRepeatOptions())
            m_repeatOptionsPopupButton->addItem(qv::localized(option.toUtf8().constData()), option);
        form->addRow(qv::localized("Repeat:"), m_repeatOptionsPopupButton);
        m_alertTitleField = new QLineEdit(alert);
        m_alertTitleField->setObjectName(QStringLiteral("alertTitleField"));
        form->addRow(qv::localized("Title:"), m_alertTitleField);
        m_alertNoteTextView = new QPlainTextEdit(alert);
        m_alertNoteTextView->setObjectName(QStringLiteral("alertNoteTextView"));
        // Tab moves on to the next control instead of putting a tab character into the note.
        m_alertNoteTextView->setTabChangesFocus(true);
        m_alertNoteTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_alertNoteTextView->setMinimumWidth(200);
        form->addRow(qv::localized("Note:"), m_alertNoteTextView);
        form->addRow(makeCalendarPane(alert));
        top->addWidget(alert, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_clearButton = new QPushButton(qv::localized("Clear"), view);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setAutoDefault(false);
    m_nowButton = new QPushButton(type == u"date" ? qv::localized("Today") : qv::localized("Now"), view);
    m_nowButton->setObjectName(QStringLiteral("nowButton"));
    m_nowButton->setAutoDefault(false);
    buttons->addWidget(m_clearButton);
    buttons->addWidget(m_nowButton);
    column->addLayout(buttons);
    QObject::connect(m_clearButton, &QPushButton::clicked, this, [this] { clearCurrentDate(); });
    QObject::connect(m_nowButton, &QPushButton::clicked, this, [this] { setCurrentDate(); });
    return view;
}

void DateFieldEntryViewController::viewDidLoad()
{
    m_datePicker->setPickerDelegate(this);
    // The value is read again: a value without a readable date opens on now, which is written
    // into the record at once and saved with the commit.
    const QVariant value = m_selectedFormEntry && m_actionedField
                               ? m_selectedFormEntry->valueForField(m_actionedField)
                               : QVariant();
    if (const auto date = dateFieldEntryDateOf(value.typeId() == QMetaType::QVariantMap ? value : QVariant())) {
        m_actionedDateValue = date;
    } else {
        m_actionedDateValue = QDateTime::currentDateTime();
        if (m_selectedFormEntry && m_actionedField)
            m_selectedFormEntry->setValue(*m_actionedDateValue, m_actionedField);
    }
    // Taken after the fallback to now, so this is the date the popover opened on, whether or not
    // the record had one. The commit receives it next to the edited date.
    m_openedDateValue = m_actionedDateValue;
    m_datePicker->setDateTime(*m_actionedDateValue);
    // Connected only after the picker has its first date, so filling it does not run selectDate
    // and an untouched date keeps its exact value.
    QObject::connect(m_datePicker, &QVDatePicker::dateTimeChanged, this, [this] { selectDate(); });
    if (m_alertOnOffButton) {
        // The alert controls are made together in loadView, so testing the check box covers the
        // other three.
        const QVariantMap values = m_actionedFieldValue.value_or(QVariantMap());
        m_alertOnOffButton->setChecked(values.value(QStringLiteral("alert")).toBool());
        m_alertNoteTextView->setPlainText(values.value(QStringLiteral("note")).toString());
        const int repeat = values.value(QStringLiteral("repeat")).toInt();
        // A missing or unreadable repeat converts to 0, and a number outside the list is replaced
        // by 0: with seven options a stored 9 selects the first.
        m_repeatOptionsPopupButton->setCurrentIndex(
            repeat >= 0 && repeat < m_repeatOptionsPopupButton->count() ? repeat : 0);
        // Tests for the key, not for text, so a title the user emptied stays empty. Only a value
        // that has no title at all is offered the text of the form's first field.
        if (values.contains(QStringLiteral("title"))) {
            m_alertTitleField->setText(values.value(QStringLiteral("title")).toString());
        } else if (m_selectedFormEntry) {
            const auto form = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                         : m_selectedFormEntry->form();
            if (form)
                m_alertTitleField->setText(form->textForField(form->firstField(), m_selectedFormEntry, true));
        }
        // Comes last because the answers fill pop-ups that must exist, and only here because the
        // other field types have no calendar pane.
        setupCalendars();
    }
}

void DateFieldEntryViewController::showFrom(QWidget* anchor, const QRect& rect)
{
    // Asked for first: the picker focused at the end is created with the view.
    QWidget* content = view();
    m_popover = new QVPopover(anchor ? anchor->window() : nullptr);
    m_popover->setObjectName(QStringLiteral("datePopover"));
    m_popover->setContentWidget(content);
    // Sized before it is shown, so that it is placed beside the anchor with its final size.
    m_popover->adjustSize();
    // This carries a close that none of the buttons started to the same commit.
    QObject::connect(m_popover, &QVPopover::closed, this, [this] { popoverDidClose(); });
    m_popover->showRelativeToRect(rect, anchor, Qt::RightEdge);
    m_datePicker->setFocus(Qt::PopupFocusReason);
}

// Runs on each change of the picker and again on Return. The picker keeps what it shows; only the
// pending value is reduced to its date or time part.
void DateFieldEntryViewController::selectDate()
{
    if (!m_datePicker)
        return;
    const QDateTime picked = m_datePicker->dateTime();
    const QString type = fieldType();
    if (type == u"date")
        m_actionedDateValue = DateUtilities::dateOnlyFromDate(picked);
    else if (type == u"time")
        m_actionedDateValue = DateUtilities::exactTimeOnlyFromDate(picked);
    else
        m_actionedDateValue = picked;
}

// Reads the clock rather than the picker, and leaves the picker as it is since the popover closes
// at once.
void DateFieldEntryViewController::setCurrentDate()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString type = fieldType();
    m_actionedDateValue = type == u"date"   ? DateUtilities::dateOnlyFromDate(now)
                          : type == u"time" ? DateUtilities::exactTimeOnlyFromDate(now)
                                            : now;
    closePopover();
}

void DateFieldEntryViewController::clearCurrentDate()
{
    // Both are reset, so the commit sees neither a date nor the old dictionary with its alert
    // keys.
    m_actionedDateValue.reset();
    m_actionedFieldValue.reset();
    closePopover();
}

void DateFieldEntryViewController::didPressReturn()
{
    // The picker is read even if nothing changed. Return on an untouched date field thus hands on
    // the date-only form, while simply closing hands on the date as it was opened.
    selectDate();
    closePopover();
}

// A visible popover commits through its closed signal. One that is hidden or was never made would
// send none, so the commit is called directly.
void DateFieldEntryViewController::closePopover()
{
    if (m_popover && m_popover->isVisible())
        m_popover->close();
    else
        popoverDidClose();
}

void DateFieldEntryViewController::reportSaveFailure(const QString& description) const
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("The change could not be saved.");
    request.informativeText = description;
    // The popover is already closing, so the sheet goes on the window behind it; without a popover
    // the request has no sheet parent.
    if (m_popover && m_popover->parentWidget())
        request.sheetParent = m_popover->parentWidget()->window();
    AlertPresenter::shared()->present(request, {});
}

// The steps build on each other: decide, adjust notifications and the alert count, write the
// value, recalculate, save, then announce. Recalculating before the write would use the old value,
// and saving earlier would miss the results.
void DateFieldEntryViewController::popoverDidClose()
{
    if (m_committed)
        return;
    // Set before any work, so a second call, even one made during the commit, returns at once and
    // the alert count is not changed twice.
    m_committed = true;
    const auto record = m_selectedFormEntry;
    const auto field = m_actionedField;
    DatePopoverCommit::Input in;
    in.fieldType = fieldType();
    in.date = m_actionedDateValue;
    in.values = m_actionedFieldValue;
    in.openedDate = m_openedDateValue;
    in.alertWasOn = m_alertWasOn;
    // With no alert controls the input says alert off, repeat index 0 and empty texts.
    in.alertOn = m_alertOnOffButton && m_alertOnOffButton->isChecked();
    in.repeatIndex = m_repeatOptionsPopupButton ? m_repeatOptionsPopupButton->currentIndex() : 0;
    in.note = m_alertNoteTextView ? m_alertNoteTextView->toPlainText() : QString();
    in.title = m_alertTitleField ? m_alertTitleField->text() : QString();
    in.notificationsAvailable = qv::UserNotificationCenter::shared() != nullptr;
    const DatePopoverCommit out = DatePopoverCommit::decide(in);
    // The decided values replace the pending ones, so the accessors report what was committed.
    m_actionedDateValue = out.date;
    m_actionedFieldValue = out.values;

    if (record && field) {
        const QString recordId = record->documentID();
        const QString fieldId = field->documentID();
        // Cancelling goes by record and field, so it must come before scheduling; afterwards it
        // could take the new notification along.
        if (out.cancelAlert)
            cancelNotificationsForFormEntryIdFieldId(recordId, fieldId);
        // Relies on decide leaving scheduleAlert false when notificationsAvailable is false,
        // because shared() is null in that case.
        if (out.scheduleAlert && out.date) {
            qv::UserNotification notification;
            // The identifier is new for each notification and says nothing about its origin; the
            // record and field ids in userInfo do that.
            notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
            notification.title = in.title;
            notification.body = in.note;
            notification.fireDate = DatePopoverCommit::alertFireDate(*out.date);
            const auto form = record->form();
            notification.userInfo = {{QStringLiteral("QVFormEntryId"), recordId},
                                     {QStringLiteral("QVFieldId"), fieldId},
                                     {QStringLiteral("QVFormId"), form ? form->documentID() : QString()},
                                     {QStringLiteral("subtitle"), form ? form->name() : QString()},
                                     {QStringLiteral("actionButtonTitle"), qv::localized("View Record")}};
            qv::UserNotificationCenter::shared()->scheduleNotification(notification);
        }
        // The change is signed, while the record's methods take an amount: -1 becomes a decrease
        // by 1, and 0 calls neither.
        if (out.alertCountChange > 0)
            record->increaseAlertCountBy(out.alertCountChange);
        else if (out.alertCountChange < 0)
            record->decreaseAlertCountBy(-out.alertCountChange);
    }

    // Null if the requester has been destroyed or does not implement the interface; the value is
    // then written straight into the record below.
    auto* requester = m_requester ? dynamic_cast<FieldValueRequester*>(m_requester.data()) : nullptr;
    if (requester) {
        requester->updateFieldValueForDate(out.date, out.values);
    } else if (record && field) {
        // No dictionary is stored as an invalid QVariant, which is how a cleared date reaches the
        // record.
        record->setValue(out.values ? QVariant(*out.values) : QVariant(), field);
    }
    if (record && field) {
        record->updateCalculationResultForField(field);
        // If the field belongs to a table, the parent record may calculate from that table, so its
        // results are renewed too.
        if (const auto table = field->tableField())
            if (const auto parent = record->parentRecord())
                parent->updateCalculationResultForField(table);
        QVError error;
        // The save stands first in the condition so that it runs in either case; the requester
        // only decides whether a failure is reported here.
        if (!QVBaseModel::saveAllModelsInDatabase(record->database(), &error) && !requester)
            reportSaveFailure(error.description());
    }

    const auto document = databaseDocument();
    auto& center = qv::NotificationCenter::defaultCenter();
    DocumentWindow* window = document ? document->mainWindowController() : nullptr;
    center.post(QVMainWindowNotifications::alertsUpdated, window);
    center.post(RecordListNotifications::numberValueChanged, document.get());
    center.post(RecordListNotifications::fieldValueChanged, m_selection.get());
    QVariantMap info{{QStringLiteral("dateField"), QVariant::fromValue(docstore::ModelPtr(field))}};
    // A cleared date leaves "dateValue" out of the info, so observers must expect the key to be
    // missing.
    if (out.date)
        info.insert(QStringLiteral("dateValue"), *out.date);
    center.post(RecordListNotifications::dateValueUpdated, field.get(), info);
    // Held weakly so that the queued notice does not keep a closing document alive; if it is gone,
    // the notice is posted with a null sender.
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    qv::DispatchQueue::main().async([weakDocument] {
        const auto doc = weakDocument.lock();
        qv::NotificationCenter::defaultCenter().post(
            RecordListNotifications::layoutViewNeedsDisplay,
            doc ? doc->mainWindowController() : nullptr);
    });
    // Deferred because this may be running inside a signal from the popover or one of its buttons,
    // with this controller's handlers still on the stack.
    deleteLater();
}
