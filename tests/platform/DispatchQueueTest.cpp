/*
 * Checks which thread a queued task runs on, in what order, and when a nested sync must run
 * inline, for serial, main and global queues. It then checks timed tasks, first on a clock the
 * test moves by hand and then on the real event loop. Tasks capture test locals by reference, so a
 * test waits through sync, a future, advance or pumpUntil before it reads what they wrote. Work
 * aimed at the main thread needs that thread to process events or to be blocked in a sync that
 * lets the hop run inline.
 */
#include "foundation/DispatchQueue.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

#include <atomic>
#include <future>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using qv::DispatchQueue;
using qv::ManualScheduler;
using qv::Scheduler;

namespace {

// Dereferences the application object, so a QCoreApplication must exist before any test calls
// this.
QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

// Pumps the main event loop until `done` holds; the deadline only keeps a broken build from
// hanging the run.
template <typename Pred>
bool pumpUntil(Pred done)
{
    QDeadlineTimer deadline(20000);
    // The predicate is tested first, so a condition that already holds returns without processing
    // any events.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked again so that a condition met by the last pass still counts when the deadline expired
    // during it.
    return done();
}

} // namespace

TEST(DispatchQueueTest, SerialQueueRunsTasksInOrderOnOneWorker)
{
    auto queue = DispatchQueue::serial("test.order");
    std::vector<int> order; // touched only on the queue
    std::set<QThread*> threads;
    bool currentInside = true;
    for (int i = 0; i < 500; ++i) {
        // The index is copied because the loop moves on while tasks are still waiting; the other
        // locals are shared by reference and outlive the sync below.
        queue->async([&, i] {
            order.push_back(i);
            threads.insert(QThread::currentThread());
            currentInside = currentInside && queue->isCurrent();
        });
    }
    // Works as a barrier: on a serial queue the empty task runs only after the 500 before it, so
    // the locals can then be read without a lock.
    queue->sync([] {});

    // Stops the test on a short vector, because the loop below indexes all 500 entries.
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(order[i], i);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), mainThread());
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_EQ(queue->label(), "test.order");
}

TEST(DispatchQueueTest, SyncOntoAHeldQueueRunsInlineInsteadOfDeadlocking)
{
    auto a = DispatchQueue::serial("test.a");
    auto b = DispatchQueue::serial("test.b");
    QStringList log;
    a->sync([&] {
        log.append("a");
        a->sync([&] { log.append("a-inner"); });
        // a is blocked waiting for b here, so b may come back onto a.
        b->sync([&] {
            // The booleans are formatted as 1 or 0. Both must be 1: this task runs on b while a's
            // own task is still waiting for it.
            log.append(QStringLiteral("b a-current=%1 b-current=%2")
                           .arg(a->isCurrent())
                           .arg(b->isCurrent()));
            a->sync([&] { log.append("a-from-b"); });
        });
    });
    EXPECT_EQ(log, QStringList({"a", "a-inner", "b a-current=1 b-current=1", "a-from-b"}));
    // Holding ends with the sync: a task queued later does not see a as current.
    bool aCurrentLater = true;
    // The flag starts as true, so the check below also fails if this task never runs.
    b->sync([&] { aCurrentLater = a->isCurrent(); });
    EXPECT_FALSE(aCurrentLater);
}

TEST(DispatchQueueTest, ReleasingASerialQueueRunsWhatWasQueued)
{
    std::atomic<int> ran{0};
    auto queue = DispatchQueue::serial("test.drain");
    for (int i = 0; i < 1000; ++i)
        queue->async([&] { ++ran; });
    // Dropping the queue has to block until the backlog is done, since the counter is read
    // straight afterwards.
    queue.reset();
    EXPECT_EQ(ran.load(), 1000);

    // Released from its own task: the worker cannot join itself, so it detaches and still
    // runs what was queued behind that task.
    std::promise<void> go;
    std::promise<void> finished;
    auto self = DispatchQueue::serial("test.self");
    DispatchQueue* raw = self.get();
    // The closure becomes the owner of its own queue, hence mutable for the reset. The gate holds
    // this task until the second one is queued; without it, the reset could destroy the queue
    // while raw is still being used.
    raw->async([q = std::move(self), gate = go.get_future().share()]() mutable {
        gate.wait();
        q.reset();
    });
    raw->async([&] { finished.set_value(); });
    go.set_value();
    EXPECT_EQ(finished.get_future().wait_for(20s), std::future_status::ready);
}

TEST(DispatchQueueTest, MainQueueRunsOnTheMainThread)
{
    DispatchQueue& main = DispatchQueue::main();
    EXPECT_TRUE(main.isCurrent());

    bool inlineRan = false;
    main.sync([&] { inlineRan = true; });
    EXPECT_TRUE(inlineRan) << "sync on main from main runs inline";

    auto worker = DispatchQueue::serial("test.to-main");
    std::atomic<QThread*> asyncThread{nullptr};
    std::atomic<QThread*> syncThread{nullptr};
    std::atomic<bool> workerDone{false};
    // The sync inside this task blocks the worker until the main thread pumps events, so the test
    // must not wait for the worker in any way that stops the pumping.
    worker->async([&] {
        EXPECT_FALSE(DispatchQueue::main().isCurrent());
        DispatchQueue::main().async([&] { asyncThread = QThread::currentThread(); });
        DispatchQueue::main().sync([&] { syncThread = QThread::currentThread(); });
        workerDone = true;
    });
    // workerDone is set after the sync returns, so it covers syncThread; asyncThread is awaited on
    // its own.
    ASSERT_TRUE(pumpUntil([&] { return workerDone && asyncThread; }));
    EXPECT_EQ(asyncThread.load(), mainThread());
    EXPECT_EQ(syncThread.load(), mainThread());

    // main -> worker -> main: main is blocked in sync, so the last hop runs inline.
    bool roundTrip = false;
    worker->sync([&] { DispatchQueue::main().sync([&] { roundTrip = true; }); });
    EXPECT_TRUE(roundTrip);
}

TEST(DispatchQueueTest, GlobalQueueRunsConcurrentlyAndSyncsInline)
{
    DispatchQueue& global = DispatchQueue::global();
    constexpr int kTasks = 64;
    std::atomic<int> ran{0};
    std::atomic<int> current{0};
    std::promise<void> all;
    for (int i = 0; i < kTasks; ++i) {
        global.async([&] {
            if (DispatchQueue::global().isCurrent())
                ++current;
            // Each increment yields a different value, so exactly one task sees 64 and the promise
            // is set once; a second set_value would throw. The current counter is raised before
            // this one, so it is final when the promise fires.
            if (++ran == kTasks)
                all.set_value();
        });
    }
    ASSERT_EQ(all.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(current.load(), kTasks);

    QThread* syncThread = nullptr;
    bool currentInSync = false;
    global.sync([&] {
        syncThread = QThread::currentThread();
        currentInSync = DispatchQueue::global().isCurrent();
    });
    // A sync on the global queue borrows the calling thread, yet the queue counts as current only
    // while the block runs.
    EXPECT_EQ(syncThread, QThread::currentThread());
    EXPECT_TRUE(currentInSync);
    EXPECT_FALSE(global.isCurrent());
}

TEST(SchedulerTest, ManualClockFiresInTimeOrderWithTiesInSchedulingOrder)
{
    ManualScheduler clock;
    const QDateTime start = clock.now();
    QStringList log;
    auto record = [&](const QString& tag) {
        // The tag is copied because the closure runs long after record has returned. Each entry is
        // stamped with the clock's offset from the start, as in "a1@10".
        return [&, tag] {
            log.append(QStringLiteral("%1@%2").arg(tag).arg(start.msecsTo(clock.now())));
        };
    };
    clock.after(30ms, nullptr, record("c"));
    clock.after(10ms, nullptr, record("a1"));
    // Adds work while the clock is advancing: at 20 ms, b-next falls due at 20 and must run in the
    // same advance, while late falls due at 120 and must wait.
    clock.after(20ms, nullptr, [&] {
        record("b")();
        clock.after(0ms, nullptr, record("b-next"));
        clock.after(100ms, nullptr, record("late"));
    });
    clock.after(10ms, nullptr, record("a2"));
    // A negative delay counts as due now: it is stamped 0 and still waits for the first advance.
    clock.after(-5ms, nullptr, record("negative"));

    EXPECT_TRUE(log.isEmpty()) << "nothing runs before the clock moves";
    clock.advance(25ms);
    EXPECT_EQ(log, QStringList({"negative@0", "a1@10", "a2@10", "b@20", "b-next@20"}));
    EXPECT_EQ(start.msecsTo(clock.now()), 25);
    // At 25 ms, c (due at 30) and late (due at 120) remain.
    EXPECT_EQ(clock.pendingCount(), 2);

    log.clear();
    clock.advance(5ms);
    EXPECT_EQ(log, QStringList({"c@30"}));
    // The clock reads each task's due time while that task runs, so late logs 120 and not the end
    // of the one-hour jump.
    clock.advance(1h);
    EXPECT_EQ(log.last(), "late@120");
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(SchedulerTest, DeadGuardSkipsTheTask)
{
    struct Case
    {
        const char* what;
        // Puts the owning reference into keep and returns a guard on the same object. Resetting
        // keep must then destroy the object, so a guard may not keep it alive.
        std::function<qv::SchedulerGuard(std::shared_ptr<void>& keep)> makeGuard;
        bool killBeforeDue;
        bool expectRun;
    };
    auto qobjectGuard = [](std::shared_ptr<void>& keep) {
        auto object = std::make_shared<QObject>();
        keep = object;
        return qv::SchedulerGuard(object.get());
    };
    auto sharedGuard = [](std::shared_ptr<void>& keep) {
        auto value = std::make_shared<int>(1);
        keep = value;
        return qv::SchedulerGuard(value);
    };
    auto weakGuard = [](std::shared_ptr<void>& keep) {
        auto value = std::make_shared<int>(1);
        keep = value;
        return qv::SchedulerGuard(std::weak_ptr<int>(value));
    };
    // Leaves keep empty, so the reset changes nothing and the task is expected to run.
    auto noGuard = [](std::shared_ptr<void>&) { return qv::SchedulerGuard(); };
    const Case cases[] = {
        {"live QObject", qobjectGuard, false, true},
        {"destroyed QObject", qobjectGuard, true, false},
        {"live shared_ptr", sharedGuard, false, true},
        {"expired shared_ptr", sharedGuard, true, false},
        {"expired weak_ptr", weakGuard, true, false},
        {"no guard", noGuard, true, true},
    };
    for (const Case& c : cases) {
        ManualScheduler clock;
        std::shared_ptr<void> keep;
        bool ran = false;
        clock.after(10ms, c.makeGuard(keep), [&] { ran = true; });
        if (c.killBeforeDue)
            keep.reset();
        clock.advance(10ms);
        EXPECT_EQ(ran, c.expectRun) << c.what;
    }
}

TEST(SchedulerTest, CancelledTaskNeverRunsAndReleasesItsCaptures)
{
    ManualScheduler clock;
    auto payload = std::make_shared<int>(7);
    bool lateRan = false;
    // The copied payload raises its use count to 2, which makes the closure's lifetime visible
    // from outside.
    qv::ScheduledTask late = clock.after(20ms, nullptr, [&, payload] { lateRan = true; });
    // Cancelled by an earlier task falling due in the same advance.
    clock.after(10ms, nullptr, [&] { late.cancel(); });
    EXPECT_TRUE(late.isPending());
    EXPECT_EQ(payload.use_count(), 2);

    clock.advance(30ms);
    EXPECT_FALSE(lateRan);
    EXPECT_FALSE(late.isPending());
    // The clock and the handle are both still alive, so the count of 1 shows that cancelling freed
    // the closure itself.
    EXPECT_EQ(payload.use_count(), 1);

    bool ran = false;
    qv::ScheduledTask done = clock.after(0ms, nullptr, [&] { ran = true; });
    // Advancing by zero still runs whatever is due at the present time.
    clock.advance(0ms);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(done.isPending());
    done.cancel(); // after running: harmless
}

TEST(SchedulerTest, OverrideReplacesTheCurrentSchedulerWhileItLives)
{
    EXPECT_EQ(&Scheduler::current(), &Scheduler::real());
    ManualScheduler outer, inner;
    {
        qv::SchedulerOverride useOuter(outer);
        EXPECT_EQ(&Scheduler::current(), &outer);
        {
            qv::SchedulerOverride useInner(inner);
            EXPECT_EQ(&Scheduler::current(), &inner);
            bool ran = false;
            qv::after(5ms, nullptr, [&] { ran = true; });
            // The task went to the innermost override, so moving the outer clock must not fire it.
            outer.advance(5ms);
            EXPECT_FALSE(ran);
            inner.advance(5ms);
            EXPECT_TRUE(ran);
        }
        EXPECT_EQ(&Scheduler::current(), &outer);
    }
    EXPECT_EQ(&Scheduler::current(), &Scheduler::real());
}

TEST(SchedulerTest, RealSchedulerRunsTasksOnTheMainLoop)
{
    Scheduler& real = Scheduler::real();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_GE(real.now(), before);

    std::atomic<QThread*> fromMain{nullptr};
    std::atomic<QThread*> fromWorker{nullptr};
    bool cancelledRan = false;
    // The returned handle is dropped at once and the task must still run: losing a handle does not
    // cancel.
    real.after(0ms, nullptr, [&] { fromMain = QThread::currentThread(); });
    real.after(0ms, nullptr, [&] { cancelledRan = true; }).cancel();
    // The scheduling thread has ended before the loop is pumped, so the task cannot depend on that
    // thread's own event loop.
    std::thread([&] {
        Scheduler::real().after(0ms, nullptr, [&] { fromWorker = QThread::currentThread(); });
    }).join();
    EXPECT_EQ(fromMain.load(), nullptr) << "runs from the event loop, not inside after()";

    ASSERT_TRUE(pumpUntil([&] { return fromMain && fromWorker; }));
    EXPECT_EQ(fromMain.load(), mainThread());
    EXPECT_EQ(fromWorker.load(), mainThread());
    // One more pass gives the cancelled task a chance to show up before its flag is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cancelledRan);
}
