#include "ViewTest.h"

#include "docstore/CanonicalJSON.h"

#include <QtCore/QHash>

#include <algorithm>

using docstore::EmitFunction;
using docstore::Query;
using docstore::View;

namespace {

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
