/*
 * Runs the search scope bar inside a complete workspace, with one workspace carried through every
 * step. Search text posted for the window opens the bar, switching between all forms and the
 * selected form changes the layout tabs, and form changes decide whether the search goes on. The
 * steps depend on each other's state and must stay in this order.
 */
#include "base/MainWindowNotifications.h"
#include "Screenshots.h"
#include "mainwindow/search/WorkspaceSearchController.h"
#include "workspace/WorkspaceFixture.h"

#include <QtWidgets/QLineEdit>

namespace {

using WS = SelectedFormSplitViewController;
namespace S = QVWorkspaceSearchNotifications;

QStringList tabTitles(WS* ws)
{
    QStringList titles;
    for (int i = 0; i < ws->tabBar()->count(); ++i)
        titles << ws->tabBar()->tabText(i);
    return titles;
}

} // namespace

TEST_F(WorkspaceFixture, ScopeBarOfTheWorkspace)
{
    auto form = newForm(QStringLiteral("Books"));
    newLayout(form, QStringLiteral("A"), 1);
    select(form);
    auto* ws = makeWorkspace(WS::sideBySideInterfaceFile);
    announce();
    WorkspaceSearchController* search = ws->workspaceSearch();
    ASSERT_TRUE(search);
    EXPECT_TRUE(ws->leftContentView()->isAncestorOf(search->scopeBarView()));
    EXPECT_FALSE(search->scopeBarView()->isVisible());

    QLineEdit field(QStringLiteral("tolkien"));
    // The window is the sender and the field travels as a QObject pointer, so this local line edit
    // can act as the search field.
    qv::NotificationCenter::defaultCenter().post(
        QVMainWindowNotifications::searchTextDidChange, &window,
        {{QStringLiteral("searchField"), QVariant::fromValue<QObject*>(&field)}});
    EXPECT_TRUE(search->scopeBarView()->isVisible());
    EXPECT_EQ(search->searchTerm(), QStringLiteral("tolkien"));
    drainEvents();
    const QImage shot = ws->view()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    qvtest::saveScreenshot(shot, QStringLiteral("wssearch-workspace"));

    std::vector<qv::Notification> all;
    // Filtered on this workspace as the sender. The callback writes to the local vector by
    // reference, so the observer has to be removed before the test returns.
    auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, S::searchAllForms, static_cast<QObject*>(ws),
        [&](const qv::Notification& n) { all.push_back(n); });
    search->searchAllForms();
    // Layout "A" belongs to the one form, so its tab goes while all forms are searched and comes
    // back with searchSelectedForm().
    EXPECT_EQ(tabTitles(ws), QStringList{QStringLiteral("Default Layout")});
    EXPECT_EQ(all.size(), 1u);
    search->searchSelectedForm();
    EXPECT_EQ(tabTitles(ws), (QStringList{"Default Layout", "A"}));
    qv::NotificationCenter::defaultCenter().removeObserver(token);

    // A form the list chose itself keeps the search; a new form ends it.
    qv::NotificationCenter::defaultCenter().post(
        QVWorkspaceNotifications::formSelectionDidChange, &window,
        {{QVWorkspaceNotifications::selectionKey,
          QVariant::fromValue(document->selectionStack()->lastObject())},
         {QVWorkspaceNotifications::updateListViewKey, false}});
    EXPECT_TRUE(search->scopeBarView()->isVisible());
    announce();
    EXPECT_FALSE(search->scopeBarView()->isVisible());
    EXPECT_TRUE(search->searchTerm().isEmpty());
}
