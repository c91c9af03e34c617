/*
 * Exercises find and replace, and the restyling of notes, over the records of a form. SetUp saves
 * the form and its fields on the main connection and opens a second one on a serial queue.
 * makeRecords then stores values, run performs the edit on the queue by document identifiers, and
 * storedValue reads the outcome through the main database. Records have to be saved before a run
 * and external changes fetched after it, because the two connections meet in the file. Two tests
 * bypass run: one has to cancel from outside, the other restyles on the main connection.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/QVSearch.h"
#include "utilities/Base64Additions.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Progress.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <atomic>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

// The records are made on the main connection; the edits run on a serial queue through a
// second connection to the same file, as the document's background work does.
class FindReplaceTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        text = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
        number = addField(form, QStringLiteral("number"), QStringLiteral("Count"));
        note = addField(form, QStringLiteral("note"), QStringLiteral("Memo"));
        source = addField(form, QStringLiteral("text"), QStringLiteral("Source"));
        doubled = addField(form, QStringLiteral("calc"), QStringLiteral("Doubled"));
        // Formulas name a field by its document identifier in square brackets, not by its display
        // name, so the field has to exist before the formula is written.
        doubled->setValueForKey(QStringLiteral("formula"),
                                QStringLiteral("[%1]*2").arg(number->documentID()));
        upper = addField(form, QStringLiteral("calc"), QStringLiteral("Length"));
        upper->setValueForKey(QStringLiteral("formula"),
                              QStringLiteral("LENGTH([%1])").arg(text->documentID()));
        // The second connection reads from the file, so a form or field not saved by now could not
        // be found from the queue.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        queue = qv::DispatchQueue::serial(QStringLiteral("DOCSTORE_TRANSACTION_QUEUE"));
        // The copy of the manager, its database and the class registration are all made on the
        // queue that later uses them. The registration belongs to the factory of one database, so
        // the second database needs its own.
        queue->sync([this] {
            backgroundManager = manager->copy();
            backgroundDB = backgroundManager->databaseNamed(kDatabaseName);
            registerModelClasses(*docstore::ModelFactory::forDatabase(backgroundDB));
        });
        // Checked here and not inside the block, because a fatal assertion there would leave only
        // the lambda and SetUp would go on.
        ASSERT_TRUE(backgroundDB);
    }

    void TearDown() override
    {
        // Released on the queue that made them, the database before its manager, and before the
        // base fixture takes down its own side.
        queue->sync([this] {
            backgroundDB.reset();
            backgroundManager.reset();
        });
        ModelFixture::TearDown();
    }

    // Records with these values of `field` (an invalid value: none), in view order.
    QList<QVFormEntryPtr> makeRecords(const QVFieldPtr& field, const QVariantList& values,
                                      const QVariantList& sources = {})
    {
        // The records are created first and sorted by identifier, and only then given values. That
        // way values[i] belongs to the i-th record in view order, and a test can rely on which
        // record the edit reaches first.
        QList<QVFormEntryPtr> records;
        for (qsizetype i = 0; i < values.size(); ++i)
            records.append(newRecord(form));
        // Records with equal keys are listed by identifier.
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return a->documentID() < b->documentID();
        });
        for (qsizetype i = 0; i < values.size(); ++i) {
            const auto& record = records[i];
            QVariantMap stored;
            // An invalid value leaves the key out altogether, which is not the same as storing an
            // empty text. The cases use this to tell a record without a value from one with a
            // blank value.
            if (values[i].isValid())
                stored.insert(field->documentID(), values[i]);
            if (i < sources.size())
                stored.insert(source->documentID(), sources[i]);
            record->setValues(stored);
        }
        EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        return records;
    }

    // Filled by position in the tests, so the order of the members matters. As the cases show,
    // replaceType 0 replaces the matched part and 1 the whole value; withType 1 takes the
    // replacement from the source field; matchingType 0 is literal, 1 ignores case, 2 matches
    // whole words and 3 does both of these.
    struct Arguments
    {
        QVariant find = {};
        int replaceType = 0;
        QVariant with = {};
        int withType = 0;
        int matchingType = 0;
        QStringList recordIDs = {};
        QVSearchPtr search = {};
    };

    // Runs the edit on the queue and waits for the progress to report every record.
    bool run(const QVFieldPtr& field, const Arguments& a, QVError* error = nullptr)
    {
        qv::Progress progress;
        bool ok = false;
        // Only identifiers cross over to the queue. The models here belong to the main connection,
        // so the block looks up its own instances through the second one.
        const QString formID = form->documentID();
        const QString fieldID = field->documentID();
        const QString searchID = a.search ? a.search->documentID() : QString();
        // Capturing by reference is fine because sync returns only after the block has ended.
        queue->sync([&] {
            const auto factory = docstore::ModelFactory::forDatabase(backgroundDB);
            const auto bgForm = factory->modelForDocumentID<QVForm>(formID);
            const auto bgSearch =
                searchID.isEmpty() ? nullptr : factory->modelForDocumentID<QVSearch>(searchID);
            ok = bgForm->findAndReplace(a.find, bgSearch,
                                        factory->modelForDocumentID<QVField>(fieldID),
                                        a.replaceType, a.with, a.withType,
                                        factory->modelForDocumentID<QVField>(source->documentID()),
                                        a.matchingType, a.recordIDs, &progress, nullptr,
                                        backgroundDB, error);
        });
        // Delivers events waiting for this thread before the counts are compared.
        QCoreApplication::processEvents();
        // Holds for refused runs too, as this helper is also used for those: the progress must end
        // up complete even when nothing was replaced.
        EXPECT_EQ(progress.completedUnitCount(), progress.totalUnitCount());
        // Makes the main database take notice of what the second connection wrote. Without it the
        // reads that follow could still show the state before the run.
        db->checkForExternalChanges();
        return ok;
    }

    // Reads the stored document instead of asking the record, so values cached in the model cannot
    // hide a missing write. A field without a value gives an invalid QVariant.
    QVariant storedValue(const QVFormEntryPtr& record, const QVFieldPtr& field)
    {
        return stored(record->documentID())
            .value(QStringLiteral("values"))
            .toMap()
            .value(field->documentID());
    }

    QVFormPtr form;
    // The two calculations act as probes: "doubled" depends on number, and "upper", whose formula
    // is the length of the text, depends on text.
    QVFieldPtr text, number, note, source, doubled, upper;
    std::shared_ptr<qv::DispatchQueue> queue;
    std::unique_ptr<docstore::Manager> backgroundManager;
    std::shared_ptr<docstore::Database> backgroundDB;
};

} // namespace

TEST_F(FindReplaceTest, ReplacesByMatchingAndReplaceType)
{
    // The lists before, after and sources run in parallel, one element per record. firstByID
    // limits the run to the first record and adds a search on top.
    struct Case
    {
        const char* what;
        bool numbers;
        QVariantList before;
        Arguments arguments;
        QVariantList after;
        QVariantList sources = {};
        bool firstByID = false;
    };
    const QVariant none;
    // In "Concat cat" the literal find hits inside the first word and gives "Condog cat", while
    // whole-word matching skips it and gives "Concat dog". Whole-word mode also reads the find as
    // a regular expression, so "a.c" matches "abc" there but only "a.c" itself in literal mode. A
    // find made of blanks matches values made of blanks, whatever their number, but not the blank
    // inside "a b".
    const QList<Case> cases{
        {"first occurrence, literally", false, {"Concat cat"}, {"cat", 0, "dog"}, {"Condog cat"}},
        {"whole words", false, {"Concat cat"}, {"cat", 0, "dog", 0, 2}, {"Concat dog"}},
        {"whole words ignoring case", false, {"the CAT sat"}, {"cat", 0, "dog", 0, 3},
         {"the dog sat"}},
        {"case ignored", false, {"Big CAT"}, {"cat", 0, "dog", 0, 1}, {"Big dog"}},
        {"case kept", false, {"Big CAT"}, {"cat", 0, "dog"}, {"Big CAT"}},
        {"whole value", false, {"a cat here", "nothing"}, {"cat", 1, "dog"}, {"dog", "nothing"}},
        {"empty find replaces everything", false, {"x", none}, {"", 0, "dog"}, {"dog", "dog"}},
        {"no replacement is the empty text", false, {"cat"}, {"cat"}, {""}},
        {"blanks match only blank values", false, {"   ", "a b"}, {"  ", 0, "dog", 0, 2},
         {"dog", "a b"}},
        {"a pattern in whole-word mode", false, {"abc", "xyz"}, {"a.c", 0, "dog", 0, 2},
         {"dog", "xyz"}},
        {"a pattern character taken literally", false, {"abc", "a.c"}, {"a.c", 0, "dog"},
         {"abc", "dog"}},
        {"numbers equal to the find", true, {5, 6, 5.0}, {5, 0, 9}, {9, 6, 9}},
        {"empty find on numbers", true, {5, none}, {none, 0, 9}, {9, 9}},
        {"a number find leaves texts alone", false, {"5"}, {5, 0, "9"}, {"5"}},
        {"replacement from another field", false, {"a cat", "cat"}, {"cat", 0, none, 1},
         {"a tiger", "lion"}, {"tiger", "lion"}},
        {"record identifiers win over a search", false, {"cat", "cat"}, {"cat", 0, "dog"},
         {"dog", "cat"}, {}, true},
    };
    // Has no rules and serves only the last case, where the identifiers have to win over it. It is
    // saved because the queue loads it by identifier.
    auto search = newModel<QVSearch>();
    form->addNewSearch(search);
    ASSERT_TRUE(search->save());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto field = c.numbers ? number : text;
        const auto records = makeRecords(field, c.before, c.sources);
        Arguments arguments = c.arguments;
        // Each case works on its own records.
        for (const auto& record : records)
            arguments.recordIDs.append(record->documentID());
        // Narrows the run to the first of two records that both hold "cat". The second must stay
        // "cat", which it would not do if the search were consulted and covered it as well.
        if (c.firstByID) {
            arguments.recordIDs = {records.first()->documentID()};
            arguments.search = search;
        }
        QVError error;
        ASSERT_TRUE(run(field, arguments, &error)) << error.description().toStdString();
        for (qsizetype i = 0; i < records.size(); ++i)
            EXPECT_EQ(storedValue(records[i], field), c.after[i]) << i;
        // What depends on a replaced value is recomputed, numbers included.
        const auto dependent = c.numbers ? doubled : upper;
        for (qsizetype i = 0; i < records.size(); ++i) {
            // Only records whose value changed are checked. A record that had no value before
            // counts as changed, since an invalid value differs from the replacement.
            if (c.after[i] != c.before[i]) {
                EXPECT_TRUE(storedValue(records[i], dependent).isValid()) << i;
            }
        }
    }
}

TEST_F(FindReplaceTest, AllRecordsOfTheFormWhenNothingIsChosen)
{
    const auto records = makeRecords(number, {5, 5});
    // Neither identifiers nor a search are given, so the run covers the whole form. The
    // calculation has to follow: 7 * 2 = 14.
    ASSERT_TRUE(run(number, {5, 0, 7}));
    for (const auto& record : records) {
        EXPECT_EQ(storedValue(record, number), 7);
        EXPECT_EQ(storedValue(record, doubled).toDouble(), 14);
    }
}

TEST_F(FindReplaceTest, EveryRecordOfALargeFormIsReachedOnce)
{
    // More records than the edit reads at once, the last batch a partial one.
    QVariantList values;
    // Every third number starting with 0 gives "bird", the others "cat". The number at the end
    // makes each value unique, so a value written to the wrong record is noticed.
    for (int i = 0; i < 2345; ++i)
        values.append(QStringLiteral("%1 %2").arg(i % 3 ? "cat" : "bird").arg(i));
    const auto records = makeRecords(text, values);
    ASSERT_TRUE(run(text, {QStringLiteral("cat"), 0, QStringLiteral("dog")}));
    int dogs = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        // toString returns a copy, so replacing in it leaves the values list as it was. "cat 1"
        // becomes "dog 1", while "bird 3" stays the same.
        const QString expected = values[i].toString().replace("cat", "dog");
        ASSERT_EQ(storedValue(records[i], text).toString(), expected) << i;
        if (expected.startsWith(QStringLiteral("dog"))) {
            ++dogs;
            // The recomputed length is checked in each changed record, so a batch that replaced
            // the text but left out the calculation would show: "dog 1" has to give 5.
            EXPECT_EQ(storedValue(records[i], upper).toDouble(), expected.size()) << i;
        }
    }
    // 782 of the numbers 0 to 2344 are divisible by 3, which leaves 2345 - 782 = 1563 replaced
    // values. The count guards against a loop that compared nothing but unchanged records.
    EXPECT_EQ(dogs, 1563);
}

TEST_F(FindReplaceTest, StyledNotesFollowThePlainText)
{
    QTextDocument styled;
    // Two runs of text with different styles: "Concat" in bold and " cat" in plain. The find also
    // occurs inside the bold part, so a careless replacement would disturb it.
    styled.setHtml(QStringLiteral("<b>Concat</b> cat"));
    const QString archive =
        Base64Additions::encodeBase64ForData(QVLayoutItem::archivedStyledText(styled));
    const auto records = makeRecords(note, {"Concat cat", "Concat cat", "Concat cat"});
    // makeRecords stores plain text only. Here both forms are set together, the styled one under
    // its own key as base64 text, and saved again so that the queue sees them.
    for (const auto& record : records) {
        record->setValues({{note->documentID(), QStringLiteral("Concat cat")},
                           {QVFormEntry::attributedValueKey(note->documentID()), archive}});
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Drops the values held by the record first, so that the styled text comes from what the run
    // stored and not from what was set above.
    const auto styledOf = [&](const QVFormEntryPtr& record) {
        record->setMutableValues(std::nullopt);
        return record->attributedValueForField(note);
    };

    // A partial replacement edits the styled text in place: the last word changes and the bold
    // start is kept.
    ASSERT_TRUE(run(note, {"cat", 0, "dog", 0, 2, {records[0]->documentID()}}));
    EXPECT_EQ(storedValue(records[0], note), QStringLiteral("Concat dog"));
    const auto first = styledOf(records[0]);
    EXPECT_EQ(first->toPlainText(), QStringLiteral("Concat dog"));
    EXPECT_TRUE(first->begin().begin().fragment().charFormat().font().bold());

    // An empty find replaces the whole text, and the styled form has to end up with the same words
    // as the plain one.
    ASSERT_TRUE(run(note, {"", 0, "all new", 0, 0, {records[1]->documentID()}}));
    EXPECT_EQ(storedValue(records[1], note), QStringLiteral("all new"));
    EXPECT_EQ(styledOf(records[1])->toPlainText(), QStringLiteral("all new"));

    // Replace type 1 matches a part but replaces the whole value, so nothing of "Concat" may
    // remain in either form.
    ASSERT_TRUE(run(note, {"cat", 1, "dog", 0, 0, {records[2]->documentID()}}));
    EXPECT_EQ(storedValue(records[2], note), QStringLiteral("dog"));
    EXPECT_EQ(styledOf(records[2])->toPlainText(), QStringLiteral("dog"));
}

// Without record identifiers a saved search covers the records its rules find, and no other.
TEST_F(FindReplaceTest, ASavedSearchCoversOnlyWhatItsRulesFind)
{
    // Every record holds the find; only those with a count under 3 are the search's.
    const auto records = makeRecords(text, {"cat", "cat", "cat", "cat"});
    // With the limit of 3, the counts 1 and 2 qualify and 5 and 9 do not, so the first and third
    // records are the ones to change.
    const QList<int> counts{1, 5, 2, 9};
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i]->setValue(counts[i], number);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    auto search = newModel<QVSearch>();
    form->addNewSearch(search);
    // The comparison carries the field's identifier besides its name.
    search->setSearchPredicate(QVPredicate::andPredicate(
        {QVPredicate::comparison(number->name(), QVPredicate::LessThan, 3)
             .withFieldID(number->documentID())}));
    // The run finds the search by identifier through the second connection, so it has to be in the
    // file before then.
    ASSERT_TRUE(search->save());
    QVError error;
    ASSERT_TRUE(run(text, {"cat", 1, "seen", 0, 0, {}, search}, &error)) << error.description().toStdString();
    const QVariantList expected{"seen", "cat", "seen", "cat"};
    for (qsizetype i = 0; i < records.size(); ++i)
        EXPECT_EQ(storedValue(records[i], text), expected[i]) << i;

    // A search by text alone is the full-text search's to list: refused, nothing changed.
    auto byText = newModel<QVSearch>();
    // Has a search term but no rules, so there is nothing the edit could evaluate record by
    // record.
    form->addNewSearch(byText);
    byText->setSearchTerm(QStringLiteral("the"));
    ASSERT_TRUE(byText->save());
    // Cleared so that the check below sees an error of this run and not a leftover one.
    error = QVError();
    EXPECT_FALSE(run(text, {"cat", 1, "x", 0, 0, {}, byText}, &error));
    EXPECT_TRUE(error.isSet());
    EXPECT_EQ(storedValue(records[3], text), QStringLiteral("cat"));
}

TEST_F(FindReplaceTest, RefusalsChangeNothing)
{
    const auto records = makeRecords(text, {"a (b)"});
    QVError error;
    // "(" is put into the whole-word expression as it is, which then does not compile.
    EXPECT_FALSE(run(text, {"(", 0, "x", 0, 2}, &error));
    // The value "a (b)" does contain the find, so a literal run would have changed it. That it
    // stays the same shows the refusal, and the message has to name the offending pattern.
    EXPECT_TRUE(error.message().contains(QStringLiteral("(")));
    EXPECT_EQ(storedValue(records[0], text), QStringLiteral("a (b)"));
}

// "(a+)+b" against forty "a"s backtracks without end: the run ends on its own with the reason,
// and a Cancel while the matcher works stops it there. Neither changes a value.
TEST_F(FindReplaceTest, AnEndlessPatternEndsAsTooComplexAndCancelStopsIt)
{
    // The second text does match the pattern. If the run skipped the difficult first record and
    // went on, "aab" would become "x", so its staying as it was proves that the whole run stopped.
    const auto records = makeRecords(text, {QString(40, u'a'), QStringLiteral("aab")});
    const QString formID = form->documentID();
    const QString fieldID = text->documentID();
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "left to run");
        qv::Progress progress;
        // Set last in the block, after the result and the error are written. Being atomic, it lets
        // this thread read both once it has seen the flag.
        std::atomic<bool> finished = false;
        bool ok = true;
        QVError error;
        // Queued without waiting, unlike in run, because this thread has to stay free to cancel
        // while the matcher is working.
        queue->async([&] {
            const auto factory = docstore::ModelFactory::forDatabase(backgroundDB);
            ok = factory->modelForDocumentID<QVForm>(formID)->findAndReplace(
                QStringLiteral("(a+)+b"), nullptr, factory->modelForDocumentID<QVField>(fieldID), 1,
                QStringLiteral("x"), 0, nullptr, 2, {}, &progress, nullptr, backgroundDB, &error);
            finished = true;
        });
        if (cancel) {
            // Cancelled once the matcher is under way on the first record.
            QThread::msleep(200);
            // Confirms that the matcher is still busy. If the run had already ended, the
            // cancellation would prove nothing.
            EXPECT_FALSE(finished);
            progress.cancel();
        }
        // A hang guard, not a speed goal: the matcher's own limit is a few seconds.
        for (int waited = 0; !finished && waited < 60000; waited += 10)
            QThread::msleep(10);
        ASSERT_TRUE(finished) << "the run never ends";
        QCoreApplication::processEvents();
        EXPECT_FALSE(ok);
        // The two endings need different codes, so that a caller can tell a user's Cancel from a
        // pattern that gave up on its own.
        EXPECT_EQ(error.code(), cancel ? QVForm::kFindReplaceCancelledError
                                       : QVForm::kFindReplacePatternTooComplexError);
        if (!cancel) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("too complex")))
                << error.message().toStdString();
        }
        db->checkForExternalChanges();
        // Drops the values held in memory for this record before the stored ones are compared.
        records[1]->setMutableValues(std::nullopt);
        EXPECT_EQ(storedValue(records[0], text), QString(40, u'a'));
        EXPECT_EQ(storedValue(records[1], text), QStringLiteral("aab"));
    }
}

TEST_F(FindReplaceTest, RestylingSkipsEmptyNotesAndStopsWhenCancelled)
{
    // The second record holds an empty text and the third has no value at all. Both count as empty
    // notes, so records 0, 3, 4 and 5 are the ones that can be styled.
    const auto records = makeRecords(note, {"one", "", QVariant(), "four", "five", "six"});
    const QString styledKey = QVFormEntry::attributedValueKey(note->documentID());
    QTextCharFormat format;
    format.setFontItalic(true);
    format.setForeground(QColor(Qt::red));
    // True only if the styled key is in the stored document and its first piece of text is italic.
    // A style held in memory alone, or made up from the plain text on reading, does not pass.
    const auto italic = [&](const QVFormEntryPtr& record) {
        record->setMutableValues(std::nullopt);
        const auto styled = record->attributedValueForField(note);
        return styled && stored(record->documentID())
                             .value(QStringLiteral("values"))
                             .toMap()
                             .contains(styledKey) &&
               styled->begin().begin().fragment().charFormat().fontItalic();
    };

    // Cancelled once two records are written: the rest stay as they were.
    qv::Progress progress;
    int writes = 0;
    // The handler is called directly while the change is being announced, so the cancellation
    // arrives during the loop over the records. With the empty notes skipped, the second write is
    // that of record 3, and records 4 and 5 are never reached.
    const auto connection = QObject::connect(
        db.get(), &docstore::Database::changed,
        [&](const QList<docstore::DatabaseChange>& changes, bool) {
            writes += int(changes.size());
            if (writes == 2)
                progress.cancel();
        });
    // A cancelled run returns 0 just like a complete one, so the return value does not tell them
    // apart.
    EXPECT_EQ(form->setAttributes(format, note, &progress), 0);
    // Disconnected so that the writes of the second run no longer reach the handler.
    QObject::disconnect(connection);
    QCoreApplication::processEvents();
    // The total counts all the records, including the empty ones that will be skipped.
    EXPECT_EQ(progress.totalUnitCount(), 6);
    EXPECT_TRUE(italic(records[0]));
    EXPECT_FALSE(italic(records[1]));
    EXPECT_FALSE(italic(records[2]));
    EXPECT_TRUE(italic(records[3]));
    EXPECT_FALSE(italic(records[4]));
    EXPECT_FALSE(italic(records[5]));

    // Run to the end, empty notes are still left alone.
    qv::Progress whole;
    EXPECT_EQ(form->setAttributes(format, note, &whole), 0);
    QCoreApplication::processEvents();
    // Skipped notes count as done as well, otherwise the progress would stop at 4 of 6.
    EXPECT_EQ(whole.completedUnitCount(), 6);
    for (const qsizetype i : {0, 3, 4, 5})
        EXPECT_TRUE(italic(records[i])) << i;
    // Looks for the key itself, because an empty note must not gain even an empty styled value.
    for (const qsizetype i : {1, 2})
        EXPECT_FALSE(stored(records[i]->documentID())
                         .value(QStringLiteral("values"))
                         .toMap()
                         .contains(styledKey))
            << i;
    // The plain text is not touched.
    EXPECT_EQ(storedValue(records[0], note), QStringLiteral("one"));
}
