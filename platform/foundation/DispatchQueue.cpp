#include "foundation/DispatchQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace qv {

// An immutable list, shared between a thread blocked in `sync` and the worker running its task.
struct DispatchQueue::HeldQueues
{
    const void* key;
    std::shared_ptr<const HeldQueues> next;
};

std::shared_ptr<const DispatchQueue::HeldQueues>& DispatchQueue::threadHeld()
{
    thread_local std::shared_ptr<const HeldQueues> held;
    return held;
}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<const DispatchQueue::HeldQueues> DispatchQueue::heldByCurrentThread()
{
    // Code on the main thread holds the main queue even outside a main-queue task: a `sync`
    // it issues blocks the event loop just the same.
    const void* mainKey = main().key();
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && !isHeldByCurrentThread(mainKey))
        return std::make_shared<const HeldQueues>(HeldQueues{mainKey, threadHeld()});
    return threadHeld();
}

bool DispatchQueue::isHeldByCurrentThread(const void* key)
{
    for (const HeldQueues* h = threadHeld().get(); h; h = h->next.get()) {
        if (h->key == key)
            return true;
    }
    return false;
}

void DispatchQueue::runHolding(const std::shared_ptr<const HeldQueues>& held, const void* key,
                               const Task& task)
{
    struct Restore
    {
        std::shared_ptr<const HeldQueues> saved = threadHeld();
        ~Restore() { threadHeld() = std::move(saved); }
    } restore;
    threadHeld() = std::make_shared<const HeldQueues>(HeldQueues{key, held});
    try {
        task();
    } catch (const std::exception& e) {
        qCritical("DispatchQueue: a task threw an exception (%s); ignored", e.what());
    } catch (...) {
        qCritical("DispatchQueue: a task threw an exception; ignored");
    }
}

void DispatchQueue::runInline(const Task& task) const
{
    runHolding(threadHeld(), m_key, task);
}

namespace {

class MainQueue final : public DispatchQueue
{
public:
    MainQueue() : DispatchQueue(QStringLiteral("main")) {}

    void async(Task task) override
    {
        if (!task)
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            qWarning("DispatchQueue main: no application object; task dropped");
            return;
        }
        QMetaObject::invokeMethod(
            app, [key = key(), task = std::move(task)] { runHolding(nullptr, key, task); },
            Qt::QueuedConnection);
    }

    void sync(Task task) override
    {
        if (!task)
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (isCurrent() || !app) {
            // Without an application there is no main loop to hand the task to; running it
            // here is the only way to honour "has run when sync returns".
            runInline(task);
            return;
        }
        auto held = heldByCurrentThread();
        QMetaObject::invokeMethod(
            app, [&] { runHolding(held, key(), task); }, Qt::BlockingQueuedConnection);
    }

    bool isCurrent() const override
    {
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            return true;
        return isHeldByCurrentThread(key());
    }
};

class GlobalQueue final : public DispatchQueue
{
public:
    GlobalQueue() : DispatchQueue(QStringLiteral("global")) {}

    void async(Task task) override
    {
        if (!task)
            return;
        QThreadPool::globalInstance()->start(
            [key = key(), task = std::move(task)] { runHolding(nullptr, key, task); });
    }

    void sync(Task task) override
    {
        if (task)
            runInline(task);
    }

    bool isCurrent() const override { return isHeldByCurrentThread(key()); }
};

class SerialQueue final : public DispatchQueue
{
public:
    explicit SerialQueue(const QString& label)
        : DispatchQueue(label), m_state(std::make_shared<State>())
    {
        setKey(m_state.get());
        m_thread = std::thread([state = m_state, name = label.toStdString()] {
            // Thread names are limited to 15 characters by the kernel; QThread truncates.
            QThread::currentThread()->setObjectName(QString::fromStdString(name));
            state->run();
        });
    }

    ~SerialQueue() override
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->cv.notify_all();
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // released from one of its own tasks: the worker finishes alone
        else
            m_thread.join();
    }

    void async(Task task) override
    {
        if (!task)
            return;
        m_state->push([key = key(), task = std::move(task)] { runHolding(nullptr, key, task); });
    }

    void sync(Task task) override
    {
        if (!task)
            return;
        if (isCurrent()) {
            runInline(task);
            return;
        }
        // The worker owns the promise: the signal must not touch this frame, which may be gone
        // as soon as the waiter wakes. Signalled when the task ends, also when it throws.
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        m_state->push([&task, finished, held = heldByCurrentThread(), key = key()] {
            struct Signal
            {
                std::promise<void>& p;
                ~Signal() { p.set_value(); }
            } signal{*finished};
            runHolding(held, key, task);
        });
        done.wait();
    }

    bool isCurrent() const override { return isHeldByCurrentThread(key()); }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Task> tasks;
        bool stopping = false;

        void push(Task task)
        {
            {
                std::lock_guard lock(mutex);
                tasks.push_back(std::move(task));
            }
            cv.notify_one();
        }

        // Runs until the queue is stopping and empty: tasks queued before the queue was
        // released still run.
        void run()
        {
            for (;;) {
                Task task;
                {
                    std::unique_lock lock(mutex);
                    cv.wait(lock, [this] { return stopping || !tasks.empty(); });
                    if (tasks.empty())
                        return;
                    task = std::move(tasks.front());
                    tasks.pop_front();
                }
                task();
            }
        }
    };

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace

DispatchQueue& DispatchQueue::main()
{
    // Never destroyed: tasks may be queued from static destructors and other threads at exit.
    static auto* queue = new MainQueue;
    return *queue;
}

DispatchQueue& DispatchQueue::global()
{
    static auto* queue = new GlobalQueue;
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const QString& label)
{
    return std::make_shared<SerialQueue>(label);
}

} // namespace qv
