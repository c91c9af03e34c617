/*
 * Tests the database queue and the handle it passes to its callbacks: commit and rollback, the
 * error details after a failure, and typed reads of columns. The fixture makes a file with one
 * table t for each test, and the tests reach the handle inside inDatabase or inTransaction. Some
 * callbacks leave their results in captured variables that are read after the call, so the work
 * has to be finished when the call returns.
 */
#include "utilities/SQLiteDatabaseQueue.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class StoreQueueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        queue = std::make_unique<qv::SQLiteDatabaseQueue>(dir.filePath(QStringLiteral("q.sqlite")));
        queue->inDatabase([](qv::SQLiteDatabase& db) {
            db.executeUpdate(QStringLiteral("CREATE TABLE t (id TEXT, n INTEGER)"));
        });
    }

    // A failed query gives -1, so it cannot be mistaken for an empty table. Call this outside a
    // queue callback, since entering the queue from within one is refused.
    qint64 count()
    {
        qint64 n = -1;
        queue->inDatabase([&](qv::SQLiteDatabase& db) {
            n = db.intForQuery(QStringLiteral("SELECT count(*) FROM t")).value_or(-1);
        });
        return n;
    }

    qvtest::TempDir dir;
    // Declared after dir, so the queue is destroyed before the folder object that holds its file.
    std::unique_ptr<qv::SQLiteDatabaseQueue> queue;
};

TEST_F(StoreQueueTest, TransactionsCommitRollBackAndCommitAndBeginKeepsEarlierWork)
{
    // Leaving the rollback flag alone means commit, and the call then returns true.
    EXPECT_TRUE(queue->inTransaction([](qv::SQLiteDatabase& db, bool*) {
        db.executeUpdate(QStringLiteral("INSERT INTO t VALUES ('a', 1)"));
    }));
    EXPECT_EQ(count(), 1);

    // Setting the flag undoes the insert and makes the call return false, although no statement
    // failed. The count therefore stays at 1.
    EXPECT_FALSE(queue->inTransaction([](qv::SQLiteDatabase& db, bool* rollback) {
        db.executeUpdate(QStringLiteral("INSERT INTO t VALUES ('b', 2)"));
        *rollback = true;
    }));
    EXPECT_EQ(count(), 1);

    // Work committed by commitAndBegin stays when the rest is rolled back.
    queue->inTransaction([](qv::SQLiteDatabase& db, bool* rollback) {
        db.executeUpdate(QStringLiteral("INSERT INTO t VALUES ('c', 3)"));
        // Commits row c and opens a new transaction straight away, so the flag set below can undo
        // only what follows, which is row d.
        EXPECT_TRUE(db.commitAndBegin());
        db.executeUpdate(QStringLiteral("INSERT INTO t VALUES ('d', 4)"));
        *rollback = true;
    });
    // Row a from the first transaction and row c make 2; b and d were rolled back.
    EXPECT_EQ(count(), 2);

    // Re-entering from inside a transaction is refused, not deadlocked.
    qvtest::ExpectWarning refused(QStringLiteral("inDatabase called from inside"));
    // Starts as true, so the final check holds only if the inner call really ran and returned
    // false.
    bool nested = true;
    queue->inTransaction([&](qv::SQLiteDatabase&, bool*) {
        nested = queue->inTransaction([](qv::SQLiteDatabase&, bool*) {});
    });
    EXPECT_FALSE(nested);
}

TEST_F(StoreQueueTest, AFailureAlwaysHasACodeAndAReason)
{
    // Some calls fail without setting SQLite's own error, whose message then reads "not an
    // error"; a caller that tells failures apart by the code would take them for success.
    struct Case
    {
        const char* sql;
        QVariantList arguments;
        const char* reason;
    };
    // SQLite prepares blank text or a lone comment without an error and gives no statement, so the
    // first two failures need a code of their own. The third is an error of the engine itself. The
    // last has two placeholders and one value; SQLite would take the unbound one as NULL, so the
    // count has to be compared separately.
    const QList<Case> cases = {
        {"   ", {}, "holds no statement"},
        {"-- only a comment", {}, "holds no statement"},
        {"SELECT * FROM missing", {}, "no such table"},
        {"INSERT INTO t VALUES (?, ?)", {1}, "Wrong number of arguments"},
    };
    qvtest::ExpectWarning logged(QStringLiteral("SQLite error"));
    queue->inDatabase([&](qv::SQLiteDatabase& db) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            // Without this the code left by the case before could satisfy the check for a non-zero
            // code.
            db.clearLastError();
            QVError error;
            EXPECT_FALSE(db.executeUpdate(QString::fromUtf8(c.sql), c.arguments, &error));
            EXPECT_NE(db.lastErrorCode(), 0);
            EXPECT_TRUE(db.lastErrorMessage().contains(QString::fromUtf8(c.reason)))
                << db.lastErrorMessage().toStdString();
            // The error object and the handle must tell the same story, so callers may use either
            // one.
            EXPECT_EQ(error.code(), db.lastErrorCode());
            EXPECT_EQ(error.message(), db.lastErrorMessage());
        }
    });
}

TEST_F(StoreQueueTest, TypedReadsByColumnName)
{
    queue->inDatabase([](qv::SQLiteDatabase& db) {
        // 5000000000 is above 4294967296, the number of values 32 bits can hold, so a read through
        // a narrower type would change it.
        db.executeQuery(
            QStringLiteral("SELECT 5000000000 AS big, 7 AS small, 2.5 AS real, 1 AS flag, "
                           "'héllo' AS text, x'00ff' AS bytes, 86400.5 AS date, NULL AS nothing"),
            {}, [](const qv::SQLiteRow& row) {
                EXPECT_EQ(row.longLongIntForColumn(QStringLiteral("big")), 5000000000LL);
                EXPECT_EQ(row.intForColumn(QStringLiteral("small")), 7);
                EXPECT_DOUBLE_EQ(row.doubleForColumn(QStringLiteral("real")), 2.5);
                EXPECT_TRUE(row.boolForColumn(QStringLiteral("flag")));
                // The column is named text in the statement; asking for TEXT shows that letter
                // case does not matter in the lookup.
                EXPECT_EQ(row.stringForColumn(QStringLiteral("TEXT")), QStringLiteral("héllo"));
                // The length is given because the first byte is zero, at which a plain C string
                // would end.
                EXPECT_EQ(row.dataForColumn(QStringLiteral("bytes")), QByteArray("\x00\xff", 2));
                // Dates are seconds since 1970: 86400 is one whole day and .5 is 500 ms, which
                // gives 2 January 1970, 00:00:00.500 UTC.
                EXPECT_EQ(row.dateForColumn(QStringLiteral("date")),
                          QDateTime(QDate(1970, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
                EXPECT_TRUE(row.columnIsNull(QStringLiteral("nothing")));
                EXPECT_TRUE(row.stringForColumn(QStringLiteral("nothing")).isNull());
                EXPECT_FALSE(row.dateForColumn(QStringLiteral("nothing")).isValid());
                // A column the statement lacks reads as NULL does.
                EXPECT_TRUE(row.columnIsNull(QStringLiteral("missing")));
                EXPECT_EQ(row.longLongIntForColumn(QStringLiteral("missing")), 0);
                const QVariantMap all = row.resultDictionary();
                // The NULL column counts among the eight. This matters for the next check, since
                // value() would also give a null for a key that is not in the map.
                EXPECT_EQ(all.size(), 8);
                EXPECT_TRUE(all.value(QStringLiteral("nothing")).isNull());
                return false;
            });
    });
}

TEST_F(StoreQueueTest, DatesBeyondAnyCalendarReadAsNone)
{
    // A damaged store's date column may hold anything a real can: what no calendar date can be
    // reads as no date, never as one millions of years away or an overflowed conversion.
    const QList<std::pair<const char*, bool>> cases = {
        {"-86400.5", true}, {"2.9e11", true}, {"1e15", false}, {"-1e15", false},
        {"1e300", false},   {"9e999", false}, {"-9e999", false},
    };
    queue->inDatabase([&](qv::SQLiteDatabase& db) {
        for (const auto& c : cases) {
            // The number is written into the SQL text, so SQLite does the conversion and 9e999
            // becomes infinity. Negative seconds are dates before 1970, and 2.9e11 seconds is
            // roughly 9,200 years, both still dates. 1e15 is about 32 million years and is
            // refused, although its milliseconds would fit in 64 bits; for 1e300 they would not.
            db.executeQuery(QStringLiteral("SELECT %1 AS date").arg(QLatin1String(c.first)), {},
                            [&](const qv::SQLiteRow& row) {
                                EXPECT_EQ(row.dateForColumn(0).isValid(), c.second) << c.first;
                                return false;
                            });
        }
    });
}

} // namespace
