#pragma once

#include "sync/BTCloudKitSyncDatabase.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>

class BTCloudKitSync;
class QVDatabaseDocument;

namespace qv {
class CloudContainer;
}
namespace docstore {
class Database;
class Document;
}

// Connects one open document to the cloud sync engine: turns the store's documents, in the
// order of their sequence numbers, into records ("QVSyncDoc" with the document JSON,
// "QVSyncAttachment" once per attachment content, named by its blob key), keeps each record's
// system fields in a local document ("cloudkit_data") of the store, applies fetched records
// (from memory as they arrive, or from the engine's caches folder) in one transaction of the
// background connection, and reports through the document's sync
// notifications (object: the document).
//
// Threads: made, enabled and started on the main thread. Every read and write of the store
// runs on the document's docstoreQueue() with backgroundDatabase(); the main thread never
// waits for it.
class CloudKitManager : public QObject,
                        public BTCloudKitSyncDatabase,
                        public std::enable_shared_from_this<CloudKitManager>
{
    Q_OBJECT
public:
    static inline const QString errorDomain = QStringLiteral("com.brimlow.quorvel-mac");
    static inline const QString docRecordType = QStringLiteral("QVSyncDoc");
    static inline const QString attachmentRecordType = QStringLiteral("QVSyncAttachment");
    static inline const QString systemFieldsKey = QStringLiteral("cloudkit_data");
    // Application defaults key stem (+ document identifier) of a copy being downloaded from
    // the cloud on this computer: set before its store is made, removed once a cycle has
    // brought the whole copy. A copy killed half way keeps it, is shown as downloading and
    // goes on from where it stopped.
    static inline const QString downloadIncompleteKeyPrefix = QStringLiteral("cloud-download-incomplete");
    static bool isDownloadIncomplete(const QString& documentID);
    static void setDownloadIncomplete(const QString& documentID, bool incomplete);

    using Completion = std::function<void(bool success, const QVError& error)>;
    // The engine over `container`, configured with this side; `completion` gets the account
    // check's result.
    static std::shared_ptr<CloudKitManager> initWithDocument(const std::shared_ptr<QVDatabaseDocument>& document,
                                                             std::shared_ptr<qv::CloudContainer> container,
                                                             Completion completion);
    ~CloudKitManager() override;

    // Applies the stored fetched records first, then enables or disables the engine.
    void enableSync(bool enable, Completion completion);
    // Applies the stored fetched records, then starts a cycle.
    void startSync();
    void stopSyncOperations();
    // A change of a subscribed zone somewhere else: a cycle.
    void handleRemoteNotificationInfo(const QVariantMap& info);
    QDateTime lastSyncDate() const;
    std::shared_ptr<BTCloudKitSync> cloudKitSync() const { return m_cloudKitSync; }
    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_document.lock(); }

    // BTCloudKitSyncDatabase
    bool shouldAllowSync() override { return true; }
    bool expectsExistingZone() override { return isDownloadIncomplete(m_documentID); }
    QString recordZoneName() override { return m_documentID; }
    std::shared_ptr<QVUserDefaults> userDefaults() override;
    qv::NotificationObject databaseDoc() override { return m_documentObject; }
    QStringList databaseChangeNotificationNames() override;
    QList<qv::NotificationObject> databaseChangeNotificationObjects() override;
    bool hasRecordWithIdentifier(const QString& name, QVError* error) override;
    bool deleteRecordWithIdentifier(const QString& name, QVError* error) override;
    qlonglong currentSequence() override;
    QList<qv::CloudRecord> recordChangesAfterSequence(qlonglong after, quint64 limit, qlonglong* lastSequence,
                                                      QVError* error) override;
    std::optional<qv::CloudRecord> recordChangeWithIdentifier(const QString& name, const QString& recordType,
                                                              QDateTime* clientModificationDate,
                                                              QVError* error) override;
    void didSendChanges(quint64 total, quint64 completed) override;
    void didReceiveChanges(quint64 total, quint64 completed) override;
    void didSucceedWithResult(quint64 result) override;
    void didFailWithError(const QVError& error) override;
    bool saveInTransactionWithHandler(const std::function<bool()>& handler) override;
    QByteArray systemFieldsDataForRecordWithIdentifier(const QString& name, QVError* error) override;
    bool saveSystemFieldsData(const QByteArray& data, const QString& name, QVError* error) override;
    bool saveSystemFieldsDataForRecords(const QList<std::pair<QString, QByteArray>>& fields, QVError* error) override;
    QHash<QString, QByteArray> systemFieldsDataForRecordsWithIdentifiers(const QStringList& names) override;
    QHash<QString, QDateTime> clientModificationDatesForRecords(const QList<qv::CloudRecord>& records) override;
    bool deleteSystemFieldsForRecordWithIdentifier(const QString& name, QVError* error) override;
    bool purgeAllSystemFieldsWithError(QVError* error) override;
    QStringList recordTypes() override { return {docRecordType}; }
    QString databaseDescription() override;
    bool isAcceptableRecordName(const QString& name) override;
    // Applies fetched records from memory in one transaction of the background connection.
    QStringList applyFetchedRecords(const QList<qv::CloudRecord>& records, QStringList* errors,
                                    QVariantMap* settings) override;
    // Decodes each document record's JSON and encodes every record's system fields, for the
    // next applyFetchedRecords. Any thread.
    void prepareFetchedRecords(const QList<qv::CloudRecord>& records) override;
    void discardPreparedRecords() override;
    void discardPreparedRecordsNamed(const QStringList& names) override;

    // What applying a record stores apart from attachment content: the revision (documents
    // only) and the local document with the system fields. False, with the reason, when the
    // record's document data is missing or damaged.
    struct PreparedRecord
    {
        QString changeTag;
        QVariantMap properties; // documents: the revision, without "_revisions"
        QStringList history;    // documents: the revision history, newest first
        QByteArray systemFieldsBody; // the stored body of the system fields' local document
    };
    static bool prepareRecord(const qv::CloudRecord& record, PreparedRecord* prepared, QString* why);
    // The stored body of the local document keeping system fields `data`: the store's
    // canonical JSON of {systemFieldsKey: Base64 of `data` in lines of 64, each ended by CR LF}.
    static QByteArray systemFieldsBody(const QByteArray& data);

    // A record whose name is already listed replaces that entry, at the end.
    static void uniquelyAddRecord(const qv::CloudRecord& record, QList<qv::CloudRecord>& list);
    // The stored fetched records (files only), in folder order; empty when none.
    QStringList syncFilesToProcess() const;
    struct ApplyResult
    {
        int found = 0;            // stored records found
        QStringList applied;      // applied and removed
        QStringList failed;       // kept for the next try, with the reasons in `errors`
        QStringList errors;
    };
    // Applies the stored fetched records in one transaction of the background connection.
    // Runs on docstoreQueue().
    ApplyResult processStoredRecords();
    // The same as a task of docstoreQueue(); `done` runs on the main thread.
    void processStoredRecordsAsync(std::function<void(const ApplyResult&)> done);
    // The document JSON a record carries: the current revision with its history and every
    // attachment stub, or, for a deleted document, the deletion with its history. Empty when
    // the document has no revision. Background connection only.
    static QByteArray syncJSONForDocument(const std::shared_ptr<docstore::Document>& document, bool* deleted);

private:
    CloudKitManager(const std::shared_ptr<QVDatabaseDocument>& document, std::shared_ptr<qv::CloudContainer> container);
    QString stagingPath(const QString& name) const;
    std::optional<qv::CloudRecord> recordFromSystemFields(const QString& name, QVariantMap* extra = nullptr);
    void postOnMain(const QString& name, const QVariantMap& userInfo = {});
    void reportApplyFailures(const ApplyResult& result);
    // One transaction: every record that applies is in with its system fields; false when the
    // transaction itself failed (nothing applied). The settings the apply moves are saved after
    // the commit, or, with `settings`, left there for the caller to save. docstoreQueue() only.
    // `prepared` holds what prepareRecord made beforehand, by record name; a record whose
    // change tag differs is prepared again.
    bool applyRecords(docstore::Database& db, const QList<qv::CloudRecord>& records, QStringList* applied,
                      QStringList* failed, QStringList* errors, QVariantMap* settings = nullptr,
                      const QHash<QString, PreparedRecord>& prepared = {});
    // The document merges conflicts and refreshes once for what was applied since the last
    // call. Main thread.
    void announceReceivedChanges();

    std::weak_ptr<QVDatabaseDocument> m_document;
    qv::NotificationObject m_documentObject;
    QString m_documentID;
    std::shared_ptr<qv::CloudContainer> m_container;
    std::shared_ptr<BTCloudKitSync> m_cloudKitSync;
    std::unique_ptr<QTemporaryDir> m_staging;
    const void* m_mainDatabase = nullptr;
    std::atomic<bool> m_appliedUnannounced{false};
    // Filled on the fetch thread; each apply of fetched records takes what it uses.
    std::mutex m_preparedLock;
    QHash<QString, PreparedRecord> m_prepared;
};
