#include "docstore/SQLiteConnection.h"

#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace docstore {

namespace {

int codeForSQLite(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kBusy;
    case SQLITE_NOTADB:
        return kUnauthorized;
    case SQLITE_CORRUPT:
        return kDamaged;
    case SQLITE_CONSTRAINT:
        return kConflict;
    default:
        return kInternalError;
    }
}

// The page cache's size in kilobytes (SQLite takes a negative size as kilobytes).
QByteArray cacheSizePragma(int kilobytes)
{
    return "PRAGMA cache_size=-" + QByteArray::number(kilobytes);
}

} // namespace

SQLiteConnection::~SQLiteConnection()
{
    close();
}

bool SQLiteConnection::fail(QVError* error, const QString& what) const
{
    const int rc = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_ERROR;
    const QString detail = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    int code = codeForSQLite(rc);
    // The key was proven when the file opened: a page that now reads as no database at all
    // (a first page overwritten meanwhile) is damage, not a wrong key.
    if (m_opened && code == kUnauthorized)
        code = kDamaged;
    const QString message = QStringLiteral("%1: %2").arg(what, detail);
    if (m_opened && code == kDamaged && m_damageHandler)
        m_damageHandler(message);
    return setError(error, code, message);
}

namespace {

bool setFileLock(int fd, short type, bool wait = false)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

bool fileIdentity(const QString& path, quint64* device, quint64* inode)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

} // namespace

bool SQLiteConnection::lockFile(const QString& path, QVError* error)
{
    if (m_lockFd >= 0 && m_lockedPath == path) {
        // Kept exclusive across a replacement of the file: shared again, and atomically so,
        // before the new file is opened.
        setFileLock(m_lockFd, F_RDLCK);
        return true;
    }
    unlockFile();
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFd < 0)
        return setError(error, kInternalError,
                        QStringLiteral("Cannot open the lock file of %1").arg(path));
    // A key change elsewhere holds the lock exclusively for as long as it copies the file.
    for (int waited = 0; !setFileLock(m_lockFd, F_RDLCK); waited += 10) {
        if (waited >= kBusyTimeoutMs) {
            unlockFile();
            return setError(error, kBusy,
                            QStringLiteral("The database is being changed by another connection"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_lockedPath = path;
    return true;
}

void SQLiteConnection::unlockFile()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd); // releases the lock with the last descriptor
    m_lockFd = -1;
    m_lockedPath.clear();
}

bool SQLiteConnection::tryExclusiveLock()
{
    // Record locks change type atomically: on failure the shared lock stays.
    return m_lockFd >= 0 && setFileLock(m_lockFd, F_WRLCK);
}

void SQLiteConnection::releaseExclusiveLock()
{
    if (m_lockFd >= 0)
        setFileLock(m_lockFd, F_RDLCK);
}

bool SQLiteConnection::fileWasReplaced() const
{
    quint64 device = 0;
    quint64 inode = 0;
    return !fileIdentity(m_path, &device, &inode) || device != m_fileDevice || inode != m_fileInode;
}

bool SQLiteConnection::open(const QString& path, const QString& key, bool create, QVError* error,
                            bool checkIntegrity)
{
    closeHandle();
    if (!lockFile(path, error))
        return false;
    // Under the shared lock no key change is copying the file: a temporary copy left beside it
    // is from one that was interrupted.
    QFile::remove(path + QStringLiteral(".rekey"));
    if (!create && !QFile::exists(path)) {
        unlockFile();
        return setError(error, kNotFound, QStringLiteral("No database file at %1").arg(path));
    }
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        fail(error, QStringLiteral("Cannot open the database"));
        close();
        return false;
    }
    m_path = path;
    m_keyDigest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    if (!key.isEmpty()) {
        const QByteArray k = key.toUtf8();
        if (sqlite3_key(m_db, k.constData(), int(k.size())) != SQLITE_OK) {
            fail(error, QStringLiteral("Cannot set the encryption key"));
            close();
            return false;
        }
    }
    // The first read of the schema is where a wrong or missing key shows: the first page does
    // not decrypt into a database header.
    char* msg = nullptr;
    const int check =
        sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (check != SQLITE_OK) {
        const bool locked = (check & 0xff) == SQLITE_NOTADB;
        const bool damaged = (check & 0xff) == SQLITE_CORRUPT;
        const QString detail = QString::fromUtf8(sqlite3_errmsg(m_db));
        close();
        if (locked)
            return setError(error, kUnauthorized,
                            key.isEmpty() ? QStringLiteral("The database is encrypted")
                                          : QStringLiteral("Wrong encryption key"));
        if (damaged)
            return setError(error, kDamaged, detail);
        return setError(error, kInternalError, QStringLiteral("Cannot read the database"));
    }
    // Before the first write: a damaged file read as far as it goes would be taken for one with
    // less in it, and whatever was written next would overwrite what can still be saved.
    if (checkIntegrity) {
        QString verdict;
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        else
            verdict = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(statement);
        if (verdict != QLatin1String("ok")) {
            close();
            return setError(error, kDamaged, verdict);
        }
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (!exec("PRAGMA journal_mode=WAL", error) || !exec("PRAGMA synchronous=NORMAL", error) ||
        !exec("PRAGMA foreign_keys=ON", error) ||
        !exec(cacheSizePragma(kPageCacheKilobytes).constData(), error)) {
        close();
        return false;
    }
    if (!fileIdentity(path, &m_fileDevice, &m_fileInode)) {
        close();
        return setError(error, kInternalError, QStringLiteral("Cannot read the database file"));
    }
    m_opened = true;
    return true;
}

bool SQLiteConnection::isOpenedWithKey(const QString& key) const
{
    if (!m_db)
        return false;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    if (digest.size() != m_keyDigest.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < digest.size(); ++i)
        difference |= static_cast<unsigned char>(digest[i] ^ m_keyDigest[i]);
    return difference == 0;
}

void SQLiteConnection::finalizeStatements()
{
    for (const auto& slot : std::as_const(m_statements)) {
        sqlite3_finalize(slot->stmt);
        slot->stmt = nullptr; // a Statement still holding the slot now sees it is gone
    }
    m_statements.clear();
}

void SQLiteConnection::close()
{
    closeHandle();
    unlockFile();
}

void SQLiteConnection::closeKeepingLock()
{
    closeHandle();
}

void SQLiteConnection::closeHandle()
{
    if (!m_db)
        return;
    finalizeStatements();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_keyDigest.clear();
    m_level = 0;
    m_singleWrite = false;
    m_undoFailedLevel = 0;
    m_readSnapshot = false;
    m_opened = false;
}

bool SQLiteConnection::exec(const char* sql, QVError* error)
{
    char* msg = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK)
        return fail(error, QString::fromUtf8(sql).left(60));
    return true;
}

Statement SQLiteConnection::prepare(const char* sql, QVError* error)
{
    // Keyed by the address of the literal: callers pass string constants.
    auto found = m_statements.constFind(sql);
    if (found != m_statements.constEnd())
        return Statement(*found);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        fail(error, QStringLiteral("Cannot prepare \"%1\"").arg(QString::fromUtf8(sql)));
        return {};
    }
    auto slot = std::make_shared<StatementSlot>();
    slot->stmt = stmt;
    m_statements.insert(sql, slot);
    return Statement(std::move(slot));
}

bool SQLiteConnection::run(const char* sql, QVError* error)
{
    Statement s = prepare(sql, error);
    if (!s.isValid())
        return false;
    if (!s.exec())
        return fail(error, QString::fromUtf8(sql));
    return true;
}

bool SQLiteConnection::beginTransaction(QVError* error)
{
    // A file replaced behind this connection (its key changed by a connection that did not
    // see this one) is unlinked: what is written into it now would be lost.
    if (m_level == 0 && fileWasReplaced())
        return setError(error, kForbidden,
                        QStringLiteral("The database file was replaced by another connection; "
                                       "open the database again"));
    if (m_level == 0)
        endReadSnapshot();
    // Savepoints all share one name: RELEASE and ROLLBACK TO act on the innermost of that name,
    // so the statements stay cached instead of being compiled per level.
    if (!run(m_level == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT sp", error))
        return false;
    ++m_level;
    return true;
}

bool SQLiteConnection::endTransaction(bool commit, QVError* error)
{
    Q_ASSERT(m_level > 0);
    if (m_level <= 0)
        return setError(error, kForbidden, QStringLiteral("No transaction to end"));
    const int level = m_level - 1;
    if (level == 0) {
        if (commit && m_undoFailedLevel > 0) {
            run("ROLLBACK");
            m_level = 0;
            m_singleWrite = false;
            m_undoFailedLevel = 0;
            return setError(error, kInternalError,
                            QStringLiteral("A failed write could not be undone; the transaction "
                                           "was rolled back"));
        }
        m_undoFailedLevel = 0;
        if (commit) {
            if (!run("COMMIT", error)) {
                // A failed COMMIT leaves the transaction open; give up its writes.
                run("ROLLBACK");
                m_level = 0;
                m_singleWrite = false;
                return false;
            }
        } else {
            run("ROLLBACK");
        }
        m_level = 0;
        m_singleWrite = false;
        return true;
    }
    bool ok = true;
    if (!commit)
        ok = run("ROLLBACK TO sp", error);
    ok = run("RELEASE sp", ok ? error : nullptr) && ok;
    // Rolled back, this savepoint took the half-done write with it; released, the write now
    // belongs to the enclosing level.
    if (m_undoFailedLevel == m_level)
        m_undoFailedLevel = !commit && ok ? 0 : level;
    m_level = level;
    return ok;
}

bool SQLiteConnection::failedOnUniqueConstraint() const
{
    const int rc = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_OK;
    return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY;
}

SQLiteConnection::AtomicWrite::~AtomicWrite()
{
    if (m_open)
        m_sql.endTransaction(false);
}

bool SQLiteConnection::AtomicWrite::begin(qsizetype writingStatements, QVError* error)
{
    Q_ASSERT(m_sql.inTransaction() && !m_open);
    if (writingStatements <= 1 || (m_sql.m_singleWrite && m_sql.m_level == 1))
        return true;
    m_open = m_sql.beginTransaction(error);
    return m_open;
}

bool SQLiteConnection::AtomicWrite::commit(QVError* error)
{
    if (!m_open)
        return true;
    m_open = false;
    return m_sql.endTransaction(true, error);
}

qlonglong SQLiteConnection::dataVersion()
{
    Statement s = prepare("PRAGMA data_version");
    return s.isValid() && s.step() ? s.int64(0) : -1;
}

qlonglong SQLiteConnection::lastInsertRowID() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SQLiteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

SQLiteConnection::PageCacheLimit::PageCacheLimit(SQLiteConnection& sql, int kilobytes) : m_sql(sql)
{
    if (m_sql.isOpen() && kilobytes > 0 && kilobytes < kPageCacheKilobytes)
        m_set = m_sql.exec(cacheSizePragma(kilobytes).constData());
}

SQLiteConnection::PageCacheLimit::~PageCacheLimit()
{
    if (m_set && m_sql.isOpen())
        m_sql.exec(cacheSizePragma(kPageCacheKilobytes).constData());
}

void SQLiteConnection::endReadSnapshot()
{
    if (!m_readSnapshot)
        return;
    m_readSnapshot = false;
    // SQLite may have ended the transaction itself (an I/O error rolls it back): nothing to end.
    if (!m_db || sqlite3_get_autocommit(m_db))
        return;
    // A read-only transaction: ending it cannot fail for want of a lock.
    if (!run("COMMIT"))
        run("ROLLBACK");
}

SQLiteConnection::ReadPass::ReadPass(SQLiteConnection& sql) : m_sql(sql)
{
    // An inner pass begins a snapshot only when the outer one's was ended by a write.
    ++m_sql.m_readPasses;
    if (!m_sql.m_readSnapshot)
        renew();
}

SQLiteConnection::ReadPass::~ReadPass()
{
    if (--m_sql.m_readPasses == 0 && m_sql.m_level == 0)
        m_sql.endReadSnapshot();
}

void SQLiteConnection::ReadPass::renew()
{
    if (!m_sql.isOpen() || m_sql.m_level > 0)
        return;
    m_sql.endReadSnapshot();
    m_sql.m_readSnapshot = m_sql.run("BEGIN DEFERRED");
}

} // namespace docstore
