#pragma once

#include "cloud/CloudError.h"
#include "cloud/CloudRecord.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

// What a zone changed since a change token.
struct CloudZoneChanges
{
    QList<CloudRecord> changed;
    QList<QPair<QString, QString>> deleted; // record name, record type
    QByteArray changeToken;                 // where the next fetch goes on from
    bool moreComing = false;
};

enum class CloudSavePolicy
{
    IfServerRecordUnchanged, // the sent change tag must be the server's; otherwise a conflict
    AllKeys,                 // overwrite whatever the server holds
};

// A database of the cloud record service. Every call talks to the service and may take long:
// call it from an operation (CloudOperation), never from the main thread. Thread-safe.
class CloudDatabase
{
public:
    virtual ~CloudDatabase() = default;

    virtual QStringList fetchAllRecordZones(CloudError* error) = 0;
    virtual bool saveRecordZone(const QString& zoneName, CloudError* error) = 0;
    // Removes the zone with every record and subscription of it; ZoneNotFound when it is gone.
    virtual bool deleteRecordZone(const QString& zoneName, CloudError* error) = 0;
    virtual QStringList fetchAllSubscriptions(CloudError* error) = 0;
    // A subscription asks for a silent notification whenever another client changes the zone.
    virtual bool saveSubscription(const QString& subscriptionID, const QString& zoneName,
                                  CloudError* error) = 0;
    // Changes after `changeToken` (empty: the whole zone), at most `resultsLimit` (0: the
    // service's own page size) with `moreComing` set when more wait. A token the service no
    // longer knows fails with ChangeTokenExpired. A changed record may bring the contents of
    // its assets in memory (CloudRecord::assetData) besides their files.
    virtual CloudZoneChanges fetchRecordZoneChanges(const QString& zoneName,
                                                    const QByteArray& changeToken, int resultsLimit,
                                                    CloudError* error) = 0;
    // Saves and deletes records of one zone. `progress` is told of each record (0 to 1) as it
    // goes. Atomic: all or nothing, a failure names each record's error (PartialFailure; the
    // records that were fine get BatchRequestFailed). Not atomic: what could be saved is.
    // Returns the saved records with their new system fields.
    using Progress = std::function<void(const CloudRecord& record, double progress)>;
    virtual QList<CloudRecord> modifyRecords(const QString& zoneName, const QList<CloudRecord>& save,
                                             const QStringList& deleteNames, CloudSavePolicy policy,
                                             bool atomic, const Progress& progress,
                                             CloudError* error) = 0;
    // Records by name; a name the zone lacks is a PartialFailure item with UnknownItem.
    virtual QList<CloudRecord> fetchRecords(const QString& zoneName, const QStringList& names,
                                            CloudError* error) = 0;
    // Every live record of a type, by name.
    virtual QList<CloudRecord> queryRecords(const QString& zoneName, const QString& recordType,
                                            CloudError* error) = 0;
};

// The user's account with the service.
class CloudContainer
{
public:
    enum AccountStatus
    {
        CouldNotDetermine = 0,
        Available = 1,
        Restricted = 2,
        NoAccount = 3,
    };
    virtual ~CloudContainer() = default;
    virtual QString containerIdentifier() const = 0;
    virtual AccountStatus accountStatus(CloudError* error) = 0;
    // Null unless the account is available.
    virtual std::shared_ptr<CloudDatabase> privateCloudDatabase() = 0;
    // Called on the main thread with {"zoneName", "subscriptionID"} when another client changed
    // a subscribed zone. One handler; an empty one stops the calls.
    virtual void setRemoteNotificationHandler(std::function<void(const QVariantMap&)> handler) = 0;
};

// Failures and delays a test asks of the service, per operation and, for record saves, per
// record. Operations: "accountStatus", "fetchAllRecordZones", "saveRecordZone",
// "fetchAllSubscriptions", "saveSubscription", "fetchRecordZoneChanges", "modifyRecords",
// "fetchRecords", "queryRecords". Thread-safe.
struct CloudFault
{
    QString operation;
    QString recordName; // for "modifyRecords": fail only this record (a partial failure)
    int code = 0;
    // For InternalError: the code three levels down, as the service nests its real cause.
    int nestedCode = 0;
    double retryAfter = -1;
    int times = 1; // how many calls it hits
};

class CloudFaultPlan
{
public:
    void add(const CloudFault& fault);
    void setLatency(std::chrono::milliseconds latency);
    std::chrono::milliseconds latency() const;
    // The next whole-operation fault of `operation`, used up.
    std::optional<CloudFault> take(const QString& operation);
    // The record faults of `operation` for these names, used up.
    QList<CloudFault> takeForRecords(const QString& operation, const QStringList& names);
    // Makes the error a fault stands for.
    static CloudError errorForFault(const CloudFault& fault);

private:
    mutable std::mutex m_lock;
    QList<CloudFault> m_faults;
    std::chrono::milliseconds m_latency{0};
};

} // namespace qv
