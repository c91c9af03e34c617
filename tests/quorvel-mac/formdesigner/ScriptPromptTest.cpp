/*
 * Runs scripts that put questions to the user, and checks where the dialog appears, what it shows
 * and what reaches the script's callback. A run returns while its dialog is still open; the answer
 * arrives later through the callback, which logs it to the document's console, where the tests
 * read it. The last test goes from the scripts menu through a shortcut item to the console window.
 * Each document has its own window, script context and console, and much of the checking is that
 * they stay apart.
 */
#include "../mainwindow/commands/CommandsFixture.h"

#include "formdesigner/scripts/ConsoleLogWindowController.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "mainwindow/ScriptPromptDialog.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "model/QVPickList.h"
#include "model/QVScript.h"
#include "scripting/QVScriptContext.h"

#include "DarkPalette.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace {

class ScriptPromptTest : public CommandsFixture
{
protected:
    struct Opened
    {
        std::shared_ptr<QVDatabaseDocument> document;
        std::shared_ptr<QVForm> form;
    };
    // Opens a document with one form and selects that form in the sidebar; the empty record ID
    // means no particular record.
    Opened openWithForm(const QString& name)
    {
        auto document = open(name);
        EXPECT_TRUE(document);
        auto f = form(document, QStringLiteral("Plants"), document->uncategorized(), 0);
        commit(document);
        sidebarOf(document)->oOutlineView()->expandAll();
        sidebarOf(document)->viewRecordWithID(QString(), f->documentID());
        drain();
        return {document, f};
    }
    static ScriptPromptDialog* shownPrompt(MainWindowController* w)
    {
        for (auto* dialog : w->window()->findChildren<ScriptPromptDialog*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // Reads a global variable from the document's current context. A later run replaces that
    // context, so the answer depends on when this is called.
    static QJSValue global(const std::shared_ptr<QVDatabaseDocument>& d, const char* name)
    {
        return d->javascriptContext()->engine().globalObject().property(QString::fromLatin1(name));
    }
    // Each call adds another script to the form and runs it without a save.
    QVariant run(const Opened& o, const QString& code)
    {
        auto s = o.form->addNewScriptWithTitle(QStringLiteral("Ask"), code);
        return o.document->runScript(o.form, nullptr, nullptr, s);
    }
};

// Each parameter gives a label, the global variable to fill and, optionally, a kind with its
// choices. 'Missing' names a pick list that does not exist. The callback logs one line, and typeof
// makes the secret appear as a type and not as its text.
const char* const kAskScript =
    "var answer = 'none'; var name, kind, secret;"
    "var p = Prompter.new().addParameter('Name', 'name').addParameter('Kind', 'kind', 'popup', ['A', 'B'])"
    "  .addParameter('Colour', 'colour', 'picklist', 'Colours').addParameter('Secret', 'secret', 'secure')"
    "  .addParameter('Missing', 'missing', 'picklist', 'No such list');"
    "p.show('Tell me', function(ok) {"
    "  answer = ok + ':' + name + ':' + kind + ':' + typeof secret; console.log('answer ' + answer); });";

} // namespace

TEST_F(ScriptPromptTest, APromptIsAnsweredByKeyboardOnItsOwnDocumentsWindow)
{
    Opened other = openWithForm(QStringLiteral("Other"));
    Opened mine = openWithForm(QStringLiteral("Mine"));
    // The prompt looks the list up by the name "Colours", so it is committed and then loaded
    // before the script runs.
    auto colours = mine.document->modelFactory()->newModel<QVPickList>();
    colours->setType(QStringLiteral("QVPickList"));
    colours->setName(QStringLiteral("Colours"));
    colours->setValueForKey(QStringLiteral("values"),
                            QVariantList{QVariantMap{{"value", "Red"}}, QVariantMap{{"value", "Blue"}}});
    commit(mine.document);
    mine.document->loadPickLists();
    // The other document's context was made last: the prompt still goes to its own window.
    other.document->javascriptContext()->engine();
    run(mine, QString::fromLatin1(kAskScript));
    drain();
    EXPECT_FALSE(shownPrompt(windowOf(other.document)));
    ScriptPromptDialog* dialog = shownPrompt(windowOf(mine.document));
    ASSERT_TRUE(dialog);
    // Five parameters were added but four rows appear: the one whose pick list cannot be found is
    // left out.
    EXPECT_EQ(dialog->rowLabels(), (QStringList{"Name", "Kind", "Colour", "Secret"}));
    ASSERT_EQ(dialog->popups().size(), 2);
    EXPECT_EQ(dialog->popups()[0]->itemText(0), QStringLiteral("< Unspecified >"));
    // Red and Blue, plus the entry for no choice at index 0.
    EXPECT_EQ(dialog->popups()[1]->count(), 3);
    // Text fields and popups are kept in separate lists, so the second field is "Secret" although
    // it is the fourth row.
    EXPECT_EQ(dialog->fields()[1]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("continueButton"))->text(),
              QStringLiteral("Continue"));
    // Qt reports a focus widget only for the active window, so the dialog is activated before the
    // focus is checked.
    QApplication::setActiveWindow(dialog);
    drain();
    EXPECT_EQ(QApplication::focusWidget(), dialog->fields()[0]);
    dialog->resize(420, dialog->sizeHint().height());
    saveLightAndDarkScreenshots(dialog, QStringLiteral("script-prompt"));

    QTest::keyClicks(dialog->fields()[0], QStringLiteral("x"));
    // With the unspecified entry at 0 and A at 1, index 2 is B.
    dialog->popups()[0]->setCurrentIndex(2);
    QTest::keyClick(dialog->fields()[0], Qt::Key_Return);
    drain();
    EXPECT_FALSE(shownPrompt(windowOf(mine.document)));
    // true for Continue, then the typed x and the chosen B. The secret was left blank, so its
    // variable stays undefined.
    EXPECT_EQ(mine.document->javaScriptConsolePlainText(), QStringLiteral("answer true:x:B:undefined\n"));
    EXPECT_TRUE(global(other.document, "name").isUndefined());
}

TEST_F(ScriptPromptTest, CancellingSetsNothingAndAReplacedContextStillGetsItsAnswer)
{
    Opened mine = openWithForm(QStringLiteral("Mine"));
    run(mine, QString::fromLatin1(kAskScript));
    drain();
    ScriptPromptDialog* dialog = shownPrompt(windowOf(mine.document));
    ASSERT_TRUE(dialog);
    // The plain pointer serves for comparing contexts, while the QPointer tells whether the object
    // still exists.
    QVScriptContext* asking = mine.document->javascriptContext();
    const QPointer<QVScriptContext> watched = asking;
    // Another run replaces the context before the user answers.
    run(mine, QStringLiteral("var name = 'later';"));
    // The open prompt keeps its context alive after the document has moved on to a new one.
    ASSERT_TRUE(watched);
    EXPECT_NE(mine.document->javascriptContext(), asking);
    // Text typed before Cancel must be dropped: `name` is undefined in the callback.
    QTest::keyClicks(dialog->fields()[0], QStringLiteral("typed"));
    dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    drain();
    // The callback ran in the context that asked, which then went.
    EXPECT_EQ(mine.document->javaScriptConsolePlainText(),
              QStringLiteral("answer false:undefined:undefined:undefined\n"));
    // The newer context has its own `name`, which the late callback did not touch.
    EXPECT_EQ(global(mine.document, "name").toString(), QStringLiteral("later"));
    EXPECT_FALSE(watched);
}

// Every script logs scriptName, so the console shows which one the menu item ran.
TEST_F(ScriptPromptTest, TheScriptsMenuListsTheFormsScriptsWithTheirShortcuts)
{
    Opened mine = openWithForm(QStringLiteral("Inventory"));
    MainWindowController* w = windowOf(mine.document);
    for (const char* name : {"One", "Two", "Three"})
        mine.form->addNewScriptWithTitle(QString::fromLatin1(name),
                                         QStringLiteral("console.log(scriptName)"));
    mine.form->formScripts()[1]->setShortcut({{"keyCode", 0x60u}, {"modifierFlags", 0u}}); // F5
    commit(mine.document);
    // Asks for the menus to be rebuilt now, as the shortcut has to work before the menu is first
    // opened.
    qv::NotificationCenter::defaultCenter().post(QStringLiteral("QVUpdateScriptsMenuNotification"), nullptr);
    drain();
    ASSERT_TRUE(w->selection() && w->selection()->selectedForm());
    ASSERT_EQ(w->selection()->selectedForm()->formScripts().size(), 3);
    // Before the menu is ever opened, its shortcut runs the script.
    QAction* two = nullptr;
    // Item texts are indented with four spaces, so they are trimmed before comparing.
    for (QAction* item : w->scriptMenuItems())
        if (item->text().trimmed() == u"Two")
            two = item;
    ASSERT_TRUE(two);
    EXPECT_EQ(two->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(two->text().startsWith(QStringLiteral("    ")));
    two->trigger();
    drain();
    EXPECT_EQ(mine.document->javaScriptConsolePlainText(), QStringLiteral("Two\n"));

    // Updates the menu a second time: the items are replaced, so there are three and not six, and
    // "Two" alone keeps a shortcut.
    w->updateScriptsMenu(w->scriptsMenu());
    const QList<QAction*> items = w->scriptMenuItems();
    ASSERT_EQ(items.size(), 3);
    int withShortcut = 0;
    for (QAction* item : items)
        withShortcut += item->shortcut().isEmpty() ? 0 : 1;
    EXPECT_EQ(withShortcut, 1);

    // The console window of this document.
    SelectedFormSplitViewController::setConsoleFactory(&ConsoleLogWindowController::makeConsole);
    ASSERT_TRUE(w->window()->performCommand(MainWindowCommands::showConsoleLog));
    drain();
    auto* console = w->window()->findChild<ConsoleLogWindowController*>();
    ASSERT_TRUE(console);
    EXPECT_TRUE(console->isVisible());
    // The window is opened after the script ran, yet it shows the line logged earlier.
    EXPECT_EQ(console->textView()->toPlainText(), QStringLiteral("Two\n"));
    EXPECT_EQ(console->windowTitle(), QStringLiteral("Console - Inventory"));
    // The command must also succeed when the console is already open.
    ASSERT_TRUE(w->window()->performCommand(MainWindowCommands::showConsoleLog));
    drain();
    // The factory is set on the class and would outlast this test, so it is cleared again.
    SelectedFormSplitViewController::setConsoleFactory({});
}
