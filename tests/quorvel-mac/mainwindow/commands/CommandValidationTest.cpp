// The window's menu commands: which are enabled, checked and titled for a window state, and
// that a command reaches only its own window's observers.

#include "CommandsFixture.h"

#include "base/QVWindow.h"
#include "foundation/ApplicationDefaults.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SidebarCommands.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace C = MainWindowCommands;
namespace MWN = QVMainWindowNotifications;

namespace {

// Checks the menu commands on two levels. The table test hands made-up window states to
// validateMainWindowCommand and needs no window, so a rule can be seen alone. The fixture tests
// then open documents and go through their controllers, to show that commands reach the right
// observers, the clipboard, the settings and the sheets. Validation answers twice: the return
// value says whether the command was decided here, and the CommandState it fills in holds the
// enabled flag, title and mark. Factories are set on classes and shared by all windows, so the
// tests remove the ones they set.
struct Expect
{
    QString id;
    bool enabled;
    // Empty means that the title is not compared, so a row names one only where it matters.
    QString title = {};
    // Unset means that the mark is not compared, which differs from false, where the mark must be
    // off.
    std::optional<bool> checked = {};
};

// One row of the table. setUp changes a fresh pickedForm(), and all the expected entries are then
// validated against that single state.
struct StateCase
{
    const char* name;
    std::function<void(MainWindowValidationState&)> setUp;
    QList<Expect> expected;
    // The tag of the menu item, passed along with every command of the row. For
    // changeFrozenColumns it is the number of columns that the item stands for.
    int tag = 0;
};

// The state that the rows start from: one form selected, nothing to go back to, and a document
// with an identifier. Rows set only what differs, so changing a value here changes the meaning of
// all of them, above all of those whose setUp is empty.
MainWindowValidationState pickedForm()
{
    MainWindowValidationState s;
    s.hasSelectedForm = true;
    s.originalFormID = QStringLiteral("frm-1");
    s.selectionStackDepth = 1;
    s.hasDocumentID = true;
    return s;
}

TEST(CommandValidation, TableOfWindowStates)
{
    // The frozen column rows show how tag and state meet. With tag 2 and four columns, the item is
    // marked when frozenColumns is 2 and freezing is on; with frozenColumns 1, or with freezing
    // off, it stays enabled but unmarked. With a single column, tag 2 asks for more than there is
    // and the item is disabled.
    const QList<StateCase> cases{
        {"locked: everything off, the console and new window too",
         [](auto& s) {
             // The record and the shown console would enable commands in an unlocked window. They
             // are set here so that the row proves the lock wins over them.
             s.locked = true;
             s.hasSelectedRecord = true;
             s.consoleLogShown = true;
         },
         {{C::showConsoleLog, false}, {C::newWindow, false}, {C::addRecord, false},
          {C::nextRecord, false}, {SidebarCommands::kAddForm, false}, {C::importFormTemplate, false},
          {SidebarCommands::kClearAllAlerts, false}}},
        {"favourites picked: no new record and no form commands",
         [](auto& s) { s.originalFormID = QStringLiteral("-favourites-"); },
         {{C::addRecord, false}, {SidebarCommands::kDeleteForm, false}, {C::duplicateForm, false},
          {SidebarCommands::kEditForm, false}, {SidebarCommands::kCreateSearchFolder, false},
          {SidebarCommands::kSelectFormInspectorTab, false}, {C::editScriptsAction, false},
          {C::viewAllForms, true}}},
        {"alerts picked", [](auto& s) { s.originalFormID = QStringLiteral("-alerts-"); },
         {{C::addRecord, false}, {C::deleteForm, false}}},
        {"nothing picked: adding a record stays, form commands go",
         [](auto& s) { s = MainWindowValidationState(); },
         {{C::addRecord, true}, {SidebarCommands::kDeleteForm, false}, {C::editForm, false},
          {C::exportRecords, false}, {SidebarCommands::kExportForm, false}, {C::printRecord, false},
          {C::copyRecordLink, false}, {C::newWindow, true}}},
        {"a search picked: its titles",
         [](auto& s) { s.hasSelectedSearch = true; s.recordIsEditing = true; s.hasSelectedRecord = true; },
         {{SidebarCommands::kDeleteForm, true, QStringLiteral("Delete Search...")},
          {C::duplicateForm, true, QStringLiteral("Duplicate Search")},
          {C::saveEditRecord, true, QStringLiteral("Save Record")}}},
        {"a form picked: its titles", [](auto&) {},
         {{C::deleteForm, true, QStringLiteral("Delete Form...")},
          {SidebarCommands::kDuplicateForm, true, QStringLiteral("Duplicate Form")},
          {C::saveEditRecord, false, QStringLiteral("Edit Record")}}},
        {"print by row indexes without a record", [](auto& s) { s.hasRowIndexes = true; },
         {{C::printRecord, true}, {C::nextRecord, false}, {C::copyRecordLink, false}}},
        {"going back needs a record and a deeper stack",
         [](auto& s) { s.hasSelectedRecord = true; },
         {{C::backOneForm, false}, {C::nextRecord, true}, {C::copyRecordLink, true}}},
        {"going back", [](auto& s) { s.hasSelectedRecord = true; s.selectionStackDepth = 2; },
         {{C::backOneForm, true}}},
        {"going back without a record", [](auto& s) { s.selectionStackDepth = 3; },
         {{C::backOneForm, false}}},
        {"sync off", [](auto&) {}, {{C::syncNow, false}}},
        {"sync on", [](auto& s) { s.syncEnabled = true; }, {{C::syncNow, true}}},
        {"sync on without a document identifier",
         [](auto& s) { s.syncEnabled = true; s.hasDocumentID = false; }, {{C::syncNow, false}}},
        {"no layout: layout toggles off, their marks still set",
         [](auto& s) { s.rulersVisible = true; },
         {{C::toggleRulers, false, {}, true}, {C::selectLayoutInspectorTab, false},
          {C::toggleSnapToOthers, false, {}, true}}},
        {"a layout", [](auto& s) { s.hasSelectedLayout = true; s.snapToGrid = true; s.snapToOthers = false; },
         {{C::toggleSnapToGrid, true, {}, true}, {C::toggleSnapToOthers, true, {}, false},
          {C::toggleTextInspector, true, {}, true}, {C::selectLayoutInspectorTab, true, {}, false}}},
        {"a layout being designed", [](auto& s) { s.hasSelectedLayout = true; s.layoutInspectorVisible = true; },
         {{C::selectLayoutInspectorTab, true, {}, true}}},
        {"console log shown", [](auto& s) { s.consoleLogShown = true; },
         {{C::showConsoleLog, true, QStringLiteral("Hide Console Log..."), true}}},
        {"console log hidden", [](auto&) {},
         {{C::showConsoleLog, true, QStringLiteral("Show Console Log..."), false}}},
        {"forms list collapsed", [](auto& s) { s.mainDividerCollapsed = true; },
         {{C::toggleFormsList, true, QStringLiteral("Show Forms List")}}},
        {"frozen columns match the item's tag",
         [](auto& s) { s.listHasColumns = true; s.columnCount = 4; s.frozenColumns = 2; s.freezeColumns = true; },
         {{C::changeFrozenColumns, true, {}, true}, {C::freezeColumns, true, {}, true}}, 2},
        {"frozen columns differ from the item's tag",
         [](auto& s) { s.listHasColumns = true; s.columnCount = 4; s.frozenColumns = 1; s.freezeColumns = true; },
         {{C::changeFrozenColumns, true, {}, false}}, 2},
        {"freezing off marks no count",
         [](auto& s) { s.listHasColumns = true; s.columnCount = 4; s.frozenColumns = 2; },
         {{C::changeFrozenColumns, true, {}, false}, {C::freezeColumns, true, {}, false}}, 2},
        {"more columns than the list has", [](auto& s) { s.listHasColumns = true; s.columnCount = 1; },
         {{C::changeFrozenColumns, false}}, 2},
        {"a list without columns", [](auto&) {},
         {{C::changeFrozenColumns, false}, {C::freezeColumns, false}}, 1},
        {"a sheet this build lacks is not offered",
         [](auto& s) { s.unavailable = {C::importRecords}; },
         {{C::importRecords, false}, {C::recoverDeletedItems, true}}},
    };
    for (const StateCase& c : cases) {
        // Built anew for each row, so nothing that one setUp changes can reach the next.
        MainWindowValidationState s = pickedForm();
        c.setUp(s);
        for (const Expect& e : c.expected) {
            // Fresh for each command; a title or mark left by the previous one could otherwise
            // satisfy a check.
            CommandState state;
            const bool decided = validateMainWindowCommand(e.id, c.tag, s, state);
            // The sidebar decides its alerts command itself, except while locked.
            if (e.id == SidebarCommands::kClearAllAlerts && !s.locked) {
                EXPECT_FALSE(decided) << c.name;
                continue;
            }
            // Ends the test at once, since an undecided command leaves no answer worth comparing.
            // The row's name and the command's id are printed to find the entry.
            ASSERT_TRUE(decided) << c.name << " " << e.id.toStdString();
            EXPECT_EQ(state.enabled, e.enabled) << c.name << " " << e.id.toStdString();
            if (!e.title.isEmpty()) {
                EXPECT_EQ(state.title, e.title) << c.name << " " << e.id.toStdString();
            }
            if (e.checked) {
                EXPECT_EQ(state.checked, *e.checked) << c.name << " " << e.id.toStdString();
            }
        }
    }
    // Not a window command: the chain passes it on.
    CommandState state;
    EXPECT_FALSE(validateMainWindowCommand(QStringLiteral("exportToExcel:"), 0, pickedForm(), state));
    EXPECT_FALSE(CommandRegistry::shared().command(QStringLiteral("exportToExcel:")));
}

class CommandWindowTest : public CommandsFixture
{};

TEST_F(CommandWindowTest, EveryWindowShowsTheCommandsOnceAndTwoDocumentsStayApart)
{
    auto first = open(QStringLiteral("First"));
    auto second = open(QStringLiteral("Second"));
    ASSERT_TRUE(first && second);
    MainWindowController* a = windowOf(first);
    MainWindowController* b = windowOf(second);
    // Registered once, whatever the number of windows.
    const auto all = CommandRegistry::shared().commands();
    // Two windows are open by now, so registering per window would give a count of 2.
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const CommandInfo& i) { return i.id == C::addRecord; }),
              1);
    EXPECT_TRUE(a->window()->actionForCommand(C::addRecord));
    EXPECT_TRUE(b->window()->actionForCommand(SidebarCommands::kDeleteForm));

    // These recorders name no object and hear the posts of every window. A size of 1 therefore
    // also shows that the other window did not post the same thing.
    Recorder next(MWN::nextRecord);
    Recorder layout(MWN::nextLayout);
    EXPECT_TRUE(a->performWindowCommand(C::nextRecord));
    EXPECT_TRUE(b->performWindowCommand(C::selectNextLayout));
    ASSERT_EQ(next.posts.size(), 1);
    // The two notifications carry different senders: nextRecord the window controller, nextLayout
    // the document. An observer has to filter by the matching one.
    EXPECT_EQ(next.posts[0].object, qv::NotificationObject(static_cast<QObject*>(a)));
    ASSERT_EQ(layout.posts.size(), 1);
    EXPECT_EQ(layout.posts[0].object, qv::NotificationObject(second.get()));

    // Sync follows the application default of this document alone.
    qv::ApplicationDefaults::standardUserDefaults().setBool(true, QStringLiteral("sync-enabled") + first->documentID());
    EXPECT_TRUE(a->validationState().syncEnabled);
    EXPECT_FALSE(b->validationState().syncEnabled);
    // These defaults belong to the application and not to the document, so the key is removed by
    // hand before other tests read them.
    qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + first->documentID());
}

TEST_F(CommandWindowTest, RecordLinkSnapToGridAndSheetsWithoutAScreen)
{
    auto document = open(QStringLiteral("Links"));
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    auto f = form(document, QStringLiteral("Books"), document->uncategorized(), 0);
    auto record = document->modelFactory()->newModel<QVFormEntry>();
    // The record is tied to its form twice, by identifier as its type and by the object itself.
    // The commit comes before both are put into the selection.
    record->setType(f->documentID());
    record->setForm(f);
    commit(document);
    auto selection = std::make_shared<QVSelection>();
    selection->setSelectedForm(f);
    selection->setSelectedFormEntry(record);
    // The selection is handed to the window directly, so copying the link needs no sidebar click.
    w->setSelection(selection);

    w->copyRecordLink();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The order in the link is document, form, record. The clipboard must offer it both as text
    // and as one URL, and the two are checked separately.
    const QString link = QStringLiteral("quorvelz://record/view/%1/%2/%3")
                             .arg(document->documentID(), f->documentID(), record->documentID());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), link);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0], QUrl(link));

    // Snap to grid flips its setting; snap to others only its own.
    auto defaults = document->documentDefaults();
    // Read beforehand because the test does not assume how this setting starts; the checks below
    // only ask whether it stayed or changed.
    const bool others = defaults->boolForKey(QStringLiteral("snap-to-others-enabled"));
    w->performWindowCommand(C::toggleSnapToGrid);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("snap-to-grid-enabled")));
    EXPECT_EQ(defaults->boolForKey(QStringLiteral("snap-to-others-enabled")), others);
    w->performWindowCommand(C::toggleSnapToOthers);
    EXPECT_NE(defaults->boolForKey(QStringLiteral("snap-to-others-enabled")), others);

    // A sheet without a screen is not offered; with one it is made fresh and cleared when it ends.
    CommandState state;
    // True means that the window answers for this command, even though the answer is that it is
    // disabled. With no factory set for the sheet there is nothing to open.
    EXPECT_TRUE(w->validateCommand(C::recoverDeletedItems, state));
    EXPECT_FALSE(state.enabled);
    int made = 0;
    // Setting the factory is enough to enable the command in a window that is already open; the
    // same window is asked again below.
    MainWindowController::setSheetFactory(QStringLiteral("DataRecoveryWindow"),
                                          [&made](DocumentWindow&, const QString&) {
                                              ++made;
                                              return static_cast<QDialog*>(new QDialog);
                                          });
    EXPECT_TRUE(w->validateCommand(C::recoverDeletedItems, state));
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(w->window()->performCommand(C::recoverDeletedItems));
    // Follows the dialog without owning it, so the test holds no dangling pointer once the sheet
    // has ended.
    QPointer<QDialog> sheet = w->recoveryWindowController();
    ASSERT_TRUE(sheet);
    // The factory returns a dialog without a parent, so it is the window that takes it as its
    // child.
    EXPECT_EQ(sheet->parentWidget(), w->window());
    sheet->reject();
    // The controller lets go of the sheet only after the event loop has run, so its pointer is
    // checked after this call.
    drain();
    EXPECT_FALSE(w->recoveryWindowController());
    // The command was validated twice and performed once. A count of 1 shows that validating does
    // not build a sheet.
    EXPECT_EQ(made, 1);
    // The factory captures a local counter by reference, so it must not outlive this test.
    MainWindowController::setSheetFactory(QStringLiteral("DataRecoveryWindow"), nullptr);
}

TEST_F(CommandWindowTest, CommandsOfTheWorkspaceReachIt)
{
    auto document = open(QStringLiteral("Work"));
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    auto f = form(document, QStringLiteral("Plants"), document->uncategorized(), 0);
    commit(document);
    // Without a workspace the console has nowhere to show.
    CommandState state;
    // The window still answers for the command, so the return value is true while the command
    // itself is disabled.
    EXPECT_TRUE(w->validateCommand(C::showConsoleLog, state));
    EXPECT_FALSE(state.enabled);
    sidebarOf(document)->oOutlineView()->expandAll();
    // An empty record identifier with a form's identifier opens the form alone. After drain() the
    // window has its workspace, which the next assertion requires.
    sidebarOf(document)->viewRecordWithID(QString(), f->documentID());
    drain();
    ASSERT_TRUE(w->selectedFormSplitViewController());
    SelectedFormSplitViewController::setConsoleFactory(
        [](const std::shared_ptr<QVDatabaseDocument>&) { return new QWidget; });
    // Cleared so that the answer given without a workspace cannot leak into this one.
    state = {};
    EXPECT_TRUE(w->validateCommand(C::showConsoleLog, state));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.title, QStringLiteral("Show Console Log..."));
    // The factory was needed only while asking whether the console can be shown; it is shared by
    // all workspaces, so it goes before the next step.
    SelectedFormSplitViewController::setConsoleFactory({});

    // Edit scripts: the form inspector, expanded, told to show its scripts.
    Recorder scripts(MWN::editScripts, static_cast<QObject*>(w));
    // Performed through the window rather than the controller. The recorder listens on this
    // controller alone, so the single post also shows that the command found its way to the right
    // one.
    EXPECT_TRUE(w->window()->performCommand(C::editScriptsAction));
    EXPECT_EQ(scripts.posts.size(), 1);
    EXPECT_FALSE(w->inspectorViewCollapsed());
}

} // namespace
