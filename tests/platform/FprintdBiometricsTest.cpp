// The fingerprint check against a fingerprint daemon of our own on a private bus: the device
// is claimed, verified and released, and the daemon's answers map to the check's results.
#include "biometrics/Biometrics.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <atomic>

namespace {

// The manager's answer, the object registration and the signal all use this path; they must agree
// for a client to reach the device and hear its signal.
const QString kFakeDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");

// Runs a private dbus-daemon for as long as the object lives. The address is the first line the
// daemon prints; it stays empty if nothing arrives within ten seconds, so check it before use.
class FprintTestBus
{
public:
    FprintTestBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address")});
        if (m_daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~FprintTestBus()
    {
        // Reaches the daemon because --nofork keeps it as the direct child process.
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address;

private:
    QProcess m_daemon;
};

// The class info sets the interface name that clients call; the slots become D-Bus methods through
// ExportAllSlots.
class FakeFprintManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public slots:
    QDBusObjectPath GetDefaultDevice() { return QDBusObjectPath(kFakeDevicePath); }
};

class FakeFprintDevice : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    // Borrowed from the thread's run(), and set before the object is registered, because
    // VerifyStart sends its signal through it.
    QDBusConnection* bus = nullptr;
    QStringList enrolled{QStringLiteral("right-index-finger")};
    QString answer = QStringLiteral("verify-match");
    // Returns a copy under the lock, since the test thread reads the list while the daemon thread
    // may append to it.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

public slots:
    QStringList ListEnrolledFingers(const QString&) { return enrolled; }
    void Claim(const QString&) { note(QStringLiteral("Claim")); }
    void Release() { note(QStringLiteral("Release")); }
    void VerifyStop() { note(QStringLiteral("VerifyStop")); }
    void VerifyStart(const QString& finger)
    {
        note(QStringLiteral("VerifyStart ") + finger);
        // Queued so that the slot returns, and its reply goes out, before the status signal is
        // sent. The true argument tells the client that verification is done.
        QMetaObject::invokeMethod(this, [this] {
            QDBusMessage signal = QDBusMessage::createSignal(kFakeDevicePath, QStringLiteral("net.reactivated.Fprint.Device"),
                                                             QStringLiteral("VerifyStatus"));
            signal << answer << true;
            bus->send(signal);
        }, Qt::QueuedConnection);
    }

private:
    void note(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << call;
    }
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// Plays the daemon on a thread of its own, so it can answer while the test thread is blocked or
// pumping its own loop. The fakes are created inside run(), which makes their slots execute on
// this thread.
class FprintThread : public QThread
{
public:
    explicit FprintThread(QString address) : m_address(std::move(address)) {}
    // Points into run()'s stack: valid from before ready is set until the event loop ends.
    FakeFprintDevice* device = nullptr;
    std::atomic<bool> ready{false};
    std::function<void(FakeFprintDevice&)> setUp;

protected:
    void run() override
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-fprintd"));
        FakeFprintManager manager;
        FakeFprintDevice fake;
        fake.bus = &bus;
        // Applied before anything is registered, so no client can see the default answers.
        if (setUp)
            setUp(fake);
        device = &fake;
        bus.registerObject(qv::FprintdBiometrics::managerPath, &manager, QDBusConnection::ExportAllSlots);
        bus.registerObject(kFakeDevicePath, &fake, QDBusConnection::ExportAllSlots);
        // The name is claimed after both objects are in place, so a client that finds the service
        // also finds them.
        bus.registerService(qv::FprintdBiometrics::service);
        // Set last: once the test thread sees it, the device pointer and the registrations are
        // complete.
        ready = true;
        exec();
        bus.unregisterService(qv::FprintdBiometrics::service);
        device = nullptr;
        // Frees the connection name, which the next case's thread uses again; connecting under a
        // name still in use would hand back the old connection.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-fprintd"));
    }

private:
    QString m_address;
};

TEST(FprintdBiometricsTest, TheDaemonsAnswersBecomeResultsAndTheDeviceIsReleased)
{
    FprintTestBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    using R = qv::Biometrics::Result;
    // The result is compared only when available is true; with no finger enrolled, the case ends
    // after canEvaluate.
    struct Case
    {
        const char* answer;
        QStringList enrolled;
        bool available;
        R result;
    };
    const QList<Case> cases = {
        {"verify-match", {QStringLiteral("right-index-finger")}, true, R::Success},
        {"verify-no-match", {QStringLiteral("right-index-finger")}, true, R::Failed},
        {"verify-match", {}, false, R::Success},
    };
    for (const Case& c : cases) {
        FprintThread daemon(bus.address);
        daemon.setUp = [&](FakeFprintDevice& device) {
            device.answer = QString::fromLatin1(c.answer);
            device.enrolled = c.enrolled;
        };
        daemon.start();
        QElapsedTimer timer;
        timer.start();
        while (!daemon.ready && timer.elapsed() < 10000)
            QThread::msleep(5);
        {
            // Scoped so that the check is destroyed while the daemon is still running.
            qv::FprintdBiometrics fingerprint(bus.address);
            EXPECT_EQ(fingerprint.canEvaluate(), c.available) << c.answer;
            if (c.available) {
                std::optional<R> result;
                fingerprint.evaluate(QStringLiteral("Unlock this document."), [&](R r) { result = r; });
                timer.restart();
                // The result comes through a callback, so the main loop has to be pumped for it to
                // arrive.
                while (!result && timer.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                ASSERT_TRUE(result) << c.answer;
                EXPECT_EQ(*result, c.result) << c.answer;
                // Read as soon as the result is in, so VerifyStop and Release must already have
                // reached the daemon by then, after a mismatch as well as after a match.
                EXPECT_EQ(daemon.device->calls(),
                          (QStringList{QStringLiteral("Claim"), QStringLiteral("VerifyStart any"),
                                       QStringLiteral("VerifyStop"), QStringLiteral("Release")}))
                    << c.answer;
            }
        }
        daemon.quit();
        // Waits for run() to finish, so the service name is gone before the next daemon claims it
        // and setUp's references to this case stay valid.
        daemon.wait();
    }

    // No daemon on the bus at all: unavailable, and a check says so.
    qv::FprintdBiometrics nobody(bus.address);
    EXPECT_FALSE(nobody.canEvaluate());
    std::optional<R> result;
    // Even without a service the callback must fire, with Unavailable; the loop below allows it
    // five seconds.
    nobody.evaluate(QString(), [&](R r) { result = r; });
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, R::Unavailable);
}

} // namespace

#include "FprintdBiometricsTest.moc"
