/*
 * Checks that a plain or encrypted store opens whichever cipher settings it was written with.
 * makeStore writes a one-row store whose text names it, the manager probes the file with a key,
 * and readMarker reads the row back through the queue the manager hands out, so a matching text
 * proves that the right store was decrypted. In the tests that open a queue, the probe comes
 * before databaseQueueWithKey. Where one manager is given several stores in turn, endMigration has
 * to run between them.
 */
#include "utilities/DataAccessManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

enum class Cipher
{
    Plain,
    Version3,
    Version2,
    Version25
};

const QString kKey = QStringLiteral("correct horse");

// Writes a store the way the previous version did: plain, or encrypted with 4096-byte cipher
// pages and the key-derivation settings of one of its releases. 3.0 and 2.5 stores take the
// library's default salt mask: written after a 2.0 store was probed, they come out wrong if the
// probe left its mask behind in the process.
void makeStore(const QString& path, Cipher cipher, const QString& marker)
{
    // Callers write several stores to one path, so the old file goes first; otherwise CREATE TABLE
    // would meet the previous table or a file under another key.
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    qv::SQLiteDatabase db(path);
    // A failed ASSERT returns from this helper only, so the calling test carries on with whatever
    // was written.
    ASSERT_TRUE(db.open());
    QStringList setup{"PRAGMA cipher_page_size = 4096;"};
    switch (cipher) {
    case Cipher::Plain:
        break;
    case Cipher::Version3:
        break;
    case Cipher::Version2:
        // Version2 and Version25 differ only in the salt mask, so the mask alone tells them apart.
        setup << "PRAGMA kdf_iter = 4000;"
              << "PRAGMA fast_kdf_iter = 4000;"
              << "PRAGMA cipher_hmac_salt_mask = \"x'00'\";";
        break;
    case Cipher::Version25:
        setup << "PRAGMA kdf_iter = 4000;"
              << "PRAGMA fast_kdf_iter = 4000;";
        break;
    }
    if (cipher != Cipher::Plain) {
        // SQLCipher takes these settings after the key and before the first real use of the file,
        // which here is the CREATE TABLE below.
        ASSERT_TRUE(db.setKey(kKey));
        for (const QString& statement : setup)
            ASSERT_TRUE(db.executeUpdate(statement)) << statement.toStdString();
    }
    QVError error;
    ASSERT_TRUE(
        db.executeUpdate("CREATE TABLE ZRECORD (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT)", {}, &error))
        << error.description().toStdString();
    // The first row of a fresh table gets Z_PK 1, the key that readMarker asks for.
    ASSERT_TRUE(db.executeUpdate("INSERT INTO ZRECORD (ZNAME) VALUES (?)", {marker}));
}

QString readMarker(qv::SQLiteDatabaseQueue& queue)
{
    QString marker;
    queue.inDatabase([&](qv::SQLiteDatabase& db) {
        marker = db.stringForQuery("SELECT ZNAME FROM ZRECORD WHERE Z_PK = ?", {1});
    });
    return marker;
}

// How the migration ends a run.
void endMigration(DataAccessManager& manager)
{
    // The connection is reached through the manager's queue, so it has to be closed before that
    // queue is dropped.
    manager.databaseQueue()->inDatabase([](qv::SQLiteDatabase& db) { db.close(); });
    manager.setDatabaseQueue(nullptr);
    manager.setDbIsClosed(true);
    manager.setMasterKey({});
}

struct Variant
{
    const char* name;
    Cipher cipher;
    QString key;
    // Version the manager should report after a successful probe; a plain store reports 3.0 as
    // well.
    float version;
};

const Variant kVariants[] = {
    {"plain", Cipher::Plain, QString(), 3.0f},
    {"3.0", Cipher::Version3, kKey, 3.0f},
    {"2.0", Cipher::Version2, kKey, 2.0f},
    {"2.5", Cipher::Version25, kKey, 2.5f},
};

TEST(DataAccessManagerTest, EachCipherVariantOpensOnItsOwnAttempt)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath("Quorvel_db.sqlite");
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        makeStore(path, v.cipher, v.name);
        DataAccessManager manager(path);
        EXPECT_EQ(manager.checkDatabaseEncryption(), v.cipher != Cipher::Plain);
        // Zeroed so that the version compared below must come from the probe, not from the earlier
        // encryption check.
        manager.setSqlcipherVersion(0);
        {
            // Earlier attempts fail on their key check and log it.
            qvtest::ExpectWarning w("file is encrypted or is not a database");
            ASSERT_TRUE(manager.isDatabaseEncryptedWithKey(v.key));
        }
        EXPECT_EQ(manager.sqlcipherVersion(), v.version);
        const auto queue = manager.databaseQueueWithKey(v.key);
        ASSERT_TRUE(queue);
        EXPECT_EQ(readMarker(*queue), QString::fromLatin1(v.name));
        EXPECT_FALSE(manager.hasValidatedKey());
    }
}

TEST(DataAccessManagerTest, WrongKeyOrMissingStoreFails)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath("Quorvel_db.sqlite");
    qvtest::ExpectWarning w("file is encrypted or is not a database");
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        makeStore(path, v.cipher, v.name);
        DataAccessManager manager(path);
        // A plain store takes no key, so for it even the right key of the other stores is wrong.
        const QString wrong = v.cipher == Cipher::Plain ? kKey : QStringLiteral("wrong");
        EXPECT_FALSE(manager.isDatabaseEncryptedWithKey(wrong));
        if (v.cipher != Cipher::Plain) {
            EXPECT_FALSE(manager.isDatabaseEncryptedWithKey(QStringLiteral(" \n")));
        }
    }

    const QString missing = dir.filePath("missing/Quorvel_db.sqlite");
    DataAccessManager manager(missing);
    qvtest::ExpectWarning open("cannot open");
    EXPECT_FALSE(manager.checkDatabaseEncryption());
    EXPECT_FALSE(manager.isDatabaseEncryptedWithKey({}));
    EXPECT_FALSE(manager.isDatabaseEncryptedWithKey(kKey));
    EXPECT_FALSE(QFileInfo::exists(missing)) << "probing must not create the store";
}

TEST(DataAccessManagerTest, SharedManagerReprobesEachStoreItIsGiven)
{
    DataAccessManager& manager = DataAccessManager::sharedManager();
    EXPECT_EQ(&manager, &DataAccessManager::sharedManager());
    const QString path = manager.databasePath();
    EXPECT_EQ(QFileInfo(path).fileName(), manager.databaseName());
    // makeStore deletes the file at this path, so the test stops here unless the path lies under
    // the home directory.
    ASSERT_TRUE(path.startsWith(QDir::homePath())) << "the store lives in the private home";
    qvtest::ExpectWarning w("file is encrypted or is not a database");

    // Run in sequence these give plain, 2.5, 2.0, plain, 3.0, 2.0. The 3.0 store is written after
    // a 2.0 one was probed, with only a plain store between, so a salt mask left in the process
    // would spoil it.
    const std::pair<Cipher, Cipher> orders[] = {{Cipher::Plain, Cipher::Version25},
                                                {Cipher::Version2, Cipher::Plain},
                                                {Cipher::Version3, Cipher::Version2}};
    for (const auto& [first, second] : orders) {
        for (const Cipher cipher : {first, second}) {
            const QString key = cipher == Cipher::Plain ? QString() : kKey;
            const QString marker = QStringLiteral("store %1").arg(int(cipher));
            SCOPED_TRACE(marker.toStdString());
            makeStore(path, cipher, marker);
            ASSERT_TRUE(manager.isDatabaseEncryptedWithKey(key));
            manager.setMasterKey(key);
            const auto queue = manager.databaseQueueWithKey(key);
            EXPECT_EQ(manager.isDatabaseEncrypted(), cipher != Cipher::Plain);
            EXPECT_EQ(readMarker(*queue), marker);
            // Without this the next store would be written while the old connection is still open,
            // and the manager would keep the old queue and key.
            endMigration(manager);
        }
    }
    QFile::remove(path);
}

TEST(DataAccessManagerTest, QueueIsMadeOnceAndReopenedAfterClosing)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath("Quorvel_db.sqlite");
    makeStore(path, Cipher::Version25, "kept");
    DataAccessManager manager(path);
    {
        qvtest::ExpectWarning w("file is encrypted or is not a database");
        ASSERT_TRUE(manager.isDatabaseEncryptedWithKey(kKey));
    }
    const auto queue = manager.databaseQueueWithKey(kKey);
    EXPECT_EQ(manager.databaseQueueWithKey(kKey), queue);
    EXPECT_EQ(readMarker(*queue), "kept");

    queue->inDatabase([](qv::SQLiteDatabase& db) { db.close(); });
    // The queue object survives the close. With the flag set, the next call must reopen that same
    // queue, not make a second one, and clear the flag.
    manager.setDbIsClosed(true);
    EXPECT_EQ(manager.databaseQueueWithKey(kKey), queue);
    EXPECT_FALSE(manager.dbIsClosed());
    EXPECT_EQ(readMarker(*queue), "kept");

    // Nesting on the queue is refused rather than deadlocking.
    qvtest::ExpectWarning w("inside one of its own closures");
    // Tells a refused closure from one that ran and still made inDatabase return false.
    bool nestedRan = false;
    queue->inDatabase([&](qv::SQLiteDatabase&) {
        EXPECT_FALSE(queue->inDatabase([&](qv::SQLiteDatabase&) { nestedRan = true; }));
    });
    EXPECT_FALSE(nestedRan);
}

} // namespace
