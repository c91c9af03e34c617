#include "Watchdog.h"
#include "BusyGaps.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <execinfo.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {
namespace {

std::atomic<long long> g_lastBeatMs{0};
std::atomic<int> g_allowedSeconds{10};
std::mutex g_stepMutex;
std::string g_step;
pthread_t g_mainThread;
qint64 g_mainThreadId = 0;
// A main thread that waits uses no processor time (a deadlock, a sleep): it is let wait this
// many times the allowed time by the wall clock before it counts as hung.
constexpr int kWaitingFactor = 6;

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void beat()
{
    g_lastBeatMs.store(nowMs());
}

// Runs on the main thread, interrupted wherever it hangs: only async-signal-safe calls.
void printOwnStack(int)
{
    static const char title[] = "watchdog: the main thread's stack (backtrace):\n";
    ssize_t ignored = write(STDERR_FILENO, title, sizeof title - 1);
    (void)ignored;
    void* frames[80];
    const int count = backtrace(frames, 80);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

// gdb names the frames with their arguments and source lines where the program has them.
bool printStackWithGdb()
{
    const char* gdb = "/usr/bin/gdb";
    if (access(gdb, X_OK) != 0)
        return false;
    const std::string pid = std::to_string(getpid());
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execl(gdb, "gdb", "-batch", "-nx", "-q", "-p", pid.c_str(), "-ex", "thread apply 1 bt 60",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0)
        return false;
    for (int waited = 0; waited < 600; ++waited) { // at most a minute
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

[[noreturn]] void fire(long long blockedMs)
{
    std::string step;
    {
        std::lock_guard<std::mutex> lock(g_stepMutex);
        step = g_step;
    }
    std::fprintf(stderr,
                 "\n[ WATCHDOG ] the main thread has not returned to the event loop for %.1f s "
                 "during %s\n",
                 double(blockedMs) / 1000.0, step.empty() ? "start-up" : step.c_str());
    if (!printStackWithGdb()) {
        std::signal(SIGUSR2, printOwnStack);
        pthread_kill(g_mainThread, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::fprintf(stderr, "[  FAILED  ] %s (the watchdog ended the program)\n", step.c_str());
    std::fflush(nullptr);
    _exit(3);
}

// A hang is judged by the main thread's own work where it works: on a loaded machine the wall
// clock runs on while the thread waits for a core, and a step the program does in a second
// may take many. A thread that waits for nothing of its own uses no processor time: that hang
// is caught by the wall clock, at a multiple of the allowed time.
void watch()
{
    long long seenBeat = -1;
    qint64 cpuAtBeat = -1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long long lastBeat = g_lastBeatMs.load();
        const qint64 cpu = threadCpuMs(g_mainThreadId);
        if (lastBeat != seenBeat) {
            seenBeat = lastBeat;
            cpuAtBeat = cpu;
            continue;
        }
        const long long allowedMs = 1000LL * g_allowedSeconds.load();
        const long long blocked = nowMs() - lastBeat;
        const bool busy = cpu >= 0 && cpuAtBeat >= 0 && cpu - cpuAtBeat > allowedMs;
        if ((busy && blocked > allowedMs) || blocked > kWaitingFactor * allowedMs)
            fire(blocked);
    }
}

} // namespace

void startWatchdog(int seconds)
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("QV_WATCHDOG_SECONDS", &ok);
    g_allowedSeconds = ok && fromEnvironment > 0 ? fromEnvironment : seconds;
    g_mainThread = pthread_self();
    g_mainThreadId = currentThreadId();
    // gdb attaches from a child of this process: allow it where Yama restricts tracing to
    // a process's ancestors.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    beat();
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, [] { beat(); });
    timer->start();
    std::thread(watch).detach();
}

void setWatchdogStep(const QString& name)
{
    std::lock_guard<std::mutex> lock(g_stepMutex);
    g_step = name.toStdString();
    beat();
}

WatchdogAllowance::WatchdogAllowance(int seconds) : m_previous(g_allowedSeconds.exchange(seconds))
{
    beat();
}

WatchdogAllowance::~WatchdogAllowance()
{
    beat();
    g_allowedSeconds = m_previous;
}

} // namespace qvtest
