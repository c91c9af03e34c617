// The e-mail composer against a portal of our own on a private bus: the attachment arrives
// as a descriptor of the file, and no fallback runs while the portal answers.
#include "mail/MailComposer.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <atomic>
#include <unistd.h>

namespace {

// A dbus-daemon of the test's own, stopped with the object.
class MailTestBus
{
public:
    MailTestBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address")});
        if (m_daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~MailTestBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address;

private:
    QProcess m_daemon;
};

// Answers ComposeEmail as the desktop portal does, keeping what it was given.
class FakeEmailPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Email")
public:
    QByteArray attached;
    std::atomic<int> calls{0};

public slots:
    QDBusObjectPath ComposeEmail(const QString& parentWindow, const QVariantMap& options)
    {
        Q_UNUSED(parentWindow);
        const auto fds = qdbus_cast<QList<QDBusUnixFileDescriptor>>(options.value(QStringLiteral("attachment_fds")));
        if (!fds.isEmpty()) {
            QFile file;
            const int fd = ::dup(fds.first().fileDescriptor());
            if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                attached = file.readAll();
        }
        ++calls;
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/quorvel"));
    }
};

// The portal lives on its own thread so that the composer's blocking call can be answered.
class PortalThread : public QThread
{
public:
    explicit PortalThread(QString address) : m_address(std::move(address)) {}
    FakeEmailPortal* portal = nullptr;
    std::atomic<bool> ready{false};

protected:
    void run() override
    {
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-portal"));
        FakeEmailPortal fake;
        portal = &fake;
        bus.registerObject(qv::DesktopMailComposer::portalPath, &fake, QDBusConnection::ExportAllSlots);
        bus.registerService(qv::DesktopMailComposer::portalService);
        ready = true;
        exec();
        bus.unregisterService(qv::DesktopMailComposer::portalService);
        portal = nullptr;
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

private:
    QString m_address;
};

TEST(MailComposerTest, ThePortalGetsTheFileAndNoFallbackRuns)
{
    MailTestBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QTemporaryDir dir;
    const QString attachment = dir.filePath(QStringLiteral("Doc.quorvel.zip"));
    QFile file(attachment);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK zipped document");
    file.close();
    // A fallback that would leave a mark if it ran.
    const QString mark = dir.filePath(QStringLiteral("fallback-ran"));
    QFile stub(dir.filePath(QStringLiteral("xdg-email")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write(QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(mark).toUtf8());
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());

    PortalThread thread(bus.address);
    thread.start();
    QElapsedTimer timer;
    timer.start();
    while (!thread.ready && timer.elapsed() < 10000)
        QThread::msleep(5);
    {
        qv::DesktopMailComposer composer(bus.address);
        QString error;
        EXPECT_TRUE(composer.composeWithAttachment(attachment, &error)) << error.toStdString();
        EXPECT_EQ(thread.portal->calls, 1);
        EXPECT_EQ(thread.portal->attached, QByteArray("PK zipped document"));
        EXPECT_FALSE(QFile::exists(mark));

        // A missing file is refused before anything is asked.
        EXPECT_FALSE(composer.composeWithAttachment(dir.filePath(QStringLiteral("gone.zip")), &error));
        EXPECT_EQ(thread.portal->calls, 1);
    }
    thread.quit();
    thread.wait();

    // No portal on the bus any more: the fallback runs.
    {
        qv::DesktopMailComposer composer(bus.address);
        QString error;
        EXPECT_TRUE(composer.composeWithAttachment(attachment, &error)) << error.toStdString();
        timer.restart();
        while (!QFile::exists(mark) && timer.elapsed() < 10000)
            QThread::msleep(5);
        EXPECT_TRUE(QFile::exists(mark));
    }
    qputenv("PATH", oldPath);
}

} // namespace

#include "MailComposerTest.moc"
