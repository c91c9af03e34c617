#include "docstore/SQLiteConnection.h"

#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sqlite3.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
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
    case SQLITE_FULL:
        return kDiskFull;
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

// The key SQLCipher derives from a passphrase and a file's salt, in the raw-key form it takes
// without deriving again ("x'<64 hex digits>'"). The digest tells which passphrase it is for.
struct DerivedKey
{
    QString path;
    QByteArray salt;
    QByteArray passphraseDigest;
    QByteArray material;
    ~DerivedKey() { OPENSSL_cleanse(material.data(), size_t(material.size())); }
};

namespace {

constexpr qsizetype kSaltLength = 16;
// The bytes SQLite's Unix locks take in a database file: the shared range after the pending
// and reserved bytes, at one gigabyte.
constexpr off_t kSQLiteSharedFirst = 0x40000000 + 2;
constexpr off_t kSQLiteSharedSize = 510;

// The derived keys of files some connection has open, by path: an entry goes with the last
// connection that used it.
std::mutex& derivedKeysLock()
{
    static std::mutex lock;
    return lock;
}

QHash<QString, std::weak_ptr<const DerivedKey>>& derivedKeys()
{
    static QHash<QString, std::weak_ptr<const DerivedKey>> keys;
    return keys;
}

// The salt at the start of an encrypted file; empty when the file is missing, too short, or
// not encrypted.
QByteArray fileSalt(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray salt = file.read(kSaltLength);
    if (salt.size() != kSaltLength || salt == QByteArray("SQLite format 3\0", 16))
        return {};
    return salt;
}

// SQLCipher's own derivation of the key (its default settings for the version linked: PBKDF2
// with HMAC-SHA1 and 64,000 iterations before version 4, HMAC-SHA512 and 256,000 since), or
// null when the version is not known.
std::shared_ptr<const DerivedKey> deriveKey(const QString& path, const QByteArray& salt,
                                            const QByteArray& passphrase, const QByteArray& digest)
{
    // Asked of a handle of its own: a file's handle takes nothing before its key.
    static const QByteArray version = [] {
        QByteArray text;
        sqlite3* memory = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open(":memory:", &memory) == SQLITE_OK &&
            sqlite3_prepare_v2(memory, "PRAGMA cipher_version", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(memory);
        return text;
    }();
    const EVP_MD* md = nullptr;
    int iterations = 0;
    if (version.startsWith("3.")) {
        md = EVP_sha1();
        iterations = 64000;
    } else if (version.startsWith("4.")) {
        md = EVP_sha512();
        iterations = 256000;
    } else {
        return nullptr;
    }
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(passphrase.constData(), int(passphrase.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                          iterations, md, int(sizeof key), key) != 1)
        return nullptr;
    auto derived = std::make_shared<DerivedKey>();
    derived->path = path;
    derived->salt = salt;
    derived->passphraseDigest = digest;
    derived->material = "x'" + QByteArray(reinterpret_cast<const char*>(key), sizeof key).toHex() + "'";
    OPENSSL_cleanse(key, sizeof key);
    return derived;
}

std::shared_ptr<const DerivedKey> knownDerivedKey(const QString& path, const QByteArray& salt,
                                                  const QByteArray& digest)
{
    std::lock_guard lock(derivedKeysLock());
    auto known = derivedKeys().value(path).lock();
    if (known && known->salt == salt && known->passphraseDigest == digest)
        return known;
    return nullptr;
}

void rememberDerivedKey(const std::shared_ptr<const DerivedKey>& derived)
{
    std::lock_guard lock(derivedKeysLock());
    auto& keys = derivedKeys();
    keys.removeIf([](const auto& it) { return it.value().expired(); });
    keys.insert(derived->path, derived);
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
    // A write the disk had no room for is said as such, whichever step of SQLite met it.
    const int systemError = m_db ? sqlite3_system_errno(m_db) : 0;
    // A statement that runs others (the encrypted copy's export) passes their failure on as
    // its own error with SQLite's text for a full disk.
    if (code == kDiskFull ||
        ((rc & 0xff) == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT)) ||
        detail == QString::fromUtf8(sqlite3_errstr(SQLITE_FULL)))
        return setError(error, kDiskFull, QStringLiteral("The disk is full (%1).").arg(what));
    // The key was proven when the file opened: a page that now reads as no database at all
    // (a first page overwritten meanwhile) is damage, not a wrong key.
    if (m_opened && code == kUnauthorized)
        code = kDamaged;
    const QString message = QStringLiteral("%1: %2").arg(what, detail);
    if (m_opened && code == kDamaged && !m_holdCheckpoints) {
        m_holdCheckpoints = true;
        sqlite3_exec(m_db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
    }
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
                            IntegrityCheck checkIntegrity)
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
    const QByteArray passphrase = key.toUtf8();
    // An existing encrypted file is keyed with the derived key: known from another connection
    // to it, or derived here once for all that follow. A new file gets its salt from SQLCipher.
    const QByteArray salt = key.isEmpty() ? QByteArray() : fileSalt(path);
    if (!salt.isEmpty()) {
        m_derivedKey = knownDerivedKey(path, salt, m_keyDigest);
        if (!m_derivedKey)
            m_derivedKey = deriveKey(path, salt, passphrase, m_keyDigest);
    }
    const auto readSchema = [this] {
        // The first read of the schema is where a wrong or missing key shows: the first page
        // does not decrypt into a database header.
        char* msg = nullptr;
        const int rc = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &msg);
        sqlite3_free(msg);
        return rc;
    };
    int check = SQLITE_OK;
    if (m_derivedKey) {
        const QByteArray& k = m_derivedKey->material;
        check = sqlite3_key(m_db, k.constData(), int(k.size())) == SQLITE_OK ? readSchema() : SQLITE_NOTADB;
        if (check == SQLITE_OK) {
            rememberDerivedKey(m_derivedKey);
        } else {
            // A file made with other settings than the ones derived for: SQLCipher derives
            // from the passphrase itself on a fresh handle.
            m_derivedKey.reset();
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
                fail(error, QStringLiteral("Cannot open the database"));
                close();
                return false;
            }
        }
    }
    if (!m_derivedKey) {
        if (!key.isEmpty() && sqlite3_key(m_db, passphrase.constData(), int(passphrase.size())) != SQLITE_OK) {
            fail(error, QStringLiteral("Cannot set the encryption key"));
            close();
            return false;
        }
        check = readSchema();
    }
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
    if (checkIntegrity != IntegrityCheck::None) {
        QString verdict = shortFileVerdict();
        if (verdict.isEmpty() && checkIntegrity == IntegrityCheck::WholeFile)
            verdict = wholeFileVerdict();
        if (!verdict.isEmpty() && verdict != QLatin1String("ok")) {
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

QString SQLiteConnection::shortFileVerdict() const
{
    // Pages still in the write-ahead log may lie beyond the end of the main file.
    if (QFileInfo(m_path + QStringLiteral("-wal")).size() > 0)
        return {};
    const auto number = [this](const char* sql) {
        qint64 value = -1;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    // The page count is the header's own while the header is current; a file cut short of it
    // reads its missing pages as blanks, far from where the cut shows.
    const qint64 pages = number("PRAGMA page_count");
    const qint64 pageSize = number("PRAGMA page_size");
    const qint64 size = QFileInfo(m_path).size();
    if (pages < 0 || pageSize <= 0)
        return QString::fromUtf8(sqlite3_errmsg(m_db));
    if (pages * pageSize > size)
        return QStringLiteral("The file holds %1 bytes of the %2 its header counts")
            .arg(size)
            .arg(pages * pageSize);
    return {};
}

QString SQLiteConnection::wholeFileVerdict(const std::function<bool()>& cancelled)
{
    if (!m_db)
        return {};
    if (cancelled)
        sqlite3_progress_handler(
            m_db, 4096,
            [](void* context) { return (*static_cast<const std::function<bool()>*>(context))() ? 1 : 0; },
            const_cast<std::function<bool()>*>(&cancelled));
    QString verdict;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    else
        verdict = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(statement);
    if (cancelled) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        if (cancelled())
            return {};
    }
    return verdict;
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

void SQLiteConnection::holdBackCheckpoints(bool hold)
{
    if (!m_db || hold == m_holdCheckpoints)
        return;
    m_holdCheckpoints = hold;
    sqlite3_exec(m_db, hold ? "PRAGMA wal_autocheckpoint=0" : "PRAGMA wal_autocheckpoint=1000",
                 nullptr, nullptr, nullptr);
}

void SQLiteConnection::closeHandle()
{
    if (!m_db)
        return;
    finalizeStatements();
    // The last connection to close folds the log into the file, for which it needs the file's
    // exclusive lock. A shared lock held meanwhile on SQLite's lock bytes by a descriptor of
    // its own (an open-file-description lock, which conflicts within this process too) makes
    // it leave the log as it is.
    int guard = -1;
    if (m_holdCheckpoints) {
        guard = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSQLiteSharedFirst;
        lock.l_len = kSQLiteSharedSize;
        if (guard >= 0 && ::fcntl(guard, F_OFD_SETLK, &lock) != 0) {
            ::close(guard);
            guard = -1;
        }
    }
    sqlite3_close_v2(m_db);
    if (guard >= 0)
        ::close(guard);
    m_holdCheckpoints = false;
    m_db = nullptr;
    m_keyDigest.clear();
    m_derivedKey.reset();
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

bool SQLiteConnection::beginTransaction(QVError* error, bool readFirst)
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
    if (!run(m_level > 0 ? "SAVEPOINT sp" : readFirst ? "BEGIN" : "BEGIN IMMEDIATE", error))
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

bool BlobCursor::moveTo(qlonglong row)
{
    if (m_blob && sqlite3_blob_reopen(m_blob, row) == SQLITE_OK)
        return true;
    close();
    if (sqlite3_blob_open(m_sql.handle(), "main", m_table, m_column, row, 0, &m_blob) == SQLITE_OK)
        return true;
    close();
    return false;
}

int BlobCursor::size() const
{
    return m_blob ? sqlite3_blob_bytes(m_blob) : 0;
}

bool BlobCursor::read(char* into, int bytes, int offset)
{
    return m_blob && sqlite3_blob_read(m_blob, into, bytes, offset) == SQLITE_OK;
}

void BlobCursor::close()
{
    if (m_blob)
        sqlite3_blob_close(m_blob);
    m_blob = nullptr;
}

} // namespace docstore
