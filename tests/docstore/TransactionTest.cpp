#include "StoreFixture.h"

#include <QtCore/QThread>

using namespace docstore;

namespace {
struct Recorder
{
    QList<DatabaseChange> local, external;
    void attach(Database* db)
    {
        QObject::connect(db, &Database::changed, [this](const QList<DatabaseChange>& c, bool ext) {
            (ext ? external : local) += c;
        });
    }
};
} // namespace

TEST_F(StoreFixture, NestedTransactionsRollBackAsSavepoints)
{
    Recorder rec;
    rec.attach(db.get());
    // Inner rolled back, outer kept.
    ASSERT_TRUE(db->inTransaction([&] {
        put(QStringLiteral("outer"), {{QStringLiteral("k"), 1}});
        EXPECT_FALSE(db->inTransaction([&] {
            auto doc = db->document(QStringLiteral("inner"));
            auto rev = doc->newRevision();
            rev->setAttachment(QStringLiteral("f"), QStringLiteral("text/plain"), "inner bytes");
            EXPECT_TRUE(rev->save());
            return false;
        }));
        EXPECT_TRUE(rec.local.isEmpty()); // nothing announced before commit
        return true;
    }));
    EXPECT_TRUE(db->existingDocument(QStringLiteral("outer")));
    EXPECT_FALSE(db->existingDocument(QStringLiteral("inner")));
    ASSERT_EQ(rec.local.size(), 1);
    EXPECT_EQ(rec.local.first().documentID, QStringLiteral("outer"));
    Statement blobs = db->sql().prepare("SELECT count(*) FROM blobs");
    ASSERT_TRUE(blobs.step());
    EXPECT_EQ(blobs.int64(0), 0);
    blobs.reset();

    // Outer rolled back: everything gone, nothing announced, cached revisions forgotten.
    rec.local.clear();
    auto outer = db->document(QStringLiteral("outer"));
    const QString before = outer->currentRevisionID();
    QVError error;
    EXPECT_FALSE(db->inTransaction(
        [&] {
            EXPECT_TRUE(
                outer->putProperties({{QStringLiteral("_rev"), before}, {QStringLiteral("k"), 2}}));
            EXPECT_TRUE(
                db->inTransaction([&] { return put(QStringLiteral("second"), {}) != nullptr; }));
            return false;
        },
        &error));
    EXPECT_TRUE(rec.local.isEmpty());
    EXPECT_FALSE(db->existingDocument(QStringLiteral("second")));
    EXPECT_EQ(outer->currentRevisionID(), before);
    EXPECT_EQ(outer->userProperties().value("k"), qlonglong(1));
}

TEST_F(StoreFixture, BackgroundConnectionWritesAreSeenAndAnnouncedAsExternal)
{
    db->setExternalChangePollInterval(0); // driven by hand below
    Recorder rec;
    rec.attach(db.get());
    auto mainDoc = db->document(QStringLiteral("shared"));
    put(QStringLiteral("shared"), {{QStringLiteral("v"), 1}});
    ASSERT_EQ(rec.local.size(), 1);
    EXPECT_FALSE(rec.local.first().external);

    std::unique_ptr<Manager> background = manager->copy();
    QThread thread;
    QString writtenRev;
    QObject worker;
    worker.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        &worker,
        [&] {
            auto bg = background->databaseNamed(QStringLiteral("db-test"));
            auto doc = bg->document(QStringLiteral("shared"));
            // A long write on this connection: the main connection can still read meanwhile.
            bg->inTransaction([&] {
                auto rev = doc->putProperties(
                    {{QStringLiteral("_rev"), doc->currentRevisionID()}, {QStringLiteral("v"), 2}});
                writtenRev = rev->revisionID();
                return true;
            });
            background->close();
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();

    // Another connection's commit does not change this connection's view until it looks.
    db->checkForExternalChanges();
    ASSERT_EQ(rec.external.size(), 1);
    EXPECT_TRUE(rec.external.first().external);
    EXPECT_EQ(rec.external.first().revisionID, writtenRev);
    EXPECT_EQ(mainDoc->currentRevisionID(), writtenRev);
    EXPECT_EQ(mainDoc->userProperties().value("v"), qlonglong(2));
    db->checkForExternalChanges();
    EXPECT_EQ(rec.external.size(), 1); // announced once
}

TEST_F(StoreFixture, ExternalChangesAreFoundWhenThisConnectionWritesNext)
{
    db->setExternalChangePollInterval(0);
    Recorder rec;
    rec.attach(db.get());
    auto other = manager->copy();
    auto second = other->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(second->document(QStringLiteral("theirs"))->putProperties({}));
    put(QStringLiteral("mine"), {});
    ASSERT_EQ(rec.external.size(), 1);
    EXPECT_EQ(rec.external.first().documentID, QStringLiteral("theirs"));
    ASSERT_EQ(rec.local.size(), 1);
    EXPECT_EQ(rec.local.first().documentID, QStringLiteral("mine"));
}
