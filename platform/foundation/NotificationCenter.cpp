#include "foundation/NotificationCenter.h"

#include "foundation/DispatchQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace qv {

namespace {

struct Observer
{
    quint64 id = 0;
    const void* owner = nullptr;
    QString name;
    NotificationObject filter;
    NotificationCenter::Callback callback;
    // Set under the centre's lock when the observer is removed; a post that picked the
    // observer before checks it before each call.
    std::atomic<bool> removed{false};

    bool matches(const Notification& n) const
    {
        if (!name.isEmpty() && name != n.name)
            return false;
        if (filter.isNull())
            return true;
        return filter.identity() == n.object.identity() && !filter.isDead();
    }
};

} // namespace

struct NotificationCenter::Impl : std::enable_shared_from_this<Impl>
{
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers; // in registration order
    // One `destroyed` connection per live QObject owner.
    QHash<const void*, QMetaObject::Connection> ownerWatches;
    quint64 nextId = 1;

    std::mutex idleMutex;
    QList<Notification> idleQueue;
    bool idleFlushScheduled = false;

    // Removes the observers `pred` selects. Returns the owner watches that are no longer needed;
    // the caller disconnects them after releasing the lock.
    template <typename Pred>
    QList<QMetaObject::Connection> removeLocked(Pred pred)
    {
        QList<const void*> owners;
        auto end = std::remove_if(observers.begin(), observers.end(),
                                  [&](const std::shared_ptr<Observer>& o) {
                                      if (!pred(*o))
                                          return false;
                                      o->removed.store(true);
                                      if (o->owner && !owners.contains(o->owner))
                                          owners.append(o->owner);
                                      return true;
                                  });
        observers.erase(end, observers.end());
        QList<QMetaObject::Connection> unused;
        for (const void* owner : owners) {
            const bool stillObserving =
                std::any_of(observers.begin(), observers.end(),
                            [owner](const auto& o) { return o->owner == owner; });
            if (!stillObserving && ownerWatches.contains(owner))
                unused.append(ownerWatches.take(owner));
        }
        return unused;
    }

    template <typename Pred>
    void remove(Pred pred)
    {
        QList<QMetaObject::Connection> unused;
        {
            std::lock_guard lock(mutex);
            unused = removeLocked(pred);
        }
        for (const auto& connection : unused)
            QObject::disconnect(connection);
    }

    // Runs on the thread that destroys the owner. The connection dies with the owner, so it
    // is only forgotten here, not disconnected.
    void ownerDestroyed(const void* owner)
    {
        std::lock_guard lock(mutex);
        removeLocked([owner](const Observer& o) { return o.owner == owner; });
        ownerWatches.remove(owner);
    }

    void post(const Notification& notification)
    {
        std::vector<std::shared_ptr<Observer>> matching;
        {
            std::lock_guard lock(mutex);
            for (const auto& o : observers) {
                if (o->matches(notification))
                    matching.push_back(o);
            }
        }
        for (const auto& o : matching) {
            if (!o->removed.load())
                o->callback(notification);
        }
    }

    void flushIdle()
    {
        QList<Notification> queued;
        {
            std::lock_guard lock(idleMutex);
            queued.swap(idleQueue);
            idleFlushScheduled = false;
        }
        for (const Notification& n : queued)
            post(n);
    }
};

NotificationCenter::NotificationCenter() : d(std::make_shared<Impl>())
{}

NotificationCenter::~NotificationCenter()
{
    QList<QMetaObject::Connection> watches;
    {
        std::lock_guard lock(d->mutex);
        for (const auto& o : d->observers)
            o->removed.store(true);
        d->observers.clear();
        watches = d->ownerWatches.values();
        d->ownerWatches.clear();
    }
    for (const auto& connection : watches)
        QObject::disconnect(connection);
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may be removed from static destructors and other threads at
    // exit.
    static auto* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(NotificationObject owner, const QString& name,
                                              NotificationObject object, Callback callback)
{
    if (!callback)
        return {};
    auto observer = std::make_shared<Observer>();
    observer->owner = owner.identity();
    observer->name = name;
    observer->filter = std::move(object);
    observer->callback = std::move(callback);

    QObject* ownerObject = owner.qobject();
    std::lock_guard lock(d->mutex);
    observer->id = d->nextId++;
    d->observers.push_back(observer);
    if (ownerObject && !d->ownerWatches.contains(observer->owner)) {
        // Direct connection: runs in the destroying thread, before the address can be reused.
        d->ownerWatches.insert(observer->owner, QObject::connect(ownerObject, &QObject::destroyed,
                                                                 [weak = std::weak_ptr<Impl>(d),
                                                                  key = observer->owner] {
                                                                     if (auto impl = weak.lock())
                                                                         impl->ownerDestroyed(key);
                                                                 }));
    }
    return ObserverToken(observer->id);
}

void NotificationCenter::removeObserver(const ObserverToken& token)
{
    if (!token.isValid())
        return;
    d->remove([id = token.m_id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::removeObserver(NotificationObject owner, const QString& name,
                                        NotificationObject object)
{
    if (owner.isNull())
        return;
    d->remove([&](const Observer& o) {
        return o.owner == owner.identity() && (name.isEmpty() || o.name == name) &&
               (object.isNull() || o.filter == object);
    });
}

void NotificationCenter::post(const Notification& notification)
{
    d->post(notification);
}

void NotificationCenter::post(const QString& name, NotificationObject object,
                              const QVariantMap& userInfo)
{
    post(Notification{name, std::move(object), userInfo});
}

void NotificationCenter::postWhenIdle(const QString& name, NotificationObject object,
                                      const QVariantMap& userInfo)
{
    if (!QCoreApplication::instance()) {
        // No event loop will ever flush it; queuing would also block later posts for good.
        qWarning("NotificationCenter: postWhenIdle without an application object; dropped");
        return;
    }
    {
        std::lock_guard lock(d->idleMutex);
        // The waiting post takes the newest user info: a progress report must end at the
        // last row, not at the first one that happened to be queued.
        const auto queued =
            std::find_if(d->idleQueue.begin(), d->idleQueue.end(), [&](const Notification& n) {
                return n.name == name && n.object == object;
            });
        if (queued != d->idleQueue.end()) {
            queued->userInfo = userInfo;
            return;
        }
        d->idleQueue.append(Notification{name, std::move(object), userInfo});
        if (d->idleFlushScheduled)
            return;
        d->idleFlushScheduled = true;
    }
    // A destroyed centre leaves nothing to deliver: the flush holds it weakly.
    DispatchQueue::main().async([weak = std::weak_ptr<Impl>(d)] {
        if (auto impl = weak.lock())
            impl->flushIdle();
    });
}

bool NotificationCenter::hasObservers(const QString& name, NotificationObject object) const
{
    const Notification probe{name, std::move(object), {}};
    std::lock_guard lock(d->mutex);
    return std::any_of(d->observers.begin(), d->observers.end(),
                       [&](const std::shared_ptr<Observer>& o) { return o->matches(probe); });
}

int NotificationCenter::observerCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->observers.size());
}

} // namespace qv
