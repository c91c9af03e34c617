#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>

namespace qv {

// The progress of one piece of work: a total and a completed unit count, texts for a progress
// display, a cancel flag, and child progresses that each stand for a share ("pending units")
// of this one's total.
//
// Every accessor and mutator is thread-safe: workers update the counts from any thread while
// the interface reads them and listens to `changed` on the object's own thread. Updates are
// coalesced: `changed` is emitted at most once per `signalInterval` on the object's thread,
// carrying the values at the moment of emission; the update that finishes the work (completed
// reaching a positive total) is always delivered without waiting, so the last `changed` a
// receiver sees reports completion. Timing goes through `Scheduler::current()`.
//
// The object is usually owned by the thread that shows it (the main thread); workers hold a
// pointer or a shared_ptr to it and must not outlive it.
class Progress : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds signalInterval{50};

    explicit Progress(qint64 totalUnitCount = 0, QObject* parent = nullptr);
    ~Progress() override;

    // A negative total means "indeterminate", as does 0.
    qint64 totalUnitCount() const;
    void setTotalUnitCount(qint64 total);

    qint64 completedUnitCount() const;
    void setCompletedUnitCount(qint64 completed);
    // Adds to the completed count in one step, so several threads can count together.
    void addCompletedUnitCount(qint64 delta = 1);

    // completed / total, including the share of unfinished children, clamped to [0, 1];
    // 0 while indeterminate.
    double fractionCompleted() const;
    bool isIndeterminate() const;
    // True once a positive total is reached.
    bool isFinished() const;

    // "42% completed" unless a text was set.
    QString localizedDescription() const;
    void setLocalizedDescription(const QString& text);
    // A second line, e.g. the name of the item just processed; empty unless set.
    QString localizedAdditionalDescription() const;
    void setLocalizedAdditionalDescription(const QString& text);

    // Sets the flag (once), cancels the children and runs the cancellation handler on the
    // calling thread. Work checks `isCancelled()` between its steps; cancelling never
    // interrupts a step.
    void cancel();
    bool isCancelled() const;
    // Runs on the thread that cancels, or at once on the calling thread when already
    // cancelled. It must not block waiting for the work it cancels.
    void setCancellationHandler(std::function<void()> handler);

    // Makes `child` stand for `pendingUnitCount` units of this progress: its fraction counts
    // towards this one's, and when it finishes those units are added to the completed count and
    // the child is let go. The child may be destroyed before it finishes; its last state then
    // keeps counting. A child belongs to one parent; adding it again is ignored.
    void addChild(Progress* child, qint64 pendingUnitCount);

signals:
    // Throttled; emitted on the object's thread.
    void changed(double fractionCompleted, qint64 completedUnitCount, qint64 totalUnitCount);
    // Emitted once, on the object's thread, after the flag is set.
    void cancelled();

private:
    struct Core;
    void scheduleDelivery();
    void deliver();

    std::shared_ptr<Core> m_core;
    // Owned by the object's thread.
    qint64 m_lastEmitMs = 0;
    bool m_hasEmitted = false;
};

} // namespace qv
