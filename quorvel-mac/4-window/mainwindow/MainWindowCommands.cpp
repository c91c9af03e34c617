/*
 * Fills the shared command registry with the main window's menus and decides, for one command at a
 * time, whether it is enabled and what title and check mark it shows. Registration runs once per
 * process; validation runs on a snapshot of the window's state and writes its answer into the
 * caller's CommandState. The set of ids in between links the two: the validator answers for its
 * members and leaves other commands to someone else. Validation is a chain of rules in which the
 * first one that returns ends the matter, so moving a rule can change the result.
 */
#include "mainwindow/MainWindowCommands.h"

#include "foundation/Localization.h"
#include "base/UnavailableCommands.h"
#include "mainwindow/sidebar/SidebarCommands.h"
#include "mainwindow/sidebar/SourceListItem.h"

#include <QtGui/QKeySequence>

namespace MainWindowCommands {

// Titles are localized during this one call and stored with the commands, so a title here is the
// starting text until a validator replaces it.
void registerCommands()
{
    // The registry keeps every command once registered: the first window registers them.
    static bool registered = false;
    // A plain flag without a lock: calls are expected from one thread.
    if (registered)
        return;
    // Set before the work starts, so a call made while the commands are being registered returns
    // at once instead of registering them twice.
    registered = true;
    CommandRegistry::registerStandardCommands();
    auto& r = CommandRegistry::shared();
    // The localized title is also what ties a command to its menu. The same variables go into
    // setMenuOrder() and each registration, so the two cannot drift apart in a translation.
    const QString file = qv::localized("File");
    const QString edit = qv::localized("Edit");
    const QString view = qv::localized("View");
    const QString forms = qv::localized(formsMenuTitle);
    const QString records = qv::localized("Records");
    const QString layout = qv::localized("Layout");
    const QString scripts = qv::localized(scriptsMenuTitle);
    const QString window = qv::localized("Window");
    const QString help = qv::localized("Help");
    r.setMenuOrder({file, edit, view, forms, records, layout, scripts, window, help});
    // The title is the English key for the localization lookup, not text to show as it stands. On
    // macOS, Qt reads "Ctrl" in these shortcuts as the Command key.
    auto add = [&](const QString& id, const QString& menu, const char* title,
                   const char* shortcut = nullptr, bool separator = false) {
        // An empty QKeySequence means no shortcut. The fields left out here keep their defaults;
        // the Freeze Columns items below fill them in with a tag and a submenu title.
        r.registerCommand({id, menu, qv::localized(title),
                           shortcut ? QKeySequence(QString::fromLatin1(shortcut)) : QKeySequence(),
                           separator});
    };
    using namespace SidebarCommands;
    // File
    add(newWindow, file, "New Window", "Ctrl+Alt+N", true);
    add(importRecords, file, "Import Records...", "Ctrl+Shift+I", true);
    add(importContacts, file, "Import Contacts...");
    add(exportRecords, file, "Export Records...", "Ctrl+Shift+E");
    add(importFromArchive, file, "Import Archive...", nullptr, true);
    add(exportToArchive, file, "Export Archive...");
    add(backupNow, file, "Back Up Now", nullptr, true);
    add(backup, file, "Back Up To...");
    add(restoreFromBackup, file, "Restore from Backup...");
    add(pageSetup, file, "Page Setup...", nullptr, true);
    add(printRecord, file, "Print...", "Ctrl+P");
    add(showPreferencesWindow, file, "Document Settings...", "Ctrl+,", true);
    // Edit
    add(copyRecordLink, edit, "Copy Record Link", "Ctrl+Alt+C", true);
    add(performFindPanelAction, edit, "Find...", "Ctrl+F", true);
    add(advancedFindAndReplace, edit, "Find and Replace...", "Ctrl+Alt+F");
    add(recoverDeletedItems, edit, "Recover Deleted Items...", nullptr, true);
    // View
    add(selectSingleColumnView, view, "Single Column List", "Ctrl+1");
    add(selectMultiColumnView, view, "Multi-Column List", "Ctrl+2");
    add(selectCalendarView, view, "Calendar", "Ctrl+3");
    add(selectMapView, view, "Map", "Ctrl+4");
    add(selectPhotoGridView, view, "Photo Grid", "Ctrl+5");
    add(showListColumns, view, "Columns...", nullptr, true);
    // Registered with the title for a visible list; the validator swaps it for "Show Forms List"
    // when the divider is collapsed. The toolbar, Edit Record and console log items change in the
    // same way.
    add(toggleFormsList, view, "Hide Forms List", "Ctrl+Alt+S", true);
    add(viewAllForms, view, "All Forms");
    add(viewMyForms, view, "Forms with Records");
    add(refreshRecordsList, view, "Refresh Calculations", "Ctrl+R", true);
    // Freezing: the first columns of the multi-column list stay while the others scroll.
    const QString freeze = qv::localized("Freeze Columns");
    // Given the tag 0 and the same submenu title as the column choices registered next, which
    // keeps them together under one name.
    r.registerCommand({freezeColumns, view, qv::localized("Freeze Columns"), {}, true, 0, freeze});
    // The choices share one id and differ in their tag, the number of columns to freeze. Count 2
    // gives "First 2 Columns" with tag 2, while count 1 has its own singular text and begins a
    // group with a separator.
    for (int count = 1; count <= kFrozenColumnChoices; ++count)
        r.registerCommand({changeFrozenColumns, view,
                           count == 1 ? qv::localized("First Column")
                                      : qv::localized("First %1 Columns").arg(count),
                           {}, count == 1, count, freeze});
    add(toggleToolbarShown, view, "Hide Toolbar", "Ctrl+Alt+T", true);
    add(customizeToolbar, view, "Customise Toolbar...");
    // Forms: its first six items stay when the menu lists the forms below them.
    add(kAddForm, forms, "New Form...", "Ctrl+Shift+F");
    add(kEditForm, forms, "Edit Form...", "Ctrl+E");
    add(kDuplicateForm, forms, "Duplicate Form");
    add(kDeleteForm, forms, "Delete Form...");
    add(importFormTemplate, forms, "Import Form Template...");
    add(kExportForm, forms, "Export Form Template...");
    // Records
    add(addRecord, records, "New Record", "Ctrl+Shift+N");
    add(duplicateRecord, records, "Duplicate Record", "Ctrl+Shift+D");
    add(saveEditRecord, records, "Edit Record", "Ctrl+Return");
    add(nextRecord, records, "Next Record", "Ctrl+Down", true);
    add(previousRecord, records, "Previous Record", "Ctrl+Up");
    add(firstRecord, records, "First Record", "Ctrl+Home");
    add(lastRecord, records, "Last Record", "Ctrl+End");
    add(backOneForm, records, "Go Back", "Ctrl+[", true);
    add(sendEmailToAddresses, records, "Email Selected Addresses...", nullptr, true);
    add(kCreateSearchFolder, records, "New Search Folder...", nullptr, true);
    add(importBentoTemplate, records, "Import Bento Template...", nullptr, true);
    add(editCategories, records, "Edit Categories...", nullptr, true);
    add(editPickLists, records, "Edit Pick Lists...");
    add(syncNow, records, "Sync Now", "Ctrl+Alt+Y", true);
    add(lockButtonAction, records, "Lock Document", "Ctrl+Alt+L");
    // Layout
    add(newLayout, layout, "New Layout");
    add(selectNextLayout, layout, "Next Layout", "Ctrl+Alt+Right");
    add(selectPreviousLayout, layout, "Previous Layout", "Ctrl+Alt+Left");
    add(toggleRulers, layout, "Rulers", nullptr, true);
    add(toggleSnapToGrid, layout, "Snap to Grid");
    add(toggleSnapToOthers, layout, "Snap to Other Items");
    add(toggleTextInspector, layout, "Text Inspector");
    // The designer's alignment and same-size commands; the workspace's layout pane performs
    // them on the selected items.
    add(QStringLiteral("alignLeft:"), layout, "Align Left Edges", nullptr, true);
    // These ids are spelled out, colon included, and have to match what the layout pane compares
    // them with. They are not listed in windowCommandIds(), so the validator below returns false
    // for them.
    add(QStringLiteral("alignHorizontal:"), layout, "Align Horizontal Centers");
    add(QStringLiteral("alignRight:"), layout, "Align Right Edges");
    add(QStringLiteral("alignTop:"), layout, "Align Top Edges");
    add(QStringLiteral("alignVertical:"), layout, "Align Vertical Centers");
    add(QStringLiteral("alignBottom:"), layout, "Align Bottom Edges");
    add(QStringLiteral("makeSameWidth:"), layout, "Make Same Width", nullptr, true);
    add(QStringLiteral("makeSameHeight:"), layout, "Make Same Height");
    add(kSelectFormInspectorTab, layout, "Form Inspector", "Ctrl+Alt+1", true);
    add(selectLayoutInspectorTab, layout, "Layout Inspector", "Ctrl+Alt+2");
    // Scripts: its fixed items; the selected form's scripts are listed below them.
    add(editScriptsAction, scripts, "Edit Scripts...");
    add(showConsoleLog, scripts, "Show Console Log...");
}

// Built at the first call and kept for the life of the process, so the returned reference stays
// valid.
const QSet<QString>& windowCommandIds()
{
    using namespace SidebarCommands;
    // Being registered and being listed are separate things. newForm is listed though nothing
    // above registers it, and performFindPanelAction is registered but not listed. A new command
    // that needs a rule in the validator has to be added here too, or its rule is never reached.
    static const QSet<QString> ids{
        printRecord, changeFrozenColumns, freezeColumns, addRecord, saveEditRecord,
        duplicateRecord, nextRecord, previousRecord, firstRecord, lastRecord, backOneForm,
        exportRecords, exportToArchive, viewMyForms, viewAllForms, refreshRecordsList,
        toggleFormsList, advancedFindAndReplace, selectNextLayout, selectPreviousLayout,
        restoreFromBackup, backupNow, backup, showPreferencesWindow, editCategories, editPickLists, importRecords,
        importContacts, importFromArchive,
        recoverDeletedItems, syncNow, toggleRulers, toggleSnapToGrid, toggleSnapToOthers,
        toggleTextInspector, newLayout, editScriptsAction, selectSingleColumnView,
        selectMultiColumnView, toggleToolbarShown, customizeToolbar, copyRecordLink,
        showConsoleLog, newWindow, selectLayoutInspectorTab, lockButtonAction,
        importFormTemplate, importBentoTemplate, newForm, deleteForm, editForm,
        createSearchFolder, duplicateForm, exportFormTemplate, kAddForm, kDeleteForm,
        kExportForm, kEditForm, kCreateSearchFolder, kClearAllAlerts, kSelectFormInspectorTab};
    return ids;
}

} // namespace MainWindowCommands

// True means that state.enabled holds the answer; false leaves the decision to another validator.
// A listed command that no rule stops ends up enabled. The tag matters just for the column
// choices, which share an id.
bool validateMainWindowCommand(const QString& id, int tag, const MainWindowValidationState& s,
                               CommandState& state)
{
    using namespace MainWindowCommands;
    using namespace SidebarCommands;
    // Comes before the password test, so a command that is not listed is passed on with its state
    // untouched, even while the document is locked.
    if (!windowCommandIds().contains(id))
        return false;
    // Sets the answer and returns true, so that a rule can end the chain in one statement. Titles
    // and check marks written earlier stay in place, also when the command is then disabled.
    auto decide = [&](bool enabled) {
        state.enabled = enabled;
        return true;
    };
    // 1. Everything waits for the password; nothing else changes.
    if (s.locked)
        return decide(false);
    // Follows the password test, so a locked document disables the command without giving a
    // reason. Here the reason is never left empty: a general sentence stands in when the command
    // has none.
    if (s.unavailable.contains(id)) {
        state.reason = UnavailableCommands::reason(id);
        if (state.reason.isEmpty())
            state.reason = qv::localized("This command is not available yet.");
        return decide(false);
    }
    // The sidebar decides its alerts command itself.
    if (id == kClearAllAlerts)
        return false;
    // 2.
    if (id == showConsoleLog) {
        // The title names what a click will do, while the check mark shows how things are now.
        // This command needs no form, record or layout.
        state.title = s.consoleLogShown ? qv::localized("Hide Console Log...")
                                        : qv::localized("Show Console Log...");
        state.checkable = true;
        state.checked = s.consoleLogShown;
        return decide(true);
    }
    // 3. Check marks that do not decide.
    if (id == changeFrozenColumns) {
        // With freezing on and two columns frozen, the item tagged 2 is checked and the others are
        // not. With freezing off none is, whatever number frozenColumns still holds.
        state.checkable = true;
        state.checked = s.freezeColumns && tag == s.frozenColumns;
    } else if (id == freezeColumns) {
        // The parent item goes through the column test below as well. Its tag of 0 passes for a
        // list with columns, whereas a choice tagged 3 is disabled when the list has just 2.
        state.checkable = true;
        state.checked = s.freezeColumns;
    }
    // Only a list with columns has columns to freeze: elsewhere the item would do nothing.
    if (id == changeFrozenColumns || id == freezeColumns)
        return decide(s.listHasColumns && tag <= s.columnCount);
    // 4. The caller took the selection from the top of the document's stack.
    // 5.
    if (!s.hasSelectedForm &&
        (id == exportToArchive || id == exportRecords || id == exportFormTemplate || id == kExportForm))
        return decide(false);
    // 6.
    if (id == syncNow)
        return decide(s.hasDocumentID && s.syncEnabled);
    // 7. Titles and check marks that do not decide.
    if (id == deleteForm || id == kDeleteForm)
        state.title = s.hasSelectedSearch ? qv::localized("Delete Search...")
                                          : qv::localized("Delete Form...");
    else if (id == duplicateForm)
        state.title = s.hasSelectedSearch ? qv::localized("Duplicate Search")
                                          : qv::localized("Duplicate Form");
    else if (id == saveEditRecord)
        state.title = s.recordIsEditing ? qv::localized("Save Record") : qv::localized("Edit Record");
    else if (id == toggleFormsList)
        state.title = s.mainDividerCollapsed ? qv::localized("Show Forms List")
                                             : qv::localized("Hide Forms List");
    else if (id == toggleToolbarShown)
        state.title = s.toolbarShown ? qv::localized("Hide Toolbar") : qv::localized("Show Toolbar");
    // Built anew for each call because the values come from the snapshot, unlike the sets of ids
    // below, which are fixed and static.
    const QHash<QString, bool> checks{{toggleRulers, s.rulersVisible},
                                      {toggleSnapToGrid, s.snapToGrid},
                                      {toggleSnapToOthers, s.snapToOthers},
                                      {toggleTextInspector, s.textInspectorVisible},
                                      {selectLayoutInspectorTab, s.layoutInspectorVisible}};
    // Sets the mark and goes on. With no layout selected, Rulers is disabled by step 9 but still
    // shows whether the rulers are on.
    if (const auto it = checks.constFind(id); it != checks.constEnd()) {
        state.checkable = true;
        state.checked = it.value();
    }
    // 8.
    if (id == printRecord && s.hasRowIndexes)
        return decide(true);
    if (id == newWindow)
        return decide(true);
    // 9.
    if (!s.hasSelectedLayout &&
        (id == selectLayoutInspectorTab || id == toggleRulers || id == toggleSnapToGrid ||
         id == toggleSnapToOthers || id == toggleTextInspector))
        return decide(false);
    // 10.
    static const QSet<QString> needRecord{nextRecord,     printRecord,    previousRecord,
                                          firstRecord,    lastRecord,     copyRecordLink,
                                          saveEditRecord, backOneForm};
    // printRecord gets this far only when the list has no row indexes, and then needs a selected
    // record. backOneForm must pass here and also have a stack deeper than one, since a depth of 1
    // holds just the current selection.
    if (!s.hasSelectedRecord && needRecord.contains(id))
        return decide(false);
    // Favourites and Alerts are sidebar entries with fixed ids, not forms: no record can be added
    // to them, and they cannot be edited, deleted or given scripts.
    const bool pseudo = s.originalFormID == SourceListItem::kFavouritesID ||
                        s.originalFormID == SourceListItem::kAlertsID;
    // 11.
    if (id == addRecord)
        return decide(!pseudo);
    // 12.
    if (id == backOneForm)
        return decide(s.selectionStackDepth > 1);
    // 13.–14.
    static const QSet<QString> needRealForm{deleteForm,     kDeleteForm,       duplicateForm,
                                            editForm,       kEditForm,         createSearchFolder,
                                            kCreateSearchFolder, kSelectFormInspectorTab,
                                            editScriptsAction};
    // Stricter than the rule for addRecord, as an empty form id disables these too. On Favourites,
    // kDeleteForm keeps the title chosen in step 7 and is disabled here.
    if (needRealForm.contains(id))
        return decide(!s.originalFormID.isEmpty() && !pseudo);
    // 15.
    return decide(true);
}
