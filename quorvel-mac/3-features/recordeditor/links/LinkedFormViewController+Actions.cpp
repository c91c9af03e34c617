/*
 * Carries out what the buttons beside a linked-records field ask for: pick records to link, add
 * one, open one, unlink or delete. Picking, adding and opening do nothing without a document and a
 * linked form. A change of links normally runs the same course: the record's cached list is
 * dropped, reload() fetches it anew, and then the to-one text, host row, labels and buttons are
 * refreshed. The open picker lives in two members, its controller and its popover, and callbacks
 * that may arrive late first check that the object they belong to is still there.
 */
#include "recordeditor/links/LinkedFormViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "recordeditor/LinkedRecordNavigation.h"
#include "base/DocumentWindow.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "recordeditor/links/FormCellController.h"
#include "recordeditor/links/LinkedFormTableModel.h"
#include "grid/SGTableGrid.h" // the list header needs the grid complete
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVPopover.h"
#include "widgets/QVTableView.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <utility>
#include <QtWidgets/QLabel>

// The picker's delegate: the controller, held weakly.
class LinkedFormPickerDelegate : public RecordSelectionDelegate
{
public:
    explicit LinkedFormPickerDelegate(LinkedFormViewController* owner) : m_owner(owner) {}
    void didSelectRecords() override
    {
        if (m_owner)
            m_owner->didSelectRecords();
    }

private:
    // The picker is released at a later turn of the event loop and can outlive the controller;
    // this pointer then reads null and a late choice is ignored.
    QPointer<LinkedFormViewController> m_owner;
};

// Both members are emptied before the popover is closed. The closed handler set in
// selectLinkedRecords() then finds no matching controller and returns, so the picker is not
// released twice. With nothing open the call does nothing, which lets the destructor make it
// unconditionally.
void LinkedFormViewController::closePicker()
{
    if (m_recordsListViewController)
        m_recordsListViewController->setDelegate({});
    QPointer<QVPopover> popover = m_recordsListPopover;
    m_recordsListPopover = nullptr;
    // The picker may be the caller (it reports a confirmed choice): it goes at the next turn.
    if (auto picker = std::exchange(m_recordsListViewController, nullptr))
        QMetaObject::invokeMethod(
            qApp, [picker] { Q_UNUSED(picker); }, Qt::QueuedConnection);
    if (popover)
        popover->close();
}

// Works as a toggle: an open popover is closed, otherwise a picker is set up with the link's
// field, its record and the IDs already linked. Confirmed choices come back through the delegate
// to didSelectRecords().
void LinkedFormViewController::selectLinkedRecords(QWidget* sender)
{
    // A second press closes the picker without linking anything.
    if (m_recordsListPopover) {
        closePicker();
        return;
    }
    const auto form = linkedForm();
    const auto document = databaseDocument();
    if (!form || !m_formEntry || !document)
        return;
    auto picker = FormEntrySingleColumnViewController::create();
    // Created once and reused for later pickers; this member keeps it alive between openings.
    if (!m_pickerDelegate)
        m_pickerDelegate = std::make_shared<LinkedFormPickerDelegate>(this);
    picker->setDelegate(m_pickerDelegate);
    QStringList linked;
    if (m_linkedFormEntries)
        for (const auto& record : *m_linkedFormEntries)
            linked.append(record->documentID());
    picker->setLinkedRecords(linked);
    picker->setLinkedFromField(m_field);
    picker->setLinkedFromFormEntry(m_formEntry);
    picker->setIsSelectingRecords(true);
    picker->setDatabaseDocument(document);
    auto selection = std::make_shared<QVSelection>();
    selection->setLinkFromField(m_field);
    selection->setLinkFromFormEntry(m_formEntry);
    selection->setSelectedForm(form);
    picker->setSelection(selection);
    picker->setSelectedForm(form);
    m_recordsListViewController = picker;
    // Without a sender there is nothing to anchor a popover to. The prepared picker stays in its
    // member, and since the toggle above tests the popover alone, the next call builds a fresh
    // one.
    if (!sender)
        return;
    auto* popover = new QVPopover(sender->window());
    popover->setObjectName(QStringLiteral("linkedRecordsPicker"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setContentWidget(picker->view());
    popover->setContentSize({250, 480});
    picker->formSelectionChanged(selection);
    picker->showLinkableRecords();
    m_recordsListPopover = popover;
    // Captured weakly so that the connection does not keep the picker alive for as long as the
    // popover exists.
    const std::weak_ptr<FormEntrySingleColumnViewController> weakPicker = picker;
    connect(popover, &QVPopover::closed, this, [this, weakPicker] {
        // The comparison tells this popover's picker from a newer one: a popover that closes after
        // another picker has taken the member must not clear the newer one's state.
        const auto closing = weakPicker.lock();
        if (!closing || closing != m_recordsListViewController)
            return;
        // The popover still holds the view; it goes with the popover.
        closing->setDelegate({});
        m_recordsListPopover = nullptr;
        if (auto picker = std::exchange(m_recordsListViewController, nullptr))
            QMetaObject::invokeMethod(
                qApp, [picker] { Q_UNUSED(picker); }, Qt::QueuedConnection);
    });
    popover->showRelativeToRect(sender->rect(), sender, Qt::RightEdge);
}

// Brings the view up to date after the picker has linked records. The list is fetched before the
// field is recalculated and saved, and the picker is closed only after that, since it is still the
// caller at this point.
void LinkedFormViewController::didSelectRecords()
{
    // Must come before reload(), which asks the record for its list and could otherwise be given
    // the one it already keeps.
    if (m_formEntry)
        m_formEntry->clearLinkedRecordsByFieldMap();
    reload();
    populateToOneRelationship();
    if (m_formEntry && m_field) {
        m_formEntry->updateCalculationResultForField(m_field);
        // The recomputed values are the record's: keep them.
        if (const auto document = databaseDocument())
            QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());
    }
    closePicker();
    resizeHostRow();
    updateLabels();
    updateButtons();
    postFieldValueChanged();
}

// Hands over to the shared navigation code, which needs the document's selection stack. The layout
// goes along as null when there is no selection.
void LinkedFormViewController::addLinkedRecord()
{
    const auto document = databaseDocument();
    const auto form = linkedForm();
    if (!document || !form || !document->selectionStack())
        return;
    LinkedRecordNavigation::addLinkedRecord(*document, form, m_field, m_formEntry,
                                            m_selection ? m_selection->selectedLayout() : nullptr);
}

// Opens one record. A link that shows a single record opens that one whatever is selected; a list
// opens the topmost selected row, as selectedRows() is sorted. With rows 5 and 2 selected, row 2
// opens. An empty list or selection does nothing.
void LinkedFormViewController::viewLinkedForm()
{
    const auto document = databaseDocument();
    const auto form = linkedForm();
    if (!document || !form || !document->selectionStack())
        return;
    std::shared_ptr<QVFormEntry> record;
    if (hasSingleParent() || !isListPresentation()) {
        // One record is shown: it is the one opened.
        record = m_linkedFormEntries && !m_linkedFormEntries->isEmpty() ? m_linkedFormEntries->first()
                                                                       : nullptr;
        if (record)
            record->setForm(form);
    } else {
        const QList<int> rows = selectedRows();
        record = rows.isEmpty() ? nullptr : m_model->recordAtRow(rows.first());
    }
    if (!record)
        return;
    LinkedRecordNavigation::showLinkedRecord(*document, form, m_field, m_formEntry, record);
}

// Asks first, then passes the answer to deleteRecord(). Reverse links with a linked form offer
// Unlink and Cancel, other links offer Delete as well.
void LinkedFormViewController::deleteLinkedRecord()
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.messageText = qv::localized("Unlink Records?");
    const QString unlinkText = qv::localized("Unlinked records can always be relinked again later.");
    // Computed once and captured below, so the answer is read against the buttons that were really
    // shown, even if the field has changed by then.
    const bool unlinkOnly = m_field && m_field->fieldType() == u"from_form" && linkedForm();
    if (unlinkOnly) {
        alert.buttons = {qv::localized("Unlink"), qv::localized("Cancel")};
        alert.informativeText = unlinkText;
    } else {
        alert.buttons = {qv::localized("Unlink"), qv::localized("Delete"), qv::localized("Cancel")};
        alert.informativeText = unlinkText + QLatin1Char(' ') + qv::localized("Deleted records cannot be restored.");
    }
    alert.sheetParent = windowForAlerts();
    // The answer may come after the controller is gone, so the handler tests this pointer before
    // using it.
    QPointer<LinkedFormViewController> self(this);
    AlertPresenter::shared()->present(alert, [self, unlinkOnly](const AlertResponse& response) {
        if (!self)
            return;
        // Buttons count from kAlertFirstButtonReturn in the order they were listed. The second one
        // is Cancel when there are two buttons and Delete when there are three, hence the
        // unlinkOnly test on the other branch.
        if (response.response == kAlertFirstButtonReturn)
            self->deleteRecord(true);
        else if (!unlinkOnly && response.response == kAlertFirstButtonReturn + 1)
            self->deleteRecord(false);
    });
}

void LinkedFormViewController::reportFailure(const QString& message, const QString& details)
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.messageText = message;
    alert.informativeText = details;
    alert.sheetParent = windowForAlerts();
    AlertPresenter::shared()->present(alert, {});
}

// Unlinks the chosen records, deletes them too unless unlinkOnly is set, saves, and then refreshes
// the view whether or not that worked. Returns false without a document, record or field, or when
// a step fails. An empty choice still goes through the save and refresh and counts as success.
bool LinkedFormViewController::deleteRecord(bool unlinkOnly)
{
    const auto document = databaseDocument();
    const auto form = linkedForm();
    if (!document || !m_formEntry || !m_field)
        return false;
    const auto database = document->currentDatabase();

    // The records acted on: the one shown when the link shows one record, else the selected rows.
    QList<std::shared_ptr<QVFormEntry>> chosen;
    const bool single = hasSingleParent() || !isListPresentation();
    if (single) {
        if (m_linkedFormEntries && !m_linkedFormEntries->isEmpty())
            chosen.append(m_linkedFormEntries->first());
        // The parent of a reverse link is only ever unlinked from here.
        if (hasSingleParent())
            unlinkOnly = true;
    } else {
        for (const int row : selectedRows())
            if (auto record = m_model->recordAtRow(row))
                chosen.append(record);
    }

    QVError error;
    bool ok = true;
    // Each record is unlinked before it is deleted, and the first failure ends the loop. If the
    // second of three fails, the third is not touched and the save below is skipped.
    for (const auto& record : chosen) {
        record->removeLinkedRecordsForFieldID(m_field->documentID());
        if (!record->removeFromLinkedForm(form, m_formEntry, m_field, &error)) {
            ok = false;
            break;
        }
        if (!unlinkOnly && !record->deleteFromDatabase(&error)) {
            ok = false;
            break;
        }
    }
    // Only deletion changes how many records the form has. A query that yields no number leaves
    // the stored count as it was.
    if (ok && !unlinkOnly && form)
        if (const auto count = form->recordCountFromQuery())
            form->setRecordCount(*count);
    if (ok && !QVBaseModel::saveAllModelsInDatabase(database, &error))
        ok = false;

    // Whatever happened, the list shows what the store holds now; a store that cannot be read
    // at all keeps the list as it was.
    if (ok || !database || database->isOpen()) {
        // The record would otherwise hand reload() the list it has cached, still holding the
        // unlinked records.
        dropCache();
        reload();
    }
    populateToOneRelationship();
    if (m_table)
        m_table->clearSelection();
    if (!ok) {
        // Some records may have been deleted before the failure, so the count is taken from the
        // store again.
        if (form && database)
            if (const auto count = form->recordCountFromQuery())
                form->setRecordCount(*count);
        reportFailure(unlinkOnly ? qv::localized("The records could not be unlinked.")
                                 : qv::localized("The records could not be deleted."),
                      error.description());
    }
    resizeHostRow();
    updateLabels();
    updateButtons();
    // Announced only when the link shows one record; for a list the row, label and button refresh
    // above is all that happens here.
    if (single)
        postFieldValueChanged();
    return ok;
}
