/*
 * Runs delayed tasks either on main-thread timers or under a clock moved by hand. Both schedulers
 * wrap the task and its guard in a shared state, give the caller a handle on it and later pass it
 * to fire. Cancel and fire compete for the state's mutex, and whichever first moves it out of
 * Pending decides whether the task can run. A process-wide override pointer selects the scheduler
 * that current returns.
 */
#include "foundation/Scheduler.h"

#include "foundation/DispatchQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>

#include <atomic>
#include <climits>
#include <map>
#include <mutex>

namespace qv {

// Shared by the handles and the scheduler; the mutex covers the other members, and a status that
// has left Pending does not return to it.
struct ScheduledTask::State
{
    enum Status
    {
        Pending,
        Started,
        Cancelled
    };

    std::mutex mutex;
    Status status = Pending;
    SchedulerGuard guard;
    Scheduler::Task task;
    // Lets the scheduler release what it holds for the task (a timer) on cancellation.
    std::function<void()> onCancel;
};

bool SchedulerGuard::isAlive() const
{
    // A null QObject or shared_ptr was recorded as None and counts as alive, while an empty
    // weak_ptr counts as dead from the start.
    switch (m_kind) {
    case None:
        return true;
    case QObjectGuard:
        return !m_object.isNull();
    case WeakGuard:
        return !m_weak.expired();
    }
    return false;
}

void ScheduledTask::cancel()
{
    if (!m_state)
        return;
    // Declared outside the lock so that captured objects are destroyed after it is released; their
    // destructors may then use this handle without deadlock.
    Scheduler::Task task;
    std::function<void()> onCancel;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->status != State::Pending)
            return;
        m_state->status = State::Cancelled;
        // Captured objects are released now, not when the task would have been due.
        task = std::move(m_state->task);
        onCancel = std::move(m_state->onCancel);
    }
    if (onCancel)
        onCancel();
}

bool ScheduledTask::isPending() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->status == State::Pending;
}

namespace {
// Not owned: an installed scheduler has to outlive its override.
std::atomic<Scheduler*> s_override{nullptr};
}

Scheduler::~Scheduler() = default;

Scheduler& Scheduler::current()
{
    Scheduler* scheduler = s_override.load();
    return scheduler ? *scheduler : real();
}

std::shared_ptr<ScheduledTask::State> Scheduler::makeState(SchedulerGuard guard, Task task)
{
    auto state = std::make_shared<ScheduledTask::State>();
    state->guard = std::move(guard);
    state->task = std::move(task);
    // An empty task starts out cancelled, so fire does not call an empty std::function.
    if (!state->task)
        state->status = ScheduledTask::State::Cancelled;
    return state;
}

void Scheduler::fire(const std::shared_ptr<ScheduledTask::State>& state)
{
    Task task;
    SchedulerGuard guard;
    {
        std::lock_guard lock(state->mutex);
        if (state->status != ScheduledTask::State::Pending)
            return;
        // Set before the guard is checked and the task runs, so cancelling from inside the task
        // does nothing, and a task with a dead guard is used up too.
        state->status = ScheduledTask::State::Started;
        task = std::move(state->task);
        guard = std::move(state->guard);
        state->onCancel = nullptr;
    }
    if (guard.isAlive())
        task();
}

// ---- real scheduler ----------------------------------------------------------------------

namespace {

class RealScheduler final : public Scheduler
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    ScheduledTask after(std::chrono::milliseconds delay, SchedulerGuard guard, Task task) override
    {
        auto state = makeState(std::move(guard), std::move(task));
        // The deadline is fixed here, so time spent queued for the main thread counts towards the
        // delay.
        const QDeadlineTimer deadline(std::max<qint64>(delay.count(), 0), Qt::PreciseTimer);
        // Timers belong to the thread that starts them, so they are armed on the main thread.
        DispatchQueue& main = DispatchQueue::main();
        if (main.isCurrent())
            arm(state, deadline);
        else
            main.async([state, deadline] { arm(state, deadline); });
        return ScheduledTask(state);
    }

private:
    // Main thread only. The timer is parented to the application so an unfired one is
    // reclaimed at exit.
    static void arm(const std::shared_ptr<ScheduledTask::State>& state, QDeadlineTimer deadline)
    {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        {
            std::lock_guard lock(state->mutex);
            // The handle may have been cancelled while arming was still queued.
            if (state->status != ScheduledTask::State::Pending) {
                delete timer;
                return;
            }
            // cancel may run on another thread, so the deletion is posted to the timer's own
            // thread; the QPointer is null by then if the timer has already gone.
            state->onCancel = [timer = QPointer<QTimer>(timer)] {
                DispatchQueue::main().async([timer] { delete timer.data(); });
            };
        }
        QObject::connect(timer, &QTimer::timeout, timer, [state, timer, deadline] {
            // QTimer takes an int of milliseconds: a delay beyond that is waited in steps.
            if (!deadline.hasExpired()) {
                startFor(timer, deadline);
                return;
            }
            // Deleted later, since the timer is still emitting the signal that runs this lambda.
            timer->deleteLater();
            fire(state);
        });
        startFor(timer, deadline);
    }

    static void startFor(QTimer* timer, QDeadlineTimer deadline)
    {
        // A delay of 2592000000 ms starts with 2147483647 ms, and the next timeout starts the
        // remaining 444516353 ms or so.
        timer->start(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
    }
};

} // namespace

Scheduler& Scheduler::real()
{
    static auto* scheduler = new RealScheduler;
    return *scheduler;
}

// ---- manual scheduler --------------------------------------------------------------------

struct ManualScheduler::Impl
{
    mutable std::mutex mutex;
    QDateTime start;
    qint64 elapsedMs = 0;
    quint64 nextSequence = 0;
    // Ordered by due time, then by the order of scheduling.
    std::map<std::pair<qint64, quint64>, std::shared_ptr<ScheduledTask::State>> tasks;
};

ManualScheduler::ManualScheduler(QDateTime start) : d(std::make_unique<Impl>())
{
    d->start = start.toUTC();
}

ManualScheduler::~ManualScheduler() = default;

QDateTime ManualScheduler::now() const
{
    std::lock_guard lock(d->mutex);
    return d->start.addMSecs(d->elapsedMs);
}

ScheduledTask ManualScheduler::after(std::chrono::milliseconds delay, SchedulerGuard guard,
                                     Task task)
{
    auto state = makeState(std::move(guard), std::move(task));
    std::lock_guard lock(d->mutex);
    // Due times count from the clock's start: 50 ms asked for at 100 is due at 150.
    const qint64 due = d->elapsedMs + std::max<qint64>(delay.count(), 0);
    d->tasks.emplace(std::make_pair(due, d->nextSequence++), state);
    return ScheduledTask(state);
}

void ManualScheduler::advance(std::chrono::milliseconds delta)
{
    qint64 target;
    {
        std::lock_guard lock(d->mutex);
        target = d->elapsedMs + std::max<qint64>(delta.count(), 0);
    }
    for (;;) {
        std::shared_ptr<ScheduledTask::State> state;
        {
            std::lock_guard lock(d->mutex);
            auto first = d->tasks.begin();
            // Looked up afresh each round: advancing from 0 to 100, a task run at 50 that
            // schedules another in 30 ms makes it due at 80, still within this call.
            if (first == d->tasks.end() || first->first.first > target)
                break;
            // The clock reads the task's due time while it runs.
            d->elapsedMs = std::max(d->elapsedMs, first->first.first);
            state = std::move(first->second);
            d->tasks.erase(first);
        }
        // Unlocked: the task may schedule, cancel or advance again.
        fire(state);
    }
    std::lock_guard lock(d->mutex);
    // A task that itself advanced further has moved the clock past target; max keeps it from going
    // back.
    d->elapsedMs = std::max(d->elapsedMs, target);
}

int ManualScheduler::pendingCount() const
{
    std::lock_guard lock(d->mutex);
    int count = 0;
    for (const auto& [key, state] : d->tasks) {
        // Cancelled tasks stay in the map until advance reaches them, so its size could count too
        // many.
        if (ScheduledTask(state).isPending())
            ++count;
    }
    return count;
}

// ---- override ----------------------------------------------------------------------------

SchedulerOverride::SchedulerOverride(Scheduler& scheduler)
    : m_previous(s_override.exchange(&scheduler))
{}

SchedulerOverride::~SchedulerOverride()
{
    s_override.store(m_previous);
}

} // namespace qv
