/*
 * Drives progress objects through count updates, cancellation and children, and checks both the
 * values they report and the signals they send. Signals are throttled on a manual clock and may be
 * delivered through the event loop, so a test changes a count, advances the scheduler where an
 * interval matters, drains events and then looks at its Recorder. Queries such as
 * fractionCompleted() are read straight away, with no drain.
 */
#include "foundation/Progress.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;
using qv::Progress;

namespace {

using Emission = std::tuple<double, qint64, qint64>;

struct Recorder
{
    // The progress is also the context object, so a signal emitted on a worker thread is queued to
    // the progress's own thread, and the vector and counter need no lock. The lambdas hold the
    // recorder's address, so it must not move.
    explicit Recorder(Progress& progress)
    {
        QObject::connect(&progress, &Progress::changed, &progress,
                         [this](double f, qint64 c, qint64 t) { emissions.emplace_back(f, c, t); });
        QObject::connect(&progress, &Progress::cancelled, &progress, [this] { ++cancelled; });
    }
    std::vector<Emission> emissions;
    int cancelled = 0;
};

class ProgressTest : public testing::Test
{
protected:
    static void drain() { QCoreApplication::processEvents(); }
    qv::ManualScheduler scheduler;
    qv::SchedulerOverride useManualClock{scheduler};
};

TEST_F(ProgressTest, CountsFromSeveralThreadsAddUpAndTheLastSignalReportsCompletion)
{
    constexpr int kThreads = 8;
    constexpr int kSteps = 5000;
    Progress progress(kThreads * kSteps);
    Recorder recorder(progress);
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i)
        workers.emplace_back([&] {
            for (int s = 0; s < kSteps; ++s)
                progress.addCompletedUnitCount();
        });
    for (auto& worker : workers)
        worker.join();
    // Joining first means every count has been added before pending signals are delivered.
    drain();

    EXPECT_EQ(progress.completedUnitCount(), kThreads * kSteps);
    EXPECT_TRUE(progress.isFinished());
    EXPECT_DOUBLE_EQ(progress.fractionCompleted(), 1.0);
    EXPECT_EQ(progress.localizedDescription(), QStringLiteral("100% completed"));
    // Forty thousand updates with the clock standing still: one signal for the first burst,
    // then completion, which never waits for the throttle.
    ASSERT_FALSE(recorder.emissions.empty());
    EXPECT_LE(recorder.emissions.size(), 2u);
    EXPECT_EQ(recorder.emissions.back(), Emission(1.0, kThreads * kSteps, kThreads * kSteps));
    // Nothing more arrives once time moves on.
    scheduler.advance(1s);
    drain();
    EXPECT_LE(recorder.emissions.size(), 2u);
}

TEST_F(ProgressTest, UpdatesAreCoalescedToOneSignalPerInterval)
{
    Progress progress(100);
    Recorder recorder(progress);

    progress.setCompletedUnitCount(1);
    drain();
    ASSERT_EQ(recorder.emissions.size(), 1u);
    EXPECT_EQ(recorder.emissions.back(), Emission(0.01, 1, 100));

    for (int i = 2; i <= 30; ++i)
        progress.setCompletedUnitCount(i);
    drain();
    EXPECT_EQ(recorder.emissions.size(), 1u); // within 50 ms of the last signal
    // One millisecond short of the interval the update is still held back; the next millisecond
    // releases it with 30, not with 2 from the first held change.
    scheduler.advance(Progress::signalInterval - 1ms);
    drain();
    EXPECT_EQ(recorder.emissions.size(), 1u);
    scheduler.advance(1ms);
    drain();
    ASSERT_EQ(recorder.emissions.size(), 2u);
    EXPECT_EQ(recorder.emissions.back(), Emission(0.3, 30, 100)); // the latest values

    // A change after a quiet interval goes out at once; the finishing one too, throttle or not.
    scheduler.advance(1s);
    // Changing the total alone is a change too: 30 of 60 gives 0.5.
    progress.setTotalUnitCount(60);
    drain();
    ASSERT_EQ(recorder.emissions.size(), 3u);
    EXPECT_EQ(recorder.emissions.back(), Emission(0.5, 30, 60));
    progress.setCompletedUnitCount(60);
    drain();
    ASSERT_EQ(recorder.emissions.size(), 4u);
    EXPECT_EQ(recorder.emissions.back(), Emission(1.0, 60, 60));
}

TEST_F(ProgressTest, CancelSetsTheFlagRunsTheHandlerOnceAndReachesChildren)
{
    Progress parent(10);
    Progress child(5);
    parent.addChild(&child, 5);
    Recorder parentRecorder(parent);
    Recorder childRecorder(child);
    int handlerRuns = 0;
    parent.setCancellationHandler([&] { ++handlerRuns; });

    // A worker that stops when it sees the flag.
    std::atomic<bool> started{false};
    std::thread worker([&] {
        // Loops until the child is cancelled, though only the parent gets cancel(); if the flag
        // did not travel down, join() below would hang.
        while (!child.isCancelled()) {
            child.setCompletedUnitCount(1);
            started = true;
        }
    });
    // Makes sure the worker is already running, so cancel() arrives in the middle of its updates.
    while (!started)
        std::this_thread::yield();
    parent.cancel();
    parent.cancel();
    worker.join();
    drain();

    EXPECT_TRUE(parent.isCancelled());
    EXPECT_TRUE(child.isCancelled());
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(parentRecorder.cancelled, 1);
    EXPECT_EQ(childRecorder.cancelled, 1);

    // A handler set after cancelling runs at once; a child added later is cancelled too.
    bool lateHandler = false;
    parent.setCancellationHandler([&] { lateHandler = true; });
    EXPECT_TRUE(lateHandler);
    Progress late(1);
    parent.addChild(&late, 1);
    EXPECT_TRUE(late.isCancelled());
}

TEST_F(ProgressTest, ChildrenCountTheirShareAndHandOverTheirUnitsWhenFinished)
{
    Progress parent(10);
    Recorder recorder(parent);
    Progress first(2);
    auto second = std::make_unique<Progress>(3);
    parent.addChild(&first, 4);
    parent.addChild(second.get(), 6);
    // Counted twice, second would claim 12 of the parent's 10 units.
    parent.addChild(second.get(), 6); // a second time is ignored

    first.setCompletedUnitCount(1);
    // Half of first's 4 units is 2 of 10. The parent's own count stays 0 until the child finishes
    // and hands over all 4.
    EXPECT_DOUBLE_EQ(parent.fractionCompleted(), 0.2);
    EXPECT_EQ(parent.completedUnitCount(), 0);

    first.setCompletedUnitCount(2);
    EXPECT_EQ(parent.completedUnitCount(), 4);
    EXPECT_DOUBLE_EQ(parent.fractionCompleted(), 0.4);

    // A child object that goes away keeps counting with its last state.
    second->setCompletedUnitCount(1);
    second.reset();
    // One third of second's 6 units adds 2 to the 4 already handed over: 6 of 10.
    EXPECT_DOUBLE_EQ(parent.fractionCompleted(), 0.6);
    EXPECT_EQ(parent.localizedDescription(), QStringLiteral("60% completed"));

    // A child that has already finished counts in full at once.
    Progress done(1);
    done.setCompletedUnitCount(1);
    Progress other(6);
    other.addChild(&done, 6);
    EXPECT_TRUE(other.isFinished());

    // Changes of children reach the parent's signal.
    drain();
    ASSERT_FALSE(recorder.emissions.empty());
    // The fraction includes the unfinished child's share, while the count holds only the 4 units
    // handed over.
    EXPECT_EQ(recorder.emissions.back(), Emission(0.6, 4, 10));
}

TEST_F(ProgressTest, IndeterminateAndTexts)
{
    Progress progress;
    EXPECT_TRUE(progress.isIndeterminate());
    progress.setCompletedUnitCount(3);
    // Without a total there is nothing to divide by, so the fraction stays 0 even with 3 units
    // counted.
    EXPECT_EQ(progress.fractionCompleted(), 0.0);
    EXPECT_FALSE(progress.isFinished());
    progress.setTotalUnitCount(100);
    progress.setCompletedUnitCount(29);
    // 0.29 * 100 comes out just below 29 in double arithmetic, so plain truncation would show 28.
    EXPECT_EQ(progress.localizedDescription(), QStringLiteral("29% completed"));
    progress.setCompletedUnitCount(150);
    // 150 of 100 is capped at 1.
    EXPECT_EQ(progress.fractionCompleted(), 1.0);
    progress.setLocalizedDescription(QStringLiteral("Zipping"));
    progress.setLocalizedAdditionalDescription(QStringLiteral("a.txt"));
    EXPECT_EQ(progress.localizedDescription(), QStringLiteral("Zipping"));
    EXPECT_EQ(progress.localizedAdditionalDescription(), QStringLiteral("a.txt"));
    drain();
}

} // namespace
