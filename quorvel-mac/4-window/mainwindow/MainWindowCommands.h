#pragma once

#include "base/CommandRegistry.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The document window's menu commands, by action name. They are registered once in the
// command registry, so every window's menus show them; only a document window performs them.
namespace MainWindowCommands {
// Re-posted as notifications with the window controller as object.
inline const QString printRecord = QStringLiteral("printRecord:");
inline const QString pageSetup = QStringLiteral("pageSetup:");
inline const QString changeFrozenColumns = QStringLiteral("changeFrozenColumns:");
inline const QString freezeColumns = QStringLiteral("freezeColumns:");
// How many "freeze the first n columns" items the View menu offers.
inline constexpr int kFrozenColumnChoices = 5;
// The record list's own command: it validates and performs it while it has the keyboard.
inline const QString sendEmailToAddresses = QStringLiteral("sendEmailToAddresses:");
inline const QString addRecord = QStringLiteral("addRecord:");
inline const QString saveEditRecord = QStringLiteral("saveEditRecord:");
inline const QString duplicateRecord = QStringLiteral("duplicateRecord:");
inline const QString nextRecord = QStringLiteral("nextRecord:");
inline const QString previousRecord = QStringLiteral("previousRecord:");
inline const QString firstRecord = QStringLiteral("firstRecord:");
inline const QString lastRecord = QStringLiteral("lastRecord:");
inline const QString backOneForm = QStringLiteral("backOneForm:");
inline const QString exportRecords = QStringLiteral("exportRecords:");
inline const QString exportToArchive = QStringLiteral("exportToArchive:");
inline const QString viewMyForms = QStringLiteral("viewMyForms:");
inline const QString viewAllForms = QStringLiteral("viewAllForms:");
inline const QString refreshRecordsList = QStringLiteral("refreshRecordsList:");
inline const QString toggleFormsList = QStringLiteral("toggleFormsList:");
inline const QString advancedFindAndReplace = QStringLiteral("advancedFindAndReplace:");
inline const QString selectNextLayout = QStringLiteral("selectNextLayout:");
inline const QString selectPreviousLayout = QStringLiteral("selectPreviousLayout:");
inline const QString restoreFromBackup = QStringLiteral("restoreFromBackup:");
// Direct effects.
inline const QString backupNow = QStringLiteral("backupNow:");
inline const QString backup = QStringLiteral("backup:");
inline const QString showPreferencesWindow = QStringLiteral("showPreferencesWindow:");
inline const QString editCategories = QStringLiteral("editCategories:");
inline const QString editPickLists = QStringLiteral("editPickLists:");
inline const QString importRecords = QStringLiteral("importRecords:");
inline const QString importContacts = QStringLiteral("importContacts:");
inline const QString importFromArchive = QStringLiteral("importFromArchive:");
inline const QString recoverDeletedItems = QStringLiteral("recoverDeletedItems:");
inline const QString syncNow = QStringLiteral("syncNow:");
inline const QString toggleRulers = QStringLiteral("toggleRulers:");
inline const QString toggleSnapToGrid = QStringLiteral("toggleSnapToGrid:");
inline const QString toggleSnapToOthers = QStringLiteral("toggleSnapToOthers:");
inline const QString toggleTextInspector = QStringLiteral("toggleTextInspector:");
inline const QString newLayout = QStringLiteral("newLayout:");
inline const QString editScriptsAction = QStringLiteral("editScriptsAction:");
inline const QString selectSingleColumnView = QStringLiteral("selectSingleColumnView:");
inline const QString selectMultiColumnView = QStringLiteral("selectMultiColumnView:");
inline const QString selectCalendarView = QStringLiteral("selectCalendarView:");
inline const QString selectMapView = QStringLiteral("selectMapView:");
inline const QString selectPhotoGridView = QStringLiteral("selectPhotoGridView:");
// The multi-column list's column choices, offered where the list has columns.
inline const QString showListColumns = QStringLiteral("showListColumns:");
inline const QString toggleToolbarShown = QStringLiteral("toggleToolbarShown:");
inline const QString customizeToolbar = QStringLiteral("customizeToolbar:");
inline const QString copyRecordLink = QStringLiteral("copyRecordLink:");
inline const QString showConsoleLog = QStringLiteral("showConsoleLog:");
inline const QString newWindow = QStringLiteral("newWindow:");
inline const QString selectLayoutInspectorTab = QStringLiteral("selectLayoutInspectorTab:");
inline const QString performFindPanelAction = QStringLiteral("performFindPanelAction:");
inline const QString lockButtonAction = QStringLiteral("lockButtonAction:");
// Templates.
inline const QString importFormTemplate = QStringLiteral("importFormTemplate:");
inline const QString importBentoTemplate = QStringLiteral("importBentoTemplate:");
// The window's names for commands the sidebar performs (registered under the sidebar's ids).
inline const QString newForm = QStringLiteral("newForm:");
inline const QString deleteForm = QStringLiteral("deleteForm:");
inline const QString editForm = QStringLiteral("editForm:");
inline const QString createSearchFolder = QStringLiteral("createSearchFolder:");
inline const QString duplicateForm = QStringLiteral("duplicateForm:");
inline const QString exportFormTemplate = QStringLiteral("exportFormTemplate:");

// The menu the window's form items are added to (its first six items are the fixed ones).
inline const QString formsMenuTitle = QStringLiteral("Forms");
inline constexpr int kFixedFormsMenuItems = 6;
// The Scripts menu: its fixed items (Edit Scripts, Show Console Log) stay when the menu lists
// the selected form's scripts below them.
inline const QString scriptsMenuTitle = QStringLiteral("Scripts");
inline constexpr int kFixedScriptsMenuItems = 2;

// Registers the window's commands (and the sidebar's) once; safe to call again.
void registerCommands();
// Every action name the window controller validates (the sidebar's form commands included).
const QSet<QString>& windowCommandIds();
} // namespace MainWindowCommands

// What the validation of the window's commands reads: a snapshot of the window, its document
// and the last selection of the document's stack. Filled by the window; tests fill it by hand.
struct MainWindowValidationState
{
    bool locked = false;
    bool consoleLogShown = false;
    int frozenColumns = 0;       // of the record list's grid
    bool freezeColumns = false;  // the grid's freeze flag
    bool listHasColumns = false; // the record list shows the multi-column grid
    int columnCount = 0;         // the columns it shows
    bool hasSelectedForm = false;
    bool hasSelectedSearch = false;
    bool hasSelectedLayout = false;
    bool hasSelectedRecord = false;
    bool recordIsEditing = false;
    bool hasRowIndexes = false;  // the record list stored its row selection in the selection
    QString originalFormID;      // empty: no form picked in the sidebar
    qsizetype selectionStackDepth = 0;
    bool hasDocumentID = false;
    bool syncEnabled = false;    // "sync-enabled<documentID>" in the application defaults
    bool rulersVisible = false;
    bool snapToGrid = false;
    bool snapToOthers = true;
    bool textInspectorVisible = true;
    bool layoutInspectorVisible = false; // designing the layout
    bool mainDividerCollapsed = false;
    bool toolbarShown = true;
    // Commands whose sheet or target is not available in this build: never offered.
    QSet<QString> unavailable;
};

// Decides the window command `id` (enabled, check mark, title) from `s`; `tag` is the item's
// tag (the frozen column count of a "changeFrozenColumns:" item). False for a command that is
// not the window's, which the chain then passes on. Widget-free.
bool validateMainWindowCommand(const QString& id, int tag, const MainWindowValidationState& s,
                               CommandState& state);
