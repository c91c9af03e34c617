#pragma once

#include <QtCore/QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace qv {

// How long the user has left the computer alone. The desktop session's idle time where the
// session offers it over D-Bus (GNOME's idle monitor); otherwise the time since this
// application last saw keyboard or mouse input. Tests install a fake. Main thread only.
class IdleTime
{
public:
    virtual ~IdleTime();
    virtual std::chrono::milliseconds idleTime() = 0;

    // The session's idle time when the desktop answers, else the application's.
    static std::shared_ptr<IdleTime> shared();
    // Installs `idleTime` (null: the automatic choice again); returns the one it replaces.
    static std::shared_ptr<IdleTime> setShared(std::shared_ptr<IdleTime> idleTime);
    // The session's idle time over D-Bus; null when no idle monitor answers.
    static std::shared_ptr<IdleTime> makeSessionIdleTime();
    // The time since the application's last keyboard, mouse, wheel or touch event.
    static std::shared_ptr<IdleTime> makeApplicationIdleTime();
};

// Idle time measured on the current scheduler's clock from the last `touch()`, for tests.
class FakeIdleTime : public IdleTime
{
public:
    FakeIdleTime();
    std::chrono::milliseconds idleTime() override;
    void touch();

private:
    qint64 m_lastActivityMs = 0;
};

// Reports once that the user has been idle for `interval`, checking on the current
// scheduler's clock; after the user comes back it watches again. Stopped when destroyed.
class IdleTimer
{
public:
    IdleTimer(std::chrono::seconds interval, std::function<void()> didStartIdling);
    ~IdleTimer();
    IdleTimer(const IdleTimer&) = delete;
    IdleTimer& operator=(const IdleTimer&) = delete;

    std::chrono::seconds interval() const { return m_interval; }
    bool isRunning() const;
    void stop();

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::chrono::seconds m_interval;
};

} // namespace qv
