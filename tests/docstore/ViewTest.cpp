#include "ViewFixture.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Collation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QEventLoop>
#include <QtCore/QHash>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

using docstore::EmitFunction;
using docstore::Query;
using docstore::View;

namespace {

QVariantMap props(std::initializer_list<std::pair<QString, QVariant>> members)
{
    QVariantMap m;
    for (const auto& [k, v] : members)
        m.insert(k, v);
    return m;
}

// A map that counts its calls through the view's own counter and emits the "n" property.
void defineNumbers(View& view, const QString& version)
{
    view.setMap(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            emitRow(doc.value(QStringLiteral("n")), doc.value(QStringLiteral("_id")));
        },
        version);
}

// A companion view of documents of type "t": no key, each one's "n" as its value.
void defineCompactCompanion(View& view, const QString& type = QStringLiteral("t"))
{
    view.setDocumentType(type);
    view.setMap(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            emitRow(QVariant::fromValue(nullptr), QVariantList{doc.value(QStringLiteral("n"))});
        },
        QStringLiteral("1"));
}

// `view` reads its documents' "n" from the compact companion's rows, counting each decode.
void readNumbersFromCompanion(View& view, std::shared_ptr<View> companion, int& decoded)
{
    view.setSourceView(std::move(companion), [&decoded](const QByteArray& json) {
        ++decoded;
        return QVariantMap{
            {QStringLiteral("n"), docstore::CanonicalJSON::decode(json).toList().value(0)}};
    });
}

} // namespace

class ViewTest : public ViewFixture
{
};

TEST_F(ViewTest, indexUpdatesOnlyChangedDocumentsAndRebuildsOnNewVersion)
{
    for (int i = 0; i < 5; ++i)
        put(QStringLiteral("d%1").arg(i), props({{QStringLiteral("n"), i}}));
    auto view = db->view(QStringLiteral("numbers"));
    defineNumbers(*view, QStringLiteral("1"));
    EXPECT_EQ(view->totalRows(), 5);
    EXPECT_EQ(view->mapCallCount(), 5);

    // One change re-maps that document only; a deletion removes its rows without a map call.
    auto d1 = db->document(QStringLiteral("d1"));
    QVariantMap p = d1->properties();
    p.insert(QStringLiteral("n"), 10);
    ASSERT_TRUE(d1->putProperties(p));
    ASSERT_TRUE(db->document(QStringLiteral("d2"))->deleteDocument());
    Query query(view);
    const auto rows = run(query);
    EXPECT_EQ(view->mapCallCount(), 6);
    EXPECT_EQ(ids(rows), QStringList({"d0", "d3", "d4", "d1"}));
    EXPECT_EQ(rows.last().key, QVariant(qlonglong(10)));

    // Nothing changed: no map calls. Same version, new closure: the index is kept.
    run(query);
    defineNumbers(*view, QStringLiteral("1"));
    run(query);
    EXPECT_EQ(view->mapCallCount(), 6);

    defineNumbers(*view, QStringLiteral("2"));
    EXPECT_TRUE(view->isStale());
    EXPECT_EQ(run(query).size(), 4);
    EXPECT_EQ(view->mapCallCount(), 6 + 4);
    EXPECT_FALSE(view->isStale());
}

TEST_F(ViewTest, indexPersistsAcrossOpensAndEarlierViewsCanBeDeleted)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    put(QStringLiteral("b"), props({{QStringLiteral("n"), 2}}));
    defineNumbers(*db->view(QStringLiteral("numbers")), QStringLiteral("1"));
    ASSERT_EQ(db->view(QStringLiteral("numbers"))->totalRows(), 2);
    ASSERT_TRUE(db->view(QStringLiteral("other")));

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
    EXPECT_FALSE(query.run(&error));
    EXPECT_EQ(error.code(), docstore::kBadRequest);

    defineNumbers(*view, QStringLiteral("1"));
    put(QStringLiteral("c"), props({{QStringLiteral("n"), 3}}));
    EXPECT_EQ(run(query).size(), 3);
    EXPECT_EQ(view->mapCallCount(), 1); // only the new document

    ASSERT_TRUE(view->deleteView());
    EXPECT_TRUE(view->isDeleted());
    EXPECT_FALSE(db->existingView(QStringLiteral("numbers")));
    EXPECT_FALSE(query.run(&error));
    EXPECT_EQ(db->allViewNames(), QStringList({"other"}));
}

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

TEST_F(ViewTest, decodedKeyPathsAreAllTheMapSees)
{
    put(QStringLiteral("r1"),
        props({{"type", QStringLiteral("form-1")},
               {"big", QStringLiteral("x").repeated(1000)},
               {"values", props({{"f1", 1}, {"f2", props({{"deep", QVariantList{1, 2}}})},
                                 {"f3", QStringLiteral("skip me")}})}}));
    auto view = db->view(QStringLiteral("narrow"));
    view->setDocumentType(QStringLiteral("form-1"));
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
    seen.remove(QStringLiteral("_rev"));
    EXPECT_EQ(seen, props({{"_id", QStringLiteral("r1")},
                           {"type", QStringLiteral("form-1")},
                           {"values", props({{"f1", 1}, {"f2", props({{"deep", QVariantList{1, 2}}})}})}}));
}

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
    Query query(view);
    auto rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].key, QVariant(qlonglong(2)));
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
            ASSERT_TRUE(db->forceInsert(properties, {})) << id << " " << leaf.rev;
        }
    auto view = db->view(QStringLiteral("numbers"));
    defineNumbers(*view, QStringLiteral("1"));
    Query query(view);
    QMap<QString, QVariant> indexed;
    for (const auto& row : run(query))
        indexed.insert(row.documentID, row.key);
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

TEST_F(ViewTest, viewCreatedInARolledBackTransactionIsDefinedAgain)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    std::shared_ptr<View> view;
    db->inTransaction([&] {
        view = db->view(QStringLiteral("numbers"));
        return false;
    });
    ASSERT_TRUE(view);
    EXPECT_FALSE(db->existingView(QStringLiteral("numbers")));
    defineNumbers(*view, QStringLiteral("1"));
    EXPECT_EQ(view->totalRows(), 1);
    EXPECT_TRUE(db->existingView(QStringLiteral("numbers")));
}

TEST_F(ViewTest, backgroundUpdateIndexesWithoutBlockingTheCaller)
{
    put(QStringLiteral("a"), props({{QStringLiteral("n"), 1}}));
    auto view = db->view(QStringLiteral("numbers"));
    defineNumbers(*view, QStringLiteral("1"));
    bool finished = false;
    bool outcome = false;
    view->updateIndexInBackground([&](bool ok) {
        finished = true;
        outcome = ok;
    });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(view->isStale());
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(outcome);
    EXPECT_FALSE(view->isStale());
    EXPECT_EQ(view->mapCallCount(), 1);
}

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
    auto view = db->view(QStringLiteral("reversed"));
    view->setMapReduce(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            const int n = doc.value(QStringLiteral("n")).toInt();
            const QByteArray order = docstore::Collation::encodeKey(QVariantList{100 - n});
            emitRow(QVariant::fromValue(docstore::OrderedKey{QVariantList{n}, order}), n);
        },
        View::countReduce(), QStringLiteral("1"));
    Query query(view);
    query.setMapOnly(true);
    auto rows = run(query);
    EXPECT_EQ(ids(rows), QStringList({"d3", "d2", "d1", "d5", "d0", "d4"}));
    EXPECT_EQ(rows.first().key, QVariant(QVariantList{qlonglong(3)}));
    query.setSkip(2);
    query.setLimit(3);
    EXPECT_EQ(ids(run(query)), QStringList({"d1", "d5", "d0"}));

    Query counts(view);
    counts.setGroupLevel(1);
    const auto groups = run(counts);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[1].value.toLongLong(), 1);
    EXPECT_EQ(groups[2].value.toLongLong(), 2);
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
    auto tags = [](int n) {
        QVariantList list;
        for (int i = 0; i < n; ++i)
            list.append(QStringLiteral("t%1").arg(i));
        return props({{QStringLiteral("tags"), list}});
    };
    put(QStringLiteral("a"), tags(2));
    put(QStringLiteral("b"), tags(0));
    put(QStringLiteral("c"), tags(3));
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
    auto storedCount = [&]() -> QVariant {
        auto s = db->sql().prepare("SELECT total_rows FROM views WHERE name='tags'");
        return s.step() && !s.isNull(0) ? QVariant(s.int64(0)) : QVariant();
    };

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
    const qlonglong key = view->viewKey();

    ASSERT_TRUE(db->view(QStringLiteral("taken")));
    QVError error;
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
    ASSERT_TRUE(fresh->deleteView());

    put(QStringLiteral("c"), props({{QStringLiteral("n"), 3}}));
    ASSERT_TRUE(view->rename(QStringLiteral("numbers")));
    EXPECT_EQ(view->viewKey(), key);
    EXPECT_EQ(view->storedVersion(), QStringLiteral("1"));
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

// A view with a companion: the companion is brought up to date with it in one transaction,
// built first when it has no index (a file from before it), and a build from scratch maps
// the documents the companion's rows stand for, not their bodies; later changes are mapped
// from the documents as before.
TEST_F(ViewTest, aBuildFromScratchReadsTheCompanionsRows)
{
    for (int i = 0; i < 6; ++i)
        put(QStringLiteral("d%1").arg(i),
            props({{QStringLiteral("type"), QStringLiteral("t")},
                   {QStringLiteral("n"), i},
                   {QStringLiteral("bulk"), QString(200, u'x')}}));
    put(QStringLiteral("other"), props({{QStringLiteral("type"), QStringLiteral("u")},
                                        {QStringLiteral("n"), 99}}));
    auto companion = db->view(QStringLiteral("compact"));
    defineCompactCompanion(*companion);
    auto view = db->view(QStringLiteral("numbers"));
    view->setDocumentType(QStringLiteral("t"));
    // What the map saw of each document, by identifier.
    QHash<QString, QVariantMap> seen;
    view->setMap(
        [&seen](const QVariantMap& doc, const EmitFunction& emitRow) {
            seen.insert(doc.value(QStringLiteral("_id")).toString(), doc);
            emitRow(doc.value(QStringLiteral("n")), QVariant());
        },
        QStringLiteral("1"));
    int decoded = 0;
    readNumbersFromCompanion(*view, companion, decoded);
    const auto longs = [](std::initializer_list<qlonglong> values) {
        QVariantList out;
        for (const qlonglong v : values)
            out.append(v);
        return out;
    };
    const auto keys = [&] {
        Query query(view);
        QVariantList out;
        for (const auto& row : run(query))
            out.append(row.key);
        return out;
    };

    // The companion had no index: it is built from the bodies, then the view from its rows.
    EXPECT_EQ(keys(), longs({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(companion->mapCallCount(), 6);
    EXPECT_EQ(decoded, 6);
    EXPECT_FALSE(seen.value(QStringLiteral("d3")).contains(QStringLiteral("bulk")));
    EXPECT_FALSE(seen.value(QStringLiteral("d3")).contains(QStringLiteral("_rev")));
    EXPECT_EQ(companion->lastSequenceIndexed(), view->lastSequenceIndexed());

    // Changes reach both in one update, mapped from the documents.
    auto d1 = db->document(QStringLiteral("d1"));
    QVariantMap p = d1->properties();
    p.insert(QStringLiteral("n"), 10);
    ASSERT_TRUE(d1->putProperties(p));
    ASSERT_TRUE(db->document(QStringLiteral("d2"))->deleteDocument());
    put(QStringLiteral("d6"), props({{QStringLiteral("type"), QStringLiteral("t")},
                                     {QStringLiteral("n"), -1}}));
    EXPECT_EQ(keys(), longs({-1, 0, 3, 4, 5, 10}));
    EXPECT_EQ(decoded, 6);
    EXPECT_TRUE(seen.value(QStringLiteral("d6")).contains(QStringLiteral("_rev")));
    EXPECT_EQ(companion->totalRows(), 6);
    EXPECT_FALSE(companion->isStale());

    // A new version rebuilds from the companion's rows, which followed the changes.
    view->setMap(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            emitRow(-doc.value(QStringLiteral("n")).toLongLong(), QVariant());
        },
        QStringLiteral("2"));
    EXPECT_EQ(keys(), longs({-10, -5, -4, -3, 0, 1}));
    EXPECT_EQ(decoded, 12);

    // A companion of another document type is not used.
    companion->setDocumentType(QStringLiteral("u"));
    ASSERT_TRUE(view->deleteIndex());
    EXPECT_EQ(keys(), longs({-10, -5, -4, -3, 0, 1}));
    EXPECT_EQ(decoded, 12);
}

// A build from the companion's rows gives the rows a build from the documents gives, when the
// companion's rows lie scattered among another view's in the table and in another order than
// its index's: each of its rows is read once, and no row of the other view.
TEST_F(ViewTest, aBuildFromScatteredCompanionRowsMatchesABuildFromTheDocuments)
{
    // Identifiers that sort against the order the documents are made in.
    const auto id = [](int i) { return QStringLiteral("d%1").arg(99 - i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < 30; ++i)
        put(id(i), props({{QStringLiteral("type"), QStringLiteral("t")}, {QStringLiteral("n"), i % 7}}));
    put(QStringLiteral("other"), props({{QStringLiteral("type"), QStringLiteral("u")},
                                        {QStringLiteral("n"), 50}}));
    const auto emitN = [](const QVariantMap& doc, const EmitFunction& emitRow) {
        emitRow(doc.value(QStringLiteral("n")), doc.value(QStringLiteral("_id")));
    };
    auto companion = db->view(QStringLiteral("compact"));
    defineCompactCompanion(*companion);
    auto bystander = db->view(QStringLiteral("bystander"));
    bystander->setDocumentType(QStringLiteral("t"));
    defineNumbers(*bystander, QStringLiteral("1"));
    auto view = db->view(QStringLiteral("numbers"));
    view->setDocumentType(QStringLiteral("t"));
    view->setMap(emitN, QStringLiteral("1"));
    int decoded = 0;
    readNumbersFromCompanion(*view, companion, decoded);
    Query first(view);
    run(first);

    // Changes brought in turn into the companion and the other view: their new rows take
    // turns in the table.
    for (int round = 0; round < 3; ++round) {
        for (int i = round; i < 30; i += 3) {
            auto doc = db->document(id(i));
            QVariantMap p = doc->properties();
            p.insert(QStringLiteral("n"), (i * 5 + round) % 11);
            ASSERT_TRUE(doc->putProperties(p));
        }
        Query target(view);
        run(target);
        Query other(bystander);
        run(other);
    }

    // Rebuilt from the companion, and the same map over the documents.
    view->setMap(emitN, QStringLiteral("2"));
    decoded = 0;
    Query rebuilt(view);
    const auto fromCompanion = run(rebuilt);
    EXPECT_EQ(decoded, 30);
    auto reference = db->view(QStringLiteral("reference"));
    reference->setDocumentType(QStringLiteral("t"));
    reference->setMap(emitN, QStringLiteral("1"));
    Query plain(reference);
    const auto fromDocuments = run(plain);
    ASSERT_EQ(fromCompanion.size(), 30);
    ASSERT_EQ(fromCompanion.size(), fromDocuments.size());
    for (qsizetype i = 0; i < fromDocuments.size(); ++i) {
        EXPECT_EQ(fromCompanion[i].documentID, fromDocuments[i].documentID) << i;
        EXPECT_EQ(fromCompanion[i].key, fromDocuments[i].key) << i;
        EXPECT_EQ(fromCompanion[i].value, fromDocuments[i].value) << i;
    }
    EXPECT_EQ(view->totalRows(), 30);
}

// A build from the companion's rows gives the rows a build from the documents gives however
// its rows lie in the table: one long run of rows with a few changed ones after other views'
// rows, or most of them moved there, between other views' rows and with holes where rows were
// removed. Every document of the type once, a deleted one not, a conflicted one as its winner,
// no row of another view.
TEST_F(ViewTest, aBuildFromTheCompanionsRowsMatchesABuildFromTheDocumentsHoweverTheyLie)
{
    const auto emitN = [](const QVariantMap& doc, const EmitFunction& emitRow) {
        emitRow(doc.value(QStringLiteral("n")), doc.value(QStringLiteral("_id")));
    };
    struct Case
    {
        const char* what;
        int changed;
    };
    const Case cases[] = {{"a few changed", 2}, {"most changed", 25}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString tag = QString::number(++round);
        // Identifiers against the order of making.
        const auto id = [&](int i) {
            return QStringLiteral("d%1-%2").arg(tag).arg(29 - i, 2, 10, QLatin1Char('0'));
        };
        const QString type = QStringLiteral("t") + tag;
        for (int i = 0; i < 30; ++i)
            put(id(i), props({{QStringLiteral("type"), type}, {QStringLiteral("n"), i % 4}}));
        auto companion = db->view(QStringLiteral("compact") + tag);
        defineCompactCompanion(*companion, type);
        auto view = db->view(QStringLiteral("numbers") + tag);
        view->setDocumentType(type);
        view->setMap(emitN, QStringLiteral("1"));
        int decoded = 0;
        readNumbersFromCompanion(*view, companion, decoded);
        Query first(view);
        run(first);
        // Another view of the same documents, whose rows hold a value the companion's never do.
        auto other = db->view(QStringLiteral("other") + tag);
        other->setDocumentType(type);
        other->setMap(
            [](const QVariantMap& doc, const EmitFunction& emitRow) {
                const QVariantList value{QStringLiteral("not a number"),
                                         doc.value(QStringLiteral("n"))};
                emitRow(QVariant::fromValue(nullptr), value);
            },
            QStringLiteral("1"));
        Query otherRows(other);
        run(otherRows);
        // One at a time, each followed by queries: the companion's new rows and the other
        // views' take turns in the table.
        for (int i = 0; i < c.changed; ++i) {
            auto doc = db->document(id(i));
            QVariantMap p = doc->properties();
            p.insert(QStringLiteral("n"), 10 + i % 3);
            ASSERT_TRUE(doc->putProperties(p));
            Query between(view);
            run(between);
            Query otherBetween(other);
            run(otherBetween);
        }
        ASSERT_TRUE(db->document(id(29))->deleteDocument());
        ASSERT_TRUE(db->forceInsert(
            props({{"_id", id(28)}, {"_rev", "9-ffff"}, {"type", type}, {"n", 7}}), {}));
        Query caughtUp(view);
        run(caughtUp);

        view->setMap(emitN, QStringLiteral("2"));
        decoded = 0;
        Query rebuilt(view);
        const auto fromCompanion = run(rebuilt);
        EXPECT_EQ(decoded, 29);
        auto reference = db->view(QStringLiteral("reference") + tag);
        reference->setDocumentType(type);
        reference->setMap(emitN, QStringLiteral("1"));
        Query plain(reference);
        const auto fromDocuments = run(plain);
        ASSERT_EQ(fromDocuments.size(), 29);
        ASSERT_EQ(fromCompanion.size(), fromDocuments.size());
        for (qsizetype i = 0; i < fromDocuments.size(); ++i) {
            EXPECT_EQ(fromCompanion[i].documentID, fromDocuments[i].documentID) << i;
            EXPECT_EQ(fromCompanion[i].key, fromDocuments[i].key) << i;
            EXPECT_EQ(fromCompanion[i].value, fromDocuments[i].value) << i;
        }
        const auto winner = std::find_if(fromCompanion.cbegin(), fromCompanion.cend(),
                                         [&](const auto& row) { return row.documentID == id(28); });
        ASSERT_NE(winner, fromCompanion.cend());
        EXPECT_EQ(winner->key, QVariant(qlonglong(7)));
        EXPECT_EQ(view->totalRows(), 29);
    }
}

// An index built from scratch holds exactly the rows an index kept up to date one change at a
// time holds, in the same order: values of every kind and their ties, a document emitting one
// key twice (its rows keep the order they were emitted in), a deleted document and a
// conflicted one.
TEST_F(ViewTest, aBuildFromScratchHoldsTheRowsOfABuildChangeByChange)
{
    const auto define = [this](const QString& name) {
        auto view = db->view(name);
        view->setMap(
            [](const QVariantMap& doc, const EmitFunction& emitRow) {
                if (!doc.contains(QStringLiteral("x")))
                    return;
                const QVariant x = doc.value(QStringLiteral("x"));
                const QString id = doc.value(QStringLiteral("_id")).toString();
                emitRow(x, QVariantList{id, 0});
                if (doc.value(QStringLiteral("twice")).toBool())
                    emitRow(x, QVariantList{id, 1});
            },
            QStringLiteral("1"));
        return view;
    };
    auto stepwise = define(QStringLiteral("stepwise"));
    const auto keep = [&] {
        Query query(stepwise);
        run(query);
    };
    const QVariantList values{QVariant::fromValue(nullptr),
                              0,
                              -0.0,
                              2,
                              2,
                              2.5,
                              10,
                              QStringLiteral("10"),
                              QStringLiteral("9"),
                              QString(),
                              QStringLiteral("e"),
                              QStringLiteral("E"),
                              QString::fromUtf8("\xc3\xa9"),
                              QString::fromUtf8("Z\xc3\xbcrich"),
                              QStringLiteral("2026-12-12T03:22:18.000Z"),
                              QStringLiteral("2026-01-02T00:00:00.000Z"),
                              true,
                              QVariantList{1, QStringLiteral("a")},
                              QVariantMap{{QStringLiteral("k"), 1}}};
    // Identifiers against the order of making, so the order of the documents and of their
    // keys differ.
    for (qsizetype i = 0; i < values.size(); ++i) {
        put(QStringLiteral("d%1").arg(90 - i), props({{QStringLiteral("x"), values[i]}}));
        keep();
    }
    put(QStringLiteral("twice"), props({{QStringLiteral("x"), 2}, {QStringLiteral("twice"), true}}));
    put(QStringLiteral("none"), props({{QStringLiteral("y"), 1}}));
    put(QStringLiteral("gone"), props({{QStringLiteral("x"), 2}}));
    keep();
    ASSERT_TRUE(db->document(QStringLiteral("gone"))->deleteDocument());
    ASSERT_TRUE(db->forceInsert(props({{"_id", "torn"}, {"_rev", "2-aaaa"}, {"x", 3}}), {}));
    keep();
    ASSERT_TRUE(db->forceInsert(props({{"_id", "torn"}, {"_rev", "2-bbbb"}, {"x", 2}}), {}));
    keep();

    auto whole = define(QStringLiteral("whole"));
    Query fromScratch(whole);
    Query changeByChange(stepwise);
    const auto built = run(fromScratch);
    const auto kept = run(changeByChange);
    EXPECT_EQ(whole->mapCallCount(), values.size() + 3);
    ASSERT_EQ(built.size(), values.size() + 3);
    ASSERT_EQ(built.size(), kept.size());
    for (qsizetype i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built[i].documentID, kept[i].documentID) << i;
        EXPECT_EQ(built[i].key, kept[i].key) << i;
        EXPECT_EQ(built[i].value, kept[i].value) << i;
    }
    // The document that emits its key twice: its rows in the order it emitted them, after the
    // other rows of that key whose identifiers come first, and the conflict's winner among them.
    QStringList twos;
    for (const auto& row : built)
        if (row.key == QVariant(qlonglong(2)))
            twos.append(row.value.toList().value(0).toString() + u'/' +
                        row.value.toList().value(1).toString());
    EXPECT_EQ(twos, QStringList({"d86/0", "d87/0", "torn/0", "twice/0", "twice/1"}));
    EXPECT_EQ(whole->totalRows(), values.size() + 3);
}

// A list's first page after a launch reads its rows' table pages from disk: a small view
// built from scratch has its rows stored in the order it lists them, not the documents'
// order, so that page is a few consecutive table pages rather than one per row.
TEST_F(ViewTest, aSmallBuildFromScratchStoresItsRowsInKeyOrder)
{
    for (int i = 0; i < 200; ++i)
        put(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')),
            props({{QStringLiteral("k"), (i * 37) % 101}, {QStringLiteral("v"), i}}));
    auto view = keyedView(QStringLiteral("scattered"), QStringLiteral("k"));
    Query query(view);
    query.setMapOnly(true);
    const auto rows = run(query);
    ASSERT_EQ(rows.size(), 200);
    docstore::Statement stored = db->sql().prepare(
        "SELECT rowid FROM maps WHERE view_id=? ORDER BY key, docid");
    stored.bind(1, view->viewKey());
    QList<qlonglong> rowIDs;
    while (stored.step())
        rowIDs.append(stored.int64(0));
    ASSERT_EQ(rowIDs.size(), 200);
    EXPECT_TRUE(std::is_sorted(rowIDs.begin(), rowIDs.end()));
}

// The documents an index will have rows for, known from its stale rows and the documents
// changed since, without writing any row: the same as the index brought up to date.
TEST_F(ViewTest, theDocumentsWithRowsAreKnownWithoutWritingTheChangedOnes)
{
    const auto item = [](bool listed, int n, const char* type = "item") {
        return props({{QStringLiteral("type"), QString::fromLatin1(type)},
                      {QStringLiteral("listed"), listed},
                      {QStringLiteral("n"), n}});
    };
    const auto define = [](View& view) {
        view.setDocumentType(QStringLiteral("item"));
        view.setMap(
            [](const QVariantMap& doc, const EmitFunction& emitRow) {
                if (doc.value(QStringLiteral("listed")).toBool())
                    emitRow(doc.value(QStringLiteral("n")), QVariant());
            },
            QStringLiteral("1"));
    };
    const auto change = [this](const char* id, const QVariantMap& members) {
        auto document = db->document(QString::fromLatin1(id));
        QVariantMap p = document->properties();
        for (auto it = members.begin(); it != members.end(); ++it)
            p.insert(it.key(), it.value());
        ASSERT_TRUE(document->putProperties(p)) << id;
    };
    put(QStringLiteral("a"), item(true, 1));
    put(QStringLiteral("b"), item(true, 2));
    put(QStringLiteral("c"), item(false, 3));
    put(QStringLiteral("d"), item(true, 4));
    put(QStringLiteral("e"), item(true, 5));
    put(QStringLiteral("x"), item(true, 6, "other"));
    put(QStringLiteral("y"), item(true, 7));
    auto view = db->view(QStringLiteral("listed"));
    define(*view);
    ASSERT_EQ(view->totalRows(), 5);

    put(QStringLiteral("f"), item(true, 8));
    put(QStringLiteral("g"), item(false, 9));
    ASSERT_TRUE(db->document(QStringLiteral("a"))->deleteDocument());
    change("b", {{QStringLiteral("listed"), false}});
    change("c", {{QStringLiteral("listed"), true}});
    change("d", {{QStringLiteral("n"), 40}});
    change("x", {{QStringLiteral("type"), QStringLiteral("item")}});
    change("y", {{QStringLiteral("type"), QStringLiteral("other")}});
    // A conflicting leaf that wins and is not listed.
    ASSERT_TRUE(db->forceInsert(props({{"_id", "e"}, {"_rev", "9-ffff"}, {"type", "item"}, {"listed", false}}),
                                {"9-ffff"}));
    const QStringList expected{"c", "d", "f", "x"};

    const View::RowsTest listed = [](const QVariantMap& doc) {
        return doc.value(QStringLiteral("listed")).toBool();
    };
    // The test given every property, only the one it reads, or the map function itself.
    for (const auto& [test, paths] : {std::pair{listed, QStringList()}, std::pair{listed, QStringList{"listed"}},
                                      std::pair{View::RowsTest(), QStringList()}}) {
        QVError error;
        auto found = view->documentIDsWithRows(test, paths, &error);
        ASSERT_TRUE(found) << error.description().toStdString();
        std::sort(found->begin(), found->end());
        EXPECT_EQ(*found, expected) << (test ? "with the test" : "through the map") << paths.size();
        EXPECT_TRUE(view->isStale());
    }

    // Properties known from memory at a document's current revision stand in for its body;
    // known at any other revision they are not used.
    struct Known
    {
        QString revision;
        QVariantMap properties;
    };
    QHash<QString, Known> memory;
    for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "x", "y"}) {
        auto document = db->document(QString::fromLatin1(id));
        if (document && !document->isDeleted())
            memory.insert(QString::fromLatin1(id), {document->currentRevisionID(), document->userProperties()});
    }
    int answered = 0;
    const View::KnownProperties known = [&](const QString& id, const QString& revision) -> std::optional<QVariantMap> {
        const auto it = memory.constFind(id);
        if (it == memory.cend() || it->revision != revision)
            return std::nullopt;
        ++answered;
        return it->properties;
    };
    const auto withMemory = [&](const QStringList& paths) {
        QVError error;
        auto found = view->documentIDsWithRows(listed, paths, &error, known);
        EXPECT_TRUE(found) << error.description().toStdString();
        QStringList sorted = found.value_or(QStringList());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    for (const QStringList& paths : {QStringList(), QStringList{"listed"}}) {
        answered = 0;
        EXPECT_EQ(withMemory(paths), expected) << paths.size();
        EXPECT_EQ(answered, 8) << "every changed, undeleted document";
    }
    // Answers are taken as given (here made to disagree with the bodies, to show which is read).
    memory[QStringLiteral("c")].properties.insert(QStringLiteral("listed"), false);
    memory[QStringLiteral("g")].properties.insert(QStringLiteral("listed"), true);
    memory[QStringLiteral("x")].properties.insert(QStringLiteral("type"), QStringLiteral("other"));
    memory[QStringLiteral("d")].revision = QStringLiteral("1-0000");
    memory[QStringLiteral("d")].properties.insert(QStringLiteral("listed"), false);
    memory[QStringLiteral("f")].revision = QStringLiteral("1-0000");
    memory[QStringLiteral("f")].properties.insert(QStringLiteral("listed"), false);
    EXPECT_EQ(withMemory({"listed"}), (QStringList{"d", "f", "g"}));
    EXPECT_TRUE(view->isStale());

    Query query(view);
    QStringList indexed = ids(run(query));
    std::sort(indexed.begin(), indexed.end());
    EXPECT_EQ(indexed, expected);

    // A view with no rows yet, and one whose rows are of another version, look at every
    // document.
    auto fresh = db->view(QStringLiteral("fresh"));
    define(*fresh);
    view->setMap(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            if (!doc.value(QStringLiteral("listed")).toBool())
                emitRow(doc.value(QStringLiteral("n")), QVariant());
        },
        QStringLiteral("2"));
    const View::RowsTest unlisted = [](const QVariantMap& doc) {
        return !doc.value(QStringLiteral("listed")).toBool();
    };
    for (const auto& [v, test, want] :
         {std::tuple{fresh, listed, expected}, std::tuple{view, unlisted, QStringList{"b", "e", "g"}}}) {
        auto found = v->documentIDsWithRows(test);
        ASSERT_TRUE(found) << v->name().toStdString();
        std::sort(found->begin(), found->end());
        EXPECT_EQ(*found, want) << v->name().toStdString();
        EXPECT_TRUE(v->isStale());
        Query all(v);
        QStringList rows = ids(run(all));
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, want) << v->name().toStdString();
    }
}

// A query that finds the index current remembers it until the file changes: every kind of
// change between two queries is still seen by the second.
TEST_F(ViewTest, aCurrentIndexStillSeesEveryLaterChange)
{
    db->setExternalChangePollInterval(0);
    // Each case has a view of its own documents: those whose "c" is the case's tag.
    const auto doc = [](const QString& tag, int n) {
        return props({{QStringLiteral("c"), tag}, {QStringLiteral("n"), n}});
    };
    struct Case
    {
        const char* name;
        std::function<void(const QString& tag, View&)> change;
        QStringList expected; // the identifiers, each after the tag
    };
    const std::vector<Case> cases = {
        {"a document added here",
         [&](const QString& tag, View&) { put(tag + QStringLiteral("added"), doc(tag, 5)); },
         {"a", "b", "added"}},
        {"a document added by another connection",
         [&](const QString& tag, View&) {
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
        Query again(view);
        ASSERT_EQ(run(again).size(), 2); // answered from memory
        c.change(tag, *view);
        Query second(view);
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
    EXPECT_FALSE(db->existingView(name));
    auto other = manager->copy();
    auto second = other->databaseNamed(QStringLiteral("db-test"));
    auto theirs = second->view(name);
    ASSERT_TRUE(theirs);
    auto mine = db->existingView(name);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->viewKey(), theirs->viewKey());
    EXPECT_EQ(db->existingView(name), mine);

    ASSERT_TRUE(theirs->deleteView());
    EXPECT_FALSE(db->existingView(name));
    auto again = second->view(name);
    ASSERT_TRUE(again);
    auto mineAgain = db->existingView(name);
    ASSERT_TRUE(mineAgain);
    EXPECT_EQ(mineAgain->viewKey(), again->viewKey());
    other->close();
}
