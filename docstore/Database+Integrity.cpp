// Reading the whole file through after it has opened: on a worker thread with a connection of
// its own, so that opening a large store waits only for its header and schema.
#include "docstore/Database.h"

#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <atomic>
#include <thread>

namespace docstore {

void holdCheckpointsOfFile(const QString& path, bool hold); // Database+Maintenance.cpp

struct Database::WholeFileCheck
{
    std::atomic<bool> cancelled{false};
    std::thread worker;
    QString verdict; // the worker's, read once it is joined
    // Folds the log held back meanwhile into the file once it is found sound, on a connection
    // of its own.
    std::thread folder;
};

void Database::checkWholeFileLater(const QString& key)
{
    stopWholeFileCheck();
    auto check = std::make_shared<WholeFileCheck>();
    m_wholeFileCheck = check;
    // Begun once this thread is back in its event loop, so the work that follows the opening
    // (a window's first paint) is done before a second reader shares the disk with it.
    QTimer::singleShot(0, this, [this, key, weak = std::weak_ptr<WholeFileCheck>(check)] {
        const auto check = weak.lock();
        if (!check || check != m_wholeFileCheck || !isOpen())
            return;
        check->worker = std::thread([this, key, path = m_path, raw = check.get(), weak] {
            // Joined before this database closes: `this` outlives the thread, and a verdict
            // posted to it is dropped with it.
            const auto cancelled = [raw] { return raw->cancelled.load(std::memory_order_relaxed); };
            SQLiteConnection sql;
            QVError error;
            QString verdict;
            if (sql.open(path, key, false, &error))
                verdict = sql.wholeFileVerdict(cancelled);
            else if (error.code() == kDamaged)
                verdict = error.message();
            sql.close();
            raw->verdict = verdict;
            if (verdict.isEmpty() || cancelled())
                return;
            QMetaObject::invokeMethod(
                this,
                [this, weak, verdict, key] {
                    // Only the opening that asked hears the answer.
                    const auto check = weak.lock();
                    if (!check || check != m_wholeFileCheck || !isOpen())
                        return;
                    if (verdict == QLatin1String("ok")) {
                        // Sound, unless a statement met damage meanwhile (which holds on).
                        if (!m_damageMet)
                            foldLogLater(check, key);
                    } else {
                        m_damageMet = true;
                        emit damageFound(verdict);
                    }
                },
                Qt::QueuedConnection);
        });
    });
}

void Database::foldLogLater(const std::shared_ptr<WholeFileCheck>& check, const QString& key)
{
    // Everything written while the file was being read through (at a million records, the
    // first counts' indexes among it) is still in the log. Were checkpoints simply allowed
    // again, the next commit would copy all of it into the file before returning (seconds at
    // a million records, longer encrypted), and later ones a share each. A connection of its
    // own folds it in first, beside this connection's reads and writes (a passive checkpoint
    // never waits for them); checkpoints are allowed again once it is done.
    if (check->folder.joinable())
        return;
    const std::weak_ptr<WholeFileCheck> weak = check;
    check->folder = std::thread([this, weak, path = m_path, key, raw = check.get()] {
        // Joined before this database closes, as the read-through is.
        if (raw->cancelled.load(std::memory_order_relaxed))
            return;
        SQLiteConnection sql;
        if (sql.open(path, key, false, nullptr))
            sql.exec("PRAGMA wal_checkpoint(PASSIVE)");
        sql.close();
        if (raw->cancelled.load(std::memory_order_relaxed))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, weak] {
                const auto check = weak.lock();
                if (check && check == m_wholeFileCheck && isOpen() && !m_damageMet)
                    releaseCheckpoints();
            },
            Qt::QueuedConnection);
    });
}

void Database::finishWholeFileCheck()
{
    // Nothing written since the file opened (no log), or damage met: closing changes nothing.
    if (!m_sql.holdsBackCheckpoints() || m_damageMet ||
        QFileInfo(m_path + QStringLiteral("-wal")).size() == 0)
        return;
    // What was written is folded into the file only once the file is known to be sound: the
    // read-through under way is waited for, or made here when it has not begun.
    QString verdict;
    if (m_wholeFileCheck && m_wholeFileCheck->worker.joinable()) {
        m_wholeFileCheck->worker.join();
        verdict = m_wholeFileCheck->verdict;
    } else {
        verdict = m_sql.wholeFileVerdict();
    }
    if (verdict == QLatin1String("ok"))
        releaseCheckpoints();
}

void Database::releaseCheckpoints()
{
    m_sql.holdBackCheckpoints(false);
    holdCheckpointsOfFile(m_path, false);
}

void Database::stopWholeFileCheck()
{
    const auto check = std::exchange(m_wholeFileCheck, nullptr);
    if (!check)
        return;
    check->cancelled.store(true, std::memory_order_relaxed);
    if (check->worker.joinable())
        check->worker.join();
    if (check->folder.joinable())
        check->folder.join();
}

} // namespace docstore
