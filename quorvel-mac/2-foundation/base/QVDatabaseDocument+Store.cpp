// Opening and closing the document's store: the main connection on the main thread, the
// background connection on the document's serial queue.
#include "base/QVDatabaseDocument.h"

#include "scripting/QVScriptContext.h"

#include "base/QVAppNotifications.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "model/QVDocumentViews.h"
#include "model/QVModelClasses.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)

namespace {
QVDatabaseDocument::Hooks& hookSlot()
{
    static QVDatabaseDocument::Hooks hooks;
    return hooks;
}

void postOnMainQueue(const QString& name, const QVariantMap& userInfo = {})
{
    qv::DispatchQueue::main().async(
        [name, userInfo] { qv::NotificationCenter::defaultCenter().post(name, nullptr, userInfo); });
}
} // namespace

void QVDatabaseDocument::setHooks(Hooks hooks)
{
    hookSlot() = std::move(hooks);
}

const QVDatabaseDocument::Hooks& QVDatabaseDocument::hooks()
{
    return hookSlot();
}

std::shared_ptr<docstore::Database> QVDatabaseDocument::couchDatabase() const
{
    std::lock_guard lock(m_databaseLock);
    return m_couchDatabase;
}

std::shared_ptr<docstore::Database> QVDatabaseDocument::currentDatabase() const
{
    std::lock_guard lock(m_databaseLock);
    return m_currentDatabase;
}

void QVDatabaseDocument::setCurrentDatabase(const std::shared_ptr<docstore::Database>& database)
{
    std::lock_guard lock(m_databaseLock);
    m_currentDatabase = database;
}

std::shared_ptr<docstore::ModelFactory> QVDatabaseDocument::modelFactory() const
{
    std::lock_guard lock(m_databaseLock);
    return m_modelFactory;
}

void QVDatabaseDocument::startupDatabase()
{
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    // The store opens reading only its header and schema; damage its models' first reads meet
    // fails the opening as damage found before them would, so the document gets no window to
    // type into. What the connections wrote meanwhile stays out of the damaged file.
    m_opening = true;
    m_damageWhileOpening.clear();
    createManagerAtURL(m_fileURL, [weak] {
        auto self = weak.lock();
        if (!self || self->m_storeState != StoreState::Open)
            return; // locked or failed: there is nothing to load
        self->preloadModelObjects();
        if (!self->m_damageWhileOpening.isEmpty())
            return;
        self->processConflictingDocuments();
        if (const auto& process = hooks().processConflictingDocuments)
            process(*self);
    });
    m_opening = false;
    if (!m_damageWhileOpening.isEmpty() && m_storeState == StoreState::Open) {
        const QString detail = std::exchange(m_damageWhileOpening, QString());
        closeManagers();
        failOpening(QVError(docstore::kErrorDomain, docstore::kDamaged, detail));
    }
}

void QVDatabaseDocument::failOpening(const QVError& error)
{
    m_storeState = StoreState::Failed;
    m_openError = error;
    qCWarning(lcDocument).noquote()
        << QStringLiteral("Error opening Quorvel database: %1").arg(error.description());
    if (m_creatingPackage)
        return;
    postOnMainQueue(QVAppNotifications::errorOpeningDatabaseDocument,
                    {{QVAppNotifications::errorKey, QVariant::fromValue(error)},
                     {QVAppNotifications::docURLKey, m_fileURL}});
}

void QVDatabaseDocument::createManagerAtURL(const QUrl& url, const std::function<void()>& completion)
{
    if (m_storeState == StoreState::Closed) {
        if (completion)
            completion();
        return;
    }
    if (!m_couchManager) {
        m_isDatabaseEncrypted = false;
        // Only a package of ours gets a store: anything else would have one written into it.
        const QFileInfo info(url.toLocalFile());
        if (!url.isLocalFile() || !info.isDir() || info.suffix() != packageExtension) {
            failOpening(QVError(errorDomain, NotAPackageError,
                                qv::localized("“%1” is not a Quorvel document.").arg(info.fileName())));
        } else if (!Utilities::isValidDocumentID(m_documentID)) {
            failOpening(QVError(errorDomain, InvalidDocumentIDError,
                                qv::localized("The document “%1” has an invalid identifier.")
                                    .arg(info.completeBaseName())));
        } else {
            m_couchManager = std::make_unique<docstore::Manager>(info.absoluteFilePath());
            // A large store opens to its first screen without waiting for every page to be
            // read; damage found after that is told as damage met while open.
            m_couchManager->setChecksWholeFileLater(true);
            openDatabaseSetupSync(true);
        }
    }
    if (!m_backgroundCouchManager && m_couchManager && m_storeState == StoreState::Open)
        createBackgroundManager(url);
    if (completion)
        completion();
}

bool QVDatabaseDocument::openDatabaseSetupSync(bool setupSync)
{
    if (!m_couchManager)
        return false;
    const bool existed = m_couchManager->exists(m_documentID);
    QVError error = damageOfExistingStore();
    auto database = error.isSet() ? nullptr
                                  : m_couchManager->databaseNamed(m_documentID, m_encryptionKey, &error);
    // No key can open a plain document's store: what SQLite takes for encryption is damage.
    if (!database && error.domain() == docstore::kErrorDomain && error.code() == docstore::kUnauthorized &&
        isKnownToBePlain())
        error = QVError(docstore::kErrorDomain, docstore::kDamaged, error.message());
    if (!database) {
        {
            std::lock_guard lock(m_databaseLock);
            m_couchDatabase.reset();
            m_currentDatabase.reset();
        }
        if (error.code() == docstore::kUnauthorized) {
            m_isDatabaseEncrypted = true;
            m_documentIsLocked = true;
            m_storeState = StoreState::Locked;
            return false;
        }
        failOpening(error.isSet() ? error
                                  : QVError(errorDomain, StoreOpenError,
                                            qv::localized("The database could not be opened.")));
        return false;
    }
    auto factory = docstore::ModelFactory::forDatabase(database);
    {
        std::lock_guard lock(m_databaseLock);
        m_couchDatabase = database;
        m_currentDatabase = database;
        m_modelFactory = factory;
    }
    m_documentIsLocked = false;
    m_storeState = StoreState::Open;
    m_openError = QVError();
    registerModelClasses(*factory);

    auto defaults = documentDefaults();
    if (!existed && defaults) {
        // A new store starts cloud sync from nothing; the dates a downloaded copy's settings
        // bring are the other computer's.
        for (const char* key : {"BTCloudKitSyncServerChangeToken", "LastSyncSequence", "LastSyncDate",
                                "LastSyncUploadDate"})
            defaults->removeObjectForKey(QString::fromLatin1(key));
    }
    bool startSync = true;
    checkApplicationIdentity(database, &startSync);
    if (setupSync && startSync && !m_disableListenerDuringMigration) {
        if (const auto& setup = hooks().setupSync)
            setup(*this);
    }
    observeDatabase(database);
    m_damageReported = false;
    watchForDamage(database);
    emit storeDidOpen();
    return true;
}

void QVDatabaseDocument::checkApplicationIdentity(const std::shared_ptr<docstore::Database>& database,
                                                  bool* startSync)
{
    auto defaults = documentDefaults();
    if (!defaults)
        return;
    const QString installation =
        QVKeychainUtils::passwordForService(QVKeychainUtils::appService, QVKeychainUtils::appUUIDAccount);
    // A keychain that cannot be read says nothing about where the package was last opened;
    // taking it for another installation would replace the identifiers at every opening.
    if (installation.isEmpty())
        return;
    if (defaults->objectForKey(QVUserDefaults::appUUIDKey).toString() == installation)
        return;
    database->deleteLocalDocument(localSelectedPeersDocument);
    QVError error;
    if (database->replaceUUIDs(&error)) {
        defaults->setObject(installation, QVUserDefaults::appUUIDKey);
    } else {
        qCWarning(lcDocument).noquote()
            << "The database identifiers could not be replaced:" << error.description();
        *startSync = false;
    }
}

void QVDatabaseDocument::observeDatabase(const std::shared_ptr<docstore::Database>& database)
{
    // Once per connection: an unlock reopens the same connection object only when the manager
    // kept it, and must not add a second observer.
    if (m_observedDatabases.contains(database.get()))
        return;
    m_observedDatabases.insert(database.get());
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    connect(database.get(), &docstore::Database::changed, this,
            [weak](const QList<docstore::DatabaseChange>& changes, bool external) {
                auto self = weak.lock();
                if (!self)
                    return;
                self->databaseUpdated(external);
                if (const auto& updated = hooks().databaseUpdated)
                    updated(*self, changes, external);
            });
    // A CloudKit download arrives as a notification with the document as its object.
    auto& center = qv::NotificationCenter::defaultCenter();
    center.removeObserver(this, QVAppNotifications::cloudKitReceivedChanges, this);
    center.addObserver(this, QVAppNotifications::cloudKitReceivedChanges, this,
                       [weak](const qv::Notification&) {
                           if (auto self = weak.lock())
                               self->databaseUpdated(true, true);
                       });
    connect(database.get(), &QObject::destroyed, this,
            [this, key = database.get()] { m_observedDatabases.remove(key); });
}

void QVDatabaseDocument::createBackgroundManager(const QUrl&)
{
    if (!m_couchManager)
        return;
    m_backgroundCouchManager = m_couchManager->copy();
    m_docstoreQueue->sync([this] { openBackgroundDatabase(); });
}

void QVDatabaseDocument::openBackgroundDatabase()
{
    if (!m_backgroundCouchManager)
        return;
    auto open = [this] {
        QVError error;
        auto database = m_backgroundCouchManager->databaseNamed(m_documentID, m_encryptionKey, &error);
        if (database) {
            // The queue's thread runs no event loop: changes are read at each write instead.
            database->setExternalChangePollInterval(0);
            m_backgroundModelFactory = docstore::ModelFactory::forDatabase(database);
            registerModelClasses(*m_backgroundModelFactory);
            m_backgroundDatabase = database;
            m_documentIsLocked = false;
            watchForDamage(database);
            return QVError();
        }
        m_backgroundDatabase.reset();
        return error;
    };
    QVError error;
    if (m_docstoreQueue->isCurrent())
        error = open();
    else
        m_docstoreQueue->sync([&] { error = open(); });
    if (!error.isSet())
        return;
    if (error.code() == docstore::kUnauthorized) {
        m_isDatabaseEncrypted = true;
        m_documentIsLocked = true;
        return;
    }
    // Background work (saves of imports, sync) would otherwise vanish silently.
    failOpening(error);
}

void QVDatabaseDocument::preloadModelObjects()
{
    if (m_storeState != StoreState::Open)
        return;
    // A store found damaged while it opens is not read further: the opening fails.
    const auto damaged = [this] { return m_opening && !m_damageWhileOpening.isEmpty(); };
    // Categories first: the forms' category repair reads them.
    loadCategories();
    loadForms();
    if (damaged())
        return;
    buildViewsInBackgroundIfFarBehind();
    const auto db = currentDatabase();
    linkedRecordsViewInDatabase(db);
    if (damaged())
        return;
    // Every open document searches its records by full text; a hook may define the view
    // instead (tests).
    if (const auto& createFTS = hooks().createFTSViewInDatabase) {
        createFTS(*this, db);
    } else {
        QVError error;
        if (db && !QVDocumentViews::fullTextView(db, &error))
            qCWarning(lcDocument).noquote()
                << QStringLiteral("The full-text view could not be defined: %1")
                       .arg(error.description());
    }
    if (damaged())
        return;
    loadPickLists();
    loadCategoriesWithEntries();
    if (const auto& preload = hooks().preloadModelObjects)
        preload(*this);
}

void QVDatabaseDocument::closeBackgroundDatabase()
{
    if (!m_backgroundCouchManager && !m_backgroundDatabase)
        return;
    auto closeBackground = [this] {
        m_backgroundModelFactory.reset();
        if (m_backgroundDatabase)
            m_backgroundDatabase.reset();
        if (m_backgroundCouchManager)
            m_backgroundCouchManager->close();
        m_backgroundCouchManager.reset();
    };
    if (m_docstoreQueue)
        m_docstoreQueue->sync(closeBackground);
    else
        closeBackground();
}

void QVDatabaseDocument::closeManagers()
{
    closeBackgroundDatabase();
    std::shared_ptr<docstore::Database> main;
    {
        std::lock_guard lock(m_databaseLock);
        main = std::move(m_couchDatabase);
        m_currentDatabase.reset();
        m_modelFactory.reset();
    }
    if (main)
        disconnect(main.get(), nullptr, this, nullptr);
    main.reset();
    if (m_couchManager)
        m_couchManager->close();
    m_couchManager.reset();
    m_observedDatabases.clear();
}

void QVDatabaseDocument::close()
{
    if (m_storeState == StoreState::Closed)
        return;
    if (const auto& stop = hooks().stopSync)
        stop(*this);
    m_isStoppingSync = true;
    // A refresh armed before closing must not reload a closed document.
    m_databaseUpdateTimer.cancel();
    resetFormsAndCategories();
    m_uncategorized.reset();
    m_favouriteRecords.clear();
    m_alertsRecords.clear();
    m_recordsWithoutSections.clear();
    m_recordSectionTitles.clear();
    if (const auto& reset = hooks().resetFormsAndCategories)
        reset(*this);
    tearDownPeerSync();
    // The cloud manager reads the store; it goes with it, hooks or not.
    stopCloudKitSync();
    closeManagers();
    QVScriptContext::releaseContextForDocument(this);
    {
        std::lock_guard lock(m_settingsLock);
        m_documentDefaults.reset();
    }
    m_storeState = StoreState::Closed;
    emit storeDidClose();
    postOnMainQueue(QVAppNotifications::databaseDocumentClosed);
    releaseMainWindowController();
}
