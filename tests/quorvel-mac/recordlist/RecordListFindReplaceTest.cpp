/*
 * Checks the find and replace sheet of a record list, from opening it to the values in the store.
 * A test opens the sheet through the list, sets its controls and calls their actions by hand, then
 * starts the run, which works on the document's background queue, and waits for isRunning to turn
 * false. A successful run closes the sheet and posts one fieldUpdated; a cancelled or failed one
 * changes no record and leaves the sheet open. Choices are remembered in the document defaults,
 * with the chosen fields filed under the form's ID.
 */
#include "RecordListFixture.h"

#include "base/ProgressPanelWindowController.h"
#include "recordlist/FindAndReplaceWindowController.h"

#include "foundation/DispatchQueue.h"

#include <QtCore/QDir>
#include <QtCore/QSemaphore>
#include <QtGui/QValidator>

namespace RLN = RecordListNotifications;

namespace {

class FindReplaceTest : public RecordListFixture
{
protected:
    // The base set-up has to run first, since the fields, the records and the observer need its
    // form, document and notification centre.
    void SetUp() override
    {
        RecordListFixture::SetUp();
        text = field(QStringLiteral("text"), QStringLiteral("Text"));
        other = field(QStringLiteral("text"), QStringLiteral("Other"));
        amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
        // Each value covers a case for the term "cat": a word by itself, a part of a longer word,
        // two occurrences in one value, and no match.
        values = {QStringLiteral("the cat sat"), QStringLiteral("concatenate"),
                  QStringLiteral("cat and cat"), QStringLiteral("dog")};
        for (const QString& value : values)
            records.append(record({{text->documentID(), value}, {other->documentID(), "x"}}));
        center.addObserver(&observer, RLN::fieldUpdated, document.get(),
                           [this](const qv::Notification&) { ++updates; });
    }

    // The list's sheet, opened with `selectedRows` selected, on the text field.
    FindAndReplaceWindowController* open(const std::shared_ptr<FormEntryListViewController>& list,
                                         const qv::IndexSet& selectedRows)
    {
        // The selection must be made before the sheet opens, as the sheet takes its record IDs
        // from it.
        list->theTableGrid()->setSelectedRowIndexes(selectedRows);
        list->handleAdvancedFindAndReplace();
        auto* sheet = list->findAndReplaceWindowController();
        // ASSERT cannot be used in a function that returns a value, so a missing sheet is reported
        // here and returned as null, and the callers stop on it.
        EXPECT_TRUE(sheet);
        if (!sheet)
            return nullptr;
        // Asked for before the controls are touched, so that the window exists by then. The
        // returned pointer is not needed.
        sheet->window();
        sheet->searchFieldsPopupButton()->setCurrentIndex(int(sheet->searchFields().indexOf(text)));
        // Changing the index in code does not count as a choice by the user, so the action is
        // called by hand. The same goes for the buttons in choose.
        sheet->selectSearchField();
        return sheet;
    }

    // Sets scope, match type and replace type together, so nothing is left over from stored
    // settings. Ignore case is switched off in each call, so these runs are case-sensitive.
    void choose(FindAndReplaceWindowController* sheet, bool allRecords, bool wholeWords,
                bool entireValue)
    {
        (allRecords ? sheet->searchAcrossAllRecordsButton() : sheet->searchAcrossSelectedRecordsButton())
            ->setChecked(true);
        sheet->selectSearchAcrossType();
        sheet->matchTypeWholeWordsButton()->setChecked(wholeWords);
        sheet->matchTypeIgnoreCaseButton()->setChecked(false);
        sheet->selectMatchType();
        (entireValue ? sheet->replaceTypeEntireValue() : sheet->replaceTypeOnlyFoundTerm())
            ->setChecked(true);
        sheet->selectReplaceType();
    }

    // The stored values, read through a fresh connection's view of the store.
    QStringList storedValues()
    {
        document->currentDatabase()->checkForExternalChanges();
        drainEvents();
        QStringList out;
        for (const auto& r : records) {
            const auto doc = document->currentDatabase()->existingDocument(r->documentID());
            out.append(doc ? doc->properties()
                                 .value(QStringLiteral("values"))
                                 .toMap()
                                 .value(text->documentID())
                                 .toString()
                           : QString());
        }
        return out;
    }

    // The sheet is already running when replaceAction returns, so the wait cannot end before the
    // work begins. A failed run also ends the wait with true; false means that ten seconds were
    // not enough.
    bool runAndWait(FindAndReplaceWindowController* sheet)
    {
        sheet->replaceAction();
        return waitFor([&] { return !sheet->isRunning(); }, 10000);
    }

    std::shared_ptr<QVField> text;
    std::shared_ptr<QVField> other;
    std::shared_ptr<QVField> amount;
    QStringList values;
    QList<std::shared_ptr<QVFormEntry>> records;
    int updates = 0;
};

} // namespace

// Whole words leave "concatenate" alone, and replacing just the found term changes the first "cat"
// of "cat and cat" and keeps the second.
TEST_F(FindReplaceTest, WholeWordsFirstOccurrenceAcrossAllRecords)
{
    auto list = gridList();
    auto* sheet = open(list, {});
    ASSERT_TRUE(sheet);
    choose(sheet, true, true, false);
    sheet->searchValueTextField()->setText(QStringLiteral("cat"));
    sheet->replaceWithValueTextField()->setText(QStringLiteral("dog"));
    ASSERT_TRUE(sheet->replaceButton()->isEnabled());
    QDir().mkpath(QDir::temp().filePath(QStringLiteral("listarrange-shots")));
    sheet->window()->grab().save(
        QDir::temp().filePath(QStringLiteral("listarrange-shots/find-and-replace.png")));
    ASSERT_TRUE(runAndWait(sheet));
    // Two records changed, but the run is announced once.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(storedValues(), (QStringList{QStringLiteral("the dog sat"), QStringLiteral("concatenate"),
                                           QStringLiteral("dog and cat"), QStringLiteral("dog")}));
    EXPECT_TRUE(alerts->requests().isEmpty());
    // Both sheets are gone and the list let go of its controller.
    drainEvents();
    EXPECT_FALSE(list->findAndReplaceWindowController());
    // The list shows the new values.
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(),
                                                          records[0]->documentID());
    EXPECT_EQ(list->objectValueForColumn(list->theTableGrid(), 0, row).toString(),
              QStringLiteral("the dog sat"));
}

// With nothing to search for, the whole value is replaced even though the sheet is set to replace
// just the found term. The scope limits this to the one selected record.
TEST_F(FindReplaceTest, AnEmptyTermSetsTheSelectedRecordsWholeValue)
{
    auto list = gridList();
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(),
                                                          records[1]->documentID());
    // The round brackets make a set holding this one row.
    auto* sheet = open(list, qv::IndexSet(row));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->selectedRecordIDs(), QStringList{records[1]->documentID()});
    choose(sheet, false, false, false);
    sheet->replaceWithValueTextField()->setText(QStringLiteral("new"));
    ASSERT_TRUE(runAndWait(sheet));
    EXPECT_EQ(storedValues(), (QStringList{values[0], QStringLiteral("new"), values[2], values[3]}));
}

// The button depends on the scope: with no rows selected there is nothing to work on, and
// switching to all records turns it on again without a search term.
TEST_F(FindReplaceTest, ReplaceIsOffWhileTheSelectedRecordsScopeIsEmpty)
{
    auto list = gridList();
    auto* sheet = open(list, {});
    ASSERT_TRUE(sheet);
    choose(sheet, false, false, true);
    EXPECT_FALSE(sheet->replaceButton()->isEnabled());
    // Pressed anyway, nothing runs and nothing changes.
    sheet->replaceAction();
    EXPECT_FALSE(sheet->isRunning());
    EXPECT_EQ(storedValues(), values);
    choose(sheet, true, false, true);
    EXPECT_TRUE(sheet->replaceButton()->isEnabled());
}

// Cancelling before the first record is handled must leave the store as it was, with no
// notification and no alert.
TEST_F(FindReplaceTest, CancellingTheRunLeavesEveryRecordUnchanged)
{
    auto list = gridList();
    auto* sheet = open(list, {});
    ASSERT_TRUE(sheet);
    choose(sheet, true, false, true);
    sheet->searchValueTextField()->setText(QStringLiteral("cat"));
    sheet->replaceWithValueTextField()->setText(QStringLiteral("bird"));
    // Hold the background queue so the cancel comes before the first record.
    QSemaphore started;
    QSemaphore release;
    // This block occupies the queue until it is released. Waiting for "started" makes sure it is
    // really running, so the work queued by replaceAction has to wait behind it. Without it the
    // run could finish before the cancel, and the result would depend on timing.
    document->docstoreQueue()->async([&] {
        started.release();
        release.acquire();
    });
    started.acquire();
    sheet->replaceAction();
    ASSERT_TRUE(sheet->isRunning());
    sheet->progressPanel()->cancelProgress();
    // Released after the cancel, so the run finds itself cancelled as soon as it gets its turn.
    release.release();
    ASSERT_TRUE(waitFor([&] { return !sheet->isRunning(); }, 10000));
    EXPECT_EQ(storedValues(), values);
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(alerts->requests().isEmpty());
    // The sheet stays for another try.
    EXPECT_TRUE(list->findAndReplaceWindowController());
}

// A run that cannot start its search must report one alert and keep both the values and the sheet.
TEST_F(FindReplaceTest, AFailedRunIsShownAndTheSheetStays)
{
    auto list = gridList();
    auto* sheet = open(list, {});
    ASSERT_TRUE(sheet);
    // Whole words matters here: it makes the term part of a pattern, in which the bracket that is
    // opened and not closed is an error.
    choose(sheet, true, true, true);
    // Not a valid whole-word pattern.
    sheet->searchValueTextField()->setText(QStringLiteral("(cat"));
    sheet->replaceWithValueTextField()->setText(QStringLiteral("x"));
    ASSERT_TRUE(runAndWait(sheet));
    EXPECT_EQ(storedValues(), values);
    EXPECT_EQ(updates, 0);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("The values could not be replaced."));
    EXPECT_TRUE(list->findAndReplaceWindowController());
}

// Settings stored earlier are restored when the sheet opens, and the choice of search field
// decides which fields are offered as replacements and whether the input takes numbers.
TEST_F(FindReplaceTest, SettingsFieldListsAndNumberFields)
{
    const auto defaults = document->documentDefaults();
    // These three choices are shared by the forms of the document, while the two field choices
    // below have the form's ID in their key. The match type is a set of flags, and 7 has both
    // ignore case and whole words on.
    defaults->setInteger(7, QStringLiteral("find-match-type"));
    defaults->setInteger(1, QStringLiteral("replace-type"));
    defaults->setInteger(1, QStringLiteral("search-across-type"));
    defaults->setObject(amount->documentID(), QStringLiteral("search-field-") + form->documentID());
    // A text field is no replacement for a number field: not restored.
    defaults->setObject(other->documentID(), QStringLiteral("replace-field-") + form->documentID());
    auto contact = field(QStringLiteral("contact"), QStringLiteral("Contact"));
    auto list = gridList();
    list->handleAdvancedFindAndReplace();
    auto* sheet = list->findAndReplaceWindowController();
    ASSERT_TRUE(sheet);
    sheet->window();
    EXPECT_TRUE(sheet->matchTypeIgnoreCaseButton()->isChecked());
    EXPECT_TRUE(sheet->matchTypeWholeWordsButton()->isChecked());
    EXPECT_TRUE(sheet->replaceTypeEntireValue()->isChecked());
    EXPECT_TRUE(sheet->searchAcrossAllRecordsButton()->isChecked());
    EXPECT_EQ(sheet->searchField(), amount);
    EXPECT_TRUE(sheet->valuesAreNumbers());
    // The validator limits typing to numbers, so it must be there for a number field and be
    // removed again for a text field.
    EXPECT_TRUE(sheet->searchValueTextField()->validator());
    EXPECT_FALSE(sheet->replaceField());
    // For a number field just the number field itself is offered, which is why the stored text
    // field could not be restored.
    EXPECT_EQ(sheet->replaceFields(), QList<std::shared_ptr<QVField>>{amount});

    // A text field: the number readers go, the text fields are offered once each.
    sheet->searchFieldsPopupButton()->setCurrentIndex(int(sheet->searchFields().indexOf(text)));
    sheet->selectSearchField();
    EXPECT_FALSE(sheet->valuesAreNumbers());
    EXPECT_FALSE(sheet->searchValueTextField()->validator());
    // The contact field counts as text and the number field is left out. The fields come in the
    // order of their names, not in the order they were created.
    EXPECT_EQ(sheet->replaceFields(), (QList<std::shared_ptr<QVField>>{contact, other, text}));
    // The choice is stored as soon as it is made, without a run.
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("search-field-") + form->documentID()).toString(),
              text->documentID());
    // Checking ignore case alone stores 1.
    sheet->matchTypeWholeWordsButton()->setChecked(false);
    sheet->selectMatchType();
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("find-match-type")), 1);
    sheet->cancelWindow();
    // The list lets go of the controller on a later turn, so events are drained before the check.
    drainEvents();
    EXPECT_FALSE(list->findAndReplaceWindowController());
}
