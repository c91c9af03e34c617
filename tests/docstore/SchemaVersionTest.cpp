#include "StoreFixture.h"

#include "docstore/DocstoreError.h"
#include "docstore/SQLiteConnection.h"
#include "docstore/Statement.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <functional>

namespace {

QString databaseFile(const qvtest::TempDir& temp)
{
    return temp.packagePath() + QStringLiteral("/db-test.docstore/db.sqlite");
}

// Runs statements on the closed database's file with a connection of its own.
void rewrite(const QString& path, const char* sql)
{
    docstore::SQLiteConnection raw;
    QVError error;
    ASSERT_TRUE(raw.open(path, QString(), false, &error)) << error.description().toStdString();
    ASSERT_TRUE(raw.exec(sql, &error)) << error.description().toStdString();
    raw.close();
}

qlonglong queryNumber(const QString& path, const char* sql)
{
    docstore::SQLiteConnection raw;
    if (!raw.open(path, QString(), false))
        return -1;
    docstore::Statement s = raw.prepare(sql);
    const qlonglong n = s.step() ? s.int64(0) : -1;
    s.reset();
    return n;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool replaceFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Three hundred documents of 1,000 characters each put into `db`, then the store closed: its
// file's bytes as written, pages enough for damage far into the records. Empty when a put
// failed.
QByteArray longDocumentsClosed(docstore::Manager& manager, std::shared_ptr<docstore::Database>& db,
                               const QString& path)
{
    for (int i = 0; i < 300; ++i) {
        QVError error;
        if (!db->document(QStringLiteral("doc-%1").arg(i))
                 ->putProperties({{QStringLiteral("text"), QString(1000, QLatin1Char('a' + i % 26))}},
                                 &error)) {
            ADD_FAILURE() << error.description().toStdString();
            return {};
        }
    }
    manager.close();
    db.reset();
    return fileBytes(path);
}

// Runs the opening thread's event loop until `done` or `ms` have passed.
void runEventsUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace

// Older databases are rebuilt in the current form when opened, and keep their documents:
// versions 1 and 2 flagged leaves in the revision rows, version 3 kept them in their own table.
TEST_F(StoreFixture, OlderSchemaIsUpgradedInPlace)
{
    struct Case
    {
        int version;
        const char* sql;
    } cases[] = {
        {1, "ALTER TABLE revs ADD COLUMN current INTEGER NOT NULL DEFAULT 0; "
            "UPDATE revs SET current=1 WHERE sequence IN (SELECT sequence FROM leaves); "
            "DROP TABLE leaves; PRAGMA user_version=1;"},
        {3, "PRAGMA user_version=3;"},
    };
    auto first = put(QStringLiteral("doc"), {{QStringLiteral("n"), 1}});
    ASSERT_TRUE(first);
    auto second = put(QStringLiteral("doc"),
                      {{QStringLiteral("_rev"), first->revisionID()}, {QStringLiteral("n"), 2}});
    ASSERT_TRUE(second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        manager->close();
        rewrite(databaseFile(temp), c.sql);

        QVError error;
        db = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        auto doc = db->existingDocument(QStringLiteral("doc"));
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->currentRevisionID(), second->revisionID());
        EXPECT_EQ(doc->userProperties().value("n").toInt(), 2);
        EXPECT_EQ(doc->revisionWithID(first->revisionID())->userProperties().value("n").toInt(), 1);
        // The sequence goes on where it was.
        EXPECT_EQ(db->lastSequenceNumber(), 2);
        manager->close();
        const QString path = databaseFile(temp);
        EXPECT_EQ(queryNumber(path, "PRAGMA user_version"), 4);
        EXPECT_EQ(queryNumber(path, "SELECT count(*) FROM leaves"), 1);
        EXPECT_EQ(queryNumber(path, "SELECT count(*) FROM sqlite_master WHERE name='revs' AND "
                                    "sql LIKE '%current%'"),
                  0);
        EXPECT_EQ(queryNumber(path, "SELECT count(*) FROM revs"), 2);
        db = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
    }
}

// Versions this build does not know are refused, not rewritten.
TEST_F(StoreFixture, UnknownSchemaVersionIsRefused)
{
    ASSERT_TRUE(put(QStringLiteral("doc"), {{QStringLiteral("n"), 1}}));
    manager->close();
    for (const int version : {5, -1}) {
        SCOPED_TRACE(version);
        const QByteArray sql = "PRAGMA user_version=" + QByteArray::number(version);
        rewrite(databaseFile(temp), sql.constData());
        QVError error;
        EXPECT_FALSE(manager->databaseNamed(QStringLiteral("db-test"), {}, &error));
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("The database has schema version %1;").arg(version)))
            << error.description().toStdString();
    }
}

// A long single pass holds the page cache small and gives the usual size back afterwards,
// also when the limit's scope ends early.
TEST_F(StoreFixture, APageCacheLimitHoldsForItsScopeOnly)
{
    auto& sql = db->sql();
    const auto cacheSize = [&] {
        docstore::Statement s = sql.prepare("PRAGMA cache_size");
        const qlonglong n = s.step() ? s.int64(0) : 0;
        s.reset();
        return n;
    };
    const qlonglong usual = -docstore::SQLiteConnection::kPageCacheKilobytes;
    EXPECT_EQ(cacheSize(), usual);
    {
        docstore::SQLiteConnection::PageCacheLimit limit(sql, 2048);
        EXPECT_EQ(cacheSize(), -2048);
        // A larger "limit" never raises the cache.
        docstore::SQLiteConnection::PageCacheLimit larger(sql, 1 << 20);
        EXPECT_EQ(cacheSize(), -2048);
    }
    EXPECT_EQ(cacheSize(), usual);
}

// A store whose pages were overwritten is refused as damaged when it is opened, before any
// write: its bytes stay as they were, for a recovery or a restore to work from. Read as far as
// it went, it would have shown a document with less in it and taken new writes.
TEST_F(StoreFixture, AStoreWithOverwrittenPagesIsRefusedAsDamagedAndLeftAsItWas)
{
    const QString path = databaseFile(temp);
    const QByteArray original = longDocumentsClosed(*manager, db, path);
    const qint64 size = original.size();
    ASSERT_GT(size, 300 * 1000);
    // Where the damage lies: the pages right after the schema, and pages far into the records.
    for (const qint64 offset : {qint64(4096), size / 2}) {
        SCOPED_TRACE(offset);
        QByteArray damaged = original;
        damaged.replace(offset, 80 * 1024, QByteArray(80 * 1024, char(0x5a)));
        ASSERT_TRUE(replaceFile(path, damaged));

        QVError error;
        EXPECT_FALSE(manager->databaseNamed(QStringLiteral("db-test"), {}, &error));
        EXPECT_EQ(error.code(), docstore::kDamaged) << error.description().toStdString();
        EXPECT_FALSE(error.message().isEmpty());
        manager->close();
        EXPECT_TRUE(fileBytes(path) == damaged) << "nothing was written to the damaged store";
    }
}

// Read through after it opens, a store whose damage lies far into its records opens at once and
// its damage is told as damage met while open, soon after, on the opening thread; nothing is
// written to it. A store cut short of the pages its header counts is still refused as it opens.
TEST_F(StoreFixture, AStoreReadThroughLaterOpensAtOnceAndTellsOfItsDamageSoonAfter)
{
    const QString path = databaseFile(temp);
    const QByteArray original = longDocumentsClosed(*manager, db, path);
    ASSERT_FALSE(original.isEmpty());
    const qint64 half = original.size() / 2 / 4096 * 4096;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool opens;
    };
    QByteArray overwritten = original;
    overwritten.replace(half, 8192, QByteArray(8192, char(0x5a)));
    const Case cases[] = {
        {"sound", original, true},
        {"pages overwritten in the middle", overwritten, true},
        {"cut short in the middle", original.left(half), false},
    };
    manager->setChecksWholeFileLater(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(replaceFile(path, c.bytes));

        QVError error;
        auto opened = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
        ASSERT_EQ(bool(opened), c.opens) << error.description().toStdString();
        if (opened) {
            QStringList told;
            QObject::connect(opened.get(), &docstore::Database::damageFound,
                             [&](const QString& detail) { told << detail; });
            EXPECT_TRUE(told.isEmpty()) << "not before the opening thread's event loop runs";
            const bool damaged = c.bytes != original;
            runEventsUntil([&] { return !told.isEmpty(); }, damaged ? 20000 : 1500);
            EXPECT_EQ(told.size(), damaged ? 1 : 0) << told.join("; ").toStdString();
        } else {
            EXPECT_EQ(error.code(), docstore::kDamaged) << error.description().toStdString();
        }
        opened.reset();
        manager->close();
        EXPECT_TRUE(fileBytes(path) == c.bytes) << "nothing was written to the store";
    }
}

// A later connection to a store whose read-through found damage (a document's background
// connection) keeps what it writes in the log, as the first one does: a thousand pages and more
// written there, and closed, leave the file's bytes as they were.
TEST_F(StoreFixture, ALaterConnectionWritesNothingIntoAStoreFoundDamaged)
{
    const QString path = databaseFile(temp);
    QByteArray damaged = longDocumentsClosed(*manager, db, path);
    ASSERT_FALSE(damaged.isEmpty());
    const qint64 half = damaged.size() / 2 / 4096 * 4096;
    damaged.replace(half, 8192, QByteArray(8192, char(0x5a)));
    ASSERT_TRUE(replaceFile(path, damaged));

    manager->setChecksWholeFileLater(true);
    QVError error;
    auto first = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
    ASSERT_TRUE(first) << error.description().toStdString();
    bool told = false;
    QObject::connect(first.get(), &docstore::Database::damageFound, [&] { told = true; });
    runEventsUntil([&] { return told; }, 20000);
    ASSERT_TRUE(told);

    auto later = docstore::Database::open(QStringLiteral("db-test"), path, {}, false, &error);
    ASSERT_TRUE(later) << error.description().toStdString();
    int written = 0;
    for (int i = 0; i < 400; ++i)
        if (later->document(QStringLiteral("new-%1").arg(i))
                ->putProperties({{QStringLiteral("text"), QString(16000, QLatin1Char('n'))}}))
            ++written;
    EXPECT_GT(written, 300) << "enough written to pass the log's checkpoint mark";
    later.reset();
    EXPECT_TRUE(fileBytes(path) == damaged) << "nothing was written to the damaged store";
    first.reset();
    manager->close();
    EXPECT_TRUE(fileBytes(path) == damaged) << "nor when the last connection closed";
}

// What was written while a sound store was still being read through is folded into the file soon
// after it is found sound, without waiting for the next commit: otherwise every later edit pays
// for copying a share of that log.
TEST_F(StoreFixture, TheLogHeldBackDuringTheReadThroughIsFoldedInOnceTheStoreIsFoundSound)
{
    const QString path = databaseFile(temp);
    ASSERT_FALSE(longDocumentsClosed(*manager, db, path).isEmpty());
    manager->setChecksWholeFileLater(true);
    QVError error;
    auto opened = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
    ASSERT_TRUE(opened) << error.description().toStdString();
    ASSERT_TRUE(opened->holdsBackCheckpoints());
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(opened->document(QStringLiteral("new-%1").arg(i))
                        ->putProperties({{QStringLiteral("text"), QString(16000, QLatin1Char('n'))}}));
    const qint64 before = QFileInfo(path).size();
    runEventsUntil([&] { return !opened->holdsBackCheckpoints(); }, 20000);
    ASSERT_FALSE(opened->holdsBackCheckpoints()) << "the read-through found the store sound";
    runEventsUntil([&] { return QFileInfo(path).size() > before + 4 * 1000 * 1000; }, 10000);
    EXPECT_GT(QFileInfo(path).size(), before + 4 * 1000 * 1000)
        << "the log's pages reached the file with no further commit";
    opened.reset();
    manager->close();
}

// Salvage reads every document of a sound store, and of a damaged one every document whose rows
// still read, each whole, under its own revision; the rest is counted, not invented.
TEST_F(StoreFixture, SalvageReadsWhatStillReadsOfADamagedStore)
{
    QHash<QString, QString> revisions;
    for (int i = 0; i < 300; ++i) {
        auto rev = put(QStringLiteral("doc-%1").arg(i),
                       {{QStringLiteral("text"), QString(1000, QLatin1Char('a' + i % 26))}});
        ASSERT_TRUE(rev);
        revisions.insert(rev->documentID(), rev->revisionID());
    }
    ASSERT_TRUE(db->document(QStringLiteral("doc-0"))->deleteDocument());
    manager->close();
    db.reset();
    const QString path = databaseFile(temp);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    file.close();

    // Sound; a run of pages overwritten in the middle; cut short after its first pages, where
    // even the highest sequence is lost and what was lost cannot be counted.
    enum Damage
    {
        Sound,
        Overwritten,
        CutShort
    };
    for (const Damage damage : {Sound, Overwritten, CutShort}) {
        SCOPED_TRACE(int(damage));
        if (damage == Overwritten) {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(size / 2);
            file.write(QByteArray(80 * 1024, char(0x5a)));
            file.close();
        } else if (damage == CutShort) {
            ASSERT_TRUE(QFile::resize(path, 60 * 1024));
        }
        const QString name = QStringLiteral("db-damaged-%1").arg(int(damage));
        auto rescued = manager->databaseNamed(name, {});
        ASSERT_TRUE(rescued);
        docstore::Database::SalvageResult result;
        QVError error;
        ASSERT_TRUE(rescued->salvageFrom(path, {}, &result, &error)) << error.description().toStdString();
        EXPECT_EQ(rescued->documentCount(), result.saved);
        EXPECT_FALSE(rescued->existingDocument(QStringLiteral("doc-0"))) << "a deletion stays deleted";
        if (damage == Sound) {
            EXPECT_EQ(result.saved, 299);
            EXPECT_EQ(result.unreadable, 0);
            EXPECT_FALSE(result.uncounted);
        } else {
            EXPECT_LT(result.saved, 299);
            EXPECT_TRUE(result.uncounted);
            // Only what was seen is counted: never more than the store ever held.
            EXPECT_LE(result.saved + result.unreadable, 300);
        }
        if (damage == Overwritten) {
            EXPECT_GT(result.saved, 0);
        }
        for (const auto& row : rescued->allDocuments()) {
            const int i = row.documentID.mid(4).toInt();
            EXPECT_EQ(row.revisionID, revisions.value(row.documentID));
            auto doc = rescued->existingDocument(row.documentID);
            ASSERT_TRUE(doc);
            EXPECT_EQ(doc->properties().value(QStringLiteral("text")).toString(),
                      QString(1000, QLatin1Char('a' + i % 26)));
        }
        manager->closeDatabase(name);
    }
}
