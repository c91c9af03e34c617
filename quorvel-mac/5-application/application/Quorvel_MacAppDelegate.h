#pragma once

#include "base/ApplicationSettingsKeys.h"
#include "foundation/QVError.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class MainWindowController;
class QVDatabaseDocument;

namespace qv {
class ApplicationDefaults;
class CloudContainer;
class DispatchQueue;
} // namespace qv

// The application's delegate: the launch steps, the quit protocol (one backup per open
// document, one after the other, before the process ends) and reopening at launch the
// documents that were open at the last quit. Owned by QVApplication; main thread only,
// except the backups, which run on the serial backup queue.
class Quorvel_MacAppDelegate : public QObject
{
    Q_OBJECT
public:
    // What the rest of the program plugs in. Each may be empty.
    struct Hooks
    {
        // Backs one document up at quit (import/export and backups). Runs on the backup
        // queue; the document is held alive until it returns.
        std::function<void(const std::shared_ptr<QVDatabaseDocument>&)> backupOnQuit;
        // Shows the document browser.
        std::function<void()> showDatabasesWindow;
        // Ends the process once the quit protocol allows it (QCoreApplication::quit by default).
        std::function<void()> replyToApplicationShouldTerminate;
        // Shows a record of an open document (the forms sidebar of its window).
        std::function<void(const std::shared_ptr<QVDatabaseDocument>&, const QString& recordID,
                           const QString& formID)>
            viewRecord;
        // Imports a record archive into the current document (import and export).
        std::function<void(MainWindowController*, const QUrl&)> importArchive;
    };

    explicit Quorvel_MacAppDelegate(qv::ApplicationDefaults& defaults, Hooks hooks,
                                    QObject* parent = nullptr);
    ~Quorvel_MacAppDelegate() override;

    // The launch steps, in order; the reopening runs one main-queue turn later.
    void applicationDidFinishLaunching();

    enum class TerminateReply
    {
        TerminateNow,
        TerminateLater,
        TerminateCancel,
    };
    // Writes "last-opened-doc-ids" and queues one backup per open document. Later when
    // documents are open: the reply hook runs on the main queue once the last backup has
    // finished. A second request while one is pending is ignored (TerminateLater again).
    TerminateReply applicationShouldTerminate();
    bool isTerminating() const { return m_terminationPending; }

    // --- Launch steps ---
    void setupDefaults();
    void setupApplicationUUID();
    // Copies the bundled sample documents into the documents folder once. "samples-copied"
    // is set only when they were copied; without the bundle archive nothing is copied.
    bool copySampleDocsIfNeeded();
    void createLocalRequiredFolders();
    // Reads "last-opened-doc-ids" (and the paths kept beside them) and opens each package
    // once. Returns how many opens were asked for.
    int reopenPreviousDocuments();
    // The package of a document identifier in the documents folder, or empty.
    static QUrl packageForDocumentID(const QString& documentID);

    // --- Links, files and arguments (Quorvel_MacAppDelegate+Links.cpp) ---
    // A "quorvelz://record/view/<document>/<form>/<record>" link. False when nothing matched.
    bool handleGetURL(const QUrl& url);
    // Opens (or brings to the front) the package and, a second later, shows the record when
    // both identifiers are given.
    void openDatabaseDoc(const QUrl& packageURL, const QString& recordID, const QString& formID);
    // A form template or record archive for the current document; false for anything else or
    // without an unlocked current document.
    bool openFile(const QString& path);
    // Packages open as documents, templates and archives go to the current document, any other
    // path is refused with an alert.
    void openFiles(const QStringList& paths);
    // The command line of this process or of a later start: links, packages and files; no
    // arguments is the reopen event. Arguments that are neither existing local paths nor
    // "quorvelz" links are ignored.
    void handleArguments(const QStringList& arguments);
    // True: the caller shows the browser first when no window is visible.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // An activated user notification: keeps its user info and asks the main window to show
    // its alerts.
    void didActivateNotification(const QVariantMap& userInfo);
    QVariantMap userNotificationContent() const { return m_userNotificationContent; }
    // The content of an alert activated while no document window showed, handed once to the
    // first window's sidebar that comes on screen; empty afterwards.
    QVariantMap takePendingNotificationContent();
    // Pushes of the user's cloud account arrive here (main thread). The zone "Documents"
    // changed: the browser is asked to list again 2 seconds later, once the other device's
    // records have settled. Any other zone: every open document hears it and decides
    // whether it concerns its own sync. A push without a zone is ignored.
    void didReceiveRemoteNotification(const QVariantMap& userInfo);
    // Listens for the account's pushes; a null container stops listening.
    void registerForRemoteNotifications(std::shared_ptr<qv::CloudContainer> container);

    // --- Application menu commands ---
    void openDocument();
    void showAboutWindow();
    bool openWebPage(const QString& action);
    void emailSupport();
    static QString supportEmailBody();
    static bool validateUserInterfaceItem(const QString& action);
    bool hasSelectedLayout();

    // --- Accessors ---
    QString applicationUUID();
    QString masterKeyFromKeychain();
    bool setMasterKey(const QString& key, QVError* error = nullptr);
    MainWindowController* mainWindowController();
    // Rebuilds the current document window's Scripts menu for its selected form.
    void handleUpdateScriptsMenu();
    std::shared_ptr<QVDatabaseDocument> databaseDocument() const;
    static QString appVersion();
    static QString databaseVersion();

    // The flag pictures of the language menu's items for a country code ("CA", "MX", ...).
    static QString englishFlagImageName(const QString& country);
    static QString spanishFlagImageName(const QString& country);

    std::shared_ptr<qv::DispatchQueue> backupOperationQueue() const { return m_backupQueue; }
    // What the application plugged in (the check over the shipped wiring reads it).
    const Hooks& hooks() const { return m_hooks; }

    static inline const QString showDocsOnLaunchKey = QStringLiteral("show-docs-on-launch");
    static inline const QString addMissingFieldsKey = QStringLiteral("add_missing_fields");
    static inline const QString& migratingKey = ApplicationSettingsKeys::migratingToDocstore;
    static inline const QString samplesCopiedKey = QStringLiteral("samples-copied");
    static inline const QString lastOpenedDocIDsKey = QStringLiteral("last-opened-doc-ids");
    // Packages outside the documents folder cannot be found by identifier alone, so their
    // paths are kept too, in the order of the identifiers.
    static inline const QString lastOpenedDocPathsKey = QStringLiteral("last-opened-doc-paths");
    static inline const QString masterKeyService = QStringLiteral("Quorvel");
    static inline const QString masterKeyAccount = QStringLiteral("masterKey");

private:
    qv::ApplicationDefaults& m_defaults;
    Hooks m_hooks;
    std::shared_ptr<qv::DispatchQueue> m_backupQueue;
    QString m_applicationUUID;
    QString m_masterKey;
    QPointer<MainWindowController> m_mainWindowController;
    bool m_terminationPending = false;
    QVariantMap m_userNotificationContent;
    bool m_notificationContentPending = false;
    QPointer<QWidget> m_aboutWindow;
    std::shared_ptr<qv::CloudContainer> m_pushContainer;
};
