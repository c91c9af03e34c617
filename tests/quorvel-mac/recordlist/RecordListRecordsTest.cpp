/*
 * Checks what adding, deleting and duplicating records does to a list, its form's record count,
 * its selection, the notifications and the store, including when a write fails. A typical test
 * creates records, opens a list, runs one command and compares these with each other. The command
 * tests share a manual clock, which holds back deferred steps until it is advanced, and a
 * replacement query object that can hand the list rows of the test's choosing. The last two tests
 * need neither: they compare the row list functions with simpler ones that give the expected
 * result.
 */
#include "RecordListFixture.h"

#include "recordlist/FormEntryRows.h"

#include "base/QVStack.h"
#include "model/QVLinkRecord.h"

#include "docstore/Database.h"
#include "foundation/Scheduler.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <chrono>

namespace RLN = RecordListNotifications;
using namespace std::chrono_literals;

namespace {

// Rows as the test gives them, for lists whose shape the store alone would not produce
// (titles, trailing summaries).
class ShapedQueries : public FormEntryListQueries
{
public:
    Result formRecords(QVForm& form, bool hideSections, int limit) override
    {
        // Until a test sets `shaped`, the real query answers, so the other tests read their rows
        // from the store.
        if (!shaped)
            return FormEntryListQueries::formRecords(form, hideSections, limit);
        // Both halves of the result come from the same rows, with titles and summaries left out of
        // the second, so they cannot disagree. The limit and hideSections are ignored for shaped
        // rows.
        return {rows, FormEntryRowList::recordsOnly(rows)};
    }
    // Favourites and alerts: the records of `pseudoIDs` the store still holds.
    Result favouriteRecords(QVDatabaseDocument& document) override { return pseudoRecords(document); }
    Result alertsRecords(QVDatabaseDocument& document) override { return pseudoRecords(document); }
    Result pseudoRecords(QVDatabaseDocument& document)
    {
        // IDs that are unknown or deleted are skipped, so a deleted record drops out of the next
        // query although `pseudoIDs` still names it. There are no sections, so the same rows serve
        // as both halves.
        FormEntryRows found;
        for (const QString& id : pseudoIDs)
            if (const auto stored = document.currentDatabase()->existingDocument(id);
                stored && !stored->isDeleted())
                found.append(FormEntryRow::record(id));
        return {found, found};
    }
    bool shaped = false;
    FormEntryRows rows;
    QStringList pseudoIDs;
};

} // namespace

// A list fixture on a manual clock, so the deferred steps of a delete run when told.
class RecordCommandsTest : public RecordListFixture
{
protected:
    void SetUp() override
    {
        RecordListFixture::SetUp();
        // setShared hands back the object it replaces. It is kept because the shared object
        // outlives the test, and TearDown must put it back or later tests would query through this
        // one.
        previousQueries = FormEntryListQueries::setShared(queries);
    }
    void TearDown() override
    {
        FormEntryListQueries::setShared(previousQueries);
        RecordListFixture::TearDown();
    }

    // Runs the update on the next turn and the row selection 0.2 s later.
    void finishDelete()
    {
        // The zero advance runs what is already due without moving the time, so the full 200 ms
        // are still to come when the update has run.
        clock.advance(0ms);
        clock.advance(200ms);
    }

    // The stored links of `field` on `f` that name `r` on either side, read from the store.
    QList<std::shared_ptr<QVLinkRecord>> links(const std::shared_ptr<QVForm>& f,
                                               const std::shared_ptr<QVFormEntry>& r,
                                               const std::shared_ptr<QVField>& field)
    {
        // Reads stored properties, not models, so a link that was created but not saved is not
        // found. `f` is compared with the link's from-form alone, so pass the form that owns the
        // forward field; `r` may stand at either end of the link. A model is made only for the
        // documents that match.
        QList<std::shared_ptr<QVLinkRecord>> found;
        auto db = document->currentDatabase();
        for (const auto& row : db->allDocuments()) {
            const QVariantMap p = db->existingDocument(row.documentID)->properties();
            if (p.value("type").toString() == u"QVLinkRecord" &&
                p.value("linkFromForm").toString() == f->documentID() &&
                p.value("linkFromField").toString() == field->documentID() &&
                (p.value("linkFromRecord").toString() == r->documentID() ||
                 p.value("record").toString() == r->documentID()))
                found.append(document->modelFactory()->modelForDocumentID<QVLinkRecord>(row.documentID));
        }
        return found;
    }

    // Must stay above clockScope, which is initialised with it: members are built in the order of
    // declaration and destroyed in reverse, so the override ends before the clock goes.
    qv::ManualScheduler clock;
    qv::SchedulerOverride clockScope{clock};
    std::shared_ptr<ShapedQueries> queries = std::make_shared<ShapedQueries>();
    std::shared_ptr<FormEntryListQueries> previousQueries;
};

TEST_F(RecordCommandsTest, NewRecordsGoWhereTheSortDirectionPutsThem)
{
    const auto a = record({});
    const auto b = record({});
    struct Case
    {
        const char* name;
        const char* direction;
        FormEntryRows rows;
        // An index into the full row list, with titles and summaries counted. With title, record
        // and "Total: 1", ascending, the new record belongs at 2: after the record at 1 and
        // pushing the summary down to 3.
        qsizetype expected;
    };
    const Case cases[] = {
        {"ascending: at the end", "asc",
         {FormEntryRow::record(a->documentID()), FormEntryRow::record(b->documentID())}, 2},
        {"ascending: above a trailing summary", "asc",
         {FormEntryRow::title("A"), FormEntryRow::record(a->documentID()),
          FormEntryRow::summary("Total: 1")},
         2},
        {"descending: under a leading title", "desc",
         {FormEntryRow::title("A"), FormEntryRow::record(a->documentID())}, 1},
        {"descending without titles: first", "desc", {FormEntryRow::record(b->documentID())}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Direction and rows are in place before the list is opened. Records made in earlier
        // rounds stay in the store, but the shaped rows keep them out of the list this round
        // starts with.
        form->setValueForKey(QStringLiteral("sortField1Direction"), QString::fromLatin1(c.direction));
        queries->shaped = true;
        queries->rows = c.rows;
        auto list = gridList();
        posted.clear();
        QList<qv::Notification> added;
        // The address of `added` serves as the observer's identity, for adding and removing alike.
        // The null sender leaves the source of the notification open.
        center.addObserver(&added, RLN::recordAdded, nullptr,
                           [&](const qv::Notification& n) { added.append(n); });
        const auto made = list->addRecord();
        // Removed ahead of the first ASSERT: a failing one returns from the test, and the observer
        // would then still refer to a local that is gone.
        center.removeObserver(&added);
        ASSERT_TRUE(made);
        EXPECT_EQ(FormEntryRowList::indexOfRecord(list->sortedFormEntries(), made->documentID()),
                  c.expected);
        EXPECT_EQ(list->selection()->selectedFormEntry(), made);
        EXPECT_TRUE(document->currentDatabase()->existingDocument(made->documentID()));
        ASSERT_EQ(added.size(), 1);
        // A missing key also reads as false here, so this accepts a notification that leaves the
        // key out.
        EXPECT_FALSE(added.first().userInfo.value(RLN::selectFirstFieldKey).toBool())
            << "the grid keeps the keyboard in the row";
    }
}

TEST_F(RecordCommandsTest, AddingInALinkedListLinksToTheParent)
{
    auto baskets = newForm(document, QStringLiteral("Baskets"));
    auto code = field(QStringLiteral("text"), QStringLiteral("Code"), baskets);
    auto basketCode = field(QStringLiteral("text"), QStringLiteral("Basket Code"));
    // `contents` on Baskets is the forward field and points at the fixture's form. `reverse`, on
    // that form, points back at both Baskets and `contents`, so the same link can be reached from
    // either end.
    auto contents = field(QStringLiteral("form"), QStringLiteral("Contents"), baskets);
    contents->setToOne(QStringLiteral("linkToForm"), form);
    auto reverse = field(QStringLiteral("from_form"), QStringLiteral("Basket"));
    reverse->setToOne(QStringLiteral("linkToForm"), baskets);
    reverse->setToOne(QStringLiteral("linkToField"), contents);
    auto basket = record({{code->documentID(), QStringLiteral("B1")}}, baskets);
    auto bare = record({}, baskets);
    auto apple = record({});

    // A linked list over `listed`, reached from `parent` through `through`.
    const auto linkedList = [&](const std::shared_ptr<QVForm>& listed,
                                const std::shared_ptr<QVField>& through,
                                const std::shared_ptr<QVFormEntry>& parent) {
        auto selection = selectionFor(listed);
        selection->setLinkFromField(through);
        selection->setLinkFromFormEntry(parent);
        auto list = gridList(listed);
        // The list opens as a plain one; handing it a selection that carries the link field and
        // the parent is what makes it a linked list.
        list->formSelectionChanged(selection);
        return list;
    };

    struct Case
    {
        const char* name;
        const char* type;
        bool reverseSide;
        // How many link records the add must create, not how many exist afterwards.
        int links;
    };
    const Case cases[] = {
        {"forward to-many: the parent links to the new record", "toMany", false, 1},
        {"reverse side of to-many: the new record is the forward side", "toMany", true, 1},
        {"forward to-one: no link record", "toOne", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        contents->setLinkToFormType(QString::fromLatin1(c.type));
        ASSERT_TRUE(contents->save());
        std::shared_ptr<QVFormEntry> made;
        if (c.reverseSide) {
            // Here the parent is the apple and the new record is a basket. The link is still
            // expected in its forward direction, from the new basket to the apple, which is why
            // the lookup uses `contents` and not `reverse`.
            made = linkedList(baskets, reverse, apple)->addRecord();
            ASSERT_TRUE(made);
            const auto found = links(baskets, made, contents);
            ASSERT_EQ(found.size(), c.links);
            EXPECT_EQ(found.first()->linkFromRecord(), made);
            EXPECT_EQ(found.first()->record(), apple);
        } else {
            // The same basket is the parent in more than one case, so links are counted before the
            // add and only the difference is checked. In the to-one case the link from the first
            // case is already there: one before, one after, none created.
            const qsizetype before = links(baskets, basket, contents).size();
            made = linkedList(form, contents, basket)->addRecord();
            ASSERT_TRUE(made);
            const auto found = links(baskets, basket, contents);
            ASSERT_EQ(found.size() - before, c.links);
            if (c.links) {
                EXPECT_EQ(found.last()->linkFromRecord(), basket);
            }
        }
    }

    // A join takes the parent's join value, and nothing when the parent has none.
    contents->setLinkToFormType(QStringLiteral("join"));
    // The join pairs Code on the basket with Basket Code on the listed form. The parent `basket`
    // has Code "B1", so its new record must start with Basket Code "B1" to belong to the joined
    // list.
    contents->setToOne(QStringLiteral("joinFromField"), code);
    contents->setToOne(QStringLiteral("joinToField"), basketCode);
    ASSERT_TRUE(contents->save());
    const auto joined = linkedList(form, contents, basket)->addRecord();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->valueForField(basketCode).toString(), QStringLiteral("B1"));
    const auto unjoined = linkedList(form, contents, bare)->addRecord();
    ASSERT_TRUE(unjoined);
    // Tests for no value at all; an empty string stored in the field would be valid and fail here.
    EXPECT_FALSE(unjoined->valueForField(basketCode).isValid());
}

TEST_F(RecordCommandsTest, AFailedAddIsReportedAndListsNothing)
{
    record({});
    auto list = gridList();
    // The count and the rows are noted before the fault is set up, as the state that both failed
    // adds must leave behind.
    const qint64 count = form->recordCount();
    const qsizetype rows = list->sortedFormEntries().size();
    auto db = document->currentDatabase();
    // Makes each insert into revs fail until the trigger is dropped. A temporary trigger belongs
    // to one database connection, so it has to be created through the connection the document
    // itself writes with.
    ASSERT_TRUE(db->sql().exec("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs "
                               "BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
    alerts->clear();
    EXPECT_FALSE(list->addRecord());
    // Adding several rows is a separate command and must fail as a whole: one alert for the three
    // rows, which with the alert from addRecord makes the two expected below.
    EXPECT_FALSE(list->addRows(list->theTableGrid(), 3));
    // Dropped before the checks so that the store accepts writes again. Otherwise the save at the
    // end could not show whether a failed add left something behind.
    EXPECT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    EXPECT_EQ(alerts->requests().size(), 2);
    EXPECT_EQ(list->sortedFormEntries().size(), rows);
    EXPECT_EQ(form->recordCount(), count);
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("1 record"));
    // Nothing of the failed add is written by a later save either.
    const qlonglong documents = db->documentCount();
    // A record left over from a failed add and still waiting to be saved would be written now and
    // raise the document count.
    EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(db->documentCount(), documents);
}

TEST_F(RecordCommandsTest, DeleteConfirmationWordingAndSuppression)
{
    auto baskets = newForm(document, QStringLiteral("Baskets"));
    auto contents = field(QStringLiteral("form"), QStringLiteral("Contents"), baskets);
    contents->setToOne(QStringLiteral("linkToForm"), form);
    auto basket = record({}, baskets);
    record({});
    const QString key = RLN::deleteRecordsAlertSuppress;
    auto defaults = document->documentDefaults();

    struct Case
    {
        const char* name;
        const char* linkType; // null: a plain list
        int answer;
        bool tick;
        QString message;
        // Whether the tick is kept. It counts only together with a confirmed delete: the first
        // case ticks the box but cancels, so nothing is stored, while the last ticks and confirms.
        bool stored;
    };
    const Case cases[] = {
        {"many-to-many linked list, cancelled", "manyToMany", 1001, true,
         QStringLiteral("Unlink Records?"), false},
        {"to-many linked list asks to delete", "toMany", 1001, false,
         QStringLiteral("Delete Record?"), false},
        {"plain list, ticked and confirmed", nullptr, 1000, true, QStringLiteral("Delete Record?"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each round with the question switched on. The last case stores the tick, and the
        // delete after the loop relies on that, so a case that confirms with the tick has to stay
        // last.
        defaults->removeObjectForKey(key);
        auto list = gridList();
        if (c.linkType) {
            contents->setLinkToFormType(QString::fromLatin1(c.linkType));
            auto selection = selectionFor(form);
            selection->setLinkFromField(contents);
            selection->setLinkFromFormEntry(basket);
            list->formSelectionChanged(selection);
        }
        alerts->clear();
        // The answer is queued before the command, which asks its question during the
        // confirmDelete call.
        alerts->enqueue(AlertResponse{c.answer, c.tick, {}});
        list->confirmDelete();
        ASSERT_EQ(alerts->requests().size(), 1);
        EXPECT_EQ(alerts->requests().first().messageText, c.message);
        EXPECT_TRUE(alerts->requests().first().showsSuppressionButton);
        EXPECT_EQ(defaults->boolForKey(key), c.stored);
    }
    // Silenced: the next delete asks nothing.
    alerts->clear();
    gridList()->confirmDelete();
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(RecordCommandsTest, TheRowAfterADeleteTakesTheDeletedRowsPlace)
{
    struct Case
    {
        const char* name;
        int records;
        qv::IndexSet rows;
        // The row to be selected, counted after the delete. Taking rows 5 and 6 out of 10 leaves 8
        // and selects 4, the row above the gap; taking row 7 out of 8 selects 6. For rows 0 and 1
        // the index stays the same, so the record that moved up into the gap is selected.
        qsizetype expected;
    };
    const Case cases[] = {
        {"rows 5 and 6 of 10", 10, qv::IndexSet{5, 6}, 4},
        {"the last of 8", 8, qv::IndexSet{7}, 6},
        {"row 0", 4, qv::IndexSet{0}, 0},
        {"row 1", 4, qv::IndexSet{1}, 1},
    };
    document->documentDefaults()->setBool(true, RLN::deleteRecordsAlertSuppress);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = newForm(document, QString::fromLatin1(c.name));
        for (int i = 0; i < c.records; ++i)
            record({}, f);
        // The form keeps its count apart from the records themselves, so it is set to match before
        // the delete lowers it.
        f->setRecordCount(c.records);
        auto list = gridList(f);
        list->theTableGrid()->selectRowIndexes(c.rows);
        QStringList announced;
        center.addObserver(&announced, RLN::recordsNeedRefreshing, document.get(),
                           [&](const qv::Notification& n) {
                               // Assigns and does not append, so `announced` holds the records of
                               // the latest notification only.
                               announced = n.userInfo.value(RLN::deletedRecordsKey).toStringList();
                           });
        list->confirmDelete();
        // The delete is still under way when confirmDelete returns. The clock stands still until
        // finishDelete, which makes this state in between visible to the test.
        EXPECT_TRUE(list->isDeletingRecord());
        finishDelete();
        center.removeObserver(&announced);
        EXPECT_FALSE(list->isDeletingRecord());
        EXPECT_EQ(announced.size(), c.rows.count());
        EXPECT_EQ(list->recordsWithoutSections().size(), c.records - c.rows.count());
        EXPECT_EQ(f->recordCount(), c.records - c.rows.count());
        EXPECT_EQ(list->firstSelectedRow(), c.expected);
        EXPECT_EQ(list->presentation()->selectedRows(), qv::IndexSet(c.expected));
        // Needed before the comparison below, since two null records would compare equal.
        ASSERT_TRUE(list->selection()->selectedFormEntry());
        EXPECT_EQ(list->selection()->selectedFormEntry(), list->recordAtRow(c.expected));
    }
}

TEST_F(RecordCommandsTest, DeletingTheLastRecordEmptiesTheListAndTheCountStopsAtZero)
{
    document->documentDefaults()->setBool(true, RLN::deleteRecordsAlertSuppress);
    record({});
    auto list = gridList();
    form->setRecordCount(0); // counted short: it never goes below zero
    // A widget in a window that is not shown reports itself as not visible, so without this the
    // check on the help text would fail whatever the list did.
    list->view()->show();
    list->theTableGrid()->selectRowIndexes(qv::IndexSet{0});
    // Forgets what opening and selecting posted, so the noRecordSelected found below comes from
    // the delete.
    posted.clear();
    list->confirmDelete();
    finishDelete();
    EXPECT_TRUE(list->recordsWithoutSections().isEmpty());
    EXPECT_EQ(form->recordCount(), 0);
    EXPECT_TRUE(postedNames().contains(RLN::noRecordSelected));
    EXPECT_FALSE(list->deleteButton()->isEnabled());
    EXPECT_TRUE(list->addRecordHelpText()->isVisible());
    EXPECT_FALSE(list->selection()->selectedFormEntry());
}

TEST_F(RecordCommandsTest, AFailedDeleteIsReportedAndCountsNothing)
{
    document->documentDefaults()->setBool(true, RLN::deleteRecordsAlertSuppress);
    auto kept = record({});
    auto gone = record({});
    form->setRecordCount(2);
    auto list = gridList();
    auto db = document->currentDatabase();
    // Fails only the delete of `kept`: a delete is written as a new row in revs with deleted = 1,
    // and the inner SELECT turns the document ID into the key that revs uses. The delete of `gone`
    // goes through, which gives a command that half succeeds.
    const QString trigger =
        QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs WHEN "
                       "NEW.deleted = 1 AND NEW.doc_id = (SELECT doc_id FROM docs WHERE docid = "
                       "'%1') BEGIN SELECT RAISE(ABORT, 'injected fault'); END")
            .arg(kept->documentID());
    ASSERT_TRUE(db->sql().exec(trigger.toUtf8().constData()));
    QStringList announced;
    center.addObserver(&announced, RLN::recordsNeedRefreshing, document.get(),
                       [&](const qv::Notification& n) {
                           announced = n.userInfo.value(RLN::deletedRecordsKey).toStringList();
                       });
    alerts->clear();
    list->theTableGrid()->selectRowIndexes(qv::IndexSet{0, 1});
    list->confirmDelete();
    finishDelete();
    center.removeObserver(&announced);
    EXPECT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));

    // Only the record that was really deleted is announced and counted: of two records one goes,
    // so the count drops from 2 to 1 and the other keeps its row.
    EXPECT_EQ(announced, QStringList{gone->documentID()});
    EXPECT_EQ(alerts->requests().size(), 1) << "the failure is reported";
    EXPECT_EQ(form->recordCount(), 1);
    EXPECT_EQ(list->recordsWithoutSections(),
              FormEntryRows{FormEntryRow::record(kept->documentID())});
    EXPECT_TRUE(db->existingDocument(kept->documentID()));
}

TEST_F(RecordCommandsTest, DuplicatingSelectsTheFirstCopyLater)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto original = record({{name->documentID(), QStringLiteral("pear")}});
    form->setRecordCount(1);
    auto list = gridList();
    list->theTableGrid()->selectRowIndexes(qv::IndexSet{0});
    list->duplicateRecord();
    // The copy's row, the count and the selected record are expected at once, without moving the
    // clock. Only the row selected in the presentation waits for a timer.
    ASSERT_EQ(list->recordsWithoutSections().size(), 2);
    EXPECT_EQ(form->recordCount(), 2);
    const auto copy = list->selection()->selectedFormEntry();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, original);
    // Compared after checking that the copy is another record, as the original would pass this as
    // well.
    EXPECT_EQ(copy->valueForField(name).toString(), QStringLiteral("pear"));
    // Runs the delayed selection. The row is then looked up by the copy's ID, so the test does not
    // depend on where the copy is placed.
    clock.advance(300ms);
    EXPECT_EQ(list->presentation()->selectedRows(),
              qv::IndexSet(FormEntryRowList::indexOfRecord(list->sortedFormEntries(),
                                                           copy->documentID())));
}

TEST_F(RecordCommandsTest, FavouritesAndAlertsShowNoHintWhenEmpty)
{
    document->documentDefaults()->setBool(true, RLN::deleteRecordsAlertSuppress);
    for (const QString& pseudoID : {RLN::favouritesID, RLN::alertsID}) {
        SCOPED_TRACE(pseudoID.toStdString());
        auto kept = record({});
        // Replaces the ID of the round before, so the pseudo form lists exactly one record.
        queries->pseudoIDs = {kept->documentID()};
        auto list = gridList();
        list->view()->show();
        auto pseudo = document->modelFactory()->modelForDocumentIDCreatingIfAbsent<QVForm>(pseudoID);
        ASSERT_TRUE(pseudo);
        auto selection = selectionFor(form);
        // The selected form stays the ordinary one and the pseudo form is set as the original
        // selection. The second half of the round selects the pseudo form directly, so both ways
        // of reaching the empty list are covered.
        selection->setOriginalSelectedForm(pseudo);
        list->setSelection(selection);
        list->formSelectionChanged(selection);
        ASSERT_EQ(list->recordsWithoutSections().size(), 1);
        EXPECT_FALSE(list->addButton()->isEnabled());

        // Deleting the only record empties the list without the hint to add one.
        list->theTableGrid()->selectRowIndexes(qv::IndexSet{0});
        posted.clear();
        list->confirmDelete();
        finishDelete();
        // `pseudoIDs` still names the record; the list is empty because the query leaves out
        // deleted ones.
        EXPECT_TRUE(list->recordsWithoutSections().isEmpty());
        EXPECT_TRUE(postedNames().contains(RLN::noRecordSelected));
        EXPECT_FALSE(list->deleteButton()->isEnabled());
        EXPECT_FALSE(list->addRecordHelpText()->isVisible());

        // Picked in the sidebar while empty: the same, announced with the pseudo form.
        posted.clear();
        auto picked = selectionFor(pseudo);
        list->setSelection(picked);
        list->formSelectionChanged(picked);
        EXPECT_FALSE(list->addRecordHelpText()->isVisible());
        EXPECT_FALSE(list->deleteButton()->isEnabled());
        EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("no records"));
        // Stops here if nothing was announced, because the loop below checks nothing when it finds
        // no such notification.
        ASSERT_TRUE(postedNames().contains(RLN::noRecordSelected));
        for (const auto& n : posted) {
            if (n.name == RLN::noRecordSelected) {
                EXPECT_EQ(n.userInfo.value(RLN::primaryKeyKey).toString(), pseudoID);
            }
        }
        list->view()->hide();
    }
}

// Deleted records leave both of a list's row lists in one walk; whatever the second list
// holds (the records of the first in their order, or not), each ends as filtering it alone
// would leave it, and a copy taken before is left as it was.
TEST(FormEntryRowListRemoval, BothListsEndAsFilteringEachAlone)
{
    // Turns a short text into rows: "#x" is a title, "=s" a summary and a bare word a record, so
    // "#x a b" gives a title and two records. An empty text gives no rows, as empty parts are
    // skipped.
    const auto parse = [](const char* text) {
        FormEntryRows rows;
        for (const QString& item : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts))
            rows.append(item.startsWith(u'#') ? FormEntryRow::title(item.mid(1))
                        : item.startsWith(u'=') ? FormEntryRow::summary(item.mid(1))
                                                : FormEntryRow::record(item));
        return rows;
    };
    // flat: nullptr for the records of `rows` themselves (their text shared, as a list read
    // from the store holds them).
    const struct
    {
        const char* name;
        const char* rows;
        // Null and empty differ: null derives the second list from the first, while "" stands for
        // a second list without rows.
        const char* flat;
        // Example with the lists in different order: removing c and d from "a b c d e" and "a c b
        // e d" leaves "a b e" in both. With "a b c d e" as the longer second list, removing a and
        // d must leave "b c e", including records the first list never had.
        QStringList removed;
    } cases[] = {
        {"flat list", "a b c d e", nullptr, {"b", "e"}},
        {"under titles", "#x a b #y c =s d", nullptr, {"a", "c", "d"}},
        {"same records, separate strings", "#x a b c", "a b c", {"a", "c"}},
        {"second list in another order", "a b c d e", "a c b e d", {"c", "d"}},
        {"second list holds more", "#x b d", "a b c d e", {"a", "d"}},
        {"second list holds fewer", "a b c d", "a b", {"b", "c"}},
        {"all removed", "#x a b", nullptr, {"a", "b"}},
        {"none listed", "a b", nullptr, {"z"}},
        {"second list empty", "a b c", "", {"b"}},
    };
    for (const auto& c : cases) {
        FormEntryRows rows = parse(c.rows);
        FormEntryRows flat = c.flat ? parse(c.flat) : FormEntryRowList::recordsOnly(rows);
        // These copies serve twice: as input for the expected results, and to show that the
        // removal does not reach lists copied before it.
        const FormEntryRows rowsBefore = rows;
        const FormEntryRows flatBefore = flat;
        FormEntryRows removed;
        for (const QString& id : c.removed)
            removed.append(FormEntryRow::record(id));
        FormEntryRowList::removeRecords(rows, flat, QSet<QString>(c.removed.begin(), c.removed.end()));
        // `without` filters one list on its own and so gives the expected result. It takes the
        // removed records as rows, whereas removeRecords takes a set of their IDs.
        EXPECT_EQ(rows, FormEntryRowList::without(rowsBefore, removed)) << c.name;
        EXPECT_EQ(flat, FormEntryRowList::without(flatBefore, removed)) << c.name;
        // Parsed afresh from the text, so the copy is held against rows that the removal never
        // touched.
        EXPECT_EQ(rowsBefore, parse(c.rows)) << c.name;
    }
}

// A new record's row goes exactly where an insert would put it, from either end.
TEST(FormEntryRowListInsertion, NearEitherEndAsAnInsert)
{
    FormEntryRows rows{FormEntryRow::title(QStringLiteral("x")), FormEntryRow::record(QStringLiteral("a")),
                       FormEntryRow::record(QStringLiteral("b")), FormEntryRow::title(QStringLiteral("y")),
                       FormEntryRow::record(QStringLiteral("c")), FormEntryRow::summary(QStringLiteral("s"))};
    // Runs up to and including size(), as a new row may also go behind the last one: six rows give
    // seven positions, 0 to 6. Each round works on new copies, so `rows` stays as it is.
    for (qsizetype index = 0; index <= rows.size(); ++index) {
        FormEntryRows expected = rows;
        expected.insert(index, FormEntryRow::record(QStringLiteral("new")));
        FormEntryRows inserted = rows;
        FormEntryRowList::insertNearAnEnd(inserted, index, FormEntryRow::record(QStringLiteral("new")));
        EXPECT_EQ(inserted, expected) << "at " << index;
    }
    // In an empty list both ends fall together at index 0, which the loop above never meets.
    FormEntryRows empty;
    FormEntryRowList::insertNearAnEnd(empty, 0, FormEntryRow::record(QStringLiteral("only")));
    EXPECT_EQ(empty, FormEntryRows{FormEntryRow::record(QStringLiteral("only"))});
}
