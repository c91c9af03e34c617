/*
 * Runs operations one at a time on a serial worker. Adding appends to m_pending and posts a pump
 * unless one is active; the pump takes the first cancelled or ready operation, runs it outside the
 * lock, erases it and repeats until none qualifies. m_lock guards both m_pending and m_running.
 */
#include "cloud/CloudOperation.h"

#include "foundation/DispatchQueue.h"

namespace qv {

void CloudOperation::addDependency(const std::shared_ptr<CloudOperation>& other)
{
    if (other && other.get() != this)
        m_dependencies.push_back(other);
}

bool CloudOperation::isReady() const
{
    // Dependencies are held weakly, so one whose last handle is gone counts as finished.
    for (const auto& weak : m_dependencies)
        if (const auto dependency = weak.lock(); dependency && !dependency->isFinished())
            return false;
    return true;
}

void CloudOperation::run()
{
    if (!m_cancelled && m_body)
        m_body(*this);
    m_body = nullptr; // what the body captured goes now, not with the last handle
    m_finished = true;
}

std::shared_ptr<CloudOperationQueue> CloudOperationQueue::make(const QString& name)
{
    return std::shared_ptr<CloudOperationQueue>(new CloudOperationQueue(name));
}

CloudOperationQueue::CloudOperationQueue(QString name)
    : m_name(std::move(name)), m_worker(DispatchQueue::serial(m_name))
{}

CloudOperationQueue::~CloudOperationQueue()
{
    cancelAllOperations();
}

void CloudOperationQueue::addOperation(const std::shared_ptr<CloudOperation>& operation)
{
    addOperations({operation});
}

void CloudOperationQueue::addOperations(const std::vector<std::shared_ptr<CloudOperation>>& operations)
{
    {
        std::lock_guard lock(m_lock);
        for (const auto& operation : operations)
            if (operation)
                m_pending.push_back(operation);
        if (m_running)
            return;
        m_running = true;
    }
    std::weak_ptr<CloudOperationQueue> weak = weak_from_this();
    m_worker->async([weak] {
        if (auto self = weak.lock())
            self->pump();
    });
}

void CloudOperationQueue::pump()
{
    for (;;) {
        std::shared_ptr<CloudOperation> next;
        {
            std::lock_guard lock(m_lock);
            // A cancelled operation is taken even while its dependencies are unfinished. With [A,
            // B] pending and A depending on B, B runs first, then the search restarts and finds A.
            for (const auto& operation : m_pending)
                if (operation->isCancelled() || operation->isReady()) {
                    next = operation;
                    break;
                }
            if (!next) {
                // Cleared under the lock that covered the search, so a later add sees false and
                // posts a new pump.
                m_running = false;
                return;
            }
        }
        next->run();
        std::lock_guard lock(m_lock);
        // Erased only after running, so cancelAllOperations also reaches the operation in
        // progress.
        std::erase(m_pending, next);
    }
}

void CloudOperationQueue::cancelAllOperations()
{
    std::lock_guard lock(m_lock);
    for (const auto& operation : m_pending)
        operation->cancel();
}

std::vector<std::shared_ptr<CloudOperation>> CloudOperationQueue::operations() const
{
    std::lock_guard lock(m_lock);
    return m_pending;
}

} // namespace qv
