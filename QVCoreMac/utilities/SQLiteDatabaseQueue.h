#pragma once

#include "utilities/SQLiteDatabase.h"

#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

// Owns one SQLiteDatabase and runs closures with it one at a time.
// inDatabase() returns only after its closure has run, so callers see the closure's effects at
// once. A closure runs on the calling thread while the queue's lock is held; it must not call
// inDatabase() on the same queue again (that is refused with a warning instead of deadlocking).
class SQLiteDatabaseQueue
{
public:
    // Opens the file (creating it when `createIfMissing`); the queue exists even when opening
    // fails, and its handle then reports the failure on every statement.
    explicit SQLiteDatabaseQueue(const QString& path, bool createIfMissing = true);
    ~SQLiteDatabaseQueue();
    SQLiteDatabaseQueue(const SQLiteDatabaseQueue&) = delete;
    SQLiteDatabaseQueue& operator=(const SQLiteDatabaseQueue&) = delete;

    const QString& path() const { return m_path; }

    // Returns false when the call was refused (re-entered from its own closure).
    bool inDatabase(const std::function<void(SQLiteDatabase&)>& block);

    // Runs `block` inside an exclusive transaction, committed when the block returns unless it
    // set *rollback (then rolled back). False when refused, when the transaction could not
    // begin (the block is then not run) or when the commit failed (rolled back instead).
    bool inTransaction(const std::function<void(SQLiteDatabase&, bool* rollback)>& block);

    // Closes the handle on the queue; a later closure may reopen it with open().
    void close();

private:
    QString m_path;
    std::unique_ptr<SQLiteDatabase> m_db;
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_runningThread{};
};

} // namespace qv
