#include "ViewTest.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"

using docstore::EmitFunction;
using docstore::Query;

// A body too large to copy out of the file again (a record holding a long text) reaches the
// views that catch up with its write as it was written, and never once that write was rolled
// back: what another connection then writes under the same sequence is what the view reads.
TEST_F(ViewTest, aLargeBodyReachesTheViewAsItIsStoredAlsoAfterARollback)
{
    auto view = db->view(QStringLiteral("starts"));
    view->setDocumentType(QStringLiteral("t"));
    view->setDecodedKeyPaths({QStringLiteral("text")});
    view->setDecodedTextLimit(8);
    view->setMap([](const QVariantMap& doc,
                    const EmitFunction& emitRow) { emitRow(doc.value(QStringLiteral("text")), {}); },
                 QStringLiteral("1"));
    Query query(view);
    const auto keyRead = [&] {
        const auto rows = run(query);
        return rows.size() == 1 ? rows.first().key.toString() : QStringLiteral("%1 rows").arg(rows.size());
    };
    const qsizetype large = docstore::Database::kKeptWrittenBody + 1000;
    const auto write = [&](docstore::Database& on, const QString& start, QChar fill) {
        auto doc = on.document(QStringLiteral("a"));
        QVariantMap p = doc->properties();
        p.insert(QStringLiteral("type"), QStringLiteral("t"));
        p.insert(QStringLiteral("text"), start + QString(large, fill));
        return doc->putProperties(p) != nullptr;
    };

    ASSERT_TRUE(write(*db, QStringLiteral("first"), u'x'));
    EXPECT_EQ(keyRead(), QStringLiteral("firstxxx"));
    // Written and read inside a transaction that is then rolled back.
    EXPECT_FALSE(db->inTransaction([&] {
        EXPECT_TRUE(write(*db, QStringLiteral("rolled"), u'r'));
        EXPECT_EQ(keyRead(), QStringLiteral("rolledrr"));
        return false;
    }));
    EXPECT_EQ(keyRead(), QStringLiteral("firstxxx"));
    // Another connection's revision of the same size, under the sequence given back.
    auto other = manager->copy();
    auto second = other->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(write(*second, QStringLiteral("theirs"), u'y'));
    db->checkForExternalChanges();
    EXPECT_EQ(keyRead(), QStringLiteral("theirsyy"));
    EXPECT_EQ(db->document(QStringLiteral("a"))->properties().value(QStringLiteral("text")),
              QVariant(QStringLiteral("theirs") + QString(large, u'y')));
    // A small revision, then a large one again: the view reads each as it is stored.
    {
        auto doc = db->document(QStringLiteral("a"));
        QVariantMap p = doc->properties();
        p.insert(QStringLiteral("text"), QStringLiteral("small"));
        ASSERT_TRUE(doc->putProperties(p));
    }
    EXPECT_EQ(keyRead(), QStringLiteral("small"));
    ASSERT_TRUE(write(*db, QStringLiteral("third"), u'z'));
    EXPECT_EQ(keyRead(), QStringLiteral("thirdzzz"));
    // Read back by a handle of its own, and once another connection wrote over it.
    EXPECT_EQ(db->document(QStringLiteral("a"))->properties().value(QStringLiteral("text")),
              QVariant(QStringLiteral("third") + QString(large, u'z')));
    ASSERT_TRUE(write(*second, QStringLiteral("fourth"), u'w'));
    db->checkForExternalChanges();
    EXPECT_EQ(db->document(QStringLiteral("a"))->properties().value(QStringLiteral("text")),
              QVariant(QStringLiteral("fourth") + QString(large, u'w')));
    EXPECT_EQ(keyRead(), QStringLiteral("fourthww"));
    other->close();
}

// A store opened without its indexes builds them from scratch: long bodies among short ones,
// of the view's type and of another, one of them deleted and one conflicted, give the rows an
// update of the same documents gives, and the map sees only the documents of its type.
TEST_F(ViewTest, aBuildFromScratchMapsLongBodiesOfItsTypeOnly)
{
    // Longer than the bodies a view reads with their rows.
    const qsizetype longText = 2 << 20;
    const auto put = [&](docstore::Database& on, const QString& id, const QString& type,
                         const QString& start, qsizetype length) {
        auto doc = on.document(id);
        QVariantMap p = doc->properties();
        p.insert(QStringLiteral("type"), type);
        p.insert(QStringLiteral("text"), start + QString(length, u'x'));
        return doc->putProperties(p) != nullptr;
    };
    ASSERT_TRUE(put(*db, QStringLiteral("a-short"), QStringLiteral("t"), QStringLiteral("a"), 10));
    ASSERT_TRUE(put(*db, QStringLiteral("b-long"), QStringLiteral("t"), QStringLiteral("b"), longText));
    ASSERT_TRUE(put(*db, QStringLiteral("c-other-long"), QStringLiteral("u"), QStringLiteral("c"), longText));
    ASSERT_TRUE(put(*db, QStringLiteral("d-gone"), QStringLiteral("t"), QStringLiteral("d"), longText));
    ASSERT_TRUE(db->document(QStringLiteral("d-gone"))->deleteDocument());
    // Two long leaves of one document, written by two connections before either saw the other.
    auto other = manager->copy();
    auto second = other->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(put(*db, QStringLiteral("e-conflict"), QStringLiteral("t"), QStringLiteral("e1"), longText));
    ASSERT_TRUE(put(*second, QStringLiteral("e-conflict"), QStringLiteral("t"), QStringLiteral("e2"), longText));
    db->checkForExternalChanges();
    const QString winner = db->document(QStringLiteral("e-conflict"))->properties().value(QStringLiteral("text")).toString().left(2);

    auto view = db->view(QStringLiteral("starts"));
    view->setDocumentType(QStringLiteral("t"));
    QStringList mapped;
    view->setMap(
        [&mapped](const QVariantMap& doc, const EmitFunction& emitRow) {
            mapped.append(doc.value(QStringLiteral("_id")).toString());
            emitRow(doc.value(QStringLiteral("text")).toString().left(2), {});
        },
        QStringLiteral("1"));
    Query query(view);
    const auto keys = [&] {
        QStringList read;
        for (const auto& row : run(query))
            read.append(row.key.toString() + u'/' + row.documentID);
        return read;
    };
    const QStringList expected{QStringLiteral("ax/a-short"), QStringLiteral("bx/b-long"),
                               winner + QStringLiteral("/e-conflict")};
    EXPECT_EQ(keys(), expected) << "built as the documents were written";
    mapped.clear();
    ASSERT_TRUE(view->deleteIndex());
    EXPECT_EQ(keys(), expected) << "built from scratch";
    mapped.sort();
    EXPECT_EQ(mapped, (QStringList{QStringLiteral("a-short"), QStringLiteral("b-long"),
                                   QStringLiteral("e-conflict")}));
    other->close();
}

// How far behind an index is, told without reading a body: by the revisions written since it
// and their bodies' sizes, a long text among them included.
TEST_F(ViewTest, changesSinceAreMeasuredByTheirCountAndTheirBodiesSizes)
{
    const auto put = [&](const QString& id, qsizetype length) {
        return db->document(id)->putProperties({{QStringLiteral("text"), QString(length, u'x')}}) != nullptr;
    };
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(put(QStringLiteral("short-%1").arg(i), 100));
    const qlonglong afterShort = db->lastSequenceNumber();
    EXPECT_FALSE(db->changesSinceExceed(0, 10, 10'000)) << "five short bodies";
    EXPECT_TRUE(db->changesSinceExceed(0, 4, 10'000)) << "more revisions than allowed";
    EXPECT_TRUE(db->changesSinceExceed(0, 10, 400)) << "more bytes than allowed";
    ASSERT_TRUE(put(QStringLiteral("long"), 3 << 20));
    EXPECT_TRUE(db->changesSinceExceed(afterShort, 10, 2 << 20)) << "one long body";
    EXPECT_FALSE(db->changesSinceExceed(db->lastSequenceNumber(), 0, 0)) << "nothing since";
}
