/*
 * Checks idle-time measurement and the timer built on it without any real waiting. The fixture
 * installs a manual scheduler, so time moves by advance(), and the tests mix advances with input,
 * either a key event or touch(), to see the idle count restart. A test that swaps the shared idle
 * source keeps the old one in previous for TearDown to put back.
 */
#include "foundation/IdleTime.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

using namespace std::chrono_literals;

namespace {

class IdleTimeTest : public testing::Test
{
protected:
    void TearDown() override { qv::IdleTime::setShared(previous); }

    qv::ManualScheduler clock;
    // Declared after clock, so the override is destroyed before the scheduler it refers to.
    qv::SchedulerOverride scope{clock};
    std::shared_ptr<qv::IdleTime> previous;
};

TEST_F(IdleTimeTest, TheApplicationsInputRestartsItsIdleTime)
{
    auto idle = qv::IdleTime::makeApplicationIdleTime();
    clock.advance(90s);
    EXPECT_EQ(idle->idleTime(), 90s);
    QObject target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(idle->idleTime(), 0s);
    clock.advance(5s);
    EXPECT_EQ(idle->idleTime(), 5s);
}

TEST_F(IdleTimeTest, TheTimerReportsOnceAndWatchesAgainAfterTheUserReturns)
{
    auto fake = std::make_shared<qv::FakeIdleTime>();
    previous = qv::IdleTime::setShared(fake);
    int reports = 0;
    auto timer = std::make_unique<qv::IdleTimer>(120s, [&] { ++reports; });
    clock.advance(60s);
    fake->touch(); // the user came back: the two minutes start again
    clock.advance(119s);
    EXPECT_EQ(reports, 0);
    // Idle time reaches 120 s here, 180 s after the timer was created, because touch() came at 60
    // s.
    clock.advance(1s);
    EXPECT_EQ(reports, 1);
    clock.advance(10min); // still idle: no second report
    EXPECT_EQ(reports, 1);
    fake->touch();
    clock.advance(2s);
    clock.advance(120s);
    EXPECT_EQ(reports, 2);
    timer->stop();
    fake->touch();
    clock.advance(10min);
    EXPECT_EQ(reports, 2);
    EXPECT_FALSE(timer->isRunning());
    // Destroyed while a check is pending: nothing runs later.
    timer = std::make_unique<qv::IdleTimer>(60s, [&] { ++reports; });
    timer.reset();
    clock.advance(10min);
    EXPECT_EQ(reports, 2);
}

} // namespace
