/*
 * Talks to the fingerprint daemon over D-Bus to learn whether a finger can be checked and to run
 * one check. Method calls block the calling thread, but the verdict comes later as a signal, so
 * evaluate() returns first and needs a running event loop for the result or the timeout. The
 * device is claimed, the signal connected and verification started, in that order; one closing
 * step then undoes this and reports. One shared checker serves the program, made on first request
 * under a mutex.
 */
#include "biometrics/Biometrics.h"

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUuid>

#include <memory>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

namespace qv {

namespace {
QMutex& biometricsMutex()
{
    static QMutex mutex;
    return mutex;
}
std::shared_ptr<Biometrics>& sharedBiometrics()
{
    static std::shared_ptr<Biometrics> biometrics;
    return biometrics;
}

// Waits up to 5000 ms. A failed or timed-out call comes back as a message of another type, so
// callers test for ReplyMessage before they use the arguments.
QDBusMessage fprintCall(const QDBusConnection& bus, const QString& path, const QString& interface,
                        const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(FprintdBiometrics::service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 5000);
}

// Receives the device's VerifyStatus signals for one verification.
class FprintVerification : public QObject
{
    Q_OBJECT
public:
    std::function<void(const QString&, bool)> onStatus;

public slots:
    // The name and parameter types must match the SLOT() strings in evaluate(), which are looked
    // up at run time.
    void verifyStatus(const QString& result, bool done)
    {
        if (onStatus)
            onStatus(result, done);
    }
};
} // namespace

Biometrics::~Biometrics() = default;

// The caller gets its own reference, so an object replaced through setShared() lives on while
// someone still holds it.
std::shared_ptr<Biometrics> Biometrics::shared()
{
    QMutexLocker lock(&biometricsMutex());
    auto& biometrics = sharedBiometrics();
    if (!biometrics)
        biometrics = std::make_shared<FprintdBiometrics>();
    return biometrics;
}

// Passing null makes the next shared() build a fresh FprintdBiometrics.
void Biometrics::setShared(std::shared_ptr<Biometrics> biometrics)
{
    QMutexLocker lock(&biometricsMutex());
    sharedBiometrics() = std::move(biometrics);
}

FprintdBiometrics::FprintdBiometrics() : m_systemBus(true) {}

FprintdBiometrics::FprintdBiometrics(const QString& busAddress)
{
    // Qt keeps connections by name, so a random one stops two instances from sharing, and later
    // closing, the same connection.
    m_connectionName = QStringLiteral("quorvel-fprint-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection::connectToBus(busAddress, m_connectionName);
}

FprintdBiometrics::~FprintdBiometrics()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

QString FprintdBiometrics::defaultDevice()
{
    const QDBusConnection bus = m_systemBus ? QDBusConnection::systemBus() : QDBusConnection(m_connectionName);
    if (!bus.isConnected())
        return {};
    const QDBusMessage reply = fprintCall(bus, managerPath, managerInterface, QStringLiteral("GetDefaultDevice"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusObjectPath>().path();
}

bool FprintdBiometrics::canEvaluate()
{
    const QString device = defaultDevice();
    if (device.isEmpty())
        return false;
    const QDBusConnection bus = m_systemBus ? QDBusConnection::systemBus() : QDBusConnection(m_connectionName);
    // The empty user name is the caller.
    const QDBusMessage reply =
        fprintCall(bus, device, deviceInterface, QStringLiteral("ListEnrolledFingers"), {QString()});
    // An error reply and an empty list both count as no enrolled finger.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           !reply.arguments().first().toStringList().isEmpty();
}

void FprintdBiometrics::evaluate(const QString& reason, std::function<void(Result)> done)
{
    Q_UNUSED(reason); // the daemon shows no text of ours
    const QString device = defaultDevice();
    QDBusConnection bus = m_systemBus ? QDBusConnection::systemBus() : QDBusConnection(m_connectionName);
    if (device.isEmpty()) {
        // Deferred so that `done` does not run before evaluate() has returned.
        QTimer::singleShot(0, [done] { done(Result::Unavailable); });
        return;
    }
    // Once this succeeds, each way out has to send Release, or the device stays claimed.
    if (fprintCall(bus, device, deviceInterface, QStringLiteral("Claim"), {QString()}).type() !=
        QDBusMessage::ReplyMessage) {
        QTimer::singleShot(0, [done] { done(Result::Unavailable); });
        return;
    }
    auto* verification = new FprintVerification;
    auto timer = new QTimer(verification);
    timer->setSingleShot(true);
    // Shared because `finish` is copied into onStatus; a plain bool would be separate in each
    // copy.
    auto over = std::make_shared<bool>(false);
    auto finish = [verification, bus, device, done, over](Result result) mutable {
        if (*over)
            return;
        *over = true;
        // Disconnecting first keeps late signals out. The object is deleted later since its own
        // onStatus is still running, and `done` comes last so that it may start another check on
        // the released device.
        bus.disconnect(service, device, deviceInterface, QStringLiteral("VerifyStatus"), verification,
                       SLOT(verifyStatus(QString, bool)));
        fprintCall(bus, device, deviceInterface, QStringLiteral("VerifyStop"));
        fprintCall(bus, device, deviceInterface, QStringLiteral("Release"));
        verification->deleteLater();
        done(result);
    };
    // A status such as "verify-retry-scan" with `finished` false matches no branch, so the wait
    // goes on.
    verification->onStatus = [finish](const QString& status, bool finished) mutable {
        if (status == QStringLiteral("verify-match"))
            finish(Result::Success);
        else if (status == QStringLiteral("verify-timeout"))
            finish(Result::Cancelled);
        else if (finished || status == QStringLiteral("verify-no-match") ||
                 status == QStringLiteral("verify-disconnected"))
            finish(Result::Failed);
    };
    // Connected before VerifyStart, so that an early status is not missed.
    bus.connect(service, device, deviceInterface, QStringLiteral("VerifyStatus"), verification,
                SLOT(verifyStatus(QString, bool)));
    QObject::connect(timer, &QTimer::timeout, verification, [verification] {
        if (verification->onStatus)
            verification->onStatus(QStringLiteral("verify-timeout"), true);
    });
    if (fprintCall(bus, device, deviceInterface, QStringLiteral("VerifyStart"), {QStringLiteral("any")}).type() !=
        QDBusMessage::ReplyMessage) {
        // Keeps a signal that arrives before the deletion from reporting a second result.
        verification->onStatus = nullptr;
        fprintCall(bus, device, deviceInterface, QStringLiteral("Release"));
        verification->deleteLater();
        QTimer::singleShot(0, [done] { done(Result::Unavailable); });
        return;
    }
    timer->start(verifyTimeoutMs);
}

} // namespace qv

#include "Biometrics.moc"
