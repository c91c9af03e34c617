/*
 * Ties a document object to its package on disk, from reading or creating the settings to making
 * and dropping the window. An existing package passes through initWithFileURL and readSettings,
 * which settle the identifier that names the store; a new one gets its folder, settings and store
 * from saveToURL, in that order, since each step uses the one before. The settings pointer and the
 * calendar store each have a lock of their own, while the window is held by a guarded pointer that
 * turns null when the window is destroyed. The window factory and the test fault are shared by the
 * whole process.
 */
#include "base/QVDatabaseDocument.h"
#include "base/DocumentSync.h"
#include "base/DocumentWindow.h"
#include "base/QVStack.h"
#include "calendar/CalendarEventStore.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "model/QVBaseModel.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/Manager.h"


#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcDocument, "quorvel.document")

namespace {
const QString kStoreSuffix = QStringLiteral(".docstore");

// Applies to every document in the process and stays set until it is replaced, so a test must
// clear it before the next saveToURL.
QString g_creationFault;

// The static lives inside the function, so it is built on the first call and can be set from other
// static initialisers whatever their order.
QVDatabaseDocument::WindowControllerFactory& windowControllerFactory()
{
    static QVDatabaseDocument::WindowControllerFactory factory;
    return factory;
}

bool isPackageFolder(const QFileInfo& info)
{
    // isDir follows symbolic links, so a link to a package would pass without the isSymLink test.
    // The extension is compared with case.
    return info.exists() && info.isDir() && !info.isSymLink() &&
           info.suffix() == QVDatabaseDocument::packageExtension;
}

// The identifiers of the stores inside a package ("db-….docstore" folders).
QStringList storeIdentifiers(const QString& packagePath)
{
    QStringList ids;
    const QStringList entries =
        QDir(packagePath).entryList({QStringLiteral("*") + kStoreSuffix}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // Cutting the suffix leaves the folder's base name: "db-1.docstore" gives "db-1". Names
        // that are not valid identifiers are then dropped, so a stray folder does not count as a
        // store in readSettings.
        const QString id = entry.chopped(kStoreSuffix.size());
        if (Utilities::isValidDocumentID(id))
            ids.append(id);
    }
    return ids;
}
} // namespace

QVDatabaseDocument::QVDatabaseDocument(const QUrl& url)
    : m_fileURL(url), m_docstoreQueue(qv::DispatchQueue::serial(QStringLiteral("DOCSTORE_TRANSACTION_QUEUE")))
{
    // No shared pointer owns the object during construction, so nothing called from here can use
    // shared_from_this. The sync is made last, when the selection stack already exists.
    m_selectionStack = QVStack::stack();
    observeScriptConsole();
    makeSync();
}

QVDatabaseDocument::~QVDatabaseDocument()
{
    // The nearby listener serves the store of the main manager, so sync has to stop before
    // closeManagers takes that manager away.
    tearDownPeerSync();
    stopCloudKitSync();
    closeManagers();
    // The window may have been destroyed already; the guarded pointer is null then, which prevents
    // a second deletion.
    if (m_mainWindowController)
        delete m_mainWindowController.data();
}

std::shared_ptr<QVDatabaseDocument> QVDatabaseDocument::initWithFileURL(const QUrl& url,
                                                                        QVError* error)
{
    if (!url.isLocalFile()) {
        QVError::set(error, errorDomain, NotAPackageError,
                     qv::localized("The document must be a file on this computer."));
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it. The shared pointer must exist
    // before anyone calls makeWindowControllers, which needs shared_from_this.
    std::shared_ptr<QVDatabaseDocument> document(new QVDatabaseDocument(url));
    const QFileInfo info(url.toLocalFile());
    if (info.exists()) {
        if (isPackageFolder(info)) {
            if (!document->readSettings(error))
                return nullptr;
        }
        // Any other existing path (the documents folder, for a document that a migration
        // saves to a package of its own) gets no settings until saveToURL makes the package.
    }
    return document;
}

// Works on local values and assigns the members only once the identifier has proved valid, so a
// failure leaves the document's settings and identifier as they were.
bool QVDatabaseDocument::readSettings(QVError* error)
{
    const QString packagePath = m_fileURL.toLocalFile();
    const QString settingsPath = QDir(packagePath).filePath(QVUserDefaults::fileName);
    // Asked before the settings object is made, so the answer describes the package as it was
    // found.
    const bool hadSettings = QFileInfo::exists(settingsPath);
    auto defaults = std::make_shared<QVUserDefaults>(QUrl::fromLocalFile(settingsPath));
    if (!hadSettings) {
        // A package that lost its settings keeps its records: take the identifier of its one
        // store instead of the new one the settings just made up.
        const QStringList stores = storeIdentifiers(packagePath);
        // With no store there is nothing to adopt, and with two or more there is no telling which
        // one belongs to the document; the made-up identifier stays in both cases.
        if (stores.size() == 1)
            defaults->setObject(stores.first(), QVUserDefaults::docIDKey);
    }
    const QString documentID = defaults->objectForKey(QVUserDefaults::docIDKey).toString();
    if (!Utilities::isValidDocumentID(documentID)) {
        return QVError::set(error, errorDomain, InvalidDocumentIDError,
                            qv::localized("The document “%1” has an invalid identifier.")
                                .arg(QFileInfo(packagePath).completeBaseName()));
    }
    std::lock_guard lock(m_settingsLock);
    m_documentDefaults = std::move(defaults);
    m_documentID = documentID;
    return true;
}

std::shared_ptr<QVUserDefaults> QVDatabaseDocument::documentDefaults() const
{
    // The caller gets its own shared pointer, so the settings it holds stay alive even if
    // saveToURL drops them from the document meanwhile.
    std::lock_guard lock(m_settingsLock);
    return m_documentDefaults;
}

std::shared_ptr<qv::CalendarEventStore> QVDatabaseDocument::calendarEventStore() const
{
    // The lock is held while the store is made, so two threads asking at once get the same one.
    std::lock_guard lock(m_calendarEventStoreLock);
    if (!m_calendarEventStore)
        m_calendarEventStore = std::make_shared<qv::CalendarEventStore>(
            qv::CalendarEventStore::defaultEventsFolder(), qv::CalendarEventStore::defaultRemindersFolder());
    return m_calendarEventStore;
}

void QVDatabaseDocument::setCalendarEventStore(std::shared_ptr<qv::CalendarEventStore> store)
{
    // A null store makes the next calendarEventStore call build the default one again.
    std::lock_guard lock(m_calendarEventStoreLock);
    m_calendarEventStore = std::move(store);
}

// Only the last extension is removed: "Plan 2.5.quorvel" shows as "Plan 2.5", and "In:Out.quorvel"
// as "In/Out".
QString QVDatabaseDocument::displayName() const
{
    // A colon on disk stands for a slash the user typed.
    return QFileInfo(m_fileURL.toLocalFile()).completeBaseName().replace(QLatin1Char(':'),
                                                                         QLatin1Char('/'));
}

void QVDatabaseDocument::saveToURL(const QUrl& url, const SaveCompletion& completion)
{
    auto finish = [&](const QVError& error) {
        if (completion)
            completion(error);
    };
    m_fileURL = url;
    // A manager means the package already exists, so only the models are saved and none of the
    // creation steps below run.
    if (m_couchManager) {
        QVError error;
        if (auto db = currentDatabase())
            QVBaseModel::saveAllModelsInDatabase(db, &error);
        finish(error);
        return;
    }

    // Cleaning removes a trailing slash, with which the file name, and so the suffix, would be
    // empty.
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QFileInfo info(path);
    if (!url.isLocalFile() || info.suffix() != packageExtension) {
        finish(QVError(errorDomain, NotAPackageError,
                       qv::localized("A document must be saved as a “.quorvel” package.")));
        return;
    }
    // These failures return without calling abandon, which deletes the folder: an existing
    // document of that name must survive. mkdir makes one level only, so a missing parent fails
    // here too. The file info caches its answer, so the message reflects the state before mkdir.
    if (info.exists() || !QDir().mkdir(path)) {
        finish(QVError(errorDomain, PackageCreationError,
                       info.exists()
                           ? qv::localized("A document named “%1” already exists.")
                                 .arg(info.completeBaseName())
                           : qv::localized("The document “%1” could not be created in its folder.")
                                 .arg(info.completeBaseName())));
        return;
    }

    // From here on a failure removes what was made, so no half-made package is ever opened.
    auto abandon = [&](const QVError& error) {
        // The connections close first, so the folder is not removed under an open store.
        closeManagers();
        m_storeState = StoreState::Failed;
        m_openError = error;
        QDir(path).removeRecursively();
        std::lock_guard lock(m_settingsLock);
        m_documentDefaults.reset();
        m_documentID.clear();
        finish(error);
    };
    if (g_creationFault == QLatin1String("attachments") || !QDir(path).mkpath(attachmentsFolderName)) {
        abandon(QVError(errorDomain, PackageCreationError,
                        qv::localized("The attachments folder of “%1” could not be created.")
                            .arg(info.completeBaseName())));
        return;
    }
    auto defaults = std::make_shared<QVUserDefaults>(
        QUrl::fromLocalFile(QDir(path).filePath(QVUserDefaults::fileName)));
    if (g_creationFault == QLatin1String("settings") || !defaults->saveDefaults()) {
        abandon(QVError(errorDomain, PackageCreationError,
                        qv::localized("The settings of “%1” could not be written.")
                            .arg(info.completeBaseName())));
        return;
    }
    {
        // The block releases the lock before setupDocumentDefaultProperties, which takes the same
        // non-recursive mutex through documentDefaults and would otherwise deadlock. The settings
        // must be assigned by then, or that method returns without doing anything.
        std::lock_guard lock(m_settingsLock);
        m_documentDefaults = defaults;
        m_documentID = defaults->objectForKey(QVUserDefaults::docIDKey).toString();
    }
    setupDocumentDefaultProperties();
    // The settings file was written with the good identifier; only the copy in memory is spoiled,
    // so the fault concerns the store step alone.
    if (g_creationFault == QLatin1String("store"))
        m_documentID = QStringLiteral("db-invalid");
    m_creatingPackage = true;
    createManagerAtURL(QUrl::fromLocalFile(path), {});
    m_creatingPackage = false;
    // No completion is passed to createManagerAtURL, so the state it leaves behind is the only
    // sign of success. The general message serves when it recorded no error.
    if (m_storeState != StoreState::Open) {
        abandon(m_openError.isSet()
                    ? m_openError
                    : QVError(errorDomain, StoreOpenError,
                              qv::localized("The database of “%1” could not be created.")
                                  .arg(info.completeBaseName())));
        return;
    }
    // The user made this document here: its scripts may use the network and its own files.
    defaults->setObject(true, scriptsTrustedKey);
    finish(QVError());
}

void QVDatabaseDocument::setCreationFaultForTesting(const QString& step)
{
    g_creationFault = step;
}

void QVDatabaseDocument::setMissingImportExportSettings(QVUserDefaults& defaults)
{
    const QString utf8 = qv::localized("Unicode (UTF-8)");
    defaults.registerDefaults({
        {QStringLiteral("import_file_encoding"), utf8},
        {QStringLiteral("export_file_encoding"), utf8},
        {QStringLiteral("import_date_format"), QStringLiteral("MM/dd/yyyy")},
        {QStringLiteral("import_delimiter"), QStringLiteral(",")},
        {QStringLiteral("export_date_format"), QStringLiteral("MM/dd/yyyy")},
        {QStringLiteral("export_time_format"), QStringLiteral("h:mm a")},
        {QStringLiteral("export_line_ending"), QStringLiteral("LF")},
        {QStringLiteral("export_delimiter"), QStringLiteral(",")},
    });
}

void QVDatabaseDocument::registerWindowDefaults(QVUserDefaults& defaults, const QVariantMap& more)
{
    // These are candidates, used only for keys not stored yet. The daily sync time is the moment
    // of the call, so a document keeps the one from when the key was first filled in.
    QVariantMap settings{
        {QStringLiteral("layout-inspector-visible"), false},
        {QStringLiteral("layout-inspector-properties-expanded"), false},
        {QStringLiteral("fields-inspector-properties-expanded"), false},
        {QStringLiteral("snap-to-others-enabled"), true},
        {QStringLiteral("main-divider-position"), qlonglong(270)},
        {QStringLiteral("main-divider-collapsed"), false},
        {QStringLiteral("form-inspector-visible"), false},
        {QStringLiteral("display-all-forms"), true},
        {QStringLiteral("sync-hourly-at"), qlonglong(0)},
        {QStringLiteral("sync-schedule"), QStringLiteral("manual")},
        {QStringLiteral("cloud-service"), QStringLiteral("no-sync")},
        {QStringLiteral("sync-daily-at"), qv::Scheduler::current().now()},
        {QStringLiteral("ruler-units"), QStringLiteral("Inches")},
    };
    // On a key present in both maps the caller's value wins: a "ruler-units" in more replaces
    // "Inches".
    settings.insert(more);
    // Each default that was missing is written as it is set; an unchanged file is not written
    // again (a synchronous write and flush on every opening).
    defaults.registerDefaults(settings);
    setMissingImportExportSettings(defaults);
    // Zero counts as not set, so a stored 0 also becomes 30, while 5 stays 5.
    if (defaults.integerForKey(QStringLiteral("recent-backups-count")) == 0)
        defaults.setInteger(30, QStringLiteral("recent-backups-count"));
}

void QVDatabaseDocument::setupDocumentDefaultProperties()
{
    auto defaults = documentDefaults();
    if (!defaults)
        return;
    registerWindowDefaults(*defaults, {
        {QStringLiteral("text-inspector-visible"), true},
        {QStringLiteral("show-edit-button"), false},
        {QStringLiteral("show-all-forms"), true},
        {QStringLiteral("add_missing_fields"), true},
        {QStringLiteral("bar-tint-colour"), QStringLiteral("0xFF0061FC")},
        {QStringLiteral("tint-colour"), QStringLiteral("0xFFFFFFFF")},
        {QStringLiteral("layout_item_create_label"), true},
        {QStringLiteral("font_family_list_first_row"), QStringLiteral("HelveticaNeue-Medium")},
        {QStringLiteral("file-server-type"), QStringLiteral("webdav")},
    });
    // Both an unset port and 8021 become 8080; another stored port, such as 9000, is kept.
    const qint64 port = defaults->integerForKey(QStringLiteral("file-server-port-number"));
    if (port == 0 || port == 8021)
        defaults->setInteger(8080, QStringLiteral("file-server-port-number"));
    // The marker makes this happen once per document, so a later choice to make records read-only
    // is not reset to true at the next call.
    if (!defaults->objectForKey(QStringLiteral("record-is-editable-stored")).isValid()) {
        defaults->setBool(true, QStringLiteral("record-is-editable"));
        defaults->setObject(QStringLiteral("yes"), QStringLiteral("record-is-editable-stored"));
    }
}

void QVDatabaseDocument::setWindowControllerFactory(WindowControllerFactory factory)
{
    // Affects later makeWindowControllers calls only; a window already made stays.
    windowControllerFactory() = std::move(factory);
}

void QVDatabaseDocument::makeWindowControllers()
{
    if (m_mainWindowController)
        return;
    // An empty factory tests false and is skipped, since calling it would throw.
    if (const auto& factory = windowControllerFactory())
        m_mainWindowController = factory(shared_from_this());
}

DocumentWindow* QVDatabaseDocument::mainWindowController() const
{
    return m_mainWindowController;
}

void QVDatabaseDocument::showWindows()
{
    if (m_mainWindowController)
        m_mainWindowController->showWindow();
}

void QVDatabaseDocument::releaseMainWindowController()
{
    // Deletion waits for the event loop, but the pointer is cleared at once, so the destructor
    // will not delete the window again and makeWindowControllers can make a new one straight away.
    if (m_mainWindowController)
        m_mainWindowController->deleteLater();
    m_mainWindowController = nullptr;
}

bool QVDatabaseDocument::validateCommand(const QString& id, CommandState& state)
{
    Q_UNUSED(id);
    Q_UNUSED(state);
    // The document claims no command and leaves the state untouched.
    return false;
}

QVResponder* QVDatabaseDocument::nextResponder() const
{
    return ResponderChain::applicationResponder();
}
