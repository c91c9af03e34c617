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
    EXPECT_EQ(rec.external.first().winningRevisionID, writtenRev);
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
    const auto theirs = second->document(QStringLiteral("theirs"))->putProperties({});
    ASSERT_TRUE(theirs);
    put(QStringLiteral("mine"), {});
    ASSERT_EQ(rec.external.size(), 1);
    EXPECT_EQ(rec.external.first().documentID, QStringLiteral("theirs"));
    EXPECT_EQ(rec.external.first().winningRevisionID, theirs->revisionID());
    ASSERT_EQ(rec.local.size(), 1);
    EXPECT_EQ(rec.local.first().documentID, QStringLiteral("mine"));
}

// A read pass keeps one snapshot for all its reads and never holds up a write: another
// connection commits meanwhile, this connection writes inside it (which lets the old snapshot
// go first), a pass inside another keeps the outer one's snapshot, a pass inside a transaction
// leaves it alone, and once a pass ends (a failed statement in it too) the next read sees
// everything committed.
TEST_F(StoreFixture, AReadPassKeepsOneSnapshotAndNeverHoldsUpAWrite)
{
    db->setExternalChangePollInterval(0);
    put(QStringLiteral("a"), {});
    auto other = manager->copy();
    auto second = other->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(second);
    const auto writeThere = [&](const QString& id) {
        QVError error;
        EXPECT_TRUE(second->document(id)->putProperties({}, &error))
            << error.description().toStdString();
    };
    SQLiteConnection& sql = db->sql();
    {
        SQLiteConnection::ReadPass pass(sql);
        EXPECT_EQ(db->documentCount(), 1);
        EXPECT_TRUE(sql.holdsReadSnapshot());
        writeThere(QStringLiteral("theirs"));
        {
            SQLiteConnection::ReadPass inner(sql);
            EXPECT_EQ(db->documentCount(), 1);
        }
        EXPECT_TRUE(sql.holdsReadSnapshot()) << "the inner pass kept the outer one's snapshot";
        EXPECT_EQ(db->documentCount(), 1);
        put(QStringLiteral("mine"), {});
        EXPECT_EQ(db->documentCount(), 3);
    }
    EXPECT_FALSE(sql.holdsReadSnapshot());
    writeThere(QStringLiteral("after"));
    EXPECT_EQ(db->documentCount(), 4);

    ASSERT_TRUE(db->inTransaction([&] {
        SQLiteConnection::ReadPass pass(sql);
        EXPECT_FALSE(sql.holdsReadSnapshot());
        return bool(put(QStringLiteral("inside"), {}));
    }));
    EXPECT_EQ(second->documentCount(), 5);

    {
        SQLiteConnection::ReadPass pass(sql);
        EXPECT_EQ(db->documentCount(), 5);
        EXPECT_FALSE(sql.exec("SELECT nothing FROM nowhere"));
    }
    writeThere(QStringLiteral("last"));
    EXPECT_EQ(db->documentCount(), 6);
    other->close();
}

TEST_F(StoreFixture, ClosingInsideATransactionFailsEachEndWithoutSavingOrAnnouncing)
{
    Recorder rec;
    rec.attach(db.get());
    // The close rolls the whole transaction back: the inner end and the outer end both report
    // the failure, and neither is taken as a save.
    QVError innerError, outerError;
    bool innerSaved = true;
    const bool saved = db->inTransaction(
        [&] {
            innerSaved = db->inTransaction(
                [&] {
                    put(QStringLiteral("lost"), {{QStringLiteral("k"), 1}});
                    db->close();
                    return true;
                },
                &innerError);
            return true;
        },
        &outerError);
    EXPECT_FALSE(innerSaved);
    EXPECT_TRUE(innerError.isSet());
    EXPECT_FALSE(saved);
    EXPECT_TRUE(outerError.isSet());
    EXPECT_TRUE(rec.local.isEmpty());
    const auto reopened = Database::open(db->name(), db->path(), {}, false);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->existingDocument(QStringLiteral("lost")));
}
