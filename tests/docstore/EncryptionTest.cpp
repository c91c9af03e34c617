/*
 * Tests how databases of a package are opened, re-keyed and decrypted through Manager. Each test
 * of the Encryption suite works in its own temporary package, where a refused key shows as a null
 * database with error 401, and a key change or write that the state of the file or its connections
 * forbids shows as error 403. Manager::close() comes before a reopen wherever the key has to be
 * checked against the file and not against a connection that is still open. The last test also
 * starts this same program as a second process, which writes to the database while the key change
 * is attempted.
 */
#include "StoreFixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <cstdio>

using namespace docstore;

namespace {

// Every byte of every file of the database folder, WAL included.
QByteArray rawBytes(const QString& folder)
{
    // Contents are joined in directory order with no separator, so the result suits contains()
    // searches, not comparisons. Callers pass the whole package, and the recursion is what reaches
    // files in folders below it.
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
    // Declared before the managers and so destroyed after them: the folder outlives every
    // connection into it.
    qvtest::TempDir temp;
    const QString package = temp.packagePath();
    const QByteArray secretText("SECRET-PROPERTY-TEXT-4711");
    const QByteArray secretBlob("SECRET-ATTACHMENT-BYTES-0815");
    {
        Manager manager(package);
        // The quote in the key matters: a key pasted unescaped into quoted SQL text would break
        // there.
        auto db = manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("pass'word"));
        ASSERT_TRUE(db);
        auto rev = db->document(QStringLiteral("d"))->newRevision();
        rev->setUserProperty(QStringLiteral("text"), QString::fromLatin1(secretText));
        rev->setAttachment(QStringLiteral("a"), QStringLiteral("text/plain"), secretBlob);
        ASSERT_TRUE(rev->save());
        // Read while the database is still open, so that pages waiting in the WAL are searched
        // too.
        const QByteArray raw = rawBytes(package);
        EXPECT_FALSE(raw.contains(secretText));
        EXPECT_FALSE(raw.contains(secretBlob));
        // A plain SQLite file begins with this text, so its absence shows that the header is
        // encrypted as well, not just the rows.
        EXPECT_FALSE(raw.contains("SQLite format 3"));
    }
    // The first manager and its handles ended with the block above, so this one has to open the
    // file from disk.
    Manager manager(package);
    for (const QString& key : {QString(), QStringLiteral("wrong")}) {
        QVError error;
        EXPECT_FALSE(manager.databaseNamed(QStringLiteral("db-enc"), key, &error));
        EXPECT_EQ(error.code(), 401) << key.toStdString();
    }
    QVError error;
    auto db = manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("pass'word"), &error);
    ASSERT_TRUE(db) << error.description().toStdString();
    // Opening alone is not enough: the attachment must also come back byte for byte under the
    // right key.
    EXPECT_EQ(db->document(QStringLiteral("d"))->currentRevision()->attachmentNamed("a")->content(),
              secretBlob);

    // Re-key, then decrypt: each time only the new key opens it.
    ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("new key"), &error))
        << error.description().toStdString();
    // The handle that changed the key goes on working without a reopen.
    EXPECT_TRUE(db->existingDocument(QStringLiteral("d")));
    manager.close();
    EXPECT_FALSE(manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("pass'word")));
    db = manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("new key"));
    ASSERT_TRUE(db);
    // An empty key as the new one means decrypt; afterwards the database opens with no key given.
    ASSERT_TRUE(db->changeEncryptionKey(QString(), &error)) << error.description().toStdString();
    manager.close();
    db = manager.databaseNamed(QStringLiteral("db-enc"));
    ASSERT_TRUE(db);
    EXPECT_EQ(
        db->existingDocument(QStringLiteral("d"))->userProperties().value("text").toByteArray(),
        secretText);
    // This is also the counterpart of the searches at the top: it shows that rawBytes() does find
    // the text once it is stored in plain form.
    EXPECT_TRUE(rawBytes(package).contains(secretText)); // decrypted for real
}

TEST(Encryption, KeyChangeIsRefusedWhileAnotherConnectionIsOpen)
{
    qvtest::TempDir temp;
    Manager manager(temp.packagePath());
    auto db = manager.databaseNamed(QStringLiteral("db"));
    // The copy works on the same package but opens a connection of its own, so the file now has
    // two within one process.
    auto other = manager.copy();
    auto second = other->databaseNamed(QStringLiteral("db"));
    ASSERT_TRUE(db && second);
    QVError error;
    EXPECT_FALSE(db->changeEncryptionKey(QStringLiteral("k"), &error));
    EXPECT_EQ(error.code(), 403);
    // The handle in second is still held here, so it is the close, not the release of the handle,
    // that lets the key change through.
    other->close();
    EXPECT_TRUE(db->changeEncryptionKey(QStringLiteral("k"), &error));
}

TEST(Encryption, AnOpenDatabaseIsHandedOutOnlyForItsOwnKey)
{
    qvtest::TempDir temp;
    Manager manager(temp.packagePath());
    const auto db = manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("right"));
    const auto plain = manager.databaseNamed(QStringLiteral("db-plain"));
    ASSERT_TRUE(db && plain);
    // "righ" and "right " would slip through a prefix comparison or a trimmed key. The last case
    // shows that a key given for an unencrypted database is refused, not ignored.
    const struct
    {
        const char* name;
        QString key;
    } cases[] = {
        {"db-enc", QString()},
        {"db-enc", QStringLiteral("wrong")},
        {"db-enc", QStringLiteral("righ")},
        {"db-enc", QStringLiteral("right ")},
        {"db-plain", QStringLiteral("any")},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        QVError error;
        EXPECT_FALSE(manager.databaseNamed(name, c.key, &error)) << c.name << c.key.toStdString();
        EXPECT_EQ(error.code(), 401) << c.name << c.key.toStdString();
        // Reset, so that the 401 of the first call cannot satisfy the check after the second.
        error = QVError();
        EXPECT_FALSE(manager.existingDatabaseNamed(name, c.key, &error));
        EXPECT_EQ(error.code(), 401);
    }
    // These compare pointers: the right key yields the very object already open, and the refused
    // attempts above have not replaced it.
    EXPECT_EQ(manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("right")), db);
    EXPECT_EQ(manager.databaseNamed(QStringLiteral("db-plain")), plain);
    // After a key change only the new key gets the open connection.
    ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("next")));
    // Nothing was closed in between, so the open connection itself must have taken over the new
    // key.
    EXPECT_FALSE(manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("right")));
    EXPECT_EQ(manager.databaseNamed(QStringLiteral("db-enc"), QStringLiteral("next")), db);
}

TEST(Encryption, FurtherConnectionsOpenOnlyWithTheKeyTheFirstOneWasGiven)
{
    // The first connection derives the file's key; others to the same file (another manager,
    // another thread's) are given it. Only the same passphrase may ever use it, and a key
    // change makes a file with a new salt that nothing derived before opens.
    qvtest::TempDir temp;
    const QString name = QStringLiteral("db-enc");
    Manager first(temp.packagePath());
    {
        auto created = first.databaseNamed(name, QStringLiteral("right"));
        ASSERT_TRUE(created);
        ASSERT_TRUE(created->document(QStringLiteral("d"))->putProperties({{QStringLiteral("n"), 1}}));
    }
    // After this close, db comes from opening an existing file, not from creating one.
    first.close();
    auto db = first.databaseNamed(name, QStringLiteral("right"));
    ASSERT_TRUE(db);
    auto other = first.copy();
    // The copy has not opened this database yet, while first holds it open. A wrong key must fail
    // here even though the right one is already in use in the process.
    for (const QString& key : {QString(), QStringLiteral("wrong"), QStringLiteral("right ")}) {
        QVError error;
        EXPECT_FALSE(other->databaseNamed(name, key, &error)) << key.toStdString();
        EXPECT_EQ(error.code(), 401) << key.toStdString();
    }
    QVError error;
    auto second = other->databaseNamed(name, QStringLiteral("right"), &error);
    ASSERT_TRUE(second) << error.description().toStdString();
    EXPECT_EQ(second->existingDocument(QStringLiteral("d"))->userProperties().value("n").toInt(), 1);
    // Written through the second connection; finding it again after the key change shows that its
    // writes were carried over.
    ASSERT_TRUE(second->document(QStringLiteral("e"))->putProperties({{QStringLiteral("n"), 2}}));

    // Needed before the key change, which is refused with 403 while another connection is open.
    other->close();
    ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("next"), &error)) << error.description().toStdString();
    other = first.copy();
    EXPECT_FALSE(other->databaseNamed(name, QStringLiteral("right")));
    second = other->databaseNamed(name, QStringLiteral("next"), &error);
    ASSERT_TRUE(second) << error.description().toStdString();
    EXPECT_TRUE(second->existingDocument(QStringLiteral("e")));
    other->close();
    first.close();
    // With both managers closed, only the file is left to decide which key fits.
    EXPECT_FALSE(first.databaseNamed(name, QStringLiteral("right")));
    EXPECT_TRUE(first.databaseNamed(name, QStringLiteral("next")));
}

TEST(Encryption, AWriteIntoAFileReplacedBehindTheConnectionFailsLoudly)
{
    qvtest::TempDir temp;
    Manager manager(temp.packagePath());
    const auto db = manager.databaseNamed(QStringLiteral("db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->document(QStringLiteral("a"))->putProperties({{QStringLiteral("n"), 1}}));
    {
        // A database of the same name in another package, holding only document b, so that the
        // documents tell later which of the two files was opened.
        Manager elsewhere(temp.packagePath(QStringLiteral("Other")));
        const auto other = elsewhere.databaseNamed(QStringLiteral("db"));
        ASSERT_TRUE(other);
        ASSERT_TRUE(
            other->document(QStringLiteral("b"))->putProperties({{QStringLiteral("n"), 2}}));
    }
    // Swapped the way a key change that did not see this connection would swap it.
    const QString path = manager.databasePath(QStringLiteral("db"));
    Manager elsewhere(temp.packagePath(QStringLiteral("Other")));
    // The rename puts the other file under this path, while the open connection still refers to
    // the old file, which no longer has a name.
    ASSERT_EQ(::rename(QFile::encodeName(elsewhere.databasePath(QStringLiteral("db"))).constData(),
                       QFile::encodeName(path).constData()),
              0);
    // The side files belong to the replaced database and must not be paired with the new one.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));

    QVError error;
    // Were this to report success, the document would be gone with the nameless old file as soon
    // as it is closed.
    EXPECT_FALSE(
        db->document(QStringLiteral("c"))->putProperties({{QStringLiteral("n"), 3}}, &error));
    EXPECT_EQ(error.code(), 403);
    manager.close();
    const auto reopened = manager.databaseNamed(QStringLiteral("db"));
    ASSERT_TRUE(reopened);
    // Reopening goes by path and so finds the swapped-in file, where the put refused above now
    // succeeds.
    EXPECT_TRUE(reopened->existingDocument(QStringLiteral("b")));
    EXPECT_TRUE(reopened->document(QStringLiteral("c"))->putProperties({{QStringLiteral("n"), 3}}));
}

// Not a test of its own: the writer process of the test below, started as this same program.
// It puts documents one after another, printing "ack <id>" once each put has returned, until
// the file "stop" appears in the package.
TEST(EncryptionWriterProcess, DISABLED_PutsUntilStopped)
{
    // Package and key arrive through the environment; started without them, the test fails here
    // before it touches a database.
    const QString package = qEnvironmentVariable("QV_DOCSTORE_WRITER_PACKAGE");
    ASSERT_FALSE(package.isEmpty());
    Manager manager(package);
    QVError error;
    const auto db = manager.databaseNamed(QStringLiteral("db"),
                                          qEnvironmentVariable("QV_DOCSTORE_WRITER_KEY"), &error);
    ASSERT_TRUE(db) << error.description().toStdString();
    const QString stop = QDir(package).filePath(QStringLiteral("stop"));
    // The stop file is looked for only between puts, so a put that has begun is always reported
    // before the loop ends.
    for (int i = 0; !QFile::exists(stop); ++i) {
        const QString id = QStringLiteral("w%1").arg(i);
        QVError putError;
        if (db->document(id)->putProperties({{QStringLiteral("i"), i}}, &putError))
            std::printf("ack %s\n", qPrintable(id));
        else
            std::printf("failed %d\n", putError.code());
        // Output to a pipe is buffered in blocks; without the flush the parent would see
        // acknowledgements late and in bursts.
        std::fflush(stdout);
    }
}

TEST(Encryption, KeyChangeNeverLosesWritesOfAnotherProcess)
{
    qvtest::TempDir temp;
    const QString package = temp.packagePath();
    {
        Manager manager(package);
        ASSERT_TRUE(manager.databaseNamed(QStringLiteral("db"), QStringLiteral("old")));
    }
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_DOCSTORE_WRITER_PACKAGE"), package);
    env.insert(QStringLiteral("QV_DOCSTORE_WRITER_KEY"), QStringLiteral("old"));
    writer.setProcessEnvironment(env);
    // Errors of the child go straight to this process's stderr, which leaves stdout to be read for
    // acknowledgements.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=EncryptionWriterProcess.*"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(writer.waitForStarted());
    QStringList acknowledged;
    // Holds an incomplete line between reads. If "ack w1\nack w" arrives, w1 is taken and "ack w"
    // stays until the next read brings "2\n", which gives w2.
    QByteArray pending;
    const auto readAcks = [&] {
        pending += writer.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            // The child's stdout also carries the test framework's own lines and "failed" lines;
            // only acknowledged ids count.
            if (line.startsWith("ack "))
                acknowledged.append(QString::fromLatin1(line.mid(4)));
        }
    };
    // One minute shared by both waiting loops, not one for each.
    QDeadlineTimer deadline(60000);
    while (acknowledged.size() < 20 && !deadline.hasExpired() &&
           writer.state() == QProcess::Running) {
        // Returns as soon as output arrives, or after a second at the latest, so that the deadline
        // and the writer's state are checked again.
        writer.waitForReadyRead(1000);
        readAcks();
    }
    ASSERT_GE(acknowledged.size(), 20);

    // While the other process holds the database the key change is refused.
    Manager manager(package);
    auto db = manager.databaseNamed(QStringLiteral("db"), QStringLiteral("old"));
    ASSERT_TRUE(db);
    QVError error;
    EXPECT_FALSE(db->changeEncryptionKey(QStringLiteral("new"), &error));
    EXPECT_EQ(error.code(), 403);
    const qsizetype before = acknowledged.size();
    // With 23 ids before, this aims for 43, but ends early at the deadline or if the writer exits.
    while (acknowledged.size() < before + 20 && !deadline.hasExpired() &&
           writer.state() == QProcess::Running) {
        writer.waitForReadyRead(1000);
        readAcks();
    }

    // An empty file is enough, since the writer only tests whether it exists.
    QFile stop(QDir(package).filePath(QStringLiteral("stop")));
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    ASSERT_TRUE(writer.waitForFinished(60000));
    // Takes in what the writer printed between the last read and its exit; ids missed here would
    // make the final count disagree.
    readAcks();
    EXPECT_EQ(writer.exitCode(), 0);

    // Every acknowledged write is there; alone, the key change goes through and keeps them.
    manager.close();
    db = manager.databaseNamed(QStringLiteral("db"), QStringLiteral("old"));
    ASSERT_TRUE(db);
    for (const QString& id : std::as_const(acknowledged))
        EXPECT_TRUE(db->existingDocument(id)) << id.toStdString();
    ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("new"), &error))
        << error.description().toStdString();
    manager.close();
    db = manager.databaseNamed(QStringLiteral("db"), QStringLiteral("new"));
    ASSERT_TRUE(db);
    // Equality works both ways: the key change lost no document, and none was stored without being
    // acknowledged.
    EXPECT_EQ(db->documentCount(), acknowledged.size());
}
