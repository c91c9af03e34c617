/*
 * Wraps one SQLite connection and the reading of its result rows. A query is prepared or taken
 * from the statement cache, bound, stepped with a callback for each row, and then released to the
 * cache or finalised; the update and single-value calls are built on that same path. Scripts of
 * several statements take a separate, uncached path. The connection must be opened first, and
 * keyed before other statements if it is encrypted. Failures are kept as the last error code and
 * message, and also handed to the caller's QVError.
 */
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>

#include <cmath>

// Must come before the include: sqlite3.h declares sqlite3_key and sqlite3_rekey only when this is
// defined.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace qv {

int SQLiteRow::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

QString SQLiteRow::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

// The type comes from the stored value, not from the column's declaration, so one column may give
// different kinds from row to row. SQL NULL gives an invalid QVariant.
QVariant SQLiteRow::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
            sqlite3_column_bytes(m_statement, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    default:
        return {};
    }
}

// Tries the exact name in the prepared map, then scans without regard to case. With columns "ID"
// and "id", asking for "id" gives 1 through the map, while "Id" is not in the map and gives 0 from
// the scan.
int SQLiteRow::columnIndex(const QString& name) const
{
    if (m_columnIndex) {
        const auto it = m_columnIndex->constFind(name);
        if (it != m_columnIndex->constEnd())
            return *it;
    }
    for (int i = 0; i < columnCount(); ++i) {
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant SQLiteRow::value(const QString& name) const
{
    const int column = columnIndex(name);
    return column < 0 ? QVariant() : value(column);
}

// A column outside the result counts as null, so the -1 that columnIndex gives for an unknown name
// can be passed straight on to the readers below.
bool SQLiteRow::columnIsNull(int column) const
{
    return column < 0 || column >= columnCount() ||
           sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// SQLite does the conversion for other kinds: NULL reads as 0 and the text "12" as 12. Callers
// that must tell NULL from 0 ask columnIsNull first.
qint64 SQLiteRow::longLongIntForColumn(int column) const
{
    return column < 0 ? 0 : sqlite3_column_int64(m_statement, column);
}

int SQLiteRow::intForColumn(int column) const
{
    return column < 0 ? 0 : sqlite3_column_int(m_statement, column);
}

double SQLiteRow::doubleForColumn(int column) const
{
    return column < 0 ? 0.0 : sqlite3_column_double(m_statement, column);
}

bool SQLiteRow::boolForColumn(int column) const
{
    return intForColumn(column) != 0;
}

QString SQLiteRow::stringForColumn(int column) const
{
    if (columnIsNull(column))
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The length is passed along so that text with an embedded zero character is not cut short.
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

// The view points into SQLite's own memory and copies nothing. It holds only until the statement
// steps on, is reset or finalised, or the column is converted to another type, so a caller that
// keeps the bytes must copy them.
QByteArrayView SQLiteRow::utf8ForColumn(int column) const
{
    if (columnIsNull(column))
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

QByteArray SQLiteRow::dataForColumn(int column) const
{
    if (columnIsNull(column))
        return {};
    const void* blob = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // SQLite gives a null pointer for a blob of zero length. The non-null empty array keeps that
    // apart from SQL NULL, which gave a null array above.
    return blob ? QByteArray(static_cast<const char*>(blob), size) : QByteArray("");
}

QDateTime SQLiteRow::dateForColumn(int column) const
{
    if (columnIsNull(column))
        return {};
    const double seconds = doubleForColumn(column);
    // About 9,500 years either side of 1970: no stored date lies beyond, and a damaged value
    // (infinity, 1e300) would overflow the conversion to milliseconds.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 3.0e11)
        return {};
    // Stored dates are seconds from 1970 in UTC with a fraction: 1.5 becomes 1500 ms, and -0.5
    // becomes -500 ms, just before 1970.
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
}

// When two columns share a name the later one replaces the earlier, whereas a lookup through
// columnIndex finds the leftmost.
QVariantMap SQLiteRow::resultDictionary() const
{
    QVariantMap row;
    for (int i = 0; i < columnCount(); ++i)
        row.insert(columnName(i), value(i));
    return row;
}

SQLiteDatabase::SQLiteDatabase(QString path) : m_path(std::move(path))
{}

SQLiteDatabase::~SQLiteDatabase()
{
    close();
}

QString SQLiteDatabase::sqliteLibVersion()
{
    return QString::fromUtf8(sqlite3_libversion());
}

// Calling it on an open connection changes nothing and succeeds. SQLite reads the file's contents
// only when a statement needs them, so success here does not prove that the file is a database.
bool SQLiteDatabase::open(bool createIfMissing, QVError* error)
{
    if (m_db)
        return true;
    // FULLMUTEX makes SQLite serialise calls on the handle. The cache and last-error members of
    // this class are outside that protection.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (createIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        m_lastErrorCode = rc;
        // A failed open may still hand back a handle with the fuller message. It has to be read
        // before the handle is closed, and the handle must be closed even though the open failed.
        m_lastErrorMessage = db && sqlite3_errcode(db) != SQLITE_OK
                                 ? QString::fromUtf8(sqlite3_errmsg(db))
                                 : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        if (m_logsErrors)
            qWarning().noquote() << "SQLite: cannot open" << m_path << ":" << m_lastErrorMessage;
        return QVError::set(error, errorDomain, rc, m_lastErrorMessage);
    }
    m_db = db;
    return true;
}

bool SQLiteDatabase::close()
{
    if (!m_db)
        return true;
    // sqlite3_close refuses with SQLITE_BUSY while any statement is left, so the idle cached ones
    // have to go first.
    clearCache();
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        // Statements still open elsewhere: the handle stays usable rather than leak half-closed.
        recordFailure(rc);
        if (m_logsErrors)
            qWarning().noquote() << "SQLite: cannot close" << m_path << ":" << m_lastErrorMessage;
        return false;
    }
    m_db = nullptr;
    return true;
}

bool SQLiteDatabase::setKey(const QString& key, QVError* error)
{
    if (!m_db)
        return QVError::set(error, errorDomain, SQLITE_MISUSE,
                            QStringLiteral("The database is not open."));
    const QByteArray bytes = key.toUtf8();
    // This only hands the key to the engine and must come before the first statement that reads
    // the file. A wrong key is normally noticed by that statement, not here.
    const int rc = sqlite3_key(m_db, bytes.constData(), bytes.size());
    if (rc != SQLITE_OK) {
        recordFailure(rc);
        if (m_logsErrors)
            qWarning().noquote() << "SQLite: cannot set the key of" << m_path << ":"
                                 << m_lastErrorMessage;
        return QVError::set(error, errorDomain, rc, m_lastErrorMessage);
    }
    return true;
}

bool SQLiteDatabase::rekey(const QString& key, QVError* error)
{
    if (!m_db)
        return QVError::set(error, errorDomain, SQLITE_MISUSE,
                            QStringLiteral("The database is not open."));
    const QByteArray bytes = key.toUtf8();
    // Cached statements hold pages of the old key; none may survive the re-key.
    clearCache();
    const int rc = sqlite3_rekey(m_db, bytes.constData(), bytes.size());
    if (rc != SQLITE_OK) {
        recordFailure(rc);
        if (m_logsErrors)
            qWarning().noquote() << "SQLite: cannot re-key" << m_path << ":" << m_lastErrorMessage;
        return QVError::set(error, errorDomain, rc, m_lastErrorMessage);
    }
    return true;
}

// Runs a script piece by piece, discarding result rows. An error that ignoreError accepts by its
// message is passed over and the next piece runs; any other stops the script. Pieces already run
// stay in effect unless the caller has put a transaction around them.
bool SQLiteDatabase::executeStatements(const QString& sql,
                                       const std::function<bool(const QString&)>& ignoreError,
                                       QVError* error)
{
    if (!m_db)
        return failure(error, sql);
    const QByteArray text = sql.toUtf8();
    qsizetype start = 0;
    while (start < text.size()) {
        // Statement ends are found by the engine's own completeness test rather than by the
        // prepare call's tail, which is not reliable after a statement that fails to prepare.
        qsizetype end = text.size();
        // A semicolon inside a quoted text or a trigger body does not complete a statement, so the
        // search moves to the next one. "BEGIN;COMMIT" splits at end 6 into "BEGIN;" and then
        // "COMMIT", which runs to the end of the text without needing a semicolon.
        for (qsizetype i = text.indexOf(';', start); i >= 0; i = text.indexOf(';', i + 1)) {
            if (sqlite3_complete(text.mid(start, i - start + 1).constData())) {
                end = i + 1;
                break;
            }
        }
        const QByteArray piece = text.mid(start, end - start);
        start = end;
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(m_db, piece.constData(), int(piece.size()), &statement, nullptr);
        if (rc == SQLITE_OK && !statement)
            continue; // white space or comments only
        if (rc == SQLITE_OK) {
            // Stepping goes on past rows because a statement has finished its work only at
            // SQLITE_DONE.
            do
                rc = sqlite3_step(statement);
            while (rc == SQLITE_ROW);
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) {
            // The message must be read before finalising, which resets it.
            recordFailure(rc);
            const int code = m_lastErrorCode;
            const QString message = m_lastErrorMessage;
            sqlite3_finalize(statement);
            const bool ignored = ignoreError && ignoreError(message);
            if (m_logsErrors && !ignored)
                qWarning().noquote() << "SQLite error" << code << ":" << message << "in"
                                     << QString::fromUtf8(piece).trimmed();
            if (!ignored)
                return QVError::set(error, errorDomain, code, message);
        } else {
            sqlite3_finalize(statement);
        }
    }
    return true;
}

// EXCLUSIVE takes the write lock at once, so a competing connection makes this call fail rather
// than a later write. SQLite does not nest BEGIN, so a second call inside a transaction fails.
bool SQLiteDatabase::beginTransaction()
{
    return executeUpdate(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION;"));
}

bool SQLiteDatabase::commit()
{
    return executeUpdate(QStringLiteral("COMMIT TRANSACTION;"));
}

bool SQLiteDatabase::rollback()
{
    return executeUpdate(QStringLiteral("ROLLBACK TRANSACTION;"));
}

// Asks the engine instead of keeping a flag, so the answer stays right when SQLite itself rolls
// back after an error such as a full disk.
bool SQLiteDatabase::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

// Statements running while caching is switched off are not in the cache; release finalises them
// when they end.
void SQLiteDatabase::setShouldCacheStatements(bool on)
{
    m_cacheStatements = on;
    if (!on)
        clearCache();
}

// The cache holds idle statements only, since prepare takes out the one it gives. Clearing it from
// inside a row callback therefore leaves the running query intact.
void SQLiteDatabase::clearCache()
{
    for (sqlite3_stmt* statement : std::as_const(m_cache))
        sqlite3_finalize(statement);
    m_cache.clear();
}

// Prefers the handle's own error, whose message names the detail, such as the missing table. Next
// comes the general text for rc, and last a fixed message, so that a failure is never recorded as
// SQLITE_OK.
void SQLiteDatabase::recordFailure(int rc)
{
    const int handleCode = m_db ? sqlite3_errcode(m_db) : SQLITE_OK;
    if (handleCode != SQLITE_OK) {
        m_lastErrorCode = handleCode;
        m_lastErrorMessage = QString::fromUtf8(sqlite3_errmsg(m_db));
    } else if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        m_lastErrorCode = rc;
        m_lastErrorMessage = QString::fromUtf8(sqlite3_errstr(rc));
    } else {
        m_lastErrorCode = SQLITE_ERROR;
        m_lastErrorMessage = QStringLiteral("The statement failed, and SQLite gave no reason.");
    }
}

// Records, logs and reports in one place. A closed database is treated apart because there is no
// handle to ask for an error.
bool SQLiteDatabase::failure(QVError* error, const QString& sql, int rc)
{
    if (m_db) {
        recordFailure(rc);
    } else {
        m_lastErrorCode = SQLITE_MISUSE;
        m_lastErrorMessage = QStringLiteral("The database is not open.");
    }
    if (m_logsErrors)
        qWarning().noquote() << "SQLite error" << m_lastErrorCode << ":" << m_lastErrorMessage
                             << "in" << sql;
    return QVError::set(error, errorDomain, m_lastErrorCode, m_lastErrorMessage);
}

// The caller owns the statement and must give it to release or finalise it. Only the first
// statement in the text is compiled, so scripts of several belong in executeStatements.
sqlite3_stmt* SQLiteDatabase::prepare(const QString& sql, QVError* error)
{
    if (!m_db) {
        failure(error, sql);
        return nullptr;
    }
    if (m_cacheStatements) {
        // take removes the entry, and release has already reset the statement and cleared its
        // bindings, so it is ready to bind.
        if (sqlite3_stmt* cached = m_cache.take(sql))
            return cached;
    }
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), text.size(), &statement, nullptr);
    if (rc == SQLITE_OK && !statement) {
        // Text without a statement (blank, or a comment) fails with no error of SQLite's.
        m_lastErrorCode = SQLITE_MISUSE;
        m_lastErrorMessage = QStringLiteral("The SQL text holds no statement.");
        if (m_logsErrors)
            qWarning().noquote() << "SQLite error" << m_lastErrorCode << ":" << m_lastErrorMessage
                                 << "in" << sql;
        QVError::set(error, errorDomain, m_lastErrorCode, m_lastErrorMessage);
        return nullptr;
    }
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        failure(error, sql, rc);
        return nullptr;
    }
    return statement;
}

// A statement in use is taken out of the cache, so a nested use of the same SQL prepares its
// own copy instead of resetting the outer one.
void SQLiteDatabase::release(const QString& sql, sqlite3_stmt* statement)
{
    // One statement is kept for each SQL text. When a nested run of the same SQL has put its copy
    // back first, the outer one finds the place taken and is finalised.
    if (m_cacheStatements && !m_cache.contains(sql)) {
        // A callback may have stopped the query halfway. Without the reset the statement would
        // stay active and keep its read lock; without the clearing it would hold on to the bound
        // values.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        m_cache.insert(sql, statement);
    } else {
        sqlite3_finalize(statement);
    }
}

bool SQLiteDatabase::bind(sqlite3_stmt* statement, const QVariantList& arguments, QVError* error)
{
    // Checked up front because SQLite treats an unbound parameter as NULL, so a missing argument
    // would otherwise pass silently.
    if (sqlite3_bind_parameter_count(statement) != arguments.size()) {
        m_lastErrorCode = SQLITE_RANGE;
        m_lastErrorMessage = QStringLiteral("Wrong number of arguments for the statement.");
        return QVError::set(error, errorDomain, SQLITE_RANGE, m_lastErrorMessage);
    }
    for (int i = 0; i < arguments.size(); ++i) {
        const QVariant& v = arguments.at(i);
        // SQLite numbers parameters from 1: arguments.at(0) goes to parameter 1.
        const int index = i + 1;
        int rc = SQLITE_OK;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(statement, index);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(statement, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(statement, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The local array is gone before
            // the statement is stepped, so a plain pointer would dangle.
            rc = sqlite3_bind_blob64(statement, index, bytes.constData(), bytes.size(),
                                     SQLITE_TRANSIENT);
            break;
        }
        // Other kinds are bound as their text. A QDateTime lands here too, while dateForColumn
        // reads seconds, so a date meant for that reader has to be passed as a number.
        default: {
            // In Qt 6 a variant holding a null QString is not itself null, so it is bound as empty
            // text and not as NULL.
            if (v.isNull()) {
                rc = sqlite3_bind_null(statement, index);
                break;
            }
            const QByteArray text = v.toString().toUtf8();
            rc = sqlite3_bind_text64(statement, index, text.constData(), text.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        }
        if (rc != SQLITE_OK)
            return failure(error, QStringLiteral("(binding argument %1)").arg(index), rc);
    }
    return true;
}

// Each row is valid only during its callback, because the next step overwrites it. A callback that
// returns false ends the query early, and that still counts as success. Without a callback the
// statement simply runs to its end.
bool SQLiteDatabase::executeQuery(const QString& sql, const QVariantList& arguments,
                                  const std::function<bool(const SQLiteRow&)>& onRow,
                                  QVError* error)
{
    sqlite3_stmt* statement = prepare(sql, error);
    if (!statement)
        return false;
    if (!bind(statement, arguments, error)) {
        // Finalised and not released, so a statement with only some arguments bound never enters
        // the cache.
        sqlite3_finalize(statement);
        return false;
    }
    bool ok = true;
    // Column names are looked up once per statement run, not once per row and read.
    QHash<QString, int> columnIndex;
    bool indexed = false;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            // The error is read here, before release resets or finalises the statement.
            ok = failure(error, sql, rc);
            break;
        }
        if (!onRow)
            continue;
        if (!indexed) {
            const int count = sqlite3_column_count(statement);
            // Going backwards lets the leftmost of equal names win: for "id", "name", "id" the
            // entry for "id" is first 2 and then replaced by 0, in line with the scan in
            // columnIndex.
            for (int i = count - 1; i >= 0; --i)
                columnIndex.insert(QString::fromUtf8(sqlite3_column_name(statement, i)), i);
            indexed = true;
        }
        if (!onRow(SQLiteRow(statement, &columnIndex)))
            break;
    }
    release(sql, statement);
    return ok;
}

bool SQLiteDatabase::executeUpdate(const QString& sql, const QVariantList& arguments,
                                   QVError* error)
{
    return executeQuery(sql, arguments, nullptr, error);
}

// Reads the first column of the first row and stops. No row, a NULL and a failed query all give
// nullopt; a failure also leaves its code and message in the last error.
std::optional<qint64> SQLiteDatabase::intForQuery(const QString& sql, const QVariantList& arguments)
{
    std::optional<qint64> result;
    executeQuery(sql, arguments, [&](const SQLiteRow& row) {
        const QVariant v = row.value(0);
        if (!v.isNull())
            result = v.toLongLong();
        return false;
    });
    return result;
}

// An empty text may mean no row, NULL, a stored empty text or a failure, so this suits queries
// where those cases need no telling apart.
QString SQLiteDatabase::stringForQuery(const QString& sql, const QVariantList& arguments)
{
    QString result;
    executeQuery(sql, arguments, [&](const SQLiteRow& row) {
        result = row.value(0).toString();
        return false;
    });
    return result;
}

} // namespace qv
