/*
 * Drives the scripts tab of the form designer as a user would and checks the form's scripts after
 * each action. The fixture builds the tab on the selected form, and the tests add, rename,
 * duplicate, delete and give shortcuts through it. Answers to questions are queued before the
 * action that asks them. Besides the visible result, the tests check that changes are saved at
 * once and that the sort order stays without gaps.
 */
#include "FormDesignerFixture.h"

#include "base/CommandRegistry.h"
#include "formdesigner/scripts/QVShortcutTransformer.h"
#include "formdesigner/scripts/ScriptPropertiesTabViewController.h"
#include "model/QVScript.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

namespace {

class ScriptsTabTest : public FormDesignerFixture
{
protected:
    // The fixture owns the tab and the caller gets a bare pointer. Another call replaces the
    // controller, so a pointer from an earlier call must not be used after that.
    ScriptPropertiesTabViewController* tab()
    {
        m_tab = std::make_unique<ScriptPropertiesTabViewController>(&window);
        m_tab->setDatabaseDocument(document);
        m_tab->setSelection(selectionFor(form));
        m_tab->view()->resize(340, 520);
        return m_tab.get();
    }
    // Saves the new scripts, so that a later needsSave speaks about the tab's own work and not
    // about this preparation.
    void addScripts(const QStringList& names)
    {
        for (const QString& name : names)
            ASSERT_TRUE(form->addNewScriptWithTitle(name, QStringLiteral("1")));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    }
    // Reads the names from the form and not from the list on screen, so the checks are about the
    // model.
    QStringList scriptNames() const
    {
        QStringList names;
        for (const auto& s : form->formScripts())
            names << s->name();
        return names;
    }
    // The stored order is the shown order: 0…n.
    void expectNumbered() const
    {
        // The second check matters as much as the first: after an insertion or a deletion the
        // moved scripts must be stored too, not just renumbered in memory.
        const auto scripts = form->formScripts();
        for (qsizetype i = 0; i < scripts.size(); ++i) {
            EXPECT_EQ(scripts[i]->sortOrder(), i) << scripts[i]->name().toStdString();
            EXPECT_FALSE(scripts[i]->needsSave()) << scripts[i]->name().toStdString();
        }
    }

    // Declared before m_tab and therefore destroyed after it, because the controller is built with
    // this object's address.
    QObject window;
    std::unique_ptr<ScriptPropertiesTabViewController> m_tab;
};

} // namespace

TEST_F(ScriptsTabTest, AFormWithoutScriptsOffersToAddOne)
{
    auto* t = tab();
    EXPECT_EQ(t->currentPage(), ScriptPropertiesTabViewController::NoScriptsPage);
    saveLightAndDarkScreenshots(t->view(), QStringLiteral("scripts-tab-empty"));
    t->view()->show();
    // A widget has keyboard focus only inside the active window, so the check of the name field
    // below needs this.
    QApplication::setActiveWindow(t->view());
    t->view()->findChild<QPushButton*>(QStringLiteral("addFirstScript"))->click();
    ASSERT_EQ(scriptNames(), QStringList{QStringLiteral("New Script")});
    EXPECT_EQ(t->currentPage(), ScriptPropertiesTabViewController::ScriptPage);
    EXPECT_EQ(t->selectedScript(), form->formScripts().first());
    EXPECT_FALSE(form->formScripts().first()->isNew()) << "saved at once";
    EXPECT_TRUE(t->scriptNameField()->hasFocus());

    // Named by typing; the name is saved when the field ends editing.
    QTest::keyClicks(t->scriptNameField(), QStringLiteral("Reorder"));
    QTest::keyClick(t->scriptNameField(), Qt::Key_Return);
    // The typed text has replaced "New Script" and was not added to it, so the name must have been
    // selected when the field took the focus.
    EXPECT_EQ(form->formScripts().first()->name(), QStringLiteral("Reorder"));
    EXPECT_FALSE(form->formScripts().first()->needsSave());
    expectNumbered();
}

TEST_F(ScriptsTabTest, DuplicatesTakeTheSourcesPlaceAndDeletingAsksFirst)
{
    addScripts({"A", "B", "C"});
    auto* t = tab();
    t->selectScriptAt(1);
    t->duplicateScript();
    // The copy goes to index 1, where its source stood, and the source and what follows move down
    // by one. The copy is also the one selected afterwards.
    EXPECT_EQ(scriptNames(), (QStringList{"A", "B 1", "B", "C"}));
    EXPECT_EQ(t->selectedScript()->name(), QStringLiteral("B 1"));
    expectNumbered();

    // The answer has to wait in the queue before deleteScript is called, since the question is
    // asked within that call.
    alerts->enqueue(kAlertFirstButtonReturn + 1); // Cancel
    t->deleteScript();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText,
              QStringLiteral("Are you sure you wish to delete the selected script?"));
    EXPECT_EQ(scriptNames().size(), 4);

    t->selectScriptAt(0);
    alerts->enqueue(kAlertFirstButtonReturn); // Delete
    t->deleteScript();
    EXPECT_EQ(scriptNames(), (QStringList{"B 1", "B", "C"}));
    expectNumbered();
}

TEST_F(ScriptsTabTest, ATakenShortcutIsRefusedAndFunctionKeysWorkAlone)
{
    using namespace QVShortcut;
    // The recorder also refuses shortcuts held by commands, so there have to be some registered.
    CommandRegistry::registerStandardCommands();
    addScripts({"A", "B"});
    // This is the stored form of Command, Shift and 9. The recorder gets the same keys below with
    // Qt's Control modifier, which stands for Command.
    form->formScripts()[0]->setShortcut({{"keyCode", 0x19u}, {"modifierFlags", uint(kCommandFlag | kShiftFlag)}});
    auto* t = tab();
    t->selectScriptAt(1);
    ShortcutRecorder* recorder = t->shortcutControl();

    // Another script's.
    EXPECT_FALSE(recorder->record(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_9)));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(alerts->requests()[0].informativeText.contains(QStringLiteral("“A”")))
        << alerts->requests()[0].informativeText.toStdString();
    // A command's.
    std::optional<QKeySequence> taken;
    // Picks the first command that has a shortcut, so the test does not depend on a certain
    // command or its keys.
    for (const CommandInfo& command : CommandRegistry::shared().commands())
        if (!command.shortcut.isEmpty() && !taken)
            taken = command.shortcut;
    ASSERT_TRUE(taken);
    EXPECT_FALSE(recorder->record((*taken)[0]));
    EXPECT_EQ(alerts->requests().size(), 2);
    // A plain key needs a modifier; a function key does not.
    EXPECT_FALSE(recorder->record(QKeyCombination(Qt::ShiftModifier, Qt::Key_5)));
    // None of the three refused attempts may leave anything on the second script.
    EXPECT_TRUE(form->formScripts()[1]->shortcut().isEmpty());
    QTest::keyClick(recorder, Qt::Key_F5);
    EXPECT_EQ(form->formScripts()[1]->shortcut(),
              (QVariantMap{{"keyCode", 0x60u}, {"modifierFlags", 0u}}));
    // A recorded shortcut is stored at once, without a separate save.
    EXPECT_FALSE(form->formScripts()[1]->needsSave());
    t->view()->resize(340, 420);
    saveLightAndDarkScreenshots(t->view(), QStringLiteral("scripts-tab-script"));
    // Backspace is not recorded as a key but removes the shortcut.
    QTest::keyClick(recorder, Qt::Key_Backspace);
    EXPECT_TRUE(form->formScripts()[1]->shortcut().isEmpty());
}
