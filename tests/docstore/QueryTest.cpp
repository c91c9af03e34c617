/*
 * Checks queries over views: key ranges, exact keys, reducing, sorting, paging, full-text search
 * and bounding boxes. One fixture stores eight documents with array keys, the other five texts,
 * and each builds a view that its tests query. Many tests change a single Query object step by
 * step, so a setting stays in force until it is set again, and the order of the steps matters. The
 * paging, walking and counting tests compare a faster route with the rows a plain run gives.
 */
#include "ViewFixture.h"

#include "docstore/Collation.h"
#include "docstore/Document.h"

using docstore::EmitFunction;
using docstore::GeoRect;
using docstore::Query;
using docstore::QueryRow;
using docstore::SortDescriptor;
using docstore::View;

namespace {

// This is a valid QVariant that holds null, which differs from a default QVariant that holds
// nothing. An ungrouped reduce gives such a null as its key.
QVariant nullQuery()
{
    return QVariant::fromValue(nullptr);
}

// Keeps the order of the rows, so comparing two results also compares their order.
QVariantList keysOf(const QList<QueryRow>& rows)
{
    QVariantList keys;
    for (const auto& row : rows)
        keys.append(row.key);
    return keys;
}

} // namespace

// Documents whose "k" is an array key [group, item]: the shape of the link and records views.
class QueryTest : public ViewFixture
{
protected:
    // The documents go in out of key order, so sorted results can't come from the order of
    // writing. Ordered by key the rows are x4, x1, x2, x3, x5, y1, y2, y3, which is the list most
    // expected values below are taken from. The group form-10 is there to show that a range over
    // form-1 compares whole members and not the beginning of the text.
    void SetUp() override
    {
        ViewFixture::SetUp();
        const struct
        {
            const char* id;
            QVariantList key;
        } docs[] = {
            {"x3", {"form-1", 2}},  {"x1", {"form-1", 1}},
            {"x2", {"form-1", 1}}, // an equal key: document identifier order
            {"x4", {"form-1"}},     {"x5", {"form-1", QStringLiteral("z"), 9}},
            {"y1", {"form-10", 1}}, {"y2", {"form-2", 1}},
            {"y3", {"form-2", 2}},
        };
        db->inTransaction([&] {
            for (const auto& d : docs)
                put(QString::fromLatin1(d.id), {{QStringLiteral("k"), d.key},
                                                {QStringLiteral("v"), QString::fromLatin1(d.id)}});
            return true;
        });
        view = keyedView(QStringLiteral("links"), QStringLiteral("k"));
    }

    std::shared_ptr<View> view;
};

TEST_F(QueryTest, prefixRangeCoversExactlyOneGroupInKeyThenIdentifierOrder)
{
    Query query(view);
    query.setMapOnly(true);
    // A shorter array sorts before a longer one with the same beginning, so [form-1] is the lowest
    // key of the group. In the end key the empty object sorts after numbers and texts, which puts
    // it past [form-1, "z", 9] but still before form-10.
    query.setStartKey(QVariantList{"form-1"});
    query.setEndKey(QVariantList{"form-1", QVariantMap{}});
    const auto rows = run(query);
    EXPECT_EQ(ids(rows), QStringList({"x4", "x1", "x2", "x3", "x5"}));
    EXPECT_EQ(rows[1].value, QVariant(QStringLiteral("x1")));
    EXPECT_EQ(rows[1].keyAtIndex(1), QVariant(qlonglong(1)));

    // Descending order starts at the high end, so the two bounds change places. Left as they were,
    // they would describe an empty range.
    query.setDescending(true);
    query.setStartKey(QVariantList{"form-1", QVariantMap{}});
    query.setEndKey(QVariantList{"form-1"});
    EXPECT_EQ(ids(run(query)), QStringList({"x5", "x3", "x2", "x1", "x4"}));

    query.setDescending(false);
    // The range holds x1, x2 and x3. Skipping one leaves x2 and x3, which also shows that skip can
    // begin in the middle of equal keys.
    query.setStartKey(QVariantList{"form-1", 1});
    query.setEndKey(QVariantList{"form-1", 2}); // both ends included
    query.setSkip(1);
    query.setLimit(2);
    EXPECT_EQ(ids(run(query)), QStringList({"x2", "x3"}));
}

TEST_F(QueryTest, exactKeysComeInTheOrderGiven)
{
    Query query(view);
    query.setMapOnly(true);
    // The given order wins over key order, so y3 comes first. Rows that share a key come by
    // identifier, and a key without rows adds nothing.
    query.setKeys({QVariantList{"form-2", 2}, QVariantList{"form-1", 1}, QVariantList{"none"}});
    EXPECT_EQ(ids(run(query)), QStringList({"y3", "x1", "x2"}));
}

TEST_F(QueryTest, prefetchReadsDocumentsWithTheRows)
{
    Query query(view);
    query.setMapOnly(true);
    query.setKeys({QVariant(QVariantList{"form-2", 1})});
    auto rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    // Without prefetch the row carries no properties, yet document() can still fetch the document
    // afterwards.
    EXPECT_FALSE(rows[0].hasDocumentProperties);
    ASSERT_TRUE(rows[0].document());
    EXPECT_EQ(rows[0].document()->documentID(), QStringLiteral("y2"));

    query.setPrefetch(true);
    rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_TRUE(rows[0].hasDocumentProperties);
    EXPECT_EQ(rows[0].documentProperties.value("v"), QVariant(QStringLiteral("y2")));
    EXPECT_EQ(rows[0].documentProperties.value("_id"), QVariant(QStringLiteral("y2")));
    // The prefetched properties include the identifier and the current revision, not just what the
    // document was given.
    EXPECT_EQ(rows[0].documentProperties.value("_rev"),
              QVariant(db->document("y2")->currentRevisionID()));
    EXPECT_FALSE(rows[0].documentHasAttachments);
}

TEST_F(QueryTest, rowsLeaveOutKeysOrValuesNobodyReadsButSortingStillSeesThem)
{
    Query query(view);
    query.setMapOnly(true);
    // With no end key the range runs to the end of the view, which leaves the two form-2 rows.
    query.setStartKey(QVariantList{"form-2"});
    query.setReadsKeys(false);
    auto rows = run(query);
    ASSERT_EQ(ids(rows), QStringList({"y2", "y3"}));
    EXPECT_FALSE(rows[0].key.isValid());
    EXPECT_EQ(rows[0].value, QVariant(QStringLiteral("y2")));
    // The sequence comes with the row even when its key is left out.
    EXPECT_EQ(rows[1].sequence, db->document("y3")->currentRevision()->sequence());

    query.setReadsKeys(true);
    query.setReadsValues(false);
    rows = run(query);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].key, QVariant(QVariantList{"form-2", 1}));
    EXPECT_FALSE(rows[0].value.isValid());

    // The sort needs member 1 of keys that the caller doesn't want. The rows still come as
    // [form-2, 2] before [form-2, 1], so the query has to read the keys for itself.
    query.setReadsKeys(false);
    query.setSortDescriptors({SortDescriptor::forKeyMember(1, false)});
    EXPECT_EQ(ids(run(query)), QStringList({"y3", "y2"}));
}

TEST_F(QueryTest, countingReduceUngroupedAndByGroupLevel)
{
    Query query(view);
    // A new query reduces by default. All eight rows become one, with a null key and no document,
    // since it stands for no single document.
    auto rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].key, nullQuery());
    EXPECT_EQ(rows[0].value, QVariant(qlonglong(8)));
    EXPECT_FALSE(rows[0].document());

    query.setStartKey(QVariantList{"form-2"});
    query.setEndKey(QVariantList{"form-2", QVariantMap{}});
    EXPECT_EQ(run(query)[0].value, QVariant(qlonglong(2)));
    // An empty range gives no row at all, not a row with a count of 0. Callers must check for that
    // before they read the first row.
    query.setStartKey(QVariantList{"nothing"});
    query.setEndKey(QVariantList{"nothing", QVariantMap{}});
    EXPECT_TRUE(run(query).isEmpty());

    // Empty values remove both bounds, so the groups below cover the whole view.
    query.setStartKey({});
    query.setEndKey({});
    query.setGroupLevel(1);
    rows = run(query);
    // Text collates character by character: "form-10" comes before "form-2".
    EXPECT_EQ(keysOf(rows), QVariantList({QVariantList{"form-1"}, QVariantList{"form-10"},
                                          QVariantList{"form-2"}}));
    QVariantList counts;
    for (const auto& row : rows)
        counts.append(row.value);
    // The counts add up to the eight rows of the view.
    EXPECT_EQ(counts, QVariantList({qlonglong(5), qlonglong(1), qlonglong(2)}));

    // The groups themselves are reversed, while each count stays with its key.
    query.setDescending(true);
    rows = run(query);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].key, QVariant(QVariantList{"form-2"}));
    EXPECT_EQ(rows[0].value, QVariant(qlonglong(2)));
    EXPECT_EQ(rows[2].value, QVariant(qlonglong(5)));
    query.setDescending(false);

    // Level 2: [form-1] stands alone, the two [form-1, 1] rows meet, [form-1, "z", 9] is cut.
    query.setGroupLevel(2);
    // The start is still open from above. That is enough here because form-1 is the first group in
    // the view.
    query.setEndKey(QVariantList{"form-1", QVariantMap{}});
    rows = run(query);
    EXPECT_EQ(keysOf(rows), QVariantList({QVariantList{"form-1"}, QVariantList{"form-1", 1},
                                          QVariantList{"form-1", 2}, QVariantList{"form-1", "z"}}));
    // This group joins x1 and x2, the two documents with an equal key.
    EXPECT_EQ(rows[1].value, QVariant(qlonglong(2)));

    // Keys only: the same groups, no counts.
    query.setGroupKeysOnly(true);
    const auto keyRows = run(query);
    EXPECT_EQ(keysOf(keyRows), keysOf(rows));
    EXPECT_TRUE(keyRows[1].value.isNull());
    query.setGroupKeysOnly(false);

    // Map-only switches reducing off even though the group level is still 2, so the five single
    // rows come back.
    query.setMapOnly(true);
    EXPECT_EQ(run(query).size(), 5);
}

TEST_F(QueryTest, customReduceSeesEveryValueOfItsGroup)
{
    // Replaces the map of the view made in SetUp as well as adding a reduce. The new key is the
    // bare first member, for example form-2 in place of [form-2, 1]. The changed version text goes
    // with the changed functions, so rows built by the old map must not be used.
    view->setMapReduce(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            emitRow(doc.value("k").toList().value(0), doc.value("v"));
        },
        [](const QVariantList&, const QVariantList& values) {
            // Joining texts shows which values arrived and in what order, which a count could not.
            QStringList texts;
            for (const auto& v : values)
                texts.append(v.toString());
            return QVariant(texts.join(','));
        },
        QStringLiteral("joined"));
    Query query(view);
    query.setGroupLevel(1);
    // Exact keys and grouping work together: the reduce gets the values of y2 and y3 and none from
    // the other groups.
    query.setKeys({QStringLiteral("form-2")});
    const auto rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value, QVariant(QStringLiteral("y2,y3")));
}

TEST_F(QueryTest, sortDescriptorsOrderRowsBeforeSkipAndLimit)
{
    Query query(view);
    query.setMapOnly(true);
    query.setSortDescriptors({SortDescriptor::forKeyMember(1, false),
                              SortDescriptor{QStringLiteral("documentID"), true, {}}});
    // key[1] descending: "z", then 2, then 1, then the missing member (nullQuery); ties in
    // identifier order through the second descriptor.
    EXPECT_EQ(ids(run(query)), QStringList({"x5", "x3", "y3", "x1", "x2", "y1", "y2", "x4"}));
    // Skip and limit count in the sorted list: x5 is passed over, then x3 and y3 are taken.
    // Cutting the rows before the sort would pick others.
    query.setSkip(1);
    query.setLimit(2);
    EXPECT_EQ(ids(run(query)), QStringList({"x3", "y3"}));

    // A comparator of the caller's replaces the collation.
    query.setSkip(0);
    // A limit of 0 means no limit.
    query.setLimit(0);
    query.setSortDescriptors(
        {SortDescriptor{QStringLiteral("value"), true, [](const QVariant& a, const QVariant& b) {
                            // Compares just the last character, so x1 and y1 tie on 1 and keep the
                            // order of the index, with x2 after them. The collation would have
                            // placed x2 before y1.
                            return QString::compare(a.toString().right(1), b.toString().right(1));
                        }}});
    EXPECT_EQ(ids(run(query)).mid(0, 3), QStringList({"x1", "y1", "x2"}));
}

TEST_F(QueryTest, equalKeysFromManyDocumentsStayInIdentifierOrder)
{
    db->inTransaction([&] {
        // The identifiers are written out of order, so the expected result can't come from the
        // order of writing.
        for (const char* id : {"m9", "m1", "m5", "m3"})
            put(QString::fromLatin1(id), {{QStringLiteral("k"), QStringLiteral("same")}});
        return true;
    });
    Query query(view);
    query.setMapOnly(true);
    query.setKeys({QStringLiteral("same")});
    EXPECT_EQ(ids(run(query)), QStringList({"m1", "m3", "m5", "m9"}));
}

namespace {
// The keys a query reads from and to.
struct QueryTestRange
{
    QVariant start;
    QVariant end;
};
} // namespace

// A row's place, counted over the index, is its index among the rows the same range reads:
// equal keys by identifier, the range's ends respected, nothing for a document outside it.
TEST_F(QueryTest, rowsBeforeADocumentCountsItsPlaceInTheRange)
{
    // The three ranges are the whole view, a group whose start leaves x4 out, and one that is open
    // at its end. In the second range the rows are x1, x2, x3 and x5, so x3 has two rows before
    // it, where in the whole view it has three.
    const QueryTestRange ranges[] = {
        {QVariant(), QVariant()},
        {QVariantList{"form-1", 1}, QVariantList{"form-1", QVariantMap{}}},
        {QVariantList{"form-10"}, QVariant()},
    };
    for (const auto& range : ranges) {
        Query query(view);
        query.setMapOnly(true);
        query.setStartKey(range.start);
        query.setEndKey(range.end);
        const QStringList listed = ids(run(query));
        for (const QString id : {"x1", "x2", "x3", "x4", "x5", "y1", "y2", "y3", "absent"}) {
            SCOPED_TRACE(qPrintable(id + QStringLiteral(" from ") + range.start.toString()));
            QVError error;
            const auto before = query.rowsBefore(id, &error);
            // No result has two meanings, told apart by the error. A document outside the range,
            // or one that doesn't exist, gives no place and leaves the error unset.
            if (listed.contains(id)) {
                ASSERT_TRUE(before);
                EXPECT_EQ(*before, listed.indexOf(id));
            } else {
                EXPECT_FALSE(before);
                EXPECT_FALSE(error.isSet());
            }
        }
    }

    // Places are counted in ascending order only, so a descending query is refused with an error
    // and gives no number.
    Query descending(view);
    descending.setDescending(true);
    QVError error;
    EXPECT_FALSE(descending.rowsBefore(QStringLiteral("x1"), &error));
    EXPECT_TRUE(error.isSet());
}

// A page read around a row is the page skip and limit read from the row's place: every row of
// each range, each distance ahead of it up to its place, short and long pages and no limit,
// equal keys told apart by identifier; values and keys read as the query asks.
TEST_F(QueryTest, rowsAroundADocumentAreThePageSkipAndLimitRead)
{
    const QueryTestRange ranges[] = {
        {QVariant(), QVariant()},
        {QVariantList{"form-1", 1}, QVariantList{"form-1", QVariantMap{}}},
    };
    for (const auto& range : ranges) {
        Query query(view);
        query.setMapOnly(true);
        query.setStartKey(range.start);
        query.setEndKey(range.end);
        const QStringList listed = ids(run(query));
        for (const QString& id : listed) {
            const int place = int(listed.indexOf(id));
            // A limit of 0 reads to the end of the range, and 20 is more than the view holds, so
            // the page is cut short by the range.
            for (const int limit : {0, 1, 2, 3, 20})
                for (int before = 0; before <= place; ++before) {
                    SCOPED_TRACE(qPrintable(QStringLiteral("%1 before %2 limit %3 from %4")
                                                .arg(id).arg(before).arg(limit)
                                                .arg(range.start.toString())));
                    Query paged(view);
                    paged.setMapOnly(true);
                    paged.setStartKey(range.start);
                    paged.setEndKey(range.end);
                    // In the whole view x3 has place 3. With one row ahead and a limit of 2 the
                    // skip is 2, and the page is x2, x3. The loop stops at place, so the skip
                    // can't become negative.
                    paged.setSkip(place - before);
                    paged.setLimit(limit);
                    const auto expected = run(paged);
                    QList<QueryRow> around;
                    QVError error;
                    ASSERT_TRUE(query.forEachRowAround(
                        id, before, limit,
                        [&](QueryRow& row) {
                            around.append(row);
                            return true;
                        },
                        &error))
                        << error.description().toStdString();
                    // This must stop the test on a difference, because the loop below uses one
                    // index for both lists.
                    ASSERT_EQ(ids(around), ids(expected));
                    for (qsizetype i = 0; i < around.size(); ++i) {
                        EXPECT_EQ(around[i].key, expected[i].key);
                        EXPECT_EQ(around[i].value, expected[i].value);
                    }
                }
        }
        QVError error;
        // An absent document is an error here, unlike in rowsBefore, because there is no row to
        // put the page around.
        EXPECT_FALSE(query.forEachRowAround(QStringLiteral("absent"), 0, 5,
                                            [](QueryRow&) { return true; }, &error));
        EXPECT_TRUE(error.isSet());
    }
}

// Stores five short texts and indexes them through one full-text view. The texts differ in plural,
// accents, word order and punctuation, so that each search rule has a document that shows it and
// one that doesn't.
class FullTextQueryTest : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        const std::pair<const char*, const char*> docs[] = {
            {"r1", "Invoices for March"},
            {"r2", "The invoice of the café"},
            {"r3", "Cafe Noir and more invoices"},
            {"r4", "e-mail OR phone - call \"now\" *"},
            {"r5", "nothing to see"},
        };
        for (const auto& [id, text] : docs)
            put(QString::fromLatin1(id), {{QStringLiteral("text"), QString::fromUtf8(text)}});
        view = db->view(QStringLiteral("fullTextView"));
        // Wrapping the text in FullTextKey is what marks the row for text search; a plain string
        // would be an ordinary key. The fixed value lets a test check that values come back with
        // the matches.
        view->setMap(
            [](const QVariantMap& doc, const EmitFunction& emitRow) {
                emitRow(QVariant::fromValue(docstore::FullTextKey{doc.value("text").toString()}),
                        QStringLiteral("form-1"));
            },
            QStringLiteral("1"));
    }

    QStringList search(const QString& text)
    {
        Query query(view);
        query.setFullTextQuery(text);
        return ids(run(query));
    }

    std::shared_ptr<View> view;
};

TEST_F(FullTextQueryTest, wordsPrefixesAndPhrases)
{
    // Words match whole: invoice finds r2 but not the plural in r1 and r3, which needs the star.
    // Several words must all occur, in any order, while a quoted phrase needs them side by side in
    // the order given. A star after a phrase applies to its last word, so "more invoice"* finds
    // "more invoices".
    const std::pair<QString, QStringList> cases[] = {
        {"invoice", {"r2"}},
        {"invoice*", {"r1", "r2", "r3"}},
        {"INVOI*", {"r1", "r2", "r3"}},
        {"cafe", {"r2", "r3"}}, // diacritics removed on both sides
        {"invoice* café", {"r2", "r3"}},
        {"\"cafe noir\"", {"r3"}},
        {"\"noir cafe\"", {}},
        {"\"more invoice\"*", {"r3"}},
        {"e-mail", {"r4"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(search(text), expected) << text.toStdString();

    Query query(view);
    query.setFullTextQuery(QStringLiteral("march"));
    query.setPrefetch(true);
    const auto rows = run(query);
    ASSERT_EQ(rows.size(), 1);
    // The key of a match is the original text as a plain string, not the wrapper that the map gave
    // out.
    EXPECT_EQ(rows[0].key, QVariant(QStringLiteral("Invoices for March")));
    EXPECT_EQ(rows[0].value, QVariant(QStringLiteral("form-1")));
    EXPECT_EQ(rows[0].documentProperties.value("text").toString(), rows[0].key.toString());

    // Without keys the matched texts are left out; values, bodies and sorting by key stay.
    query.setReadsKeys(false);
    const auto keyless = run(query);
    ASSERT_EQ(keyless.size(), 1);
    EXPECT_FALSE(keyless[0].key.isValid());
    EXPECT_EQ(keyless[0].value, QVariant(QStringLiteral("form-1")));
    EXPECT_TRUE(keyless[0].hasDocumentProperties);
    query.setFullTextQuery(QStringLiteral("invoice*"));
    // Keys are still switched off at this point, but the descriptor asks for them. The sort
    // therefore brings them back into the rows.
    query.setSortDescriptors({SortDescriptor{QStringLiteral("key"), false, {}}});
    const auto sorted = run(query);
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_TRUE(sorted[0].key.isValid()) << "sorting by key reads them";
    EXPECT_GT(sorted[0].key.toString(), sorted[2].key.toString());
}

// Another view's rows of the documents the full-text index finds: in that view's order (its
// keys, not the identifiers), each once though a document has several rows of text, within its
// range and limit, updated with the documents, and none when nothing searchable is left.
TEST_F(FullTextQueryTest, rowsOfAnotherViewForTheHitsComeInThatViewsOrder)
{
    // Ranks are added further down, after both views are set up, so each view has to pick up the
    // changed documents when it is queried.
    auto ordered = keyedView(QStringLiteral("byRank"), QStringLiteral("rank"));
    auto twice = db->view(QStringLiteral("twice"));
    twice->setMap(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            const QString text = doc.value("text").toString();
            // Two rows of text for each document, so a search for invoice* hits r1, r2 and r3
            // twice each. Joined without care, they would be listed twice.
            emitRow(QVariant::fromValue(docstore::FullTextKey{text}), 1);
            emitRow(QVariant::fromValue(docstore::FullTextKey{text + QStringLiteral(" again")}), 2);
        },
        QStringLiteral("1"));
    const std::pair<const char*, int> ranks[] = {{"r1", 3}, {"r2", 1}, {"r3", 2}, {"r4", 0}};
    for (const auto& [id, rank] : ranks) {
        auto document = db->document(QString::fromLatin1(id));
        // Starts from the stored properties because putProperties writes the whole set; with the
        // rank alone the text would be lost.
        QVariantMap properties = document->properties();
        properties.insert(QStringLiteral("rank"), rank);
        ASSERT_TRUE(document->putProperties(properties));
    }
    // The query runs on the ranked view, and the text view just decides which documents may
    // appear. By default the start is open and the limit is 0, so the full list comes back.
    const auto hits = [&](const std::shared_ptr<View>& text, const QString& term,
                          const QVariant& start = {}, int limit = 0) {
        Query query(ordered);
        query.setMapOnly(true);
        query.setStartKey(start);
        query.setLimit(limit);
        query.setFullTextDocuments(text, term);
        return ids(run(query));
    };
    // The ranks are 1 for r2, 2 for r3 and 3 for r1, so the order differs from that of the
    // identifiers.
    EXPECT_EQ(hits(view, QStringLiteral("invoice*")), QStringList({"r2", "r3", "r1"}));
    EXPECT_EQ(hits(twice, QStringLiteral("invoice*")), QStringList({"r2", "r3", "r1"}));
    // The word again stands in the second row of every text, so all ranked documents match,
    // beginning with r4 at rank 0.
    EXPECT_EQ(hits(twice, QStringLiteral("again")), QStringList({"r4", "r2", "r3", "r1"}));
    // The start key is a rank of the listed view and is included: from 2 on, r2 drops out.
    EXPECT_EQ(hits(view, QStringLiteral("invoice*"), 2), QStringList({"r3", "r1"}));
    EXPECT_EQ(hits(view, QStringLiteral("invoice*"), {}, 2), QStringList({"r2", "r3"}));
    EXPECT_EQ(hits(view, QStringLiteral("march")), QStringList({"r1"}));
    EXPECT_TRUE(hits(view, QStringLiteral("-")).isEmpty());
    // r5 has no rank: found by the text, it has no row to list.
    EXPECT_TRUE(hits(view, QStringLiteral("nothing")).isEmpty());

    auto r3 = db->document(QStringLiteral("r3"));
    QVariantMap properties = r3->properties();
    properties.insert(QStringLiteral("text"), QStringLiteral("paid"));
    ASSERT_TRUE(r3->putProperties(properties));
    // r3 still has its rank and its row in the ranked view. It goes because the text index no
    // longer finds it.
    EXPECT_EQ(hits(view, QStringLiteral("invoice*")), QStringList({"r2", "r1"}));
}

TEST_F(FullTextQueryTest, syntaxCharactersAreTextNotOperators)
{
    // A text typed by a user must not fail or change meaning because of its punctuation. Input
    // without a single word finds nothing, and what looks like an operator is searched for as a
    // word, so "invoice NOT march" needs all three.
    const std::pair<QString, QStringList> cases[] = {
        {"-", {}},
        {"*", {}},
        {"\"", {}},
        {"\"\"", {}},
        {"OR", {"r4"}},         // a word, not an operator
        {"phone OR march", {}}, // all three words must occur
        {"-invoice", {"r2"}},   // no exclusion
        {"invoice NOT march", {}},
        {"NEAR/2 call", {}},
        {"\"now\" -call", {"r4"}},
        {"nothing\"to see", {"r5"}}, // an unclosed quote runs to the end
        {"(invoice", {"r2"}},
        {"text:invoice", {}},
        {"^invoice*", {"r1", "r2", "r3"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(search(text), expected)
            << text.toStdString() << " -> " << Query::fullTextMatchExpression(text).toStdString();
    // Each word comes out in quotes of its own. The star inside the phrase and the leading hyphen
    // are dropped, while the star that ends c* is kept as a prefix mark.
    EXPECT_EQ(Query::fullTextMatchExpression(QStringLiteral("a \"b OR*\" -c*")),
              QStringLiteral("\"a\" \"b OR\" \"c*\""));
}

TEST_F(QueryTest, boundingBoxIncludesItsEdgesExactly)
{
    auto geo = db->view(QStringLiteral("geo"));
    geo->setMap(
        [](const QVariantMap& doc, const EmitFunction& emitRow) {
            // The documents of the fixture have no p and give no row, so the view holds points
            // alone.
            const QVariantMap p = doc.value("p").toMap();
            if (!p.isEmpty())
                emitRow(QVariant::fromValue(docstore::GeoPointKey{p.value("lon").toDouble(),
                                                                  p.value("lat").toDouble()}),
                        QVariant());
        },
        QStringLiteral("1"));
    // The two points outside miss the box by about 0.000000001 and 0.00000001 degrees. Numbers of
    // single precision can't tell these from the edges, so the test fails if the exact coordinates
    // are not compared.
    const struct
    {
        const char* id;
        double lon, lat;
    } points[] = {
        {"g-corner", 10.1, 20.3},       {"g-edge", 12.0, 20.3},
        {"g-inside", 11.0, 21.0},       {"g-justout", 10.099999999, 21.0},
        {"g-above", 11.0, 22.30000001}, {"g-maxcorner", 12.2, 22.3},
    };
    for (const auto& p : points)
        put(QString::fromLatin1(p.id),
            {{QStringLiteral("p"), QVariantMap{{"lon", p.lon}, {"lat", p.lat}}}});
    Query query(geo);
    // The sides are the lowest longitude and latitude, then the highest. Points that lie right on
    // a side or corner count as inside.
    query.setBoundingBox(GeoRect{10.1, 20.3, 12.2, 22.3});
    const auto rows = run(query);
    QStringList found = ids(rows);
    // The test relies on no order among the rows of a box, so it sorts the identifiers before
    // comparing.
    found.sort();
    EXPECT_EQ(found, QStringList({"g-corner", "g-edge", "g-inside", "g-maxcorner"}));
    // The key comes back as a map with a type and a pair of coordinates, not as the GeoPointKey
    // that was emitted.
    const QVariantMap key = rows[0].key.toMap();
    EXPECT_EQ(key.value("type"), QVariant(QStringLiteral("Point")));
    EXPECT_EQ(key.value("coordinates").toList().size(), 2);
    // Geo rows are not full-text rows: a text search of this view finds nothing.
    query.setBoundingBox(std::nullopt);
    query.setFullTextQuery(QStringLiteral("corner"));
    EXPECT_TRUE(run(query).isEmpty());
}

TEST_F(QueryTest, keysNestedBeyondTheDepthLimitAreRefused)
{
    // Wraps the number 1 in as many lists as asked, so nested(2) is [[1]].
    const auto nested = [](int depth) {
        QVariant key = 1;
        for (int i = 0; i < depth; ++i)
            key = QVariantList{key};
        return key;
    };
    const QVariant deepest = nested(docstore::Collation::kMaxDepth);
    const QVariant tooDeep = nested(docstore::Collation::kMaxDepth + 1);
    const QVariant farTooDeep = nested(20000);

    Query query(view);
    // The limit itself is still allowed; one list more is refused.
    query.setStartKey(deepest);
    EXPECT_TRUE(query.run());
    // Each way of giving a key is tried. The end key hides the deep value inside a map, and the
    // key list puts it after a harmless one, so the check has to look into maps and at every key
    // in the list.
    for (int which = 0; which < 3; ++which) {
        for (const QVariant& key : {tooDeep, farTooDeep}) {
            Query refused(view);
            if (which == 0)
                refused.setStartKey(key);
            else if (which == 1)
                refused.setEndKey(QVariantMap{{QStringLiteral("k"), key}});
            else
                refused.setKeys({QStringLiteral("form-1"), key});
            QVError error;
            EXPECT_FALSE(refused.run(&error)) << which;
            // The refusal is a bad request reported by the query, not an empty result.
            EXPECT_EQ(error.code(), 400) << which;
        }
    }
    // Encoding and comparing stop at the limit instead of recursing on.
    EXPECT_FALSE(docstore::Collation::encodeKey(farTooDeep).isEmpty());
    EXPECT_EQ(docstore::Collation::compare(farTooDeep, farTooDeep), 0);
    // Even a key beyond the limit keeps its place among the types: arrays sort after texts.
    EXPECT_GT(docstore::Collation::compare(tooDeep, QStringLiteral("a")), 0);
}

// A walk hands over exactly the rows run() returns, in the same order, whatever the query's
// shape (streamed as read, or read whole where rows are ordered or reduced afterwards), and
// stops where the visitor asks.
TEST_F(QueryTest, forEachRowWalksWhatRunReturnsAndStopsOnRequest)
{
    // Each shape changes a fresh map-only query, so a shape that wants reducing has to switch it
    // back on.
    struct Shape
    {
        const char* name;
        std::function<void(Query&)> set;
    };
    const Shape shapes[] = {
        {"whole range", [](Query&) {}},
        {"prefix range, descending",
         [](Query& q) {
             q.setStartKey(QVariantList{QStringLiteral("form-1"), QVariantMap()});
             q.setEndKey(QVariantList{QStringLiteral("form-1")});
             q.setDescending(true);
         }},
        {"skip and limit in SQL",
         [](Query& q) {
             // Passes over x4 and x1, then hands out x2, x3 and x5.
             q.setSkip(2);
             q.setLimit(3);
         }},
        {"exact keys",
         [](Query& q) {
             q.setKeys({QVariantList{QStringLiteral("form-2"), 2},
                        QVariantList{QStringLiteral("form-1"), 1}});
         }},
        {"exact keys with a limit", [](Query& q) {
             // The first key has two rows, which use up the limit, so y2 must not appear although
             // its key was asked for.
             q.setKeys({QVariantList{QStringLiteral("form-1"), 1}, QVariantList{QStringLiteral("form-2"), 1}});
             q.setLimit(2);
         }},
        {"sorted after reading",
         [](Query& q) { q.setSortDescriptors({SortDescriptor::forKeyMember(1, false)}); }},
        {"reduced by group", [](Query& q) {
             q.setMapOnly(false);
             q.setGroupLevel(1);
         }},
        {"values of the selected members only", [](Query& q) {
             q.setReadsKeys(false);
             q.setValueMembers(docstore::CanonicalJSON::KeySelection(QStringList{QStringLiteral("a")}));
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Query query(view);
        query.setMapOnly(true);
        shape.set(query);
        const QList<QueryRow> expected = run(query);
        // An empty result would make the comparisons below pass without checking anything.
        ASSERT_FALSE(expected.isEmpty());
        // Rows are copied out in the visitor, so the comparison doesn't depend on a row after its
        // visit.
        QList<QueryRow> walked;
        QVError error;
        ASSERT_TRUE(query.forEachRow(
            [&](QueryRow& row) {
                walked.append(row);
                return true;
            },
            &error))
            << error.description().toStdString();
        EXPECT_EQ(ids(walked), ids(expected));
        EXPECT_EQ(keysOf(walked), keysOf(expected));
        for (qsizetype i = 0; i < std::min(walked.size(), expected.size()); ++i)
            EXPECT_EQ(walked[i].value, expected[i].value) << i;

        int visited = 0;
        // The visitor returns false at the second row. The walk ends there and still counts as a
        // success, so a false return from forEachRow means an error and not an early stop.
        ASSERT_TRUE(query.forEachRow([&](QueryRow&) { return ++visited < 2; }));
        EXPECT_EQ(visited, std::min<qsizetype>(2, expected.size()));
    }

    // A deleted view is an error, not an empty walk.
    Query orphan(view);
    // The query was made while the view existed, so the failure has to be noticed when the walk
    // begins.
    ASSERT_TRUE(view->deleteView());
    QVError error;
    EXPECT_FALSE(orphan.forEachRow([](QueryRow&) { return true; }, &error));
    EXPECT_TRUE(error.isSet());
}

// The count of the whole view comes from the count the indexing keeps: it follows new rows,
// deleted and edited documents, a document leaving the view, and a purge (which forgets the
// kept count), always equal to counting the rows one by one.
TEST_F(QueryTest, wholeViewCountFollowsEveryChange)
{
    // Reduces the whole view without bounds, the case where the kept count can be used. A view
    // without rows gives no row, which is read as 0.
    const auto counted = [&] {
        Query query(view);
        const auto rows = run(query);
        return rows.isEmpty() ? qlonglong(0) : rows[0].value.toLongLong();
    };
    // Reads each row and counts them, as the independent figure to compare with.
    const auto walked = [&] {
        Query query(view);
        query.setMapOnly(true);
        return qlonglong(run(query).size());
    };
    // The changes build on one another, and the counts are compared after each. A kept count that
    // goes wrong is therefore reported at the change that caused it.
    const struct
    {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"as made", [] {}},
        {"a new row", [&] { put(QStringLiteral("z1"), {{QStringLiteral("k"), QVariantList{"form-3", 1}}}); }},
        {"rows written in one transaction",
         [&] {
             db->inTransaction([&] {
                 for (int i = 0; i < 5; ++i)
                     put(QStringLiteral("t%1").arg(i), {{QStringLiteral("k"), QVariantList{"form-4", i}}});
                 return true;
             });
         }},
        {"a deleted document", [&] { ASSERT_TRUE(db->document(QStringLiteral("x1"))->deleteDocument()); }},
        {"a document that leaves the view",
         [&] {
             // The document stays in the database but loses the member that the view is keyed on,
             // so its row must go without any deletion.
             auto document = db->document(QStringLiteral("y1"));
             QVariantMap properties = document->properties();
             properties.remove(QStringLiteral("k"));
             ASSERT_TRUE(document->putProperties(properties));
         }},
        {"a purge", [&] { ASSERT_TRUE(db->purgeDocument(QStringLiteral("y2"))); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.apply();
        EXPECT_EQ(counted(), walked());
    }
    // Eight rows at the start, one for z1 and five from the transaction make 14. The deleted x1,
    // the edited y1 and the purged y2 take one each, which leaves 11. The fixed sum guards against
    // both counts being wrong in the same way.
    EXPECT_EQ(walked(), 8 + 1 + 5 - 1 - 1 - 1);
}
