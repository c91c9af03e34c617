// The watchdog itself: a main thread that never returns to the event loop ends the program
// with a failure, the test's name and the main thread's stack, well before CI's time-out. And
// the walks' freeze: judged by the main thread's own busy time, not by the wall clock.
#include "Watchdog.h"
#include "BusyGaps.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

// Named so their frames can be found in the stack the watchdog prints.
[[gnu::noinline]] void blockMainThreadOnPurpose()
{
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

[[gnu::noinline]] void spinMainThreadOnPurpose()
{
    QElapsedTimer clock;
    clock.start();
    volatile unsigned long long turns = 0;
    while (clock.elapsed() < 120000)
        turns = turns + 1;
}

// Run only by the test below, each in a second process.
TEST(Watchdog, DISABLED_BlocksTheMainThread)
{
    blockMainThreadOnPurpose();
}

TEST(Watchdog, DISABLED_SpinsTheMainThread)
{
    spinMainThreadOnPurpose();
}

TEST(Watchdog, DISABLED_WaitsAMomentOutsideTheEventLoop)
{
    std::this_thread::sleep_for(std::chrono::seconds(4));
}

// With 2 s allowed: a main thread busy on its own work, or waiting without end, ends the
// program with a failure, the test's name and the stack; one that waits twice the allowed
// time, as a loaded machine can keep it waiting, is let go on.
TEST(Watchdog, AHungMainThreadFailsWithItsStackAndAWaitingOneGoesOn)
{
    qvtest::WatchdogAllowance waitingForTheChild(150);
    const struct
    {
        const char* row;
        const char* frame; // nullptr: the row ends well
    } cases[] = {
        {"DISABLED_BlocksTheMainThread", "blockMainThreadOnPurpose"},
        {"DISABLED_SpinsTheMainThread", "spinMainThreadOnPurpose"},
        {"DISABLED_WaitsAMomentOutsideTheEventLoop", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_WATCHDOG_SECONDS"), QStringLiteral("2"));
        // The row alone, whichever half of a sharded session runs this test.
        environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=Watchdog.%1").arg(QLatin1String(c.row)),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted());
        // Well under the two minutes the hung rows would take.
        ASSERT_TRUE(child.waitForFinished(100000)) << "the watchdog did not end the program";
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        if (!c.frame) {
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            EXPECT_FALSE(output.contains(u"[ WATCHDOG ]")) << output.toStdString();
            continue;
        }
        EXPECT_NE(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(u"[ WATCHDOG ]")) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(c.row))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(c.frame))) << output.toStdString();
    }
}

// A session of this program's rows, as the real-display sessions run theirs: the first half of
// two shards, one row held by the watchdog and one killed. Only the rows of the first half run,
// each once, the ones after the hung and the killed rows too, and the session fails.
TEST(Watchdog, DISABLED_SessionHangs)
{
    spinMainThreadOnPurpose();
}
TEST(Watchdog, DISABLED_SessionOtherHalf1) {}
TEST(Watchdog, DISABLED_SessionGoesOnAfterTheHang) {}
TEST(Watchdog, DISABLED_SessionOtherHalf2) {}
TEST(Watchdog, DISABLED_SessionIsKilled)
{
    raise(SIGKILL);
}
TEST(Watchdog, DISABLED_SessionOtherHalf3) {}
TEST(Watchdog, DISABLED_SessionFailsAfterTheKill)
{
    ADD_FAILURE() << "fails on purpose";
}
TEST(Watchdog, DISABLED_SessionOtherHalf4) {}
TEST(Watchdog, DISABLED_SessionEndsWell) {}

TEST(Watchdog, AHungTestFailsAndTheRestOfItsSessionStillRuns)
{
    qvtest::WatchdogAllowance waitingForTheSession(400);
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_WATCHDOG_SECONDS"), QStringLiteral("2"));
    environment.insert(QStringLiteral("GTEST_TOTAL_SHARDS"), QStringLiteral("2"));
    environment.insert(QStringLiteral("GTEST_SHARD_INDEX"), QStringLiteral("0"));
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral("bash"), {qvtest::sourceDir() + QStringLiteral("/tests/scripts/run-resuming.sh"),
                                           QCoreApplication::applicationFilePath(),
                                           QStringLiteral("--gtest_filter=Watchdog.DISABLED_Session*"),
                                           QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(session.waitForStarted());
    ASSERT_TRUE(session.waitForFinished(360000)) << "the session did not end";
    const QString output = QString::fromLocal8Bit(session.readAll());
    const std::string shown = output.toStdString();
    EXPECT_EQ(session.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(session.exitCode(), 0) << shown;
    EXPECT_TRUE(output.contains(u"[ WATCHDOG ]")) << shown;
    EXPECT_TRUE(output.contains(u"spinMainThreadOnPurpose")) << shown;
    for (const char* row : {"SessionHangs", "SessionIsKilled"})
        EXPECT_TRUE(output.contains(QStringLiteral("[  FAILED  ] Watchdog.DISABLED_%1 ended its run").arg(QLatin1String(row))))
            << row << "\n" << shown;
    EXPECT_TRUE(output.contains(u"[  FAILED  ] Watchdog.DISABLED_SessionFailsAfterTheKill")) << shown;
    for (const char* row : {"SessionGoesOnAfterTheHang", "SessionEndsWell"})
        EXPECT_EQ(output.count(QStringLiteral("[       OK ] Watchdog.DISABLED_%1 ").arg(QLatin1String(row))), 1)
            << row << "\n" << shown;
    for (const char* row : {"SessionHangs", "SessionIsKilled", "SessionGoesOnAfterTheHang"})
        EXPECT_EQ(output.count(QStringLiteral("[ RUN      ] Watchdog.DISABLED_%1\n").arg(QLatin1String(row))), 1)
            << row << "\n" << shown;
    EXPECT_FALSE(output.contains(u"OtherHalf")) << shown;
}

// The freeze the walks look for: a main thread busy on its CPU for 3 s is one, however
// loaded the machine; 3 s in which the machine ran nothing of this process (stopped by
// another process, as a loaded machine leaves it waiting for a core) is none, though the
// wall clock saw the same gap.
TEST(Watchdog, ABusyMainThreadIsAFreezeAndAStoppedProgramIsNot)
{
    qvtest::WatchdogAllowance busyOnPurpose(60);
    const qint64 tid = qvtest::currentThreadId();
    {
        SCOPED_TRACE("busy on its CPU");
        qvtest::BusyGaps gaps;
        // 3 s of the main thread's own CPU time, however long the machine takes to give them.
        const qint64 cpuAtStart = qvtest::threadCpuMs(tid);
        QElapsedTimer clock;
        clock.start();
        while (qvtest::threadCpuMs(tid) - cpuAtStart < 3000 && clock.elapsed() < 30000) {
        }
        const qvtest::BusyGaps::Gap gap = gaps.longest();
        EXPECT_GE(gap.wallMs, 2900);
        EXPECT_GT(gap.busyMs, 2000) << "busy " << gap.busyMs << " ms";
    }
    {
        SCOPED_TRACE("given no time");
        // Another process stops this one and lets it go on 3 s later, while the main thread
        // wants to work all along. It says when it is about to, so the gap starts before.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t test = getpid();
        const pid_t stopper = fork();
        if (stopper == 0) {
            // Only async-signal-safe calls in the child of a threaded process; each wait goes
            // on through any signal a handler inherited from the test takes.
            const auto waitMs = [](long ms) {
                timespec until{};
                clock_gettime(CLOCK_MONOTONIC, &until);
                until.tv_sec += ms / 1000;
                until.tv_nsec += (ms % 1000) * 1000000L;
                if (until.tv_nsec >= 1000000000L) {
                    until.tv_sec += 1;
                    until.tv_nsec -= 1000000000L;
                }
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
                }
            };
            const char byte = 'x';
            ssize_t written = write(ready[1], &byte, 1);
            (void)written;
            waitMs(300);
            kill(test, SIGSTOP);
            waitMs(3000);
            kill(test, SIGCONT);
            _exit(0);
        }
        ASSERT_GT(stopper, 0);
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        qvtest::BusyGaps gaps;
        // Spins until the stop has come and gone, seen as the wall clock jumping.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, stoppedMs = 0, resumedAt = 0;
        while (clock.elapsed() < 30000 && (stoppedMs < 2500 || clock.elapsed() - resumedAt < 300)) {
            const qint64 now = clock.elapsed();
            if (now - last > stoppedMs) {
                stoppedMs = now - last;
                resumedAt = now;
            }
            last = now;
        }
        const qvtest::BusyGaps::Gap gap = gaps.longest();
        waitpid(stopper, nullptr, 0);
        EXPECT_GE(stoppedMs, 2500) << "the program was never stopped";
        EXPECT_GE(gap.wallMs, 2900);
        EXPECT_LT(gap.busyMs, 2000)
            << "busy " << gap.busyMs << " ms, stopped for " << stoppedMs << " ms";
    }
}
