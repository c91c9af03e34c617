#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace qv {

// The object whose life decides whether a scheduled task still runs: a QObject (tracked with
// QPointer) or anything held by a std::shared_ptr (tracked with a weak_ptr). An empty guard
// never dies. A guard that is dead by the time the task is due makes the task a no-op.
class SchedulerGuard
{
public:
    SchedulerGuard() = default;
    SchedulerGuard(std::nullptr_t) {}
    SchedulerGuard(const QObject* object) : m_object(object), m_kind(object ? QObjectGuard : None)
    {}
    template <typename T>
    SchedulerGuard(const std::weak_ptr<T>& weak) : m_weak(weak), m_kind(WeakGuard)
    {}
    template <typename T>
    SchedulerGuard(const std::shared_ptr<T>& strong)
        : m_weak(std::weak_ptr<const void>(strong)), m_kind(strong ? WeakGuard : None)
    {}

    bool isAlive() const;

private:
    enum Kind
    {
        None,
        QObjectGuard,
        WeakGuard
    };
    QPointer<const QObject> m_object;
    std::weak_ptr<const void> m_weak;
    Kind m_kind = None;
};

// A handle on a scheduled task. Copies share the task; dropping every handle does not cancel
// it. Thread-safe.
class ScheduledTask
{
public:
    ScheduledTask() = default;

    // Prevents the task from running if it has not started yet. Safe from any thread and from
    // inside the task itself.
    void cancel();
    // True until the task has started running or was cancelled.
    bool isPending() const;

    struct State;
    explicit ScheduledTask(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

// Time and delayed work, injectable so tests advance a manual clock instead of sleeping.
// Code that needs the time or a delay asks `Scheduler::current()`.
class Scheduler
{
public:
    using Task = std::function<void()>;

    virtual ~Scheduler();

    // The current wall-clock time, in UTC.
    virtual QDateTime now() const = 0;

    // Runs `task` once, `delay` from now (a negative delay counts as none), unless the guard has
    // died or the handle was cancelled by then. May be called from any thread; on the real
    // scheduler the task runs on the main thread, on the manual one inside `advance`.
    virtual ScheduledTask after(std::chrono::milliseconds delay, SchedulerGuard guard,
                                Task task) = 0;

    // The scheduler of the process: the innermost live `SchedulerOverride`, else the real one.
    static Scheduler& current();
    // Qt timers on the main thread's event loop; never destroyed.
    static Scheduler& real();

protected:
    // Marks the task started and runs it, unless it was cancelled or its guard died.
    static void fire(const std::shared_ptr<ScheduledTask::State>& state);
    static std::shared_ptr<ScheduledTask::State> makeState(SchedulerGuard guard, Task task);
};

// A clock that moves only when told to. Tasks run on the thread that calls `advance`, in the
// order they are due, ties in the order they were scheduled; a task scheduled while advancing
// runs in the same call when it falls due before the target time.
class ManualScheduler final : public Scheduler
{
public:
    // Starts at `start`, by default a fixed instant so tests see the same dates every run.
    explicit ManualScheduler(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualScheduler() override;

    QDateTime now() const override;
    ScheduledTask after(std::chrono::milliseconds delay, SchedulerGuard guard, Task task) override;

    // Moves the clock forward by `delta` (a negative delta counts as none), running every task
    // that falls due. `advance(0ms)` runs the tasks already due.
    void advance(std::chrono::milliseconds delta);
    // Tasks neither run nor cancelled.
    int pendingCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// `Scheduler::current().after(...)`: what code that merely wants a delay should call, so tests
// that install a manual clock control it.
inline ScheduledTask after(std::chrono::milliseconds delay, SchedulerGuard guard,
                           Scheduler::Task task)
{
    return Scheduler::current().after(delay, std::move(guard), std::move(task));
}

// Makes `scheduler` the current one while it lives; restores the previous one afterwards.
// Overrides nest; destroy them in reverse order of creation.
class SchedulerOverride
{
public:
    explicit SchedulerOverride(Scheduler& scheduler);
    ~SchedulerOverride();
    SchedulerOverride(const SchedulerOverride&) = delete;
    SchedulerOverride& operator=(const SchedulerOverride&) = delete;

private:
    Scheduler* m_previous;
};

} // namespace qv
