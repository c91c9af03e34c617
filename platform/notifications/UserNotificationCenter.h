#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

#include "foundation/Scheduler.h"

namespace qv {

// One notification for the user: shown by the desktop at `fireDate`. `userInfo` holds JSON
// values only (it is written to disk while the notification waits).
struct UserNotification
{
    QString identifier;
    QString title;
    QString body;
    QDateTime fireDate;
    QVariantMap userInfo;

    bool operator==(const UserNotification& other) const = default;
};

// Shows a notification on the desktop. `show` reports asynchronously, on the thread that
// called it, whether a notification service took it; a click on a shown notification comes
// back as `activated` with the identifier it was shown with.
class NotificationDeliveryBackend : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool shown)>;
    ~NotificationDeliveryBackend() override;
    virtual void show(const UserNotification& notification, Completion completion) = 0;

signals:
    void activated(const QString& identifier);
};

// The notification list of the application: notifications scheduled for a later time and
// delivered when they fall due. Main thread only.
class UserNotificationCenter : public QObject
{
    Q_OBJECT
public:
    ~UserNotificationCenter() override;

    // The notifications waiting to be delivered, in the order they were first scheduled.
    virtual QList<UserNotification> scheduledNotifications() const = 0;
    // Adds `notification`, replacing a waiting one with the same identifier (keeping its place).
    virtual void scheduleNotification(const UserNotification& notification) = 0;
    // Removes the waiting notification with this identifier; nothing when there is none.
    virtual void removeScheduledNotification(const QString& identifier) = 0;

    // The centre in use: the desktop's (its list in the user's data folder) unless one was
    // installed with setShared().
    static std::shared_ptr<UserNotificationCenter> shared();
    // Installs `center` (null restores the desktop's) and returns the one it replaces.
    static std::shared_ptr<UserNotificationCenter> setShared(
        std::shared_ptr<UserNotificationCenter> center);

signals:
    // The user clicked a delivered notification.
    void activated(const QString& identifier, const QVariantMap& userInfo);
};

// The desktop's centre. Its list is kept in a file, so scheduled notifications survive a
// restart; one that fell due while the program was not running is delivered just after start.
// Time goes through `Scheduler::current()`. Delivery goes through the backend; when no
// notification service takes a notification it is written to the log instead, so it is never
// lost silently.
class DesktopUserNotificationCenter : public UserNotificationCenter
{
    Q_OBJECT
public:
    // An empty `storePath` keeps the list in memory only. A null backend delivers to the log.
    DesktopUserNotificationCenter(QString storePath,
                                  std::shared_ptr<NotificationDeliveryBackend> backend);
    ~DesktopUserNotificationCenter() override;

    // "<data folder>/ScheduledNotifications.json".
    static QString defaultStorePath();

    QList<UserNotification> scheduledNotifications() const override;
    void scheduleNotification(const UserNotification& notification) override;
    void removeScheduledNotification(const QString& identifier) override;

private:
    void load();
    void save() const;
    void armTimer();
    void deliverDueNotifications();
    void deliver(const UserNotification& notification);
    void backendActivated(const QString& identifier);

    QString m_storePath;
    std::shared_ptr<NotificationDeliveryBackend> m_backend;
    QList<UserNotification> m_scheduled;
    // Delivered notifications by identifier, kept for their user info when clicked.
    QHash<QString, QVariantMap> m_delivered;
    ScheduledTask m_timer;
};

// The fake for tests: keeps its list in memory and delivers only when told to.
class MemoryUserNotificationCenter : public UserNotificationCenter
{
    Q_OBJECT
public:
    QList<UserNotification> scheduledNotifications() const override { return m_scheduled; }
    void scheduleNotification(const UserNotification& notification) override;
    void removeScheduledNotification(const QString& identifier) override;

    // Moves every notification due at `now` to the delivered list.
    void deliverDueNotifications(const QDateTime& now);
    QList<UserNotification> deliveredNotifications() const { return m_delivered; }
    // Acts as if the user clicked the delivered notification; false when there is none.
    bool activate(const QString& identifier);

private:
    QList<UserNotification> m_scheduled;
    QList<UserNotification> m_delivered;
};

// Installs a centre for the life of the object and puts the previous one back after.
class ScopedUserNotificationCenter
{
public:
    explicit ScopedUserNotificationCenter(std::shared_ptr<UserNotificationCenter> center)
        : m_previous(UserNotificationCenter::setShared(std::move(center)))
    {}
    ~ScopedUserNotificationCenter() { UserNotificationCenter::setShared(std::move(m_previous)); }
    ScopedUserNotificationCenter(const ScopedUserNotificationCenter&) = delete;
    ScopedUserNotificationCenter& operator=(const ScopedUserNotificationCenter&) = delete;

private:
    std::shared_ptr<UserNotificationCenter> m_previous;
};

} // namespace qv
