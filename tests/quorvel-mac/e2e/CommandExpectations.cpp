#include "CommandExpectations.h"

namespace CommandTable {

namespace {

// Where the window's own commands work: everywhere but behind the lock.
Contexts unlocked() { return everywhereBut({Locked}); }
// A form picked in the sidebar that is a real form (a saved search counts as its form's).
Contexts realForm() { return everywhereBut({Locked, Favourites, AlertsForm}); }
// A record selected.
Contexts withRecord() { return everywhereBut({Locked, NoRecord, EmptyForm}); }
// A layout chosen in the workspace.
Contexts withLayout() { return in({LayoutRecord, LayoutDesign}); }

Row row(const QString& id, Contexts enabled, Effect performed, QList<KnownFault> faults = {})
{
    return {id, 0, enabled, std::move(performed), {}, std::move(faults)};
}
Row row(const char* id, Contexts enabled, Effect performed, QList<KnownFault> faults = {})
{
    return row(QString::fromLatin1(id), enabled, std::move(performed), std::move(faults));
}

QList<Row> makeRows()
{
    QList<Row> rows{
        // --- The application's commands: reachable from every window, locked or not.
        [] {
            // The browser, asking for the new document's name (answered Cancel).
            Row make = row("newDatabaseDocument:", everywhere(), effect(Change::Alert, "Enter a name for your new document"));
            make.also = effect(Change::Window, "Database Documents");
            return make;
        }(),
        row("openDocument:", everywhere(), effect(Change::Panel)),
        row("terminate:", everywhere(), effect(Change::NotPerformed, "quits the program")),
        row("showDocumentBrowser:", everywhere(), effect(Change::Window, "Database Documents")),
        row("migrateFromBackup:", everywhere(), effect(Change::Window, "Migrate from Backup")),
        row("showAboutWindow:", everywhere(), effect(Change::Window, "about")),
        row("showOnlineManual:", everywhere(), effect(Change::Url, "http")),
        row("seeHowToVideos:", everywhere(), effect(Change::Url, "http")),
        row("showSupportForumPage:", everywhere(), effect(Change::Url, "http")),
        row("emailSupport:", everywhere(), effect(Change::Url, "mailto:")),
        row("showMastodonPage:", everywhere(), effect(Change::Url, "http")),
        row("showLinkedInPage:", everywhere(), effect(Change::Url, "http")),
        // The browser's commands act on the browser's chosen document, not on a window's.
        row("createFolder:", nowhere(), effect(Change::NotPerformed, "the browser's")),
        row("duplicateDocument:", nowhere(), effect(Change::NotPerformed, "the browser's")),
        row("showInFinder:", nowhere(), effect(Change::NotPerformed, "the browser's")),
        row("showDocumentInfo:", nowhere(), effect(Change::NotPerformed, "the browser's")),
        row("performClose:", everywhere(), effect(Change::Closes)),

        // --- Edit: the list has the keyboard; nothing was done yet, nothing is on the
        // clipboard, nothing typed.
        row("undo:", nowhere(), effect(Change::NotPerformed, "nothing to undo")),
        row("redo:", nowhere(), effect(Change::NotPerformed, "nothing to redo")),
        // Cells are copied, pasted and selected in the multi-column grid; records are not cut.
        row("cut:", nowhere(), effect(Change::NotPerformed, "records are not cut")),
        row("copy:", in({MultiList}), effect(Change::NotPerformed, "the grid's; TableSubGridEditingPathTest")),
        row("paste:", in({MultiList}), effect(Change::NotPerformed, "the grid's; TableSubGridEditingPathTest")),
        row("selectAll:", in({MultiList}), effect(Change::NotPerformed, "the grid's")),
        // Deleting the selected records asks first (answered Cancel).
        row("delete:", withRecord(), effect(Change::Alert, "")),
        // Filling needs two or more of the grid's rows selected: one is selected here.
        row("fillDown:", nowhere(), effect(Change::NotPerformed, "one row: nothing to fill")),
        row("fillUp:", nowhere(), effect(Change::NotPerformed, "one row: nothing to fill")),

        // --- File
        row("newWindow:", unlocked(), effect(Change::Window, "QVWindow")),
        row("importRecords:", unlocked(), effect(Change::Sheet, "import")),
        row("importContacts:", unlocked(), effect(Change::Alert, "Import Contacts")),
        row("exportRecords:", unlocked(), effect(Change::Sheet, "export")),
        row("importFromArchive:", unlocked(), effect(Change::Panel)),
        row("exportToArchive:", unlocked(), effect(Change::Panel)),
        row("backupNow:", unlocked(), effect(Change::NotPerformed, "writes a backup file; BackupRestoreTest")),
        row("backup:", unlocked(), effect(Change::Panel)),
        [] {
            // The browser starts the restore: it asks for the backup.
            Row restore = row("restoreFromBackup:", unlocked(), effect(Change::Panel));
            restore.also = effect(Change::Window, "Database Documents");
            return restore;
        }(),
        [] {
            Row setup = row("pageSetup:", unlocked(), effect(Change::Sheet, "page"));
            setup.needsPrinter = true;
            return setup;
        }(),
        // Printing needs the list's row selection (stored even when empty) or a record: with
        // no record selected it prints the list.
        row("printRecord:", unlocked(), effect(Change::Sheet, "print")),
        row("showPreferencesWindow:", unlocked(), effect(Change::Sheet, "PreferencesWindow")),

        // --- Edit
        row("copyRecordLink:", withRecord(), effect(Change::Clipboard, "quorvelz://record/view/")),
        row("performFindPanelAction:", unlocked(), effect(Change::Focus, "searchField")),
        row("advancedFindAndReplace:", unlocked(), effect(Change::Sheet, "replace")),
        row("recoverDeletedItems:", unlocked(), effect(Change::Sheet, "recover")),

        // --- View: the view switcher's modes, off while a pseudo form is picked.
        row("selectSingleColumnView:", everywhereBut({Locked, Favourites, AlertsForm}),
            effect(Change::Nothing)), // chosen already
        row("selectMultiColumnView:", everywhereBut({Locked, Favourites, AlertsForm}),
            effect(Change::ViewMode, "1")),
        [] {
            // The calendar takes the form's first date field as its own the first time.
            Row calendar = row("selectCalendarView:", everywhereBut({Locked, Favourites, AlertsForm}),
                               effect(Change::ViewMode, "2"));
            calendar.also = effect(Change::Stored, "the form's calendar field");
            return calendar;
        }(),
        row("selectMapView:", everywhereBut({Locked, Favourites, AlertsForm}),
            effect(Change::ViewMode, "3")),
        row("selectPhotoGridView:", everywhereBut({Locked, Favourites, AlertsForm}),
            effect(Change::ViewMode, "4")),
        // The list's column chooser, where the list has columns.
        row("showListColumns:", in({MultiList}), effect(Change::Window, "")),
        row("toggleFormsList:", unlocked(), effect(Change::Setting, "main-divider-collapsed")),
        row("viewAllForms:", unlocked(), effect(Change::Shown, "every form in the sidebar")),
        row("viewMyForms:", unlocked(), effect(Change::Nothing)), // chosen already
        row("refreshRecordsList:", unlocked(), effect(Change::Nothing)), // no calculations to redo
        row("toggleToolbarShown:", unlocked(), effect(Change::Shown, "the toolbar hidden")),
        row("customizeToolbar:", unlocked(), effect(Change::Sheet, "customizeToolbarDialog")),

        // --- Forms: the form commands want a real form picked.
        row("addFormAction:", unlocked(), effect(Change::NewForm)),
        row("editForm:", realForm(), effect(Change::Shown, "the form inspector")),
        row("duplicateForm:", realForm(), effect(Change::NewForm)),
        row("deleteFormAction:", realForm(), effect(Change::Alert, "Delete")),
        row("importFormTemplate:", unlocked(), effect(Change::Panel)),
        // A pseudo form is no form to export as a template.
        row("exportForm:", realForm(), effect(Change::Panel)),

        // --- Records
        row("addRecord:", realForm(), effect(Change::NewRecord)),
        row("duplicateRecord:", withRecord(), effect(Change::NewRecord)),
        row("saveEditRecord:", withRecord(), effect(Change::Shown, "the record editor edits")),
        row("nextRecord:", withRecord(), effect(Change::Record, "next")),
        row("previousRecord:", withRecord(), effect(Change::Record, "previous")),
        row("firstRecord:", withRecord(), effect(Change::Record, "first")),
        row("lastRecord:", withRecord(), effect(Change::Record, "last")),
        // Going back needs a second selection on the stack: none in these contexts.
        row("backOneForm:", nowhere(), effect(Change::NotPerformed, "LinkedRecordsPathTest")),
        // The question which address field to use (answered Cancel); in the grid only while an
        // e-mail column is selected, and there is none. Nothing to write to without a record.
        row("sendEmailToAddresses:", withRecord() & ~in({MultiList}),
            effect(Change::Alert, "Choose which field")),
        row("createSearchFolder:", realForm(), effect(Change::Alert, "Enter a name for your new search folder")),
        row("importBentoTemplate:", unlocked(), effect(Change::Panel)),
        row("editCategories:", unlocked(), effect(Change::Sheet, "Lists:PreferencesWindow")),
        row("editPickLists:", unlocked(), effect(Change::Sheet, "Lists:PreferencesWindow")),
        // Sync is off in this document.
        row("syncNow:", nowhere(), effect(Change::NotPerformed, "sync is off")),
        // No password: its security settings, where it gets one.
        row("lockButtonAction:", unlocked(), effect(Change::Sheet, "PreferencesWindow")),

        // --- Layout
        row("newLayout:", unlocked(), effect(Change::Stored, "a new layout")),
        row("selectNextLayout:", unlocked(), effect(Change::Shown, "the form's next layout")),
        row("selectPreviousLayout:", unlocked(), effect(Change::Shown, "the form's last layout")),
        // The designer's own toggles work while designing; the others whenever a layout shows.
        row("toggleRulers:", in({LayoutDesign}), effect(Change::NotPerformed, "LayoutDesignerPathTest")),
        row("toggleSnapToGrid:", in({LayoutDesign}), effect(Change::NotPerformed, "LayoutDesignerPathTest")),
        row("toggleSnapToOthers:", withLayout(), effect(Change::NotPerformed, "LayoutDesignerPathTest")),
        row("toggleTextInspector:", withLayout(), effect(Change::NotPerformed, "LayoutDesignerPathTest")),
        row("selectFormInspectorTab:", realForm(), effect(Change::Shown, "the form inspector")),
        row("selectLayoutInspectorTab:", withLayout(), effect(Change::NotPerformed, "no layout chosen")),
        // --- Scripts
        [] {
            // The form inspector at its scripts, and the editor of a first script.
            Row scripts = row("editScriptsAction:", realForm(), effect(Change::Shown, "the form inspector's scripts"));
            scripts.also = effect(Change::Sheet, "ScriptEditView");
            return scripts;
        }(),
        row("showConsoleLog:", unlocked(), effect(Change::Window, "console")),

        // --- The toolbar's controls. Around sheets and behind the lock they are off; the view
        // switcher is off while a pseudo form is picked, the inspector buttons need a real form.
        row("toolbar:toggleFormsList:", unlocked(), effect(Change::Setting, "main-divider-collapsed")),
        row("toolbar:view-0", everywhereBut({Locked, Favourites, AlertsForm}), effect(Change::Nothing)),
        row("toolbar:view-1", everywhereBut({Locked, Favourites, AlertsForm}), effect(Change::ViewMode, "1")),
        row("toolbar:view-2", everywhereBut({Locked, Favourites, AlertsForm}), effect(Change::ViewMode, "2")),
        row("toolbar:view-3", everywhereBut({Locked, Favourites, AlertsForm}), effect(Change::ViewMode, "3")),
        row("toolbar:view-4", everywhereBut({Locked, Favourites, AlertsForm}), effect(Change::ViewMode, "4")),
        row("toolbar:editPickLists:", unlocked(), effect(Change::Sheet, "Lists:PreferencesWindow")),
        row("toolbar:editCategories:", unlocked(), effect(Change::Sheet, "Lists:PreferencesWindow")),
        row("toolbar:selectFormInspectorTab:", realForm(), effect(Change::Shown, "the form inspector")),
        row("toolbar:selectLayoutInspectorTab:", realForm(), effect(Change::Shown, "the layout inspector")),
        row("toolbar:lockButtonAction:", unlocked(), effect(Change::Sheet, "PreferencesWindow")),
        // With sync off, the sync button opens the document's sync settings.
        row("toolbar:syncNow:", unlocked(), effect(Change::Sheet, "PreferencesWindow")),
        row("toolbar:advancedSearch", unlocked(), effect(Change::Window, "searchPopover")),
        row("toolbar:searchField", unlocked(), effect(Change::Listed, "the people in Oslo")),
    };
    // The first 1 ... 5 columns of the multi-column list stay while the others scroll; only the
    // columns the list shows can be frozen (Contacts shows four).
    rows.append(row("freezeColumns:", in({MultiList}), effect(Change::NotPerformed, "UserPathTest")));
    for (int count = 1; count <= 5; ++count) {
        Row frozen = row("changeFrozenColumns:", count <= 4 ? in({MultiList}) : nowhere(),
                         effect(Change::NotPerformed, "UserPathTest"));
        frozen.tag = count;
        rows.append(frozen);
    }
    // The designer's alignment and same-size commands need two items selected in design mode.
    for (const char* id : {"alignLeft:", "alignHorizontal:", "alignRight:", "alignTop:", "alignVertical:",
                           "alignBottom:", "makeSameWidth:", "makeSameHeight:"})
        rows.append(row(id, nowhere(), effect(Change::NotPerformed, "UserPathTest")));
    return rows;
}

} // namespace

const QList<Row>& rows()
{
    static const QList<Row> table = makeRows();
    return table;
}

} // namespace CommandTable
