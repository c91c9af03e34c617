/*
 * Moves the editor's text into the field or form script being edited and stores it in the
 * document's database, or abandons it on cancel. Saving runs through saveScript, which calls
 * saveCode, reports a failure, and after a success drops leftover unsaved models and posts a
 * notification. saveNote and saveScriptAndDismiss build on it and differ in whether the sheet
 * stays open. saveNote also renews m_previousCode, the baseline that cancelFormula compares with
 * the editor to decide whether to ask.
 */
#include "formdesigner/scripts/ScriptEditViewController.h"

#include "formdesigner/scripts/ScriptEditorNotifications.h"
#include "formdesigner/scripts/SourceTextView.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVScript.h"
#include "scripting/QVScriptContext.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtWidgets/QDialog>

// A field takes precedence over a form script. For a field, all models in the database are saved
// along with it, for a form script only that script. With neither set, nothing is written and the
// result is still true.
bool ScriptEditViewController::saveCode(QVError* error)
{
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    if (!database) {
        QVError::set(error, QVDatabaseDocument::errorDomain, QVDatabaseDocument::StoreOpenError,
                     qv::localized("The document is not open."));
        return false;
    }
    const QString text = m_scriptEditorView->toPlainText();
    if (m_field) {
        m_field->setValueForKey(QStringLiteral("script"), text);
        QVariantList referenced;
        for (const QString& id : ScriptTextOperations::scriptReferencedFields(text))
            referenced.append(id);
        // The ids found in the text are stored beside it, so both must be set from the same text.
        // A script that refers to no field stores an empty list, which replaces the earlier one.
        m_field->setValueForKey(QStringLiteral("scriptReferencedFields"), referenced);
        const auto defaults = document->documentDefaults();
        // Recalculating the records is optional and comes before the save. If it fails, the save
        // below is not reached, though the field in memory already holds the new text.
        if (defaults && defaults->boolForKey(QStringLiteral("script-update-records"))) {
            const auto table = m_field->tableField();
            const auto form = table ? table->form() : m_field->form();
            // The records' script fields run in their form's context; a form that lost it
            // (a run replaced the document's) gets the current one.
            if (form && !form->javascriptContext())
                form->setJavascriptContext(QVScriptContext::contextForDocument(document.get()));
            if (!m_field->updateFieldValuesForFormulaUpdate(
                    database, m_selection ? m_selection->selectedSearch() : nullptr, error))
                return false;
        }
        return QVBaseModel::saveAllModelsInDatabase(database, error);
    }
    if (m_selectedScript) {
        m_selectedScript->setCode(text);
        return m_selectedScript->save(error);
    }
    return true;
}

void ScriptEditViewController::discardUnsavedChanges()
{
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    if (const auto factory = database ? docstore::ModelFactory::forDatabase(database) : nullptr)
        for (const auto& model : factory->unsavedModels())
            model->discardChanges();
}

void ScriptEditViewController::reportSaveFailure(const QVError& error)
{
    presentFailure(qv::localized("The script could not be saved."), error);
}

bool ScriptEditViewController::saveScript()
{
    QVError error;
    if (!saveCode(&error)) {
        // The text stays in the editor and nothing is discarded, so the user can try again.
        reportSaveFailure(error);
        return false;
    }
    // This must follow the save, because before it the edited script would itself be among the
    // unsaved models and lose its new text.
    discardUnsavedChanges();
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    qv::NotificationCenter::defaultCenter().post(ScriptEditorNotifications::formulaValuesUpdated, form.get());
    return true;
}

bool ScriptEditViewController::saveNote()
{
    if (!saveScript())
        return false;
    // The baseline is read back from the model that was just saved, so cancelling without further
    // typing closes the sheet with no question.
    m_previousCode = m_field ? m_field->script() : (m_selectedScript ? m_selectedScript->code() : QString());
    m_hasPreviousCode = true;
    return true;
}

bool ScriptEditViewController::saveScriptAndDismiss()
{
    if (!saveScript())
        return false;
    dismiss();
    return true;
}

void ScriptEditViewController::cancelFormula()
{
    if (m_hasPreviousCode && m_previousCode == m_scriptEditorView->toPlainText()) {
        dismiss();
        return;
    }
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Do you want to save the changes to your script?");
    request.informativeText = qv::localized("If you don't save, your changes will be lost.");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel"), qv::localized("Don't Save")};
    request.sheetParent = alertParent();
    QPointer<ScriptEditViewController> self(this);
    AlertPresenter::shared()->present(request, [self](const AlertResponse& response) {
        if (!self)
            return;
        // Buttons count from zero in the order listed above: 0 is Save, 1 is Cancel, 2 is Don't
        // Save. Cancel falls to the default case and leaves the editor open, as does a Save that
        // fails.
        switch (response.response - kAlertFirstButtonReturn) {
        case 0:
            self->saveScriptAndDismiss();
            return;
        case 2:
            // A field gets its remembered values put back one by one, which also removes a
            // template that viewDidLoad wrote into it.
            if (self->m_field) {
                self->m_field->setFormulaReturnType(self->m_previousReturnType);
                self->m_field->setValueForKey(QStringLiteral("script"), self->m_previousCode);
            } else {
                self->discardUnsavedChanges();
            }
            self->dismiss();
            return;
        default:
            return;
        }
    });
}
