#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <cstddef>
#include <functional>
#include <memory>

namespace qv {

// The sender of a notification, an observer's sender filter or an observer's owner. Compared by
// identity (the address) only, never dereferenced. A QObject is also tracked: `qobject()` lets
// a receiver use the sender while it lives, and a filter whose QObject has died matches nothing
// (so a new object that reuses the address is not taken for it). A pointer to a class derived
// from QObject converts through QObject, so both sides of a match must pass the same kind.
class NotificationObject
{
public:
    NotificationObject() = default;
    NotificationObject(std::nullptr_t) {}
    NotificationObject(const void* pointer) : m_identity(pointer) {}
    NotificationObject(const QObject* object)
        : m_identity(object), m_qobject(const_cast<QObject*>(object)), m_isQObject(object)
    {}

    const void* identity() const { return m_identity; }
    bool isNull() const { return !m_identity; }
    bool isQObject() const { return m_isQObject; }
    // The sender while it lives; null when it was not a QObject or has been destroyed.
    QObject* qobject() const { return m_qobject.data(); }
    // A QObject that has been destroyed since.
    bool isDead() const { return m_isQObject && m_qobject.isNull(); }

    bool operator==(const NotificationObject& other) const
    {
        return m_identity == other.m_identity;
    }

private:
    const void* m_identity = nullptr;
    QPointer<QObject> m_qobject;
    bool m_isQObject = false;
};

struct Notification
{
    QString name;
    NotificationObject object;
    QVariantMap userInfo;
};

// Names one registration, for removal when the owner cannot be used (a null owner, or a
// lambda that outlives it).
class ObserverToken
{
public:
    ObserverToken() = default;
    bool isValid() const { return m_id != 0; }
    bool operator==(const ObserverToken& other) const { return m_id == other.m_id; }

private:
    friend class NotificationCenter;
    explicit ObserverToken(quint64 id) : m_id(id) {}
    quint64 m_id = 0;
};

// Delivers named notifications to the observers registered for them.
//
// Threads: registration and removal are safe from any thread. `post` calls the matching
// observers synchronously, on the posting thread, in the order they were registered, with no
// lock held, so a callback may post, add or remove observers. A callback must therefore be
// ready to run on whichever thread posts the name it observes; user-interface observers rely
// on those names being posted on the main thread (or use `postWhenIdle`, which always
// delivers there).
//
// Snapshot semantics: an observer added during a post does not receive that post; an observer
// removed during a post (by a callback, or by another thread) is not called afterwards.
//
// Owners: an observer registered with a QObject owner is dropped when the owner is destroyed,
// that is when QObject's own destructor runs, after the subclass destructors: an owner that
// posts from its destructor should remove its observers first.
// Destroy such an owner on the thread that posts to it, or remove it first: a post already
// running on another thread may have picked the observer before the owner died. An owner
// that is not a QObject must remove its observers before it goes away.
class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The centre of the process; never destroyed.
    static NotificationCenter& defaultCenter();

    // Calls `callback` for every post named `name` (empty: any name) whose object is `object`
    // (null: any object). `owner` groups registrations for `removeObserver(owner, ...)`; it may
    // be null, leaving the token as the only way to remove the observer.
    ObserverToken addObserver(NotificationObject owner, const QString& name,
                              NotificationObject object, Callback callback);

    void removeObserver(const ObserverToken& token);
    // Removes the observers of `owner` registered for `name` (empty: every name) and
    // `object` (null: every object filter).
    void removeObserver(NotificationObject owner, const QString& name = {},
                        NotificationObject object = {});

    void post(const Notification& notification);
    void post(const QString& name, NotificationObject object = {},
              const QVariantMap& userInfo = {});

    // Posts on the main thread at the next turn of its event loop. While a post with the same
    // name and object identity is waiting, further ones fold into it: it keeps its place in
    // the queue and delivers the newest user info. Callable from any thread.
    void postWhenIdle(const QString& name, NotificationObject object = {},
                      const QVariantMap& userInfo = {});

    // Whether a post of `name` with `object` would reach an observer registered now. A poster
    // of many notifications asks once and skips building and posting them when none would.
    bool hasObservers(const QString& name, NotificationObject object = {}) const;

    // Live registrations, for tests and diagnostics.
    int observerCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace qv
