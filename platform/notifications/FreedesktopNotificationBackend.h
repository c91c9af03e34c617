#pragma once

#include "notifications/UserNotificationCenter.h"

#include <QtCore/QHash>

#include <memory>

class QDBusConnection;

namespace qv {

// Shows notifications through the desktop notification service
// (org.freedesktop.Notifications on the session bus) with a default action, so a click comes
// back as `activated`. Without a bus, or when no service answers, `show` reports false.
class FreedesktopNotificationBackend : public NotificationDeliveryBackend
{
    Q_OBJECT
public:
    explicit FreedesktopNotificationBackend(const QDBusConnection& connection,
                                            QString applicationName = QString());
    // Uses its own connection to the bus at `busAddress` (a D-Bus address such as
    // "unix:path=/run/user/1000/bus"), closed with the backend.
    explicit FreedesktopNotificationBackend(const QString& busAddress,
                                            QString applicationName = QString());
    // Uses the session bus.
    FreedesktopNotificationBackend();
    ~FreedesktopNotificationBackend() override;

    void show(const UserNotification& notification, Completion completion) override;

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    struct Bus;
    std::unique_ptr<Bus> m_bus;
    QString m_applicationName;
    // The service's id of each shown notification, to our identifier.
    QHash<uint, QString> m_shown;
};

// Writes each notification as a log line: the delivery of last resort.
class LogNotificationBackend : public NotificationDeliveryBackend
{
    Q_OBJECT
public:
    void show(const UserNotification& notification, Completion completion) override;
};

} // namespace qv
