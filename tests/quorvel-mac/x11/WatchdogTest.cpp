// The watchdog itself: a main thread that never returns to the event loop ends the program
// with a failure, the test's name and the main thread's stack, well before CI's time-out.
#include "BusyGaps.h"
#include "TestSupport.h"
#include "Watchdog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

// Named so its frame can be found in the stack the watchdog prints.
[[gnu::noinline]] void blockMainThreadOnPurpose()
{
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

// Run only by the test below, in a second process.
TEST(Watchdog, DISABLED_BlocksTheMainThread)
{
    blockMainThreadOnPurpose();
}

TEST(Watchdog, ABlockedMainThreadFailsWithItsStack)
{
    qvtest::WatchdogAllowance waitingForTheChild(120);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_WATCHDOG_SECONDS"), QStringLiteral("2"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Watchdog.DISABLED_BlocksTheMainThread"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted());
    // Well under the two minutes the step would block for.
    ASSERT_TRUE(child.waitForFinished(90000)) << "the watchdog did not end the blocked program";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(u"[ WATCHDOG ]")) << output.toStdString();
    EXPECT_TRUE(output.contains(u"Watchdog.DISABLED_BlocksTheMainThread")) << output.toStdString();
    EXPECT_TRUE(output.contains(u"blockMainThreadOnPurpose")) << output.toStdString();
}

// The freeze the walks look for: a main thread busy on its CPU for 3 s is one, however
// loaded the machine; 3 s in which the machine ran nothing of this process (stopped by
// another process, as a loaded machine leaves it waiting for a core) is none, though the
// wall clock saw the same gap.
TEST(Watchdog, ABusyMainThreadIsAFreezeAndAStoppedProgramIsNot)
{
    qvtest::WatchdogAllowance busyOnPurpose(30);
    struct Row
    {
        const char* what;
        bool busy;
    };
    for (const Row& row : {Row{"busy on its CPU", true}, Row{"given no time", false}}) {
        SCOPED_TRACE(row.what);
        qvtest::BusyGaps gaps;
        // Without the machine's time, another process stops this one and lets it go on 3 s
        // later, while the main thread wants to work all along.
        pid_t stopper = 0;
        if (!row.busy) {
            const pid_t test = getpid();
            stopper = fork();
            if (stopper == 0) {
                // Only async-signal-safe calls in the child of a threaded process.
                kill(test, SIGSTOP);
                sleep(3);
                kill(test, SIGCONT);
                _exit(0);
            }
            ASSERT_GT(stopper, 0);
        }
        // Busy: 3 s of the main thread's own CPU time, however long the machine takes to
        // give it them; stopped: 3.5 s on the wall clock.
        const qint64 tid = qvtest::currentThreadId();
        const qint64 cpuAtStart = qvtest::threadCpuMs(tid);
        QElapsedTimer clock;
        clock.start();
        volatile quint64 spins = 0;
        while (row.busy ? qvtest::threadCpuMs(tid) - cpuAtStart < 3000 && clock.elapsed() < 30000
                        : clock.elapsed() < 3500)
            spins = spins + 1;
        const qvtest::BusyGaps::Gap gap = gaps.longest();
        if (stopper > 0)
            waitpid(stopper, nullptr, 0);
        EXPECT_GE(gap.wallMs, 2900);
        if (row.busy)
            EXPECT_GT(gap.busyMs, 2000) << "busy " << gap.busyMs << " ms";
        else
            EXPECT_LT(gap.busyMs, 1500) << "busy " << gap.busyMs << " ms";
    }
}
