/*
 * Drives the script editor sheet over a document written to disk, calling the controller's own
 * methods instead of clicking its buttons. SetUp builds the form, its fields and one selected
 * record; a test then opens the sheet with open(), usually replaces the text with setCode(), runs
 * a command and reads the outcome from the model, the widgets, the document defaults or the
 * recorded alerts. Answers to alerts are queued before the command that raises them. Checks that a
 * sheet has closed come after drainEvents(), and TearDown removes a sheet still open before it
 * closes the document.
 */
#include "../app/AppFixture.h"
#include "DarkPalette.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/scripts/ScriptEditViewController.h"
#include "formdesigner/scripts/ScriptEditorNotifications.h"
#include "formdesigner/scripts/SourceTextView.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVScript.h"
#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptNotifications.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSplitter>

namespace {

// A document with a form "Orders": a text field, a script field, and a table "Lines" whose
// sub-fields are a number and a script; one record, selected.
class ScriptEditViewControllerTest : public AppFixture
{
protected:
    // The order matters: the document is saved before models are made in it, the form before the
    // fields that point at it, and "Lines" before its sub-fields, because subField() links to it.
    // The record holds a value for "Customer Name" alone, so "Total" starts without a script and
    // without a value.
    void SetUp() override
    {
        AppFixture::SetUp();
        const QUrl url = QUrl::fromLocalFile(docsPath(QStringLiteral("Shop.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        QVError error;
        document->saveToURL(url, [&](const QVError& e) { error = e; });
        // The error is read straight after the call, which relies on the callback having run by
        // the time saveToURL returns. As a fatal assertion it also stops SetUp here, and the test
        // body is then not run.
        ASSERT_FALSE(error.isSet()) << error.description().toStdString();
        form = make<QVForm>();
        form->setName(QStringLiteral("Orders"));
        ASSERT_TRUE(form->save());
        customer = field(QStringLiteral("text"), QStringLiteral("Customer Name"));
        total = field(QStringLiteral("script"), QStringLiteral("Total"));
        lines = field(QStringLiteral("table"), QStringLiteral("Lines"));
        price = subField(QStringLiteral("number"), QStringLiteral("Price"));
        lineTotal = subField(QStringLiteral("script"), QStringLiteral("Line Total"));
        record = make<QVFormEntry>();
        // A record's type is the document ID of its form, and its values are keyed by field
        // document ID, not by field name.
        record->setType(form->documentID());
        record->setForm(form);
        record->setValues({{customer->documentID(), QStringLiteral("Ada")}});
        ASSERT_TRUE(record->save());
        selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
        selection->setOriginalSelectedForm(form);
        selection->setSelectedFormEntry(record);
    }

    void TearDown() override
    {
        // The sheet owns the controller, so deleting the sheet clears the QPointer as well. A test
        // that already closed its sheet arrives here with a null pointer and skips the delete. The
        // events are drained before the document closes, so that pending deletions run while it is
        // still open.
        if (editor && editor->sheet())
            delete editor->sheet();
        drainEvents();
        document->close();
        AppFixture::TearDown();
    }

    // Creates an unsaved model in the document. EXPECT_TRUE is used here because the fatal ASSERT
    // macros compile only in functions that return void.
    template <class T>
    std::shared_ptr<T> make()
    {
        QVError error;
        auto model = document->modelFactory()->newModel<T>(&error);
        EXPECT_TRUE(model) << error.description().toStdString();
        return model;
    }

    // Adds a saved field to the end of the form. The sort order comes from the field count read
    // before addField, so fields sort in the order they were made.
    std::shared_ptr<QVField> field(const QString& type, const QString& name)
    {
        auto made = make<QVField>();
        made->setFieldType(type);
        made->setName(name);
        made->setForm(form);
        made->setSortOrder(double(form->fields().size()));
        form->addField(made);
        EXPECT_TRUE(made->save());
        return made;
    }

    // Adds a field to the table "Lines" instead of the form: it is tied through "tableField" and
    // inserted at the end of the table's own list. Both sides changed, so both are saved.
    std::shared_ptr<QVField> subField(const QString& type, const QString& name)
    {
        auto made = make<QVField>();
        made->setFieldType(type);
        made->setName(name);
        made->setToOne(QStringLiteral("tableField"), lines);
        lines->insertObjectInTableFieldsAtIndex(made, lines->tableFields().size());
        EXPECT_TRUE(made->save());
        EXPECT_TRUE(lines->save());
        return made;
    }

    // Pass a field to edit its script, or a null field and a script to edit a form script. The
    // call replaces `editor`, so a second open() in one test should follow the removal of the
    // first sheet.
    ScriptEditViewController* open(const std::shared_ptr<QVField>& f, const std::shared_ptr<QVScript>& s = nullptr)
    {
        editor = ScriptEditViewController::presentAsSheet(nullptr, document, selection, f, s);
        EXPECT_TRUE(editor);
        return editor;
    }

    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < editor->fieldListModel()->rowCount(); ++row)
            names << editor->fieldListModel()->item(row)->text();
        return names;
    }

    // Gives -1 when no row has exactly this name.
    int rowOf(const QString& name) const { return int(rowNames().indexOf(name)); }

    void setCode(const QString& code) { editor->scriptEditorView()->setSource(code); }

    // Covers both ways a sheet can be gone: destroyed, where the QPointer is null, and still
    // allocated but hidden.
    bool sheetShown() const { return editor && editor->sheet() && editor->sheet()->isVisible(); }

    // Qt platform plugins that lack a window feature log a warning with these words. As members,
    // this object and the next exist before SetUp starts and until TearDown has finished.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    qvtest::PinnedLocale pinned;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> customer, total, lines, price, lineTotal;
    std::shared_ptr<QVFormEntry> record;
    std::shared_ptr<QVSelection> selection;
    // Becomes null by itself when the controller is destroyed with its sheet; sheetShown() and
    // TearDown depend on that.
    QPointer<ScriptEditViewController> editor;
};

} // namespace

// A field without a script is shown the template, and that text counts as a change from the empty
// script, so closing asks even though nothing was typed.
TEST_F(ScriptEditViewControllerTest, EmptyScriptOpensWithTheTemplateAndCancelStillAsks)
{
    open(total);
    const QString templateText = QVConstants::scriptTemplateForObject(QStringLiteral("Total"));
    EXPECT_EQ(editor->scriptEditorView()->source(), templateText);
    EXPECT_TRUE(editor->titleText()->text().contains(QStringLiteral("Edit Field Script")));
    EXPECT_GE(editor->scriptEditorView()->font().pointSize(), 12);

    // Answers count up from kAlertFirstButtonReturn in the order of the buttons: +0 is Save, +1 is
    // Cancel and +2 is Don't Save.
    alerts->enqueue(kAlertFirstButtonReturn + 1); // Cancel: the editor stays
    editor->cancelFormula();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Do you want to save the changes to your script?"));
    EXPECT_EQ(alerts->requests().first().buttons,
              QStringList({QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}));
    EXPECT_TRUE(sheetShown());

    alerts->enqueue(kAlertFirstButtonReturn + 2); // Don't Save
    editor->cancelFormula();
    drainEvents();
    EXPECT_FALSE(sheetShown());
    // The template lived in the editor alone; discarding it leaves the field's script empty.
    EXPECT_EQ(total->script(), QString());
}

// A script that reads its own field would refer to itself, so the edited field is left out of the
// list, and a name search does not bring it back. Searching for its exact document ID does.
TEST_F(ScriptEditViewControllerTest, FieldListLeavesOutTheEditedFieldUnlessFilteredByItsID)
{
    open(total);
    QStringList names = rowNames();
    EXPECT_TRUE(names.contains(QStringLiteral("Customer Name")));
    EXPECT_TRUE(names.contains(QStringLiteral("Lines")));
    EXPECT_FALSE(names.contains(QStringLiteral("Total")));
    // Completions offer the variable form of a name: "Customer Name" becomes customer_name.
    EXPECT_TRUE(editor->scriptEditorView()->completions().contains(QStringLiteral("customer_name")));
    // The table appears as a group header row, with its sub-fields listed as rows of their own.
    const QStandardItem* header = editor->fieldListModel()->item(rowOf(QStringLiteral("Lines")));
    EXPECT_TRUE(header->data(ScriptEditViewController::kIsGroupRole).toBool());
    const QStandardItem* text = editor->fieldListModel()->item(rowOf(QStringLiteral("Customer Name")));
    EXPECT_EQ(text->toolTip(), QStringLiteral("Form: Orders\nID: %1").arg(customer->documentID()));
    EXPECT_TRUE(text->data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Customer Name, ")));

    // The search ignores case and accents, so "cüstomer" finds "Customer Name".
    editor->filterFields(QStringLiteral("cüstomer"));
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("Customer Name")}));
    editor->filterFields(QStringLiteral("Total"));
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("Line Total")})); // not the edited "Total"
    editor->filterFields(total->documentID());
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("Total")}));
    // An empty filter brings back the full list in its first order, still without "Total".
    editor->filterFields(QString());
    EXPECT_EQ(rowNames(), names);
}

// When the edited field sits in a table, the list holds its siblings in that table and not the
// form's fields. With "Line Total" itself left out, "Price" is the single row, at index 0.
TEST_F(ScriptEditViewControllerTest, TableSubFieldListsItsTableAndIndexesIt)
{
    open(lineTotal);
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("Price")}));
    EXPECT_EQ(editor->fieldListModel()->item(0)->toolTip(),
              QStringLiteral("Table: Lines\nID: %1").arg(price->documentID()));
    // Clears the template first, so that the source afterwards is exactly the inserted line.
    setCode(QString());
    editor->selectFieldRows({0});
    editor->addFieldToScript();
    // The variable is named after the field, and the value is read from one row of the table,
    // hence lines[index] and not record.
    EXPECT_EQ(editor->scriptEditorView()->source(),
              QStringLiteral("var price = lines[index].getFieldValue('%1');\n").arg(price->documentID()));
}

// Checks the two pieces that go before .getFieldValue in an inserted line: the variable that owns
// the value, and an index where that variable holds several records. "linked_items" with "[index]"
// gives linked_items[index].getFieldValue(...).
TEST_F(ScriptEditViewControllerTest, AccessLineOwners)
{
    // These parent fields are neither saved nor added to the form; their type, name and link kind
    // are enough for the calculation.
    auto parent = [&](const QString& type, const QString& link) {
        auto made = make<QVField>();
        made->setFieldType(type);
        made->setName(QStringLiteral("Linked Items"));
        if (!link.isEmpty())
            made->setLinkToFormType(link);
        return made;
    };
    struct Case
    {
        const char* name;
        std::shared_ptr<QVField> parent;
        QString owner;
        QString suffix;
    };
    // The link kind matters as much as the field type: a from_form field takes an index for
    // manyToMany and join, but not for toMany, where the line would read
    // linked_items.getFieldValue(...).
    const QList<Case> cases{
        {"own field", nullptr, QStringLiteral("record"), QString()},
        {"through a link to a form", parent(QStringLiteral("form"), QStringLiteral("toMany")),
         QStringLiteral("linked_items"), QStringLiteral("[index]")},
        {"reverse many-to-many", parent(QStringLiteral("from_form"), QStringLiteral("manyToMany")),
         QStringLiteral("linked_items"), QStringLiteral("[index]")},
        {"reverse join", parent(QStringLiteral("from_form"), QStringLiteral("join")),
         QStringLiteral("linked_items"), QStringLiteral("[index]")},
        {"reverse to-many", parent(QStringLiteral("from_form"), QStringLiteral("toMany")),
         QStringLiteral("linked_items"), QString()},
    };
    for (const Case& c : cases) {
        auto child = make<QVField>();
        child->setFieldType(QStringLiteral("text"));
        child->setParentField(c.parent);
        EXPECT_EQ(ScriptEditViewController::ownerAndSuffixForField(child), qMakePair(c.owner, c.suffix)) << c.name;
    }
    // "Price" has no parent field set; its owner comes from the table it belongs to, and a table
    // always needs the row index.
    EXPECT_EQ(ScriptEditViewController::ownerAndSuffixForField(price),
              qMakePair(QStringLiteral("lines"), QStringLiteral("[index]")));
}

TEST_F(ScriptEditViewControllerTest, SnippetsFillInTheChosenField)
{
    open(lineTotal);
    ASSERT_FALSE(editor->snippets().isEmpty());
    // Looks the snippet up by its placeholder and not by position, so the test survives a
    // reordered snippet list. If several match, the last one is used.
    int loop = -1;
    for (int i = 0; i < editor->snippets().size(); ++i)
        if (editor->snippets().at(i).toMap().value(QStringLiteral("code")).toString().contains(QStringLiteral("parent-field-id")))
            loop = i;
    // Fatal, since -1 is not a row that can be selected below.
    ASSERT_GE(loop, 0);
    setCode(QString());
    editor->selectFieldRows({0});
    editor->selectSnippetRow(loop);
    editor->addSnippetToScript();
    const QString code = editor->scriptEditorView()->source();
    // One chosen row fills two placeholders: the parent ID comes from the table "Lines" and the
    // field ID from "Price".
    EXPECT_TRUE(code.contains(QStringLiteral("var lines = record.getFieldValue('%1');").arg(lines->documentID())));
    EXPECT_TRUE(code.contains(price->documentID()));
    // No placeholder marker may remain, or the inserted text would not be valid script.
    EXPECT_FALSE(code.contains(QStringLiteral("<#")) || code.contains(QStringLiteral("#>")));
}

// Saving records which fields a script reads. The ID may stand in the call itself or in a variable
// assigned earlier, and both must be found.
TEST_F(ScriptEditViewControllerTest, IdLineThenGetFieldValueIsRecordedOnSave)
{
    open(total);
    setCode(QString());
    editor->selectFieldRows({rowOf(QStringLiteral("Customer Name"))});
    editor->addFieldIDToScript();
    // textCursor() returns a copy, so moving it to the end leaves the caret alone while its
    // insertText still edits the document.
    QTextCursor end = editor->scriptEditorView()->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("var c = record.getFieldValue(customer_name_id);\n"
                                  "var p = record.getFieldValue(\"%1\");\n")
                       .arg(price->documentID()));
    EXPECT_TRUE(editor->scriptEditorView()->source().startsWith(
        QStringLiteral("var customer_name_id = '%1';\n").arg(customer->documentID())));
    ASSERT_TRUE(editor->saveNote());
    // The first ID is reached through customer_name_id and the second is a literal in double
    // quotes. They are listed in the order in which the script uses them.
    EXPECT_EQ(total->valueForKey(QStringLiteral("scriptReferencedFields")).toStringList(),
              QStringList({customer->documentID(), price->documentID()}));
    EXPECT_FALSE(total->needsSave());
    // The baseline moved: closing asks nothing now.
    editor->cancelFormula();
    EXPECT_TRUE(alerts->requests().isEmpty());
}

// A run leaves its result and its log in properties of the controller, and the two output views
// must show the same text.
TEST_F(ScriptEditViewControllerTest, RunShowsResultAndConsole)
{
    open(total);
    struct Case
    {
        QString code;
        QString result;
    };
    // null is printed as a word while undefined gives an empty result. `record` is the selected
    // entry, so its customer value "Ada" plus '!' gives "Ada!", and the sum prints as "3" without
    // decimals.
    const QList<Case> cases{
        {QStringLiteral("null;"), QStringLiteral("null")},
        {QStringLiteral("undefined;"), QString()},
        {QStringLiteral("record.getFieldValue('%1') + '!';").arg(customer->documentID()), QStringLiteral("Ada!")},
        {QStringLiteral("1 + 2;"), QStringLiteral("3")},
    };
    for (const Case& c : cases) {
        setCode(c.code);
        editor->runCurrentScript();
        EXPECT_EQ(editor->scriptResult(), c.result) << c.code.toStdString();
        EXPECT_EQ(editor->resultsOutputView()->toPlainText(), c.result);
    }

    setCode(QStringLiteral("console.log('one'); console.log('two'); 5;"));
    editor->runCurrentScript();
    // Each logged line ends in a newline, the last one included; the value of the last expression
    // goes to the result, not to the log.
    EXPECT_EQ(editor->scriptConsoleLog(), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(editor->scriptResult(), QStringLiteral("5"));
    // The document's console too holds this run's lines alone, each run clearing it first.
    setCode(QStringLiteral("console.log('three');"));
    editor->runCurrentScript();
    // One entry, although the run before logged two lines.
    ASSERT_EQ(document->javaScriptConsoleLog().size(), 1);
    EXPECT_TRUE(document->javaScriptConsoleLog().first().text.contains(QStringLiteral("three")));

    // An error replaces what the run wrote.
    qvtest::ExpectWarning scriptError(QStringLiteral("Script error"));
    // The first line logs before the second throws, so the log would hold "before" if the error
    // were merely appended.
    setCode(QStringLiteral("console.log('before');\nnoSuchThing();"));
    editor->runCurrentScript();
    drainEvents();
    EXPECT_FALSE(editor->scriptConsoleLog().contains(QStringLiteral("before")));
    EXPECT_TRUE(editor->scriptConsoleLog().contains(QStringLiteral("noSuchThing")));
    EXPECT_EQ(editor->consoleOutputView()->toPlainText(), editor->scriptConsoleLog());
    // The result of an earlier run must not stay on show beside an error.
    EXPECT_TRUE(editor->scriptResult().isEmpty());
}

// Saving always stores the script, but the form's records are recalculated only when the document
// default "script-update-records" is on.
TEST_F(ScriptEditViewControllerTest, SavingRecomputesOnlyWhenAsked)
{
    const auto defaults = document->documentDefaults();
    open(total);
    setCode(QStringLiteral("42;"));
    ASSERT_TRUE(editor->saveScript());
    EXPECT_EQ(total->script(), QStringLiteral("42;"));
    // The default is still off, so the record has no value for the field after the first save.
    EXPECT_FALSE(record->valueForField(total).isValid());

    defaults->setBool(true, QStringLiteral("script-update-records"));
    setCode(QStringLiteral("43;"));
    int updates = 0;
    // Listens for notifications sent by this form. The callback captures `updates` by reference,
    // so the observer is removed before that variable goes out of scope.
    const auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, ScriptEditorNotifications::formulaValuesUpdated, form.get(),
        [&](const qv::Notification&) { ++updates; });
    ASSERT_TRUE(editor->saveScriptAndDismiss());
    qv::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(updates, 1);
    // Reads the stored document and not the record object, which proves that the new value was
    // written. It is 43, from the second script.
    const auto stored = document->couchDatabase()->existingDocument(record->documentID())->properties();
    EXPECT_EQ(stored.value(QStringLiteral("values")).toMap().value(total->documentID()).toDouble(), 43);
    drainEvents();
    EXPECT_FALSE(sheetShown());
}

TEST_F(ScriptEditViewControllerTest, FailedSaveIsReportedAndKeepsTheSheetAndText)
{
    // The new script has an ID but has not been saved, which leaves room for another writer to
    // create a document under that ID first.
    auto script = form->addNewScriptWithTitle(QStringLiteral("Report"), QStringLiteral("1;"));
    open(nullptr, script);
    EXPECT_TRUE(editor->titleText()->text().contains(QStringLiteral("Edit Form Script")));
    EXPECT_FALSE(editor->resultTypePopup()->isEnabled());
    // Another device wrote a document under the new script's identifier: this save conflicts.
    ASSERT_TRUE(document->backgroundDatabase());
    bool written = false;
    // The background database is used on its own queue. sync() blocks until the block is done, so
    // `written` is set by the time it is checked.
    document->docstoreQueue()->sync([&] {
        written = bool(document->backgroundDatabase()->document(script->documentID())->putProperties(
            {{QStringLiteral("type"), QStringLiteral("QVScript")}, {QStringLiteral("code"), QStringLiteral("2;")}}));
    });
    ASSERT_TRUE(written);
    // An unrelated unsaved change that a discard would lose.
    customer->setName(QStringLiteral("Client"));
    setCode(QStringLiteral("3;"));
    EXPECT_FALSE(editor->saveScriptAndDismiss());
    drainEvents();
    EXPECT_TRUE(sheetShown());
    EXPECT_EQ(editor->scriptEditorView()->source(), QStringLiteral("3;"));
    ASSERT_FALSE(alerts->requests().isEmpty());
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The script could not be saved."));
    EXPECT_FALSE(alerts->requests().last().informativeText.isEmpty());
    // The failed save neither rolls back the rename nor saves it along the way: the new name
    // stands and the field still needs saving.
    EXPECT_EQ(customer->name(), QStringLiteral("Client"));
    EXPECT_TRUE(customer->needsSave());
}

// Goes through the smaller commands on one sheet. The steps build on each other, as the comment
// toggle acts on the line that the line search selected.
TEST_F(ScriptEditViewControllerTest, SheetCommands)
{
    open(total);
    // The result kind is saved at once.
    editor->updateResultType(1);
    EXPECT_EQ(total->formulaReturnType(), 1);
    EXPECT_FALSE(total->needsSave());
    // The font size is kept per document, never below 12.
    editor->updateFontSize(15);
    EXPECT_EQ(editor->scriptEditorView()->font().pointSize(), 15);
    EXPECT_EQ(document->documentDefaults()->integerForKey(QStringLiteral("font_size_script_editor")), 15);
    // A size of 3 is raised to 12.
    editor->updateFontSize(3);
    EXPECT_EQ(editor->scriptEditorView()->font().pointSize(), 12);

    // Go to line: past the end keeps the panel open; a line in range selects it.
    setCode(QStringLiteral("a\nbb\nc"));
    editor->showLineNumberPopoverWindow();
    ASSERT_TRUE(editor->lineNumberPopoverWindow()->isVisible());
    // The text has three lines, so 9 is out of range and 2 is the line "bb".
    editor->lineNumberSearchField()->setText(QStringLiteral("9"));
    editor->lineNumberSearched();
    EXPECT_TRUE(editor->lineNumberPopoverWindow()->isVisible());
    editor->lineNumberSearchField()->setText(QStringLiteral("2"));
    editor->lineNumberSearched();
    EXPECT_FALSE(editor->lineNumberPopoverWindow()->isVisible());
    EXPECT_EQ(editor->scriptEditorView()->textCursor().selectedText(), QStringLiteral("bb\u2029"));

    // The comment toggle works on the selected lines and can be undone.
    editor->commentSelection();
    EXPECT_EQ(editor->scriptEditorView()->source(), QStringLiteral("a\n// bb\nc"));
    editor->scriptEditorView()->undo();
    EXPECT_EQ(editor->scriptEditorView()->source(), QStringLiteral("a\nbb\nc"));

    // The field pane folds away and back.
    editor->collapseFieldsPane();
    EXPECT_TRUE(editor->fieldsSplitPane()->isHidden());
    editor->collapseFieldsPane();
    EXPECT_FALSE(editor->fieldsSplitPane()->isHidden());

    int shown = 0;
    const auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, ScriptEditorNotifications::showConsoleLog, document.get(),
        [&](const qv::Notification&) { ++shown; });
    editor->showConsoleLog();
    qv::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(shown, 1);
}

// A form must keep at least one script, so deletion is refused for the last one and asks for
// confirmation otherwise.
TEST_F(ScriptEditViewControllerTest, DeleteScriptOnlyWithAnotherLeft)
{
    auto first = form->addNewScriptWithTitle(QStringLiteral("First"), QStringLiteral("1;"));
    ASSERT_TRUE(first->save());
    open(nullptr, first);
    EXPECT_FALSE(editor->deleteScriptButton()->isEnabled());
    // Calling the method directly goes past the disabled button, which shows that the method makes
    // the same check itself and returns without an alert.
    editor->deleteScript();
    EXPECT_TRUE(alerts->requests().isEmpty());
    delete editor->sheet();
    drainEvents();

    auto second = form->addNewScriptWithTitle(QStringLiteral("Second"), QStringLiteral("2;"));
    ASSERT_TRUE(second->save());
    open(nullptr, second);
    ASSERT_TRUE(editor->deleteScriptButton()->isEnabled());
    alerts->enqueue(kAlertFirstButtonReturn + 1); // Cancel
    editor->deleteScript();
    EXPECT_EQ(form->formScripts().size(), 2);
    alerts->enqueue(kAlertFirstButtonReturn); // Delete
    editor->deleteScript();
    drainEvents();
    EXPECT_EQ(form->formScripts(), QVForm::ScriptList({first}));
    // A deleted document may be missing altogether or still be returned as an object that no
    // longer exists; both count as deleted.
    EXPECT_FALSE(document->couchDatabase()->existingDocument(second->documentID()) &&
                 document->couchDatabase()->existingDocument(second->documentID())->exists());
    EXPECT_FALSE(sheetShown());
}

// The stored value is a rectangle written as {{x, y}, {width, height}}, of which only the size is
// used. The position is ignored, a size larger than the screen is cut to it, and zero sizes,
// unreadable text and an unset value give no size.
TEST_F(ScriptEditViewControllerTest, StoredViewSizeIsReadLeniently)
{
    const QRect screen(0, 0, 1280, 800);
    using C = ScriptEditViewController;
    EXPECT_EQ(C::storedViewSize(QStringLiteral("{{0, 0}, {900, 600}}"), screen), QSize(900, 600));
    EXPECT_EQ(C::storedViewSize(QStringLiteral("{{5000, -4000}, {900, 600}}"), screen), QSize(900, 600));
    // 3000 x 2000 is cut to the 1280 x 800 screen.
    EXPECT_EQ(C::storedViewSize(QStringLiteral("{{0, 0}, {3000, 2000}}"), screen), QSize(1280, 800));
    EXPECT_EQ(C::storedViewSize(QStringLiteral("{{0, 0}, {0, 0}}"), screen), std::nullopt);
    EXPECT_EQ(C::storedViewSize(QStringLiteral("not a size"), screen), std::nullopt);
    EXPECT_EQ(C::storedViewSize(QVariant(), screen), std::nullopt);

    // 12 x 9 can be read but is too small to work in, so the sheet opens at least 480 wide. It has
    // to be stored before open(), which reads it.
    document->documentDefaults()->setObject(QStringLiteral("{{0, 0}, {12, 9}}"), QStringLiteral("script-view-size"));
    open(total);
    EXPECT_GE(editor->sheet()->width(), 480);
    editor->sheet()->resize(1000, 700);
    drainEvents();
    const auto written = C::storedViewSize(document->documentDefaults()->objectForKey(QStringLiteral("script-view-size")), screen);
    ASSERT_TRUE(written);
    // What is stored is the size of the editor's view, so it is compared with the view and not
    // with the 1000 x 700 given to the sheet.
    EXPECT_EQ(*written, editor->view()->size());
}

// Runs a sample script before taking pictures, so that both output panes have content: the log
// says "Hello Ada" and the result is 3, the length of "Ada".
TEST_F(ScriptEditViewControllerTest, EditorSheetScreens)
{
    open(total);
    setCode(QStringLiteral("function Total() {\n\t// Greets the customer\n"
                           "\tvar name = record.getFieldValue('%1');\n\tconsole.log('Hello ' + name);\n"
                           "\treturn name.length;\n}\n\nTotal();\n")
                .arg(customer->documentID()));
    editor->runCurrentScript();
    editor->sheet()->resize(1000, 640);
    drainEvents();
    saveLightAndDarkScreenshots(editor->sheet(), QStringLiteral("script-editor-sheet"));
    SUCCEED();
}
