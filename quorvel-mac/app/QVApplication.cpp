/*
 * Runs the program's start, its application-wide commands and its shutdown. The constructor
 * registers the object as the last stop for commands, and finishLaunching() must follow, since it
 * makes the browser window that the commands show. Shutdown can arrive through the terminate
 * command, Qt's aboutToQuit signal or the destructor; all three meet in
 * applicationWillTerminate(), where a flag lets the documents be closed only once.
 */
#include "app/QVApplication.h"

#include "app/CommandRegistry.h"
#include "app/DocumentsFolder.h"
#include "app/QVAppNotifications.h"
#include "app/QVDocumentController.h"
#include "app/browser/DatabaseDocumentsWindowController.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QTimer>

QVApplication::QVApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quorvel"));
    setApplicationDisplayName(QStringLiteral("Quorvel"));
    setOrganizationName(QStringLiteral("Quorvel"));
    setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    // With the last window closed the program keeps running, so the browser can be shown again by
    // a command.
    setQuitOnLastWindowClosed(false);
    ResponderChain::setApplicationResponder(this);
    connect(this, &QCoreApplication::aboutToQuit, this, &QVApplication::applicationWillTerminate);
}

QVApplication::~QVApplication()
{
    applicationWillTerminate();
    m_browser.reset();
    // Clears the pointer set by the constructor, which would otherwise outlive this object.
    ResponderChain::setApplicationResponder(nullptr);
}

void QVApplication::finishLaunching()
{
    CommandRegistry::registerStandardCommands();
    DocumentsFolder::ensureExists();
    m_browser = std::make_unique<DatabaseDocumentsWindowController>();
    m_browser->showWindow();

    // Lets scripted runs (the smoke test, screenshots) open the window and leave on their own.
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("QV_QUIT_AFTER_MS", &ok);
    // An unset or non-numeric variable leaves ok false, and a negative number is ignored. 0 quits
    // as soon as the event loop runs, 1500 after a second and a half.
    if (ok && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, this, &QApplication::quit);
}

void QVApplication::applicationWillTerminate()
{
    if (m_terminated)
        return;
    // Set before the documents close, so a call arriving during the closing returns at once.
    m_terminated = true;
    QVDocumentController::shared().closeAllDocuments();
}

bool QVApplication::validateCommand(const QString& id, CommandState& state)
{
    if (id == QVCommands::newDatabaseDocument || id == QVCommands::terminate || id == QVCommands::openDocument ||
        id == QVCommands::showDocumentBrowser) {
        state.enabled = true;
        return true;
    }
    return false;
}

bool QVApplication::performCommand(const QString& id)
{
    if (id == QVCommands::newDatabaseDocument) {
        if (m_browser)
            m_browser->showWindow();
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::newDocument);
        return true;
    }
    if (id == QVCommands::showDocumentBrowser) {
        if (m_browser)
            m_browser->showWindow();
        return true;
    }
    if (id == QVCommands::openDocument) {
        // Documents are opened from the browser, which lists every package.
        if (m_browser)
            m_browser->showWindow();
        return true;
    }
    if (id == QVCommands::terminate) {
        applicationWillTerminate();
        quit();
        return true;
    }
    return false;
}
