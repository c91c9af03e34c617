/*
 * Sends notifications to the desktop service over D-Bus and turns clicks on them back into
 * `activated` signals. Each Notify call is asynchronous; its reply brings the id the service
 * chose, which is stored with our identifier. The service's later signals carry only that id, so
 * the stored pair is what links a click to a notification. The pair is dropped when the service
 * reports the notification closed.
 */
#include "notifications/FreedesktopNotificationBackend.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace qv {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// A service that does not answer within this time counts as absent.
constexpr int kCallTimeoutMs = 5000;
} // namespace

struct FreedesktopNotificationBackend::Bus
{
    QDBusConnection connection;
    // The name of a connection this backend opened itself, closed with it.
    QString ownConnectionName;
};

FreedesktopNotificationBackend::FreedesktopNotificationBackend()
    : FreedesktopNotificationBackend(QDBusConnection::sessionBus())
{}

FreedesktopNotificationBackend::FreedesktopNotificationBackend(
    const QDBusConnection& connection, QString applicationName)
    : m_bus(std::make_unique<Bus>(Bus{connection, QString()})), m_applicationName(std::move(applicationName))
{
    // Falls back to the application's own name, which has to be set before the backend is
    // constructed to be picked up here.
    if (m_applicationName.isEmpty())
        m_applicationName = QCoreApplication::applicationName();
    if (m_bus->connection.isConnected()) {
        // The string-based connect matches slots by signature, so the parameter types in SLOT()
        // have to agree with both the slot declarations and the D-Bus signal arguments.
        m_bus->connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                             SLOT(actionInvoked(uint, QString)));
        m_bus->connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                             this, SLOT(notificationClosed(uint, uint)));
    }
}

// The object's address in hex goes into the connection name, so two backends alive at once do not
// end up sharing a connection.
FreedesktopNotificationBackend::FreedesktopNotificationBackend(const QString& busAddress,
                                                               QString applicationName)
    : FreedesktopNotificationBackend(
          QDBusConnection::connectToBus(busAddress,
                                        QStringLiteral("qv-notifications-%1")
                                            .arg(quintptr(this), 0, 16)),
          std::move(applicationName))
{
    // The delegated constructor leaves this name empty, which marks a connection owned by someone
    // else. Filling it in makes the destructor close the connection.
    m_bus->ownConnectionName = m_bus->connection.name();
}

FreedesktopNotificationBackend::~FreedesktopNotificationBackend()
{
    if (!m_bus->ownConnectionName.isEmpty()) {
        // Qt keeps a connection open while a QDBusConnection still refers to it, so our handle is
        // replaced before disconnecting.
        m_bus->connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_bus->ownConnectionName);
    }
}

void FreedesktopNotificationBackend::show(const UserNotification& notification,
                                          Completion completion)
{
    if (!m_bus->connection.isConnected()) {
        if (completion)
            completion(false);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and exact integer types form the D-Bus signature of Notify, hence the casts. The 0
    // asks for a new notification instead of replacing one, actions are listed as key and label
    // pairs, and -1 leaves the display time to the service.
    call << m_applicationName << uint(0) << QString() << notification.title << notification.body
         << QStringList{kDefaultAction, QCoreApplication::translate("Notifications", "Show")}
         << QVariantMap() << int(-1);
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus->connection.asyncCall(call, kCallTimeoutMs), this);
    const QString identifier = notification.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, completion](QDBusPendingCallWatcher* w) {
                // A timeout, a missing service and a reply that is not a single uint all count as
                // errors here, so each reports false.
                QDBusPendingReply<uint> reply = *w;
                // Deferred because the watcher is still emitting the signal that runs this lambda.
                w->deleteLater();
                const bool shown = !reply.isError();
                if (shown)
                    m_shown.insert(reply.value(), identifier);
                if (completion)
                    completion(shown);
            });
}

void FreedesktopNotificationBackend::actionInvoked(uint id, const QString& actionKey)
{
    const auto it = m_shown.constFind(id);
    // Ids that this backend did not store, such as those of other programs, are ignored, as are
    // other action keys. The entry stays until the notification is closed.
    if (it == m_shown.constEnd() || actionKey != kDefaultAction)
        return;
    emit activated(it.value());
}

void FreedesktopNotificationBackend::notificationClosed(uint id, uint)
{
    m_shown.remove(id);
}

} // namespace qv
