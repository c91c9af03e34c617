/*
 * Measures how long the user has been inactive and runs a callback once that reaches an interval.
 * `shared()` picks a source on first use, the desktop session's monitor if it answers a probe and
 * otherwise an event filter on the application, and keeps it until `setShared` replaces it.
 * `IdleTimer` polls that source through a chain of one-shot scheduled checks, each check booking
 * the next. The chain ends when the timer's state is stopped or gone.
 */
#include "foundation/IdleTime.h"

#include "foundation/Scheduler.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLoggingCategory>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusReply>

#include <algorithm>

namespace qv {

namespace {

using namespace std::chrono;

qint64 nowMs()
{
    return Scheduler::current().now().toMSecsSinceEpoch();
}

class SessionIdleTime : public IdleTime
{
public:
    bool probe() { return read().has_value(); }
    // A failed call reads as zero idle time, so losing the monitor looks like activity and never
    // triggers an idle report.
    milliseconds idleTime() override { return read().value_or(milliseconds(0)); }

private:
    std::optional<milliseconds> read()
    {
        QDBusInterface monitor(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                               QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                               QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                               QDBusConnection::sessionBus());
        if (!monitor.isValid())
            return std::nullopt;
        // The call blocks the calling thread, so a silent service may hold it for half a second at
        // most.
        monitor.setTimeout(500);
        const QDBusReply<qulonglong> reply = monitor.call(QStringLiteral("GetIdletime"));
        if (!reply.isValid())
            return std::nullopt;
        return milliseconds(qint64(reply.value()));
    }
};

class ApplicationIdleTime : public QObject, public IdleTime
{
public:
    // Creation counts as activity: idle time starts at zero even if no input has been seen yet.
    ApplicationIdleTime() : m_lastInputMs(nowMs())
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    // The clamp keeps the result from going negative if the clock is set back.
    milliseconds idleTime() override { return milliseconds(std::max<qint64>(0, nowMs() - m_lastInputMs)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            m_lastInputMs = nowMs();
            break;
        default:
            break;
        }
        // Events are only observed; the base filter returns false, so they still reach their
        // receivers.
        return QObject::eventFilter(watched, event);
    }

private:
    qint64 m_lastInputMs;
};

std::shared_ptr<IdleTime>& installed()
{
    static std::shared_ptr<IdleTime> idle;
    return idle;
}

} // namespace

IdleTime::~IdleTime() = default;

std::shared_ptr<IdleTime> IdleTime::shared()
{
    auto& idle = installed();
    if (!idle) {
        idle = makeSessionIdleTime();
        if (!idle)
            idle = makeApplicationIdleTime();
    }
    return idle;
}

std::shared_ptr<IdleTime> IdleTime::setShared(std::shared_ptr<IdleTime> idleTime)
{
    // Returns the raw slot, which is null if no source has been chosen yet; passing that back
    // later restores the automatic choice.
    auto previous = installed();
    installed() = std::move(idleTime);
    return previous;
}

std::shared_ptr<IdleTime> IdleTime::makeSessionIdleTime()
{
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    auto session = std::make_shared<SessionIdleTime>();
    // One real reading decides, because a connected session bus does not mean that a monitor is on
    // it.
    return session->probe() ? session : nullptr;
}

std::shared_ptr<IdleTime> IdleTime::makeApplicationIdleTime()
{
    return std::make_shared<ApplicationIdleTime>();
}

FakeIdleTime::FakeIdleTime() : m_lastActivityMs(nowMs()) {}

std::chrono::milliseconds FakeIdleTime::idleTime()
{
    return std::chrono::milliseconds(std::max<qint64>(0, nowMs() - m_lastActivityMs));
}

void FakeIdleTime::touch()
{
    m_lastActivityMs = nowMs();
}

struct IdleTimer::State
{
    std::function<void()> didStartIdling;
    milliseconds interval{0};
    bool running = true;
    bool reported = false; // idling started and was reported; waits for the user to return
    ScheduledTask next;
};

namespace {

void scheduleCheck(const std::shared_ptr<IdleTimer::State>& state, milliseconds delay);

// Runs one check and books the next. The caller's `shared_ptr` keeps the state alive even if the
// callback destroys the timer.
void check(const std::shared_ptr<IdleTimer::State>& state)
{
    if (!state->running)
        return;
    const milliseconds idle = IdleTime::shared()->idleTime();
    if (idle >= state->interval) {
        if (!state->reported) {
            // Set before the callback runs, so a check made from within it cannot report the same
            // idle spell twice.
            state->reported = true;
            // The callback may stop or destroy the timer.
            auto callback = state->didStartIdling;
            if (callback)
                callback();
            // `stop()` inside the callback had no later check to cancel, so booking one here would
            // revive a stopped timer.
            if (!state->running)
                return;
        }
        // Still idle: look every second for the user's return, which shows as an idle time below
        // the interval.
        scheduleCheck(state, seconds(1));
        return;
    }
    // The user is active, so the next idle spell may be reported. With a 60 s interval and 20 s
    // idle, the next check comes in 40 s; the 250 ms floor prevents a burst of tiny waits near the
    // end.
    state->reported = false;
    // Nothing can happen before the rest of the interval has gone by.
    scheduleCheck(state, std::max<milliseconds>(state->interval - idle, milliseconds(250)));
}

void scheduleCheck(const std::shared_ptr<IdleTimer::State>& state, milliseconds delay)
{
    // The state owns the scheduled task, so a strong reference in its closure would form a cycle
    // and keep the state alive.
    std::weak_ptr<IdleTimer::State> weak = state;
    state->next = after(delay, weak, [weak] {
        if (auto s = weak.lock())
            check(s);
    });
}

} // namespace

IdleTimer::IdleTimer(std::chrono::seconds interval, std::function<void()> didStartIdling)
    : m_state(std::make_shared<State>()), m_interval(interval)
{
    m_state->didStartIdling = std::move(didStartIdling);
    m_state->interval = interval;
    // Time already spent idle counts: a user idle for longer than the interval is reported after
    // about 250 ms, not from within the constructor.
    scheduleCheck(m_state, std::max<milliseconds>(interval - IdleTime::shared()->idleTime(), milliseconds(250)));
}

IdleTimer::~IdleTimer()
{
    stop();
}

bool IdleTimer::isRunning() const
{
    return m_state->running;
}

void IdleTimer::stop()
{
    // The flag stops a check that is already under way from booking another; the cancel drops the
    // one that is waiting.
    m_state->running = false;
    m_state->next.cancel();
}

} // namespace qv
