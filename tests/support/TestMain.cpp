// The main() of every test program: an application object, a private home so nothing
// touches the user's files or keychain, and a listener that fails a test on any Qt warning
// it did not expect.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#if defined(QV_TEST_WATCHDOG)
#include "SessionProgress.h"
#include "Watchdog.h"
#endif

#if defined(QV_TEST_APP)
// The shipped application object, launched with its own wiring before the tests run.
#include "application/QVApplication.h"
using TestApplication = QVApplication;
#elif defined(QV_TEST_GUI)
#include <QtWidgets/QApplication>
using TestApplication = QApplication;
#if defined(QV_TEST_DOCUMENT_WINDOW)
// Documents open in the shipped main window and sync as shipped, without the rest of the
// shipped wiring.
#include "application/CompositionRoot.h"
#endif
#else
#include <QtCore/QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {
class WarningListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo& test) override
    {
        qvtest::takeUnexpectedWarnings();
#if defined(QV_TEST_WATCHDOG)
        qvtest::setWatchdogStep(QStringLiteral("%1.%2").arg(QString::fromLatin1(test.test_suite_name()),
                                                             QString::fromLatin1(test.name())));
#else
        (void)test;
#endif
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        const QStringList warnings = qvtest::takeUnexpectedWarnings();
        if (!warnings.isEmpty())
            ADD_FAILURE() << "Unexpected Qt warnings:\n"
                          << warnings.join(QLatin1Char('\n')).toStdString();
    }
};
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // A test that starts this program again as a second process (a launch after a kill) hands
    // it its own home in QV_TEST_HOME; the temporary folder stays the process's own.
    const QString sharedHome = qEnvironmentVariable("QV_TEST_HOME");
    const QString homePath = sharedHome.isEmpty() ? home.path() : sharedHome;
    qputenv("HOME", homePath.toUtf8());
    qputenv("XDG_CONFIG_HOME", (homePath + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (homePath + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (homePath + "/.cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", homePath.toUtf8());
    // A temporary folder of this process's own: a launch clears the program's temporary
    // folder, which must not pull files from under test programs running beside it.
    QDir().mkpath(home.path() + "/tmp");
    qputenv("TMPDIR", (home.path() + "/tmp").toUtf8());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QV_KEYCHAIN", "memory");
    // Nearby discovery inside the process: no mDNS daemon, nothing beyond loopback.
    qputenv("QV_DISCOVERY", "memory");
    qputenv("LC_ALL", "C.UTF-8");

    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("QuorvelTests"));
    TestApplication::setApplicationName(QStringLiteral("QuorvelTests"));
    QStandardPaths::setTestModeEnabled(true);
    qvtest::installMessageHandler();
#if defined(QV_TEST_WATCHDOG)
    // A step of the user's path returns to the event loop within a few seconds; the launch and
    // a test's fixture may take longer on a loaded machine.
    qvtest::startWatchdog(10);
#endif
#if defined(QV_TEST_APP)
    // Listing the tests (CTest's discovery) launches nothing.
    if (!app.arguments().contains(QStringLiteral("--gtest_list_tests"))) {
#if defined(QV_TEST_WATCHDOG)
        qvtest::WatchdogAllowance launching(60);
#endif
        app.finishLaunching();
    }
#elif defined(QV_TEST_DOCUMENT_WINDOW)
    installDocumentWindow();
    installDocumentSync();
#endif

    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new WarningListener);
#if defined(QV_TEST_WATCHDOG)
    qvtest::installSessionProgress();
#endif
    return RUN_ALL_TESTS();
}
