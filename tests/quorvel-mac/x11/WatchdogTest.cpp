// The watchdog itself: a main thread that never returns to the event loop ends the program
// with a failure, the test's name and the main thread's stack, well before CI's time-out.
#include "TestSupport.h"
#include "Watchdog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
