#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

// One row of a query, valid only inside the row callback that receives it.
class SQLiteRow
{
public:
    explicit SQLiteRow(sqlite3_stmt* statement, const QHash<QString, int>* columnIndex = nullptr)
        : m_statement(statement), m_columnIndex(columnIndex)
    {}
    int columnCount() const;
    QString columnName(int column) const;
    // The index of the named column (exact name first, then ignoring case); -1 when there is none.
    int columnIndex(const QString& name) const;
    // Integer, double, text, blob (QByteArray) or a null QVariant.
    QVariant value(int column) const;
    QVariant value(const QString& columnName) const;

    // Typed reads with SQLite's own conversions; a missing column reads as NULL does (0, empty).
    bool columnIsNull(int column) const;
    qint64 longLongIntForColumn(int column) const;
    int intForColumn(int column) const;
    double doubleForColumn(int column) const;
    bool boolForColumn(int column) const;
    QString stringForColumn(int column) const;       // null QString for NULL
    // The column's text as UTF-8 without a copy, valid until the row moves on; a null view
    // for NULL. Lets a reader keep one string for a value many rows repeat.
    QByteArrayView utf8ForColumn(int column) const;
    QByteArray dataForColumn(int column) const;      // null QByteArray for NULL
    QDateTime dateForColumn(int column) const;       // seconds since 1970 UTC; invalid for NULL
    bool columnIsNull(const QString& name) const { return columnIsNull(columnIndex(name)); }
    qint64 longLongIntForColumn(const QString& name) const
    {
        return longLongIntForColumn(columnIndex(name));
    }
    int intForColumn(const QString& name) const { return intForColumn(columnIndex(name)); }
    double doubleForColumn(const QString& name) const { return doubleForColumn(columnIndex(name)); }
    bool boolForColumn(const QString& name) const { return boolForColumn(columnIndex(name)); }
    QString stringForColumn(const QString& name) const { return stringForColumn(columnIndex(name)); }
    QByteArray dataForColumn(const QString& name) const { return dataForColumn(columnIndex(name)); }
    QDateTime dateForColumn(const QString& name) const { return dateForColumn(columnIndex(name)); }
    // Column name to value, NULL as a null QVariant.
    QVariantMap resultDictionary() const;

private:
    sqlite3_stmt* m_statement;
    const QHash<QString, int>* m_columnIndex;
};

// A handle on one SQLite (SQLCipher) database file. Not thread-safe: use it from one thread at
// a time, normally through SQLiteDatabaseQueue. The handle is closed when the object dies.
class SQLiteDatabase
{
public:
    explicit SQLiteDatabase(QString path);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    const QString& databasePath() const { return m_path; }
    bool isOpen() const { return m_db != nullptr; }

    // Opens read-write. With `createIfMissing` off, a missing file is an error rather than a
    // new empty database.
    bool open(bool createIfMissing = true, QVError* error = nullptr);
    // Finalises cached statements and closes; true when nothing was open.
    bool close();

    // Sets the SQLCipher key. Must come before the first statement that reads the file.
    bool setKey(const QString& key, QVError* error = nullptr);
    // Re-encrypts the open file under `key` (SQLCipher's re-key).
    bool rekey(const QString& key, QVError* error = nullptr);

    // Runs every statement of `sql` in turn (no arguments, rows dropped). A failing statement
    // ends the run with false, unless `ignoreError` accepts its message: then the run goes on
    // with the next statement. lastErrorMessage() keeps the last failure either way.
    bool executeStatements(const QString& sql,
                           const std::function<bool(const QString& message)>& ignoreError = {},
                           QVError* error = nullptr);

    // Transactions on this handle. commitAndBegin() commits the open transaction and opens
    // the next one, so long work can make its progress durable as it goes.
    bool beginTransaction();
    bool commit();
    bool rollback();
    bool commitAndBegin() { return commit() && beginTransaction(); }
    bool inTransaction() const;

    // Runs statements that return no rows of interest (rows are stepped through and dropped).
    bool executeUpdate(const QString& sql, const QVariantList& arguments = {},
                       QVError* error = nullptr);
    // Runs a query and hands each row to `onRow`; returning false from it stops early.
    bool executeQuery(const QString& sql, const QVariantList& arguments,
                      const std::function<bool(const SQLiteRow&)>& onRow, QVError* error = nullptr);

    // First column of the first row; nothing when the query fails or yields no row or a null.
    std::optional<qint64> intForQuery(const QString& sql, const QVariantList& arguments = {});
    QString stringForQuery(const QString& sql, const QVariantList& arguments = {});

    // Failed statements are logged as warnings while this is on.
    bool logsErrors() const { return m_logsErrors; }
    void setLogsErrors(bool on) { m_logsErrors = on; }
    // Clears lastErrorCode() and lastErrorMessage().
    void clearLastError()
    {
        m_lastErrorCode = 0;
        m_lastErrorMessage.clear();
    }
    // Keeps prepared statements by their SQL text while on.
    bool shouldCacheStatements() const { return m_cacheStatements; }
    void setShouldCacheStatements(bool on);

    int lastErrorCode() const { return m_lastErrorCode; }
    QString lastErrorMessage() const { return m_lastErrorMessage; }

    sqlite3* sqliteHandle() const { return m_db; }

    static QString sqliteLibVersion();
    static inline const QString errorDomain = QStringLiteral("SQLite");

private:
    sqlite3_stmt* prepare(const QString& sql, QVError* error);
    void release(const QString& sql, sqlite3_stmt* statement);
    bool bind(sqlite3_stmt* statement, const QVariantList& arguments, QVError* error);
    // Records a failed call that returned `rc` (SQLITE_ERROR when the caller has none).
    bool failure(QVError* error, const QString& sql, int rc = 1);
    // Takes the handle's code and message for a call that failed with `rc`. Some calls (the
    // cipher's key calls, a prepare of text without a statement) fail without setting the
    // handle's error, whose message then reads "not an error": the code's own text is taken
    // then, or a sentence saying SQLite gave no reason, and the code is never 0.
    void recordFailure(int rc);
    void clearCache();

    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_logsErrors = false;
    bool m_cacheStatements = false;
    QHash<QString, sqlite3_stmt*> m_cache;
    int m_lastErrorCode = 0;
    QString m_lastErrorMessage;
};

} // namespace qv
