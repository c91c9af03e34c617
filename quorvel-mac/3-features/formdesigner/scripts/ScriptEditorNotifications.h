#pragma once

#include "base/MainWindowNotifications.h"
#include "base/WorkspaceNotifications.h"
#include "recordlist/RecordListNotifications.h"

// The notifications the script editor posts and observes, by the names their owners give them.
namespace ScriptEditorNotifications {
// Object: the document; the workspace shows its script console.
inline const QString& showConsoleLog = QVWorkspaceNotifications::showConsoleLog;
// Object: the selected form; record lists and editors re-read the recomputed values.
inline const QString& formulaValuesUpdated = RecordListNotifications::formulaValuesUpdated;
// The Scripts menu lists the form's scripts again.
inline const QString& updateScriptsMenu = RecordListNotifications::updateScriptsMenu;
// Object: the main window controller; "Edit Scripts…" was chosen.
inline const QString& editScripts = QVMainWindowNotifications::editScripts;
} // namespace ScriptEditorNotifications
