/*
 * Lends one database handle to closures, one at a time, under a mutex. inTransaction() and close()
 * both go through inDatabase(), so its lock and its re-entry check cover them too. The constructor
 * drops the result of open(), so a failed open shows only once the handle is asked or used.
 */
#include "utilities/SQLiteDatabaseQueue.h"

#include <QtCore/QDebug>

namespace qv {

SQLiteDatabaseQueue::SQLiteDatabaseQueue(const QString& path, bool createIfMissing)
    : m_path(path), m_db(std::make_unique<SQLiteDatabase>(path))
{
    m_db->open(createIfMissing);
}

SQLiteDatabaseQueue::~SQLiteDatabaseQueue()
{
    std::lock_guard lock(m_mutex);
    m_db->close();
}

bool SQLiteDatabaseQueue::inDatabase(const std::function<void(SQLiteDatabase&)>& block)
{
    // Only this thread can have stored its own id, so a match means a closure is running further
    // up the stack; locking the mutex again would deadlock.
    if (m_runningThread.load() == std::this_thread::get_id()) {
        qWarning() << "SQLiteDatabaseQueue: inDatabase called from inside one of its own closures"
                   << "on" << m_path << "; the closure is not run";
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_runningThread.store(std::this_thread::get_id());
    // Declared after the lock and so destroyed before it: the id is cleared while the mutex is
    // still held, even when the block throws.
    struct Reset
    {
        std::atomic<std::thread::id>& id;
        ~Reset() { id.store(std::thread::id()); }
    } reset{m_runningThread};
    if (block)
        block(*m_db);
    return true;
}

bool SQLiteDatabaseQueue::inTransaction(
    const std::function<void(SQLiteDatabase&, bool* rollback)>& block)
{
    bool ok = false;
    const bool ran = inDatabase([&](SQLiteDatabase& db) {
        if (!db.beginTransaction())
            return;
        bool rollback = false;
        if (block)
            block(db, &rollback);
        // The block may have ended the transaction itself (commitAndBegin then a failure).
        if (!db.inTransaction()) {
            ok = !rollback;
            return;
        }
        if (rollback) {
            db.rollback();
            return;
        }
        ok = db.commit();
        if (!ok)
            db.rollback();
    });
    return ran && ok;
}

void SQLiteDatabaseQueue::close()
{
    inDatabase([](SQLiteDatabase& db) { db.close(); });
}

} // namespace qv
