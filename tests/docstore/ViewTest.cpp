/*
 * Checks that a view's stored rows agree with its documents through edits, deletions, purges,
 * conflicts, rollbacks, renames, reopenings and writes by a second connection. The tests share a
 * pattern: put documents, take a view from the database, give it a map with a version text, then
 * query. Indexing is lazy: a query or a request for the row count first brings the index up to
 * date, so a change shows up in the next read. The map call count tells an update of the changed
 * documents from a full rebuild, which the rows alone could not show.
 */
#include "ViewTest.h"

#include "docstore/Collation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QEventLoop>

#include <functional>
#include <vector>

using docstore::EmitFunction;
using docstore::Query;
using docstore::View;

// Follows the map call count through an update, an idle query and a new version. The count belongs
// to the view and adds up over its builds, so each expectation includes the calls made before it.
TEST_F(ViewTest, indexUpdatesOnlyChangedDocumentsAndRebuildsOnNewVersion)
{
    for (int i = 0; i < 5; ++i)
        put(QStringLiteral("d%1").arg(i), props({{QStringLiteral("n"), i}}));
    auto view = db->view(QStringLiteral("numbers"));
    defineNumbers(*view, QStringLiteral("1"));
    // No query has run yet: asking for the row count is what builds the index, at one map call per
    // document.
    EXPECT_EQ(view->totalRows(), 5);
    EXPECT_EQ(view->mapCallCount(), 5);

    // One change re-maps that document only; a deletion removes its rows without a map call.
    auto d1 = db->document(QStringLiteral("d1"));
    QVariantMap p = d1->properties();
    p.insert(QStringLiteral("n"), 10);
    ASSERT_TRUE(d1->putProperties(p));
    ASSERT_TRUE(db->document(QStringLiteral("d2"))->deleteDocument());
    Query query(view);
    // The five calls of the build plus one for d1 make 6. Rows come in key order, so d1, whose key
    // went from 1 to 10, moves from second place to last: 0, 3, 4, 10.
    const auto rows = run(query);
    EXPECT_EQ(view->mapCallCount(), 6);
    EXPECT_EQ(ids(rows), QStringList({"d0", "d3", "d4", "d1"}));
    EXPECT_EQ(rows.last().key, QVariant(qlonglong(10)));

    // Nothing changed: no map calls. Same version, new closure: the index is kept.
    run(query);
    defineNumbers(*view, QStringLiteral("1"));
    run(query);
    EXPECT_EQ(view->mapCallCount(), 6);

    // Only the version text tells the view that its map gives other rows. A map changed under the
    // old version would go on reading the rows of the earlier one. Here all four documents left
    // after the deletion are mapped again.
    defineNumbers(*view, QStringLiteral("2"));
    EXPECT_TRUE(view->isStale());
    EXPECT_EQ(run(query).size(), 4);
    EXPECT_EQ(view->mapCallCount(), 6 + 4);
    EXPECT_FALSE(view->isStale());
}

// Rows, names and versions live in the file, but a map function is code and has to be set again
// after each opening. Until then the stored rows can be counted but not queried.
TEST_F(ViewTest, indexPersistsAcrossOpensAndEarlierViewsCanBeDeleted)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    put(QStringLiteral("b"), props({{QStringLiteral("n"), 2}}));
    defineNumbers(*db->view(QStringLiteral("numbers")), QStringLiteral("1"));
    ASSERT_EQ(db->view(QStringLiteral("numbers"))->totalRows(), 2);
    // Given no map and no rows, this view is still listed after the reopening: asking for a view
    // by name is enough to create it. existingView, by contrast, finds nothing for "missing" and
    // creates nothing.
    ASSERT_TRUE(db->view(QStringLiteral("other")));

    // Closing drops the views held in memory, so what follows has to come from the file. The
    // database must be fetched again before it is used.
    manager->close();
    db = manager->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->allViewNames(), QStringList({"numbers", "other"}));
    EXPECT_FALSE(db->existingView(QStringLiteral("missing")));
    auto view = db->existingView(QStringLiteral("numbers"));
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->hasMapFunction());
    EXPECT_EQ(view->totalRows(), 2); // the stored index, without a map function

    QVError error;
    Query query(view);
    // The query fails with an error rather than returning the stored rows, since without a map the
    // view could not catch up with later changes.
    EXPECT_FALSE(query.run(&error));
    EXPECT_EQ(error.code(), docstore::kBadRequest);

    // The same version as the stored one, so the rows of a and b are taken over. The reopened view
    // counts its map calls from zero, hence 1 below and not 3.
    defineNumbers(*view, QStringLiteral("1"));
    put(QStringLiteral("c"), props({{QStringLiteral("n"), 3}}));
    EXPECT_EQ(run(query).size(), 3);
    EXPECT_EQ(view->mapCallCount(), 1); // only the new document

    ASSERT_TRUE(view->deleteView());
    EXPECT_TRUE(view->isDeleted());
    EXPECT_FALSE(db->existingView(QStringLiteral("numbers")));
    // The query still holds the deleted view. Running it must fail and not bring the view back,
    // which the list of names then confirms.
    EXPECT_FALSE(query.run(&error));
    EXPECT_EQ(db->allViewNames(), QStringList({"other"}));
}

// The type is tested before the map is called, so one map call for four documents is the point
// here as much as the one row. A document without a type, such as r4, matches no type filter.
TEST_F(ViewTest, documentTypeFilterKeepsOtherDocumentsFromTheMap)
{
    put(QStringLiteral("r1"), props({{QStringLiteral("type"), QStringLiteral("form-1")}}));
    put(QStringLiteral("r2"), props({{QStringLiteral("type"), QStringLiteral("form-2")}}));
    // The type text appears nested, but the document's own type differs.
    put(QStringLiteral("r3"),
        props({{QStringLiteral("type"), QStringLiteral("QVField")},
               {QStringLiteral("inner"), props({{"type", QStringLiteral("form-1")}})}}));
    put(QStringLiteral("r4"), props({{QStringLiteral("name"), QStringLiteral("untyped")}}));
    auto view = db->view(QStringLiteral("typed"));
    view->setDocumentType(QStringLiteral("form-1"));
    view->setMap([](const QVariantMap& doc,
                    const EmitFunction& emitRow) { emitRow(doc.value("_id"), QVariant()); },
                 QStringLiteral("1"));
    Query query(view);
    EXPECT_EQ(ids(run(query)), QStringList({"r1"}));
    EXPECT_EQ(view->mapCallCount(), 1);
}

// With key paths set, the map gets a document cut down to those paths. A map that reads a member
// not listed finds it absent, so the paths have to cover whatever the map uses.
TEST_F(ViewTest, decodedKeyPathsAreAllTheMapSees)
{
    put(QStringLiteral("r1"),
        props({{"type", QStringLiteral("form-1")},
               {"big", QStringLiteral("x").repeated(1000)},
               {"values", props({{"f1", 1}, {"f2", props({{"deep", QVariantList{1, 2}}})},
                                 {"f3", QStringLiteral("skip me")}})}}));
    auto view = db->view(QStringLiteral("narrow"));
    view->setDocumentType(QStringLiteral("form-1"));
    // A path to a plain value, one to a whole nested object, and one that leads nowhere. The last
    // must add nothing, not even an empty "missing" object.
    view->setDecodedKeyPaths({QStringLiteral("values.f1"), QStringLiteral("values.f2"),
                              QStringLiteral("missing.f9")});
    QVariantMap seen;
    view->setMap([&seen](const QVariantMap& doc, const EmitFunction& emitRow) {
        seen = doc;
        emitRow(doc.value("_id"), QVariant());
    },
                 QStringLiteral("1"));
    Query query(view);
    EXPECT_EQ(ids(run(query)), QStringList({"r1"}));
    // The revision differs from the fixed values compared below, so it is taken out first. The
    // identifier and the type stay: the map gets both without their being listed as paths.
    seen.remove(QStringLiteral("_rev"));
    EXPECT_EQ(seen, props({{"_id", QStringLiteral("r1")},
                           {"type", QStringLiteral("form-1")},
                           {"values", props({{"f1", 1}, {"f2", props({{"deep", QVariantList{1, 2}}})}})}}));
}

// Covers two ways a document's rows go out of date other than by a plain edit: the document
// vanishes altogether, or another leaf becomes its winner.
TEST_F(ViewTest, purgeAndConflictsKeepTheIndexTrue)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    put(QStringLiteral("b"), props({{QStringLiteral("n"), 2}}));
    auto view = db->view(QStringLiteral("numbers"));
    defineNumbers(*view, QStringLiteral("1"));
    ASSERT_EQ(view->totalRows(), 2);
    // A purge leaves no trace in the changes feed; the rows must go with the document.
    ASSERT_TRUE(db->purgeDocument(QStringLiteral("a")));
    EXPECT_EQ(view->totalRows(), 1);

    // A conflicting leaf that loses is not mapped; one that wins replaces the rows.
    ASSERT_TRUE(db->forceInsert(props({{"_id", "b"}, {"_rev", "1-0000"}, {"n", 50}}), {}));
    // b now has two leaves of the first generation. Between equal generations the higher revision
    // identifier wins, and 1-0000 sorts low, so the key stays 2 and 50 must not appear.
    Query query(view);
    auto rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].key, QVariant(qlonglong(2)));
    // The history runs from the newest revision to the oldest and ends in 1-0000, so this extends
    // the losing branch. Generation 3 beats generation 1: the winner changes branches, and the row
    // with key 2 must be replaced by 99, not joined by it.
    ASSERT_TRUE(db->forceInsert(props({{"_id", "b"}, {"_rev", "3-aaaa"}, {"n", 99}}),
                                {"3-aaaa", "2-aaaa", "1-0000"}));
    rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].key, QVariant(qlonglong(99)));
}

// A view built from scratch maps each document's winning leaf, whatever leaves it has.
TEST_F(ViewTest, aNewIndexMapsEachDocumentsWinner)
{
    struct Leaf
    {
        const char* rev;
        int n;
        bool deleted;
    };
    // A live leaf beats a deleted one whatever their generations; then the higher generation wins,
    // then the higher identifier. So 2-bbbb beats 2-aaaa, the live 2-aaaa beats the deleted
    // 3-cccc, and 4-0000 wins from the middle of its list, where taking the first or last leaf
    // would fail. With all its leaves deleted, a document has no winner and no row.
    const std::vector<std::pair<const char*, std::vector<Leaf>>> documents = {
        {"same-generation", {{"2-bbbb", 1, false}, {"2-aaaa", 2, false}}},
        {"deleted-newer", {{"3-cccc", 3, true}, {"2-aaaa", 4, false}}},
        {"three-leaves", {{"1-aaaa", 5, false}, {"4-0000", 6, false}, {"3-ffff", 7, false}}},
        {"all-deleted", {{"2-aaaa", 8, true}, {"1-bbbb", 9, true}}},
        {"one", {{"1-aaaa", 10, false}}},
    };
    for (const auto& [id, leaves] : documents)
        for (const Leaf& leaf : leaves) {
            QVariantMap properties{{"_id", QString::fromLatin1(id)},
                                   {"_rev", QString::fromLatin1(leaf.rev)},
                                   {"n", leaf.n}};
            if (leaf.deleted)
                properties.insert("_deleted", true);
            // An empty history gives the revision no parent, so each leaf stands on a branch of
            // its own and the document is left in conflict.
            ASSERT_TRUE(db->forceInsert(properties, {})) << id << " " << leaf.rev;
        }
    // Created only after all the leaves are stored, so the index is built from the finished
    // conflicts and does not follow them one by one.
    auto view = db->view(QStringLiteral("numbers"));
    defineNumbers(*view, QStringLiteral("1"));
    Query query(view);
    QMap<QString, QVariant> indexed;
    for (const auto& row : run(query))
        indexed.insert(row.documentID, row.key);
    // What the database itself calls the winner, gathered without the view. The fixed values
    // checked further down keep the two from agreeing on a wrong leaf.
    QMap<QString, QVariant> winners;
    for (const auto& [id, leaves] : documents)
        if (const auto document = db->existingDocument(QString::fromLatin1(id)))
            winners.insert(document->documentID(), document->properties().value("n"));
    EXPECT_EQ(indexed, winners);
    EXPECT_EQ(winners.value("same-generation"), QVariant(qlonglong(1)));
    EXPECT_EQ(winners.value("deleted-newer"), QVariant(qlonglong(4)));
    EXPECT_EQ(winners.value("three-leaves"), QVariant(qlonglong(6)));
    EXPECT_FALSE(winners.contains("all-deleted"));
}

// The view object outlives the transaction that created it, while its entry in the file does not.
// Using it afterwards must enter it again rather than write rows for a view the file does not
// know.
TEST_F(ViewTest, viewCreatedInARolledBackTransactionIsDefinedAgain)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    std::shared_ptr<View> view;
    db->inTransaction([&] {
        view = db->view(QStringLiteral("numbers"));
        // Returning false rolls the transaction back, and with it the creation of the view.
        return false;
    });
    ASSERT_TRUE(view);
    EXPECT_FALSE(db->existingView(QStringLiteral("numbers")));
    defineNumbers(*view, QStringLiteral("1"));
    EXPECT_EQ(view->totalRows(), 1);
    EXPECT_TRUE(db->existingView(QStringLiteral("numbers")));
}

// The update is only queued by the call and runs when the event loop next turns, so a caller that
// never returns to its event loop would not see it finish.
TEST_F(ViewTest, backgroundUpdateIndexesWithoutBlockingTheCaller)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    auto view = db->view(QStringLiteral("numbers"));
    defineNumbers(*view, QStringLiteral("1"));
    bool finished = false;
    bool outcome = false;
    // The callback writes to locals by reference, so they have to live until the events are
    // processed below.
    view->updateIndexInBackground([&](bool ok) {
        finished = true;
        outcome = ok;
    });
    EXPECT_FALSE(finished);
    // Asked before the loop turns: neither the callback nor the indexing may have happened inside
    // the call.
    EXPECT_TRUE(view->isStale());
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(outcome);
    EXPECT_FALSE(view->isStale());
    EXPECT_EQ(view->mapCallCount(), 1);
}

// A row that cannot be stored costs only itself: the map goes on, and what it emits next for the
// same document is kept.
TEST_F(ViewTest, rowsThatAreNotJSONAreSkippedWithAWarning)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    auto view = db->view(QStringLiteral("bad"));
    view->setMap(
        [](const QVariantMap&, const EmitFunction& emitRow) {
            emitRow(QVariant(QDate(2020, 1, 1)), QVariant());
            emitRow(QStringLiteral("good"), QVariant());
        },
        QStringLiteral("1"));
    // Has to stand before the query, because the map runs, and the warning comes, only while the
    // query updates the index.
    qvtest::ExpectWarning warning(QStringLiteral("not JSON"));
    Query query(view);
    const auto rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].key, QVariant(QStringLiteral("good")));
}

// A key with an order of its own: rows read back their plain key, in the order's order (equal
// orders by identifier), paged in that order; the count reduce and group levels follow it.
TEST_F(ViewTest, orderedKeysReadInTheirOwnOrder)
{
    // The order reverses the numbers, as a descending member would.
    for (int i = 0; i < 6; ++i)
        put(QStringLiteral("d%1").arg(i), props({{QStringLiteral("n"), i % 4}}));
    // The numbers are 0, 1, 2, 3, 0, 1 for d0 to d5, and the order is 100 less the number: 97 for
    // d3, 98 for d2, 99 for d1 and d5, 100 for d0 and d4. That is the sequence expected below,
    // with equal orders sorted by identifier.
    auto view = db->view(QStringLiteral("reversed"));
    view->setMapReduce(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            const int n = doc.value(QStringLiteral("n")).toInt();
            const QByteArray order = docstore::Collation::encodeKey(QVariantList{100 - n});
            // The key carries both parts: the list with the number is what a row reads back, the
            // encoded bytes only decide where it lies.
            emitRow(QVariant::fromValue(docstore::OrderedKey{QVariantList{n}, order}), n);
        },
        View::countReduce(), QStringLiteral("1"));
    Query query(view);
    // The view has a reduce, so without this the query would return a count in place of the single
    // rows.
    query.setMapOnly(true);
    auto rows = run(query);
    EXPECT_EQ(ids(rows), QStringList({"d3", "d2", "d1", "d5", "d0", "d4"}));
    EXPECT_EQ(rows.first().key, QVariant(QVariantList{qlonglong(3)}));
    // Counted in the key's own order: past d3 and d2, the next three are d1, d5 and d0.
    query.setSkip(2);
    query.setLimit(3);
    EXPECT_EQ(ids(run(query)), QStringList({"d1", "d5", "d0"}));

    Query counts(view);
    counts.setGroupLevel(1);
    // One group per number, from 3 down to 0, with 1, 1, 2 and 2 rows. In ascending order the
    // counts would be 2, 2, 1, 1, so the second group's count of 1 shows that the groups follow
    // the key's own order.
    const auto groups = run(counts);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[1].value.toLongLong(), 1);
    EXPECT_EQ(groups[2].value.toLongLong(), 2);
    // Without a group level the reduce runs over all rows and gives a single one.
    Query total(view);
    EXPECT_EQ(run(total).first().value.toLongLong(), 6);
}

// The view's row count is kept by the indexing (no walk over the rows): it must agree with
// the rows through edits that add, drop and replace several rows per document, deletions,
// purges, a new version and an emptied index; and a store whose views table predates the
// count gains it.
TEST_F(ViewTest, keptRowCountAgreesWithTheRows)
{
    // A table of views from before the kept count.
    ASSERT_TRUE(db->sql().exec("CREATE TABLE views (view_id INTEGER PRIMARY KEY, "
                               "name TEXT NOT NULL UNIQUE, version TEXT NOT NULL DEFAULT '', "
                               "lastsequence INTEGER NOT NULL DEFAULT 0)"));
    // A document with n tags gives n rows under the first map, so tags(0) makes one that is
    // indexed but has no row.
    auto tags = [](int n) {
        QVariantList list;
        for (int i = 0; i < n; ++i)
            list.append(QStringLiteral("t%1").arg(i));
        return props({{QStringLiteral("tags"), list}});
    };
    put(QStringLiteral("a"), tags(2));
    put(QStringLiteral("b"), tags(0));
    put(QStringLiteral("c"), tags(3));
    // The first use of views in this test, so it meets the table made above, which has no
    // total_rows column. The column must be added for the statement in storedCount to work at all.
    auto view = db->view(QStringLiteral("tags"));
    ASSERT_TRUE(view);
    auto defineTags = [&](const QString& version, bool onePerDocument) {
        view->setMap(
            [onePerDocument](const QVariantMap& doc, const EmitFunction& emitRow) {
                const QVariantList list = doc.value(QStringLiteral("tags")).toList();
                for (const QVariant& tag : list) {
                    emitRow(tag, QVariant());
                    if (onePerDocument)
                        break;
                }
            },
            version);
    };
    defineTags(QStringLiteral("1"), false);
    Query query(view);
    // Reads the column directly, past whatever the view holds in memory. A missing count comes
    // back as an empty variant and not as 0, so it cannot pass for the count of an empty index.
    auto storedCount = [&]() -> QVariant {
        auto s = db->sql().prepare("SELECT total_rows FROM views WHERE name='tags'");
        return s.step() && !s.isNull(0) ? QVariant(s.int64(0)) : QVariant();
    };

    // The steps build on each other and their order matters. The row counts run 5 (2 + 0 + 3), 7
    // (2 + 4 + 1), 5 without a, 1 without b, 6 with d's five, then 2 when the new version emits
    // one row for each of c and d. The last two steps change no document, so the count must come
    // back to 2 each time.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"first index", [] {}},
        {"more rows for one document, fewer for another",
         [&] {
             put(QStringLiteral("b"), [&] {
                 QVariantMap p = db->document(QStringLiteral("b"))->properties();
                 p.insert(QStringLiteral("tags"), QVariantList{"x", "y", "z", "w"});
                 return p;
             }());
             QVariantMap p = db->document(QStringLiteral("c"))->properties();
             p.insert(QStringLiteral("tags"), QVariantList{"only"});
             put(QStringLiteral("c"), p);
         }},
        {"deleted document",
         [&] { ASSERT_TRUE(db->document(QStringLiteral("a"))->deleteDocument()); }},
        {"purged document", [&] { ASSERT_TRUE(db->purgeDocument(QStringLiteral("b"))); }},
        {"new document after the purge", [&] { put(QStringLiteral("d"), tags(5)); }},
        {"new version", [&] { defineTags(QStringLiteral("2"), true); }},
        {"emptied index", [&] { ASSERT_TRUE(view->deleteIndex()); }},
        {"forgotten count",
         [&] { ASSERT_TRUE(db->sql().exec("UPDATE views SET total_rows=NULL")); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        // Runs first, so the index is up to date and the rows are really counted before the kept
        // number is compared with them.
        const qsizetype rows = run(query).size();
        EXPECT_EQ(view->totalRows(), rows);
        EXPECT_EQ(storedCount(), QVariant(qlonglong(rows)));
    }
}

// A renamed view keeps its rows, version and place in the changes: brought back after changes,
// only those are mapped; its old name is free for another view, and a name in use is refused.
TEST_F(ViewTest, aRenamedViewKeepsItsIndexAndCatchesUpOnlyOnChanges)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    put(QStringLiteral("b"), props({{QStringLiteral("n"), 2}}));
    auto view = db->view(QStringLiteral("numbers"));
    defineNumbers(*view, QStringLiteral("1"));
    ASSERT_EQ(view->totalRows(), 2);
    // The key identifies the view apart from its name. It tells below whether a lookup found this
    // index or another one made under the same name.
    const qlonglong key = view->viewKey();

    ASSERT_TRUE(db->view(QStringLiteral("taken")));
    QVError error;
    // The refusal must leave the view as it was, so its name is checked as well as the error.
    EXPECT_FALSE(view->rename(QStringLiteral("taken"), &error));
    EXPECT_EQ(error.code(), docstore::kConflict);
    EXPECT_EQ(view->name(), QStringLiteral("numbers"));

    ASSERT_TRUE(view->rename(QStringLiteral("numbers~kept")));
    EXPECT_EQ(view->name(), QStringLiteral("numbers~kept"));
    EXPECT_EQ(db->existingView(QStringLiteral("numbers~kept")), view);
    EXPECT_FALSE(db->existingView(QStringLiteral("numbers")));
    // The old name makes a new, empty view.
    auto fresh = db->view(QStringLiteral("numbers"));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->viewKey(), key);
    EXPECT_EQ(fresh->storedVersion(), QString());
    // The name has to be free again before the kept view can take it back; otherwise that rename
    // would be refused like the one to "taken".
    ASSERT_TRUE(fresh->deleteView());

    // Written while the view goes by its other name and nobody queries it, so it is the one change
    // left to catch up on.
    put(QStringLiteral("c"), props({{QStringLiteral("n"), 3}}));
    ASSERT_TRUE(view->rename(QStringLiteral("numbers")));
    EXPECT_EQ(view->viewKey(), key);
    EXPECT_EQ(view->storedVersion(), QStringLiteral("1"));
    // Looked up by name and not through the view at hand, to show that the name leads to the kept
    // rows again.
    Query query(db->existingView(QStringLiteral("numbers")));
    EXPECT_EQ(ids(run(query)), QStringList({"a", "b", "c"}));
    EXPECT_EQ(view->mapCallCount(), 3); // two at the build, then only the new document

    // Across a reopening the rows are still found under the name.
    manager->close();
    db = manager->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->allViewNames(), QStringList({"numbers", "taken"}));
    EXPECT_EQ(db->existingView(QStringLiteral("numbers"))->totalRows(), 3);
}

// A query that finds the index current remembers it until the file changes: every kind of
// change between two queries is still seen by the second.
TEST_F(ViewTest, aCurrentIndexStillSeesEveryLaterChange)
{
    // No case here asks the database to check for outside changes, so with no wait between polls
    // the query itself has to notice the other connection's write.
    db->setExternalChangePollInterval(0);
    // Each case has a view of its own documents: those whose "c" is the case's tag.
    const auto doc = [](const QString& tag, int n) {
        return props({{QStringLiteral("c"), tag}, {QStringLiteral("n"), n}});
    };
    struct Case
    {
        const char* name;
        // Receives the tag, to write documents that the case's view will list, and the view
        // itself, for the cases that empty or query it.
        std::function<void(const QString& tag, View&)> change;
        QStringList expected; // the identifiers, each after the tag
    };
    const std::vector<Case> cases = {
        {"a document added here",
         [&](const QString& tag, View&) { put(tag + QStringLiteral("added"), doc(tag, 5)); },
         {"a", "b", "added"}},
        {"a document added by another connection",
         [&](const QString& tag, View&) {
             // A second connection to the same file: the write does not pass through the database
             // object whose view remembers being current.
             auto other = manager->copy();
             auto second = other->databaseNamed(QStringLiteral("db-test"));
             ASSERT_TRUE(second->document(tag + QStringLiteral("theirs"))->putProperties(doc(tag, 7)));
             other->close();
         },
         {"a", "b", "theirs"}},
        {"the index emptied", [](const QString&, View& view) { ASSERT_TRUE(view.deleteIndex()); },
         {"a", "b"}},
        {"a write rolled back, then another under the same sequence",
         [&](const QString& tag, View& view) {
             // The query inside indexes the undone document and finds the index current at that
             // sequence. The rollback takes back the row and the sequence number, so the memory of
             // being current has to go too: the next write gets the same number, and a check by
             // number alone would miss it.
             db->inTransaction([&] {
                 put(tag + QStringLiteral("undone"), doc(tag, 3));
                 Query inside(view.shared_from_this());
                 EXPECT_EQ(run(inside).size(), 3);
                 return false;
             });
             Query afterRollback(view.shared_from_this());
             EXPECT_EQ(run(afterRollback).size(), 2);
             put(tag + QStringLiteral("later"), doc(tag, 4));
         },
         {"a", "b", "later"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database, and their views have no type filter, so each map also sees
        // the documents of earlier cases. The tag in "c" keeps those out, and as a prefix it keeps
        // identifiers and view names apart.
        const QString tag = QStringLiteral("case%1-").arg(++number);
        put(tag + QStringLiteral("a"), doc(tag, 1));
        put(tag + QStringLiteral("b"), doc(tag, 2));
        auto view = db->view(tag + QStringLiteral("numbers"));
        view->setMap(
            [tag](const QVariantMap& d, const EmitFunction& emitRow) {
                if (d.value(QStringLiteral("c")) == tag)
                    emitRow(d.value(QStringLiteral("n")), QVariant());
            },
            QStringLiteral("1"));
        Query first(view);
        ASSERT_EQ(run(first).size(), 2);
        // The first query builds the index, and this one finds it current. The change has to come
        // after both, or there would be nothing remembered for it to overturn.
        Query again(view);
        ASSERT_EQ(run(again).size(), 2); // answered from memory
        c.change(tag, *view);
        Query second(view);
        // Listed in key order, which is the order of "n": in the second case 1, 2 and 7 give
        // case2-a, case2-b and case2-theirs.
        QStringList expected;
        for (const QString& id : c.expected)
            expected.append(tag + id);
        EXPECT_EQ(ids(run(second)), expected);
    }
}

// The views are looked up from memory while nothing was written: a view that another
// connection defines, deletes or defines again in between is still seen as it is.
TEST_F(ViewTest, aViewDefinedOrDeletedByAnotherConnectionIsSeen)
{
    db->setExternalChangePollInterval(0);
    const QString name = QStringLiteral("shared");
    // Asked before the view exists, so that the miss could be remembered too; the other
    // connection's view must still be found afterwards.
    EXPECT_FALSE(db->existingView(name));
    auto other = manager->copy();
    auto second = other->databaseNamed(QStringLiteral("db-test"));
    auto theirs = second->view(name);
    ASSERT_TRUE(theirs);
    auto mine = db->existingView(name);
    ASSERT_TRUE(mine);
    // Equal keys mean that both connections stand on one view in the file, not on two of the same
    // name. With nothing written in between, a second lookup then returns the very same object.
    EXPECT_EQ(mine->viewKey(), theirs->viewKey());
    EXPECT_EQ(db->existingView(name), mine);

    ASSERT_TRUE(theirs->deleteView());
    EXPECT_FALSE(db->existingView(name));
    auto again = second->view(name);
    ASSERT_TRUE(again);
    // The view object from before the deletion is still held here. The lookup has to lead to the
    // view now in the file, so its key is compared with that of the one defined again.
    auto mineAgain = db->existingView(name);
    ASSERT_TRUE(mineAgain);
    EXPECT_EQ(mineAgain->viewKey(), again->viewKey());
    other->close();
}
