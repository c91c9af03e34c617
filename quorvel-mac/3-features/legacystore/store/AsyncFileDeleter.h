#pragma once

#include <QtCore/QString>

#include <condition_variable>
#include <mutex>

namespace legacy {

// Removes files in the background, on the process's global queue, so that deleting a value
// does not wait for the disk. Tests (and anyone who must know the files are gone) wait with
// waitForPendingDeletions().
class AsyncFileDeleter
{
public:
    static AsyncFileDeleter& shared();

    // Returns at once; a missing file is nothing to do.
    void deleteFileAtPath(const QString& path);
    // Removes a folder with everything in it (links inside are removed, not followed).
    void deleteFolderAtPath(const QString& path);
    // Returns once every deletion asked for before the call has run.
    void waitForPendingDeletions();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_pending = 0;
};

} // namespace legacy
