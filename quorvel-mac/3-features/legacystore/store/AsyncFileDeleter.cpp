/*
 * Runs file and folder removals on the global queue and counts them under a mutex, so that a
 * waiter can block until the count is back to zero.
 */
#include "legacystore/store/AsyncFileDeleter.h"

#include "foundation/DispatchQueue.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace legacy {

AsyncFileDeleter& AsyncFileDeleter::shared()
{
    static auto* deleter = new AsyncFileDeleter; // kept for the process: tasks may outlive main
    return *deleter;
}

void AsyncFileDeleter::deleteFileAtPath(const QString& path)
{
    if (path.isEmpty())
        return;
    {
        // Counted before queueing, so a wait that follows this call cannot miss the task.
        std::lock_guard lock(m_mutex);
        ++m_pending;
    }
    qv::DispatchQueue::global().async([this, path] {
        QFile::remove(path);
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0)
            m_done.notify_all();
    });
}

void AsyncFileDeleter::deleteFolderAtPath(const QString& path)
{
    if (path.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        ++m_pending;
    }
    qv::DispatchQueue::global().async([this, path] {
        // Runs before the lock is taken, so slow disk work does not block other callers; a failed
        // removal still counts as finished.
        QDir(path).removeRecursively();
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0)
            m_done.notify_all();
    });
}

void AsyncFileDeleter::waitForPendingDeletions()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
}

} // namespace legacy
