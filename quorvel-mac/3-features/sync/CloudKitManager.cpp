/*
 * Connects one open document's store with the cloud sync engine, in both directions. Outgoing,
 * changed rows become records whose JSON and attachment contents are staged as files in a private
 * folder until their system fields come back. Incoming, records arrive from the engine directly or
 * from its folder of stored records, and both ways end in applyRecords(), which writes a batch in
 * one transaction. The system fields kept as local documents link the two: they name the revision
 * or digest the service holds, so fetched changes are not sent back. Applied changes raise a flag
 * that announceReceivedChanges() later turns into a single notification.
 */
#include "sync/CloudKitManager.h"

#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "cloud/CloudDatabase.h"
#include "docstore/Attachment.h"
#include "docstore/AttachmentContent.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Revision.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "base/MainWindowNotifications.h"
#include "sync/BTCloudKitSync.h"
#include "sync/BTCloudKitSyncNotifications.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcCloudKitManager, "qv.sync.cloudkit")

namespace MW = QVMainWindowNotifications;

namespace {

// The order in which fetched documents are applied: what others refer to comes first.
const QStringList& ckmApplyOrder()
{
    // The same list decides which files processStoredRecords() picks from the folder of stored
    // records, so a kind missing here is not applied from there; when it comes straight from the
    // engine it is applied after the listed ones.
    static const QStringList order{QStringLiteral("cat-"), QStringLiteral("fld-"), QStringLiteral("frm-"),
                                   QStringLiteral("pik-"), QStringLiteral("lay-"), QStringLiteral("itm-"),
                                   QStringLiteral("sea-"), QStringLiteral("scr-"), QStringLiteral("rec-"),
                                   QStringLiteral("lnk-")};
    return order;
}

// Reads back what systemFieldsBody() wrote. An empty result stands for a record with no system
// fields, whether the local document is absent or lacks the key.
QByteArray ckmSystemFieldsData(const QVariantMap& local)
{
    const QString text = local.value(CloudKitManager::systemFieldsKey).toString();
    // Line breaks and anything else outside the alphabet are skipped.
    return text.isEmpty() ? QByteArray() : QByteArray::fromBase64(text.toLatin1());
}

bool ckmIsBlobKey(const QString& name)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9A-F]{40}\\.blob$"));
    return shape.match(name).hasMatch();
}


} // namespace

// Builds the manager in the order its parts need: a shared_ptr owns it first, because the
// asynchronous methods rely on weak_from_this(); the engine gets its batch limit and the store's
// queue; local edits are connected; and configureWithDatabase() runs last, when all of that is in
// place. Without a document the result is null and `completion` is not called.
std::shared_ptr<CloudKitManager> CloudKitManager::initWithDocument(const std::shared_ptr<QVDatabaseDocument>& document,
                                                                   std::shared_ptr<qv::CloudContainer> container,
                                                                   Completion completion)
{
    if (!document)
        return nullptr;
    std::shared_ptr<CloudKitManager> manager(new CloudKitManager(document, std::move(container)));
    auto engine = manager->m_cloudKitSync;
    engine->setMaxLocalChangesToSend(200);
    engine->setDocstoreQueue(document->docstoreQueue());
    // Pushes reach the manager through the application delegate and the document, which
    // drops them unless its sync is on with this provider.
    if (const auto db = document->couchDatabase()) {
        manager->m_mainDatabase = db.get();
        // Local edits (through the main connection) arm the engine's debounce.
        connect(db.get(), &docstore::Database::changed, manager.get(),
                [database = db.get()](const QList<docstore::DatabaseChange>&, bool external) {
                    // Changes flagged as external post nothing, so they do not set off the
                    // engine's wait for another upload. The manager is the connection's context,
                    // which ends the connection when the manager goes.
                    if (!external)
                        qv::NotificationCenter::defaultCenter().post(BTCloudKitSyncNotifications::localDatabaseChanged,
                                                                     static_cast<const void*>(database));
                });
    }
    engine->configureWithDatabase(manager, std::move(completion));
    return manager;
}

// Members are initialised in the order the class declares them, so `m_container` has to stand
// before `m_cloudKitSync`, which is built from it after the parameter has been moved away. The
// document is held weakly; its plain address serves as the object of notifications.
CloudKitManager::CloudKitManager(const std::shared_ptr<QVDatabaseDocument>& document,
                                 std::shared_ptr<qv::CloudContainer> container)
    : m_document(document), m_documentObject(document.get()), m_documentID(document->documentID()),
      m_container(std::move(container)), m_cloudKitSync(std::make_shared<BTCloudKitSync>(m_container))
{
    // A private staging folder per document: two documents holding the same attachment
    // content must never write one file. It lives in this process's own folder, which a
    // second instance's launch leaves alone while this one runs.
    const QString temporary = Utilities::processTemporaryDirectoryPath();
    m_staging = std::make_unique<QTemporaryDir>((temporary.isEmpty() ? QDir::tempPath() : temporary) +
                                                QStringLiteral("/cloudsync-XXXXXX"));
}

CloudKitManager::~CloudKitManager()
{
    m_cloudKitSync->stopSyncOperations();
}

QString CloudKitManager::stagingPath(const QString& name) const
{
    return m_staging && m_staging->isValid() ? m_staging->filePath(name) : QString();
}

// Hands the notification to the main queue with name, details and object copied. The block holds
// the document weakly and posts nothing once it is gone, so observers do not receive an address
// that no longer belongs to a document. The manager itself need not be alive any more.
void CloudKitManager::postOnMain(const QString& name, const QVariantMap& userInfo)
{
    const qv::NotificationObject object = m_documentObject;
    std::weak_ptr<QVDatabaseDocument> document = m_document;
    qv::DispatchQueue::main().async([name, userInfo, object, document] {
        if (document.lock())
            qv::NotificationCenter::defaultCenter().post(name, object, userInfo);
    });
}

// --- What the document's wiring calls ---

void CloudKitManager::enableSync(bool enable, Completion completion)
{
    // Stored records left over from an earlier cycle are applied first, in both directions, so
    // that turning sync off does not leave fetched changes lying unapplied. Failures are reported
    // but do not hold up the switch. If the manager is destroyed meanwhile, `completion` is not
    // called.
    std::weak_ptr<CloudKitManager> weak = weak_from_this();
    processStoredRecordsAsync([weak, enable, completion](const ApplyResult& result) {
        auto self = weak.lock();
        if (!self)
            return;
        self->announceReceivedChanges();
        self->reportApplyFailures(result);
        if (enable) {
            self->m_cloudKitSync->enableSync(true, completion);
            return;
        }
        // Told once the sync state is gone, so the status no longer shows its dates.
        self->m_cloudKitSync->enableSync(false, [weak, completion](bool ok, const QVError& error) {
            if (const auto manager = weak.lock())
                manager->postOnMain(MW::syncComplete);
            if (completion)
                completion(ok, error);
        });
    });
}

void CloudKitManager::startSync()
{
    std::weak_ptr<CloudKitManager> weak = weak_from_this();
    processStoredRecordsAsync([weak](const ApplyResult& result) {
        auto self = weak.lock();
        if (!self)
            return;
        self->announceReceivedChanges();
        self->reportApplyFailures(result);
        self->m_cloudKitSync->startSync();
    });
}

void CloudKitManager::stopSyncOperations()
{
    m_cloudKitSync->stopSyncOperations();
}

void CloudKitManager::handleRemoteNotificationInfo(const QVariantMap&)
{
    startSync();
}

QDateTime CloudKitManager::lastSyncDate() const
{
    return m_cloudKitSync->lastSyncDate();
}

// --- The protocol ---

std::shared_ptr<QVUserDefaults> CloudKitManager::userDefaults()
{
    const auto document = m_document.lock();
    return document ? document->documentDefaults() : nullptr;
}

QStringList CloudKitManager::databaseChangeNotificationNames()
{
    return {BTCloudKitSyncNotifications::localDatabaseChanged};
}

// Has to name the address that the connection made in initWithDocument() posts with. Another
// document's store posts the same name with its own address and is not meant here.
QList<qv::NotificationObject> CloudKitManager::databaseChangeNotificationObjects()
{
    return {qv::NotificationObject(m_mainDatabase)};
}

bool CloudKitManager::hasRecordWithIdentifier(const QString& name, QVError* error)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    if (db && db->existingDocument(name))
        return true;
    return QVError::set(error, errorDomain, 1, QStringLiteral("Document not found in database."));
}

bool CloudKitManager::deleteRecordWithIdentifier(const QString&, QVError*)
{
    // Deletions travel as deleted revisions inside the document JSON; a record removed from
    // the service removes nothing here.
    return true;
}

qlonglong CloudKitManager::currentSequence()
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    return db ? db->lastSequenceNumber() : 0;
}

QString CloudKitManager::databaseDescription()
{
    const auto document = m_document.lock();
    return document ? QFileInfo(document->fileURL().toLocalFile()).fileName() : QString();
}

// A record name becomes a file name in the staging folder and a document identifier in the store,
// so path characters must not get through. "itm-4F2A" passes: two to eight lower-case letters, a
// dash, then 1 to 100 letters, digits, dashes or underscores. "Itm-1", "itm-" and "itm-a/b" do
// not.
bool CloudKitManager::isAcceptableRecordName(const QString& name)
{
    static const QRegularExpression documentShape(QStringLiteral("^[a-z]{2,8}-[A-Za-z0-9_-]{1,100}$"));
    return ckmIsBlobKey(name) || documentShape.match(name).hasMatch();
}

// Keeps one entry per record name, the newest, and moves it to the end: adding a new b to a, b, c
// gives a, c, b. The search can stop at the first hit because the list has no duplicates as long
// as it is filled through here.
void CloudKitManager::uniquelyAddRecord(const qv::CloudRecord& record, QList<qv::CloudRecord>& list)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].recordName() == record.recordName()) {
            list.removeAt(i);
            break;
        }
    list.append(record);
}

// Builds the JSON that prepareRecord() takes apart on the receiving side: the current revision's
// properties, its identifiers and its history. An empty array means that there is no revision or
// that it cannot be encoded; `deleted` is written only when a revision exists.
QByteArray CloudKitManager::syncJSONForDocument(const std::shared_ptr<docstore::Document>& document, bool* deleted)
{
    const auto revision = document ? document->currentRevision() : nullptr;
    if (!revision)
        return {};
    QVariantMap properties = revision->properties();
    properties.insert(QStringLiteral("_id"), document->documentID());
    properties.insert(QStringLiteral("_rev"), revision->revisionID());
    if (revision->isDeletion()) {
        properties.insert(QStringLiteral("_deleted"), true);
        properties.remove(QStringLiteral("_attachments"));
    }
    if (deleted)
        *deleted = revision->isDeletion();
    QStringList history = revision->revisionHistory();
    if (history.isEmpty())
        history.append(revision->revisionID());
    // Every stub travels, also one whose content this store lacks: the revision is inserted
    // unchanged elsewhere, and its content follows when any device has it.
    properties.insert(QStringLiteral("_revisions"), history.join(u','));
    bool ok = false;
    const QByteArray json = docstore::CanonicalJSON::encode(properties, &ok);
    return ok ? json : QByteArray();
}

// Recreates a record from its kept system fields, so that a save updates it instead of making a
// new one. `extra` receives the values stored along with them, such as the `rev` or `digest` that
// prepareRecord() puts in. No result tells the caller to start a fresh record.
std::optional<qv::CloudRecord> CloudKitManager::recordFromSystemFields(const QString& name, QVariantMap* extra)
{
    const QByteArray data = systemFieldsDataForRecordWithIdentifier(name, nullptr);
    if (data.isEmpty())
        return std::nullopt;
    qv::CloudRecord record = qv::CloudRecord::fromSystemFields(data, extra);
    if (record.isNull())
        return std::nullopt;
    return record;
}

// Collects the records to upload for the rows after `after`, and sets `*lastSequence` to the row
// up to which the returned batch is complete. An empty list can mean that nothing needs sending or
// that something failed; `error` tells them apart. The staged files must stay in place until the
// service has read them.
QList<qv::CloudRecord> CloudKitManager::recordChangesAfterSequence(qlonglong after, quint64 limit,
                                                                   qlonglong* lastSequence, QVError* error)
{
    QList<qv::CloudRecord> result;
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    if (!db) {
        QVError::set(error, errorDomain, 2, QStringLiteral("The document's store is not open."));
        return {};
    }
    if (!m_staging || !m_staging->isValid()) {
        QVError::set(error, errorDomain, 3, QStringLiteral("No staging folder for the records to send."));
        return {};
    }
    // The limit is cut to what an int holds before it is narrowed. It counts rows here, while the
    // check at the end of the loop counts records, of which a row can yield several.
    const auto rows = db->changesSince(after, int(std::min<quint64>(limit, INT_MAX)), true);
    // Skipped rows move the position only while the batch is empty. With row 10 skipped, 11 sent
    // and 12 skipped, the position ends at 11; the next call starts after 11 and steps over 12
    // then.
    for (const docstore::DatabaseChange& row : rows) {
        QVariantMap knownExtra;
        const auto known = recordFromSystemFields(row.documentID, &knownExtra);
        // Prevents an echo: applying a fetched document stores its revision beside the system
        // fields, so while that revision is still the winner the row is skipped. A later local
        // edit changes the winner, and the row is sent.
        if (known && !row.revisionID.isEmpty() && knownExtra.value(QStringLiteral("rev")).toString() == row.revisionID) {
            // The winner is the revision fetched from the service: nothing to send.
            if (result.isEmpty())
                *lastSequence = row.sequence;
            continue;
        }
        const auto doc = db->document(row.documentID);
        bool deleted = false;
        const QByteArray json = syncJSONForDocument(doc, &deleted);
        if (json.isEmpty() || !isAcceptableRecordName(row.documentID)) {
            // Nothing to send for this row: step over it so it never holds the position.
            if (result.isEmpty())
                *lastSequence = row.sequence;
            continue;
        }
        // A document travels whole, with its attachments, in one batch: the position then
        // covers exactly what the service saved.
        QList<qv::CloudRecord> records;
        qv::CloudRecord record = known.value_or(qv::CloudRecord(docRecordType, row.documentID, m_documentID));
        record.setObject(QStringLiteral("documentID"), row.documentID);
        record.setObject(QStringLiteral("sequence"), row.sequence);
        const QVariant name = doc->userProperties().value(QStringLiteral("name"));
        record.setObject(QStringLiteral("name"), name.isValid() ? QVariant(name.toString()) : QVariant());
        // A scratch copy for the service to read, so it is neither flushed nor renamed; the
        // write is checked whole, as a short one would send a damaged document.
        QFile staging(stagingPath(row.documentID));
        const bool staged = staging.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                            staging.write(json) == json.size() && staging.flush();
        staging.close();
        if (!staged) {
            // A record without its document would overwrite the service's copy with nothing.
            QVError::set(error, errorDomain, 4,
                         QStringLiteral("The document %1 could not be prepared for sending.").arg(row.documentID));
            return {};
        }
        record.setAsset(QStringLiteral("doc_data"), staging.fileName());
        uniquelyAddRecord(record, records);
        const auto revision = deleted ? nullptr : doc->currentRevision();
        for (const docstore::Attachment& attachment : revision ? revision->attachments() : QList<docstore::Attachment>()) {
            if (!attachment.isContentAvailable())
                continue;
            const QString key = QVDatabaseDocument::blobKeyForDigest(attachment.digest());
            if (key.isEmpty())
                continue;
            QVariantMap extra;
            auto stored = recordFromSystemFields(key, &extra);
            // The key is made from the digest, so equal content shares one record in the
            // document's zone and need not be sent twice. Stored fields without a matching digest
            // do not prove that the service has it, and the content goes up again under the same
            // record.
            if (stored && extra.value(QStringLiteral("digest")).toString() == attachment.digest())
                continue; // the content is on the service already
            qv::CloudRecord blob = stored.value_or(qv::CloudRecord(attachmentRecordType, key, m_documentID));
            QVError readError;
            auto stream = attachment.openContentStream(&readError);
            QFile out(stagingPath(key));
            // An empty attachment is at its end at once and yields an empty file, which counts as
            // copied. A piece that comes back empty before the end, or is written short, makes the
            // copy a failure.
            bool copied = stream && out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            while (copied && !stream->atEnd()) {
                const QByteArray piece = stream->read(4096);
                if (piece.isEmpty() || out.write(piece) != piece.size())
                    copied = false;
            }
            if (copied)
                copied = out.flush();
            out.close();
            // One attachment that cannot be staged gives up the whole batch, including rows
            // already prepared; sending the document without it would move the position past
            // content that the service lacks.
            if (!copied) {
                QVError::set(error, errorDomain, 4,
                             QStringLiteral("The attachment %1 of %2 could not be prepared for sending.")
                                 .arg(attachment.name(), row.documentID));
                return {};
            }
            blob.setObject(QStringLiteral("filename"), attachment.name());
            blob.setObject(QStringLiteral("contentType"), attachment.contentType());
            blob.setObject(QStringLiteral("digest"), attachment.digest());
            blob.setObject(QStringLiteral("documentID"), row.documentID);
            blob.setAsset(QStringLiteral("attachment"), out.fileName());
            uniquelyAddRecord(blob, records);
        }
        // A document is not split between batches. With a limit of 200, 198 records collected and
        // a row of 3, the sum of 201 leaves the row for the next call and the position before it.
        // A row that alone exceeds the limit still goes when the batch is empty, or it would block
        // the upload for good. A limit of 0 means none.
        if (limit > 0 && !result.isEmpty() && quint64(result.size() + records.size()) > limit)
            break;
        for (const qv::CloudRecord& r : records)
            uniquelyAddRecord(r, result);
        *lastSequence = row.sequence;
    }
    return result;
}

// Describes the local state of one document by its system fields, its identifier and the date it
// was modified. The JSON is not attached, so the result is not ready for sending. Attachment
// records give nothing, and a document without a date gives an invalid one.
std::optional<qv::CloudRecord> CloudKitManager::recordChangeWithIdentifier(const QString& name, const QString& recordType,
                                                                           QDateTime* clientModificationDate, QVError*)
{
    if (recordType == attachmentRecordType)
        return std::nullopt;
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    const auto doc = db ? db->document(name) : nullptr;
    if (!doc)
        return std::nullopt;
    const QString date = doc->userProperties().value(QStringLiteral("dateModified")).toString();
    if (clientModificationDate)
        *clientModificationDate = date.isEmpty() ? QDateTime() : QDateTime::fromString(date, Qt::ISODateWithMs);
    qv::CloudRecord record = recordFromSystemFields(name).value_or(qv::CloudRecord(docRecordType, name, m_documentID));
    record.setObject(QStringLiteral("documentID"), name);
    return record;
}

void CloudKitManager::didSendChanges(quint64 total, quint64 completed)
{
    postOnMain(MW::syncPushing, {{QStringLiteral("changesCount"), total}, {QStringLiteral("completedCount"), completed}});
}

void CloudKitManager::didReceiveChanges(quint64 total, quint64 completed)
{
    postOnMain(MW::syncPulling, {{QStringLiteral("changesCount"), total}, {QStringLiteral("completedCount"), completed}});
}

// exchange() reads and clears the flag in one step, so several ends of a cycle calling this yield
// one announcement for each lot of applied changes. Conflicts are processed before the
// notification goes out, so observers read the store after that step.
void CloudKitManager::announceReceivedChanges()
{
    if (!m_appliedUnannounced.exchange(false))
        return;
    const auto document = m_document.lock();
    if (!document)
        return;
    document->processConflictingDocuments();
    qv::NotificationCenter::defaultCenter().post(QVAppNotifications::cloudKitReceivedChanges, document.get(),
                                                 {{QVAppNotifications::cloudKitKey, true}});
}

bool CloudKitManager::isDownloadIncomplete(const QString& documentID)
{
    return !documentID.isEmpty() &&
           qv::ApplicationDefaults::standardUserDefaults().boolForKey(downloadIncompleteKeyPrefix + documentID);
}

void CloudKitManager::setDownloadIncomplete(const QString& documentID, bool incomplete)
{
    if (documentID.isEmpty())
        return;
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    if (incomplete)
        defaults.setBool(true, downloadIncompleteKeyPrefix + documentID);
    else
        defaults.removeObjectForKey(downloadIncompleteKeyPrefix + documentID);
}

// The count is not used; what matters is whether records still lie in the stored folder. If none
// do, the cycle ends here. Otherwise they are applied on the store's queue first, and the end is
// announced from the callback.
void CloudKitManager::didSucceedWithResult(quint64)
{
    if (syncFilesToProcess().isEmpty()) {
        // Everything fetched is in: a copy being downloaded is whole now.
        setDownloadIncomplete(m_documentID, false);
        // What the fetch applied shows once, at the end of the cycle.
        announceReceivedChanges();
        postOnMain(MW::syncComplete);
        return;
    }
    postOnMain(MW::cloudKitProcessingRecords);
    std::weak_ptr<CloudKitManager> weak = weak_from_this();
    processStoredRecordsAsync([weak](const ApplyResult& result) {
        auto self = weak.lock();
        if (!self)
            return;
        self->announceReceivedChanges();
        if (!result.failed.isEmpty()) {
            self->reportApplyFailures(result);
        } else {
            // Cleared only when nothing failed: a copy with records missing keeps its mark and
            // still counts as an unfinished download.
            setDownloadIncomplete(self->m_documentID, false);
            qv::NotificationCenter::defaultCenter().post(MW::syncComplete, self->m_documentObject);
        }
    });
}

void CloudKitManager::reportApplyFailures(const ApplyResult& result)
{
    if (result.failed.isEmpty())
        return;
    didFailWithError(QVError(errorDomain, 5,
                             tr("%n received change(s) could not be applied and will be tried again: %1", nullptr,
                                int(result.failed.size()))
                                 .arg(result.errors.join(QStringLiteral("; ")))));
}

void CloudKitManager::didFailWithError(const QVError& error)
{
    // The cloud copy is gone: sync stays off here until the user uploads the document again
    // (the engine has forgotten what it had sent, so that upload is whole).
    if (BTCloudKitSync::isZoneDeletedError(error) && !m_documentID.isEmpty())
        qv::ApplicationDefaults::standardUserDefaults().setBool(false, QStringLiteral("sync-enabled") + m_documentID);
    // Changes applied before the failure are in the store all the same.
    announceReceivedChanges();
    QString reason = error.message();
    const QVariantMap underlying = error.userInfo().value(QStringLiteral("underlying")).toMap();
    if (!underlying.isEmpty())
        reason = underlying.value(QStringLiteral("message")).toString();
    QString text = QStringLiteral("%1\n\n%2").arg(tr("Error syncing to iCloud."), reason);
    const QString own = error.message().trimmed();
    // The identifier searched for is 36 characters long, the four of "frm-" and 32 after it, taken
    // from the error's own message and not from the underlying one. Found at position 10, it needs
    // a message of at least 46 characters; a shorter one is left alone. When the form exists here,
    // its name is appended, since the identifier would tell the user little.
    const qsizetype at = own.indexOf(QLatin1String("frm-"));
    const auto document = m_document.lock();
    if (at >= 0 && own.size() - at >= 36 && document) {
        if (const auto db = document->couchDatabase())
            if (const auto form = db->existingDocument(own.mid(at, 36)))
                text += QStringLiteral(": %1").arg(form->userProperties().value(QStringLiteral("name")).toString());
    }
    const QVError reported(error.domain(), error.code(), text,
                           {{QStringLiteral("underlying"), QVariantMap{{QStringLiteral("domain"), error.domain()},
                                                                       {QStringLiteral("code"), error.code()},
                                                                       {QStringLiteral("message"), error.message()}}}});
    postOnMain(MW::syncFailed, {{QVAppNotifications::errorKey, QVariant::fromValue(reported)}});
}

bool CloudKitManager::saveInTransactionWithHandler(const std::function<bool()>& handler)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    return db && db->inTransaction(handler);
}

QByteArray CloudKitManager::systemFieldsBody(const QByteArray& data)
{
    // Written straight into its stored form, as the store's writer would write the map: the
    // key and Base64 need no escapes, the line ends become "\r\n". Every applied record
    // writes one, so no map is built and encoded for it.
    static const QByteArray head = "{\"" + systemFieldsKey.toUtf8() + "\":\"";
    const QByteArray base64 = data.toBase64();
    QByteArray body;
    // The size is worked out so that the array need not grow. 100 bytes make 136 Base64
    // characters, in lines of 64, 64 and 8; 136 / 64 + 1 = 3 line ends of four characters each add
    // 12, and the closing quote and brace add 2.
    body.reserve(head.size() + base64.size() + (base64.size() / 64 + 1) * 4 + 2);
    body.append(head);
    for (qsizetype i = 0; i < base64.size(); i += 64) {
        body.append(base64.constData() + i, std::min<qsizetype>(64, base64.size() - i));
        body.append("\\r\\n");
    }
    body.append("\"}");
    return body;
}

QByteArray CloudKitManager::systemFieldsDataForRecordWithIdentifier(const QString& name, QVError*)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    if (!db)
        return {};
    return ckmSystemFieldsData(db->localDocument(name));
}

QHash<QString, QByteArray> CloudKitManager::systemFieldsDataForRecordsWithIdentifiers(const QStringList& names)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    QHash<QString, QByteArray> found;
    if (!db)
        return found;
    const QHash<QString, QVariantMap> locals = db->localDocuments(names);
    for (auto it = locals.cbegin(); it != locals.cend(); ++it)
        if (QByteArray data = ckmSystemFieldsData(it.value()); !data.isEmpty())
            found.insert(it.key(), data);
    return found;
}

// Gives dates for documents only: attachment records are left out. A fetched document that is new
// here, or whose date is missing or unreadable, has no entry, and the caller has to take that as
// no known date.
QHash<QString, QDateTime> CloudKitManager::clientModificationDatesForRecords(const QList<qv::CloudRecord>& records)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    QHash<QString, QDateTime> dates;
    if (!db)
        return dates;
    QStringList names;
    for (const qv::CloudRecord& record : records)
        if (record.recordType() != attachmentRecordType)
            names.append(record.recordName());
    // Only documents stored here can have a date; most fetched ones are new.
    for (const QString& name : db->storedDocumentIDs(names)) {
        const auto doc = db->document(name);
        const QString date = doc ? doc->userProperties().value(QStringLiteral("dateModified")).toString() : QString();
        if (const QDateTime when = QDateTime::fromString(date, Qt::ISODateWithMs); !date.isEmpty() && when.isValid())
            dates.insert(name, when);
    }
    return dates;
}

bool CloudKitManager::saveSystemFieldsData(const QByteArray& data, const QString& name, QVError* error)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    bool ok = false;
    if (db) {
        ok = db->putEncodedLocalDocuments({{name, systemFieldsBody(data)}}, error);
    } else {
        QVError::set(error, errorDomain, 2, QStringLiteral("The document's store is not open."));
    }
    // The staged file goes even when the write failed; recordChangesAfterSequence() writes it anew
    // if the record has to be sent again.
    if (const QString staging = stagingPath(name); !staging.isEmpty())
        QFile::remove(staging);
    return ok;
}

bool CloudKitManager::saveSystemFieldsDataForRecords(const QList<std::pair<QString, QByteArray>>& fields,
                                                     QVError* error)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    if (!db)
        return QVError::set(error, errorDomain, 2, QStringLiteral("The document's store is not open."));
    QList<std::pair<QString, QByteArray>> bodies;
    bodies.reserve(fields.size());
    for (const auto& [name, data] : fields)
        bodies.append({name, systemFieldsBody(data)});
    if (!db->putEncodedLocalDocuments(bodies, nullptr)) {
        // One at a time, so a record that cannot be kept keeps none of the others out.
        bool all = true;
        // The first failure's error is the one the caller gets: once `all` is false, later
        // failures are given no place to write theirs.
        for (const auto& [name, data] : fields)
            if (!saveSystemFieldsData(data, name, all ? error : nullptr))
                all = false;
        return all;
    }
    // As saveSystemFieldsData does for one: what was staged for these records is sent.
    for (const auto& [name, data] : fields)
        if (const QString staging = stagingPath(name); !staging.isEmpty())
            QFile::remove(staging);
    return true;
}

bool CloudKitManager::deleteSystemFieldsForRecordWithIdentifier(const QString& name, QVError* error)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    return db && db->deleteLocalDocument(name, error);
}

// Forgets what the service is known to hold: the local documents of each changed row and of the
// attachments its current revision names. With them gone, recordChangesAfterSequence() finds no
// match and builds new records, so an upload from the start sends the documents again. The
// deletions share one transaction.
bool CloudKitManager::purgeAllSystemFieldsWithError(QVError*)
{
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    if (!db)
        return true;
    db->inTransaction([&] {
        for (const auto& row : db->changesSince(0, 0, true)) {
            db->deleteLocalDocument(row.documentID);
            const auto revision = db->document(row.documentID) ? db->document(row.documentID)->currentRevision() : nullptr;
            if (!revision)
                continue;
            for (const docstore::Attachment& attachment : revision->attachments())
                if (const QString key = QVDatabaseDocument::blobKeyForDigest(attachment.digest()); !key.isEmpty())
                    db->deleteLocalDocument(key);
        }
        return true;
    });
    return true;
}

// --- Applying fetched records ---

QStringList CloudKitManager::syncFilesToProcess() const
{
    const QDir folder(m_cloudKitSync->storedRecordsFolder());
    return folder.exists() ? folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted) : QStringList();
}

// Carries the work to the store's queue and the result back to the main queue. Both hops hold the
// manager weakly: if it goes in between, `done` is not called, so callers cannot count on it for
// cleaning up.
void CloudKitManager::processStoredRecordsAsync(std::function<void(const ApplyResult&)> done)
{
    const auto document = m_document.lock();
    // With nothing to work on, `done` runs at once, on the caller's thread, with an empty result
    // that reads as success.
    if (!document || !document->docstoreQueue()) {
        done({});
        return;
    }
    std::weak_ptr<CloudKitManager> weak = weak_from_this();
    document->docstoreQueue()->async([weak, done] {
        auto self = weak.lock();
        if (!self)
            return;
        const ApplyResult result = self->processStoredRecords();
        qv::DispatchQueue::main().async([weak, done, result] {
            if (weak.lock())
                done(result);
        });
    });
}

// Applies the records the engine has left on disk. A file leaves the folder only after its record
// was committed, so an interruption before that means the same record is applied again, not lost.
CloudKitManager::ApplyResult CloudKitManager::processStoredRecords()
{
    ApplyResult result;
    const QStringList files = syncFilesToProcess();
    result.found = int(files.size());
    if (files.isEmpty())
        return result;
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    if (!db) {
        result.failed = files;
        result.errors.append(QStringLiteral("The document's store is not open."));
        return result;
    }
    const QString folder = m_cloudKitSync->storedRecordsFolder();
    // Only the prefixes the apply order knows are taken from the folder.
    QStringList known;
    for (const QString& file : files)
        if (ckmIsBlobKey(file) ||
            std::any_of(ckmApplyOrder().cbegin(), ckmApplyOrder().cend(), [&](const QString& p) { return file.startsWith(p); }))
            known.append(file);
    QList<qv::CloudRecord> records;
    for (const QString& file : known) {
        QFile in(folder + u'/' + file);
        if (!in.open(QIODevice::ReadOnly)) {
            result.failed.append(file);
            result.errors.append(QStringLiteral("%1: %2").arg(file, in.errorString()));
            continue;
        }
        QVError decodeError;
        const qv::CloudRecord record = qv::CloudRecord::decode(in.readAll(), &decodeError);
        // The name inside must equal the file name, because the applied names are used below to
        // delete the files; a mismatch would delete another record's file or leave this one
        // behind.
        if (record.isNull() || record.recordName() != file) {
            result.failed.append(file);
            result.errors.append(QStringLiteral("%1: %2").arg(file, QStringLiteral("unreadable")));
            continue;
        }
        records.append(record);
    }
    QStringList applied;
    QStringList failed;
    QStringList errors;
    if (!applyRecords(*db, records, &applied, &failed, &errors)) {
        result.failed = files;
        result.errors = errors;
        return result;
    }
    // Only what was applied leaves; failed records stay for the next try.
    for (const QString& file : applied) {
        QFile::remove(folder + u'/' + file);
        QDir(folder + u'/' + file + QStringLiteral(".assets")).removeRecursively();
    }
    result.applied = applied;
    result.failed += failed;
    result.errors += errors;
    return result;
}

// Does the decoding and encoding ahead of the transaction and outside the lock, which is held just
// to merge the finished entries. A record that cannot be prepared is passed over without a word:
// applyRecords() tries it again and reports the reason then.
void CloudKitManager::prepareFetchedRecords(const QList<qv::CloudRecord>& records)
{
    QHash<QString, PreparedRecord> ready;
    ready.reserve(records.size());
    for (const qv::CloudRecord& record : records) {
        PreparedRecord prepared;
        QString why;
        if (isAcceptableRecordName(record.recordName()) && prepareRecord(record, &prepared, &why))
            ready.insert(record.recordName(), std::move(prepared));
    }
    std::lock_guard lock(m_preparedLock);
    m_prepared.insert(ready);
}

void CloudKitManager::discardPreparedRecords()
{
    // Declared before the lock and so destroyed after it: the entries are freed once other threads
    // can take the lock again.
    QHash<QString, PreparedRecord> dropped;
    std::lock_guard lock(m_preparedLock);
    dropped.swap(m_prepared);
}

void CloudKitManager::discardPreparedRecordsNamed(const QStringList& names)
{
    std::lock_guard lock(m_preparedLock);
    for (const QString& name : names)
        m_prepared.remove(name);
}

// Does the part of a record's work that needs no store, so it can run ahead of time. On false,
// `why` holds the reason and `prepared` is not to be used. For an attachment just the digest is
// noted; its content is read when it is applied.
bool CloudKitManager::prepareRecord(const qv::CloudRecord& record, PreparedRecord* prepared, QString* why)
{
    prepared->changeTag = record.recordChangeTag();
    QVariantMap extra;
    if (ckmIsBlobKey(record.recordName())) {
        extra.insert(QStringLiteral("digest"), record.objectForKey(QStringLiteral("digest")).toString());
    } else {
        const QByteArray data = record.readAsset(QStringLiteral("doc_data"));
        bool ok = false;
        if (!data.isNull())
            prepared->properties = docstore::CanonicalJSON::decodeMap(data, &ok);
        // Also rejects data whose own identifier differs from the record's name, which would
        // otherwise be written to a different document.
        if (!ok || prepared->properties.value(QStringLiteral("_id")).toString() != record.recordName()) {
            *why = QStringLiteral("document data missing or damaged");
            return false;
        }
        // The history is taken out of the properties because it is handed to forceInsert()
        // separately and is no property of the stored document. A missing history gives an empty
        // list.
        prepared->history =
            prepared->properties.take(QStringLiteral("_revisions")).toString().split(u',', Qt::SkipEmptyParts);
        // The revision the service holds: while it is the document's winner here, the upload
        // has nothing of this document to send.
        extra.insert(QStringLiteral("rev"), prepared->properties.value(QStringLiteral("_rev")));
    }
    prepared->systemFieldsBody = systemFieldsBody(record.encodeSystemFields(extra));
    return true;
}

// Returns the names of the records that were not applied; an empty list means that all went in.
// When the batch as a whole fails, that is each name in it, so the caller takes none of them for
// done.
QStringList CloudKitManager::applyFetchedRecords(const QList<qv::CloudRecord>& records, QStringList* errors,
                                                 QVariantMap* settings)
{
    // Only what these records use is taken: pages read ahead may be prepared already.
    QHash<QString, PreparedRecord> prepared;
    prepared.reserve(records.size());
    {
        std::lock_guard lock(m_preparedLock);
        for (const qv::CloudRecord& record : records)
            if (auto at = m_prepared.find(record.recordName()); at != m_prepared.end()) {
                // Moved out under the lock, so each preparation is used once and the lock is not
                // held while the store is written.
                prepared.insert(at.key(), std::move(*at));
                m_prepared.erase(at);
            }
    }
    const auto document = m_document.lock();
    const auto db = document ? document->backgroundDatabase() : nullptr;
    QStringList applied;
    QStringList failed;
    QStringList reasons;
    if (db)
        postOnMain(MW::cloudKitProcessingRecords);
    if (!db || !applyRecords(*db, records, &applied, &failed, &reasons, settings, prepared)) {
        if (errors)
            *errors = reasons.isEmpty() ? QStringList{QStringLiteral("The document's store is not open.")} : reasons;
        QStringList all;
        for (const qv::CloudRecord& record : records)
            all.append(record.recordName());
        return all;
    }
    if (errors)
        *errors = reasons;
    return failed;
}

// Writes the records in one transaction and reports them by name: `applied` and `failed` together
// cover the batch when it returns true. False means that nothing was kept; `errors` is filled in
// then, but `applied` and `failed` are left as they were. The staged files, the flag for the
// announcement and the sync position are brought up to date after the commit, so a failed batch
// does not touch them.
bool CloudKitManager::applyRecords(docstore::Database& db, const QList<qv::CloudRecord>& records,
                                   QStringList* applied, QStringList* failed, QStringList* errors,
                                   QVariantMap* settings, const QHash<QString, PreparedRecord>& prepared)
{
    if (records.isEmpty())
        return true;
    // Attachment contents first, so the revisions that name them find them; then documents
    // in the order that puts what others refer to first, and any other kind last.
    QList<const qv::CloudRecord*> ordered;
    ordered.reserve(records.size());
    QList<bool> taken(records.size(), false);
    for (qsizetype i = 0; i < records.size(); ++i)
        if (ckmIsBlobKey(records[i].recordName())) {
            ordered.append(&records[i]);
            taken[i] = true;
        }
    // Records of one kind keep the order they came in. For example rec-1, itm-1, a .blob, itm-2
    // and abc-1 become the .blob, itm-1, itm-2, rec-1 and abc-1.
    for (const QString& prefix : ckmApplyOrder())
        for (qsizetype i = 0; i < records.size(); ++i)
            if (!taken[i] && records[i].recordName().startsWith(prefix)) {
                ordered.append(&records[i]);
                taken[i] = true;
            }
    for (qsizetype i = 0; i < records.size(); ++i)
        if (!taken[i])
            ordered.append(&records[i]);

    const auto defaults = userDefaults();
    const qlonglong before = db.lastSequenceNumber();
    const qlonglong uploaded = defaults ? defaults->objectForKey(BTCloudKitSync::lastSyncSequenceKey).toLongLong() : 0;
    QStringList done;
    QStringList notDone;
    QStringList reasons;
    QList<std::pair<QString, QByteArray>> fields;
    auto failRecord = [&](const QString& name, const QString& why) {
        notDone.append(name);
        reasons.append(QStringLiteral("%1: %2").arg(name, why));
    };
    // Writes one record and gives its system fields' local document; false (with the reason
    // given) leaves nothing of it in the store.
    auto applyOne = [&](const qv::CloudRecord& record, QByteArray* systemFields, QString* why) {
        const QString name = record.recordName();
        PreparedRecord fresh;
        const PreparedRecord* ready = nullptr;
        // A prepared entry counts only while its change tag equals the record's; an entry of
        // another version is passed over and the record prepared here.
        if (const auto at = prepared.constFind(name); at != prepared.cend() && at->changeTag == record.recordChangeTag())
            ready = &*at;
        else if (prepareRecord(record, &fresh, why))
            ready = &fresh;
        else
            return false;
        if (ckmIsBlobKey(name)) {
            const QString digest = record.objectForKey(QStringLiteral("digest")).toString();
            const QByteArray content = record.readAsset(QStringLiteral("attachment"));
            if (content.isNull()) {
                *why = QStringLiteral("attachment content missing");
                return false;
            }
            QVError putError;
            if (!docstore::putAttachmentContent(db, content, digest, &putError)) {
                *why = putError.message();
                return false;
            }
            *systemFields = ready->systemFieldsBody;
            return true;
        }
        // A deletion is inserted as it is, also over a local deletion: dropping its mark would
        // bring the document back empty. The insertion undoes its own partial work when it
        // fails.
        QVError insertError;
        if (!db.forceInsert(ready->properties, ready->history, &insertError)) {
            *why = insertError.message();
            return false;
        }
        *systemFields = ready->systemFieldsBody;
        return true;
    };
    // The usual pass: no savepoint per record (each write is all-or-nothing by itself), and
    // the system fields of everything applied in a few statements at the end. Should the
    // transaction fail all the same, a careful pass gives each record a savepoint with its
    // system fields, so only the record that fails is left out.
    auto pass = [&](bool careful) {
        // Calling pass() clears the lists at once, so a second pass does not count the records of
        // the first twice. The block it returns takes `careful` by value, as that parameter is
        // gone by the time the transaction runs.
        done.clear();
        notDone.clear();
        reasons.clear();
        fields.clear();
        fields.reserve(ordered.size());
        return [&, careful] {
            for (const qv::CloudRecord* record : ordered) {
                const QString name = record->recordName();
                QByteArray systemFields;
                QString why;
                if (careful) {
                    QVError recordError;
                    // The record and its system fields succeed or fail together here: returning
                    // false undoes this record alone and leaves those before it in place.
                    const bool ok = db.inTransaction(
                        [&] {
                            if (!applyOne(*record, &systemFields, &why))
                                return false;
                            return db.putEncodedLocalDocuments({{name, systemFields}}, &recordError);
                        },
                        &recordError);
                    if (!ok) {
                        failRecord(name, why.isEmpty() ? recordError.message() : why);
                        continue;
                    }
                } else {
                    if (!applyOne(*record, &systemFields, &why)) {
                        failRecord(name, why);
                        continue;
                    }
                    fields.append({name, std::move(systemFields)});
                }
                done.append(name);
            }
            QVError fieldsError;
            if (!db.putEncodedLocalDocuments(fields, &fieldsError)) {
                reasons.append(fieldsError.message());
                return false; // the revisions are in, their system fields are not: try it all again
            }
            return true;
        };
    };
    QVError transactionError;
    bool committed = db.inTransaction(pass(false), &transactionError);
    if (!committed && ordered.size() > 1) {
        qCWarning(lcCloudKitManager).noquote()
            << "Applying fetched records together failed, trying one by one:" << transactionError.description();
        transactionError = QVError();
        committed = db.inTransaction(pass(true), &transactionError);
    }
    if (!committed) {
        if (errors)
            *errors = reasons.isEmpty() ? QStringList{transactionError.message()} : reasons;
        return false;
    }
    // Staged uploads of what was applied are stale now (saveSystemFieldsData does the same for
    // one record).
    if (m_staging && m_staging->isValid())
        if (const QStringList staged = QDir(m_staging->path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
            !staged.isEmpty()) {
            const QSet<QString> appliedNames(done.cbegin(), done.cend());
            for (const QString& file : staged)
                if (appliedNames.contains(file))
                    QFile::remove(m_staging->filePath(file));
        }
    if (applied)
        *applied = done;
    if (failed)
        *failed = notDone;
    if (errors)
        *errors = reasons;
    if (!done.isEmpty())
        m_appliedUnannounced = true;
    if (defaults) {
        // With 120 uploaded and the store at 120, an apply that writes 30 changes moves the
        // position to 150, and they are not looked at again. With the store at 123, three edits
        // wait, so it stays at 120; the next upload then reads 121 to 153 and skips the fetched
        // ones by their revision.
        QVariantMap moved{{BTCloudKitSync::lastSyncDateKey, qv::Scheduler::current().now()}};
        // Step over what the apply wrote, but never over local edits not sent yet.
        if (uploaded >= before)
            moved.insert(BTCloudKitSync::lastSyncSequenceKey, db.lastSequenceNumber());
        if (settings)
            settings->insert(moved);
        else
            defaults->setObjects(moved);
    }
    return true;
}
