/*
 * Puts the script editor sheet on a document window, for a field, for a given script, or in answer
 * to the editScripts notification. The notification route runs from install's observer through
 * editScripts to presentForScript, which like presentForField ends in
 * ScriptEditViewController::presentAsSheet with the unused one of its last two arguments null.
 * Only editScripts may create a script, so only it adds cleanup for when the sheet closes.
 */
#include "formdesigner/scripts/ScriptEditorPresenter.h"

#include "formdesigner/scripts/ScriptEditViewController.h"
#include "formdesigner/scripts/ScriptEditorNotifications.h"

#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVWindow.h"
#include "model/QVForm.h"
#include "model/QVScript.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtWidgets/QDialog>

namespace {

// The one registration of the process.
int g_owner = 0;

} // namespace

void ScriptEditorPresenter::install()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // The address of g_owner is the observer's identity, so removing it first keeps a repeated
    // install from opening two sheets for one notification.
    center.removeObserver(&g_owner);
    center.addObserver(&g_owner, ScriptEditorNotifications::editScripts, nullptr,
                       [](const qv::Notification& n) {
                           if (auto* window = qobject_cast<DocumentWindow*>(n.object.qobject()))
                               editScripts(*window);
                       });
}

ScriptEditViewController* ScriptEditorPresenter::presentForField(DocumentWindow& window,
                                                                 const std::shared_ptr<QVField>& field)
{
    return ScriptEditViewController::presentAsSheet(window.window(), window.databaseDocument(),
                                                    window.selection(), field, nullptr);
}

ScriptEditViewController* ScriptEditorPresenter::presentForScript(DocumentWindow& window,
                                                                  const std::shared_ptr<QVScript>& script)
{
    return ScriptEditViewController::presentAsSheet(window.window(), window.databaseDocument(),
                                                    window.selection(), nullptr, script);
}

ScriptEditViewController* ScriptEditorPresenter::editScripts(DocumentWindow& window)
{
    const auto selection = window.selection();
    const auto form = selection ? selection->selectedForm() : nullptr;
    // An ID that starts with '-' is refused like a missing form, before a script could be added to
    // it.
    if (!form || form->documentID().startsWith(u'-'))
        return nullptr;
    const auto scripts = form->formScripts();
    std::shared_ptr<QVScript> script = scripts.isEmpty() ? nullptr : scripts.first();
    const bool made = !script;
    if (made)
        script = form->addNewScriptWithTitle(qv::localized("New Script"), QString());
    if (!script)
        return nullptr;
    ScriptEditViewController* editor = presentForScript(window, script);
    // The sheet is also the connection's context, and the lambda's shared pointers keep form and
    // script alive until it closes. A script that was already in the form gets no such cleanup.
    if (made && editor && editor->sheet()) {
        // A script made for the editor and never saved leaves the form's list again.
        QObject::connect(editor->sheet(), &QDialog::finished, editor->sheet(), [form, script] {
            if (!script->isNew())
                return;
            const auto list = form->formScripts();
            for (qsizetype i = 0; i < list.size(); ++i)
                if (list.at(i) == script)
                    form->removeObjectFromFormScriptsAtIndex(i);
            script->discardChanges();
        });
    }
    return editor;
}
