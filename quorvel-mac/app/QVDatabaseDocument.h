#pragma once

#include "app/QVResponder.h"
#include "foundation/QVError.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <mutex>

class MainWindowController;
class QVStack;
class QVUserDefaults;

namespace docstore {
class Database;
struct DatabaseChange;
class Manager;
class ModelFactory;
} // namespace docstore

namespace qv {
class DispatchQueue;
}

// One open database document: a folder package "<name>.quorvel" holding
// "DocumentProperties.plist", "Attachments/" and the store named by the document identifier.
// Made by QVDocumentController; the main window opens the store once it has loaded, and
// closing the window closes it. The document is never dirty: every edit is saved to the store
// at once by the screen that made it.
//
// Main thread, except the background connection, which lives on `docstoreQueue()`.
class QVDatabaseDocument : public QObject,
                           public QVResponder,
                           public std::enable_shared_from_this<QVDatabaseDocument>
{
    Q_OBJECT
public:
    static inline const QString documentType = QStringLiteral("com.brimlow.quorvel.data");
    static inline const QString packageExtension = QStringLiteral("quorvel");
    static inline const QString attachmentsFolderName = QStringLiteral("Attachments");
    static inline const QString errorDomain = QStringLiteral("QVDatabaseDocument");
    enum ErrorCode
    {
        NotAPackageError = 1,
        InvalidDocumentIDError = 2,
        PackageCreationError = 3,
        StoreOpenError = 4,
    };

    // The document for a package URL. An existing package ("<name>.quorvel" folder) has its
    // settings read (a package that lost its settings file adopts the identifier of its one
    // store); any other URL makes a document with no settings yet, which saveToURL turns into
    // a new package. Nothing is written here. Null, with the error, when the URL names
    // something that is not a package folder, or the settings hold an invalid identifier.
    static std::shared_ptr<QVDatabaseDocument> initWithFileURL(const QUrl& url,
                                                               QVError* error = nullptr);
    ~QVDatabaseDocument() override;

    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl& url) { m_fileURL = url; }
    QString displayName() const;
    // "db-" and 32 hexadecimal digits; empty until the document has settings.
    QString documentID() const { return m_documentID; }
    std::shared_ptr<QVUserDefaults> documentDefaults() const;

    // The window's selection stack, made empty with the document.
    std::shared_ptr<QVStack> selectionStack() const { return m_selectionStack; }

    // --- Saving (never dirty, never autosaved) ---
    bool isDocumentEdited() const { return false; }
    bool hasUnautosavedChanges() const { return false; }
    bool hasUndoManager() const { return false; }
    using SaveCompletion = std::function<void(const QVError& error)>;
    // With an open store: saves every changed model. Otherwise makes the package at `url`:
    // the folder (its parent must exist), "Attachments", the settings with the default
    // settings, and the store, which it opens. When any part fails the half-made package is
    // removed and the completion gets the error. The completion runs before this returns.
    void saveToURL(const QUrl& url, const SaveCompletion& completion);
    void setupDocumentDefaultProperties();

    // --- Windows ---
    void makeWindowControllers();
    void showWindows();
    MainWindowController* mainWindowController() const;
    // Drops the main window controller (deleted later: it may be calling).
    void releaseMainWindowController();

    // --- The store (QVDatabaseDocument+Store.cpp) ---
    enum class StoreState
    {
        NotOpened,
        Open,
        Locked,
        Failed,
        Closed
    };
    StoreState storeState() const { return m_storeState; }
    // The error of the last failed opening.
    QVError openError() const { return m_openError; }
    // Opens the store with `encryptionKey()`, then preloads the model (unless locked) and
    // resolves conflicts. Called once by the main window after it has loaded.
    void startupDatabase();
    void createManagerAtURL(const QUrl& url, const std::function<void()>& completion);
    bool openDatabaseSetupSync(bool setupSync);
    void createBackgroundManager(const QUrl& url);
    void openBackgroundDatabase();
    void preloadModelObjects();
    // Closes both connections, posts "QVDatabaseDocumentClosed" and drops the main window
    // controller. Safe before an opening and more than once.
    void close();

    bool isDatabaseEncrypted() const { return m_isDatabaseEncrypted; }
    bool documentIsLocked() const { return m_documentIsLocked; }
    QString encryptionKey() const { return m_encryptionKey; }
    void setEncryptionKey(const QString& key) { m_encryptionKey = key; }
    bool disableListenerDuringMigration() const { return m_disableListenerDuringMigration; }
    void setDisableListenerDuringMigration(bool v) { m_disableListenerDuringMigration = v; }

    std::shared_ptr<docstore::Database> couchDatabase() const;
    std::shared_ptr<docstore::Database> currentDatabase() const;
    void setCurrentDatabase(const std::shared_ptr<docstore::Database>& database);
    std::shared_ptr<docstore::ModelFactory> modelFactory() const;
    // For work inside docstoreQueue() only.
    std::shared_ptr<docstore::Database> backgroundDatabase() const { return m_backgroundDatabase; }
    std::shared_ptr<qv::DispatchQueue> docstoreQueue() const { return m_docstoreQueue; }

    // What later work plugs into the store's life: loading forms and caches, dropping them,
    // merging conflicts, reacting to changes, and the sync services. Each may be empty.
    struct Hooks
    {
        std::function<void(QVDatabaseDocument&)> preloadModelObjects;
        std::function<void(QVDatabaseDocument&)> resetFormsAndCategories;
        std::function<void(QVDatabaseDocument&)> processConflictingDocuments;
        std::function<void(QVDatabaseDocument&, const QList<docstore::DatabaseChange>&, bool)>
            databaseUpdated;
        std::function<void(QVDatabaseDocument&)> startSync; // listener, peers, provider
        std::function<void(QVDatabaseDocument&)> stopSync;
    };
    static void setHooks(Hooks hooks);
    static const Hooks& hooks();

    bool validateCommand(const QString& id, CommandState& state) override;
    QVResponder* nextResponder() const override;

    // Makes the named step of saveToURL fail ("attachments", "settings" or "store"), so tests
    // see what a failure leaves behind; empty turns it off.
    static void setCreationFaultForTesting(const QString& step);

    static inline const QString localSelectedPeersDocument = QStringLiteral("selected-peers");

signals:
    void storeDidOpen();
    void storeDidClose();

private:
    explicit QVDatabaseDocument(const QUrl& url);
    bool readSettings(QVError* error);
    void closeManagers();
    void failOpening(const QVError& error);
    void observeDatabase(const std::shared_ptr<docstore::Database>& database);
    void checkApplicationIdentity(const std::shared_ptr<docstore::Database>& database,
                                  bool* startSync);

    QUrl m_fileURL;
    QString m_documentID;
    std::shared_ptr<QVUserDefaults> m_documentDefaults;
    mutable std::mutex m_settingsLock;
    std::shared_ptr<QVStack> m_selectionStack;

    std::unique_ptr<docstore::Manager> m_couchManager;
    std::unique_ptr<docstore::Manager> m_backgroundCouchManager; // used on m_docstoreQueue
    std::shared_ptr<docstore::Database> m_couchDatabase;
    std::shared_ptr<docstore::Database> m_currentDatabase;
    std::shared_ptr<docstore::Database> m_backgroundDatabase; // used on m_docstoreQueue
    std::shared_ptr<docstore::ModelFactory> m_modelFactory;
    std::shared_ptr<docstore::ModelFactory> m_backgroundModelFactory;
    std::shared_ptr<qv::DispatchQueue> m_docstoreQueue;
    QSet<const docstore::Database*> m_observedDatabases;
    mutable std::mutex m_databaseLock;

    QString m_encryptionKey;
    bool m_isDatabaseEncrypted = false;
    bool m_documentIsLocked = false;
    bool m_disableListenerDuringMigration = false;
    bool m_isStoppingSync = false;
    StoreState m_storeState = StoreState::NotOpened;
    bool m_creatingPackage = false; // saveToURL reports its failures itself
    QVError m_openError;

    QPointer<MainWindowController> m_mainWindowController;
};
