/*
 * Opens the script editor through the main window's edit scripts command and follows one form's
 * script as it is discarded, saved, reopened and edited again. Each round performs the command,
 * finds the visible sheet with shownEditor(), acts on its controller and drains events before
 * checking that the sheet has gone. The rounds share one form and one list of alerts, so later
 * counts depend on the earlier steps.
 */
#include "../mainwindow/commands/CommandsFixture.h"

#include "formdesigner/scripts/ScriptEditViewController.h"
#include "formdesigner/scripts/ScriptEditorPresenter.h"
#include "formdesigner/scripts/SourceTextView.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "model/QVScript.h"

#include "DarkPalette.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

namespace {

class ScriptEditorPresenterTest : public CommandsFixture
{
protected:
    void SetUp() override
    {
        CommandsFixture::SetUp();
        // The presenter is installed before any test performs the command, as it is what answers
        // it with a sheet.
        ScriptEditorPresenter::install();
    }

    // The editor sheet shown on `w`'s window, if any.
    static ScriptEditViewController* shownEditor(MainWindowController* w)
    {
        // Sheets are found by object name, and hidden ones are passed over, so one that is closed
        // but not yet destroyed does not count. The controller is a child of its sheet.
        for (QDialog* sheet : w->window()->findChildren<QDialog*>(QStringLiteral("ScriptEditView")))
            if (sheet->isVisible())
                return sheet->findChild<ScriptEditViewController*>();
        return nullptr;
    }
};

} // namespace

TEST_F(ScriptEditorPresenterTest, EditScriptsOpensTheSelectedFormsScript)
{
    auto document = open(QStringLiteral("Work"));
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    auto f = form(document, QStringLiteral("Plants"), document->uncategorized(), 0);
    commit(document);
    sidebarOf(document)->oOutlineView()->expandAll();
    // An empty record ID with the form's ID selects the form itself, which gives the command a
    // form to work on.
    sidebarOf(document)->viewRecordWithID(QString(), f->documentID());
    drain();

    // A form without scripts gets a new one for the editor, which goes again unless saved.
    ASSERT_TRUE(w->window()->performCommand(MainWindowCommands::editScriptsAction));
    ScriptEditViewController* editor = shownEditor(w);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->selectedScript());
    // The new script is already in the form's list while the sheet is open; discarding has to take
    // it out again.
    EXPECT_EQ(f->formScripts().size(), 1);
    alerts->enqueue(kAlertFirstButtonReturn + 2); // Don't Save
    editor->cancelFormula();
    drain();
    EXPECT_FALSE(shownEditor(w));
    EXPECT_TRUE(f->formScripts().isEmpty());

    // Saved, it stays and opens again next time.
    ASSERT_TRUE(w->window()->performCommand(MainWindowCommands::editScriptsAction));
    editor = shownEditor(w);
    ASSERT_TRUE(editor);
    editor->scriptEditorView()->setSource(QStringLiteral("console.log('hi');"));
    ASSERT_TRUE(editor->saveScriptAndDismiss());
    drain();
    ASSERT_EQ(f->formScripts().size(), 1);
    EXPECT_EQ(f->formScripts().first()->code(), QStringLiteral("console.log('hi');"));
    ASSERT_TRUE(w->window()->performCommand(MainWindowCommands::editScriptsAction));
    editor = shownEditor(w);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->scriptEditorView()->source(), QStringLiteral("console.log('hi');"));
    editor->cancelFormula(); // unchanged: closes without asking
    drain();
    EXPECT_FALSE(shownEditor(w));
    // The one alert is from the first round. Neither the save nor the unchanged close added
    // another.
    EXPECT_TRUE(alerts->requests().size() == 1);

    // A picture of the sheet where it shows: over the top of the document window.
    ASSERT_TRUE(w->window()->performCommand(MainWindowCommands::editScriptsAction));
    editor = shownEditor(w);
    ASSERT_TRUE(editor);
    // The last line calls a function that does not exist, so the picture shows an error. This text
    // also differs from the saved script, which is why closing asks again below.
    editor->scriptEditorView()->setSource(QStringLiteral(
        "// Lists the plants\nvar plants = form.getRecords();\nconsole.log('plants: ' + plants.length);\n"
        "missing();\n"));
    qvtest::ExpectWarning scriptError(QStringLiteral("Script error"));
    editor->runCurrentScript();
    drain();
    w->window()->resize(1200, 760);
    editor->sheet()->resize(1000, 600);
    // Grabbing the window leaves out the sheet, a window of its own, so the sheet is painted on
    // top, centred at the upper edge. With widths of 1200 and 1000 its left side is at 100.
    auto picture = [&] {
        QImage image = w->window()->grab().toImage();
        QPainter painter(&image);
        const QImage sheet = editor->sheet()->grab().toImage();
        painter.drawImage((image.width() - sheet.width()) / 2, 0, sheet);
        return image;
    };
    qvtest::saveScreenshot(picture(), QStringLiteral("script-editor-on-window-light"));
    // Both palettes are kept and put back, because window and sheet are each switched to dark by
    // hand.
    const QPalette windowPalette = w->window()->palette();
    const QPalette sheetPalette = editor->sheet()->palette();
    w->window()->setPalette(darkPaletteForScreenshots());
    editor->sheet()->setPalette(darkPaletteForScreenshots());
    qvtest::saveScreenshot(picture(), QStringLiteral("script-editor-on-window-dark"));
    w->window()->setPalette(windowPalette);
    editor->sheet()->setPalette(sheetPalette);

    alerts->enqueue(kAlertFirstButtonReturn + 2); // Don't Save
    editor->cancelFormula();
    drain();
    EXPECT_FALSE(shownEditor(w));
    // Discarding edits to a script that was saved before keeps the script and its saved code,
    // unlike the first round, where the script itself went.
    EXPECT_EQ(f->formScripts().first()->code(), QStringLiteral("console.log('hi');"));
}
