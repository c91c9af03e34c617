/*
 * Opens the desktop's mail program with a file attached, trying two routes in turn.
 * composeWithAttachment checks the file, calls the Email portal over D-Bus and, if that fails,
 * starts xdg-email; when both fail, their reasons are joined for the caller. The constructor
 * decides which bus is used, through m_useSessionBus and m_connectionName. The shared composer is
 * created on demand, and one mutex guards the pointer to it.
 */
#include "mail/MailComposer.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusMetaType>

namespace qv {

namespace {
QMutex& mailComposerMutex()
{
    static QMutex mutex;
    return mutex;
}
std::shared_ptr<MailComposer>& sharedMailComposer()
{
    static std::shared_ptr<MailComposer> composer;
    return composer;
}
} // namespace

MailComposer::~MailComposer() = default;

// Returns a copy of the pointer, so a caller keeps its composer alive even if setShared() replaces
// it meanwhile. After setShared(nullptr) the next call makes a new desktop composer.
std::shared_ptr<MailComposer> MailComposer::shared()
{
    QMutexLocker lock(&mailComposerMutex());
    auto& composer = sharedMailComposer();
    if (!composer)
        composer = std::make_shared<DesktopMailComposer>();
    return composer;
}

void MailComposer::setShared(std::shared_ptr<MailComposer> composer)
{
    QMutexLocker lock(&mailComposerMutex());
    sharedMailComposer() = std::move(composer);
}

DesktopMailComposer::DesktopMailComposer() : m_useSessionBus(true) {}

DesktopMailComposer::DesktopMailComposer(const QString& busAddress)
{
    if (busAddress.isEmpty())
        return;
    // Qt keeps connections by name for the whole process, so a unique name prevents two composers
    // from sharing, and closing, one connection.
    m_connectionName = QStringLiteral("quorvel-mail-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection::connectToBus(busAddress, m_connectionName);
}

DesktopMailComposer::~DesktopMailComposer()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool DesktopMailComposer::composeWithAttachment(const QString& filePath, QString* error)
{
    if (!QFileInfo(filePath).isFile()) {
        if (error)
            *error = QStringLiteral("There is no file to attach at %1.").arg(filePath);
        return false;
    }
    // The two routes write their reason without a null check, so they get local strings and not
    // the caller's `error`, which may be null.
    QString portalError;
    if (composeThroughPortal(filePath, &portalError))
        return true;
    QString fallbackError;
    if (composeThroughXdgEmail(filePath, &fallbackError))
        return true;
    if (error)
        *error = portalError.isEmpty() ? fallbackError : portalError + QLatin1Char(' ') + fallbackError;
    return false;
}

bool DesktopMailComposer::composeThroughPortal(const QString& filePath, QString* error)
{
    // No bus was asked for, so the reason stays empty and the caller reports only the fallback's.
    if (!m_useSessionBus && m_connectionName.isEmpty())
        return false;
    QDBusConnection bus = m_useSessionBus ? QDBusConnection::sessionBus() : QDBusConnection(m_connectionName);
    if (!bus.isConnected()) {
        *error = QStringLiteral("No session bus.");
        return false;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
    // QDBusUnixFileDescriptor duplicates the handle, so the message does not depend on `file`,
    // which closes on return.
    QVariantMap options;
    // The portal reads the attachment through the descriptor, so a sandboxed composer can too.
    options.insert(QStringLiteral("attachment_fds"),
                   QVariant::fromValue(QList<QDBusUnixFileDescriptor>{QDBusUnixFileDescriptor(file.handle())}));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface,
                                                       QStringLiteral("ComposeEmail"));
    call << QString() << options;
    // Blocks the calling thread for up to 10 seconds; a timeout comes back as an error message and
    // so leads on to xdg-email.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorMessage();
        return false;
    }
    // The portal took the request; whether the user then sends the message is not followed.
    return true;
}

bool DesktopMailComposer::composeThroughXdgEmail(const QString& filePath, QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        *error = QStringLiteral("No e-mail composer is available (xdg-email was not found).");
        return false;
    }
    // xdg-email hands over to the mail program and returns; it is not waited for.
    if (!QProcess::startDetached(program, {QStringLiteral("--attach"), filePath})) {
        *error = QStringLiteral("xdg-email could not be started.");
        return false;
    }
    return true;
}

} // namespace qv
