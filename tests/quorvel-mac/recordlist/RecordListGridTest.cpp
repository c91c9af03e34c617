/*
 * Checks how the grid list answers the table grid: displayed values, cells, formatters, colours,
 * edit permissions, completions, and what happens when an edited value is stored. Most tests
 * create fields first, build a list over them, then call the list's grid methods directly with a
 * column and a row. Columns follow the order in which the fields were created, while record rows
 * can be shifted by section titles, so several tests look up the row by record ID. Edits go
 * through setObjectValue, and failures are observed through the alerts the fixture collects.
 */
#include "RecordListFixture.h"

#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGridFormatter.h"
#include "model/QVSearch.h"

#include "contacts/ContactStore.h"
#include "docstore/Database.h"
#include "docstore/model/JSONDate.h"

#include <QtGui/QImage>
#include <QtWidgets/QPushButton>

namespace RLN = RecordListNotifications;

namespace {
// Wraps the text in the map shape in which a date field stores its value, with the date under the
// key "date".
QVariantMap dateValue(const char* iso)
{
    return {{QStringLiteral("date"), QString::fromLatin1(iso)}};
}
} // namespace

// Each case creates its own field and record and asks the list directly for the display value, so
// the list can be built once before any of these fields exist.
TEST_F(RecordListFixture, DisplayValuesByFieldType)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* numberFormat;
        bool masked;
        QVariant stored;
        QVariant shown;
    };
    // An invalid variant, used both for a record without a value and for nothing to show. It
    // differs from QString(), which is a valid empty text: "masked empty" expects the empty text,
    // while "not a number" expects the invalid variant.
    const QVariant none;
    // Durations are stored in seconds, so 5400 is one hour and thirty minutes, "01:30". Bytes
    // count in units of 1024, so 2048 is "2 KB". A location prefers its title, then its
    // coordinates, and shows an empty text when one coordinate is missing. A file field shows the
    // first file name, and a date is read both from its map and from bare text.
    const Case cases[] = {
        {"text", "text", "", false, QStringLiteral("pear"), QStringLiteral("pear")},
        {"masked", "text", "", true, QStringLiteral("abc"), QStringLiteral("•••")},
        {"masked empty", "text", "", true, none, QString()},
        {"hh:mm", "number", "hh:mm", false, 5400, QStringLiteral("01:30")},
        {"bytes", "number", "bytes", false, 2048, QStringLiteral("2 KB")},
        {"decimal", "number", "decimal", false, 1234.5, QStringLiteral("1,234.5")},
        {"plain", "number", "", false, 12.5, QStringLiteral("12.5")},
        {"number text", "number", "decimal", false, QStringLiteral("3.5"), QStringLiteral("3.5")},
        {"not a number", "number", "decimal", false, QStringLiteral("lots"), none},
        {"check mark", "check_mark", "", false, true, true},
        {"contact", "contact", "", false, QVariantMap{{"name", "Ada"}, {"id", "x"}}, QStringLiteral("Ada")},
        {"place", "location", "", false, QVariantMap{{"title", "Home"}, {"lat", 1.5}, {"lon", 2}},
         QStringLiteral("Home")},
        {"coords", "location", "", false, QVariantMap{{"title", ""}, {"lat", 1.5}, {"lon", 2}},
         QStringLiteral("1.5, 2")},
        {"no lon", "location", "", false, QVariantMap{{"title", ""}, {"lat", 1.5}}, QString()},
        {"files", "file", "", false,
         QVariantList{QVariantMap{{"filename", "a.pdf"}}, QVariantMap{{"filename", "b.pdf"}}},
         QStringLiteral("a.pdf")},
        {"no files", "file", "", false, QVariantList{}, none},
        {"date", "date", "", false, dateValue("2026-03-04T17:00:00.000Z"), QStringLiteral("Mar 4, 2026")},
        {"bare date", "date", "", false, QStringLiteral("2026-03-04T17:00:00.000Z"),
         QStringLiteral("Mar 4, 2026")},
        {"bad date", "date", "", false, dateValue("soon"), none},
        {"link column", "form", "", false, QStringLiteral("x"), none},
    };
    auto list = gridList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = field(QString::fromLatin1(c.type), QString::fromUtf8(c.name));
        f->setNumberFormatter(QString::fromLatin1(c.numberFormat));
        // Set for each case, but it shows in the "decimal" one, where 1234.5 must keep exactly one
        // decimal.
        f->setDecimalPlaces(1);
        if (c.masked)
            f->setValueForKey(QStringLiteral("isMasked"), true);
        // A case without a stored value gets a record that lacks the key altogether, not one with
        // an empty value under it.
        auto r = record(c.stored.isValid() ? QVariantMap{{f->documentID(), c.stored}} : QVariantMap{});
        const QVariant shown = list->displayValue(r, f);
        EXPECT_EQ(shown, c.shown) << shown.toString().toStdString();
    }
}

// Grouping by the rating field puts a title in row 0 and the record below it, which is why at
// least two rows are required before the cells are read.
TEST_F(RecordListFixture, SectionRowsAndColumnTitles)
{
    const auto rating = field(QStringLiteral("rating"), QStringLiteral("Stars"));
    form->setToOne(QStringLiteral("groupField"), rating);
    record({{rating->documentID(), 3}});
    auto other = newForm(document, QStringLiteral("Shops"));
    auto foreign = field(QStringLiteral("text"), QStringLiteral("Town"), other);
    auto list = gridList();
    auto* grid = list->theTableGrid();
    ASSERT_GE(list->sortedFormEntries().size(), 2);
    // The arguments are column, then row. The title for the group with rating 3 is drawn as three
    // stars, each followed by a space, and it appears in column 0 only: column 1 of the same row
    // has no value. Row 99 lies past the end and also gives an invalid variant rather than
    // failing.
    EXPECT_EQ(list->objectValueForColumn(grid, 0, 0), QVariant(QStringLiteral("★ ★ ★ ")));
    EXPECT_FALSE(list->objectValueForColumn(grid, 1, 0).isValid());
    EXPECT_TRUE(list->isGroupRow(grid, 0));
    EXPECT_FALSE(list->objectValueForColumn(grid, 0, 99).isValid());
    EXPECT_EQ(list->headerStringForColumn(grid, 0), QStringLiteral("Stars"));
    // A column of another form's field names that form.
    Q_UNUSED(foreign);
    // The columns still belong to the first form while the selection now names another, so the
    // header gains the prefix of the field's own form.
    list->selection()->setSelectedForm(other);
    EXPECT_EQ(list->headerStringForColumn(grid, 0), QStringLiteral("Fruit::Stars"));
}

// Fields are created in column order, and the numbers below depend on it: Colour 0, Size 1, Price
// 2, Time 3, Stars 4, photo 5, draw 6, check mark 7 and Unbounded 8. A field inserted in the
// middle shifts the later indexes.
TEST_F(RecordListFixture, CellsAndFormatters)
{
    auto pickList = make<QVPickList>();
    // The values include surrounding spaces and an empty entry on purpose, because the popup has
    // to trim the first and drop the second.
    pickList->setValues({QVariantMap{{"value", " red "}}, QVariantMap{{"value", ""}},
                         QVariantMap{{"value", "green"}}});
    ASSERT_TRUE(pickList->save());
    auto colour = field(QStringLiteral("text"), QStringLiteral("Colour"));
    colour->setToOne(QStringLiteral("pickList"), pickList);
    auto size = field(QStringLiteral("number"), QStringLiteral("Size"));
    size->setToOne(QStringLiteral("pickList"), pickList);
    auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    price->setNumberFormatter(QStringLiteral("currency"));
    price->setDecimalPlaces(2);
    auto minutes = field(QStringLiteral("number"), QStringLiteral("Time"));
    minutes->setNumberFormatter(QStringLiteral("hh:mm"));
    auto stars = field(QStringLiteral("rating"), QStringLiteral("Stars"));
    stars->setValueForKey(QStringLiteral("maximumValue"), 7.0);
    auto photo = field(QStringLiteral("photo"));
    auto drawing = field(QStringLiteral("draw"));
    auto done = field(QStringLiteral("check_mark"));
    // A rating field imported or made by hand may have no maximum: it shows five stars.
    field(QStringLiteral("rating"), QStringLiteral("Unbounded"));
    auto list = gridList();
    auto* grid = list->theTableGrid();

    auto colourCell = std::dynamic_pointer_cast<SGPopupButtonCell>(list->cellForColumn(grid, 0));
    ASSERT_TRUE(colourCell);
    EXPECT_EQ(colourCell->items(), (QStringList{"red", "green"}));
    EXPECT_EQ(list->cellForColumn(grid, 0), colourCell); // made once
    EXPECT_NE(list->cellForColumn(grid, 1), colourCell); // its own per column
    // A number field without a pick list uses the list's shared number cell, whereas Size in
    // column 1 has a pick list and gets a popup of its own.
    EXPECT_EQ(list->cellForColumn(grid, 2), list->numberCell());
    auto rating = std::dynamic_pointer_cast<SGLevelIndicatorCell>(list->cellForColumn(grid, 4));
    ASSERT_TRUE(rating);
    EXPECT_EQ(rating->maximumValue(), 7.0);
    auto unbounded = std::dynamic_pointer_cast<SGLevelIndicatorCell>(list->cellForColumn(grid, 8));
    ASSERT_TRUE(unbounded);
    EXPECT_EQ(unbounded->maximumValue(), 5.0);
    EXPECT_TRUE(std::dynamic_pointer_cast<SGImageCell>(list->cellForColumn(grid, 5)));
    EXPECT_TRUE(std::dynamic_pointer_cast<SGImageCell>(list->cellForColumn(grid, 6)));
    EXPECT_NE(list->cellForColumn(grid, 7), list->textCell());
    // An index past the last column falls back to the shared text cell, so the caller still gets a
    // usable cell.
    EXPECT_EQ(list->cellForColumn(grid, 42), list->textCell());

    const auto currency = list->formatterForColumn(grid, 2);
    ASSERT_TRUE(currency);
    EXPECT_EQ(currency->stringForObjectValue(3.5), QStringLiteral("$3.50"));
    EXPECT_FALSE(list->formatterForColumn(grid, 3)); // durations convert themselves
    // The rating field sets no decimal places of its own, and its formatter writes 2 as "2.00".
    EXPECT_EQ(list->formatterForColumn(grid, 4)->stringForObjectValue(2), QStringLiteral("2.00"));
    EXPECT_FALSE(list->formatterForColumn(grid, 0));
    Q_UNUSED(photo);
    Q_UNUSED(drawing);
    Q_UNUSED(done);

    // With a search over all forms, column 0 loses its popup and becomes plain text, and editing
    // is refused even though Colour is an ordinary text field.
    list->setIsSearchingAllForms(true);
    EXPECT_EQ(list->cellForColumn(grid, 0), list->textCell());
    EXPECT_FALSE(list->shouldEditColumn(grid, 0, 0));
}

// Covers the separate colour sources: the pick list entry for the tag, the record's own colour for
// the background, and the field's settings for the text.
TEST_F(RecordListFixture, Colours)
{
    auto pickList = make<QVPickList>();
    // Colours are hex text with alpha first, then red, green and blue, so 0xFFFF0000 is opaque
    // red. The second entry has no colour.
    pickList->setValues({QVariantMap{{"value", "ripe"}, {"valueColour", "0xFFFF0000"}},
                         QVariantMap{{"value", "green"}}});
    ASSERT_TRUE(pickList->save());
    auto state = field(QStringLiteral("text"), QStringLiteral("State"));
    state->setToOne(QStringLiteral("pickList"), pickList);
    form->setToOne(QStringLiteral("recordColourField"), state);
    // Sorting by this field adds section titles, so the record rows are found by ID further down
    // and row 0 is a title.
    form->setToOne(QStringLiteral("sortField1"), state);
    auto weight = field(QStringLiteral("number"), QStringLiteral("Weight"));
    // Both settings are given to the same field to show how they combine: a negative number turns
    // red instead of taking the field's blue, and a positive one gets no colour at all.
    weight->setValueForKey(QStringLiteral("highlightNegativeNumbers"), true);
    weight->setValueForKey(QStringLiteral("valueColour"), QStringLiteral("0xFF0000FF"));
    auto note = field(QStringLiteral("text"), QStringLiteral("Note"));
    note->setValueForKey(QStringLiteral("valueColour"), QStringLiteral("0xFF00FF00"));
    auto ripe = record({{state->documentID(), "ripe"}, {weight->documentID(), -1}});
    ripe->setRecordColourHex(QStringLiteral("0xFF336699"));
    ASSERT_TRUE(ripe->save());
    auto unknown = record({{state->documentID(), "rotten"}, {weight->documentID(), 1}});
    auto list = gridList();
    auto* grid = list->theTableGrid();
    const qsizetype ripeRow = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), ripe->documentID());
    const qsizetype otherRow = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), unknown->documentID());

    // The tag colour comes from looking up the record's value in the pick list of the form's
    // colour field. "ripe" has an entry with a colour, while "rotten" is not in the list and gives
    // an invalid colour.
    EXPECT_EQ(list->tagColorForRow(grid, ripeRow), QColor(255, 0, 0));
    EXPECT_FALSE(list->tagColorForRow(grid, otherRow).isValid());
    // The background comes from the record's own colour, 0xFF336699. A record without one gets the
    // grid's base colour from the palette.
    EXPECT_EQ(list->backgroundColorForColumn(grid, 0, ripeRow), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(list->backgroundColorForColumn(grid, 0, otherRow), grid->palette().color(QPalette::Base));
    EXPECT_EQ(list->backgroundColorForColumn(grid, 0, 0), QColor(Qt::white)); // a section title
    EXPECT_EQ(list->textColorForColumn(grid, 1, ripeRow), QColor(Qt::red));
    EXPECT_FALSE(list->textColorForColumn(grid, 1, otherRow).isValid());
    EXPECT_EQ(list->textColorForColumn(grid, 2, ripeRow), QColor(0, 255, 0));
    EXPECT_FALSE(list->canMoveColumns(grid, qv::IndexSet{0}, 1));
    EXPECT_FALSE(list->canMoveRows(grid, qv::IndexSet{0}, 1));
}

// Typing into a cell and filling it are separate permissions. The table agrees on both for each
// type, and the auto-increment field added afterwards is where they part.
TEST_F(RecordListFixture, EditAndFillPermissions)
{
    struct Case
    {
        const char* type;
        bool editable;
        bool fillable;
    };
    const Case cases[] = {
        {"text", true, true},          {"number", true, true},        {"date", true, true},
        {"check_mark", true, true},    {"rating", true, true},        {"contact", true, true},
        {"location", true, true},      {"photo", false, false},       {"calc", false, false},
        {"note", false, false},        {"file", false, false},
        {"date_created", false, false}, {"from_form", false, false}, {"signature", false, false},
    };
    // One field per case, in table order, so index i serves both as the case and as the column.
    for (const Case& c : cases)
        field(QString::fromLatin1(c.type));
    auto counter = field(QStringLiteral("number"), QStringLiteral("No."));
    counter->setValueForKey(QStringLiteral("autoIncrement"), true);
    auto list = gridList();
    auto* grid = list->theTableGrid();
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].type);
        EXPECT_EQ(list->shouldEditColumn(grid, i, 0), cases[i].editable);
        EXPECT_EQ(list->shouldFillColumn(grid, i, 0), cases[i].fillable);
    }
    // The counter was added after the 14 cases, so its column equals the size of the table. It
    // refuses typing but can be filled.
    const qsizetype last = qsizetype(std::size(cases));
    EXPECT_FALSE(list->shouldEditColumn(grid, last, 0)); // auto-increment
    EXPECT_TRUE(list->shouldFillColumn(grid, last, 0));
    EXPECT_TRUE(list->shouldEditColumn(grid, last + 5, 0)); // past the columns
}

// Columns are Time 0, Day 1, Done 2, Who 3 and Name 4. Each edit is passed as the text a user
// would type and then read back from the record in its stored form.
TEST_F(RecordListFixture, StoringConvertsTypedValuesAndKeepsValuesItCannotRead)
{
    auto minutes = field(QStringLiteral("number"), QStringLiteral("Time"));
    minutes->setNumberFormatter(QStringLiteral("hh:mm"));
    auto day = field(QStringLiteral("date"), QStringLiteral("Day"));
    auto done = field(QStringLiteral("check_mark"), QStringLiteral("Done"));
    auto who = field(QStringLiteral("contact"), QStringLiteral("Who"));
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({{minutes->documentID(), 60}});
    auto list = gridList();
    auto* grid = list->theTableGrid();
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), r->documentID());

    // One hour and thirty minutes become 3600 + 1800 = 5400 seconds, replacing the stored 60.
    list->setObjectValue(grid, QStringLiteral("1:30"), 0, row);
    EXPECT_EQ(r->valueForField(minutes).toDouble(), 5400);
    // Unreadable text keeps the value and says so.
    list->setObjectValue(grid, QStringLiteral("soon"), 0, row);
    EXPECT_EQ(r->valueForField(minutes).toDouble(), 5400);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Invalid entry"));
    // The field had no value before, so it must stay empty rather than receive the raw text, and a
    // second alert is raised.
    list->setObjectValue(grid, QStringLiteral("someday"), 1, row);
    EXPECT_FALSE(r->valueForField(day).isValid());
    EXPECT_EQ(alerts->requests().size(), 2);
    // Only an empty text clears.
    list->setObjectValue(grid, QString(), 0, row);
    EXPECT_FALSE(r->valueForField(minutes).isValid());

    list->setObjectValue(grid, QStringLiteral("2026-03-04"), 1, row);
    // The date is stored as text inside a map, so it is parsed back before comparing. A typed day
    // without a time means midnight in local time, which is why the comparison converts to local
    // time first.
    const QDateTime stored =
        docstore::JSONDate::fromText(r->valueForField(day).toMap().value(QStringLiteral("date")).toString());
    EXPECT_EQ(stored.toLocalTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    // Digits and words are both accepted, and "Yes" shows that a capital letter does not matter.
    // The values alternate, so each edit has to change what the previous one left.
    for (const auto& [typed, on] : {std::pair{"1", true}, {"no", false}, {"Yes", true}, {"0", false}}) {
        list->setObjectValue(grid, QString::fromLatin1(typed), 2, row);
        EXPECT_EQ(r->valueForField(done).toBool(), on) << typed;
    }
    // A typed name is no known contact, so the stored map holds the name alone, without an ID.
    list->setObjectValue(grid, QStringLiteral("Ada Lovelace"), 3, row);
    EXPECT_EQ(r->valueForField(who).toMap(), (QVariantMap{{"name", "Ada Lovelace"}}));
    list->setObjectValue(grid, QStringLiteral("kiwi"), 4, row);
    // Saved at once: the stored document holds the edit.
    EXPECT_EQ(document->currentDatabase()->existingDocument(r->documentID())
                  ->userProperties().value("values").toMap().value(name->documentID()),
              QVariant(QStringLiteral("kiwi")));
    // While pasting nothing is saved one by one.
    list->setIsPasting(true);
    // The record takes the new value in memory but still reports that it needs saving, unlike the
    // edit just before, which had already reached the database.
    list->setObjectValue(grid, QStringLiteral("fig"), 4, row);
    EXPECT_TRUE(r->needsSave());
    list->setIsPasting(false);
}

// The database is closed under the list so that the save after an edit fails. The edit must then
// survive in memory until a later save can write it.
TEST_F(RecordListFixture, AFailedSaveIsReportedAndTheEditKeptForTheNextSave)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({{name->documentID(), QStringLiteral("old")}});
    auto list = gridList();
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), r->documentID());
    // The ID is copied first because the test gives up its pointer to the record two lines below.
    const QString id = r->documentID();
    // A weak pointer lets the test see whether the record still exists without keeping it alive
    // itself.
    std::weak_ptr<QVFormEntry> weak = r;
    r.reset();
    document->currentDatabase()->close();
    list->setObjectValue(list->theTableGrid(), QStringLiteral("new"), 0, row);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("The change could not be saved."));
    // The list lets go of the records it no longer shows, but not of the one holding the edit.
    list->recordCache().clear();
    const auto kept = weak.lock();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->needsSave());
    EXPECT_EQ(kept->valueForField(name).toString(), QStringLiteral("new"));
    // Looking the record up by ID must return the very same object. A second object for that ID
    // would not carry the unsaved "new".
    EXPECT_EQ(list->recordCache().recordForID(id), kept);
}

// Checks which earlier values of a field are offered while typing, when the cached values are
// dropped, and how contact fields take their names from the contact store instead.
TEST_F(RecordListFixture, CompletionsOfferDistinctEarlierValuesByPrefix)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    name->setValueForKey(QStringLiteral("useAutoComplete"), true);
    auto plain = field(QStringLiteral("text"), QStringLiteral("Plain"));
    auto who = field(QStringLiteral("contact"), QStringLiteral("Who"));
    // The values carry the awkward cases: " abc " equals "abc" once trimmed, "ábe" has an accent,
    // "Abd" has a capital, two entries end in numbers, and one value is a number rather than text.
    for (const QVariant& v : {QVariant("abc"), QVariant(" abc "), QVariant("ábe"), QVariant("Abd 10"),
                              QVariant("Abd 9"), QVariant("xyz"), QVariant(""), QVariant("(null)"),
                              QVariant(42)})
        record({{name->documentID(), v}, {plain->documentID(), v}});
    auto list = gridList();
    auto* grid = list->theTableGrid();
    // Case and accents are ignored when matching "ab", the two spellings of abc are offered once,
    // and numbers inside the text sort by size, so "Abd 9" precedes "Abd 10".
    EXPECT_EQ(list->autocompleteValuesForEditString(grid, QStringLiteral("ab"), 0, 0),
              (QStringList{"abc", "Abd 9", "Abd 10", "ábe"}));
    // The stored number 42 is matched through its text.
    EXPECT_EQ(list->autocompleteValuesForEditString(grid, QStringLiteral("4"), 0, 0), QStringList{"42"});
    EXPECT_TRUE(list->hasCachedAutoCompleteValues());
    // A change of column selection drops the cache, so the next request has to collect the values
    // again.
    list->tableGridDidChangeColumnSelection();
    EXPECT_FALSE(list->hasCachedAutoCompleteValues());
    // Plain holds the same values as Name, but without useAutoComplete it offers nothing.
    EXPECT_TRUE(list->autocompleteValuesForEditString(grid, QStringLiteral("ab"), 1, 0).isEmpty());

    auto contacts = std::make_shared<qv::MemoryContactStore>(
        QStringList{"Ada Lovelace", "Alan Turing", "Grace Hopper"});
    // The store is shared beyond this test, so the previous one is kept and put back at the end.
    const auto previous = qv::ContactStore::setShared(contacts);
    auto second = gridList();
    // "lov" begins the second word of the name, so matching is not limited to the start of the
    // whole text.
    EXPECT_EQ(second->autocompleteValuesForEditString(grid, QStringLiteral("lov"), 2, 0),
              QStringList{"Ada Lovelace"});
    // "a" would match names in a working store, so an empty result here shows that a failing store
    // leads to no completions rather than an error.
    contacts->setFailing(true);
    EXPECT_TRUE(second->autocompleteValuesForEditString(grid, QStringLiteral("a"), 2, 0).isEmpty());
    qv::ContactStore::setShared(previous);
}
