#include "application/QVApplication.h"

#include "application/CompositionRoot.h"
#include "sync/CloudKitSyncWiring.h"
#include "contacts/VCardFolderContactStore.h"
#include "recovery/DataRecoveryWindowController.h"
#include "importexport/ImportFileWindowController.h"
#include "formdesigner/inspector/InspectorTabViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/DocumentScriptingBus.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layout/LayoutViewController.h"
#include "calendarmap/calendar/MonthViewController.h"
#include "calendarmap/map/MapViewController.h"
#include "importexport/bento/BentoImporter.h"
#include "mainwindow/MainWindowController.h"
#include "scripting/QVScriptServices.h"
#include "legacystore/store/DBUtils.h"
#include "utilities/DataAccessManager.h"
#include "utilities/QVUserDefaults.h"

#include "base/CommandRegistry.h"
#include "base/UnavailableCommands.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/TemplateImport.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "recordeditor/RecordEditViewController.h"
#include "base/DocumentsFolder.h"
#include "base/QVAppNotifications.h"
#include "base/QVDocumentController.h"
#include "application/Quorvel_MacAppDelegate.h"
#include "foundation/ApplicationDefaults.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "legacystore/migration/MigrationSetupViewController.h"
#include "preferences/PreferencesWindowController.h"
#include "formdesigner/scripts/ScriptEditorPresenter.h"
#include "formdesigner/scripts/ConsoleLogWindowController.h"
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
    CommandRegistry::registerStandardCommands();
    MainWindowCommands::registerCommands();
    MainWindowController::setFormTemplateReader(std::make_shared<RecordSerializerTemplateReader>());
    MainWindowController::setBentoImporterFactory([] { return std::make_shared<BentoImporter>(); });
    PreferencesWindowController::registerSheet();
    // A password change re-keys the previous version's store too, while one is open and
    // encrypted (during a migration); otherwise there is nothing to re-key.
    PreferencesWindowController::setPreviousVersionRekey([](const QString& newKey) {
        DataAccessManager& manager = DataAccessManager::sharedManager();
        if (manager.isDatabaseEncrypted() && manager.databaseQueue())
            legacy::DBUtils::recryptDatabaseWithNewKey(manager, newKey);
    });
    DataRecoveryWindowController::registerSheet();
    ImportFileWindowController::registerSheet();
    ScriptEditorPresenter::install();
    ConsoleLogWindowController::install();
    // The makers of the controls, the features and the preferences panes (CompositionRoot.cpp).
    installFeatureMakers();
    InspectorTabViewController::registerInspector();
    LayoutViewController::registerPane();
    LayoutPropertiesTabViewController::registerInspector();
    MonthViewController::registerPane();
    MapViewController::registerPane();
    RecordEditViewController::registerRecordEditor();
    // Before the browser lists the documents: a migration stopped by a crash or a kill left
    // its unpacked backup and its unfinished document behind.
    MigrationSetupViewController::removeLeftoversOfStoppedMigrations();
    m_browser = std::make_unique<DatabaseDocumentsWindowController>();
    QVScriptTrust::setPrompt(&QVApplication::askToTrustScripts);
    // The address book: the user's folder of vCard files. Contact rows, the grid's contact
    // completions and the contacts import all read it.
    qv::ContactStore::setShared(
        std::make_shared<qv::VCardFolderContactStore>(qv::VCardFolderContactStore::defaultFolder()));
    // Each document's sync: its nearby listener and peers, and its provider. Set up when its
    // store opens, run by Sync Now, stopped when it closes or its encryption changes (the
    // listener's connection must not meet the key change).
    QVDatabaseDocument::Hooks documentHooks = QVDatabaseDocument::hooks();
    documentHooks.setupSync = [](QVDatabaseDocument& document) {
        // Outside requests to run its scripts reach it over the session bus.
        DocumentScriptingBus::attach(&document);
        document.setupSync();
    };
    documentHooks.startSync = [](QVDatabaseDocument& document) { document.startSync(); };
    documentHooks.stopSync = [](QVDatabaseDocument& document) {
        document.tearDownPeerSync();
        document.stopCloudantSync();
        document.stopCloudKitSync();
    };
    documentHooks.updateListenerTxtRecord = [](QVDatabaseDocument& document) {
        document.updateListenerTxtRecord();
    };
    QVDatabaseDocument::setHooks(std::move(documentHooks));
    UnavailableCommands::installReceiver(MainWindowCommands::editCategories);
    UnavailableCommands::installReceiver(MainWindowCommands::editPickLists);
    UnavailableCommands::installReceiver(MainWindowCommands::syncNow);
    // The record list opens the export sheet (FormEntryListViewController::exportRecords).
    UnavailableCommands::installReceiver(MainWindowCommands::exportRecords);
    // The record list opens its print panel (FormEntryListViewController::printTheRecord).
    UnavailableCommands::installReceiver(MainWindowCommands::printRecord);
    // The browser restores backups, whichever window asks.
    UnavailableCommands::installReceiver(MainWindowCommands::restoreFromBackup);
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
    SourceListViewController::setPendingAlertHook([this] {
        return m_delegate ? m_delegate->takePendingNotificationContent() : QVariantMap();
    });
    // The cloud account's pushes: the documents zone refreshes the browser, any other zone
    // goes to the open documents.
    m_delegate->registerForRemoteNotifications(CloudKitSyncWiring::makeContainer());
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
