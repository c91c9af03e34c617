/*
 * Drives the record editor's rows as a user would and checks what ends up on screen, in the stored
 * record, in posted notifications and in alerts. A typical test makes fields and a record through
 * the fixture, opens an editor on them, types or clicks in a cell, then compares the stored values
 * with what the cell shows. Rows follow the order in which the fields were made, so the row
 * numbers passed to the helpers depend on it. The first test calls the value codec directly,
 * without an editor.
 */
#include "RecordEditorFixture.h"

#include "model/QVSearch.h"
#include "recordeditor/CheckmarkCellController.h"
#include "recordeditor/EmailCellController.h"
#include "recordeditor/MapCellController.h"
#include "recordeditor/NumberCellController.h"
#include "recordeditor/TextCellController.h"
#include "recordeditor/WebsiteCellController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/PhoneNumberFormatter.h"

#include "docstore/Database.h"

namespace RLN = RecordListNotifications;


TEST_F(RecordEditorFixture, CodecReadsTypedTextKeepsUnreadableValuesAndBuildsSafeAddresses)
{
    // The field is never saved here, because the codec takes its number format from the field
    // object in memory. With hh:mm the number is a count of seconds: 01:30 is 1 × 3600 + 30 × 60 =
    // 5400, and 5400 must turn back into the same text.
    auto minutes = field(QStringLiteral("number"), QStringLiteral("Time"));
    minutes->setNumberFormatter(QStringLiteral("hh:mm"));
    const auto read = FieldValueCodec::valueFromTypedText(*minutes, QStringLiteral("01:30"));
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.value.toDouble(), 5400);
    EXPECT_EQ(FieldValueCodec::displayValue(*minutes, 5400).toString(), QStringLiteral("01:30"));
    // Text that cannot be read is flagged as unreadable, while blank text gives an invalid
    // variant, meaning no value. Callers need the two kept apart: one is a mistake to report, the
    // other clears the field.
    EXPECT_TRUE(FieldValueCodec::valueFromTypedText(*minutes, QStringLiteral("soon")).unreadable);
    EXPECT_FALSE(FieldValueCodec::valueFromTypedText(*minutes, QStringLiteral("  ")).value.isValid());

    // Whitespace counts as empty, but zero and false are real answers. Treating them as empty
    // would make a 0 or an unticked box look like a field nobody filled in.
    for (const QVariant& empty : {QVariant(), QVariant(QString()), QVariant(QStringLiteral(" \n\t"))})
        EXPECT_TRUE(FieldValueCodec::isEmptyValue(empty));
    for (const QVariant& value : {QVariant(0), QVariant(false), QVariant(QStringLiteral("x"))})
        EXPECT_FALSE(FieldValueCodec::isEmptyValue(value));

    struct Case
    {
        QString text;
        QString url; // empty: refused
    };
    const QList<Case> web{{"example.org", "http://example.org"},
                          {"https://example.org/a b", "https://example.org/a%20b"},
                          {"file:///etc/passwd", ""},
                          {"/etc/passwd", ""},
                          {"~/notes", ""},
                          {"http:///home/someone/.bashrc", ""},
                          {"javascript:alert(1)", ""},
                          {"", ""}};
    for (const Case& c : web)
        EXPECT_EQ(FieldValueCodec::webURLFromValue(c.text).toString(QUrl::FullyEncoded), c.url) << c.text.toStdString();
    // Addresses separated by a space become the comma-separated list that mailto expects.
    EXPECT_EQ(FieldValueCodec::mailURLFromValue(QStringLiteral("a@x.org b@y.org")).toString(),
              QStringLiteral("mailto:a@x.org,b@y.org"));
    // In a mailto address a question mark starts extra header fields such as bcc. The whole value
    // is refused rather than cut at that point.
    EXPECT_FALSE(FieldValueCodec::mailURLFromValue(QStringLiteral("a@x.org?bcc=c@z.org")).isValid());
}

TEST_F(RecordEditorFixture, CompletionsAreDistinctInLocalisedOrderAndReadWhenEditingStarts)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    name->setValueForKey(QStringLiteral("useAutoComplete"), true);
    ASSERT_TRUE(name->save());
    // Six values go in and three come out. " abc " is trimmed and merges with "abc", while the
    // empty string and "(null)" are dropped. Case is ignored, so "abc" comes before "Abd", and
    // digits compare as numbers, so 9 comes before 10; plain character order would get both wrong.
    for (const QVariant& v : {QVariant("Abd 10"), QVariant("abc"), QVariant(" abc "), QVariant("Abd 9"),
                              QVariant(""), QVariant("(null)")})
        record({{name->documentID(), v}});
    auto r = record({{name->documentID(), QStringLiteral("Zed")}});
    auto editor = editorFor(r);
    auto row = rowAt<TextCellController>(*editor, 0);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->completions().isEmpty()) << "nothing is read until the user edits";
    // Completions are still empty after the editor opens and are filled when editing begins, so
    // opening a record does not pay for reading other records' values.
    valueField(*editor, 0)->setFocus();
    row->controlTextDidBeginEditing();
    EXPECT_EQ(row->completions(), (QStringList{"abc", "Abd 9", "Abd 10", "Zed"}));

    // The form's index follows later changes: a changed value leaves, a new one arrives, and
    // a second field switched to completion is indexed too.
    r->setValue(QStringLiteral("Zoe"), name);
    ASSERT_TRUE(r->save());
    auto town = field(QStringLiteral("text"), QStringLiteral("Town"));
    record({{town->documentID(), QStringLiteral("Oslo")}});
    town->setValueForKey(QStringLiteral("useAutoComplete"), true);
    ASSERT_TRUE(town->save());
    // Values are asked for through the codec here, not the row, so the result reflects the saved
    // records: "Zed" has gone because the one record holding it now says "Zoe".
    EXPECT_EQ(FieldValueCodec::completionValues(*name), (QStringList{"abc", "Abd 9", "Abd 10", "Zoe"}));
    // The Oslo record was made before Town was switched to completion, so records that already
    // exist must be picked up as well as later ones.
    EXPECT_EQ(FieldValueCodec::completionValues(*town), QStringList{"Oslo"});
}

TEST_F(RecordEditorFixture, PhonesAreStoredFormattedAndAnUntouchedEditStillPosts)
{
    auto phone = field(QStringLiteral("phone"), QStringLiteral("Phone"));
    auto r = record({});
    auto editor = editorFor(r);
    QList<QVariantMap> posted;
    // The callback writes to the local list by reference, so the observer has to be removed before
    // this test returns.
    center.addObserver(&observer, RLN::numberValueChanged, document.get(),
                       [&](const qv::Notification& n) { posted.append(n.userInfo); });
    typeInto(*editor, 0, QStringLiteral("02079460000"));
    // The expected text comes from the same shared formatter the row should use, so the test does
    // not depend on how a given region groups its digits.
    const QString formatted = PhoneNumberFormatter::sharedFormatter().format(QStringLiteral("02079460000"));
    EXPECT_EQ(storedValues(r).value(phone->documentID()).toString(), formatted);
    EXPECT_EQ(valueField(*editor, 0)->text(), formatted);
    ASSERT_EQ(posted.size(), 1);

    // Ending an edit without typing writes nothing and still tells the calculations.
    r->setValue(QStringLiteral("kept in memory"), phone);
    // The signal is emitted by hand to end an edit in which nothing was typed. The value set just
    // before exists in memory alone, so finding the formatted number still stored proves that no
    // save took place.
    emit valueField(*editor, 0)->editingFinished();
    EXPECT_EQ(posted.size(), 2);
    EXPECT_EQ(storedValues(r).value(phone->documentID()).toString(), formatted);
    center.removeObserver(&observer, RLN::numberValueChanged);
}

TEST_F(RecordEditorFixture, DurationsRoundTripAndUnreadableTextKeepsTheNumber)
{
    auto time = field(QStringLiteral("number"), QStringLiteral("Time"));
    time->setNumberFormatter(QStringLiteral("hh:mm"));
    ASSERT_TRUE(time->save());
    // 3600 seconds shows as 01:00. Typing 02:15 must store 2 × 3600 + 15 × 60 = 8100.
    auto r = record({{time->documentID(), 3600}});
    auto editor = editorFor(r);
    EXPECT_EQ(valueField(*editor, 0)->text(), QStringLiteral("01:00"));
    typeInto(*editor, 0, QStringLiteral("02:15"));
    EXPECT_EQ(storedValues(r).value(time->documentID()).toDouble(), 8100);
    EXPECT_TRUE(alerts->requests().isEmpty());

    // Unreadable text must not reach the record. The number stays 8100, a single alert is raised,
    // and the cell goes back to 02:15 so that the screen and the store agree again.
    typeInto(*editor, 0, QStringLiteral("later"));
    EXPECT_EQ(storedValues(r).value(time->documentID()).toDouble(), 8100);
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Invalid entry")});
    EXPECT_EQ(valueField(*editor, 0)->text(), QStringLiteral("02:15"));
}

TEST_F(RecordEditorFixture, CalculationsAreReadOnlyAndNegativesShowRed)
{
    auto amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
    amount->setValueForKey(QStringLiteral("highlightNegativeNumbers"), true);
    ASSERT_TRUE(amount->save());
    auto total = field(QStringLiteral("calc"), QStringLiteral("Total"));
    total->setFormulaReturnType(1);
    ASSERT_TRUE(total->save());
    // The calculation is declared to return text but is given the number 12, so value and type
    // disagree and the cell stays blank. The amount of -4 is there to trigger the red highlight.
    auto r = record({{amount->documentID(), -4}, {total->documentID(), 12}});
    auto editor = editorFor(r);
    EXPECT_EQ(valueField(*editor, 0)->palette().color(QPalette::Text), QColor::fromRgbF(0.8f, 0, 0, 1));
    EXPECT_TRUE(valueField(*editor, 1)->isReadOnly());
    EXPECT_EQ(valueField(*editor, 1)->text(), QString()) << "a text result holding a number shows nothing";
    EXPECT_FALSE(rowAt<NumberCellController>(*editor, 1)->acceptsTabFocus());
}

TEST_F(RecordEditorFixture, ACheckMarkClickedTwiceStoresTrueThenFalseAndPostsEachTime)
{
    auto ripe = field(QStringLiteral("check_mark"), QStringLiteral("Ripe"));
    auto r = record({});
    auto editor = editorFor(r);
    int numberPosts = 0, fieldPosts = 0;
    center.addObserver(&observer, RLN::numberValueChanged, document.get(),
                       [&](const qv::Notification&) { ++numberPosts; });
    // This observer names no sender, while the one above listens for the document.
    center.addObserver(&observer, RLN::fieldValueChanged, {},
                       [&](const qv::Notification&) { ++fieldPosts; });
    auto* box = valueCell(*editor, 0)->checkmarkButton.data();
    box->click();
    EXPECT_EQ(storedValues(r).value(ripe->documentID()), QVariant(true));
    box->click();
    EXPECT_EQ(storedValues(r).value(ripe->documentID()), QVariant(false));
    EXPECT_EQ(numberPosts, 2);
    // The number notification must come exactly once per click, but field changes may be posted
    // more often, so this check sets just a lower limit.
    EXPECT_GE(fieldPosts, 2);
    center.removeObserver(&observer, RLN::numberValueChanged);
    center.removeObserver(&observer, RLN::fieldValueChanged);

    // A failed save is reported; the box keeps what the user chose in memory.
    document->currentDatabase()->close();
    // After two clicks the box is off, so the third turns it on. With the database closed the save
    // fails, yet the record in memory must hold true, matching the box the user sees.
    box->click();
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The change could not be saved.")});
    EXPECT_EQ(r->valueForField(ripe), QVariant(true));
}

TEST_F(RecordEditorFixture, SectionsCollapseThroughTheirRows)
{
    auto before = field(QStringLiteral("text"), QStringLiteral("Before"));
    auto section = field(QStringLiteral("section"), QStringLiteral("Details"));
    auto empty = field(QStringLiteral("text"), QStringLiteral("Empty"));
    auto dated = field(QStringLiteral("date"), QStringLiteral("Dated"));
    auto filled = field(QStringLiteral("text"), QStringLiteral("Filled"));
    auto next = field(QStringLiteral("section"), QStringLiteral("More"));
    auto after = field(QStringLiteral("text"), QStringLiteral("After"));
    section->setDocumentDefaults(settings());
    settings()->setBool(true, QStringLiteral("show-edit-button"));
    // With empty fields hidden, "Empty" gets no row even while its section is open. That leaves
    // six rows for the seven fields.
    settings()->setBool(false, QStringLiteral("show-empty-fields"));
    auto r = record({{before->documentID(), "b"}, {filled->documentID(), "f"}, {after->documentID(), "a"},
                     {dated->documentID(), "2026-01-01T00:00:00.000Z"}});
    auto editor = editorFor(r);
    const QStringList shown{"Before", "Details", "Dated", "Filled", "More", "After"};
    ASSERT_EQ(rowNames(*editor), shown);

    // The flag is set first and the call then brings the rows into line with it. "Dated" and
    // "Filled" leave, taking six rows to four, and the section ends at the next heading, so "More"
    // and "After" stay.
    section->setIsCollapsed(true);
    editor->toggleSectionField(section);
    EXPECT_EQ(rowNames(*editor), (QStringList{"Before", "Details", "More", "After"}));
    // The table model is checked as well as the controllers, since the two must keep the same row
    // count.
    EXPECT_EQ(editor->tableView()->model()->rowCount(), 4);

    section->setIsCollapsed(false);
    editor->toggleSectionField(section);
    EXPECT_EQ(rowNames(*editor), shown) << "empty members add no row";
    EXPECT_EQ(editor->tableView()->model()->rowCount(), 6);
    (void)empty;
    (void)next;
}

TEST_F(RecordEditorFixture, TabMovesThroughEditableRowsMakingCellsBelowTheView)
{
    QList<std::shared_ptr<QVField>> fields;
    for (int i = 0; i < 30; ++i)
        fields.append(field(QStringLiteral("text"), QStringLiteral("Field %1").arg(i)));
    auto calc = field(QStringLiteral("calc"), QStringLiteral("Sum"));
    auto last = field(QStringLiteral("text"), QStringLiteral("Last"));
    auto r = record({});
    auto editor = editorFor(r, {420, 200});
    // Thirty text fields, "Sum" and "Last" make 32 rows, so the last row is 31, "Sum" is 30 and
    // "Field 29" is 29. The window is only 200 points high, which keeps these rows out of view at
    // first.
    const int count = int(editor->rowControllers().size());
    const int lastRow = count - 1;
    // Only the rows in view have cells so far.
    EXPECT_FALSE(editor->tableView()->indexWidget(editor->tableView()->model()->index(lastRow - 2, 1)));
    auto row = editor->rowControllers()[lastRow - 2]; // the row before "Sum"
    // Focusing the row brings its cell into being; Tab is then sent from its controller.
    ASSERT_TRUE(editor->focusRow(lastRow - 2, false));
    EXPECT_TRUE(row->insertTab(nullptr));
    // "Sum" is read-only: Tab goes to "Last", made on the way.
    EXPECT_TRUE(valueField(*editor, lastRow)->hasFocus());
    EXPECT_TRUE(editor->rowControllers()[lastRow]->insertTab(nullptr));
    EXPECT_TRUE(valueField(*editor, 0)->hasFocus()) << "wraps to the first row";
    EXPECT_TRUE(editor->rowControllers()[0]->insertBacktab(nullptr));
    EXPECT_TRUE(valueField(*editor, lastRow)->hasFocus()) << "back-tab wraps to the last row";
    (void)calc;
}

TEST_F(RecordEditorFixture, MailAndWebButtonsOpenOnlySafeAddresses)
{
    auto mail = field(QStringLiteral("email"), QStringLiteral("Mail"));
    auto site = field(QStringLiteral("web_site"), QStringLiteral("Web"));
    auto host = field(QStringLiteral("text"), QStringLiteral("Host"));
    auto r = record({{mail->documentID(), QStringLiteral("a@x.org b@y.org")},
                     {site->documentID(), QStringLiteral("[Host]/apples")},
                     {host->documentID(), QStringLiteral("example.org")}});
    auto editor = editorFor(r);
    rowAt<EmailCellController>(*editor, 0)->accessoryButtonAction();
    rowAt<WebsiteCellController>(*editor, 1)->accessoryButtonAction();
    ASSERT_EQ(workspace->openedURLs().size(), 2);
    EXPECT_EQ(workspace->openedURLs()[0].toString(), QStringLiteral("mailto:a@x.org,b@y.org"));
    EXPECT_EQ(workspace->openedURLs()[1].toString(), QStringLiteral("http://example.org/apples"));

    // Both refused addresses are typed through the cell, as a user would enter them. The count
    // staying at two shows that the button opened nothing.
    typeInto(*editor, 1, QStringLiteral("file:///etc/passwd"));
    rowAt<WebsiteCellController>(*editor, 1)->accessoryButtonAction();
    typeInto(*editor, 1, QStringLiteral("/home/someone/.bashrc"));
    rowAt<WebsiteCellController>(*editor, 1)->accessoryButtonAction();
    EXPECT_EQ(workspace->openedURLs().size(), 2) << "local files are never opened";

    // The website row is ten points taller than the base row of the same text.
    auto websiteRow = rowAt<WebsiteCellController>(*editor, 1);
    // Naming the base class calls its version directly on the same object, so the comparison uses
    // the same text and width and leaves just the website row's own addition.
    EXPECT_EQ(*websiteRow->heightOfRow(editor->tableView(), 1),
              *websiteRow->QVBaseCellController::heightOfRow(editor->tableView(), 1) + 10);
}

TEST_F(RecordEditorFixture, ALocationTitleKeepsItsCoordinatesAndTheMapButtonWaitsForTheMap)
{
    auto where = field(QStringLiteral("location"), QStringLiteral("Where"));
    // There is no title yet, so the cell falls back to the latitude and longitude joined by a
    // comma.
    auto r = record({{where->documentID(), QVariantMap{{"lat", "51.4"}, {"lon", "-2.6"}}}});
    auto editor = editorFor(r);
    EXPECT_EQ(valueCell(*editor, 0)->detailTextLabel->text(), QStringLiteral("51.4,-2.6"));
    EXPECT_FALSE(valueCell(*editor, 0)->accessoryButton->isEnabled());
    EXPECT_FALSE(valueCell(*editor, 0)->accessoryButton->toolTip().isEmpty());
    // Typing changes the title inside the stored map. Replacing the whole value with the typed
    // text would lose the coordinates.
    typeInto(*editor, 0, QStringLiteral("Long Ashton"));
    const QVariantMap stored = storedValues(r).value(where->documentID()).toMap();
    EXPECT_EQ(stored.value("title").toString(), QStringLiteral("Long Ashton"));
    EXPECT_EQ(stored.value("lat").toString(), QStringLiteral("51.4"));
}

TEST_F(RecordEditorFixture, APopUpPickListTakesTabFirstAndWritesTheChosenValueWithItsColour)
{
    auto pickList = make<QVPickList>();
    // "green" has no colour, so the colour found at the end must come from choosing "ripe" and not
    // from the value the record started with.
    pickList->setValues({QVariantMap{{"value", "ripe"}, {"valueColour", "0xFFFF0000"}},
                         QVariantMap{{"value", "green"}}});
    pickList->setDisplayAs(QStringLiteral("popup"));
    ASSERT_TRUE(pickList->save());
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto state = field(QStringLiteral("text"), QStringLiteral("State"));
    state->setToOne(QStringLiteral("pickList"), pickList);
    ASSERT_TRUE(state->save());
    auto r = record({{state->documentID(), QStringLiteral("green")}});
    auto editor = editorFor(r);
    auto* cell = valueCell(*editor, 1);
    ASSERT_TRUE(cell->popupButton);
    EXPECT_EQ(cell->popupButton->currentText(), QStringLiteral("green"));
    ASSERT_TRUE(editor->focusRow(0, false));
    // Tab must land on the pop-up button of the next row, not on its text field.
    EXPECT_TRUE(editor->rowControllers()[0]->insertTab(nullptr));
    EXPECT_TRUE(cell->popupButton->hasFocus());

    rowAt<TextCellController>(*editor, 1)->selectPickListValue(QStringLiteral("ripe"));
    EXPECT_EQ(storedValues(r).value(state->documentID()).toString(), QStringLiteral("ripe"));
    EXPECT_EQ(cell->valueColour(), QStringLiteral("0xFFFF0000"));
}

// The record's size follows its edits rather than keeping what it was when shown.
TEST_F(RecordEditorFixture, TheRecordSizeFollowsEdits)
{
    field(QStringLiteral("text"), QStringLiteral("Notes"));
    auto r = record({});
    auto editor = editorFor(r);
    auto* size = editor->view()->findChild<QLabel*>(QStringLiteral("recordSizeTextField"));
    ASSERT_TRUE(size);
    const QString before = size->text();
    // The text is long enough to change the size as displayed, even after rounding. Events are
    // drained first so that a queued update of the label has run.
    typeInto(*editor, 0, QString(3000, u'x'));
    drainEvents();
    EXPECT_NE(size->text(), before);
    // The check before this one shows that the label moved; this one shows that it moved to the
    // record's current size.
    EXPECT_EQ(size->text(), r->recordSize());
}
