#pragma once

#include "cloud/CloudDatabase.h"
#include "foundation/QVError.h"
#include "foundation/Scheduler.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class BTCloudKitSyncDatabase;

namespace qv {
class CloudOperationQueue;
class DispatchQueue;
}

// Keeps one local database in step with one zone of the cloud record service. A cycle fetches
// the zone's changes since the stored change token and has the database side apply them from
// memory, a few pages at a time; a record that fails to apply is kept in a caches folder
// (flushed) for a later try, and only then does the stored token move past it. The cycle then
// uploads local changes after the stored upload position batch by batch, and the side applies
// whatever waits in the caches folder. The engine knows the local side only through
// BTCloudKitSyncDatabase.
//
// Threads: made and configured on the main thread. The cycle's steps are chained, never
// waited for: service calls run on the engine's operation queues, every step that touches the
// local database or the caches folder runs as a task of the docstore queue, and delays (the
// debounce of local changes, retries) go through qv::Scheduler. Completions and the side's
// result calls arrive on the main queue.
class BTCloudKitSync : public std::enable_shared_from_this<BTCloudKitSync>
{
public:
    static inline const QString errorDomain = QStringLiteral("BTCloudKitSync");
    static inline const QString serverChangeTokenKey = QStringLiteral("BTCloudKitSyncServerChangeToken");
    static inline const QString lastSyncSequenceKey = QStringLiteral("LastSyncSequence");
    static inline const QString lastSyncUploadDateKey = QStringLiteral("LastSyncUploadDate");
    static inline const QString lastSyncDateKey = QStringLiteral("LastSyncDate");
    static constexpr std::chrono::milliseconds kDebounce{5000};
    // Consecutive failed batches that are retried before the cycle gives up.
    static constexpr int kMaxBatchRetries = 8;
    // A cycle that failed because the service cannot be reached (the shared folder missing) is
    // tried again this often, quietly, until one gets through or sync is switched off.
    static constexpr std::chrono::milliseconds kUnreachableRetry{30000};
    // Fetched records gathered across pages before they are applied in one go.
    static constexpr qsizetype kApplyBatchSize = 2000;
    // Fewer are applied together only when nothing more is ready to be applied with them.
    static constexpr qsizetype kMinApplyBatchSize = kApplyBatchSize / 4;

    // The zone was deleted (on another computer) while this one held sync positions in it.
    static constexpr int zoneDeletedErrorCode = 10;
    static bool isZoneDeletedError(const QVError& error)
    {
        return error.domain() == errorDomain && error.code() == zoneDeletedErrorCode;
    }

    using Completion = std::function<void(bool success, const QVError& error)>;

    explicit BTCloudKitSync(std::shared_ptr<qv::CloudContainer> container);
    ~BTCloudKitSync();

    void setMaxLocalChangesToSend(quint64 count) { m_maxLocalChangesToSend = count; }
    quint64 maxLocalChangesToSend() const { return m_maxLocalChangesToSend; }
    void setDocstoreQueue(std::shared_ptr<qv::DispatchQueue> queue) { m_docstoreQueue = std::move(queue); }
    // "<CacheLocation>/BTCloudKitSync" unless set.
    void setCachesRoot(const QString& path) { m_cachesRoot = path; }
    // The folder fetched records wait in: "<caches root>/<zone>".
    QString storedRecordsFolder() const;

    void configureWithDatabase(const std::shared_ptr<BTCloudKitSyncDatabase>& database, Completion completion);
    void enableSync(bool enable, Completion completion);
    void startSync();
    void stopSyncOperations();
    QDateTime lastSyncDate() const;

    bool syncEnabled() const { return m_syncEnabled; }
    bool isCycleRunning() const;
    int currentCloudKitStatus() const { return m_currentCloudKitStatus; }
    quint64 currentBatchSizeToSend() const { return m_currentBatchSizeToSend; }
    // The pending debounce, for the owner's display and tests.
    bool isSyncTimerPending() const { return m_syncTimer.isPending(); }

    // A local change (observed through the side's notifications).
    void localDatabaseChangedNotification();

    // Only the shapes of record names that are safe as file names are stored.
    static bool isSafeRecordFileName(const QString& name);

private:
    using FetchHandler = std::function<void(quint64 result, bool moreComing, const QVError& error)>;
    using UploadHandler = std::function<void(bool success, const QVError& error)>;

    bool isDatabaseValidWithError(QVError* error) const;
    void configureSyncWithCompletionHandler(Completion completion);
    void observeLocalDatabaseChanges(bool observe);
    void armSyncTimer();
    void finishEnable(const Completion& completion);
    // Whether this side synced with the zone before (an upload position, a change token) or
    // must find it there: a missing zone then means the cloud copy was deleted.
    bool holdsSyncPositions() const;
    // Forgets what was sent and fetched: the system fields and the four settings. False when
    // the purge failed (the settings go all the same). Docstore queue.
    bool forgetSyncState(QVError* purgeError);
    // The zone is gone under a cycle: sync stops here, its state is forgotten so that a later
    // enable sends the whole document, and the side is told. Docstore queue.
    void zoneDeletedElsewhere();
    // A cycle was told the zone is not found: when the service no longer lists it, it was
    // deleted (zoneDeletedElsewhere); otherwise `error` ends the cycle like any other.
    void zoneNotFound(const QVError& error);
    // `downloading`: said to a computer that was getting its first copy.
    static QVError zoneDeletedError(bool downloading = false);
    static bool isZoneNotFound(const QVError& error);

    void fetchRecordChangesWithCompletionHandler(FetchHandler handler);
    void fetchRecordChangesWithServerChangeToken(const QByteArray& token, FetchHandler handler);
    // One page of fetched records: what is already known here (by its change tag) is skipped,
    // the rest held for the next apply. The local state is read once for the whole page.
    void handleFetchedRecords(const QList<qv::CloudRecord>& page);
    void handleDeletedRecord(const QString& name, const QString& type);
    void handleFetchCompletion(const QByteArray& token, const QByteArray& reportedToken, bool moreComing,
                               const qv::CloudError& error, const QVError& writeError, bool cancelled,
                               FetchHandler handler);
    bool applyFetchedRecords(QVError* error, QVariantMap* settings);
    void retryFetchAfter(double seconds, const QByteArray& token, FetchHandler handler);
    void cycleFetchEnded(quint64 result, bool moreComing, const QVError& error);

    void modifyRecordsWithCompletionHandler(UploadHandler handler);
    void modifyRecords(const QList<qv::CloudRecord>& records, UploadHandler handler);
    void afterBatch(const QList<qv::CloudRecord>& batch, const QList<qv::CloudRecord>& saved,
                    const qv::CloudError& error, UploadHandler handler);
    void handlePartialFailure(const QList<qv::CloudRecord>& batch, const qv::CloudError& error,
                              UploadHandler handler);
    bool retryBatchLater(std::chrono::milliseconds wait, UploadHandler handler, const qv::CloudError& error);
    void endCycle(quint64 fetchResult, bool success, const QVError& error);
    void retryWhileUnreachable(const QVError& error);

    void clearServerChangeToken();
    QByteArray storedServerChangeToken() const;
    bool saveRecordLocally(const qv::CloudRecord& record, QVError* error);
    // What is kept of a saved record: its system fields, with an attachment's digest.
    static QByteArray systemFieldsData(const qv::CloudRecord& record);
    void saveSystemFieldsForRecord(const qv::CloudRecord& record);
    std::optional<qv::CloudRecord> storedSystemFieldsRecord(const QString& name);

    void onDocstore(std::function<void(BTCloudKitSync&)> task);
    void onMain(std::function<void(BTCloudKitSync&)> task);
    void post(const QString& name, const QVariantMap& userInfo);
    static QVError engineError(int code, const QString& text, const QVError& underlying = {});

    std::weak_ptr<BTCloudKitSyncDatabase> m_localDatabase;
    std::shared_ptr<qv::CloudContainer> m_container;
    std::shared_ptr<qv::CloudDatabase> m_privateDB;
    std::shared_ptr<qv::DispatchQueue> m_docstoreQueue;
    std::shared_ptr<qv::CloudOperationQueue> m_syncQueue;
    std::shared_ptr<qv::CloudOperationQueue> m_fetchQueue;
    std::shared_ptr<qv::CloudOperationQueue> m_opsQueue;
    qv::ScheduledTask m_syncTimer;
    qv::ScheduledTask m_retryTask;
    QString m_cachesRoot;
    QString m_zoneName;

    std::atomic<bool> m_syncEnabled{false};
    std::atomic<int> m_currentCloudKitStatus{-1};
    mutable std::mutex m_lock; // the cycle marker and the fetching flag
    std::optional<qlonglong> m_currentSyncSequence;
    bool m_isCurrentlyFetching = false;
    bool m_observing = false;
    qlonglong m_lastSyncSequence = 0;
    std::atomic<quint64> m_totalRecordsSent{0};
    quint64 m_totalRecordsToSend = 0;
    std::atomic<quint64> m_receiveCount{0};
    std::atomic<quint64> m_currentBatchSizeToSend{0};
    quint64 m_maxLocalChangesToSend = 200;
    int m_batchRetries = 0;
    quint64 m_cycleFetchResult = 1;
    // Of the fetch under way (docstore queue).
    bool m_fetchStored = false;
    bool m_fetchDeleted = false;
    // Fetched and not applied yet (docstore queue); the stored change token is never past
    // them.
    QList<qv::CloudRecord> m_fetchedRecords;
    QHash<QString, qsizetype> m_fetchedIndex;
    // Pages read ahead by the fetch operation while the docstore queue applies, each with the
    // token it was read from and its records already prepared. They follow on from one another;
    // the next fetch from the first one's token takes them all instead of asking again.
    struct ReadAheadPage
    {
        QByteArray token;
        qv::CloudZoneChanges changes;
        std::shared_future<void> prepared; // valid when its records are being prepared
    };
    // Pages read ahead stop at about this many records: enough to keep reading while a full
    // batch is applied, no more held in memory.
    static constexpr qsizetype kReadAheadRecords = 2 * kApplyBatchSize;
    // The pages that follow on from `token`, taken out of the read-ahead; empty when the
    // read-ahead does not start there (it is then dropped). Fetch thread.
    QList<qv::CloudZoneChanges> takeReadAhead(const QByteArray& token);
    void dropReadAhead();
    // Prepares pages read ahead beside the thread that reads the next ones.
    std::shared_ptr<qv::DispatchQueue> m_prepareQueue;
    std::mutex m_prefetchLock;
    std::deque<ReadAheadPage> m_prefetched;
    qsizetype m_prefetchedRecords = 0;
    quint64 m_prefetchGeneration = 0; // moves on when the read-ahead is dropped
};
