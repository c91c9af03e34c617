#include "StoreFixture.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

using namespace docstore;

namespace {

// Every byte of every file of the database folder, WAL included.
QByteArray rawBytes(const QString& folder)
{
    QByteArray all;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

} // namespace

TEST(Encryption, KeyIsRequiredAndNothingIsStoredInPlaintext)
{
    qvtest::TempDir temp;
    const QString package = temp.packagePath();
    const QByteArray secretText("SECRET-PROPERTY-TEXT-4711");
    const QByteArray secretBlob("SECRET-ATTACHMENT-BYTES-0815");
    {
        Manager manager(package);
        auto db = manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("pass'word"));
        ASSERT_TRUE(db);
        auto rev = db->document(QStringLiteral("d"))->newRevision();
        rev->setUserProperty(QStringLiteral("text"), QString::fromLatin1(secretText));
        rev->setAttachment(QStringLiteral("a"), QStringLiteral("text/plain"), secretBlob);
        ASSERT_TRUE(rev->save());
        const QByteArray raw = rawBytes(package);
        EXPECT_FALSE(raw.contains(secretText));
        EXPECT_FALSE(raw.contains(secretBlob));
        EXPECT_FALSE(raw.contains("SQLite format 3"));
    }
    Manager manager(package);
    for (const QString& key : {QString(), QStringLiteral("wrong")}) {
        QVError error;
        EXPECT_FALSE(manager.databaseNamed(QStringLiteral("db-enc"), key, &error));
        EXPECT_EQ(error.code(), 401) << key.toStdString();
    }
    QVError error;
    auto db = manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("pass'word"), &error);
    ASSERT_TRUE(db) << error.description().toStdString();
    EXPECT_EQ(db->document(QStringLiteral("d"))->currentRevision()->attachmentNamed("a")->content(),
              secretBlob);

    // Re-key, then decrypt: each time only the new key opens it.
    ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("new key"), &error))
        << error.description().toStdString();
    EXPECT_TRUE(db->existingDocument(QStringLiteral("d")));
    manager.close();
    EXPECT_FALSE(manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("pass'word")));
    db = manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("new key"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->changeEncryptionKey(QString(), &error)) << error.description().toStdString();
    manager.close();
    db = manager.databaseNamed(QStringLiteral("db-enc"));
    ASSERT_TRUE(db);
    EXPECT_EQ(
        db->existingDocument(QStringLiteral("d"))->userProperties().value("text").toByteArray(),
        secretText);
    EXPECT_TRUE(rawBytes(package).contains(secretText)); // decrypted for real
}

TEST(Encryption, KeyChangeIsRefusedWhileAnotherConnectionIsOpen)
{
    qvtest::TempDir temp;
    Manager manager(temp.packagePath());
    auto db = manager.databaseNamed(QStringLiteral("db"));
    auto other = manager.copy();
    auto second = other->databaseNamed(QStringLiteral("db"));
    ASSERT_TRUE(db && second);
    QVError error;
    EXPECT_FALSE(db->changeEncryptionKey(QStringLiteral("k"), &error));
    EXPECT_EQ(error.code(), 403);
    other->close();
    EXPECT_TRUE(db->changeEncryptionKey(QStringLiteral("k"), &error));
}
