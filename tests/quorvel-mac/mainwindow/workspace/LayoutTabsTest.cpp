/*
 * Checks the layout tabs of the workspace: which tab is current, what is remembered, and how tabs
 * are dragged, added, deleted and stepped through. SetUp makes a form with two layouts and selects
 * it, so the bar reads Default Layout, A, B once a test has built the workspace and called
 * announce(). The tests then drive the tab bar, the workspace or notifications, and compare the
 * tabs with the model, the document defaults and the recorded alerts. Closing the document partway
 * through is how they make saving and deleting fail.
 */
#include "WorkspaceFixture.h"

namespace WSN = QVWorkspaceNotifications;
using WS = SelectedFormSplitViewController;

namespace {

class LayoutTabsTest : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        form = newForm(QStringLiteral("Books"));
        // Behind the default tab at index 0, A becomes tab 1 and B tab 2; the tab numbers in the
        // tests rely on this.
        a = newLayout(form, QStringLiteral("A"), 1);
        b = newLayout(form, QStringLiteral("B"), 2);
        selection = select(form);
    }
    QStringList tabTitles(WS* ws) const
    {
        QStringList titles;
        for (int i = 0; i < ws->tabBar()->count(); ++i)
            titles << ws->tabBar()->tabText(i);
        return titles;
    }
    QString storedLayoutID() const
    {
        // The key ends in the form's document ID, so each form remembers its own layout. With
        // nothing stored the result is an empty string.
        return defaults()->objectForKey("selected-layout-id-" + form->documentID()).toString();
    }
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> a, b;
    std::shared_ptr<QVSelection> selection;
};

TEST_F(LayoutTabsTest, TheRememberedLayoutIsMarkedAndShownWithTheNextRecord)
{
    // Stored before the workspace exists, so the tab has to be chosen from the defaults and not by
    // a click.
    defaults()->setObject(b->documentID(), "selected-layout-id-" + form->documentID());
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    EXPECT_EQ(tabTitles(ws), (QStringList{"Default Layout", "A", "B"}));
    EXPECT_EQ(ws->tabBar()->currentIndex(), 2);
    // An empty identifier is what tells the default tab from the layout tabs.
    EXPECT_TRUE(ws->tabBar()->identifierAt(0).toString().isEmpty());
    EXPECT_EQ(ws->layoutOfTab(2), b);
    EXPECT_FALSE(ws->layoutViewController()); // not until a record is selected

    selection->setSelectedFormEntry(newRecord(form));
    recordSelected();
    ASSERT_TRUE(ws->layoutViewController());
    EXPECT_EQ(lastLayoutPane->layout, b);
    EXPECT_EQ(selection->selectedLayout(), b);
    EXPECT_EQ(lastLayoutPane->magnification, 1.0); // never zoomed: 100 %
    // The record editor went, and its view with it.
    EXPECT_FALSE(ws->recordEditViewController());
    // A view may be deleted already or still be alive; both are fine as long as it no longer sits
    // inside a parent widget.
    for (const auto& view : recordViews)
        EXPECT_TRUE(view.isNull() || !view->parentWidget());
}

TEST_F(LayoutTabsTest, ADeletedRememberedLayoutGivesTheDefaultEditor)
{
    // No layout has this ID, so the lookup finds nothing and tab 0 must be chosen.
    defaults()->setObject(QStringLiteral("lay-gone"), "selected-layout-id-" + form->documentID());
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    EXPECT_EQ(ws->tabBar()->currentIndex(), 0);
    selection->setSelectedFormEntry(newRecord(form));
    recordSelected();
    EXPECT_TRUE(ws->recordEditViewController());
    EXPECT_FALSE(ws->layoutViewController());

    // Choosing a layout remembers it; the default tab forgets it again.
    ws->tabBar()->setCurrentIndex(1);
    EXPECT_EQ(storedLayoutID(), a->documentID());
    EXPECT_TRUE(ws->layoutViewController());
    ws->tabBar()->setCurrentIndex(0);
    EXPECT_TRUE(storedLayoutID().isEmpty());
    EXPECT_FALSE(ws->layoutViewController());
}

TEST_F(LayoutTabsTest, ReorderingRenumbersFromZeroAndTheDefaultTabNeverMoves)
{
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    // Moves B from tab 2 to tab 1, in front of A.
    EXPECT_TRUE(ws->tabBar()->dragTab(2, 1));
    EXPECT_EQ(tabTitles(ws), (QStringList{"Default Layout", "B", "A"}));
    // The order is the tab index less one for the default tab: B at tab 1 gets 0, A at tab 2 gets
    // 1.
    EXPECT_EQ(b->sortOrder(), 0);
    EXPECT_EQ(a->sortOrder(), 1);
    // The form reads its layouts again, in the new order.
    ASSERT_EQ(form->layouts().size(), 2);
    EXPECT_EQ(form->layouts().first(), b);

    // The first drag aims at the default tab's place and the second moves the default tab itself.
    // Both are refused and leave the order as it was.
    EXPECT_FALSE(ws->tabBar()->dragTab(1, 0));
    EXPECT_FALSE(ws->tabBar()->dragTab(0, 2));
    EXPECT_EQ(tabTitles(ws), (QStringList{"Default Layout", "B", "A"}));
}

TEST_F(LayoutTabsTest, DeletingAsksOnThisWindowAndKeepsTheTabWhenCancelledOrFailed)
{
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    ws->tabBar()->setCurrentIndex(1);

    ws->deleteLayout(); // no scripted answer: Cancel
    ASSERT_EQ(alerts->requests().size(), 1);
    const AlertRequest asked = alerts->requests().first();
    EXPECT_EQ(asked.messageText, QStringLiteral("Delete Layout?"));
    EXPECT_EQ(asked.informativeText,
              QStringLiteral("Are you sure you wish to delete the selected layout named: A?"));
    // The question is a sheet on the workspace's own window, so it is clear which window it
    // belongs to.
    EXPECT_EQ(asked.sheetParent, ws->view()->window());
    EXPECT_EQ(ws->tabBar()->count(), 3);

    // A failed deletion keeps the tab and says so.
    document->close();
    // Dropping the cancelled question makes the count below start from zero: one request for the
    // new question, one for the failure message.
    alerts->clear();
    // The answer must be queued before deleteLayout() asks, as an empty queue means Cancel.
    alerts->enqueue(kAlertFirstButtonReturn);
    ws->deleteLayout();
    EXPECT_EQ(ws->tabBar()->count(), 3);
    EXPECT_EQ(alerts->requests().size(), 2);
}

TEST_F(LayoutTabsTest, OrderAndAdditionsThatCannotBeSavedAreReported)
{
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    document->close();
    // The drag still counts as done on the closed document; the failure shows up only as an alert.
    EXPECT_TRUE(ws->tabBar()->dragTab(2, 1));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText,
              QStringLiteral("The new order of the layouts could not be saved."));
    ws->addLayout();
    // One alert is left from the drag, so the failed addition brings the total to two.
    EXPECT_EQ(alerts->requests().size(), 2);
}

TEST_F(LayoutTabsTest, DeletingConfirmedRemovesTheLayoutAndItsTab)
{
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    alerts->enqueue(kAlertFirstButtonReturn);
    // Names the tab to delete, so A goes although the default tab is the current one.
    ws->deleteLayout(1);
    EXPECT_EQ(tabTitles(ws), (QStringList{"Default Layout", "B"}));
    // Clearing the list makes the form read its layouts again, which proves that A is gone from
    // the store and not just from the tab bar.
    form->setLayouts(std::nullopt);
    EXPECT_EQ(form->layouts(), (QVForm::LayoutList{b}));
}

TEST_F(LayoutTabsTest, CloseButtonsShowOnlyForLayoutTabsInDesignMode)
{
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    EXPECT_FALSE(ws->tabBar()->isCloseButtonShown(0));
    EXPECT_FALSE(ws->tabBar()->isCloseButtonShown(1));
    // The flag goes in before the notification, because the close buttons are expected to match it
    // once the post returns.
    defaults()->setBool(true, QStringLiteral("layout-inspector-visible"));
    qv::NotificationCenter::defaultCenter().post(WSN::toggleLayoutInspector, &window);
    EXPECT_FALSE(ws->tabBar()->isCloseButtonShown(0));
    EXPECT_TRUE(ws->tabBar()->isCloseButtonShown(1));
    // Closing a tab asks first; Cancel keeps it.
    emit ws->tabBar()->tabCloseRequested(1);
    EXPECT_EQ(ws->tabBar()->count(), 3);
    EXPECT_EQ(alerts->requests().size(), 1);
}

TEST_F(LayoutTabsTest, AddingALayoutNumbersTheTabsAndOpensTheDesigner)
{
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    int inspector = 0;
    // The observer captures a local counter by reference, so it has to be removed before the test
    // ends.
    qv::NotificationCenter::defaultCenter().addObserver(&window, WSN::showLayoutInspector, &window,
                                                        [&](const qv::Notification&) { ++inspector; });
    ws->addLayout();
    ASSERT_EQ(ws->tabBar()->count(), 4);
    EXPECT_EQ(ws->tabBar()->currentIndex(), 3);
    const auto added = ws->layoutOfTab(3);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name(), QStringLiteral("New Layout"));
    EXPECT_EQ(added->form(), form);
    // Orders after an addition equal the tab indexes 1, 2 and 3, whereas a drag counts from 0.
    EXPECT_EQ((QList<double>{a->sortOrder(), b->sortOrder(), added->sortOrder()}), (QList<double>{1, 2, 3}));
    EXPECT_EQ(selection->selectedLayout(), added);
    EXPECT_EQ(inspector, 1);
    form->setLayouts(std::nullopt);
    EXPECT_EQ(form->layouts().size(), 3); // stored
    qv::NotificationCenter::defaultCenter().removeObserver(&window);
}

TEST_F(LayoutTabsTest, LayoutSteppingWraps)
{
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    auto post = [&](const QString& name) {
        qv::NotificationCenter::defaultCenter().post(name, static_cast<QObject*>(document.get()));
    };
    ws->tabBar()->setCurrentIndex(2);
    post(WSN::nextLayout);
    // The default tab is part of the round: with three tabs, next from 2 gives 0 and previous from
    // 0 gives 2.
    EXPECT_EQ(ws->tabBar()->currentIndex(), 0);
    post(WSN::previousLayout);
    EXPECT_EQ(ws->tabBar()->currentIndex(), 2);
}

TEST_F(LayoutTabsTest, MenuValidation)
{
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    // Folds two answers into one: the workspace knows the command, and the command is enabled now.
    auto enabled = [&](const QString& action) {
        CommandState state;
        const bool handled = ws->validateUserInterfaceItem(action, state);
        return handled && state.enabled;
    };
    EXPECT_TRUE(enabled("addLayout:"));
    EXPECT_TRUE(enabled("showConsoleLog:"));
    EXPECT_FALSE(enabled("toggleTextInspector:"));
    EXPECT_FALSE(enabled("backOneForm:"));
    ws->tabBar()->setCurrentIndex(1); // a layout is shown
    EXPECT_TRUE(enabled("toggleTextInspector:"));
    EXPECT_FALSE(enabled("alignLeft:"));
    EXPECT_FALSE(enabled("deleteLayout:"));
    // No notification follows, so validation has to read the flag afresh each time it is asked.
    defaults()->setBool(true, QStringLiteral("layout-inspector-visible"));
    EXPECT_TRUE(enabled("alignLeft:"));
    EXPECT_TRUE(enabled("makeSameHeight:"));
    EXPECT_TRUE(enabled("deleteLayout:"));

    CommandState calcs;
    EXPECT_TRUE(ws->validateUserInterfaceItem("toggleCalculations:", calcs));
    EXPECT_TRUE(calcs.enabled);
    EXPECT_EQ(calcs.title, QStringLiteral("Show Calculations"));
    // The title names what the command would do next, so a visible row gives Hide. The key is per
    // form.
    defaults()->setBool(true, "calcs-row-visible-" + form->documentID());
    ws->validateUserInterfaceItem("toggleCalculations:", calcs);
    EXPECT_EQ(calcs.title, QStringLiteral("Hide Calculations"));
    CommandState other;
    // False means the workspace does not handle this command at all, which differs from handling
    // it as disabled.
    EXPECT_FALSE(ws->validateUserInterfaceItem("newDatabaseDocument:", other));
}

TEST_F(LayoutTabsTest, PseudoFormsHaveNoAddTabButton)
{
    auto pseudoForm =
        document->modelFactory()->modelForDocumentIDCreatingIfAbsent<QVForm>(QStringLiteral("-favourites-"));
    ASSERT_TRUE(pseudoForm);
    // Selected before the workspace is made, so the button must be missing from the start; the
    // later switch to a real form must bring it back.
    select(pseudoForm);
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    EXPECT_FALSE(ws->tabBar()->showsAddTabButton());
    select(form);
    announce();
    EXPECT_TRUE(ws->tabBar()->showsAddTabButton());
}

} // namespace
