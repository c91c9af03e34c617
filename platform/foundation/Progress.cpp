#include "foundation/Progress.h"

#include "foundation/Localization.h"
#include "foundation/Scheduler.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace qv {

// The counts live apart from the QObject so that a parent can keep counting a child whose
// object is gone, and so that workers never touch a destroyed object: the object reaches its
// core through `notify`, which its destructor clears under `notifyMutex`.
//
// Lock order: a parent's `mutex` may be held while a child's is taken (the fraction walks
// down), never the reverse; a child reports to its parent only after releasing its own lock.
struct Progress::Core
{
    enum class Event
    {
        Changed,
        Finished,
        Cancelled
    };

    mutable std::mutex mutex;
    qint64 total = 0;
    qint64 completed = 0;
    QString description;
    QString additionalDescription;
    bool isCancelled = false;
    std::function<void()> cancellationHandler;
    bool signalPending = false;

    struct Child
    {
        std::shared_ptr<Core> core;
        qint64 pending = 0;
    };
    std::vector<Child> children;
    std::weak_ptr<Core> parent;

    std::mutex notifyMutex;
    std::function<void(Event)> notify;

    static bool finished(qint64 total, qint64 completed) { return total > 0 && completed >= total; }

    double fraction() const
    {
        std::lock_guard lock(mutex);
        if (total <= 0)
            return 0.0;
        double done = double(completed);
        for (const Child& child : children)
            done += child.core->fraction() * double(child.pending);
        return std::clamp(done / double(total), 0.0, 1.0);
    }

    bool isFinished() const
    {
        std::lock_guard lock(mutex);
        return finished(total, completed);
    }

    // Called with no lock held after any change of the counts of this core: the fraction of
    // every ancestor changes too, and a finished child hands its pending units to its parent.
    void didChange(bool nowFinished)
    {
        post(nowFinished ? Event::Finished : Event::Changed);
        std::shared_ptr<Core> up = parent.lock();
        if (up && nowFinished) {
            up->childFinished(this);
            return;
        }
        for (; up; up = up->parent.lock())
            up->post(Event::Changed);
    }

    void childFinished(const Core* child)
    {
        bool found = false;
        bool nowFinished = false;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(children.begin(), children.end(),
                                   [&](const Child& c) { return c.core.get() == child; });
            if (it != children.end()) {
                completed += it->pending;
                children.erase(it);
                found = true;
                nowFinished = finished(total, completed);
            }
        }
        if (found)
            didChange(nowFinished);
    }

    void cancel()
    {
        std::function<void()> handler;
        std::vector<std::shared_ptr<Core>> toCancel;
        {
            std::lock_guard lock(mutex);
            if (isCancelled)
                return;
            isCancelled = true;
            handler = std::move(cancellationHandler);
            cancellationHandler = nullptr;
            for (const Child& child : children)
                toCancel.push_back(child.core);
        }
        for (const auto& child : toCancel)
            child->cancel();
        post(Event::Cancelled);
        if (handler)
            handler();
    }

    void post(Event event)
    {
        std::lock_guard lock(notifyMutex);
        if (notify)
            notify(event);
    }
};

Progress::Progress(qint64 totalUnitCount, QObject* parent)
    : QObject(parent), m_core(std::make_shared<Core>())
{
    m_core->total = totalUnitCount;
    // Runs on whichever thread changed the counts, under notifyMutex, so `this` is alive.
    m_core->notify = [this](Core::Event event) {
        if (event == Core::Event::Cancelled) {
            QMetaObject::invokeMethod(
                this, [this] { emit cancelled(); }, Qt::QueuedConnection);
            return;
        }
        {
            std::lock_guard lock(m_core->mutex);
            // A finishing update is posted even behind a waiting one, so completion never
            // waits for the throttle.
            if (m_core->signalPending && event != Core::Event::Finished)
                return;
            m_core->signalPending = true;
        }
        QMetaObject::invokeMethod(this, &Progress::deliver, Qt::QueuedConnection);
    };
}

Progress::~Progress()
{
    std::lock_guard lock(m_core->notifyMutex);
    m_core->notify = nullptr;
}

qint64 Progress::totalUnitCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->total;
}

void Progress::setTotalUnitCount(qint64 total)
{
    bool nowFinished;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->total == total)
            return;
        m_core->total = total;
        nowFinished = Core::finished(total, m_core->completed);
    }
    m_core->didChange(nowFinished);
}

qint64 Progress::completedUnitCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->completed;
}

void Progress::setCompletedUnitCount(qint64 completed)
{
    bool nowFinished;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->completed == completed)
            return;
        m_core->completed = completed;
        nowFinished = Core::finished(m_core->total, completed);
    }
    m_core->didChange(nowFinished);
}

void Progress::addCompletedUnitCount(qint64 delta)
{
    if (delta == 0)
        return;
    bool nowFinished;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->completed += delta;
        nowFinished = Core::finished(m_core->total, m_core->completed);
    }
    m_core->didChange(nowFinished);
}

double Progress::fractionCompleted() const
{
    return m_core->fraction();
}

bool Progress::isIndeterminate() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->total <= 0;
}

bool Progress::isFinished() const
{
    return m_core->isFinished();
}

QString Progress::localizedDescription() const
{
    {
        std::lock_guard lock(m_core->mutex);
        if (!m_core->description.isEmpty())
            return m_core->description;
    }
    // Rounded down: a display must not claim 100% before the work is done.
    // The epsilon keeps 0.29 * 100 = 28.999… from showing as 28%.
    const int percent = int(std::floor(fractionCompleted() * 100.0 + 1e-9));
    return localized("%1% completed").arg(percent);
}

void Progress::setLocalizedDescription(const QString& text)
{
    {
        std::lock_guard lock(m_core->mutex);
        m_core->description = text;
    }
    m_core->post(Core::Event::Changed);
}

QString Progress::localizedAdditionalDescription() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->additionalDescription;
}

void Progress::setLocalizedAdditionalDescription(const QString& text)
{
    {
        std::lock_guard lock(m_core->mutex);
        m_core->additionalDescription = text;
    }
    m_core->post(Core::Event::Changed);
}

void Progress::cancel()
{
    m_core->cancel();
}

bool Progress::isCancelled() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->isCancelled;
}

void Progress::setCancellationHandler(std::function<void()> handler)
{
    {
        std::lock_guard lock(m_core->mutex);
        if (!m_core->isCancelled) {
            m_core->cancellationHandler = std::move(handler);
            return;
        }
    }
    if (handler)
        handler();
}

void Progress::addChild(Progress* child, qint64 pendingUnitCount)
{
    if (!child || child == this)
        return;
    const std::shared_ptr<Core>& childCore = child->m_core;
    bool cancelChild = false;
    bool countNow = false;
    {
        // Parent before child, as everywhere.
        std::scoped_lock lock(m_core->mutex, childCore->mutex);
        if (!childCore->parent.expired())
            return;
        // Refuse a cycle: this progress must not already sit below the child.
        for (auto up = m_core->parent.lock(); up; up = up->parent.lock())
            if (up == childCore)
                return;
        childCore->parent = m_core;
        cancelChild = m_core->isCancelled;
        if (Core::finished(childCore->total, childCore->completed)) {
            m_core->completed += pendingUnitCount;
            countNow = true;
        } else {
            m_core->children.push_back({childCore, pendingUnitCount});
        }
    }
    if (cancelChild)
        childCore->cancel();
    m_core->didChange(countNow && m_core->isFinished());
}

void Progress::deliver()
{
    Scheduler& scheduler = Scheduler::current();
    const qint64 nowMs = scheduler.now().toMSecsSinceEpoch();
    qint64 total;
    qint64 completed;
    {
        std::lock_guard lock(m_core->mutex);
        if (!m_core->signalPending)
            return; // already delivered by an earlier turn
        total = m_core->total;
        completed = m_core->completed;
    }
    const bool finished = Core::finished(total, completed);
    const qint64 sinceLast = nowMs - m_lastEmitMs;
    if (!finished && m_hasEmitted && sinceLast >= 0 && sinceLast < signalInterval.count()) {
        const std::chrono::milliseconds wait(signalInterval.count() - sinceLast);
        // The scheduler may run this on another thread (the main thread, or whoever advances
        // a manual clock); the signal still goes out on the object's thread.
        QPointer<Progress> self(this);
        scheduler.after(wait, this, [self] {
            if (!self)
                return;
            if (QThread::currentThread() == self->thread())
                self->deliver();
            else
                QMetaObject::invokeMethod(self.data(), &Progress::deliver, Qt::QueuedConnection);
        });
        return;
    }
    const double fraction = m_core->fraction();
    {
        std::lock_guard lock(m_core->mutex);
        m_core->signalPending = false;
        total = m_core->total;
        completed = m_core->completed;
    }
    m_lastEmitMs = nowMs;
    m_hasEmitted = true;
    emit changed(fraction, completed, total);
}

} // namespace qv
