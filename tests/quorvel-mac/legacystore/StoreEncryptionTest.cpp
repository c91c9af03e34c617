/*
 * Takes encrypted legacy stores through key checks, an encrypted copy, a plain copy and re-keying,
 * once for each of three cipher settings. LegacyBackupBuilder writes the store, DataAccessManager
 * tests keys and then gives out a queue, and DBUtils makes the copies through that manager. In
 * these tests a key is accepted by isDatabaseEncryptedWithKey before databaseQueueWithKey is
 * called with it. File digests, folder listings and the list of attached schemas show whether a
 * refused key or a failed copy left anything behind.
 */
#include "legacystore/store/DBUtils.h"
#include "support/LegacyBackupBuilder.h"

#include "utilities/DataAccessManager.h"

#include "TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Cipher = legacytest::LegacyBackupBuilder::Cipher;

// Hashes the raw bytes, so a change anywhere in the file shows, even one that no query would
// reveal. An unreadable file gives an empty array, which cannot equal a real 32-byte digest.
QByteArray legacyFileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// FORM-1 is the form that addSampleRows inserts. The name is filled in by the callback and read
// after the call, which relies on the work being done when inDatabase returns. Without such a row
// the result is an empty string.
QString legacyFormName(DataAccessManager& manager)
{
    QString name;
    manager.databaseQueue()->inDatabase([&](qv::SQLiteDatabase& db) {
        name = db.stringForQuery(QStringLiteral("SELECT name FROM form WHERE id = 'FORM-1'"));
    });
    return name;
}

// database_list has a row for main and one for each attached database, so a copy that was not
// detached shows up as an extra name.
QStringList legacyAttachedSchemas(DataAccessManager& manager)
{
    QStringList names;
    manager.databaseQueue()->inDatabase([&](qv::SQLiteDatabase& db) {
        db.executeQuery(QStringLiteral("PRAGMA database_list"), {}, [&](const qv::SQLiteRow& row) {
            names << row.stringForColumn(QStringLiteral("name"));
            return true;
        });
    });
    return names;
}

// version is the number the manager has to report once it has accepted the key of a store written
// with cipher.
struct CipherCase
{
    Cipher cipher;
    float version;
};

class StoreEncryptionTest : public testing::TestWithParam<CipherCase>
{
protected:
    qvtest::TempDir dir;
};

// A key with a quote in it throughout: it must reach the engine and the attach statements intact.
TEST_P(StoreEncryptionTest, CopiesOpenAndReKeyingLeavesOnlyTheNewKey)
{
    qvtest::ExpectWarning sqliteErrors(QStringLiteral("SQLite"));
    const QString key = QStringLiteral("o'key \"1\"");
    legacytest::LegacyBackupBuilder builder(dir.filePath(QStringLiteral("backup")));
    ASSERT_TRUE(builder.createStore(3, GetParam().cipher, key));
    // The builder opens a new handle for each call, so the cipher and key have to be the same as
    // at creation.
    ASSERT_TRUE(builder.addSampleRows(GetParam().cipher, key));
    // Taken after the last write by the builder and before the manager first touches the file, so
    // a difference later can only come from the key attempts.
    const QByteArray before = legacyFileDigest(builder.storePath());

    DataAccessManager manager(builder.storePath());
    EXPECT_TRUE(manager.checkDatabaseEncryption());
    EXPECT_FALSE(manager.isDatabaseEncryptedWithKey(QStringLiteral("wrong")));
    // No key at all must be refused too, not only a wrong one.
    EXPECT_FALSE(manager.isDatabaseEncryptedWithKey(QString()));
    EXPECT_EQ(legacyFileDigest(builder.storePath()), before) << "a wrong key changed the store";
    ASSERT_TRUE(manager.isDatabaseEncryptedWithKey(key));
    EXPECT_FLOAT_EQ(manager.sqlcipherVersion(), GetParam().version);
    ASSERT_TRUE(manager.databaseQueueWithKey(key));
    EXPECT_EQ(legacyFormName(manager), QStringLiteral("Contacts"));

    // Encrypted copy under another key (the current settings), replacing an old file there.
    const QString encrypted = dir.filePath(QStringLiteral("Quorvel_crypt_db.sqlite"));
    {
        // The inner block closes the file, so the old content is on disk before the copy has to
        // replace it.
        QFile stale(encrypted);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale copy");
    }
    const QString copyKey = QStringLiteral("c'opy");
    ASSERT_TRUE(legacy::DBUtils::encryptDatabaseWithKey(manager, copyKey, encrypted));
    EXPECT_EQ(legacyAttachedSchemas(manager), QStringList{QStringLiteral("main")});
    {
        DataAccessManager copy(encrypted);
        EXPECT_TRUE(copy.checkDatabaseEncryption());
        ASSERT_TRUE(copy.isDatabaseEncryptedWithKey(copyKey));
        // The copy reports 3.0 whatever the source had: a store read as 2.0 or 2.5 is not copied
        // with its own older settings.
        EXPECT_FLOAT_EQ(copy.sqlcipherVersion(), 3.0f);
        ASSERT_TRUE(copy.databaseQueueWithKey(copyKey));
        EXPECT_EQ(legacyFormName(copy), QStringLiteral("Contacts"));
        // user_version is kept in the file header and not in a table, so copying only the tables
        // would leave it at 0. The 3 comes from createStore.
        copy.databaseQueue()->inDatabase(
            [](qv::SQLiteDatabase& db) { EXPECT_EQ(legacy::DBUtils::userVersion(db), 3); });
        copy.databaseQueue()->close();
    }

    // Plain copy: opens without a key, readable by the user only.
    const QString plain = dir.filePath(QStringLiteral("Quorvel_decrypt_db.sqlite"));
    ASSERT_TRUE(legacy::DBUtils::decryptDatabase(manager, plain));
    // The word struct is needed here because stat is also the name of the function called below.
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(plain).constData(), &status), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    {
        DataAccessManager copy(plain);
        EXPECT_FALSE(copy.checkDatabaseEncryption());
        // A plain store is accepted with a null key, the same value that was refused for the
        // encrypted one.
        EXPECT_TRUE(copy.isDatabaseEncryptedWithKey(QString()));
        ASSERT_TRUE(copy.databaseQueueWithKey(QString()));
        EXPECT_EQ(legacyFormName(copy), QStringLiteral("Contacts"));
        copy.databaseQueue()->close();
    }

    // Re-key: afterwards only the new key opens the store.
    const QString newKey = QStringLiteral("n'ew");
    ASSERT_TRUE(legacy::DBUtils::recryptDatabaseWithNewKey(manager, newKey));
    // The queue is closed first and a second manager then starts from the file alone, so the
    // checks below cannot pass on a key the first manager still holds.
    manager.databaseQueue()->close();
    DataAccessManager reopened(builder.storePath());
    EXPECT_TRUE(reopened.checkDatabaseEncryption());
    EXPECT_FALSE(reopened.isDatabaseEncryptedWithKey(key));
    ASSERT_TRUE(reopened.isDatabaseEncryptedWithKey(newKey));
    ASSERT_TRUE(reopened.databaseQueueWithKey(newKey));
    EXPECT_EQ(legacyFormName(reopened), QStringLiteral("Contacts"));
    reopened.databaseQueue()->close();
}

TEST_P(StoreEncryptionTest, AnUnwritableTargetLeavesNoFileAndNothingAttached)
{
    qvtest::ExpectWarning errors(QStringLiteral(""));
    const QString key = QStringLiteral("k");
    legacytest::LegacyBackupBuilder builder(dir.filePath(QStringLiteral("backup")));
    ASSERT_TRUE(builder.createStore(3, GetParam().cipher, key));
    DataAccessManager manager(builder.storePath());
    ASSERT_TRUE(manager.isDatabaseEncryptedWithKey(key));
    ASSERT_TRUE(manager.databaseQueueWithKey(key));

    // A target whose folder is a file, and one whose folder is missing.
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    {
        // Opening for writing is enough to create an empty regular file, which then stands where
        // the target path needs a folder.
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString target = QDir(notAFolder).filePath(QStringLiteral("copy.sqlite"));
    EXPECT_FALSE(legacy::DBUtils::encryptDatabaseWithKey(manager, key, target));
    EXPECT_FALSE(legacy::DBUtils::decryptDatabase(manager, target));
    EXPECT_FALSE(legacy::DBUtils::encryptDatabaseWithKey(
        manager, key, dir.filePath(QStringLiteral("missing/folder/copy.sqlite"))));
    // A target that cannot be replaced (a folder of that name): the finished copy is removed.
    const QString occupied = dir.filePath(QStringLiteral("occupied.sqlite"));
    // The subfolder keeps the occupied folder from being empty, so neither removing it as an empty
    // folder nor renaming a file over it can succeed.
    ASSERT_TRUE(QDir().mkpath(QDir(occupied).filePath(QStringLiteral("inside"))));
    EXPECT_FALSE(legacy::DBUtils::encryptDatabaseWithKey(manager, key, occupied));
    // Hidden entries are listed as well, so a temporary file with a leading dot would be noticed.
    // The names are expected in sorted order, which is how entryList returns them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("backup"), QStringLiteral("file"),
                           QStringLiteral("occupied.sqlite")}));
    EXPECT_EQ(legacyAttachedSchemas(manager), QStringList{QStringLiteral("main")});
    EXPECT_TRUE(manager.isDatabaseEncrypted());
    EXPECT_EQ(legacyFormName(manager), QString()); // no rows, but the store still reads
    manager.databaseQueue()->close();
}

// Both parameterised tests run once per row, six runs in all. A new cipher setting needs a row
// here with the version the manager should report for it.
INSTANTIATE_TEST_SUITE_P(Variants, StoreEncryptionTest,
                         testing::Values(CipherCase{Cipher::Current, 3.0f},
                                         CipherCase{Cipher::Older, 2.0f},
                                         CipherCase{Cipher::Middle, 2.5f}));

TEST(StoreFileTest, ADamagedOrPlainStoreWithTheWrongKeyIsRefusedAndLeftUnchanged)
{
    qvtest::ExpectWarning errors(QStringLiteral("SQLite"));
    qvtest::TempDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A plain SQLite file begins with a fixed header text. A run of x has none, so the file
        // cannot be read without a key, and no key turns it into a database either.
        file.write(QByteArray(8192, 'x'));
    }
    const QByteArray before = legacyFileDigest(damaged);
    DataAccessManager manager(damaged);
    EXPECT_FALSE(manager.isDatabaseEncryptedWithKey(QString()));
    EXPECT_FALSE(manager.isDatabaseEncryptedWithKey(QStringLiteral("key")));
    EXPECT_EQ(legacyFileDigest(damaged), before);

    legacytest::LegacyBackupBuilder builder(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(builder.createStore(3));
    DataAccessManager plain(builder.storePath());
    EXPECT_FALSE(plain.checkDatabaseEncryption());
    // A key of nothing but white space is treated as no key, so it opens the plain store, while a
    // real key on the same store is refused.
    EXPECT_TRUE(plain.isDatabaseEncryptedWithKey(QStringLiteral("  \n")));
    EXPECT_FALSE(plain.isDatabaseEncryptedWithKey(QStringLiteral("key")));
}

} // namespace
