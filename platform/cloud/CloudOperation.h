#pragma once

#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

class DispatchQueue;

// A unit of work against the cloud service. It runs once every operation it depends on has
// finished (or was cancelled); a cancelled operation that has not started never runs its
// body but still finishes, so operations depending on it go on. The body checks
// `isCancelled()` between steps and reports what it has through its own callbacks.
class CloudOperation : public std::enable_shared_from_this<CloudOperation>
{
public:
    using Body = std::function<void(CloudOperation&)>;
    explicit CloudOperation(QString name, Body body) : m_name(std::move(name)), m_body(std::move(body)) {}

    const QString& name() const { return m_name; }
    void addDependency(const std::shared_ptr<CloudOperation>& other);
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }

private:
    friend class CloudOperationQueue;
    bool isReady() const;
    void run();

    QString m_name;
    Body m_body;
    std::vector<std::weak_ptr<CloudOperation>> m_dependencies;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
};

// Runs added operations on a worker thread of its own, one at a time: the first added whose
// dependencies have finished. Dependencies are kept within one queue.
class CloudOperationQueue : public std::enable_shared_from_this<CloudOperationQueue>
{
public:
    static std::shared_ptr<CloudOperationQueue> make(const QString& name);
    ~CloudOperationQueue();

    const QString& name() const { return m_name; }
    void addOperation(const std::shared_ptr<CloudOperation>& operation);
    void addOperations(const std::vector<std::shared_ptr<CloudOperation>>& operations);
    void cancelAllOperations();
    // Operations added and not yet finished.
    std::vector<std::shared_ptr<CloudOperation>> operations() const;
    bool isEmpty() const { return operations().empty(); }

private:
    explicit CloudOperationQueue(QString name);
    void pump();

    QString m_name;
    std::shared_ptr<DispatchQueue> m_worker;
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<CloudOperation>> m_pending;
    bool m_running = false;
};

} // namespace qv
