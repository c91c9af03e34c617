/*
 * Drives a real record editor over a test document and checks what reaches the store, what the
 * rows show and what the user is told. The fixture tests make fields and records, open an editor
 * with `editorFor`, edit through `typeInto` or real key events, then compare `storedValues`, the
 * cell's text and the recorded alerts. Other tests call the row logic directly with tables of
 * cases and need no editor. Rows are addressed by number, and fields take their rows in the order
 * they were created, so the order of the `field` calls matters. With `show-edit-button` on,
 * `saveEditRecord` first starts editing, and the next call saves.
 */
#include "RecordEditorFixture.h"

#include "base/WorkspacePanes.h"
#include "mainwindow/workspace/WorkspaceRecordListPane.h"
#include "model/QVPickList.h"
#include "recordeditor/FormulaRecalculation.h"
#include "recordlist/RecordListNotifications.h"
#include "widgets/QVTextField.h"

#include "docstore/Database.h"

#include <QtCore/QScopeGuard>

#include <sqlite3.h>

#include <QtTest/QTest>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

using namespace RecordEditorLogic;

TEST_F(RecordEditorFixture, ShowsALabelAndValueRowForEveryField)
{
    // The order of these five calls is the order of the rows, so "Due" is row 1 and "Mail" row 4
    // in the checks below.
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto due = field(QStringLiteral("date"), QStringLiteral("Due"));
    auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    auto ripe = field(QStringLiteral("check_mark"), QStringLiteral("Ripe"));
    auto mail = field(QStringLiteral("email"), QStringLiteral("Mail"));
    // Due and Mail get no value here. They still have rows because the fixture's defaults turn
    // `show-empty-fields` on.
    auto r = record({{name->documentID(), QStringLiteral("Apple")}, {price->documentID(), 2.5},
                     {ripe->documentID(), true}});
    auto editor = editorFor(r);
    EXPECT_EQ(rowNames(*editor), (QStringList{"Name", "Due", "Price", "Ripe", "Mail"}));
    EXPECT_EQ(valueField(*editor, 0)->text(), QStringLiteral("Apple"));
    // A date without a value shows empty text, not today's date or a placeholder.
    EXPECT_EQ(valueField(*editor, 1)->text(), QString());
    EXPECT_EQ(valueField(*editor, 2)->text(), QStringLiteral("2.5"));
    // A check mark row carries its value in the button's state, so the cell's text is not looked
    // at.
    EXPECT_TRUE(valueCell(*editor, 3)->checkmarkButton->isChecked());
    // Column 0 holds the label cell and column 1 the value cell; the label is found by its type
    // inside the cell.
    auto* label = editor->cellWidget(0, 0)->findChild<RecordFieldLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Name"));
    (void)due;
    (void)mail;
}

TEST_F(RecordEditorFixture, TheWorkspaceGetsTheEditorAndTheListReachesIt)
{
    // `SetUp` has already called `registerRecordEditor`, which has to happen before the workspace
    // asks for a record pane.
    const auto pane = WorkspacePanes::makeRecordPane(WorkspacePaneContext{
        QVViewMode::MultiColumn, document, &windowObject, nullptr});
    ASSERT_TRUE(pane);
    EXPECT_TRUE(std::dynamic_pointer_cast<RecordEditViewController>(pane));
    // The pane must be reachable through the list's interface too, since the list knows its record
    // pane as a `FormEntryRecordPane`.
    EXPECT_TRUE(std::dynamic_pointer_cast<FormEntryRecordPane>(pane));
    // Compares the object and not just its type: looking the editor up by its window must give the
    // very pane the workspace received, or the list would talk to a different editor.
    EXPECT_EQ(RecordEditViewController::editorForWindow(&windowObject),
              dynamic_cast<RecordEditViewController*>(pane.get()));
}

TEST_F(RecordEditorFixture, SelectingTheShownRecordAgainRebuildsNothing)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({{name->documentID(), QStringLiteral("Apple")}});
    auto editor = editorFor(r);
    // Controllers and cell are remembered as pointers, so a rebuild that ended in rows looking
    // just the same would still be noticed.
    const auto before = editor->rowControllers();
    QWidget* cell = editor->cellWidget(0, 1);
    editor->recordSelected(selectionOf(r));
    EXPECT_EQ(editor->rowControllers(), before);
    EXPECT_EQ(editor->cellWidget(0, 1), cell);
}

TEST_F(RecordEditorFixture, TextTypedAndNotEndedIsStoredInItsRecordWhenTheRecordChanges)
{
    // The record navigator's buttons and shortcuts change the record without taking the
    // keyboard from the row being typed in.
    auto title = field(QStringLiteral("text"), QStringLiteral("Title"));
    auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    auto day = field(QStringLiteral("date"), QStringLiteral("Day"));
    // Both records start without values, so anything found later in `next` can only be text that
    // went to the wrong record.
    auto typedIn = record({});
    auto next = record({});
    auto editor = editorFor(typedIn);
    // Qt gives keyboard focus only inside the active window, so without this and the drained
    // events `hasFocus()` below could stay false.
    editor->view()->activateWindow();
    drainEvents();
    // A date is stored as a map whose "date" entry is text, so the check asks for a non-empty
    // entry and not for one exact spelling.
    const auto isDate = [](const QVariant& v) { return !v.toMap().value("date").toString().isEmpty(); };
    // The three field types store differently (a string, a number, a map), so each case brings its
    // own test of the stored value.
    struct Case
    {
        int row;
        QString typed;
        std::shared_ptr<QVField> field;
        std::function<bool(const QVariant&)> stored;
    };
    const Case cases[] = {
        {0, "Gala", title, [](const QVariant& v) { return v == QVariant(QStringLiteral("Gala")); }},
        {1, "12", price, [](const QVariant& v) { return v.toDouble() == 12; }},
        {2, "March 5, 2024", day, isDate},
    };
    for (const Case& c : cases) {
        // Each round ends on `next`, so the first record has to be selected again before the next
        // row is typed into.
        editor->recordSelected(selectionOf(typedIn));
        // Fetched anew in each round, because changing the record may replace the cells and leave
        // an older pointer useless.
        QLineEdit* box = valueField(*editor, c.row);
        ASSERT_TRUE(box);
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        // Real key clicks, unlike `typeInto`, do not end the edit: no `editingFinished` has been
        // sent when the record changes on the next line.
        QTest::keyClicks(box, c.typed);
        editor->recordSelected(selectionOf(next));
        EXPECT_TRUE(c.stored(storedValues(typedIn).value(c.field->documentID()))) << c.typed.toStdString();
        // The pending text must be written before the editor moves on to the new record. Written
        // afterwards, "Gala" would end up in `next`.
        EXPECT_TRUE(storedValues(next).isEmpty()) << c.typed.toStdString();
        EXPECT_EQ(valueField(*editor, c.row)->text(), QString());
    }
}

TEST_F(RecordEditorFixture, EditSaveAndCancelWithTheEditButton)
{
    // Set before the editor exists, so that it opens for viewing only. With the fixture's default
    // of false, the other tests type into rows straight away.
    settings()->setBool(true, QStringLiteral("show-edit-button"));
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto note = field(QStringLiteral("text"), QStringLiteral("Variety"));
    // Marks the name as required before the editor is opened; the checks on blank text further
    // down depend on it.
    name->setValueForKey(QStringLiteral("isRequired"), true);
    ASSERT_TRUE(name->save());
    auto r = record({{name->documentID(), QStringLiteral("Apple")}, {note->documentID(), QStringLiteral("Gala")}});
    auto editor = editorFor(r);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_TRUE(valueField(*editor, 0)->isReadOnly());

    // The same call serves both ways: while viewing it starts editing, and while editing it checks
    // the required fields and saves.
    editor->saveEditRecord();
    ASSERT_TRUE(editor->isEditing());
    EXPECT_FALSE(valueField(*editor, 0)->isReadOnly());
    EXPECT_TRUE(editor->cancelButton()->isVisible());

    // Cancel after two edits: both go back, and going back is stored.
    typeInto(*editor, 0, QStringLiteral("Pear"));
    typeInto(*editor, 1, QStringLiteral("Conference"));
    // An ended edit is stored at once, before any save. Cancelling therefore cannot just forget
    // changes in memory; it has to write the earlier values back.
    EXPECT_EQ(storedValues(r).value(name->documentID()).toString(), QStringLiteral("Pear"));
    editor->cancelEditRecord();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(storedValues(r).value(name->documentID()).toString(), QStringLiteral("Apple"));
    EXPECT_EQ(storedValues(r).value(note->documentID()).toString(), QStringLiteral("Gala"));
    EXPECT_EQ(valueField(*editor, 1)->text(), QStringLiteral("Gala"));

    // Blank text in a required field is missing, and its label says so.
    editor->saveEditRecord();
    // Three spaces are not an empty string, so this case passes only if the required check ignores
    // blanks.
    typeInto(*editor, 0, QStringLiteral("   "));
    auto* label = editor->cellWidget(0, 0)->findChild<RecordFieldLabel*>();
    EXPECT_EQ(label->textColour(), QColor::fromRgbF(0.8f, 0, 0, 1));
    // The save is turned down with an alert and the editor stays in editing, so the user can fill
    // in the value.
    editor->saveEditRecord();
    ASSERT_EQ(alerts->messages(), QStringList{QStringLiteral("Missing Values")});
    EXPECT_TRUE(editor->isEditing());

    typeInto(*editor, 0, QStringLiteral("Quince"));
    editor->saveEditRecord();
    EXPECT_FALSE(editor->isEditing());
    // A successful save moves the remembered values on: they now hold "Quince" and no longer the
    // "Apple" that editing began with.
    EXPECT_EQ(editor->previousValues().value(name->documentID()).toString(), QStringLiteral("Quince"));
    // Still the one alert from the blank name; the save that went through added none.
    EXPECT_EQ(alerts->requests().size(), 1);
}

TEST_F(RecordEditorFixture, TwoEditorsOfOneRecordEachShowWhatTheOtherStored)
{
    // A row showing an older value than the store invites an edit that writes it back.
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    auto day = field(QStringLiteral("date"), QStringLiteral("Day"));
    auto r = record({{name->documentID(), QStringLiteral("Apple")}, {price->documentID(), 1}});
    // Both editors are open on the same record object at the same time, and just the first one is
    // typed into.
    auto first = editorFor(r);
    auto second = editorFor(r);
    const struct
    {
        int row;
        QString typed;
        bool shownAsTyped; // a date is shown in the field's own format
    } cases[] = {{0, "Pear", true}, {1, "7", true}, {2, "March 5, 2024", false}};
    // Nothing is reset between the cases, so when the date is typed the record already holds
    // "Pear" and 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeInto(*first, c.row, c.typed);
        drainEvents(); // the date row tells the others once the edit has ended
        const QString shown = valueField(*first, c.row)->text();
        if (c.shownAsTyped)
            EXPECT_EQ(shown, c.typed);
        else
            EXPECT_FALSE(shown.isEmpty());
        // The second row is compared with the first one's text, which also works for the date:
        // whatever format the field gives it, both editors must agree.
        EXPECT_EQ(valueField(*second, c.row)->text(), shown);
    }
}

TEST_F(RecordEditorFixture, CancelGoesBackToWhatTheRecordHeldWhenEditingBegan)
{
    settings()->setBool(true, QStringLiteral("show-edit-button"));
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto variety = field(QStringLiteral("text"), QStringLiteral("Variety"));
    auto r = record({{name->documentID(), QStringLiteral("Apple")}, {variety->documentID(), QStringLiteral("Gala")}});
    auto editor = editorFor(r);
    // Changed while the record is only viewed, as another window or a sync would.
    r->setValue(QStringLiteral("Fuji"), variety);
    ASSERT_TRUE(r->save());
    // The values to go back to must be taken here, when editing starts. Had they been taken when
    // the record was selected, cancelling would bring back "Gala" over the "Fuji" stored since.
    editor->saveEditRecord();
    ASSERT_TRUE(editor->isEditing());
    // Just the name is edited; the variety shows whether cancelling also touches fields the user
    // left alone.
    typeInto(*editor, 0, QStringLiteral("Pear"));
    editor->cancelEditRecord();
    EXPECT_EQ(storedValues(r).value(name->documentID()).toString(), QStringLiteral("Apple"));
    EXPECT_EQ(storedValues(r).value(variety->documentID()).toString(), QStringLiteral("Fuji"));
}

TEST_F(RecordEditorFixture, AFailedSaveKeepsEditingAndTellsTheUserOnce)
{
    settings()->setBool(true, QStringLiteral("show-edit-button"));
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({{name->documentID(), QStringLiteral("Apple")}});
    auto editor = editorFor(r);
    editor->saveEditRecord();
    // The value is set on the record and not typed, because an ended edit is stored at once and
    // would raise its own alert. This way `saveEditRecord` is the first to try writing it.
    r->setValue(QStringLiteral("Pear"), name);
    // With the database closed, the save that follows has to fail.
    document->currentDatabase()->close();
    editor->saveEditRecord();
    EXPECT_TRUE(editor->isEditing());
    // Comparing the whole list also proves that there was one alert and not two.
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The record could not be saved.")});
    // The change stays in the record, so what the user entered is not lost by the failed save.
    EXPECT_EQ(r->valueForField(name).toString(), QStringLiteral("Pear"));
}

// A change the store refuses is told, and the record and its row show what the store holds
// again: nothing of it is left to go with, and fail, the next edit, which is stored. The store's
// limit on one value's length is lowered for this connection, so that a long text is refused
// as a value too large for any store would be.
TEST_F(RecordEditorFixture, ARefusedChangeShowsTheStoredValueAndTheNextEditIsStored)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({{name->documentID(), QStringLiteral("Apple")}});
    auto editor = editorFor(r);
    // The row is looked up by its label, so the test does not depend on where the field happens to
    // be placed.
    const int row = int(rowNames(*editor).indexOf(QStringLiteral("Name")));
    sqlite3* connection = document->currentDatabase()->sql().handle();
    // `sqlite3_limit` returns the limit it replaces, kept here to be put back. The 5000 characters
    // typed below exceed 4096, while "Apple" and "Pear" fit easily.
    const int limit = sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, 4096);
    // A guard and not a plain call at the end, because a failing `ASSERT_` returns early, and the
    // fixture's teardown still uses this connection.
    const auto restore = qScopeGuard([&] { sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, limit); });

    typeInto(*editor, row, QString(5000, u'x'));
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The change could not be saved.")});
    EXPECT_EQ(r->valueForField(name).toString(), QStringLiteral("Apple"));
    // The refused text must not stay pending in the record, or it would be written, and refused,
    // again together with the next edit.
    EXPECT_FALSE(r->needsSave());
    drainEvents();
    ASSERT_TRUE(valueField(*editor, row));
    // Cut to 20 characters so that a failure prints a short message and not 5000 letters.
    EXPECT_EQ(valueField(*editor, row)->text().left(20).toStdString(), "Apple") << "the row shows the stored value";

    typeInto(*editor, row, QStringLiteral("Pear"));
    // The count is still one, so the second edit went through without another alert.
    EXPECT_EQ(alerts->messages().size(), 1);
    EXPECT_EQ(storedValues(r).value(name->documentID()).toString(), QStringLiteral("Pear"));
}

TEST_F(RecordEditorFixture, AFailedWriteBackLeavesTheParentAloneAndAlertsOnce)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto link = field(QStringLiteral("form"), QStringLiteral("Link"));
    auto parent = record({{name->documentID(), QStringLiteral("Parent")}});
    auto child = record({{name->documentID(), QStringLiteral("Child")}});
    auto selection = selectionOf(child);
    // The selection says that the child was reached from the parent through a link field, which
    // gives the editor a parent whose calculations could be worked out again.
    selection->setLinkFromFormEntry(parent);
    selection->setLinkFromField(link);
    auto editor = editorFor(child);
    // `editorFor` opened the child with a plain selection; this one shows the same record again
    // but carries the link.
    editor->recordSelected(selection);
    int recomputed = 0;
    // The calculator is shared by all records. It is replaced after the editor is ready, so that
    // calculations made while opening it are not counted, and it counts calls for the parent
    // alone.
    QVFormEntry::setCalculator([&](QVFormEntry& record, const std::shared_ptr<QVField>&) {
        if (&record == parent.get())
            ++recomputed;
    });
    document->currentDatabase()->close();
    const int row = int(rowNames(*editor).indexOf(QStringLiteral("Name")));
    typeInto(*editor, row, QStringLiteral("Changed"));
    // Taken out before the checks, since the function refers to local variables of this test and
    // must not be called once they are gone.
    QVFormEntry::setCalculator({});
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The change could not be saved.")});
    EXPECT_EQ(recomputed, 0);
    // With the database closed the record keeps the typed text, whereas a value refused by an open
    // store is replaced by the stored one.
    EXPECT_EQ(child->valueForField(name).toString(), QStringLiteral("Changed"));
}

TEST_F(RecordEditorFixture, RecalculationsOfAnotherDocumentLeaveThisEditorAlone)
{
    // Makes the editor start out of editing, so that the change of `isEditing` below can show
    // whether it acted on a notification.
    settings()->setBool(true, QStringLiteral("show-edit-button"));
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({{name->documentID(), QStringLiteral("Apple")}});
    auto editor = editorFor(r);
    auto other = openDocument(QStringLiteral("Other"));
    auto otherForm = newForm(other, QStringLiteral("Elsewhere"));
    center.post(RecordListNotifications::formulaValuesUpdated, otherForm.get());
    EXPECT_FALSE(editor->isEditing());
    // The counterpart of the check above: the same notification from the editor's own form does
    // act. Without it, an editor that listened to nothing would pass.
    center.post(RecordListNotifications::formulaValuesUpdated, form.get());
    EXPECT_TRUE(editor->isEditing());
}

TEST(RecordEditorLogic, RowHeights)
{
    QFont font;
    font.setPointSize(12);
    struct Case
    {
        const char* what;
        RowHeightInput in;
        std::function<void(double)> check;
    };
    // All cases share these widths and this standard height and change one thing at a time, so two
    // heights can be compared directly.
    auto base = [&](const QString& type, const QString& name, const QVariant& value) {
        RowHeightInput in;
        in.fieldType = type;
        in.name = name;
        in.value = value;
        in.labelColumnWidth = 150;
        in.valueColumnWidth = 250;
        in.standardRowHeight = 22;
        in.labelFont = font;
        in.valueFont = font;
        return in;
    };
    const QString longText = QStringLiteral("word ").repeated(60);
    const double plain = rowHeight(base("text", "Name", "short"));
    // The input is the same as for `plain` but for this flag, so the difference of 10 belongs to
    // the combo pick list alone.
    RowHeightInput combo = base("text", "Name", "short");
    combo.comboPickList = true;
    // A row that shows its value wrapped (a contact's name).
    RowHeightInput narrow = base("contact", "Name", longText);
    narrow.valueColumnWidth = 120;
    // A section's heading is its name, and it may use both columns: 150 + 250 = 400 pixels for
    // these 300 characters.
    const double section = rowHeight(base("section", longText, {}));

    EXPECT_EQ(rowHeight(base("text", "", {})), 22) << "no name, no value: the standard height";
    EXPECT_EQ(rowHeight(combo), plain + 10) << "combo pick list";
    EXPECT_GT(rowHeight(narrow), 3 * 15) << "three lines and more grow with the value";
    EXPECT_GE(rowHeight(narrow), 22);
    // A location row needs room for more than its text: at least the standard 22 plus 21.
    EXPECT_GE(rowHeight(base("location", "Where", QStringLiteral("text"))), 22 + 21);
    EXPECT_EQ(rowHeight(base("check_mark", "Ripe", longText)), rowHeight(base("check_mark", "Ripe", {})))
        << "check marks never measure their value";
    // A one-line field's row stays one line tall however long its value, in any column width:
    // a thousand characters made it 300 pixels tall around its one line.
    for (const char* type : {"text", "phone", "email", "web_site", "number"}) {
        for (const qsizetype length : {qsizetype(300), qsizetype(1025), qsizetype(70000)}) {
            // The repeated text has 12 characters, and the added 1 makes up for the division
            // rounding down: for 300 that is 26 copies, or 312 characters, so the value is never
            // shorter than asked.
            RowHeightInput longValue = base(type, "Name", QStringLiteral("a@b.example ").repeated(length / 12 + 1));
            longValue.valueColumnWidth = 120;
            // The long value is measured in a 120 pixel column and the short one in 250, so the
            // height must depend neither on length nor on width.
            EXPECT_EQ(rowHeight(longValue), rowHeight(base(type, "Name", QStringLiteral("a@b.example"))))
                << type << " row, a value of " << length << " characters";
        }
    }
    EXPECT_GE(section, 28);
    EXPECT_GT(section, rowHeight(base("section", "Short", {}))) << "a long heading wraps across both columns";
}

TEST(RecordEditorLogic, ALongValuesRowIsMeasuredByItsStartOnly)
{
    QFont font;
    font.setPointSize(12);
    auto heightOf = [&](const QString& value) {
        RowHeightInput in;
        // A row that shows its value wrapped: a one-line field's stays one line tall.
        in.fieldType = QStringLiteral("contact");
        in.name = QStringLiteral("Notes");
        in.value = value;
        in.labelColumnWidth = 150;
        in.valueColumnWidth = 250;
        in.standardRowHeight = 22;
        in.labelFont = font;
        in.valueFont = font;
        return rowHeight(in);
    };
    // "word " has five characters, so dividing by 5 and adding one copy gives at least the limit,
    // and `left` then cuts to exactly `kMeasuredValueLength`.
    const QString start = QStringLiteral("word ").repeated(kMeasuredValueLength / 5 + 1).left(kMeasuredValueLength);
    const double atLimit = heightOf(start);
    EXPECT_GT(atLimit, heightOf(start.left(kMeasuredValueLength / 2)))
        << "up to the limit a value is measured whole";
    // Whatever follows the start, however long and whether it could be broken or not, leaves
    // the row as tall as the start alone: a megabyte of line breaks would make it far taller.
    struct Case
    {
        const char* what;
        QString tail;
    };
    // A value too long for its one-line field to show whole shows its start alone, and its
    // row is as tall as that start: no taller than a screen, with its label and field in view.
    const double shownStart = heightOf(start.left(QVTextField::kShownStartLength));
    EXPECT_LT(shownStart, atLimit);
    // The first two tails are a million characters each (200000 lines of 5), one without a break
    // and one full of them; the third goes past the measured start by a single unit.
    const Case cases[] = {
        {"no space to break at", QString(1000000, QLatin1Char('x'))},
        {"line after line", QStringLiteral("line\n").repeated(200000)},
        {"one more unit", QStringLiteral("x")},
    };
    // The expected height depends on the total length: above `kShownWholeLength` the field shows
    // its short start, so `shownStart` applies; otherwise the measured start gives `atLimit`.
    for (const Case& c : cases)
        EXPECT_EQ(heightOf(start + c.tail),
                  start.size() + c.tail.size() > QVTextField::kShownWholeLength ? shownStart : atLimit)
            << c.what;

    // The measured start never ends inside a surrogate pair.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // The emoji takes two UTF-16 units. After limit - 1 letters its first half is the last unit
    // within the limit and its second half the first one beyond, so a plain cut would split it.
    const QString straddling = QString(kMeasuredValueLength - 1, QLatin1Char('a')) + pair + QStringLiteral("b");
    const QString prefix = measuredPrefix(straddling);
    // The prefix gives up one unit and drops the whole pair, leaving just the letters.
    EXPECT_EQ(prefix.size(), kMeasuredValueLength - 1);
    EXPECT_FALSE(prefix.back().isHighSurrogate());
    // A value within the limit comes back unchanged.
    EXPECT_EQ(measuredPrefix(QStringLiteral("short")), QStringLiteral("short"));
}

TEST_F(RecordEditorFixture, DispatchByTypeLinkKindResultTypeAndShownState)
{
    // An empty controller and cell mean that no row is made at all, as for a hidden text field or
    // an unknown type.
    struct Case
    {
        QString type;
        QString link;
        qint64 result;
        bool shown;
        QString controller;
        QString cell;
    };
    // Not being shown removes the text row but not the section, join or creation date rows. A
    // calculation follows its result type, 2 giving a date cell and 1 a number cell. The link kind
    // reads differently from each end: "toMany" is a table for `form` but a single record for
    // `from_form`.
    const QList<Case> cases{
        {"text", "", 0, true, "TextCellController", "TextCell"},
        {"text", "", 0, false, "", ""},
        {"phone", "", 0, true, "TextCellController", "PhoneNumberDataCell"},
        {"section", "", 0, false, "TextCellController", "SectionCell"},
        {"calc", "", 2, true, "DateCellController", "DatePickerCell"},
        {"calc", "", 1, true, "NumberCellController", "NumberDataCell"},
        {"script", "", 0, true, "NumberCellController", "NumberDataCell"},
        {"form", "join", 0, false, "TableFieldCellController", "TableDataCell"},
        {"form", "toOne", 0, true, "FormCellController", "FormCell"},
        {"form", "toMany", 0, true, "TableFieldCellController", "TableDataCell"},
        {"from_form", "manyToMany", 0, true, "TableFieldCellController", "TableDataCell"},
        {"from_form", "toMany", 0, true, "FormCellController", "FormCell"},
        {"date_created", "", 0, false, "DateCellController", "DatePickerCell"},
        {"location", "", 0, true, "MapCellController", "MapCell"},
        {"web_site", "", 0, true, "WebsiteCellController", "WebsiteCell"},
        {"nonsense", "", 0, true, "", ""},
    };
    for (const Case& c : cases) {
        auto made = field(c.type);
        // The link kind is set just where the case names one, so the other fields keep whatever a
        // new field starts with.
        if (!c.link.isEmpty())
            made->setLinkToFormType(c.link);
        made->setFormulaReturnType(c.result);
        const auto choice = chooseRow(*made, c.shown);
        SCOPED_TRACE((c.type + " " + c.link).toStdString());
        // No choice is turned into an empty string, which lets one comparison cover rows that
        // exist and rows that do not.
        EXPECT_EQ(choice ? choice->controllerName : QString(), c.controller);
        EXPECT_EQ(choice ? choice->cellIdentifier : QString(), c.cell);
    }
}

TEST(RecordEditorLogic, TabOrder)
{
    // The list is captured by value, because the returned function is used after this parameter
    // has gone.
    const auto only = [](QList<int> rows) { return [rows](int r) { return rows.contains(r); }; };
    struct Case
    {
        const char* what;
        int current;
        int count;
        bool forward;
        QList<int> qualifying;
        int expected; // -1: none
        bool animate;
    };
    // With rows 0, 2 and 4 qualifying, tabbing from 0 skips 1 and lands on 2, and from 4 it wraps
    // to 0. Only the plain step down animates. If the current row is the only one that qualifies,
    // the answer is none and not the same row.
    const Case cases[] = {
        {"next below", 0, 5, true, {0, 2, 4}, 2, true},
        {"wraps to the first", 4, 5, true, {0, 2, 4}, 0, false},
        {"back-tab above", 4, 5, false, {0, 2, 4}, 2, false},
        {"back-tab wraps to the last", 0, 5, false, {0, 2, 4}, 4, false},
        {"the only row stays", 2, 5, true, {2}, -1, false},
        {"nothing qualifies", 1, 5, false, {}, -1, false},
    };
    for (const Case& c : cases) {
        const auto target = nextTabRow(c.current, c.count, c.forward, only(c.qualifying));
        EXPECT_EQ(target ? target->row : -1, c.expected) << c.what;
        if (target) {
            EXPECT_EQ(target->animate, c.animate) << c.what;
        }
    }
}

TEST_F(RecordEditorFixture, CellsAreMadeAsRowsComeIntoViewAndKept)
{
    // Forty rows overflow the 200 pixel view, so row 20 starts out of sight and row 39 has to be
    // scrolled to.
    for (int i = 0; i < 40; ++i)
        field(QStringLiteral("text"), QStringLiteral("Field %1").arg(i));
    auto r = record({});
    auto editor = editorFor(r, {420, 200});
    auto* table = editor->tableView();
    // `indexWidget` just looks a widget up and makes none, so asking does not change the answer.
    const auto made = [&](int row) { return table->indexWidget(table->model()->index(row, 1)) != nullptr; };
    EXPECT_TRUE(made(0));
    EXPECT_FALSE(made(20));
    QWidget* first = table->indexWidget(table->model()->index(0, 1));
    editor->view()->resize(420, 1400);
    drainEvents();
    EXPECT_TRUE(made(20)) << "a taller view shows more rows, with their cells";
    EXPECT_EQ(table->indexWidget(table->model()->index(0, 1)), first) << "cells already made are kept";
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    // No events are drained after scrolling: the cell has to exist as soon as the scroll bar has
    // its new value.
    EXPECT_TRUE(made(39));
}

TEST_F(RecordEditorFixture, TheWorkspacesRecordListShowsItsSelectedRecordInTheEditor)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({{name->documentID(), QStringLiteral("Apple")}});
    // One context for both panes puts them in the same window and document.
    const WorkspacePaneContext context{QVViewMode::MultiColumn, document, &windowObject, nullptr};
    auto listPane = makeRecordListPane(context);
    auto recordPane = WorkspacePanes::makeRecordPane(context);
    auto* editor = dynamic_cast<RecordEditViewController*>(recordPane.get());
    ASSERT_TRUE(editor);
    // The list gets its record pane before its form and selection, so the first record it selects
    // already has somewhere to go.
    listPane->setRecordPane(recordPane);
    listPane->setSelectedForm(form);
    listPane->setSelection(selectionFor(form));
    listPane->paneView()->resize(500, 300);
    drainEvents();
    // The test selects no record itself. The list has to pick its one record and pass it on to the
    // editor.
    ASSERT_TRUE(editor->selectedRecord());
    EXPECT_EQ(editor->selectedRecord()->documentID(), r->documentID());
    EXPECT_EQ(valueField(*editor, 0)->text(), QStringLiteral("Apple"));
}

TEST_F(RecordEditorFixture, ATextLongerThanALineEditsDefaultIsShownWholeAndEditedWhole)
{
    auto title = field(QStringLiteral("text"), QStringLiteral("Title"));
    // `QLineEdit` accepts 32767 characters by default. With that limit left in place, 40000 would
    // be cut on showing, and the next edit would store the cut text.
    const QString longText(40000, QLatin1Char('x'));
    auto r = record({{title->documentID(), longText}});
    auto editor = editorFor(r);
    editor->view()->activateWindow();
    drainEvents();
    QLineEdit* box = valueField(*editor, 0);
    EXPECT_EQ(box->text().size(), longText.size());
    box->setFocus();
    // Moves the cursor to the start without selecting anything, so that Delete removes exactly the
    // first character.
    box->home(false);
    QTest::keyClick(box, Qt::Key_Delete);
    // No Return was pressed and the focus has not moved, so the end of the edit is signalled by
    // hand.
    emit box->editingFinished();
    EXPECT_EQ(storedValues(r).value(title->documentID()).toString().size(), longText.size() - 1);
}

TEST_F(RecordEditorFixture, AValueTooLongToShowWholeIsShownByItsStartYetEditedAndStoredWhole)
{
    auto title = field(QStringLiteral("text"), QStringLiteral("Title"));
    // Three characters longer than what is shown whole, and with a different ending, so that the
    // part left out of view can be recognised.
    const QString longText = QString(QVTextField::kShownWholeLength, QLatin1Char('x')) + QStringLiteral("end");
    auto r = record({{title->documentID(), longText}});
    auto editor = editorFor(r);
    editor->view()->activateWindow();
    drainEvents();
    auto* box = qobject_cast<QVTextField*>(valueField(*editor, 0));
    ASSERT_TRUE(box);
    EXPECT_LT(box->text().size(), longText.size()) << "only the start is laid out";
    // `text()` is what is laid out, while `valueText()` holds the complete value; storing the
    // former would lose the tail.
    EXPECT_EQ(box->valueText(), longText);
    box->setFocus();
    // End has to go to the end of the complete value, where Backspace turns "end" into "en".
    // Editing just the visible start would lose everything after it.
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Backspace);
    emit box->editingFinished();
    EXPECT_EQ(storedValues(r).value(title->documentID()).toString(), longText.chopped(1));
}

TEST_F(RecordEditorFixture, AnEditOfARecordDeletedMeanwhileIsToldAndKeptOnScreen)
{
    auto title = field(QStringLiteral("text"), QStringLiteral("Title"));
    auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    const struct
    {
        int row;
        QString typed;
    } cases[] = {{0, "Renamed"}, {1, "7"}};
    for (const auto& c : cases) {
        // A new record and editor for each case, since the previous record has been deleted.
        auto r = record({{title->documentID(), QStringLiteral("Old")}, {price->documentID(), 1}});
        auto editor = editorFor(r);
        // Deleted through another handle, as a sync or another window would.
        QVError error;
        ASSERT_TRUE(document->currentDatabase()->document(r->documentID())->deleteDocument(&error));
        ASSERT_TRUE(r->isDocumentDeleted());
        // Emptied here so that the check below sees the alerts of this edit alone.
        alerts->clear();
        typeInto(*editor, c.row, c.typed);
        EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The change could not be saved.")})
            << c.typed.toStdString();
        // `value(0)` gives an empty request when there was no alert, so the check fails without
        // reading past the list.
        EXPECT_TRUE(alerts->requests().value(0).informativeText.contains(QStringLiteral("deleted")));
        EXPECT_EQ(valueField(*editor, c.row)->text(), c.typed) << "what was typed stays to be copied";
    }
}

// The editor and a layout in record mode recalculate through one helper: it works the
// record's calculations out again (saving is the caller's), takes the selected form before the
// record's own, and shows progress in the button's place only while it runs.
TEST_F(RecordEditorFixture, FormulaRecalculationWorksCalculationsOutAgainAndShowsProgressMeanwhile)
{
    const auto count = field(QStringLiteral("number"), QStringLiteral("Count"));
    const auto twice = field(QStringLiteral("calc"), QStringLiteral("Twice"));
    // The formula refers to the count by its document ID, so it reads "[ID]*2" and not
    // "[Count]*2".
    twice->setValueForKey(QStringLiteral("formula"), u'[' + count->documentID() + QStringLiteral("]*2"));
    ASSERT_TRUE(twice->save());
    const auto r = record({{count->documentID(), 21}});
    r->setValue(QVariant(0), twice);
    ASSERT_EQ(r->valueForField(twice).toDouble(), 0) << "a stale calculation to work out";

    // Works out 21 * 2 = 42 in place of the 0 set above.
    FormulaRecalculation::updateFormulaFields(r, form, document.get());
    EXPECT_EQ(r->valueForField(twice).toDouble(), 42);
    EXPECT_TRUE(r->needsSave());

    const auto other = newForm(document, QStringLiteral("Other"));
    // The selection's form wins although the record belongs to another one. Without a selection
    // the record's form is used, and with neither the result is null.
    EXPECT_EQ(FormulaRecalculation::formForRecord(selectionFor(other).get(), r), other);
    EXPECT_EQ(FormulaRecalculation::formForRecord(nullptr, r), r->form());
    EXPECT_EQ(FormulaRecalculation::formForRecord(nullptr, nullptr), nullptr);

    // The host is never shown, so its children are never visible. The checks therefore ask
    // `isHidden()`, which reflects each widget's own state.
    QWidget host;
    auto* progress = new QProgressBar(&host);
    auto* button = new QPushButton(&host);
    progress->hide();
    {
        // Building the indicator swaps button for progress bar, and leaving the block swaps them
        // back, so an early return restores them as well.
        const FormulaRecalculation::BusyIndicator busy(progress, button);
        EXPECT_FALSE(progress->isHidden());
        EXPECT_TRUE(button->isHidden());
    }
    EXPECT_TRUE(progress->isHidden());
    EXPECT_FALSE(button->isHidden());
    // Null widgets are accepted, both when the indicator is built and when it goes out of scope.
    const FormulaRecalculation::BusyIndicator withoutWidgets(nullptr, nullptr);
}
