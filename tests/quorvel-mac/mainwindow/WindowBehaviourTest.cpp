// The window's settings, toolbar search, sync status and the filters of its observers.
#include "MainWindowFixture.h"

#include "base/MainWindowNotifications.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVSplitView.h"

#include <QtWidgets/QLineEdit>

namespace MWN = QVMainWindowNotifications;

namespace {

// Drives windows over documents opened by the fixture and checks what they store, show and post. A
// test takes the controller from windowOf, acts by calling it or by posting to the shared
// notification centre, and reads the outcome from the controller, the recorded posts or the
// recorded alerts. Posts find their window by the object they carry, sometimes the document and
// sometimes the controller, so the right one must be passed. Work that a window puts off runs in
// drain(), and several tests look both before and after it, which makes the place of that call
// part of the check.
class WindowBehaviourTest : public MainWindowFixture
{
};

// Opening the document has already registered the defaults, which the first three checks read. The
// explicit setupDefaults calls then show which stored values a later registration may replace.
TEST_F(WindowBehaviourTest, SettingsAreRegisteredWithoutOverwriting)
{
    auto document = open(QStringLiteral("Settings"));
    ASSERT_TRUE(document);
    auto defaults = document->documentDefaults();
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("default-pin-colour")).toString(), QStringLiteral("0xFFD71D00"));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("export_as_format")), 1);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("show-empty-fields")));
    // Three values are stored before registering again. The 12 and the text stay as set, but the 0
    // for recent-backups-count comes back as 30: for this key a stored zero counts as no setting.
    defaults->setInteger(0, QStringLiteral("recent-backups-count"));
    defaults->setObject(QStringLiteral("Centimeters"), QStringLiteral("ruler-units"));
    defaults->setInteger(12, QStringLiteral("export_as_format"));
    windowOf(document)->setupDefaults();
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("recent-backups-count")), 30);
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("ruler-units")).toString(), QStringLiteral("Centimeters"));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("export_as_format")), 12);
    // A nonzero count is kept as a real choice, so 7 is still 7 after registering once more.
    defaults->setInteger(7, QStringLiteral("recent-backups-count"));
    windowOf(document)->setupDefaults();
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("recent-backups-count")), 7);
}

TEST_F(WindowBehaviourTest, SearchPostsChangesAndClearsOnce)
{
    auto document = open(QStringLiteral("Search"));
    MainWindowController* window = windowOf(document);
    ASSERT_TRUE(window);
    // Both recorders listen from before the blank search until the end, so their counts cover all
    // the steps below.
    Recorder changed(MWN::searchTextDidChange, static_cast<QObject*>(window));
    Recorder cleared(MWN::searchTextDidClear, static_cast<QObject*>(window));
    window->searchField()->setText(QStringLiteral("   "));
    window->searchDatabase();
    EXPECT_TRUE(changed.posts.isEmpty()); // blank is not a search
    window->searchField()->setText(QStringLiteral("tea"));
    window->searchDatabase();
    ASSERT_EQ(changed.posts.size(), 1);
    EXPECT_TRUE(changed.posts.first().userInfo.contains(QStringLiteral("searchField")));
    // The action meets an empty field several times here, through clear() and through the two
    // calls after it, yet one post is expected in all. The clearing is announced when a search
    // gives way to an empty field, not on each run.
    window->searchField()->clear(); // the field's own clearing runs the action too
    window->searchDatabase();
    window->searchDatabase();
    EXPECT_EQ(cleared.posts.size(), 1);
}

TEST_F(WindowBehaviourTest, SyncStatusTextsAndFailure)
{
    auto document = open(QStringLiteral("Sync"));
    MainWindowController* window = windowOf(document);
    ASSERT_TRUE(window);
    auto& center = qv::NotificationCenter::defaultCenter();
    // Sync posts carry the document as their object, not the window; the window picks out those of
    // its own document.
    const qv::NotificationObject doc(document.get());
    struct Case { QString name; QVariantMap info; QString text; };
    // A completedCount of zero drops the counter: 2 of 5 gives "(2/5)", 0 of 5 gives only "Sync
    // sending ". When pulling, zero also changes the wording from receiving to fetching. The space
    // at the end of the sending texts is part of what is compared.
    const Case cases[] = {
        {MWN::syncPushing, {{"completedCount", 2}, {"changesCount", 5}}, QStringLiteral("Sync sending (2/5) ")},
        {MWN::syncPushing, {{"completedCount", 0}, {"changesCount", 5}}, QStringLiteral("Sync sending ")},
        {MWN::syncPulling, {{"completedCount", 4}}, QStringLiteral("Sync receiving (4)")},
        {MWN::syncPulling, {{"completedCount", 0}}, QStringLiteral("Sync fetching")},
        {MWN::cloudKitProcessingRecords, {}, QStringLiteral("Saving changes...")},
    };
    // The same window takes all the cases without a reset between them, so each text has to
    // replace the one before.
    for (const Case& c : cases) {
        center.post(c.name, doc, c.info);
        EXPECT_EQ(window->syncMessage(), c.text);
        EXPECT_TRUE(window->isSyncStatusVisible());
        EXPECT_TRUE(window->isSyncSpinnerTurning());
    }
    center.post(MWN::syncComplete, doc);
    EXPECT_FALSE(window->isSyncStatusVisible());
    EXPECT_FALSE(window->isSyncSpinnerTurning());

    // Brings the status back after syncComplete has hidden it. Without this the check after the
    // failure would pass even if the failure reset nothing.
    center.post(MWN::syncPushing, doc);
    center.post(MWN::syncFailed, doc, {{"error", QStringLiteral("The server went away.")}});
    EXPECT_FALSE(window->isSyncStatusVisible()); // reset before the alert
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Synchronization has failed"));
    EXPECT_EQ(alerts->requests().first().informativeText, QStringLiteral("The server went away."));
    EXPECT_EQ(alerts->requests().first().style, AlertRequest::Critical);

    // Retries that fail the same way tell nothing more; another failure, or the same one after
    // a sync got through, is told again.
    const auto fail = [&](const QString& why) { center.post(MWN::syncFailed, doc, {{"error", why}}); };
    fail(QStringLiteral("The server went away."));
    // A pull that merely starts between two equal failures does not count as a sync that got
    // through, so the total stays at one alert.
    center.post(MWN::syncPulling, doc);
    fail(QStringLiteral("The server went away."));
    EXPECT_EQ(alerts->requests().size(), 1);
    fail(QStringLiteral("The folder cannot be found."));
    EXPECT_EQ(alerts->requests().size(), 2);
    // Completion makes the window forget the failure it last told, so the text that raised the
    // second alert raises a third.
    center.post(MWN::syncComplete, doc);
    fail(QStringLiteral("The folder cannot be found."));
    EXPECT_EQ(alerts->requests().size(), 3);
}

TEST_F(WindowBehaviourTest, TwoDocumentsIgnoreEachOthersNotifications)
{
    auto first = open(QStringLiteral("First"));
    auto second = open(QStringLiteral("Second"));
    ASSERT_TRUE(first && second);
    MainWindowController* a = windowOf(first);
    MainWindowController* b = windowOf(second);
    auto& center = qv::NotificationCenter::defaultCenter();

    center.post(MWN::syncPushing, second.get());
    EXPECT_FALSE(a->isSyncStatusVisible());
    EXPECT_TRUE(b->isSyncStatusVisible());

    // A handler installed for the window hears only its own window's posts.
    QList<MainWindowController*> heard;
    // Handlers are set on the class, by notification name, and serve every window. This one
    // captures a local list by reference, so it is taken away with an empty handler as soon as the
    // post has been made.
    MainWindowController::setNotificationHandler(
        MWN::addForm, [&](MainWindowController& w, const qv::Notification&) { heard << &w; });
    center.post(MWN::addForm, static_cast<QObject*>(b));
    MainWindowController::setNotificationHandler(MWN::addForm, {});
    EXPECT_EQ(heard, (QList<MainWindowController*>{b}));

    // A selection in one sidebar reaches only its own window's handler.
    heard.clear();
    MainWindowController::setNotificationHandler(
        MWN::formSelectionWillChange, [&](MainWindowController& w, const qv::Notification&) { heard << &w; });
    // Adding a form moves the selection to it, which is what makes this sidebar post. The list
    // must hold exactly one entry, so a second call for the same window would fail the check as
    // well.
    sidebarOf(first)->addFormAction();
    MainWindowController::setNotificationHandler(MWN::formSelectionWillChange, {});
    EXPECT_EQ(heard, (QList<MainWindowController*>{a}));
    EXPECT_FALSE(visibleRows(sidebarOf(second)).contains(QStringLiteral("New Form")));

    // A rebuild announced for one document leaves the other's sidebar alone.
    Recorder none(MWN::noFormSelected, static_cast<QObject*>(sidebarOf(second)));
    center.post(MWN::customizedForm, first.get());
    EXPECT_TRUE(none.posts.isEmpty());
}

TEST_F(WindowBehaviourTest, CollapsedSidebarComesBackCollapsedAndIsAnnouncedTwoTurnsLater)
{
    auto document = open(QStringLiteral("Collapsed"));
    // The flag is written straight into the document's settings; the first window is never
    // collapsed itself. The second document therefore has to find it among the settings kept in
    // the package.
    document->documentDefaults()->setBool(true, QStringLiteral("main-divider-collapsed"));
    windowOf(document)->close();
    drain();

    const QUrl url = packageURL(QStringLiteral("Collapsed"));
    // The document is made, added and given its controllers step by step, so that the recorder can
    // be in place before window() builds the window. A post made while building would otherwise be
    // missed.
    auto again = QVDocumentController::shared().makeDocWithContentsOfURL(url, QVDatabaseDocument::documentType);
    ASSERT_TRUE(again);
    QVDocumentController::shared().addDocument(again);
    again->makeWindowControllers();
    MainWindowController* window = windowOf(again);
    Recorder collapsed(MWN::collapseMainSplitView, static_cast<QObject*>(window));
    // Called for its effect of building the window. The sidebar is collapsed at once, but the post
    // waits for the event loop: none before drain(), exactly one after it.
    window->window();
    EXPECT_TRUE(window->leftViewCollapsed());
    EXPECT_TRUE(collapsed.posts.isEmpty());
    drain();
    EXPECT_EQ(collapsed.posts.size(), 1);
}

// The sidebar collapsed by the toolbar's button, the window closed; opened again with the
// inspector closed, the button brings the sidebar back and the lists hear that it shows, so
// their own button to bring it back goes; collapsed again, they hear that too.
TEST_F(WindowBehaviourTest, TheSidebarButtonIsAnnouncedAfterReopeningWithTheInspectorClosed)
{
    auto document = open(QStringLiteral("Reopened"));
    MainWindowController* first = windowOf(document);
    first->window();
    first->handleExpandOrCollapse();
    ASSERT_TRUE(first->leftViewCollapsed());
    first->close();
    drain();

    const QUrl url = packageURL(QStringLiteral("Reopened"));
    auto again = QVDocumentController::shared().makeDocWithContentsOfURL(url, QVDatabaseDocument::documentType);
    ASSERT_TRUE(again);
    QVDocumentController::shared().addDocument(again);
    again->makeWindowControllers();
    MainWindowController* window = windowOf(again);
    window->window();
    // Lets the collapse announced by reopening go by before the recorders exist; otherwise it
    // would be counted as an answer to the button.
    drain();
    ASSERT_TRUE(window->leftViewCollapsed());
    // Subview 0 is the sidebar and subview 2 the inspector. A closed inspector is the condition
    // this test is about, so it is asserted before the button is used.
    ASSERT_TRUE(window->mainSplitView()->isSubviewCollapsed(2)) << "the inspector is open";
    Recorder expanded(MWN::expandMainSplitView, static_cast<QObject*>(window));
    Recorder collapsed(MWN::collapseMainSplitView, static_cast<QObject*>(window));
    window->handleExpandOrCollapse();
    EXPECT_FALSE(window->mainSplitView()->isSubviewCollapsed(0));
    EXPECT_FALSE(expanded.posts.isEmpty()) << "the lists still show their button";
    EXPECT_TRUE(collapsed.posts.isEmpty());
    window->handleExpandOrCollapse();
    EXPECT_FALSE(collapsed.posts.isEmpty());
}

TEST_F(WindowBehaviourTest, ClosingRunsTheCleanupInOrderAndASecondWindowOpens)
{
    auto document = open(QStringLiteral("Twice"));
    MainWindowController* window = windowOf(document);
    // The new window brings a document of its own into the controller's list: two after drain(),
    // and one again once the first has closed.
    window->newWindow();
    drain();
    EXPECT_EQ(QVDocumentController::shared().documents().size(), 2);
    // Becomes null when the controller is deleted, so it can show both that close() leaves the
    // controller alive and that drain() ends it.
    QPointer<MainWindowController> guard(window);
    window->close();
    ASSERT_TRUE(guard); // released later, after the close has returned
    // Read before drain(), because the log goes away with the controller. The list is compared in
    // order, so moving a cleanup step means changing it here too.
    EXPECT_EQ(guard->cleanupLog(),
              (QStringList{"colourPanel", "menuItems", "childWindows", "idleTimer", "lockView",
                           "layoutInspector", "sidebar", "workspace", "formInspector",
                           "windowsAndSelection", "document"}));
    EXPECT_FALSE(guard->sourceListViewController());
    drain();
    EXPECT_FALSE(guard);
    // The test's own shared pointer keeps the document alive after it has left the list, so its
    // store can still be asked for its state.
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
    EXPECT_EQ(QVDocumentController::shared().documents().size(), 1);
}

} // namespace
