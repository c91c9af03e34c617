#pragma once

// Turns a hung main thread into a failing test. A timer on the main thread beats while the
// event loop runs (also inside a test's waits, nested loops of menus and modal dialogs); a
// thread of its own checks the beat. When the main thread has not come back to an event loop
// while it worked for the allowed time on its own processor time, or waited six times as long
// by the wall clock (a deadlock uses no processor; a loaded machine only delays a thread that
// wants to work), it prints the running test's name and the main thread's stack
// (through gdb when there is one, else the C library's backtrace from a signal) and ends the
// process with a failure, so a deadlock is a red test with its cause, not a CI time-out.

#include <QtCore/QString>

namespace qvtest {

// Starts the beat and the watch; `seconds` comes from QV_WATCHDOG_SECONDS when that is set.
// Call once, on the main thread, after the application object is made.
void startWatchdog(int seconds);

// The name the watchdog reports for the work under way (the test main sets the test's).
void setWatchdogStep(const QString& name);

// Lets the main thread work past the allowed time while it lives (a fixture building a large
// document, a call that waits on a child process), never around a user's step.
class WatchdogAllowance
{
public:
    explicit WatchdogAllowance(int seconds);
    ~WatchdogAllowance();
    WatchdogAllowance(const WatchdogAllowance&) = delete;
    WatchdogAllowance& operator=(const WatchdogAllowance&) = delete;

private:
    int m_previous;
};

} // namespace qvtest
