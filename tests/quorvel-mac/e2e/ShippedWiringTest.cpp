// The check over the shipped wiring, in one place: every hook and factory the application,
// the window and the document offer is either set by the composition root
// (QVApplication::finishLaunching, MainWindowController, QVDatabaseDocument) or waits for a
// part that has not landed, and then every command that needs it is disabled with a reason.
#include "ShippedAppFixture.h"

#include "recordeditor/MapCellController.h"

#include "preferences/PreferencesWindowController.h"
#include "contacts/VCardFolderContactStore.h"
#include "layoutitems/LayoutItemFactory.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/UnavailableCommands.h"
#include "recordeditor/RecordEditViewController.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace {

namespace C = MainWindowCommands;

struct Wire
{
    const char* name;
    // Whether the running program has it set.
    std::function<bool()> isSet;
    // Set by the composition root: it must be set. Otherwise it waits for a later part, whose
    // commands (listed) must then be disabled with a reason.
    bool shipped;
    QStringList commands;
};

const Quorvel_MacAppDelegate::Hooks& appHooks()
{
    return qobject_cast<QVApplication*>(qApp)->delegate()->hooks();
}

QList<Wire> wiring()
{
    const auto& doc = [] { return QVDatabaseDocument::hooks(); };
    return {
        // The application delegate.
        {"app: showDatabasesWindow", [] { return bool(appHooks().showDatabasesWindow); }, true, {}},
        {"app: replyToApplicationShouldTerminate",
         [] { return bool(appHooks().replyToApplicationShouldTerminate); }, true, {}},
        {"app: viewRecord (links, alerts)", [] { return bool(appHooks().viewRecord); }, true, {}},
        // Backups at quit belong to backups; until then quitting backs nothing up (the
        // window's own backup still works).
        {"app: backupOnQuit", [] { return bool(appHooks().backupOnQuit); }, false, {}},
        {"app: importArchive (a record archive opened from outside)",
         [] { return bool(appHooks().importArchive); }, true, {}},
        // The window's sheets and readers.
        {"window: PreferencesWindow sheet",
         [] { return MainWindowController::hasSheetFactory(QStringLiteral("PreferencesWindow")); },
         true, {}},
        {"window: DataRecoveryWindow sheet",
         [] { return MainWindowController::hasSheetFactory(QStringLiteral("DataRecoveryWindow")); },
         true, {}},
        {"window: ImportFileWindow sheet",
         [] { return MainWindowController::hasSheetFactory(QStringLiteral("ImportFileWindow")); },
         true, {}},
        {"preferences: re-keying the previous version's store",
         [] { return PreferencesWindowController::hasPreviousVersionRekey(); }, true, {}},
        {"window: form template reader", [] { return bool(MainWindowController::formTemplateReader()); },
         true, {}},
        {"window: template importer of the previous program",
         [] { return MainWindowController::hasBentoImporter(); }, true, {}},
        {"workspace: script console", [] { return SelectedFormSplitViewController::hasConsoleFactory(); },
         false, {C::showConsoleLog}},
        {"window: form inspector",
         [] { return MainWindowController::hasInspectorFactory(QStringLiteral("form-tab")); }, true,
         {}},
        {"workspace: record editor", [] { return WorkspacePanes::hasRecordPane(); }, true, {}},
        {"record editor: date rows",
         [] { return bool(RecordEditViewController::rowFactory(QStringLiteral("DateCellController"))); },
         true, {}},
        {"record editor: pick-list grid rows",
         [] {
             return bool(RecordEditViewController::rowFactory(QStringLiteral("PickListGridCellController")));
         },
         true, {}},
        {"workspace: layout view", [] { return WorkspacePanes::hasLayoutPane(); }, true, {}},
        {"layout view: text field items",
         [] { return LayoutItemFactory::hasMaker(QStringLiteral("TextFieldLayoutItem")); }, true, {}},
        {"workspace: calendar mode", [] { return WorkspacePanes::hasListPane(QVViewMode::Calendar); },
         true, {}},
        {"workspace: map mode", [] { return WorkspacePanes::hasListPane(QVViewMode::Map); }, true, {}},
        {"record editor: location editor", [] { return MapCellController::hasLocationSheet(); }, true, {}},
        {"workspace: multi-column record list",
         [] { return WorkspacePanes::hasListPane(QVViewMode::MultiColumn) || !WorkspacePanes::standInsOnly(); },
         true, {}},
        {"contacts: the user's vCard folder",
         [] { return bool(std::dynamic_pointer_cast<qv::VCardFolderContactStore>(qv::ContactStore::shared())); },
         true, {}},
        // The document's store hooks: the sync provider starts and stops with the store.
        {"document: setupSync", [doc] { return bool(doc().setupSync); }, true, {}},
        {"document: startSync", [doc] { return bool(doc().startSync); }, true, {}},
        {"document: updateListenerTxtRecord", [doc] { return bool(doc().updateListenerTxtRecord); }, true, {}},
        {"preferences: Sync pane", [] { return PreferencesWindowController::hasSyncPaneFactory(); }, true, {}},
        {"preferences: Lists pane", [] { return PreferencesWindowController::hasListsPaneFactory(); }, true, {}},
        {"document: stopSync", [doc] { return bool(doc().stopSync); }, true, {}},
        {"document: processConflictingDocuments", [doc] { return bool(doc().processConflictingDocuments); },
         false, {}},
    };
}

} // namespace

TEST_F(ShippedAppFixture, EveryHookIsSetOrItsCommandsWaitWithAReason)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    for (const Wire& wire : wiring()) {
        SCOPED_TRACE(wire.name);
        if (wire.shipped) {
            EXPECT_TRUE(wire.isSet()) << "the composition root does not set it";
            continue;
        }
        if (wire.isSet())
            continue;
        for (const QString& id : wire.commands) {
            const CommandState state = validate(id);
            EXPECT_FALSE(state.enabled) << id.toStdString() << " is offered without its receiver";
            EXPECT_FALSE(state.reason.isEmpty()) << id.toStdString() << " gives no reason";
        }
    }
}

// A command waiting for its receiver says why, in the menu item's tip as well.
TEST_F(ShippedAppFixture, WaitingCommandsShowTheirReasonInTheMenu)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    qvWindow()->validateCommands();
    for (const auto& [id, reason] : UnavailableCommands::table().asKeyValueRange()) {
        QAction* action = qvWindow()->actionForCommand(id);
        if (!action)
            continue; // not in a menu (a toolbar or view button)
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(action->statusTip(), reason);
    }
}

// With the search field focused, the Edit menu's text commands act on what is typed there.
TEST_F(ShippedAppFixture, TheEditMenuEditsTheFocusedSearchField)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    QLineEdit* field = window()->searchField();
    ASSERT_TRUE(field);
    qvWindow()->activateWindow();
    field->setFocus();
    ASSERT_EQ(qvWindow()->focusWidget(), field);
    QGuiApplication::clipboard()->setText(QStringLiteral("Ann"));
    EXPECT_FALSE(validate(QVCommands::copy).enabled);
    ASSERT_TRUE(perform(QVCommands::paste));
    EXPECT_EQ(field->text(), u"Ann");
    ASSERT_TRUE(perform(QVCommands::selectAll));
    EXPECT_EQ(field->selectedText(), u"Ann");
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(perform(QVCommands::cut));
    EXPECT_EQ(field->text(), u"");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Ann");
    ASSERT_TRUE(perform(QVCommands::undo));
    EXPECT_EQ(field->text(), u"Ann");
}
