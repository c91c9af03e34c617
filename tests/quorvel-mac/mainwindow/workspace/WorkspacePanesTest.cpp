/*
 * Tests the split workspace that shows a record list beside or above a record pane. They cover
 * which pane each mode builds, where the divider starts and how it is stored, collapsing, and
 * which notifications a workspace reacts to. Input comes through the fixture's selection stack and
 * posted notifications; results are read from the controller, the fake panes' log and the
 * document's defaults. The divider is placed in a deferred step, so its position is read after
 * draining events.
 */
#include "WorkspaceFixture.h"

#include "grid/SGTableGrid.h"
#include "recordlist/FormEntryListViewController.h"

#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>

namespace WSN = QVWorkspaceNotifications;
using WS = SelectedFormSplitViewController;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class WorkspacePanesTest : public WorkspaceFixture
{
};

TEST_F(WorkspacePanesTest, EachModeBuildsItsListPaneAndArrangement)
{
    struct Case
    {
        QString file;
        // Passed to makeWorkspace, while paneMode is the mode the pane factory must then be asked
        // for. The first two rows set no flag, so their modes follow from the interface file
        // alone.
        QVViewMode flags;
        QVViewMode paneMode;
        Qt::Orientation orientation;
        bool columnList;
        bool collapsible;
    };
    const Case cases[] = {
        {WS::sideBySideInterfaceFile, QVViewMode::SingleColumn, QVViewMode::SingleColumn, Qt::Horizontal, false, false},
        {WS::stackedInterfaceFile, QVViewMode::MultiColumn, QVViewMode::MultiColumn, Qt::Vertical, true, true},
        {WS::stackedInterfaceFile, QVViewMode::Calendar, QVViewMode::Calendar, Qt::Vertical, false, true},
        {WS::stackedInterfaceFile, QVViewMode::Map, QVViewMode::Map, Qt::Vertical, false, true},
        {WS::sideBySideInterfaceFile, QVViewMode::PhotoGrid, QVViewMode::PhotoGrid, Qt::Horizontal, false, false},
    };
    const auto form = newForm(QStringLiteral("Books"));
    for (const Case& c : cases) {
        select(form);
        // Cleared in each round, so the first three entries checked below belong to this workspace
        // and not to the previous one.
        log.calls.clear();
        auto* ws = makeWorkspace(c.file, c.flags);
        SCOPED_TRACE(int(c.flags));
        ASSERT_TRUE(lastList);
        EXPECT_EQ(lastList->mode(), c.paneMode);
        EXPECT_EQ(ws->theSplitView()->orientation(), c.orientation);
        EXPECT_EQ(ws->isRecordsListViewShowingColumnView(), c.columnList);
        // Index 1 is the second pane, the record pane, which can collapse only in the stacked
        // arrangement.
        EXPECT_EQ(ws->canCollapseSubview(1), c.collapsible);
        EXPECT_EQ(lastList->paneView()->parentWidget(), ws->leftContentView());
        // The list learns its form, search and selection, in that order, before it shows.
        EXPECT_EQ(log.calls.mid(0, 3), (QStringList{"setSelectedForm", "setSearchPredicate", "setSelection"}));
        EXPECT_EQ(ws->selection(), document->selectionStack()->lastObject());
        // Only the stacked list without a calendar or map has the extra divider grab strip.
        announce();
        drainEvents();
        EXPECT_EQ(!ws->additionalEffectiveRectOfDivider().isEmpty(), c.flags == QVViewMode::MultiColumn);
    }
}

TEST_F(WorkspacePanesTest, WithoutRegisteredPanesTheRecordListServesAndStandInsStandBy)
{
    // Removes the fakes that SetUp registered, so the workspace falls back on the real record
    // list.
    WorkspacePanes::reset();
    const auto form = newForm(QStringLiteral("Books"));
    select(form);
    auto* ws = makeWorkspace(WS::stackedInterfaceFile, QVViewMode::MultiColumn);
    ASSERT_TRUE(ws->formEntryListViewController());
    EXPECT_TRUE(qobject_cast<FormEntryListViewController*>(ws->formEntryListViewController()->paneController()));
    EXPECT_TRUE(ws->isRecordsListViewShowingColumnView());

    WorkspacePanes::setStandInsOnly(true);
    auto* bare = makeWorkspace(WS::sideBySideInterfaceFile);
    // The list view controller exists even now; only the pane controller inside it is absent.
    EXPECT_FALSE(bare->formEntryListViewController()->paneController());
    announce();
    EXPECT_TRUE(bare->recordEditViewController());
}

TEST_F(WorkspacePanesTest, DividerStartsAt200Or300AndIsRememberedPerFormAndArrangement)
{
    const auto books = newForm(QStringLiteral("Books"));
    const auto films = newForm(QStringLiteral("Films"));
    select(books);
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    // This value is known as soon as the selection is announced, while the splitter itself moves
    // only once events are drained.
    EXPECT_EQ(ws->previousDividerPosition(), 200);
    drainEvents();
    EXPECT_EQ(ws->positionOfDivider(), 200);

    // A drag to 250.6 stores 250 under this form's key for this arrangement.
    ws->setPositionOfDivider(WS::constrainSplitPosition(250.6));
    // Setting the position does not store it; finishing the drag does.
    ws->dividerLineDidFinishDragging();
    // The key joins a prefix, the form's ID and the arrangement's name, so the same form can keep
    // another position in another arrangement.
    const QString booksKey = "form-divider-position-" + books->documentID() + "SelectedFormSplitView";
    EXPECT_EQ(ws->dividerKey(), booksKey);
    EXPECT_EQ(defaults()->floatForKey(booksKey), 250);

    // Another form starts at the default again; coming back restores 250.
    select(films);
    announce();
    drainEvents();
    EXPECT_EQ(ws->positionOfDivider(), 200);
    // Takes Films off the stack, which leaves Books on top for the next announcement.
    document->selectionStack()->pop();
    announce();
    drainEvents();
    EXPECT_EQ(ws->positionOfDivider(), 250);

    // With "global-dividers" on, every form shares one key.
    defaults()->setBool(true, QStringLiteral("global-dividers"));
    // The shared key is the bare prefix, without form ID or arrangement name.
    EXPECT_EQ(ws->dividerKey(), QStringLiteral("form-divider-position-"));

    // Photo grid starts at 300.
    defaults()->setBool(false, QStringLiteral("global-dividers"));
    select(films);
    // Uses the same interface file as the first workspace, so the different start comes from the
    // photo grid mode.
    auto* photos = makeWorkspace(WS::sideBySideInterfaceFile, QVViewMode::PhotoGrid);
    announce();
    EXPECT_EQ(photos->previousDividerPosition(), 300);
}

TEST_F(WorkspacePanesTest, PositionsAreWholePointsAndNothingIsStoredWithoutAForm)
{
    EXPECT_EQ(WS::constrainSplitPosition(133.7), 133);
    // The fraction is cut off, not rounded: 0.99 becomes 0.
    EXPECT_EQ(WS::constrainSplitPosition(0.99), 0);
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    // Nothing was selected, so there is no form to build a key from, and the drag below has
    // nowhere to store its position.
    EXPECT_TRUE(ws->dividerKey().isEmpty());
    ws->dividerLineDidFinishDragging();
    EXPECT_FALSE(defaults()->objectForKey(QStringLiteral("form-divider-position-")).isValid());
}

TEST_F(WorkspacePanesTest, AWorkspaceFreedBeforeItsDeferredDividerStepIsLeftAlone)
{
    select(newForm(QStringLiteral("Books")));
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    // Read after makeWorkspace has drained its own events, so steps from setting up are already
    // counted.
    const int before = WS::deferredDividerSteps();
    ws->setupDividerPosition();
    // Frees the workspace while its step is still queued. Draining then reaches that step, and the
    // unchanged counter shows that it did no work on the freed object. `ws` must not be used from
    // here on.
    workspaces.clear();
    drainEvents();
    EXPECT_EQ(WS::deferredDividerSteps(), before);
}

TEST_F(WorkspacePanesTest, CollapsingTheRecordPaneStoresItAndExpandingOpensAt300)
{
    const auto form = newForm(QStringLiteral("Books"));
    select(form);
    auto* ws = makeWorkspace(WS::stackedInterfaceFile, QVViewMode::MultiColumn);
    announce();
    drainEvents();
    const QString key = ws->dividerKey();
    // Both panes together, which is where the divider stands when the second has no height: sizes
    // of 200 and 390 give 590.
    const int extent = ws->theSplitView()->sizes().value(0) + ws->theSplitView()->sizes().value(1);

    ws->collapseOrExpandView();
    EXPECT_EQ(ws->positionOfDivider(), extent);
    EXPECT_TRUE(defaults()->boolForKey(QStringLiteral("record-divider-collapsed")));
    // The collapsed position is also stored under the form's key, so expanding cannot take its
    // position from there and opens at 300 instead.
    EXPECT_EQ(defaults()->floatForKey(key), extent);
    EXPECT_TRUE(ws->collapseExpandButton()->isChecked());

    ws->collapseOrExpandView();
    EXPECT_EQ(ws->positionOfDivider(), 300);
    EXPECT_FALSE(defaults()->boolForKey(QStringLiteral("record-divider-collapsed")));
}

TEST_F(WorkspacePanesTest, OneWindowsCollapseButtonLeavesOtherWindowsAlone)
{
    auto other = openDocument(QStringLiteral("Other"));
    QObject otherWindow;
    select(newForm(QStringLiteral("Books")));
    // The second form is made in and selected on the other document, so the two workspaces share
    // neither window nor defaults.
    select(newForm(QStringLiteral("Films"), other), other);
    auto* mine = makeWorkspace(WS::stackedInterfaceFile, QVViewMode::MultiColumn);
    auto* theirs = makeWorkspace(WS::stackedInterfaceFile, QVViewMode::MultiColumn, &otherWindow, other);
    announce();
    announce(&otherWindow, other);
    drainEvents();
    const double theirPosition = theirs->positionOfDivider();

    mine->collapseOrExpandView();
    // The view is 600 high, so a divider beyond 500 means the record pane has collapsed towards
    // the bottom.
    EXPECT_GT(mine->positionOfDivider(), 500);
    EXPECT_EQ(theirs->positionOfDivider(), theirPosition);
    // The flag is kept in each document's own defaults, so collapsing in one document must not
    // write it to another.
    EXPECT_FALSE(other->documentDefaults()->boolForKey(QStringLiteral("record-divider-collapsed")));
}

TEST_F(WorkspacePanesTest, TheSidebarButtonFollowsTheMainWindowInTheColumnListOnly)
{
    select(newForm(QStringLiteral("Books")));
    auto* columns = makeWorkspace(WS::stackedInterfaceFile, QVViewMode::MultiColumn);
    auto* single = makeWorkspace(WS::sideBySideInterfaceFile);
    int toggles = 0;
    // The test stands in for the main window here and counts the requests to toggle its split
    // view.
    qv::NotificationCenter::defaultCenter().addObserver(&window, WSN::expandOrCollapseMainSplitView, &window,
                                                        [&](const qv::Notification&) { ++toggles; });
    qv::NotificationCenter::defaultCenter().post(WSN::collapseMainSplitView, &window);
    EXPECT_FALSE(columns->expandSourceListButton()->isHidden());
    EXPECT_TRUE(single->expandSourceListButton()->isHidden());

    columns->expandSourceList();
    EXPECT_EQ(toggles, 1);
    // The button hides on its own once used; the observer above only counts and sends no reply.
    EXPECT_TRUE(columns->expandSourceListButton()->isHidden());
    // The observer captures the local `toggles` by reference, so it must be gone before the test
    // returns.
    qv::NotificationCenter::defaultCenter().removeObserver(&window);
}

TEST_F(WorkspacePanesTest, ASelectionInTheSameModeReachesTheWorkspaceByNotification)
{
    const auto books = newForm(QStringLiteral("Books"));
    const auto films = newForm(QStringLiteral("Films"));
    select(books);
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    // Kept to compare addresses later: the same pointer means the list pane was reused, not
    // rebuilt.
    auto* list = lastList;
    // The list loaded for the selection it was made with; its announcement does not reload it.
    log.calls.clear();
    announce();
    EXPECT_TRUE(log.calls.isEmpty());
    auto next = select(films);
    // Cleared after the push, so the log holds only what the announcement causes.
    log.calls.clear();
    announce();
    EXPECT_EQ(ws->selection(), next);
    EXPECT_EQ(lastList, list);
    // A reused list gets just these two calls, not the three setters that a new list receives.
    EXPECT_EQ(log.calls, (QStringList{"setFormStructureChanged", "formSelectionChanged"}));

    // A form the list chose itself (a linked form) is not reloaded into the list again.
    log.calls.clear();
    qv::NotificationCenter::defaultCenter().post(
        WSN::formSelectionDidChange, &window,
        {{WSN::selectionKey, QVariant::fromValue(next)}, {WSN::updateListViewKey, false}});
    EXPECT_TRUE(log.calls.isEmpty());
    // Another window's announcement is not for this workspace.
    QObject elsewhere;
    select(books);
    announce(&elsewhere);
    // Books is on top of the stack by now, yet the workspace keeps Films: it follows its own
    // window's notification, not the stack.
    EXPECT_EQ(ws->selection(), next);
}

TEST_F(WorkspacePanesTest, DiscardingRemovesObserversAndTheView)
{
    select(newForm(QStringLiteral("Books")));
    QWidget host;
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    // Gives the view a parent, so that discard has something to detach it from. Once detached, the
    // view is not deleted along with `host`.
    ws->view()->setParent(&host);
    // Counted after the workspace has registered its observers; discard must bring the number
    // down.
    const int observers = qv::NotificationCenter::defaultCenter().observerCount();
    ws->discard();
    EXPECT_LT(qv::NotificationCenter::defaultCenter().observerCount(), observers);
    EXPECT_EQ(ws->view()->parentWidget(), nullptr);
    EXPECT_FALSE(ws->formEntryListViewController());
    // A second discard on the same workspace has to pass without trouble; nothing further is
    // checked.
    ws->discard();
}

} // namespace
