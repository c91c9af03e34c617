/*
 * Runs JavaScript through a document and checks what comes back: the result value, the console
 * log, stored changes and field update notices. The fixture helper adds a fresh script to the form
 * and hands it to the document's runner, and most tests look at the outcome from there. The
 * console tests compare the document's log with a window that shows the same lines, so both must
 * move together. The last test takes the route used from outside, first by a direct command and
 * then over the session bus, where trust in the document decides whether anything runs.
 */
#include "FormDesignerFixture.h"

#include "base/DocumentScriptingBus.h"
#include "formdesigner/scripts/ConsoleLogWindowController.h"
#include "scripting/QVScriptServices.h"
#include "formdesigner/scripts/QVShortcutTransformer.h"
#include "model/QVScript.h"
#include "scripting/QVScriptContext.h"
#include "utilities/DateUtilities.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/JSONDate.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMessage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace {

class ScriptRunTest : public FormDesignerFixture
{
protected:
    // Uses EXPECT rather than ASSERT because a googletest ASSERT returns without a value and so
    // fits only void functions. On failure the caller therefore still gets the null pointer.
    std::shared_ptr<QVScript> script(const QString& name, const QString& code)
    {
        auto made = form->addNewScriptWithTitle(name, code);
        EXPECT_TRUE(made);
        return made;
    }
    // Adds another script to the form on each call, so two runs in one test share the document and
    // the form but not the script object. Without a record the script runs with none.
    QVariant run(const QString& code, const std::shared_ptr<QVFormEntry>& rec = nullptr,
                 const QString& name = QStringLiteral("S"))
    {
        return document->runScript(form, nullptr, rec, script(name, code));
    }
};

} // namespace

TEST_F(ScriptRunTest, TheRunResultFollowsTheLastValue)
{
    // The expected text is built from the same instant with DateUtilities, so the first row does
    // not depend on how the machine writes dates or on its time zone.
    const QDateTime date = docstore::JSONDate::fromText(QStringLiteral("2024-03-05T10:20:00.000Z"));
    ASSERT_TRUE(date.isValid());
    const struct
    {
        const char* code;
        QVariant expected;
    } cases[] = {
        {"({date: '2024-03-05T10:20:00.000Z'})", DateUtilities::formatMediumDateTime(date)},
        {"({a: 1, b: 'x'})", QVariantMap{{"a", 1}, {"b", "x"}}},
        {"null", QVariant()},
        {"var nothing = 1;", QVariant()},
        {"undefined", QVariant()},
        {"42", QStringLiteral("42")},
        {"[1, 2]", QStringLiteral("1,2")},
        {"true", QStringLiteral("true")},
    };
    // An object comes back as a map, except that the one holding just a date comes back as
    // formatted text. Numbers, arrays and booleans arrive as their JavaScript strings, so 42 gives
    // "42" and [1, 2] gives "1,2". A declaration has no completion value and ends, like null and
    // undefined, as an invalid QVariant.
    for (const auto& c : cases) {
        const QVariant result = run(QString::fromUtf8(c.code));
        EXPECT_EQ(result, c.expected) << c.code << " gave " << result.toString().toStdString();
    }
}

TEST_F(ScriptRunTest, EachRunStartsCleanAndTellsOnceThatFieldsChanged)
{
    auto rec = record({});
    // The count starts here, after the record has been made, so that only the runs below are
    // counted.
    fieldUpdates = 0;
    EXPECT_EQ(run(QStringLiteral("var leftover = 1; typeof record")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(fieldUpdates, 1);
    // The variable set by the run before must be gone, which holds only if globals do not pass
    // from one run to the next.
    EXPECT_EQ(run(QStringLiteral("typeof leftover")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(run(QStringLiteral("record.getID()"), rec).toString(), rec->documentID());
    // One notice from the first run and one from each of the two runs since make three. A run
    // given no record counts as well.
    EXPECT_EQ(fieldUpdates, 3);
    // Without a script only the console is cleared.
    EXPECT_FALSE(document->runScript(form, nullptr, nullptr, nullptr).isValid());
    EXPECT_EQ(fieldUpdates, 3);
}

TEST_F(ScriptRunTest, WhatAThrowingScriptSavedStays)
{
    qvtest::ExpectWarning warning(QStringLiteral("Script error"));
    // The record is saved before the throw, and the second run finds it, so an error does not roll
    // back what the script has already stored.
    run(QStringLiteral("form.addNewRecord(); form.saveAllChanges(); throw new Error('late');"));
    EXPECT_EQ(run(QStringLiteral("form.getRecords().length")).toString(), QStringLiteral("1"));
}

TEST_F(ScriptRunTest, TheConsoleKeepsEachLinesColourAndTheWindowFollowsIt)
{
    ConsoleLogWindowController console(document);
    EXPECT_EQ(console.windowTitle(), QStringLiteral("Console - Orchard"));
    EXPECT_EQ(console.titleItem()->text(), QStringLiteral("Console - Orchard"));

    qvtest::ExpectWarning warning(QStringLiteral("Script error"));
    // The throw stands on the third line, after a blank one, which is where "line:3" comes from.
    // The script's name "S" leads the message.
    run(QStringLiteral("console.log('a');\n\nthrow new Error('boom');"));
    const auto& log = document->javaScriptConsoleLog();
    // Stops the test here if the count is wrong, since the entries are read by index next.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].text, QStringLiteral("a\n"));
    EXPECT_FALSE(log[0].isError);
    EXPECT_EQ(log[1].text, QStringLiteral("S: boom, line:3\n"));
    EXPECT_TRUE(log[1].isError);
    // An error thrown with its column says so.
    run(QStringLiteral("throw {message: 'odd', line: 3, column: 5, toString: function() { return 'odd'; }}"),
        nullptr, QStringLiteral("T"));
    // One entry, not three: a run clears the console before it writes, so the two lines of the run
    // before are gone.
    ASSERT_EQ(document->javaScriptConsoleLog().size(), 1);
    EXPECT_EQ(document->javaScriptConsolePlainText(), QStringLiteral("T: odd, column:5, line:3\n"));

    // Runs the first script again to have an output line and an error line together, this time
    // before the window is shown.
    run(QStringLiteral("console.log('a');\n\nthrow new Error('boom');"));
    console.show();
    QTextDocument* text = console.textView()->document();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("a\nS: boom, line:3\n"));
    // A cursor's charFormat describes the character before it, hence the step of one. In "a\nS:
    // boom" position 0 is the "a" of the output and position 3 the colon after "S", inside the
    // error.
    const auto colourAt = [&](int position) {
        QTextCursor cursor(text);
        cursor.setPosition(position + 1);
        return cursor.charFormat().foreground().color();
    };
    EXPECT_NE(colourAt(0), colourAt(3)) << "output keeps its colour after an error";
    // The bounds ask only for a clearly reddish colour, which leaves room to change the exact
    // shade.
    EXPECT_GT(colourAt(3).red(), 150);
    EXPECT_LT(colourAt(3).green(), 120);
    console.resize(520, 220);
    saveLightAndDarkScreenshots(&console, QStringLiteral("script-console-with-error"));

    console.clearButton()->click();
    // The button has to empty the document's log as well as the view, since the log is what the
    // window mirrors.
    EXPECT_TRUE(document->javaScriptConsoleLog().isEmpty());
    EXPECT_TRUE(console.textView()->toPlainText().isEmpty());
    // The window is already open here, so its text can only come from following the log while the
    // script runs.
    document->runScript(form, nullptr, nullptr, script(QStringLiteral("L"), QStringLiteral("console.log('next')")));
    EXPECT_EQ(console.textView()->toPlainText(), QStringLiteral("next\n"));
}

TEST_F(ScriptRunTest, ShortcutsKeepTheirStoredFormAndShowAsSymbols)
{
    using namespace QVShortcut;
    const QVShortcutTransformer transformer;
    const struct
    {
        // A value that is not a map, such as ready-made text or nothing, gives an invalid
        // QVariant. Key code 0x00 is the letter A, so zero must not be taken for a missing key.
        QVariant value;
        QVariant text;
    } cases[] = {
        {QVariantMap{{"keyCode", 0x12}, {"modifierFlags", kCommandFlag | kShiftFlag}}, QStringLiteral("⇧⌘1")},
        {QVariantMap{{"keyCode", 0x60}, {"modifierFlags", 0}}, QStringLiteral("F5")},
        {QVariantMap{{"keyCode", 0x00}, {"modifierFlags", kControlFlag | kOptionFlag}}, QStringLiteral("⌃⌥A")},
        {QVariantMap{{"keyCode", 0x7B}, {"modifierFlags", kCommandFlag}}, QStringLiteral("⌘←")},
        {QStringLiteral("⌘1"), QVariant()},
        {QVariant(), QVariant()},
    };
    // The symbols have a fixed order that does not depend on how the flags were combined: Command
    // with Shift shows as "⇧⌘".
    for (const auto& c : cases)
        EXPECT_EQ(transformer.transformedValue(c.value), c.text) << c.text.toString().toStdString();

    // Qt and back: Command is Ctrl, Control is Meta.
    const QVariantMap saved{{"keyCode", 0x12u}, {"modifierFlags", kCommandFlag | kShiftFlag | kControlFlag}};
    const QKeySequence keys = keySequence(saved);
    EXPECT_EQ(keys, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::META | Qt::Key_1));
    EXPECT_EQ(fromKeySequence(keys), saved);
    EXPECT_TRUE(keySequence({{"keyCode", 0x7FFF}}).isEmpty());
    // Text converts to 0, which is the code of A, so the conversion itself has to be checked or
    // "x" would turn into a shortcut.
    EXPECT_TRUE(keySequence({{"keyCode", "x"}}).isEmpty());

    // Stored on the script and read back from the store.
    auto s = script(QStringLiteral("Keys"), QString());
    s->setShortcut(saved);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    // Reads the raw stored document instead of the model, so the check cannot be met by a value
    // that is only in memory.
    const auto stored = document->couchDatabase()->existingDocument(s->documentID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(keySequence(stored->properties().value(QStringLiteral("shortcut")).toMap()), keys);
}

TEST_F(ScriptRunTest, OutsideRequestsRunANamedScriptOfATrustedDocument)
{
    auto search = make<QVSearch>();
    search->setName(QStringLiteral("Ripe"));
    search->setForm(form);
    ASSERT_TRUE(search->save());
    form->setFormSearches(std::nullopt);
    // The script prints whether it got a record and which search it got, so a single console line
    // shows what the command handed over.
    script(QStringLiteral("Report"),
           QStringLiteral("console.log(typeof record + ':' + (search ? search.getID() : 'none'))"));
    // Saving comes before the reset and the preload, so that the script and its form are in the
    // store when the model objects are loaded again.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    document->resetFormsAndCategories();
    document->preloadModelObjects();
    const struct
    {
        // An unknown search does not stop the run, the script just gets none. An unknown form or
        // script, or a document without trust, returns false and prints nothing.
        QVariantMap arguments;
        bool trusted;
        bool runs;
        QString console;
    } cases[] = {
        {{{"form", "Fruit"}, {"script", "Report"}}, true, true, "undefined:none\n"},
        {{{"form", "Fruit"}, {"script", "Report"}, {"search", "Ripe"}}, true, true,
         "undefined:" + search->documentID() + "\n"},
        {{{"form", "Fruit"}, {"script", "Report"}, {"search", "Unknown"}}, true, true, "undefined:none\n"},
        {{{"form", "Fruit"}, {"script", "Nope"}}, true, false, ""},
        {{{"form", "Nope"}, {"script", "Report"}}, true, false, ""},
        {{{"form", "Fruit"}, {"script", "Report"}}, false, false, ""},
    };
    for (const auto& c : cases) {
        QVScriptTrust::setTrusted(document.get(), c.trusted);
        // A refused command may leave the console as it was, so output from the row before has to
        // be removed first.
        document->clearJavaScriptConsoleLog();
        EXPECT_EQ(document->handleRunScriptCommand(c.arguments), c.runs) << c.arguments.value("script").toString().toStdString();
        EXPECT_EQ(document->javaScriptConsolePlainText(), c.console);
    }

    // The same through the session bus, when there is one.
    QVScriptTrust::setTrusted(document.get(), true);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With QV_SESSION_BUS set to "required" a missing bus is a failure. Otherwise the rest is
    // skipped, after the direct checks above have already run.
    if (!bus.isConnected() && qgetenv("QV_SESSION_BUS") == "required")
        FAIL() << "the session bus of the test run does not answer";
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    DocumentScriptingBus onBus(document.get());
    ASSERT_TRUE(onBus.isRegistered());
    document->clearJavaScriptConsoleLog();
    // The base service is the unique name of this very connection, so the call comes back to the
    // object registered by this process.
    QDBusInterface remote(bus.baseService(), DocumentScriptingBus::objectPath(document->documentID()),
                          QString::fromLatin1(DocumentScriptingBus::interfaceName), bus);
    const QDBusMessage reply =
        remote.call(QStringLiteral("RunScript"), QStringLiteral("Fruit"), QStringLiteral("Report"), QString());
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    // Pending events are handled before the console is read, so the check holds even if the script
    // runs after the reply.
    drainEvents();
    EXPECT_EQ(document->javaScriptConsolePlainText(), QStringLiteral("undefined:none\n"));
}
