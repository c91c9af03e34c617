#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace qv {

// A place to run work: the main queue (the Qt event loop of the main thread), serial queues
// (one worker thread each, tasks in FIFO order, one at a time) and the global concurrent queue
// (a thread pool, no ordering).
//
// `sync` never deadlocks on a queue the caller already holds: when the calling code runs on
// the queue, or inside a `sync` issued from code that runs on it (so that queue is blocked
// waiting for the caller), the task runs inline on the calling thread. A cycle of `sync` calls
// between queues that do not hold each other still deadlocks, as it must.
class DispatchQueue
{
public:
    using Task = std::function<void()>;

    virtual ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // The queue of the main thread. Tasks run on the main thread at a later turn of its event
    // loop; with no application object they are dropped with a warning.
    static DispatchQueue& main();

    // The concurrent queue shared by the process. `sync` on it runs the task on the calling
    // thread (it may run concurrently with anything anyway), which keeps the pool from
    // starving when pool tasks wait on each other.
    static DispatchQueue& global();

    // A new serial queue with its own worker thread. Releasing the last reference runs the
    // tasks still queued and joins the worker; releasing it from one of its own tasks lets the
    // worker finish the queue and exit on its own.
    static std::shared_ptr<DispatchQueue> serial(const QString& label);

    const QString& label() const { return m_label; }

    // Queues the task and returns at once.
    virtual void async(Task task) = 0;

    // Runs the task on the queue and returns when it has finished.
    virtual void sync(Task task) = 0;

    // True while the calling code runs on this queue, directly or inside a `sync` issued from
    // it. For the main queue: true on the main thread.
    virtual bool isCurrent() const = 0;

protected:
    explicit DispatchQueue(QString label) : m_label(std::move(label)) {}

    // What identifies the queue in the held list. A serial queue uses its shared state, which
    // outlives the queue object while the worker drains, so a new queue that happens to reuse
    // the address is never mistaken for a held one.
    void setKey(const void* key) { m_key = key; }
    const void* key() const { return m_key; }

    // Runs `task` as if on this queue on the calling thread: `isCurrent()` is true inside.
    void runInline(const Task& task) const;

    // The queues held by the calling thread's current task: the queue it runs on plus every
    // queue blocked in `sync` waiting for it. Passed along with a `sync` task so the worker
    // that runs it holds them too.
    struct HeldQueues;
    static std::shared_ptr<const HeldQueues> heldByCurrentThread();
    static bool isHeldByCurrentThread(const void* key);

    // Runs `task` with the calling thread holding `held` plus the queue of `key`. A task that
    // throws is logged and ignored: an exception must not end a worker thread.
    static void runHolding(const std::shared_ptr<const HeldQueues>& held, const void* key,
                           const Task& task);

private:
    static std::shared_ptr<const HeldQueues>& threadHeld();

    QString m_label;
    const void* m_key = this;
};

} // namespace qv
