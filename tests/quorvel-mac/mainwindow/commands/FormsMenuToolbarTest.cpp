// The Forms menu rebuilt from the document's categories, and the toolbar's items from the
// registry as the customisation dialog leaves them.

#include "CommandsFixture.h"

#include "base/QVWindow.h"
#include "foundation/ApplicationDefaults.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SidebarCommands.h"
#include "model/QVScript.h"
#include "scripting/QVScriptContext.h"

#include <QtGui/QAction>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

namespace C = MainWindowCommands;
namespace MWN = QVMainWindowNotifications;

namespace {

class FormsMenuToolbarTest : public CommandsFixture
{
protected:
    static QStringList titles(QMenu* menu)
    {
        QStringList list;
        for (QAction* action : menu->actions())
            list << action->text();
        return list;
    }
    void TearDown() override
    {
        qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(
            QStringLiteral("main-window-toolbar-items"));
        CommandsFixture::TearDown();
    }
};

TEST_F(FormsMenuToolbarTest, RebuildsListEachFormOnceAndChoosingOneSelectsIt)
{
    auto document = open(QStringLiteral("Menus"));
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    QMenu* menu = w->formsMenu();
    ASSERT_TRUE(menu);

    // No categories with forms: the six fixed items alone.
    w->updateFormsMenu(menu);
    const QStringList fixed = titles(menu).mid(0, C::kFixedFormsMenuItems);
    EXPECT_EQ(menu->actions().size(), C::kFixedFormsMenuItems + int(document->categories().size()));
    EXPECT_TRUE(w->formsMenuItems().isEmpty());

    auto home = category(document, QStringLiteral("Home"), 0);
    auto books = form(document, QStringLiteral("Books"), home, 0);
    books->setIcon(MainWindowImages::pngData(QStringLiteral("1"), 64));
    form(document, QString(), home, 1);
    commit(document);

    w->updateFormsMenu(menu);
    w->updateFormsMenu(menu);
    drain();
    const QStringList shown = titles(menu);
    EXPECT_EQ(shown.mid(0, C::kFixedFormsMenuItems), fixed);
    EXPECT_EQ(shown.count(QStringLiteral("Books")), 1);
    EXPECT_EQ(shown.count(QStringLiteral("< Unspecified >")), 1);
    ASSERT_EQ(w->formsMenuItems().size(), 2);
    const int homeAt = int(shown.indexOf(QStringLiteral("Home")));
    ASSERT_GE(homeAt, C::kFixedFormsMenuItems);
    QAction* header = menu->actions()[homeAt];
    EXPECT_FALSE(header->isEnabled());
    QAction* booksItem = w->formsMenuItems()[0];
    EXPECT_EQ(booksItem->text(), QStringLiteral("Books"));
    EXPECT_TRUE(booksItem->isEnabled());
    EXPECT_FALSE(booksItem->icon().isNull());
    EXPECT_EQ(booksItem->icon().availableSizes().value(0).width(), 16);
    EXPECT_TRUE(w->formsMenuItems()[1]->icon().isNull());
    // The fixed items survive the rebuilds as the registry's own actions.
    EXPECT_EQ(menu->actions()[0], w->window()->actionForCommand(SidebarCommands::kAddForm));

    // Shown through the menu's own signal, as a user opens it.
    emit menu->aboutToShow();
    EXPECT_EQ(titles(menu).count(QStringLiteral("Books")), 1);
    menu->popup(QPoint(0, 0));
    drain();
    grabTo(menu, QStringLiteral("forms-menu"));
    menu->hide();

    Recorder selected(MWN::formSelectionWillChange);
    w->formsMenuItems()[0]->trigger();
    drain();
    ASSERT_FALSE(selected.posts.isEmpty());
    ASSERT_TRUE(sidebarOf(document)->selectedItem());
    EXPECT_EQ(sidebarOf(document)->selectedItem()->id, books->documentID());

    // Closing the window takes its items out of the menu; the menu, the window's own here,
    // then goes with the window.
    QPointer<QAction> item = w->formsMenuItems()[0];
    const QPointer<QMenu> windowMenu = menu;
    w->windowCleanup();
    EXPECT_FALSE(menu->actions().contains(item.data()));
    drain();
    EXPECT_TRUE(!windowMenu || !windowMenu->actions().contains(item.data()));
}

TEST_F(FormsMenuToolbarTest, ToolbarItemsFollowTheApplicationDefaults)
{
    auto document = open(QStringLiteral("Bar"));
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    auto shownIds = [&] {
        QStringList ids;
        for (QAction* a : w->toolbar()->actions())
            ids << a->objectName();
        return ids;
    };
    const QStringList defaults = w->toolbarItemIdentifiers();
    EXPECT_EQ(shownIds(), defaults);
    EXPECT_TRUE(defaults.contains(C::lockButtonAction));

    // The dialog: untick the lock, move the search field first, OK.
    QDialog* dialog = w->makeCustomizeToolbarDialog();
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("toolbarItemsList"));
    ASSERT_TRUE(list);
    grabTo(dialog, QStringLiteral("customise-toolbar"));
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == C::lockButtonAction)
            list->item(i)->setCheckState(Qt::Unchecked);
    }
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == QStringLiteral("searchField")) {
            list->insertItem(0, list->takeItem(i));
            break;
        }
    }
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    drain();
    const QStringList after = shownIds();
    EXPECT_EQ(after.value(0), QStringLiteral("searchField"));
    EXPECT_FALSE(after.contains(C::lockButtonAction));
    EXPECT_EQ(after.size(), defaults.size() - 1);
    // The controls still work where they are.
    EXPECT_TRUE(w->searchField()->isVisibleTo(w->window()));
    delete dialog;

    // Another window opened now shows the same items; unknown names are left out.
    qv::ApplicationDefaults::standardUserDefaults().setObject(
        QVariantList{QStringLiteral("syncNow:"), QStringLiteral("no-such-item"), QStringLiteral("syncNow:")},
        QStringLiteral("main-window-toolbar-items"));
    drain();
    EXPECT_EQ(shownIds(), QStringList{C::syncNow});

    // Hide and show the toolbar; the menu item says which.
    w->performWindowCommand(C::toggleToolbarShown);
    CommandState state;
    w->validateCommand(C::toggleToolbarShown, state);
    EXPECT_EQ(state.title, QStringLiteral("Show Toolbar"));
    w->performWindowCommand(C::toggleToolbarShown);
    EXPECT_TRUE(w->isToolbarShown());
}

} // namespace

namespace {

TEST_F(FormsMenuToolbarTest, ScriptsMenuListsTheSelectedFormsScriptsAndRunsThemAskingWhenTheyAsk)
{
    auto document = open(QStringLiteral("Scripted"));
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    QMenu* menu = w->scriptsMenu();
    ASSERT_TRUE(menu);
    const QStringList fixed = titles(menu).mid(0, C::kFixedScriptsMenuItems);
    EXPECT_EQ(fixed, (QStringList{QStringLiteral("Edit Scripts..."), QStringLiteral("Show Console Log...")}));

    auto books = form(document, QStringLiteral("Books"), nullptr, 0);
    auto plain = form(document, QStringLiteral("Plain"), nullptr, 1);
    auto stamp = books->addNewScriptWithTitle(QStringLiteral("Stamp"),
                                              QStringLiteral("console.log('stamped ' + form.name)"));
    auto careful = books->addNewScriptWithTitle(QString(), QStringLiteral("console.log('careful ran')"));
    ASSERT_TRUE(stamp && careful);
    careful->setName(QString());
    ASSERT_TRUE(careful->setValueForKey(QStringLiteral("askBeforeRunning"), true));
    commit(document);

    // Forms are chosen as a user would, through the Forms menu.
    const auto select = [&](const QString& name) {
        w->updateFormsMenu(w->formsMenu());
        for (QAction* item : w->formsMenuItems())
            if (item->text() == name)
                item->trigger();
        drain();
        ASSERT_TRUE(w->selection() && w->selection()->selectedForm());
        ASSERT_EQ(w->selection()->selectedForm()->name(), name);
    };
    // A form without scripts: the fixed items alone, however often it is rebuilt.
    select(QStringLiteral("Plain"));
    w->updateScriptsMenu(menu);
    EXPECT_EQ(titles(menu), fixed);
    select(QStringLiteral("Books"));
    w->updateScriptsMenu(menu);
    w->updateScriptsMenu(menu);
    drain();
    ASSERT_EQ(w->scriptMenuItems().size(), 2);
    EXPECT_EQ(titles(menu).mid(0, C::kFixedScriptsMenuItems), fixed);
    EXPECT_EQ(titles(menu).count(QStringLiteral("    Stamp")), 1);
    EXPECT_EQ(titles(menu).count(QStringLiteral("    < Unspecified >")), 1);

    // Script items sit one level in; each run replaces the context, the console stays.
    const auto consoleLog = [&] {
        return document->javaScriptConsolePlainText().split(u'\n', Qt::SkipEmptyParts);
    };
    const auto itemFor = [&](const QString& title) {
        for (QAction* item : w->scriptMenuItems())
            if (item->text().trimmed() == title)
                return item;
        return static_cast<QAction*>(nullptr);
    };
    itemFor(QStringLiteral("Stamp"))->trigger();
    EXPECT_TRUE(consoleLog().contains(QStringLiteral("stamped Books")));

    // Asked first: Cancel runs nothing, Run Script runs it once the sheet has gone.
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    itemFor(QStringLiteral("< Unspecified >"))->trigger();
    drain();
    EXPECT_FALSE(consoleLog().contains(QStringLiteral("careful ran")));
    alerts->enqueue(kAlertFirstButtonReturn);
    itemFor(QStringLiteral("< Unspecified >"))->trigger();
    drain();
    EXPECT_EQ(consoleLog().count(QStringLiteral("careful ran")), 1);
    EXPECT_EQ(alerts->pendingAnswers(), 0);

    // An item of an earlier build, or anything that is not one of the menu's items, runs nothing.
    QAction stranger(QStringLiteral("Stamp"));
    stranger.setData(stamp->documentID());
    const auto before = consoleLog().size();
    w->runScriptFromMenu(&stranger);
    w->runScriptFromMenu(nullptr);
    EXPECT_EQ(consoleLog().size(), before);
}

} // namespace
