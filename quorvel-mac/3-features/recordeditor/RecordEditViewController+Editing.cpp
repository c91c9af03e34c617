/*
 * Moves the shown record between viewing and editing, stores or reverts its changes, and remakes
 * rows without disturbing what is being typed. saveEditRecord serves as both Edit and Save: one
 * press takes the snapshot m_previousValues, a later one stores the edits, and cancelEditRecord
 * puts the snapshot back. These methods end field editing first, because a focused field hands
 * over its text only on losing focus. They finish with applyEditStateToView, so the buttons follow
 * m_isEditing.
 */
#include "recordeditor/RecordEditViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/MainWindowNotifications.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/FormulaRecalculation.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/RecordEditorLogic.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace RLN = RecordListNotifications;
namespace MWN = QVMainWindowNotifications;

namespace {

void reportSaveFailure(QWidget* window, const QVError& error)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("The record could not be saved.");
    request.informativeText = error.description();
    request.sheetParent = window;
    AlertPresenter::shared()->present(request, {});
}

} // namespace

void RecordEditViewController::endFieldEditing()
{
    // The field that has the keyboard writes its value back on losing it.
    QWidget* focused = QApplication::focusWidget();
    // Focus held outside this editor's view is left alone, so ending an edit here does not take
    // the keyboard from another part of the window.
    if (focused && isViewLoaded() && view()->isAncestorOf(focused))
        focused->clearFocus();
}

void RecordEditViewController::saveEditRecord()
{
    // Called for its effect: the view has to exist first, since viewDidLoad sets the m_isEditing
    // that the step below is chosen by.
    view();
    endFieldEditing();
    const auto record = m_selectedRecord;
    if (!record) {
        // The checkable button has already flipped itself on the click; with no record to edit,
        // this puts it back to match m_isEditing.
        applyEditStateToView();
        return;
    }
    const auto form = record->form();
    // Required fields are looked at only while editing, so a record with gaps can still be opened
    // for editing and filled in.
    const auto missing = m_isEditing && form
                             ? RecordEditorLogic::firstMissingRequiredField(*form, *record)
                             : nullptr;
    switch (RecordEditorLogic::saveEditStep(m_isEditing, missing != nullptr)) {
    case RecordEditorLogic::SaveEditStep::BeginEditing:
        // Cancel goes back to what the record held when editing began: changes made while it
        // was only viewed (in another window, by sync, by a recalculation) are not undone.
        m_previousValues = record->mutableValues();
        m_isEditing = true;
        reloadTable();
        break;
    case RecordEditorLogic::SaveEditStep::MissingValues: {
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.messageText = qv::localized("Missing Values");
        request.informativeText = qv::localized("Please provide values for all required fields.");
        request.sheetParent = view()->window();
        AlertPresenter::shared()->present(request, {});
        break;
    }
    case RecordEditorLogic::SaveEditStep::Save: {
        const auto document = databaseDocument();
        QVError error;
        // The save goes by database, not by this record alone. Without a document the record's own
        // database is used.
        const auto database = document ? document->couchDatabase() : record->database();
        if (!QVBaseModel::saveAllModelsInDatabase(database, &error)) {
            // The edits stay in memory and the editor stays in editing, so nothing is lost.
            reportSaveFailure(view()->window(), error);
            break;
        }
        // From here on the saved values are what a cancel would go back to.
        m_previousValues = record->values();
        m_isEditing = false;
        reloadTable();
        qv::NotificationCenter::defaultCenter().post(MWN::alertsUpdated, m_mainWindowController.data());
        break;
    }
    }
    // Also reached after a refused or failed save. The click has unchecked the button by then, and
    // this checks it again because m_isEditing is still true.
    applyEditStateToView();
}

void RecordEditViewController::cancelEditRecord()
{
    view();
    endFieldEditing();
    if (const auto record = m_selectedRecord) {
        // Each edit was saved as it was made, so going back is stored too.
        record->setMutableValues(m_previousValues);
        QVError error;
        if (record->needsSave() && !record->save(&error))
            reportSaveFailure(view()->window(), error);
    }
    m_isEditing = false;
    reloadTable();
    applyEditStateToView();
}

void RecordEditViewController::refreshCalculations()
{
    const auto record = m_selectedRecord;
    const auto form = FormulaRecalculation::formForRecord(m_selection.get(), record);
    if (!record || !form)
        return;
    // A value still being typed must reach the record before the formulas read it.
    endFieldEditing();
    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    // The work may end after the editor is gone, so the callback tests this pointer before using
    // it.
    const QPointer<RecordEditViewController> self(this);
    // The rows are made again on "QVFormulaValuesUpdated", which the end of the work posts.
    FormulaRecalculation::recalculate(
        databaseDocument(), window, record, form, m_progressIndicator, m_recalculateButton,
        [self](const QString& failure) {
            if (self && !failure.isEmpty())
                reportSaveFailure(self->isViewLoaded() ? self->view()->window() : nullptr,
                                  QVError(QStringLiteral("RecordEditor"), 1, failure));
        });
}

void RecordEditViewController::handleFieldUpdated()
{
    // A recalculation or a change of the form.
    remakeRowsKeepingTyping([this] {
        m_isEditing = true;
        // Drops the field list as well as the controllers, because a change of the form can add,
        // hide or reorder fields.
        refreshCellControllerObjects();
        reloadTable();
        applyEditStateToView();
    });
}

// Finds the row whose value cell holds the focus, notes its field and caret, runs the remake, then
// focuses the row that shows the same field. Matching by field rather than row number keeps the
// right place when rows appear or vanish above it. If the field has no row afterwards, the focus
// is not restored.
void RecordEditViewController::remakeRowsKeepingTyping(const std::function<void()>& remake)
{
    std::shared_ptr<QVField> typingIn;
    int caret = -1;
    // Text the user selected (Ctrl+A before typing a replacement) stays selected, the caret at
    // the same end, so the next key replaces it as it would have without the remake.
    int selectionStart = -1;
    int selectionLength = 0;
    if (QWidget* focused = QApplication::focusWidget();
        focused && isViewLoaded() && view()->isAncestorOf(focused)) {
        const auto rows = rowControllers();
        for (int row = 0; row < rows.size() && !typingIn; ++row)
            if (QWidget* cell = cellWidget(row, 1); cell && cell->isAncestorOf(focused))
                typingIn = rows[row]->field();
        if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
            caret = edit->cursorPosition();
            if (edit->hasSelectedText()) {
                selectionStart = edit->selectionStart();
                selectionLength = int(edit->selectedText().size());
            }
        }
    }
    if (typingIn)
        endFieldEditing();
    remake();
    if (!typingIn)
        return;
    const auto rows = rowControllers();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row]->field() != typingIn)
            continue;
        auto* cell = qobject_cast<QVTableCellView*>(cellWidget(row, 1));
        QWidget* control = QVBaseCellController::firstResponderControl(cell);
        if (!control)
            return;
        control->setFocus(Qt::OtherFocusReason);
        auto* edit = qobject_cast<QLineEdit*>(control);
        // The caret is still -1 when the focused widget was no line edit; giving the focus back is
        // then enough.
        if (!edit || caret < 0)
            return;
        // The value may have come back shorter. Characters 3 to 7 selected in a text that now has
        // 5 give 3 + 4 > 5, so the selection is not restored. When it fits and the caret stood at
        // 3, setSelection(7, -4) selects backwards and leaves the caret at 3.
        if (selectionStart >= 0 && selectionStart + selectionLength <= edit->text().size()) {
            // setSelection leaves the caret at its second argument's end.
            if (caret == selectionStart)
                edit->setSelection(selectionStart + selectionLength, -selectionLength);
            else
                edit->setSelection(selectionStart, selectionLength);
        } else {
            edit->setCursorPosition(caret);
        }
        return;
    }
}

void RecordEditViewController::recordAdded(const QVariantMap& userInfo)
{
    const auto document = databaseDocument();
    const auto settings = document ? document->documentDefaults() : nullptr;
    // With the Edit button shown, a new record opens for viewing, and this call starts its
    // editing. If editing were already on, the same call would try to save instead, hence the
    // test.
    if (settings && settings->boolForKey(QStringLiteral("show-edit-button")) && !m_isEditing)
        saveEditRecord();
    scrollRowToVisible(0, false);
    if (userInfo.value(QStringLiteral("selectFirstField")).toBool())
        selectFirstField();
}
