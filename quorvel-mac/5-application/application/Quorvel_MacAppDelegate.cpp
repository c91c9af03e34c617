#include "application/Quorvel_MacAppDelegate.h"

#include "legacystore/model/QVEncryptedValueTransformer.h"

#include "base/DocumentsFolder.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/QVAppNotifications.h"
#include "base/QueueCompletion.h"
#include "cloud/CloudDatabase.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "formats/ZipPackage.h"
#include "mainwindow/MainWindowController.h"
#include "notifications/UserNotificationCenter.h"
#include "utilities/LocaleUtilities.h"
#include "utilities/QVConstants.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/Utilities.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+Identifiers.h"
#include "utilities/Utilities.h"
#include "utilities/ValueTransformer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QHash>
#include <QtCore/QtDebug>

namespace {

// Writes the archive's top-level items (the sample packages) into `folder`. An item that
// exists there already is left whole, never mixed with the archive's files; each new one is
// written beside it under a temporary name and renamed into place once complete, so a failed
// copy leaves nothing half-made to block the next try. Entry names are confined to the folder
// (ZipPackage drops unsafe ones).
bool extractWithoutOverwriting(const QString& archivePath, const QString& folder, QVError* error)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly)) {
        QVError::set(error, QStringLiteral("Quorvel"), 1, file.errorString());
        return false;
    }
    const auto entries = ZipPackage::readAll(file.readAll(), error);
    if (!entries)
        return false;
    // The samples are copied before the launch makes the documents folder.
    if (!QDir().mkpath(folder)) {
        QVError::set(error, QStringLiteral("Quorvel"), 2, QStringLiteral("Cannot create %1").arg(folder));
        return false;
    }
    const QDir root(folder);
    QStringList items;
    QHash<QString, QList<const ZipPackage::Entry*>> byItem;
    for (const ZipPackage::Entry& entry : *entries) {
        const QString item = entry.name.section(QLatin1Char('/'), 0, 0);
        if (!byItem.contains(item))
            items.append(item);
        byItem[item].append(&entry);
    }
    for (const QString& item : items) {
        if (QFileInfo::exists(root.filePath(item)))
            continue;
        QTemporaryDir staging(root.filePath(QStringLiteral(".sample-XXXXXX")));
        if (!staging.isValid()) {
            QVError::set(error, QStringLiteral("Quorvel"), 2,
                         QStringLiteral("Cannot write in %1").arg(folder));
            return false;
        }
        const QDir target(staging.path());
        for (const ZipPackage::Entry* entry : byItem.value(item)) {
            const QString path = target.filePath(entry->name);
            if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
                QVError::set(error, QStringLiteral("Quorvel"), 2,
                             QStringLiteral("Cannot create the folder of %1").arg(entry->name));
                return false;
            }
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(entry->data) != entry->data.size() ||
                !out.commit()) {
                QVError::set(error, QStringLiteral("Quorvel"), 3, out.errorString());
                return false;
            }
        }
        // A zip keeps no empty folders; every package has its attachments folder.
        if (item.endsWith(QLatin1Char('.') + QVDatabaseDocument::packageExtension)) {
            QDir(target.filePath(item)).mkpath(QVDatabaseDocument::attachmentsFolderName);
            // The shipped sample carries one identifier for every installation: this copy gets
            // its own, or two people's copies would meet as one database when they sync.
            if (!Utilities::giveDocumentNewIdentity(target.filePath(item), error))
                return false;
        }
        if (!QDir().rename(target.filePath(item), root.filePath(item))) {
            QVError::set(error, QStringLiteral("Quorvel"), 3,
                         QStringLiteral("Cannot move %1 into %2").arg(item, folder));
            return false;
        }
    }
    return true;
}

} // namespace

Quorvel_MacAppDelegate::Quorvel_MacAppDelegate(qv::ApplicationDefaults& defaults, Hooks hooks,
                                               QObject* parent)
    : QObject(parent), m_defaults(defaults), m_hooks(std::move(hooks))
{
    if (!m_hooks.replyToApplicationShouldTerminate)
        m_hooks.replyToApplicationShouldTerminate = [] { QCoreApplication::quit(); };
}

Quorvel_MacAppDelegate::~Quorvel_MacAppDelegate()
{
    registerForRemoteNotifications(nullptr);
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

void Quorvel_MacAppDelegate::registerForRemoteNotifications(std::shared_ptr<qv::CloudContainer> container)
{
    if (m_pushContainer)
        m_pushContainer->setRemoteNotificationHandler(nullptr);
    m_pushContainer = std::move(container);
    if (!m_pushContainer)
        return;
    QPointer<Quorvel_MacAppDelegate> weak(this);
    m_pushContainer->setRemoteNotificationHandler([weak](const QVariantMap& userInfo) {
        qv::DispatchQueue::main().async([weak, userInfo] {
            if (weak)
                weak->didReceiveRemoteNotification(userInfo);
        });
    });
}

void Quorvel_MacAppDelegate::didReceiveRemoteNotification(const QVariantMap& userInfo)
{
    const QString zone = userInfo.value(QStringLiteral("zoneName")).toString();
    if (zone.isEmpty())
        return;
    if (zone == QLatin1String("Documents")) {
        qv::after(std::chrono::seconds(2), this, [] {
            qv::NotificationCenter::defaultCenter().post(QVAppNotifications::syncDocumentsUpdated);
        });
        return;
    }
    for (const auto& document : QVDocumentController::shared().documents())
        if (document)
            document->handleRemoteNotificationInfo(userInfo);
}

void Quorvel_MacAppDelegate::applicationDidFinishLaunching()
{
    // One backup at a time: backups of several documents share the disk and the backups folder.
    m_backupQueue = qv::DispatchQueue::serial(QStringLiteral("Quorvel Backup Queue"));
    Utilities::clearTmpDirectory();
    qInfo().noquote() << QStringLiteral("I'm up");
    setupDefaults();
    createLocalRequiredFolders();
    ValueTransformer::registerStandardValueTransformers();
    // Bindings of the previous version's encrypted values find it by name.
    QVEncryptedValueTransformer::registerByName();
    // The record list announces a new form; the front window's Scripts menu lists its scripts.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("QVUpdateScriptsMenuNotification"), nullptr,
        [this](const qv::Notification&) { handleUpdateScriptsMenu(); });
    if (auto center = qv::UserNotificationCenter::shared()) {
        connect(center.get(), &qv::UserNotificationCenter::activated, this,
                [this](const QString&, const QVariantMap& userInfo) { didActivateNotification(userInfo); });
    }

    // The browser is shown when asked for; when it is not, the reopening below shows it if
    // nothing reopens, so a launch never ends with no window at all.
    const bool showBrowser = m_defaults.boolForKey(showDocsOnLaunchKey);
    if (showBrowser && m_hooks.showDatabasesWindow)
        m_hooks.showDatabasesWindow();

    QPointer<Quorvel_MacAppDelegate> self(this);
    qv::DispatchQueue::main().async([self, showBrowser] {
        if (!self)
            return;
        const int reopened = self->reopenPreviousDocuments();
        if (reopened == 0 && !showBrowser && self->m_hooks.showDatabasesWindow)
            self->m_hooks.showDatabasesWindow();
    });
}

void Quorvel_MacAppDelegate::setupDefaults()
{
    setupApplicationUUID();
    m_defaults.registerDefaults({{showDocsOnLaunchKey, true}, {addMissingFieldsKey, true}});
    m_defaults.setBool(false, migratingKey);
    copySampleDocsIfNeeded();
}

void Quorvel_MacAppDelegate::setupApplicationUUID()
{
    if (!StringExtensions::isEmptyString(applicationUUID()))
        return;
    const QString identifier = Utilities::uniqueString();
    if (QVKeychainUtils::setPassword(identifier, QVKeychainUtils::appService,
                                     QVKeychainUtils::appUUIDAccount))
        m_applicationUUID = identifier;
}

bool Quorvel_MacAppDelegate::copySampleDocsIfNeeded()
{
    if (m_defaults.boolForKey(samplesCopiedKey))
        return false;
    const QString archive = qv::Bundle::pathForResource(QStringLiteral("Sample Forms"),
                                                        QStringLiteral("zip"));
    if (archive.isEmpty()) {
        qInfo().noquote() << QStringLiteral("No sample documents to copy");
        return false;
    }
    QVError error;
    if (!extractWithoutOverwriting(archive, DocumentsFolder::path(), &error)) {
        // Left unset so the next launch tries again.
        qWarning().noquote() << QStringLiteral("The sample documents were not copied: %1")
                                    .arg(error.message());
        return false;
    }
    m_defaults.setBool(true, samplesCopiedKey);
    return true;
}

void Quorvel_MacAppDelegate::createLocalRequiredFolders()
{
    DocumentsFolder::ensureExists();
    QDir().mkpath(QVConstants::backupsFolderPath());
}

int Quorvel_MacAppDelegate::reopenPreviousDocuments()
{
    const QVariantList ids = m_defaults.arrayForKey(lastOpenedDocIDsKey);
    const QVariantList paths = m_defaults.arrayForKey(lastOpenedDocPathsKey);
    QSet<QString> opened;
    int asked = 0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString documentID = ids.at(i).toString();
        if (!Utilities::isValidDocumentID(documentID) || opened.contains(documentID))
            continue;
        QUrl url;
        // The kept path first, but only while that package still carries the identifier:
        // a package moved away and another put in its place must not open instead.
        if (i < paths.size()) {
            const QUrl kept = QUrl::fromLocalFile(paths.at(i).toString());
            const auto properties = Utilities::propertiesForFileAtURL(kept);
            if (properties && properties->value(QStringLiteral("QVDocID")).toString() == documentID)
                url = kept;
        }
        if (url.isEmpty())
            url = packageForDocumentID(documentID);
        if (url.isEmpty())
            continue;
        opened.insert(documentID);
        ++asked;
        QVDocumentController::shared().openDocumentWithContentsOfURL(
            url, true, [](std::shared_ptr<QVDatabaseDocument>, bool, const QVError&) {});
    }
    return asked;
}

QUrl Quorvel_MacAppDelegate::packageForDocumentID(const QString& documentID)
{
    if (!Utilities::isValidDocumentID(documentID))
        return {};
    const QUrl found = Utilities::fileURLForDatabaseDocumentID(documentID);
    if (!found.isEmpty())
        return found;
    // The browser's folder can be set apart from the standard one (a setting, or tests).
    const QDir folder(DocumentsFolder::path());
    for (const QFileInfo& entry : folder.entryInfoList({QStringLiteral("*.quorvel")}, QDir::Dirs)) {
        const auto properties = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(entry.filePath()));
        if (!entry.isSymLink() && properties &&
            properties->value(QStringLiteral("QVDocID")).toString() == documentID)
            return QUrl::fromLocalFile(entry.absoluteFilePath());
    }
    return {};
}

Quorvel_MacAppDelegate::TerminateReply Quorvel_MacAppDelegate::applicationShouldTerminate()
{
    if (m_terminationPending)
        return TerminateReply::TerminateLater;

    QVariantList ids;
    QVariantList paths;
    const auto documents = QVDocumentController::shared().documents();
    if (!m_backupQueue)
        m_backupQueue = qv::DispatchQueue::serial(QStringLiteral("Quorvel Backup Queue"));
    for (const auto& document : documents) {
        if (document->documentID().isEmpty())
            continue;
        ids.append(document->documentID());
        paths.append(document->fileURL().toLocalFile());
        // The task holds the document, so a window closed meanwhile cannot pull it away.
        if (m_hooks.backupOnQuit) {
            auto backup = m_hooks.backupOnQuit;
            m_backupQueue->async([backup, document] { backup(document); });
        }
    }
    m_defaults.setObject(ids, lastOpenedDocIDsKey);
    m_defaults.setObject(paths, lastOpenedDocPathsKey);

    if (documents.empty())
        return TerminateReply::TerminateNow;
    m_terminationPending = true;
    QPointer<Quorvel_MacAppDelegate> self(this);
    auto reply = m_hooks.replyToApplicationShouldTerminate;
    qv::setCompletion(m_backupQueue, [self, reply] {
        if (self)
            reply();
    });
    return TerminateReply::TerminateLater;
}

QString Quorvel_MacAppDelegate::applicationUUID()
{
    if (m_applicationUUID.isEmpty())
        m_applicationUUID = QVKeychainUtils::passwordForService(QVKeychainUtils::appService,
                                                                QVKeychainUtils::appUUIDAccount);
    return m_applicationUUID;
}

QString Quorvel_MacAppDelegate::masterKeyFromKeychain()
{
    if (m_masterKey.isEmpty())
        m_masterKey = QVKeychainUtils::passwordForService(masterKeyService, masterKeyAccount);
    return m_masterKey;
}

bool Quorvel_MacAppDelegate::setMasterKey(const QString& key, QVError* error)
{
    m_masterKey.clear();
    return QVKeychainUtils::setPassword(key, masterKeyService, masterKeyAccount, error);
}

void Quorvel_MacAppDelegate::handleUpdateScriptsMenu()
{
    if (MainWindowController* controller = mainWindowController())
        controller->updateScriptsMenu(controller->scriptsMenu());
}

MainWindowController* Quorvel_MacAppDelegate::mainWindowController()
{
    const auto document = QVDocumentController::shared().currentDocument();
    m_mainWindowController =
        qobject_cast<MainWindowController*>(document ? document->mainWindowController() : nullptr);
    return m_mainWindowController;
}

std::shared_ptr<QVDatabaseDocument> Quorvel_MacAppDelegate::databaseDocument() const
{
    return QVDocumentController::shared().currentDoc();
}

QString Quorvel_MacAppDelegate::appVersion()
{
    return QCoreApplication::applicationVersion();
}

QString Quorvel_MacAppDelegate::databaseVersion()
{
    // The version of the document format this program writes.
    return QStringLiteral("1");
}

QString Quorvel_MacAppDelegate::englishFlagImageName(const QString& country)
{
    if (country.compare(QLatin1String("CA"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("flag-en-ca");
    if (country.compare(QLatin1String("GB"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("flag-en-uk");
    return QStringLiteral("flag-en-us");
}

QString Quorvel_MacAppDelegate::spanishFlagImageName(const QString& country)
{
    return country.compare(QLatin1String("MX"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("flag-es-mx")
               : QStringLiteral("flag-es");
}
