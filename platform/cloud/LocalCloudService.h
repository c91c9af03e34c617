#pragma once

#include "cloud/CloudDatabase.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <mutex>

class QFileSystemWatcher;
struct sqlite3;

namespace qv {

// The cloud record service of this machine: a folder that every client (device) shares, in
// one process or several. It holds "cloud.sqlite" (zones, subscriptions, records with their
// change tags, server dates and the change sequence; through the one SQLite of the process)
// and "assets/", content-addressed files. A client learns of other clients' changes through a
// file watcher on the folder's "changes" stamp, in place of pushed notifications.
//
// Change tokens are opaque; a zone's change log is trimmed by `trimChangeLog`, after which
// older tokens are refused as expired.
//
// Made on the main thread (the watcher lives there); the database calls are thread-safe.
class LocalCloudService : public QObject,
                          public CloudContainer,
                          public CloudDatabase,
                          public std::enable_shared_from_this<LocalCloudService>
{
    Q_OBJECT
public:
    // The application default naming the folder; the variable QV_CLOUD_FOLDER overrides it.
    static inline const QString folderDefaultsKey = QStringLiteral("local-cloud-folder");
    static inline const QString deviceDefaultsKey = QStringLiteral("local-cloud-device");
    static inline const QString defaultContainerIdentifier = QStringLiteral("iCloud.com.brimlow.quorvel-sync");

    // The folder clients share: QV_CLOUD_FOLDER, else "local-cloud-folder"; empty when neither
    // is set, which means no account. A folder that is set but missing or unreadable is never
    // made: the account's status is CouldNotDetermine, with the reason, until it is back.
    static QString configuredFolder();
    // Where the settings suggest putting it: "<AppDataLocation>/LocalCloud".
    static QString suggestedFolder();
    // This installation's device identifier, made and kept in the application defaults.
    static QString defaultDeviceIdentifier();

    // A client of the service in `folder` (empty: no account) as device `deviceID`.
    static std::shared_ptr<LocalCloudService> make(const QString& folder, const QString& deviceID,
                                                   const QString& container = defaultContainerIdentifier);
    ~LocalCloudService() override;

    QString folder() const { return m_folder; }
    QString deviceIdentifier() const { return m_device; }
    void setFaultPlan(std::shared_ptr<CloudFaultPlan> plan);
    std::shared_ptr<CloudFaultPlan> faultPlan() const;
    // Records per save request before LimitExceeded.
    void setMaxRecordsPerRequest(int count) { m_maxRecordsPerRequest = count; }
    // Results per change page when the caller asks for no limit.
    void setChangesPageSize(int count) { m_pageSize = count; }
    // Forgets deletions and refuses every token of the zone given out so far.
    bool trimChangeLog(const QString& zoneName, CloudError* error = nullptr);
    // Assets up to this size (documents' JSON) come in memory with the records a change fetch
    // gives; larger ones (attachment contents) stay files, so the pages a reader gathers before
    // applying them hold little memory.
    static constexpr qint64 kInMemoryAssetLimit = 8 * 1024;
    // Checks the stamp now instead of waiting for the watcher.
    void checkForChanges();

    // CloudContainer
    QString containerIdentifier() const override { return m_container; }
    AccountStatus accountStatus(CloudError* error) override;
    std::shared_ptr<CloudDatabase> privateCloudDatabase() override;
    void setRemoteNotificationHandler(std::function<void(const QVariantMap&)> handler) override;

    // CloudDatabase
    QStringList fetchAllRecordZones(CloudError* error) override;
    bool saveRecordZone(const QString& zoneName, CloudError* error) override;
    bool deleteRecordZone(const QString& zoneName, CloudError* error) override;
    QStringList fetchAllSubscriptions(CloudError* error) override;
    bool saveSubscription(const QString& subscriptionID, const QString& zoneName,
                          CloudError* error) override;
    CloudZoneChanges fetchRecordZoneChanges(const QString& zoneName, const QByteArray& changeToken,
                                            int resultsLimit, CloudError* error) override;
    QList<CloudRecord> modifyRecords(const QString& zoneName, const QList<CloudRecord>& save,
                                     const QStringList& deleteNames, CloudSavePolicy policy,
                                     bool atomic, const Progress& progress,
                                     CloudError* error) override;
    QList<CloudRecord> fetchRecords(const QString& zoneName, const QStringList& names,
                                    CloudError* error) override;
    QList<CloudRecord> queryRecords(const QString& zoneName, const QString& recordType,
                                    CloudError* error) override;

private:
    LocalCloudService(QString folder, QString device, QString container);
    bool openStore(CloudError* error);
    // Why the configured folder cannot hold the cloud (missing, not a folder, not ours to read
    // and write); empty when it can.
    QString folderProblem() const;
    bool faultFor(const QString& operation, CloudError* error);
    bool exec(const char* sql, CloudError* error);
    bool zoneExists(const QString& zoneName);
    // openStore, then `zoneName` looked up in it; false with the error when either fails.
    bool openZone(const QString& zoneName, CloudError* error);
    std::optional<CloudRecord> storedRecord(const QString& zoneName, const QString& name,
                                            bool* deleted = nullptr);
    // `withContents`: small assets' contents come in memory with the record too.
    CloudRecord recordFromRow(void* statement, bool withContents = false);
    QString storeAsset(const QString& path, CloudError* error);
    qint64 nextSequence();
    void touchStamp(qint64 sequence);
    void stampChanged();

    QString m_folder;
    QString m_device;
    QString m_container;
    std::recursive_mutex m_lock;
    sqlite3* m_db = nullptr;
    std::shared_ptr<CloudFaultPlan> m_faults;
    int m_maxRecordsPerRequest = 400;
    int m_pageSize = 400;
    QFileSystemWatcher* m_watcher = nullptr; // owned; not a child, see the destructor
    qint64 m_lastSeenSequence = -1;
    std::function<void(const QVariantMap&)> m_notificationHandler;
};

} // namespace qv
