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
