/*
 * Checks what the list loads for a selection and in which order: plain forms, searches, link
 * pickers and joins, along with the record count, window title and restored selection that follow
 * from the rows. A test typically creates records, changes the selection or the form, and calls
 * formSelectionChanged or refreshFormEntries to load again. Rows mix section titles and records,
 * while the counts and the flat list cover records alone. The last test compares the row query
 * with the form's own grouping and makes sure it opens no records.
 */
#include "RecordListFixture.h"

#include "recordlist/FormEntryListQueries.h"
#include "recordlist/FormEntryRows.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/Model.h"
#include "docstore/model/ModelFactory.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace RLN = RecordListNotifications;

// Readable rows in failure messages.
void PrintTo(const FormEntryRow& row, std::ostream* out)
{
    *out << (row.isSectionTitle() ? "#" : "") << row.text.toStdString();
}

namespace {
// Turns rows into readable text: a title gets a leading "#", and a record's ID is replaced by the
// name the test gave it. An ID missing from `names` is shown as it is, so an unexpected record
// stands out in a failure.
QStringList describe(const FormEntryRows& rows,
                     const QHash<QString, QString>& names)
{
    QStringList out;
    for (const auto& row : rows)
        out.append(row.isRecord() ? names.value(row.text, row.text) : QStringLiteral("#") + row.text);
    return out;
}
} // namespace

TEST_F(RecordListFixture, PlainFormListsRecordsUnderSectionTitlesWithCountAndTitle)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    // The sort field also decides the sections: each title is the first letter of the name, so
    // apple and avocado share "A" and banana starts "B".
    form->setToOne(QStringLiteral("sortField1"), name);
    QHash<QString, QString> names;
    for (const char* fruit : {"banana", "apple", "avocado"})
        names.insert(record({{name->documentID(), QString::fromLatin1(fruit)}})->documentID(),
                     QString::fromLatin1(fruit));
    auto list = gridList();
    EXPECT_EQ(describe(list->sortedFormEntries(), names),
              (QStringList{"#A", "apple", "avocado", "#B", "banana"}));
    // Three records plus two titles make the five rows the grid shows, and only the records enter
    // the count.
    EXPECT_EQ(list->recordsWithoutSections().size(), 3);
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("3 records"));
    EXPECT_EQ(list->windowTitleForDocumentDisplayName(), QStringLiteral("Orchard - Fruit"));
    EXPECT_TRUE(list->deleteButton()->isEnabled());
    // The grid shows the rows, and the list selected the first record row, not the title.
    EXPECT_EQ(list->theTableGrid()->numberOfRows(), 5);
    EXPECT_EQ(list->theTableGrid()->selectedRowIndexes().firstIndex(), 1);
    // The text of a record row is its document ID, so it can be compared with the selected entry
    // directly.
    EXPECT_EQ(list->selection()->selectedFormEntry()->documentID(),
              list->sortedFormEntries()[1].text);

    // Hidden sections: records only.
    document->documentDefaults()->setBool(true, QStringLiteral("hide-sections-") + form->documentID());
    list->formSelectionChanged(list->selection());
    EXPECT_EQ(describe(list->sortedFormEntries(), names), (QStringList{"apple", "avocado", "banana"}));
}

// Walks one list from no records to one and then to twelve, since the wording, the help text and
// the delete button depend on the count.
TEST_F(RecordListFixture, RecordCountTexts)
{
    const auto name = field(QStringLiteral("text"));
    auto list = gridList();
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("no records"));
    EXPECT_FALSE(list->addRecordHelpText()->isHidden());
    EXPECT_FALSE(list->deleteButton()->isEnabled());
    EXPECT_TRUE(postedNames().contains(RLN::noRecordSelected));
    // The last notification kept by the fixture's filter must carry no details, as there is no
    // record to name.
    EXPECT_TRUE(posted.last().userInfo.isEmpty());

    record({{name->documentID(), QStringLiteral("one")}});
    // The record was saved after the list had loaded, so the rows are fetched again before the
    // texts are checked.
    list->refreshFormEntries();
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("1 record"));
    EXPECT_TRUE(list->addRecordHelpText()->isHidden());
    // Eleven more records and the first one make twelve.
    for (int i = 0; i < 11; ++i)
        record({{name->documentID(), QString::number(i)}});
    list->refreshFormEntries();
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("12 records"));
    // The count text is built from the selection's record count and not from the rows, so 1234 can
    // be tested without creating that many records. It also shows the thousands separator.
    list->selection()->setRecordCount(1234);
    list->updateRecordCount();
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("1,234 records"));
}

// The title prefers the saved search's name, then the form's name. With neither, the document's
// name stands alone without the dash.
TEST_F(RecordListFixture, WindowTitles)
{
    auto list = gridList();
    auto search = make<QVSearch>();
    search->setName(QStringLiteral("Low stock"));
    search->setForm(form);
    list->selection()->setSelectedSearch(search);
    EXPECT_EQ(list->windowTitleForDocumentDisplayName(), QStringLiteral("Orchard - Low stock"));
    list->selection()->setSelectedSearch(nullptr);
    EXPECT_EQ(list->windowTitleForDocumentDisplayName(), QStringLiteral("Orchard - Fruit"));
    auto unnamed = newForm(document, QString());
    list->selection()->setSelectedForm(unnamed);
    EXPECT_EQ(list->windowTitleForDocumentDisplayName(), QStringLiteral("Orchard"));
}

// A term can come from the selection or from a saved search. The test sets both and then removes
// one to show which is used.
TEST_F(RecordListFixture, SearchTermsNarrowFormsAndSavedSearches)
{
    const auto name = field(QStringLiteral("text"));
    QHash<QString, QString> names;
    for (const char* fruit : {"Äpfel", "pear", "apricot", "plum"})
        names.insert(record({{name->documentID(), QString::fromUtf8(fruit)}})->documentID(),
                     QString::fromUtf8(fruit));
    auto list = gridList();
    list->selection()->setCurrentSearchTerm(QStringLiteral("ap"));
    list->formSelectionChanged(list->selection());
    QStringList shown = describe(list->sortedFormEntries(), names);
    // The form has no sort field, so the test sorts the names itself before comparing. This plain
    // sort goes by character code, which puts "Äpfel" after "apricot".
    shown.sort();
    // "ap" finds "Äpfel" as well, so case and accents are ignored, while "pear" does not contain
    // the two letters in that order.
    EXPECT_EQ(shown, (QStringList{"apricot", "Äpfel"}));
    EXPECT_EQ(list->selection()->recordCount(), 2);

    // A saved search's stored term wins over the selection's.
    auto search = make<QVSearch>();
    search->setForm(form);
    search->setSearchTerm(QStringLiteral("pl"));
    ASSERT_TRUE(search->save());
    list->selection()->setSelectedSearch(search);
    list->formSelectionChanged(list->selection());
    // The selection still holds "ap", yet only the match for the stored "pl" is listed.
    EXPECT_EQ(describe(list->sortedFormEntries(), names), QStringList{"plum"});
    // Without a stored term the selection's term narrows the search's records.
    search->setSearchTerm(QString());
    list->formSelectionChanged(list->selection());
    shown = describe(list->sortedFormEntries(), names);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"apricot", "Äpfel"}));
}

// The picker is given the IDs of records that are already linked and must hide them, together with
// any section title left without records.
TEST_F(RecordListFixture, LinkPickerLeavesOutLinkedRecordsAndTheirEmptySections)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    form->setToOne(QStringLiteral("sortField1"), name);
    ASSERT_TRUE(form->save());
    QHash<QString, QString> names;
    QStringList berries;
    for (const char* fruit : {"apple", "banana", "blueberry"}) {
        const auto r = record({{name->documentID(), QString::fromLatin1(fruit)}});
        names.insert(r->documentID(), QString::fromLatin1(fruit));
        // Banana and blueberry are the whole "B" section, so hiding both has to remove its title
        // too.
        if (fruit[0] == 'b')
            berries.append(r->documentID());
    }
    auto owner = newForm(document, QStringLiteral("Baskets"));
    auto link = field(QStringLiteral("form"), QStringLiteral("Fruit"), owner);
    link->setToOne(QStringLiteral("linkToForm"), form);
    auto basket = record({}, owner);

    auto picker = FormEntryListViewController::create();
    picker->setDatabaseDocument(document);
    picker->setIsSelectingRecords(true);
    picker->setLinkedRecords(berries);
    auto selection = selectionFor(form);
    selection->setLinkFromField(link);
    selection->setLinkFromFormEntry(basket);
    picker->setSelection(selection);
    // Called for its effect: the view is created before the first load.
    picker->view();
    picker->formSelectionChanged(selection);
    EXPECT_EQ(describe(picker->sortedFormEntries(), names), (QStringList{"#A", "apple"}));
    // The count covers the one remaining record, not its title.
    EXPECT_EQ(selection->recordCount(), 1);

    // Only a title left: the list is empty.
    picker->setLinkedRecords(names.keys());
    picker->refreshFormEntries();
    EXPECT_TRUE(picker->sortedFormEntries().isEmpty());
    EXPECT_EQ(selection->recordCount(), 0);
}

// A join lists the records whose field equals a value in the parent record. Here an order's code
// is matched against the items' codes.
TEST_F(RecordListFixture, JoinWithoutParentValueListsNothingNotThePreviousRows)
{
    const auto code = field(QStringLiteral("text"), QStringLiteral("Code"));
    record({{code->documentID(), QStringLiteral("A1")}});
    record({{code->documentID(), QStringLiteral("B2")}});
    auto parents = newForm(document, QStringLiteral("Orders"));
    const auto orderCode = field(QStringLiteral("text"), QStringLiteral("Code"), parents);
    auto join = field(QStringLiteral("form"), QStringLiteral("Items"), parents);
    join->setLinkToFormType(QStringLiteral("join"));
    join->setToOne(QStringLiteral("linkToForm"), form);
    // The value is read from the order through joinFromField and compared with the item's
    // joinToField, so the order with "B2" finds the second item only.
    join->setToOne(QStringLiteral("joinFromField"), orderCode);
    join->setToOne(QStringLiteral("joinToField"), code);
    auto withValue = record({{orderCode->documentID(), QStringLiteral("B2")}}, parents);
    auto withoutValue = record({}, parents);

    auto list = gridList(); // lists the two items first
    ASSERT_EQ(list->recordsWithoutSections().size(), 2);
    auto selection = selectionFor(form);
    selection->setLinkFromField(join);
    selection->setLinkFromFormEntry(withValue);
    list->formSelectionChanged(selection);
    ASSERT_EQ(list->sortedFormEntries().size(), 1);
    EXPECT_EQ(list->recordAtRow(0)->valueForField(code).toString(), QStringLiteral("B2"));

    // The same selection now points to an order without a code. There is nothing to match, so the
    // row of the previous order must be cleared, and the flat list and the count text with it.
    selection->setLinkFromFormEntry(withoutValue);
    list->formSelectionChanged(selection);
    EXPECT_TRUE(list->sortedFormEntries().isEmpty());
    EXPECT_TRUE(list->recordsWithoutSections().isEmpty());
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("no records"));
}

TEST_F(RecordListFixture, TwoDocumentsStayApart)
{
    auto other = openDocument(QStringLiteral("Pantry"));
    auto otherForm = newForm(other, QStringLiteral("Jars"));
    const auto name = field(QStringLiteral("text"));
    auto mine = gridList();
    auto theirs = gridList(otherForm, other);
    // Made after both lists have loaded, so the first list has to load again before its count
    // becomes 1.
    record({{name->documentID(), QStringLiteral("new")}});
    // A structure change of this document rebuilds only this document's list.
    center.post(RLN::customizedForm, document.get());
    EXPECT_EQ(mine->recordsWithoutSections().size(), 1);
    EXPECT_EQ(theirs->recordsWithoutSections().size(), 0);
    center.post(RLN::customizedForm, nullptr);
    EXPECT_EQ(theirs->recordsWithoutSections().size(), 0);
}

// The selected record's ID is written to the document's defaults under a key for each form, and it
// is used when that form is shown again.
TEST_F(RecordListFixture, StoredRecordIsRestoredPerFormAndAMissingOneFallsBackToTheFirstRecordRow)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    form->setToOne(QStringLiteral("sortField1"), name);
    auto apple = record({{name->documentID(), QStringLiteral("apple")}});
    auto banana = record({{name->documentID(), QStringLiteral("banana")}});
    auto list = gridList();
    const qsizetype bananaRow = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), banana->documentID());
    // Selecting through the grid is what stores the ID. No save is called here.
    list->theTableGrid()->selectRow(bananaRow, 0);
    const QString key = QStringLiteral("selected-record-") + form->documentID();
    EXPECT_EQ(document->documentDefaults()->objectForKey(key).toString(), banana->documentID());

    auto other = newForm(document, QStringLiteral("Veg"));
    list->formSelectionChanged(selectionFor(other));
    // This is a fresh selection without an entry, so banana can only come back through the stored
    // ID.
    list->formSelectionChanged(selectionFor(form));
    EXPECT_EQ(list->selection()->selectedFormEntry(), banana);

    // The stored ID now names a record that is gone, so the list has to choose another row.
    ASSERT_TRUE(banana->deleteFromDatabase());
    list->formSelectionChanged(selectionFor(form));
    EXPECT_EQ(list->theTableGrid()->selectedRowIndexes().firstIndex(), 1); // row 0 is "A"
    EXPECT_EQ(list->selection()->selectedFormEntry()->documentID(), apple->documentID());
}

// The list reads the records view in the store's order: the grouped list's order (descending
// number within each group, empties last) with a title before each group, and no record is
// opened to build it.
TEST_F(RecordListFixture, FormRowsComeInListOrderWithoutOpeningRecords)
{
    const auto group = field(QStringLiteral("text"), QStringLiteral("Kind"));
    const auto amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
    form->setToOne(QStringLiteral("groupField"), group);
    form->setToOne(QStringLiteral("sortField1"), amount);
    form->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("desc"));
    ASSERT_TRUE(form->save());
    const auto db = document->currentDatabase();
    // The kinds mix upper and lower case, an accent and a missing value, and the amounts include a
    // missing one, a negative one and a number kept as text, so the store's ordering is tested on
    // uneven data.
    const QVariantList kinds{"stone", "Berry", QVariant(), "ápple"};
    const QVariantList amounts{3, QVariant(), 10, "9", -1};
    ASSERT_TRUE(db->inTransaction([&] {
        // The two lists have 4 and 5 entries, so their combinations repeat after 20 records and 40
        // records hold each pair twice. Equal pairs mean that ties must also come out in the same
        // order.
        for (int i = 0; i < 40; ++i) {
            QVariantMap values;
            if (kinds[i % 4].isValid())
                values.insert(group->documentID(), kinds[i % 4]);
            if (amounts[i % 5].isValid())
                values.insert(amount->documentID(), amounts[i % 5]);
            const QString id = QStringLiteral("rec-%1").arg(i, 4, 10, QLatin1Char('0'));
            // Properties are written straight to the database rather than through models, so the
            // setup itself opens no records. A failed write returns false and the assertion around
            // the transaction stops the test.
            if (!db->document(id)->putProperties({{"type", form->documentID()},
                                                      {"form", form->documentID()},
                                                      {"values", values}}))
                return false;
        }
        return true;
    }));

    const auto factory = document->modelFactory();
    // The number of live models is taken immediately before the query and compared immediately
    // after it. It has to happen before the grouping below, which hands out record models.
    const qsizetype liveBefore = factory->liveModelCount();
    const auto result = FormEntryListQueries::shared()->formRecords(*form, false);
    EXPECT_EQ(factory->liveModelCount(), liveBefore);

    const auto grouped = form->recordsGroupedBySection();
    ASSERT_TRUE(grouped);
    // The form's grouped list mixes texts and models. Texts become titles and models become record
    // rows with their IDs, which gives the same shape as the query's result.
    FormEntryRows expected;
    for (const QVariant& entry : *grouped) {
        if (entry.typeId() == QMetaType::QString)
            expected.append(FormEntryRow::title(entry.toString()));
        else if (entry.canConvert<docstore::ModelPtr>())
            expected.append(FormEntryRow::record(entry.value<docstore::ModelPtr>()->documentID()));
    }
    // Titles, records and their order must all agree, so a change to the sorting on one side alone
    // fails here.
    EXPECT_EQ(result.rows, expected);
    EXPECT_EQ(FormEntryRowList::recordCount(result.rows), 40);
    // The flat result is the same sequence with the titles taken out, not a list in an order of
    // its own.
    EXPECT_EQ(result.flat, FormEntryRowList::recordsOnly(expected));
}
