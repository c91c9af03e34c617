/*
 * Keeps a list of the user's synced documents as records in one shared cloud zone and mirrors that
 * list into the local documents folder. Publishing writes a record from a package's name, settings
 * file, icon and emoji; the return path fetches the records and builds a settings-only package for
 * each identifier that no local package holds. Application defaults carry the state between the
 * two: which records this computer published, their system fields, which documents sync and which
 * still wait for their download. The calls that take a completion queue their work on one serial
 * queue, so a publication, a fetch and a deletion do not interleave.
 */
#include "sync/CloudKitDocManager.h"

#include "cloud/CloudDatabase.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/PropertyList.h"
#include "sync/CloudKitManager.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"
#include "utilities/Utilities+Identifiers.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>

Q_LOGGING_CATEGORY(lcCloudDocs, "quorvel.sync.documents")

namespace {

const QString kDocPropertiesFile = QStringLiteral("DocumentProperties.plist");
const QString kDocIDKey = QStringLiteral("QVDocID");

QVError cloudDocsError(const qv::CloudError& error)
{
    return error.isSet() ? error.toQVError() : QVError();
}

// The identifiers of the packages below `folder`, at any depth, hidden items left out.
QSet<QString> cloudDocsLocalIdentifiers(const QString& folder, QVError* lastError)
{
    // A package that cannot be read does not stop the walk: its error replaces the one before it
    // in `lastError`, so the caller sees the last failure beside the identifiers that could be
    // read.
    QSet<QString> ids;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).suffix().toLower() != QLatin1String("quorvel"))
            continue;
        QVError error;
        const QVariant value = qv::PropertyList::readFile(QDir(path).filePath(kDocPropertiesFile), &error);
        if (value.typeId() != QMetaType::QVariantMap) {
            if (lastError)
                *lastError = error.isSet() ? error
                                           : QVError(QStringLiteral("com.brimlow.quorvel-mac"), 1,
                                                     QStringLiteral("Unreadable settings: %1").arg(path));
            continue;
        }
        const QString id = value.toMap().value(kDocIDKey).toString();
        if (!id.isEmpty())
            ids.insert(id);
    }
    return ids;
}

// The packages below `folder` made here for a listed copy that never arrived (no store of
// their own, still marked as downloading) whose copy the list no longer holds: deleted from
// the cloud meanwhile, they are entries of nothing, and go with their marks.
void removeUnlistedCopies(const QString& folder, const QSet<QString>& listed)
{
    // Packages are collected during the walk and removed after it, as deleting folders under a
    // running QDirIterator would pull away directories it still has to enter.
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList gone;
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).suffix().toLower() != QLatin1String("quorvel"))
            continue;
        const QString id =
            qv::PropertyList::readFile(QDir(path).filePath(kDocPropertiesFile)).toMap().value(kDocIDKey).toString();
        // A package is removed only when it has an identifier, the list lacks that identifier, its
        // download is still marked unfinished and no "<identifier>.docstore" exists. One that has
        // its own store is kept even when its record is gone from the cloud, since it may hold the
        // user's data.
        if (id.isEmpty() || listed.contains(id) || !CloudKitManager::isDownloadIncomplete(id) ||
            QFileInfo::exists(QDir(path).filePath(id + QStringLiteral(".docstore"))))
            continue;
        gone << path;
        qCInfo(lcCloudDocs).noquote() << "A listed copy deleted from the cloud leaves the list:" << id;
        CloudKitManager::setDownloadIncomplete(id, false);
        qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + id);
    }
    for (const QString& path : gone)
        QDir(path).removeRecursively();
}

} // namespace

// The serial queue belongs to this manager alone. The calls below put their network and file work
// on it and keep the manager alive through shared_from_this(), so the object has to be owned by a
// shared_ptr.
CloudKitDocManager::CloudKitDocManager(std::shared_ptr<qv::CloudContainer> container, QString documentsFolder)
    : m_container(std::move(container)), m_documentsFolder(std::move(documentsFolder)),
      m_queue(qv::DispatchQueue::serial(QStringLiteral("CloudKitDocManager")))
{}

CloudKitDocManager::~CloudKitDocManager() = default;

QString CloudKitDocManager::documentsFolder() const
{
    return m_documentsFolder.isEmpty() ? QVConstants::databaseDocumentsFolderURL().toLocalFile() : m_documentsFolder;
}

// The name comes from a record and becomes a folder below the documents folder, so separators, a
// leading dot, a null character and outer white space rule it out. "Home.quorvel" (12 characters
// against the suffix's 8) passes; ".quorvel" fails, having nothing before the suffix. The suffix
// check is case-sensitive here, unlike the local scan.
QString CloudKitDocManager::acceptablePackageName(const QVariant& value)
{
    const QString name = value.toString();
    const QString suffix = QStringLiteral(".quorvel");
    if (name.size() <= suffix.size() || !name.endsWith(suffix) || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) ||
        name.trimmed() != name)
        return {};
    return name;
}

QString CloudKitDocManager::distinctPackageName(const QString& name, const qv::CloudRecord& record)
{
    const QFileInfo info(name);
    // Characters that would split or upset a path are turned into dashes: a computer called
    // "Office/Mac" contributes "Office-Mac". The part is then cut to 40 characters, which bounds
    // the length of the folder name.
    QString computer = record.objectForKey(computerKey).toString().simplified();
    for (const QChar c : {QChar(u'/'), QChar(u'\\'), QChar(u':'), QChar(0)})
        computer.replace(c, QChar(u'-'));
    computer = computer.left(40);
    const QDateTime published = record.modificationDate().isValid() ? record.modificationDate()
                                                                    : record.creationDate();
    QStringList parts;
    if (!computer.isEmpty())
        parts << computer;
    if (published.isValid())
        parts << published.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    if (parts.isEmpty())
        return name;
    // completeBaseName() cuts at the last dot, so "Plan 1.2.quorvel" keeps "Plan 1.2" before the
    // brackets. All three values go into one arg() call, so a "%1" inside a name is not taken for
    // a placeholder.
    return QStringLiteral("%1 (%2).%3").arg(info.completeBaseName(), parts.join(QStringLiteral(", ")), info.suffix());
}

QByteArray CloudKitDocManager::iconPNGForPackage(const QUrl& packageURL)
{
    // MatchExtension decides by the file name alone. The package is a folder, and a look at the
    // disk would give the type of a folder instead of the document's.
    QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(packageURL.toLocalFile(), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        return {};
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? png : QByteArray();
}

void CloudKitDocManager::saveSystemFieldsForRecord(const qv::CloudRecord& record)
{
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    const QString key = systemFieldsKeyPrefix + record.recordName();
    // The first fields stored for a record name stay: later fetches and saves of the same record
    // return here and rewrite nothing. deleteRecordZoneID() removes the key.
    if (defaults.objectForKey(key).isValid())
        return;
    qCInfo(lcCloudDocs).noquote() << "CloudKitDocManager saving system fields for" << key;
    defaults.setObject(record.encodeSystemFields(), key);
}

void CloudKitDocManager::subscribeToDocumentUpdatesWithCompletionHandler(ErrorCompletion completion)
{
    auto self = shared_from_this();
    m_queue->async([self, completion] {
        qv::CloudError error;
        const auto database = self->m_container->privateCloudDatabase();
        if (!database) {
            if (completion)
                completion(qv::CloudError(qv::CloudError::NotAuthenticated, QStringLiteral("No account")).toQVError());
            return;
        }
        const QStringList existing = database->fetchAllSubscriptions(&error);
        if (error.isSet() || existing.contains(subscriptionID)) {
            if (completion)
                completion(cloudDocsError(error));
            return;
        }
        // The zone has to exist before a subscription can name it. Its own error is dropped, since
        // a zone that could not be made shows as the error of the next call.
        database->saveRecordZone(zoneName, nullptr);
        database->saveSubscription(subscriptionID, zoneName, &error);
        if (completion)
            completion(cloudDocsError(error));
    });
}

void CloudKitDocManager::addDocument(const QString& documentID, const QUrl& docURL, ErrorCompletion completion)
{
    // Drawn here, on the caller's (main) thread: icons are painted only there.
    const QByteArray icon = iconPNGForPackage(docURL);
    const QString emoji = Utilities::emojiForURL(docURL);
    const QString computer = AppKitUtilities::computerName();
    auto self = shared_from_this();
    m_queue->async([self, documentID, docURL, icon, emoji, computer, completion] {
        auto finish = [&](const qv::CloudError& error) {
            if (completion)
                completion(cloudDocsError(error));
        };
        const auto database = self->m_container->privateCloudDatabase();
        if (!database || documentID.isEmpty()) {
            finish(qv::CloudError(qv::CloudError::NotAuthenticated, QStringLiteral("No account")));
            return;
        }
        database->saveRecordZone(zoneName, nullptr); // an error shows in the next step
        qv::CloudError error;
        QList<qv::CloudRecord> found = database->fetchRecords(zoneName, {documentID}, &error);
        // A copy downloaded here and opened is listed already, under the name, computer and
        // date of the computer that published it: those labels stay the publisher's.
        auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
        // A record without the published mark here belongs to another computer. The call then
        // stores its system fields and reports success without writing to the service.
        if (!found.isEmpty() && !defaults.boolForKey(publishedKeyPrefix + documentID)) {
            self->saveSystemFieldsForRecord(found.first());
            finish({});
            return;
        }
        qv::CloudRecord record = found.isEmpty() ? qv::CloudRecord(recordType, documentID, zoneName) : found.first();
        const QString packagePath = docURL.toLocalFile();
        record.setObject(QStringLiteral("name"), QFileInfo(packagePath).fileName());
        record.setAsset(QStringLiteral("plist"), QDir(packagePath).filePath(kDocPropertiesFile));
        // A private folder per call: two publications at once never share the icon's file.
        QTemporaryDir scratch;
        // The folder is deleted when `scratch` goes out of scope at the end of the block, after
        // both save attempts, because the record refers to the icon by path. Without an icon, or
        // when the file cannot be written in full, the asset is left as the record has it.
        if (!icon.isEmpty() && scratch.isValid()) {
            QSaveFile file(scratch.filePath(QStringLiteral("finder_icon")));
            if (file.open(QIODevice::WriteOnly) && file.write(icon) == icon.size() && file.commit())
                record.setAsset(QStringLiteral("finder_icon"), file.fileName());
        }
        record.setObject(QStringLiteral("emoji_icon"), emoji.isEmpty() ? QVariant() : QVariant(emoji));
        // Which computer published it: two documents of one name are told apart by it.
        record.setObject(computerKey, computer.isEmpty() ? QVariant() : QVariant(computer));
        error = {};
        QList<qv::CloudRecord> saved = database->modifyRecords(zoneName, {record}, {},
                                                               qv::CloudSavePolicy::IfServerRecordUnchanged,
                                                               true, {}, &error);
        // An error may come per record or for the whole request: the entry for this identifier is
        // taken when there is one, the overall error otherwise.
        qv::CloudError conflict = error.partialErrors().value(documentID, error);
        if (conflict.code() == qv::CloudError::ServerRecordChanged) {
            // The service holds a newer copy: ours is the document's state, so it wins.
            error = {};
            saved = database->modifyRecords(zoneName, {record}, {}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
        }
        // The published mark is set after a successful save, not before, since it is what lets
        // this computer update the record on the next call.
        if (!error.isSet() && !saved.isEmpty()) {
            defaults.setBool(true, publishedKeyPrefix + documentID);
            self->saveSystemFieldsForRecord(saved.first());
        }
        finish(error);
    });
}

// Runs its query on the calling thread; both callers are already on the manager's queue. `error`
// is overwritten in either case, with an unset error on success.
QList<qv::CloudRecord> CloudKitDocManager::fetchDocuments(QVError* error)
{
    const auto database = m_container->privateCloudDatabase();
    if (!database) {
        if (error)
            *error = qv::CloudError(qv::CloudError::NotAuthenticated, QStringLiteral("No account")).toQVError();
        return {};
    }
    qv::CloudError cloudError;
    const QList<qv::CloudRecord> records = database->queryRecords(zoneName, recordType, &cloudError);
    if (!cloudError.isSet())
        for (const qv::CloudRecord& record : records)
            saveSystemFieldsForRecord(record);
    if (error)
        *error = cloudDocsError(cloudError);
    return records;
}

void CloudKitDocManager::fetchDocumentsWithCompletionHandler(RecordsCompletion completion)
{
    auto self = shared_from_this();
    m_queue->async([self, completion] {
        QVError error;
        const auto records = self->fetchDocuments(&error);
        if (completion)
            completion(records, error);
    });
}

// The order matters: fetch, clear out stale packages, take stock of what is here, then fill the
// gaps. Taking stock after the removal keeps a package just removed from counting as present.
void CloudKitDocManager::handleDocumentsSyncedWithCompletionHandler(RecordsCompletion completion)
{
    auto self = shared_from_this();
    m_queue->async([self, completion] {
        QVError fetchError;
        const QList<qv::CloudRecord> records = self->fetchDocuments(&fetchError);
        const QString folder = self->documentsFolder();
        QVError lastReadError;
        // A failed fetch yields no reliable list, and with an empty one each package still waiting
        // for its download would look deleted from the cloud and be removed.
        if (!fetchError.isSet()) {
            QSet<QString> listed;
            for (const qv::CloudRecord& record : records)
                listed.insert(record.recordName());
            removeUnlistedCopies(folder, listed);
        }
        const QSet<QString> present = cloudDocsLocalIdentifiers(folder, &lastReadError);
        for (const qv::CloudRecord& record : records) {
            if (present.contains(record.recordName()))
                continue;
            const QString name = acceptablePackageName(record.objectForKey(QStringLiteral("name")));
            const QString plistPath = record.assetPath(QStringLiteral("plist"));
            if (name.isEmpty() || plistPath.isEmpty()) {
                qCWarning(lcCloudDocs).noquote() << "A listed document with an unusable name is skipped:"
                                                 << record.recordName();
                continue;
            }
            // The settings must belong to the record: a package under one identifier holding
            // another's settings would open as the other document.
            const QVariant plist = qv::PropertyList::readFile(plistPath);
            if (plist.toMap().value(kDocIDKey).toString() != record.recordName()) {
                qCWarning(lcCloudDocs).noquote() << "A listed document whose settings name another is skipped:"
                                                 << record.recordName();
                continue;
            }
            // A name already taken here (by a local document or another listed one) is told
            // apart by where and when the listed one was published, so the user can tell which
            // is which before downloading either.
            const bool taken = QFileInfo::exists(QDir(folder).filePath(name));
            const QUrl target = Utilities::uniqueFileURL(
                QUrl::fromLocalFile(QDir(folder).filePath(taken ? distinctPackageName(name, record) : name)));
            const QString targetPath = target.toLocalFile();
            if (!QDir().mkpath(targetPath))
                continue;
            if (!QFile::copy(plistPath, QDir(targetPath).filePath(kDocPropertiesFile))) {
                // Without its settings the folder would be a package of no known identifier, so it
                // is removed again and the next call can try anew.
                QDir(targetPath).removeRecursively();
                continue;
            }
            // The two marks are set last, once the package is on disk, so a record skipped above
            // leaves no trace in the defaults.
            qv::ApplicationDefaults::standardUserDefaults().setBool(
                true, QStringLiteral("sync-enabled") + record.recordName());
            // Listed, not downloaded: opening it downloads it (and finds out when the copy has
            // gone meanwhile) rather than starting an empty document of that identifier.
            CloudKitManager::setDownloadIncomplete(record.recordName(), true);
        }
        if (completion)
            completion(records, lastReadError);
    });
}

void CloudKitDocManager::deleteRecordZoneID(const QString& documentID, ErrorCompletion completion)
{
    auto self = shared_from_this();
    m_queue->async([self, documentID, completion] {
        const auto database = self->m_container->privateCloudDatabase();
        qv::CloudError error;
        if (!database) {
            error = qv::CloudError(qv::CloudError::NotAuthenticated, QStringLiteral("No account"));
        } else if (database->deleteRecordZone(documentID, &error)) {
            // The list entry goes after the zone: were it first and the zone then failed, the data
            // would stay in the cloud with no entry leading to it.
            database->modifyRecords(zoneName, {}, {documentID}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
            if (!error.isSet()) {
                // Forgotten only when both deletions went through; after a failure the keys
                // remain, so a computer that published the record still counts as its publisher.
                qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(systemFieldsKeyPrefix + documentID);
                qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(publishedKeyPrefix + documentID);
            }
        }
        if (completion)
            completion(cloudDocsError(error));
    });
}
