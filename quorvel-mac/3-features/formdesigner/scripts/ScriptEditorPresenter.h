#pragma once

#include <memory>

class DocumentWindow;
class QVField;
class QVScript;
class ScriptEditViewController;

// Opens the script editor as a sheet on a document window: for a script field, for one of the
// selected form's scripts, or — on "Edit Scripts…" from the Scripts menu — for the selected
// form's first script (a new one when the form has none; it is dropped again unless saved).
class ScriptEditorPresenter
{
public:
    ScriptEditorPresenter() = delete;

    // Answers "Edit Scripts…" of every document window. Called once at launch.
    static void install();

    static ScriptEditViewController* presentForField(DocumentWindow& window,
                                                     const std::shared_ptr<QVField>& field);
    static ScriptEditViewController* presentForScript(DocumentWindow& window,
                                                      const std::shared_ptr<QVScript>& script);
    // The editor for the selected form's first script; none without a real selected form.
    static ScriptEditViewController* editScripts(DocumentWindow& window);
};
