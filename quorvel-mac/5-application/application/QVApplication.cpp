#include "application/QVApplication.h"

#include "application/CompositionRoot.h"
#include "sync/CloudKitSyncWiring.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "mainwindow/MainWindowController.h"
#include "utilities/QVUserDefaults.h"

#include "base/CommandRegistry.h"
#include "base/MainWindowNotifications.h"
#include "base/DocumentsFolder.h"
#include "base/QVAppNotifications.h"
#include "base/QVDocumentController.h"
#include "application/Quorvel_MacAppDelegate.h"
#include "foundation/ApplicationDefaults.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "legacystore/migration/MigrationSetupViewController.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QTimer>
#include <QtGui/QSessionManager>

QVApplication::QVApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quorvel"));
    setApplicationDisplayName(QStringLiteral("Quorvel"));
    setOrganizationName(QStringLiteral("Quorvel"));
    setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    setQuitOnLastWindowClosed(false);
    ResponderChain::setApplicationResponder(this);
    connect(this, &QCoreApplication::aboutToQuit, this, &QVApplication::applicationWillTerminate);
}

QVApplication::~QVApplication()
{
    applicationWillTerminate();
    m_delegate.reset();
    m_browser.reset();
    ResponderChain::setApplicationResponder(nullptr);
}

void QVApplication::finishLaunching()
{
    installShippedComponents(*this);
    // Before the browser lists the documents: a migration stopped by a crash or a kill left
    // its unpacked backup and its unfinished document behind.
    MigrationSetupViewController::removeLeftoversOfStoppedMigrations();
    m_browser = std::make_unique<DatabaseDocumentsWindowController>();
    Quorvel_MacAppDelegate::Hooks hooks;
    // On the backup queue; each waits for its own document's backup and rotation.
    hooks.backupOnQuit = &MainWindowController::backupOnQuit;
    hooks.showDatabasesWindow = [this] {
        if (m_browser)
            m_browser->showWindow();
    };
    // A ".qvarc" file opened from outside goes to the current document's window.
    hooks.importArchive = [](MainWindowController* window, const QUrl& url) {
        if (window)
            window->importArchiveFromURL(url);
    };
    // A link or an activated alert shows its record through the document's window, which
    // hears the document.
    hooks.viewRecord = [](const std::shared_ptr<QVDatabaseDocument>& document,
                          const QString& recordID, const QString& formID) {
        if (document)
            qv::NotificationCenter::defaultCenter().post(
                QVMainWindowNotifications::viewRecord, document.get(),
                {{QStringLiteral("recordID"), recordID}, {QStringLiteral("formID"), formID}});
    };
    hooks.replyToApplicationShouldTerminate = [this] {
        applicationWillTerminate();
        quit();
    };
    m_delegate = std::make_unique<Quorvel_MacAppDelegate>(
        qv::ApplicationDefaults::standardUserDefaults(), std::move(hooks));
    m_delegate->applicationDidFinishLaunching();
    // The cloud account's pushes: the documents zone refreshes the browser, any other zone
    // goes to the open documents.
    m_delegate->registerForRemoteNotifications(CloudKitSyncWiring::makeContainer());
    // Another shared folder chosen: its changes are listened to from now on.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVAppNotifications::cloudFolderChanged, nullptr, [this](const qv::Notification&) {
            if (m_delegate)
                m_delegate->registerForRemoteNotifications(CloudKitSyncWiring::makeContainer());
        });
    connect(this, &QGuiApplication::lastWindowClosed, this, &QVApplication::terminate);
    connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { terminate(); });

    // Lets scripted runs (the smoke test, screenshots) open the window and leave on their own.
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("QV_QUIT_AFTER_MS", &ok);
    if (ok && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, this, &QApplication::quit);
}

bool QVApplication::askToTrustScripts(QObject* object)
{
    auto* document = qobject_cast<QVDatabaseDocument*>(object);
    const auto settings = document ? document->documentDefaults() : nullptr;
    if (!settings)
        return false;
    // Asked once per document: a document made elsewhere (imported, synchronised) may carry
    // scripts the user never wrote.
    const QVariant stored = settings->objectForKey(QVDatabaseDocument::scriptsTrustedKey);
    if (stored.isValid())
        return stored.toBool();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText =
        qv::localized("Allow the scripts of “%1” to use the network and files?").arg(document->displayName());
    request.informativeText = qv::localized(
        "This document was not made on this computer. Its scripts can read web pages and files "
        "inside the document, and send data to web addresses.");
    request.buttons = {qv::localized("Allow"), qv::localized("Don’t Allow")};
    if (auto* window = document->mainWindowController())
        request.sheetParent = window->window();
    bool allowed = false;
    AlertPresenter::shared()->present(request, [&allowed](const AlertResponse& response) {
        allowed = response.response == kAlertFirstButtonReturn;
    });
    settings->setObject(allowed, QVDatabaseDocument::scriptsTrustedKey);
    return allowed;
}

void QVApplication::terminate()
{
    if (m_delegate &&
        m_delegate->applicationShouldTerminate() != Quorvel_MacAppDelegate::TerminateReply::TerminateNow)
        return; // the delegate quits once the backups have finished
    applicationWillTerminate();
    quit();
}

void QVApplication::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    QVDocumentController::shared().closeAllDocuments();
}

bool QVApplication::validateCommand(const QString& id, CommandState& state)
{
    if (id == QVCommands::migrateFromBackup) {
        // From any window: the browser shows the sheet. One migration at a time.
        state.enabled = m_browser && !MigrationSetupViewController::isMigrationRunning();
        if (!state.enabled)
            state.reason = qv::localized("A migration is already running.");
        return true;
    }
    if (id == QVCommands::newDatabaseDocument || id == QVCommands::terminate || id == QVCommands::openDocument ||
        id == QVCommands::showDocumentBrowser || Quorvel_MacAppDelegate::validateUserInterfaceItem(id)) {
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
    if (id == QVCommands::migrateFromBackup) {
        if (m_browser && !MigrationSetupViewController::isMigrationRunning()) {
            m_browser->showWindow();
            m_browser->databaseDocumentsViewController()->migrateFromBackup();
        }
        return true;
    }
    if (id == QVCommands::openDocument) {
        if (m_delegate)
            m_delegate->openDocument();
        return true;
    }
    if (id == QVCommands::showAboutWindow) {
        if (m_delegate)
            m_delegate->showAboutWindow();
        return true;
    }
    if (id == QVCommands::emailSupport) {
        if (m_delegate)
            m_delegate->emailSupport();
        return true;
    }
    if (m_delegate && m_delegate->openWebPage(id))
        return true;
    if (id == QVCommands::terminate) {
        terminate();
        return true;
    }
    return false;
}
