#include "ViewTest.h"

#include <QtCore/QHash>

#include <algorithm>
#include <tuple>
#include <vector>

using docstore::EmitFunction;
using docstore::Query;
using docstore::View;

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
