#pragma once

#include <functional>

#include "docstore/Statement.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <algorithm>
#include <memory>

class QVError;
struct sqlite3;
struct sqlite3_blob;

namespace docstore {

struct DerivedKey;

// One SQLite (SQLCipher) handle: opening with an optional key, the pragmas every connection
// uses, a prepared-statement cache and nested transactions.
//
// Journal: WAL with synchronous=NORMAL. A committed transaction is in the WAL file before
// COMMIT returns, so a killed process loses nothing it committed; only a power loss may drop
// the last few commits (never corrupt the file). Readers never block the writer nor each other.
// A second writer waits for the lock up to kBusyTimeoutMs, the documented worst case, before
// failing with code 503.
//
// Every connection holds a shared lock on "<file>.lock" beside the file (an open-file-description
// lock, so connections of one process exclude each other as connections of different processes
// do) from before it opens the file until it closes it. Replacing the file (changing the key)
// needs the exclusive lock: it is refused while any other connection, in any process, has the
// file open, and a connection opening meanwhile waits for it up to kBusyTimeoutMs. A write
// transaction fails (403) rather than write into a file that was replaced behind its back.
//
// An encrypted file is keyed with the key derived from the passphrase and the file's salt, which
// the first connection derives once; every further connection to the same file with the same
// passphrase, on any thread, is given that derived key instead of deriving it again, as long as
// one of them keeps the file open.
//
// Not thread-safe: used only on the thread that opened it.
class SQLiteConnection
{
public:
    static constexpr int kBusyTimeoutMs = 10000;
    static constexpr int kPageCacheKilobytes = 16384;

    SQLiteConnection() = default;
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // How much of an existing file open() reads before anything is written to it. `Header`
    // catches a file cut short of the pages its header counts (the schema is always read);
    // `WholeFile` reads every page through as well, which takes time in proportion to the file.
    enum class IntegrityCheck { None, Header, WholeFile };

    // Opens (creating when `create`) the file. With a non-empty key the file is encrypted.
    // A key that does not open the file, or a missing key on an encrypted file, fails with 401.
    // A file the check finds damaged fails with kDamaged and is left as it was.
    bool open(const QString& path, const QString& key, bool create, QVError* error = nullptr,
              IntegrityCheck check = IntegrityCheck::None);
    // Reads every page of the open file through (SQLite's quick check): "ok", or what is wrong
    // with it. `cancelled`, polled while it reads, ends it early with an empty answer.
    QString wholeFileVerdict(const std::function<bool()>& cancelled = {});
    void close();

    // The file lock of the open connection made exclusive; false when another connection holds
    // the file. Given back with releaseExclusiveLock(), or kept across closeKeepingLock() and
    // the following open() of the same path, which opens the replaced file still holding it
    // and only then makes it shared again.
    bool tryExclusiveLock();
    void releaseExclusiveLock();
    void closeKeepingLock();
    // True when the file at path() is no longer the one this connection opened.
    bool fileWasReplaced() const;
    bool isOpen() const { return m_db != nullptr; }
    // True when `key` is the key the open file was opened with (an empty key for an
    // unencrypted file). Compares digests in constant time, so the time taken tells nothing
    // about how much of a wrong key was right.
    bool isOpenedWithKey(const QString& key) const;
    const QString& path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

    bool exec(const char* sql, QVError* error = nullptr);
    // Runs one statement from the cache (a string constant, as for prepare).
    bool run(const char* sql, QVError* error = nullptr);
    // A cached prepared statement; invalid (and *error set) when the SQL does not compile.
    Statement prepare(const char* sql, QVError* error = nullptr);
    // Fails with the connection's last SQLite error. Once the file is open, pages that no
    // longer read as a database are damage (kDamaged), whatever SQLite calls them, and the
    // damage handler hears of it.
    bool fail(QVError* error, const QString& what) const;
    // While the file is not known to be sound (read through later, or found damaged), what is
    // written stays in the write-ahead log, out of the main file: no automatic checkpoint, and
    // closing leaves the log beside the file for the next opening rather than folding it in.
    // Damage met by any statement holds them back from then on.
    void holdBackCheckpoints(bool hold);
    bool holdsBackCheckpoints() const { return m_holdCheckpoints; }
    // Called (on the connection's thread) with SQLite's words each time a statement finds the
    // open file damaged; a write that fails on damage is damage, not only a failed write.
    void setDamageHandler(std::function<void(const QString&)> handler) { m_damageHandler = std::move(handler); }

    // Transactions nest: the outermost is BEGIN IMMEDIATE (so a writer takes the lock up front
    // and never dead-locks upgrading a read), inner ones are savepoints. `readFirst` begins
    // the outermost as a read instead, for a writer that reads long before it writes and can
    // start again: its first write fails at once when another connection committed meanwhile.
    bool beginTransaction(QVError* error = nullptr, bool readFirst = false);
    bool endTransaction(bool commit, QVError* error = nullptr);
    int transactionLevel() const { return m_level; }
    // Says the open (outermost) transaction was begun for one write whose failure rolls it back
    // whole, so AtomicWrite needs no savepoint inside it. Cleared when the transaction ends.
    void markSingleWriteTransaction() { m_singleWrite = m_level == 1; }
    bool inTransaction() const { return m_level > 0; }
    // Says a write inside the open transaction failed midway and its partial work could not be
    // undone: the transaction (or the innermost savepoint begun before the write, when it is
    // rolled back) is the only way back. Until then a commit of the outermost level fails and
    // rolls back instead.
    void markUndoFailed() { m_undoFailedLevel = std::max(m_undoFailedLevel, m_level); }

    // True when the last statement failed on a UNIQUE constraint (and was undone by SQLite).
    bool failedOnUniqueConstraint() const;

    // Changes whenever another connection commits to the same file.
    qlonglong dataVersion();
    qlonglong lastInsertRowID() const;
    int changes() const;

    // Discards all cached statements (before a schema change made by hand, or closing).
    void finalizeStatements();

    // Holds the page cache at `kilobytes` while one pass over many pages runs (an export reads
    // each record once, so a large cache would only cost memory that grows with the number of
    // records read until it is full), and gives the usual size back afterwards.
    class PageCacheLimit
    {
    public:
        PageCacheLimit(SQLiteConnection& sql, int kilobytes);
        ~PageCacheLimit();
        PageCacheLimit(const PageCacheLimit&) = delete;
        PageCacheLimit& operator=(const PageCacheLimit&) = delete;

    private:
        SQLiteConnection& m_sql;
        bool m_set = false;
    };

    // Holds one read snapshot across the many small reads of a long pass (an export reading a
    // million records one by one, a search's many statements), so each read does not take and
    // give back the file's locks on its own, and all of them see the file in one state.
    // `renew()` lets go and takes a fresh snapshot, so the write-ahead log can still be
    // checkpointed and other connections' commits become visible; call it every few hundred
    // reads. Does nothing inside a transaction, and a transaction begun meanwhile ends the
    // snapshot first (a read snapshot cannot become a write transaction safely). Passes nest:
    // only the outermost one begins and ends the snapshot, so a pass inside another does not
    // let the outer one's snapshot go when it ends.
    class ReadPass
    {
    public:
        explicit ReadPass(SQLiteConnection& sql);
        ~ReadPass();
        ReadPass(const ReadPass&) = delete;
        ReadPass& operator=(const ReadPass&) = delete;
        void renew();

    private:
        SQLiteConnection& m_sql;
    };
    bool holdsReadSnapshot() const { return m_readSnapshot; }

    // Makes one write of several statements all-or-nothing inside the open transaction: a
    // savepoint, taken only when more than one statement will write (a single statement is
    // atomic by itself). Rolled back unless committed.
    class AtomicWrite
    {
    public:
        explicit AtomicWrite(SQLiteConnection& sql) : m_sql(sql) {}
        ~AtomicWrite();
        AtomicWrite(const AtomicWrite&) = delete;
        AtomicWrite& operator=(const AtomicWrite&) = delete;
        bool begin(qsizetype writingStatements, QVError* error = nullptr);
        bool commit(QVError* error = nullptr);

    private:
        SQLiteConnection& m_sql;
        bool m_open = false;
    };

private:
    bool lockFile(const QString& path, QVError* error);
    // Empty when the file is as long as its header says, else what is missing.
    QString shortFileVerdict() const;
    void closeHandle();
    void unlockFile();

    sqlite3* m_db = nullptr;
    QString m_path;
    int m_lockFd = -1; // "<file>.lock", locked shared (exclusive while replacing the file)
    QString m_lockedPath;
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
    QByteArray m_keyDigest; // SHA-256 of the key the file was opened with
    // The derived key this connection opened with, shared with others of the same file.
    std::shared_ptr<const DerivedKey> m_derivedKey;
    QHash<const char*, std::shared_ptr<StatementSlot>> m_statements;
    int m_level = 0;
    bool m_singleWrite = false;
    bool m_readSnapshot = false; // a ReadPass's deferred BEGIN is open
    bool m_opened = false;       // open() succeeded: the file read as a database then
    std::function<void(const QString&)> m_damageHandler;
    mutable bool m_holdCheckpoints = false;
    int m_readPasses = 0;        // ReadPass objects alive, nested
    void endReadSnapshot();
    // The innermost level whose rollback removes a half-done write; 0 when there is none.
    int m_undoFailedLevel = 0;
};

// One blob handle on a column, moved from row to row (opening one compiles a statement each
// time): a value's size, and parts of it, without reading it whole with its row.
class BlobCursor
{
public:
    BlobCursor(SQLiteConnection& sql, const char* table, const char* column)
        : m_sql(sql), m_table(table), m_column(column) {}
    BlobCursor(const BlobCursor&) = delete;
    BlobCursor& operator=(const BlobCursor&) = delete;
    ~BlobCursor() { close(); }

    // Points the handle at `row`'s value; false when there is none to read.
    bool moveTo(qlonglong row);
    int size() const;
    bool read(char* into, int bytes, int offset = 0);
    void close();

private:
    SQLiteConnection& m_sql;
    const char* m_table;
    const char* m_column;
    sqlite3_blob* m_blob = nullptr;
};

} // namespace docstore
