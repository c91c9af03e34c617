#include "sync/BTCloudKitSync.h"

#include "cloud/CloudOperation.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "sync/BTCloudKitSyncDatabase.h"
#include "sync/BTCloudKitSyncNotifications.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>

#include <cmath>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCloudSync, "qv.sync.cloud")

namespace N = BTCloudKitSyncNotifications;

namespace {

// Fetched records are written without a flush each (one per file cost more than the rest of
// the fetch together); the batch is flushed once, before the change token moves past it.
bool btWriteUnflushed(const QString& path, const QByteArray& data, QString* why)
{
    // A dot name: the folder listing of records to apply never sees a half-written file.
    const QFileInfo info(path);
    const QString temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
        *why = out.errorString();
        out.remove();
        return false;
    }
    out.close();
    std::error_code error;
    std::filesystem::rename(temporary.toStdString(), path.toStdString(), error);
    if (error) {
        *why = QString::fromStdString(error.message());
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool btCopyUnflushed(const QString& from, const QString& to, QString* why)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = out.errorString();
        return false;
    }
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size()) {
            *why = out.errorString();
            out.remove();
            return false;
        }
    if (in.error() != QFileDevice::NoError) {
        *why = in.errorString();
        out.remove();
        return false;
    }
    return true;
}

// Everything written to the folder's file system reaches the disk: one call for a batch.
bool btFlushFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

bool btIsRetryableFetchCode(int code)
{
    return code == qv::CloudError::ServiceUnavailable || code == qv::CloudError::ZoneBusy ||
           code == qv::CloudError::AssetFileNotFound;
}

} // namespace

BTCloudKitSync::BTCloudKitSync(std::shared_ptr<qv::CloudContainer> container)
    : m_container(std::move(container)),
      m_syncQueue(qv::CloudOperationQueue::make(QStringLiteral("SyncQueue"))),
      m_fetchQueue(qv::CloudOperationQueue::make(QStringLiteral("FetchRecordChangesQueue"))),
      m_opsQueue(qv::CloudOperationQueue::make(QStringLiteral("enableSyncQueue"))),
      m_prepareQueue(qv::DispatchQueue::serial(QStringLiteral("PrepareFetchedRecordsQueue")))
{}

BTCloudKitSync::~BTCloudKitSync()
{
    m_syncTimer.cancel();
    m_retryTask.cancel();
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    m_opsQueue->cancelAllOperations();
    m_fetchQueue->cancelAllOperations();
    m_syncQueue->cancelAllOperations();
}

QVError BTCloudKitSync::engineError(int code, const QString& text, const QVError& underlying)
{
    QVariantMap info;
    if (underlying.isSet())
        info.insert(QStringLiteral("underlying"), QVariantMap{{QStringLiteral("domain"), underlying.domain()},
                                                              {QStringLiteral("code"), underlying.code()},
                                                              {QStringLiteral("message"), underlying.message()}});
    return QVError(errorDomain, code, text, info);
}

bool BTCloudKitSync::isSafeRecordFileName(const QString& name)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]{0,199}$"));
    return shape.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

QString BTCloudKitSync::storedRecordsFolder() const
{
    const QString root = m_cachesRoot.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                   QStringLiteral("/BTCloudKitSync")
                             : m_cachesRoot;
    return root + u'/' + m_zoneName;
}

bool BTCloudKitSync::isDatabaseValidWithError(QVError* error) const
{
    const auto database = m_localDatabase.lock();
    if (!database)
        return QVError::set(error, engineError(2, QStringLiteral("Missing localDatabase.")));
    if (database->recordZoneName().trimmed().isEmpty())
        return QVError::set(error, engineError(3, QStringLiteral("Database is not providing a valid recordZoneName.")));
    return true;
}

bool BTCloudKitSync::isCycleRunning() const
{
    std::lock_guard lock(m_lock);
    return m_currentSyncSequence.has_value();
}

QDateTime BTCloudKitSync::lastSyncDate() const
{
    const auto database = m_localDatabase.lock();
    const auto defaults = database ? database->userDefaults() : nullptr;
    return defaults ? defaults->objectForKey(lastSyncDateKey).toDateTime() : QDateTime();
}

void BTCloudKitSync::onDocstore(std::function<void(BTCloudKitSync&)> task)
{
    if (!m_docstoreQueue)
        return;
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    m_docstoreQueue->async([weak, task = std::move(task)] {
        if (auto self = weak.lock())
            task(*self);
    });
}

void BTCloudKitSync::onMain(std::function<void(BTCloudKitSync&)> task)
{
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    qv::DispatchQueue::main().async([weak, task = std::move(task)] {
        if (auto self = weak.lock())
            task(*self);
    });
}

void BTCloudKitSync::post(const QString& name, const QVariantMap& userInfo)
{
    onMain([name, userInfo](BTCloudKitSync& self) {
        qv::NotificationCenter::defaultCenter().post(name, &self, userInfo);
    });
}

// --- Configuration, enabling, disabling ---

void BTCloudKitSync::configureWithDatabase(const std::shared_ptr<BTCloudKitSyncDatabase>& database,
                                           Completion completion)
{
    m_localDatabase = database;
    if (database)
        m_zoneName = database->recordZoneName().trimmed();
    configureSyncWithCompletionHandler(std::move(completion));
}

void BTCloudKitSync::configureSyncWithCompletionHandler(Completion completion)
{
    QVError invalid;
    if (!isDatabaseValidWithError(&invalid)) {
        if (completion)
            completion(false, invalid);
        return;
    }
    auto container = m_container;
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    auto status = qv::CloudOperation::Body([weak, container, completion](qv::CloudOperation&) {
        qv::CloudError statusError;
        const int status = container ? container->accountStatus(&statusError) : qv::CloudContainer::NoAccount;
        auto self = weak.lock();
        if (!self)
            return;
        self->m_currentCloudKitStatus = status;
        if (status == qv::CloudContainer::Available) {
            self->m_privateDB = container->privateCloudDatabase();
            self->onMain([completion](BTCloudKitSync& engine) {
                if (engine.m_syncEnabled) {
                    engine.observeLocalDatabaseChanges(true);
                    engine.armSyncTimer();
                }
                if (completion)
                    completion(true, {});
            });
            return;
        }
        self->enableSync(false, nullptr);
        const QVError error = statusError.isSet()
                                  ? statusError.toQVError()
                                  : engineError(-1, QStringLiteral("A CloudKit account is not available"));
        self->onMain([completion, error](BTCloudKitSync&) {
            if (completion)
                completion(false, error);
        });
    });
    m_opsQueue->addOperation(std::make_shared<qv::CloudOperation>(QStringLiteral("accountStatus"), status));
}

void BTCloudKitSync::enableSync(bool enable, Completion completion)
{
    QVError invalid;
    if (!isDatabaseValidWithError(&invalid)) {
        if (completion)
            completion(false, invalid);
        return;
    }
    auto complete = [completion](BTCloudKitSync& self, bool ok, const QVError& error) {
        self.onMain([completion, ok, error](BTCloudKitSync&) {
            if (completion)
                completion(ok, error);
        });
    };
    if (!enable) {
        onDocstore([complete](BTCloudKitSync& self) {
            if (!self.m_syncEnabled) {
                complete(self, true, {});
                return;
            }
            self.m_syncEnabled = false;
            self.m_syncTimer.cancel();
            self.m_retryTask.cancel();
            self.onMain([](BTCloudKitSync& engine) { engine.observeLocalDatabaseChanges(false); });
            self.m_opsQueue->cancelAllOperations();
            self.m_fetchQueue->cancelAllOperations();
            self.m_syncQueue->cancelAllOperations();
            const auto database = self.m_localDatabase.lock();
            QVError purgeError;
            const bool purged = database && database->purgeAllSystemFieldsWithError(&purgeError);
            if (const auto defaults = database ? database->userDefaults() : nullptr) {
                for (const QString& key : {lastSyncDateKey, lastSyncUploadDateKey, lastSyncSequenceKey, serverChangeTokenKey})
                    defaults->removeObjectForKey(key);
            }
            if (purged)
                complete(self, true, {});
            else
                complete(self, false, engineError(8, QStringLiteral("Could not purge CKRecord system fields from the database."), purgeError));
        });
        return;
    }
    onDocstore([complete, completion](BTCloudKitSync& self) {
        if (self.m_syncEnabled) {
            complete(self, true, {});
            return;
        }
        const int status = self.m_currentCloudKitStatus;
        if (status != qv::CloudContainer::Available || !self.m_privateDB) {
            QString text;
            switch (status) {
            case qv::CloudContainer::NoAccount:
                text = QStringLiteral("No iCloud account is logged in on this device.");
                break;
            case qv::CloudContainer::Restricted:
                text = QStringLiteral("Parental Controls / Device Management has denied access to iCloud account credentials.");
                break;
            default: // 0, and any status this engine does not know, never leave the caller waiting
                text = QStringLiteral("Could not determine the status of the device's iCloud account.");
                break;
            }
            complete(self, false, engineError(-1, text));
            return;
        }
        // Zone, then subscription: each step after the one it depends on, all queued at once.
        struct EnableState
        {
            std::shared_ptr<qv::CloudOperation> z1, z2, s1, s2;
        };
        auto state = std::make_shared<EnableState>();
        self.m_opsQueue = qv::CloudOperationQueue::make(QStringLiteral("enableSyncQueue"));
        auto db = self.m_privateDB;
        const QString zone = self.m_zoneName;
        const QString subscriptionID = zone + QStringLiteral("Subscription");
        std::weak_ptr<BTCloudKitSync> weak = self.weak_from_this();
        std::weak_ptr<qv::CloudOperationQueue> queue = self.m_opsQueue;
        auto fail = [weak, queue, complete](const QString& text, const qv::CloudError& error, bool cancelAll) {
            if (auto q = queue.lock(); q && cancelAll)
                q->cancelAllOperations();
            if (auto engine = weak.lock())
                complete(*engine, false, engineError(-1, text, error.toQVError()));
        };
        state->z1 = std::make_shared<qv::CloudOperation>(QStringLiteral("fetchZones"), [=](qv::CloudOperation&) {
            qv::CloudError error;
            const QStringList zones = db->fetchAllRecordZones(&error);
            if (error)
                return fail(QStringLiteral("Error checking for CKRecordZones."), error, true);
            if (zones.contains(zone))
                state->z2->cancel();
        });
        state->z2 = std::make_shared<qv::CloudOperation>(QStringLiteral("saveZone"), [=](qv::CloudOperation&) {
            qv::CloudError error;
            if (!db->saveRecordZone(zone, &error))
                fail(QStringLiteral("Error saving the CKRecordZone."), error, true);
        });
        auto finish = [weak, completion] {
            if (auto engine = weak.lock())
                engine->onMain([completion](BTCloudKitSync& e) { e.finishEnable(completion); });
        };
        state->s1 = std::make_shared<qv::CloudOperation>(QStringLiteral("fetchSubscriptions"), [=](qv::CloudOperation&) {
            qv::CloudError error;
            const QStringList ids = db->fetchAllSubscriptions(&error);
            if (error)
                return fail(QStringLiteral("Error checking for existing CKSubscriptions."), error, true);
            if (ids.contains(subscriptionID)) {
                state->s2->cancel();
                finish();
            }
        });
        state->s2 = std::make_shared<qv::CloudOperation>(QStringLiteral("saveSubscription"), [=](qv::CloudOperation&) {
            qv::CloudError error;
            if (!db->saveSubscription(subscriptionID, zone, &error))
                return fail(QStringLiteral("Error creating CKSubscription for record changes."), error, false);
            finish();
        });
        state->z2->addDependency(state->z1);
        state->s1->addDependency(state->z1);
        state->s1->addDependency(state->z2);
        state->s2->addDependency(state->s1);
        self.m_opsQueue->addOperations({state->z1, state->z2, state->s1, state->s2});
    });
}

void BTCloudKitSync::finishEnable(const Completion& completion)
{
    m_syncEnabled = true;
    m_totalRecordsSent = 0;
    observeLocalDatabaseChanges(true);
    armSyncTimer();
    if (completion)
        completion(true, {});
}

void BTCloudKitSync::stopSyncOperations()
{
    observeLocalDatabaseChanges(false);
    m_syncTimer.cancel();
    m_retryTask.cancel();
    m_opsQueue->cancelAllOperations();
    m_fetchQueue->cancelAllOperations();
    m_syncQueue->cancelAllOperations();
}

// --- Local changes ---

void BTCloudKitSync::observeLocalDatabaseChanges(bool observe)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    m_observing = false;
    const auto database = m_localDatabase.lock();
    if (!observe || !database)
        return;
    const QStringList names = database->databaseChangeNotificationNames();
    const auto objects = database->databaseChangeNotificationObjects();
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    for (qsizetype i = 0; i < names.size(); ++i)
        center.addObserver(this, names[i], i < objects.size() ? objects[i] : qv::NotificationObject(),
                           [weak](const qv::Notification&) {
                               if (auto self = weak.lock())
                                   self->onMain([](BTCloudKitSync& engine) { engine.localDatabaseChangedNotification(); });
                           });
    m_observing = !names.isEmpty();
}

void BTCloudKitSync::localDatabaseChangedNotification()
{
    if (isCycleRunning() || !m_observing)
        return;
    m_totalRecordsSent = 0;
    armSyncTimer();
}

void BTCloudKitSync::armSyncTimer()
{
    // Changes that keep coming keep pushing the cycle back.
    m_syncTimer.cancel();
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    m_syncTimer = qv::after(kDebounce, weak, [weak] {
        if (auto self = weak.lock())
            self->startSync();
    });
}

// --- A cycle ---

void BTCloudKitSync::startSync()
{
    const auto database = m_localDatabase.lock();
    if (database && !database->shouldAllowSync()) {
        if (m_syncEnabled)
            enableSync(false, nullptr);
        return;
    }
    if (!m_syncEnabled || !isDatabaseValidWithError(nullptr))
        return;
    m_totalRecordsSent = 0;
    QDir().mkpath(storedRecordsFolder());
    {
        std::lock_guard lock(m_lock);
        if (m_currentSyncSequence)
            return;
        const auto defaults = database->userDefaults();
        m_currentSyncSequence = defaults ? defaults->objectForKey(lastSyncSequenceKey).toLongLong() : 0;
    }
    m_batchRetries = 0;
    onDocstore([](BTCloudKitSync& self) {
        const auto db = self.m_localDatabase.lock();
        if (!db) {
            self.endCycle(1, false, engineError(2, QStringLiteral("Missing localDatabase.")));
            return;
        }
        self.m_currentBatchSizeToSend = self.m_maxLocalChangesToSend;
        qlonglong start = 0;
        {
            std::lock_guard lock(self.m_lock);
            start = self.m_currentSyncSequence.value_or(0);
        }
        self.m_totalRecordsToSend = quint64(std::max<qlonglong>(0, db->currentSequence() - start));
        std::weak_ptr<BTCloudKitSync> weak = self.weak_from_this();
        self.fetchRecordChangesWithCompletionHandler([weak](quint64 result, bool more, const QVError& error) {
            if (auto engine = weak.lock())
                engine->cycleFetchEnded(result, more, error);
        });
    });
}

void BTCloudKitSync::fetchRecordChangesWithCompletionHandler(FetchHandler handler)
{
    const auto database = m_localDatabase.lock();
    if (!database || !database->shouldAllowSync()) {
        if (m_syncEnabled && database)
            enableSync(false, nullptr);
        handler(1, false, {});
        return;
    }
    m_fetchedRecords.clear();
    m_fetchedIndex.clear();
    // Pages read ahead in an earlier cycle may be out of date by now.
    dropReadAhead();
    fetchRecordChangesWithServerChangeToken(storedServerChangeToken(), std::move(handler));
}

void BTCloudKitSync::fetchRecordChangesWithServerChangeToken(const QByteArray& token, FetchHandler handler)
{
    {
        std::lock_guard lock(m_lock);
        m_isCurrentlyFetching = true;
    }
    if (const auto database = m_localDatabase.lock())
        database->didReceiveChanges(0, 0);
    onDocstore([](BTCloudKitSync& self) {
        self.m_fetchStored = false;
        self.m_fetchDeleted = false;
    });
    auto db = m_privateDB;
    const QString zone = m_zoneName;
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    auto operation = std::make_shared<qv::CloudOperation>(
        QStringLiteral("fetchRecordZoneChanges"), [=](qv::CloudOperation& op) {
            // Pages read ahead from this token are taken whole, already prepared: the docstore
            // queue gets everything read while it applied in one go.
            QList<qv::CloudZoneChanges> pages;
            if (auto self = weak.lock())
                pages = self->takeReadAhead(token); // prepared by now
            qv::CloudError error;
            if (pages.isEmpty()) {
                pages.append(db ? db->fetchRecordZoneChanges(zone, token, 0, &error) : qv::CloudZoneChanges{});
                if (!db)
                    error = qv::CloudError(qv::CloudError::NotAuthenticated, QStringLiteral("No account"));
                // What applying needs no store for is done here, beside the docstore queue.
                if (!error && !pages.first().changed.isEmpty())
                    if (auto self = weak.lock())
                        if (const auto database = self->m_localDatabase.lock())
                            database->prepareFetchedRecords(pages.first().changed);
            }
            auto self = weak.lock();
            if (!self)
                return;
            // Each page is handed to the docstore queue and this operation goes on; the
            // completion follows them there in order. Nothing on that queue ever waits for
            // this one.
            auto writeError = std::make_shared<QVError>();
            if (!error)
                for (const qv::CloudZoneChanges& page : std::as_const(pages)) {
                    if (!page.changed.isEmpty())
                        self->onDocstore([changed = page.changed, writeError](BTCloudKitSync& engine) {
                            if (!writeError->isSet())
                                engine.handleFetchedRecords(changed);
                        });
                    for (const auto& deleted : page.deleted)
                        self->onDocstore([deleted](BTCloudKitSync& engine) {
                            engine.handleDeletedRecord(deleted.first, deleted.second);
                        });
                }
            const QByteArray reached = pages.last().changeToken;
            const bool moreComing = pages.last().moreComing;
            const bool cancelled = op.isCancelled();
            self->onDocstore([=](BTCloudKitSync& engine) {
                engine.handleFetchCompletion(token, reached, moreComing, error, *writeError, cancelled, handler);
            });
            quint64 generation = 0;
            {
                std::lock_guard lock(self->m_prefetchLock);
                generation = self->m_prefetchGeneration;
            }
            self.reset();
            // While the docstore queue applies, the next pages are read and prepared, until
            // about a batch is waiting or the docstore queue asks for them (another fetch is
            // queued behind this one). Only pages read without an error are kept; a fetch that
            // finds none asks the service itself.
            QByteArray from = reached;
            bool more = !error && !cancelled && moreComing && db;
            while (more && !op.isCancelled()) {
                if (auto engine = weak.lock()) {
                    std::lock_guard lock(engine->m_prefetchLock);
                    if (engine->m_prefetchedRecords >= kReadAheadRecords || engine->m_prefetchGeneration != generation)
                        break;
                } else {
                    break;
                }
                if (auto engine = weak.lock(); !engine || engine->m_fetchQueue->operations().size() > 1)
                    break;
                qv::CloudError nextError;
                qv::CloudZoneChanges next = db->fetchRecordZoneChanges(zone, from, 0, &nextError);
                auto engine = weak.lock();
                if (!engine || nextError || op.isCancelled())
                    break;
                // Prepared on a queue of its own while this thread reads the next page; the
                // fetch that takes the page waits for it.
                std::shared_future<void> prepared;
                if (!next.changed.isEmpty()) {
                    auto done = std::make_shared<std::promise<void>>();
                    prepared = done->get_future().share();
                    engine->m_prepareQueue->async(
                        [database = engine->m_localDatabase, records = next.changed, done] {
                            if (const auto side = database.lock())
                                side->prepareFetchedRecords(records);
                            done->set_value();
                        });
                }
                more = next.moreComing;
                const QByteArray after = next.changeToken;
                std::lock_guard lock(engine->m_prefetchLock);
                if (engine->m_prefetchGeneration != generation)
                    break;
                engine->m_prefetchedRecords += next.changed.size() + next.deleted.size();
                engine->m_prefetched.push_back({from, std::move(next), prepared});
                from = after;
            }
        });
    m_fetchQueue->addOperation(operation);
}

QList<qv::CloudZoneChanges> BTCloudKitSync::takeReadAhead(const QByteArray& token)
{
    QList<qv::CloudZoneChanges> pages;
    QList<std::shared_future<void>> preparing;
    {
        std::lock_guard lock(m_prefetchLock);
        QByteArray expected = token;
        while (!m_prefetched.empty() && m_prefetched.front().token == expected) {
            ReadAheadPage& page = m_prefetched.front();
            m_prefetchedRecords -= page.changes.changed.size() + page.changes.deleted.size();
            expected = page.changes.changeToken;
            const bool last = !page.changes.moreComing;
            pages.append(std::move(page.changes));
            if (page.prepared.valid())
                preparing.append(page.prepared);
            m_prefetched.pop_front();
            if (last)
                break;
        }
        if (pages.isEmpty() && !m_prefetched.empty()) {
            // Read from elsewhere than asked (a retry, an expired token): of no use.
            m_prefetched.clear();
            m_prefetchedRecords = 0;
            ++m_prefetchGeneration;
        }
    }
    // The prepare queue never waits for this one.
    for (const std::shared_future<void>& prepared : std::as_const(preparing))
        prepared.wait();
    return pages;
}

void BTCloudKitSync::dropReadAhead()
{
    std::deque<ReadAheadPage> dropped;
    std::lock_guard lock(m_prefetchLock);
    dropped.swap(m_prefetched);
    m_prefetchedRecords = 0;
    ++m_prefetchGeneration;
}

void BTCloudKitSync::handleFetchedRecords(const QList<qv::CloudRecord>& page)
{
    const auto database = m_localDatabase.lock();
    if (!database)
        return;
    // Progress once a page: a notification per record would cost the main thread more than
    // the records cost here.
    m_receiveCount += quint64(page.size());
    const quint64 count = m_receiveCount;
    database->didReceiveChanges(count, count);
    QList<const qv::CloudRecord*> candidates;
    QStringList names;
    QStringList skipped; // prepared for nothing: never applied
    candidates.reserve(page.size());
    names.reserve(page.size());
    for (const qv::CloudRecord& record : page) {
        const QString name = record.recordName();
        if (!isSafeRecordFileName(name) || !database->isAcceptableRecordName(name)) {
            qCWarning(lcCloudSync) << "Ignoring a fetched record with a name this database does not make:" << name;
            skipped.append(name);
            continue;
        }
        candidates.append(&record);
        names.append(name);
    }
    const QHash<QString, QByteArray> known = database->systemFieldsDataForRecordsWithIdentifiers(names);
    QList<qv::CloudRecord> fresh;
    fresh.reserve(candidates.size());
    for (const qv::CloudRecord* record : candidates) {
        const QString name = record->recordName();
        if (const auto data = known.constFind(name); data != known.cend() && !data->isEmpty()) {
            const qv::CloudRecord stored = qv::CloudRecord::fromSystemFields(*data);
            if (!stored.isNull() && stored.recordChangeTag() == record->recordChangeTag() &&
                !QFile::exists(storedRecordsFolder() + u'/' + name)) {
                skipped.append(name);
                continue; // this version is known here
            }
        }
        fresh.append(*record);
    }
    if (!skipped.isEmpty())
        database->discardPreparedRecordsNamed(skipped);
    if (fresh.isEmpty())
        return;
    const QHash<QString, QDateTime> localDates = database->clientModificationDatesForRecords(fresh);
    // The per-record notifications go to the main thread together, in their order: each a
    // record name, and whether it is the will- or the did-download one.
    QList<std::pair<bool, QString>> notes;
    notes.reserve(2 * fresh.size());
    for (const qv::CloudRecord& record : fresh) {
        const QString name = record.recordName();
        notes.append({false, name});
        const QDateTime localDate = localDates.value(name);
        if (localDate.isValid() && record.modificationDate().isValid()) {
            const double seconds = record.modificationDate().msecsTo(localDate) / 1000.0;
            if (seconds > 3.0) {
                // The local version is newer: keep it and let the next upload replace the server's.
                saveSystemFieldsForRecord(record);
                database->discardPreparedRecordsNamed({name});
                continue;
            }
        }
        // Held until the page (or a few) is applied from memory; the caches folder only keeps
        // what fails to apply. A later version of the same record replaces the earlier one.
        if (const auto at = m_fetchedIndex.constFind(name); at != m_fetchedIndex.cend()) {
            m_fetchedRecords[*at] = record;
        } else {
            m_fetchedIndex.insert(name, m_fetchedRecords.size());
            m_fetchedRecords.append(record);
        }
        m_fetchStored = true;
        notes.append({true, name});
    }
    onMain([notes = std::move(notes)](BTCloudKitSync& self) {
        // A page holds thousands of records; usually nobody observes them, and a post looks
        // through every observer of the process.
        auto& center = qv::NotificationCenter::defaultCenter();
        const bool will = center.hasObservers(N::willDownload, &self);
        const bool did = center.hasObservers(N::didDownload, &self);
        if (!will && !did)
            return;
        for (const auto& [downloaded, name] : notes) {
            if (downloaded && did)
                center.post(N::didDownload, &self, {{N::recordIdentifierKey, name}});
            else if (!downloaded && will)
                center.post(N::willDownload, &self, {{N::recordTypeKey, name}});
        }
    });
}

void BTCloudKitSync::handleDeletedRecord(const QString& name, const QString& type)
{
    const auto database = m_localDatabase.lock();
    if (!database || !isSafeRecordFileName(name))
        return;
    const auto known = storedSystemFieldsRecord(name);
    if (!known || known->recordType().isEmpty())
        return;
    const QVariantMap info{{N::recordTypeKey, type.isEmpty() ? known->recordType() : type},
                           {N::recordIdentifierKey, name}};
    post(N::willDelete, info);
    QVError error;
    const bool ok = database->deleteRecordWithIdentifier(name, &error);
    if (ok && !error.isSet()) {
        m_fetchDeleted = true;
        post(N::didDelete, info);
    }
}

void BTCloudKitSync::retryFetchAfter(double seconds, const QByteArray& token, FetchHandler handler)
{
    {
        std::lock_guard lock(m_lock);
        m_isCurrentlyFetching = false;
    }
    const auto delay = std::chrono::milliseconds(qint64(std::max(0.0, seconds) * 1000));
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    m_retryTask = qv::after(delay, weak, [weak, token, handler] {
        if (auto self = weak.lock())
            self->fetchRecordChangesWithServerChangeToken(token, handler);
    });
}

void BTCloudKitSync::handleFetchCompletion(const QByteArray& token, const QByteArray& reportedToken,
                                           bool moreComing, const qv::CloudError& error,
                                           const QVError& writeError, bool cancelled, FetchHandler handler)
{
    auto stopFetching = [this] {
        {
            std::lock_guard lock(m_lock);
            m_isCurrentlyFetching = false;
            // Whatever was not applied is fetched again: the stored token is not past it.
            m_fetchedRecords.clear();
            m_fetchedIndex.clear();
        }
        dropReadAhead();
        if (const auto database = m_localDatabase.lock())
            database->discardPreparedRecords();
    };
    if (cancelled) {
        stopFetching();
        handler(1, moreComing, {});
        return;
    }
    if (writeError.isSet()) {
        stopFetching();
        handler(1, false, writeError);
        return;
    }
    if (error) {
        const int code = error.code();
        if (btIsRetryableFetchCode(code) || code == qv::CloudError::RequestRateLimited) {
            retryFetchAfter(std::max(0.0, error.retryAfter()), token, handler);
            return;
        }
        if (code == qv::CloudError::InternalError) {
            const qv::CloudError* e1 = error.underlying();
            const qv::CloudError* e2 = e1 ? e1->underlying() : nullptr;
            const qv::CloudError* e3 = e2 ? e2->underlying() : nullptr;
            if (e3 && btIsRetryableFetchCode(e3->code())) {
                retryFetchAfter(e3->retryAfter() >= 0 ? e3->retryAfter() : 16.0, token, handler);
                return;
            }
            stopFetching();
            handler(1, false, (e2 ? *e2 : error).toQVError());
            return;
        }
        if (code == qv::CloudError::ChangeTokenExpired) {
            clearServerChangeToken();
            fetchRecordChangesWithServerChangeToken({}, handler);
            return;
        }
        stopFetching();
        handler(1, false, error.toQVError());
        return;
    }
    if (moreComing && !m_fetchedRecords.isEmpty() && m_fetchedRecords.size() < kApplyBatchSize) {
        // Gathered for a larger transaction while pages read ahead are waiting; with none
        // waiting, a fair share is applied at once rather than waiting for the service. The
        // stored token stays before them.
        bool waiting = false;
        {
            std::lock_guard lock(m_prefetchLock);
            waiting = !m_prefetched.empty();
        }
        if (waiting || m_fetchedRecords.size() < kMinApplyBatchSize) {
            fetchRecordChangesWithServerChangeToken(reportedToken, handler);
            return;
        }
    }
    // Everything fetched so far is in the store, or kept on disk, before the token says it
    // was fetched. The settings the apply moved and the token are written together, once.
    QVError applyError;
    QVariantMap settings;
    const bool kept = applyFetchedRecords(&applyError, &settings);
    if (kept && !reportedToken.isEmpty())
        settings.insert(serverChangeTokenKey, reportedToken);
    if (!settings.isEmpty())
        if (const auto database = m_localDatabase.lock())
            if (const auto defaults = database->userDefaults())
                defaults->setObjects(settings);
    if (!kept) {
        stopFetching();
        handler(1, false, applyError);
        return;
    }
    if (!m_fetchStored && !m_fetchDeleted && !moreComing) {
        stopFetching();
        handler(1, false, {});
        return;
    }
    if (moreComing || m_receiveCount >= m_maxLocalChangesToSend) {
        fetchRecordChangesWithServerChangeToken(reportedToken, handler);
        return;
    }
    stopFetching();
    handler(0, false, {});
}

bool BTCloudKitSync::applyFetchedRecords(QVError* error, QVariantMap* settings)
{
    if (m_fetchedRecords.isEmpty())
        return true; // the pages held only records known here
    const QList<qv::CloudRecord> records = std::exchange(m_fetchedRecords, {});
    m_fetchedIndex.clear();
    const auto database = m_localDatabase.lock();
    if (!database)
        return QVError::set(error, engineError(2, QStringLiteral("Missing localDatabase.")));
    QStringList reasons;
    const QStringList failed = database->applyFetchedRecords(records, &reasons, settings);
    // The side steps the upload position over what it wrote when nothing local waited
    // before it; the cycle's upload starts there.
    if (const auto defaults = database->userDefaults()) {
        const qlonglong stored = settings->contains(lastSyncSequenceKey)
                                     ? settings->value(lastSyncSequenceKey).toLongLong()
                                     : defaults->objectForKey(lastSyncSequenceKey).toLongLong();
        std::lock_guard lock(m_lock);
        if (m_currentSyncSequence && stored > *m_currentSyncSequence)
            m_currentSyncSequence = stored;
    }
    if (failed.isEmpty())
        return true;
    if (!reasons.isEmpty())
        qCDebug(lcCloudSync).noquote() << "Fetched records kept for a later try:" << reasons.join(QStringLiteral("; "));
    const QSet<QString> toKeep(failed.cbegin(), failed.cend());
    bool kept = false;
    for (const qv::CloudRecord& record : records) {
        if (!toKeep.contains(record.recordName()))
            continue;
        // The token must not move past a record that was neither applied nor kept.
        if (!saveRecordLocally(record, error))
            return false;
        kept = true;
    }
    if (kept && !btFlushFolder(storedRecordsFolder()))
        return QVError::set(error, engineError(9, QStringLiteral("The fetched records could not be written to disk.")));
    return true;
}

void BTCloudKitSync::cycleFetchEnded(quint64 result, bool moreComing, const QVError& error)
{
    if (moreComing || error.isSet()) {
        {
            std::lock_guard lock(m_lock);
            m_currentSyncSequence.reset();
        }
        const auto operations = m_fetchQueue->operations();
        const bool cancelled = !operations.empty() && operations.front()->isCancelled();
        if (error.isSet() && !cancelled)
            if (const auto database = m_localDatabase.lock())
                onMain([error](BTCloudKitSync& self) {
                    if (const auto db = self.m_localDatabase.lock())
                        db->didFailWithError(error);
                });
        return;
    }
    m_cycleFetchResult = result;
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    modifyRecordsWithCompletionHandler([weak, result](bool ok, const QVError& uploadError) {
        if (auto self = weak.lock())
            self->endCycle(result, ok, uploadError);
    });
}

// --- Uploads ---

void BTCloudKitSync::modifyRecordsWithCompletionHandler(UploadHandler handler)
{
    onDocstore([handler](BTCloudKitSync& self) {
        const auto database = self.m_localDatabase.lock();
        if (!database) {
            handler(false, engineError(2, QStringLiteral("Missing localDatabase.")));
            return;
        }
        qlonglong position = 0;
        {
            std::lock_guard lock(self.m_lock);
            position = self.m_currentSyncSequence.value_or(0);
        }
        qlonglong last = position;
        QVError error;
        const QList<qv::CloudRecord> records =
            database->recordChangesAfterSequence(position, self.m_currentBatchSizeToSend, &last, &error);
        if (error.isSet()) {
            handler(false, error);
            return;
        }
        self.m_lastSyncSequence = last;
        if (records.isEmpty()) {
            if (last > position) {
                // Rows that gave no record are stepped over, so they never stall the position.
                if (const auto defaults = database->userDefaults())
                    defaults->setObject(last, lastSyncSequenceKey);
                {
                    std::lock_guard lock(self.m_lock);
                    self.m_currentSyncSequence = last;
                }
                self.modifyRecordsWithCompletionHandler(handler);
                return;
            }
            handler(true, {});
            return;
        }
        self.modifyRecords(records, handler);
    });
}

void BTCloudKitSync::modifyRecords(const QList<qv::CloudRecord>& records, UploadHandler handler)
{
    const auto database = m_localDatabase.lock();
    if (!database) {
        handler(false, engineError(2, QStringLiteral("Missing localDatabase.")));
        return;
    }
    if (records.isEmpty()) {
        handler(true, {});
        return;
    }
    database->didSendChanges(m_totalRecordsToSend, m_totalRecordsSent);
    auto db = m_privateDB;
    const QString zone = m_zoneName;
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    const qv::NotificationObject document = database->databaseDoc();
    auto operation = std::make_shared<qv::CloudOperation>(QStringLiteral("modifyRecords"), [=](qv::CloudOperation& op) {
        auto counted = std::make_shared<qsizetype>(0);
        auto progress = [weak, counted, total = records.size(), document](const qv::CloudRecord& record, double value) {
            auto self = weak.lock();
            if (!self)
                return;
            const auto side = self->m_localDatabase.lock();
            if (value >= 1.0) {
                if (*counted < total) {
                    ++*counted;
                    ++self->m_totalRecordsSent;
                }
                if (side)
                    side->didSendChanges(self->m_totalRecordsToSend, self->m_totalRecordsSent);
            } else if (record.recordName().endsWith(QLatin1String("blob"))) {
                qv::DispatchQueue::main().async([document, value] {
                    qv::NotificationCenter::defaultCenter().post(N::syncProgress, document, {{N::progressKey, value}});
                });
            }
        };
        qv::CloudError error;
        const QList<qv::CloudRecord> saved =
            db ? db->modifyRecords(zone, records, {}, qv::CloudSavePolicy::IfServerRecordUnchanged, true, progress, &error)
               : QList<qv::CloudRecord>();
        if (!db)
            error = qv::CloudError(qv::CloudError::NotAuthenticated, QStringLiteral("No account"));
        auto self = weak.lock();
        if (!self)
            return;
        if (op.isCancelled()) {
            const QVError cancelled = error ? error.toQVError()
                                            : qv::CloudError(qv::CloudError::OperationCancelled, QStringLiteral("Cancelled")).toQVError();
            self->onDocstore([handler, cancelled](BTCloudKitSync&) { handler(false, cancelled); });
            return;
        }
        self->onDocstore([=](BTCloudKitSync& engine) { engine.afterBatch(records, saved, error, handler); });
    });
    m_syncQueue->addOperation(operation);
}

bool BTCloudKitSync::retryBatchLater(std::chrono::milliseconds wait, UploadHandler handler, const qv::CloudError& error)
{
    if (++m_batchRetries > kMaxBatchRetries) {
        handler(false, error.toQVError());
        return false;
    }
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    m_retryTask = qv::after(wait, weak, [weak, handler] {
        if (auto self = weak.lock())
            self->modifyRecordsWithCompletionHandler(handler);
    });
    return true;
}

void BTCloudKitSync::afterBatch(const QList<qv::CloudRecord>& batch, const QList<qv::CloudRecord>& saved,
                                const qv::CloudError& error, UploadHandler handler)
{
    const auto database = m_localDatabase.lock();
    if (!database) {
        handler(false, engineError(2, QStringLiteral("Missing localDatabase.")));
        return;
    }
    if (!error) {
        // The batch's system fields in one write, not one each.
        QList<std::pair<QString, QByteArray>> fields;
        fields.reserve(saved.size());
        for (const qv::CloudRecord& record : saved)
            fields.append({record.recordName(), systemFieldsData(record)});
        database->saveInTransactionWithHandler([&] {
            QVError fieldsError;
            if (!database->saveSystemFieldsDataForRecords(fields, &fieldsError))
                qCWarning(lcCloudSync).noquote() << "System fields not saved:" << fieldsError.description();
            return true;
        });
        for (const qv::CloudRecord& record : saved)
            post(N::didUpload, {{N::recordIdentifierKey, record.recordName()}});
        // One settings write a batch: each write is a flushed file of its own.
        if (const auto defaults = database->userDefaults())
            defaults->setObjects({{lastSyncSequenceKey, m_lastSyncSequence},
                                  {lastSyncUploadDateKey, qv::Scheduler::current().now()}});
        {
            std::lock_guard lock(m_lock);
            m_currentSyncSequence = m_lastSyncSequence;
        }
        m_currentBatchSizeToSend = m_maxLocalChangesToSend;
        m_batchRetries = 0;
        modifyRecordsWithCompletionHandler(handler);
        return;
    }
    switch (error.code()) {
    case qv::CloudError::ServiceUnavailable:
    case qv::CloudError::RequestRateLimited:
    case qv::CloudError::ZoneBusy: {
        // Whole seconds, as the service states them; the queue is free meanwhile.
        const qint64 seconds = error.retryAfter() >= 0 ? qint64(error.retryAfter()) : 30;
        retryBatchLater(std::chrono::seconds(seconds), handler, error);
        return;
    }
    case qv::CloudError::LimitExceeded: {
        const quint64 current = m_currentBatchSizeToSend;
        m_currentBatchSizeToSend = current == 0 ? quint64(batch.size()) / 2 : current / 2;
        retryBatchLater(std::chrono::milliseconds(0), handler, error);
        return;
    }
    case qv::CloudError::PartialFailure:
        handlePartialFailure(batch, error, handler);
        return;
    default:
        handler(false, error.toQVError());
        return;
    }
}

void BTCloudKitSync::handlePartialFailure(const QList<qv::CloudRecord>& batch, const qv::CloudError& error,
                                          UploadHandler handler)
{
    const auto database = m_localDatabase.lock();
    bool failed = false;
    bool halved = false;
    bool mended = false;
    for (auto it = error.partialErrors().cbegin(); it != error.partialErrors().cend() && !failed; ++it) {
        const qv::CloudError& item = it.value();
        switch (item.code()) {
        case qv::CloudError::UnknownItem:
            if (database)
                database->deleteSystemFieldsForRecordWithIdentifier(it.key(), nullptr);
            mended = true;
            break;
        case qv::CloudError::ServerRecordChanged: {
            if (!item.serverRecord() || !item.clientRecord())
                break;
            const qv::CloudRecord& server = *item.serverRecord();
            QDateTime clientDate;
            for (const qv::CloudRecord& record : batch)
                if (record.recordName() == it.key())
                    clientDate = record.modificationDate();
            if (clientDate.isValid() && server.modificationDate().isValid() &&
                server.modificationDate().msecsTo(clientDate) > 3000) {
                saveSystemFieldsForRecord(server); // the next attempt replaces the server's version
            } else if (isSafeRecordFileName(server.recordName()) && saveRecordLocally(server, nullptr)) {
                // Kept for applying; with its system fields the next attempt is accepted, and
                // the stored file stays until it is applied.
                saveSystemFieldsForRecord(server);
            }
            mended = true;
            break;
        }
        case qv::CloudError::AssetFileNotFound:
        case qv::CloudError::ZoneNotFound:
            failed = true;
            break;
        case qv::CloudError::LimitExceeded:
            if (!halved) {
                halved = true;
                const quint64 current = m_currentBatchSizeToSend;
                m_currentBatchSizeToSend = current == 0 ? quint64(batch.size()) / 2 : current / 2;
            }
            mended = true;
            break;
        default:
            break;
        }
    }
    if (failed) {
        handler(false, error.toQVError());
        return;
    }
    // Something was mended: go again at once. Only other item errors: back off, 1 s, 2 s, 4 s…
    const auto wait = mended ? std::chrono::milliseconds(0)
                             : std::chrono::milliseconds(1000LL << std::min(m_batchRetries, 10));
    retryBatchLater(wait, handler, error);
}

void BTCloudKitSync::endCycle(quint64 fetchResult, bool success, const QVError& error)
{
    {
        std::lock_guard lock(m_lock);
        m_currentSyncSequence.reset();
        m_currentBatchSizeToSend = 0;
    }
    if (success) {
        onMain([fetchResult](BTCloudKitSync& self) {
            if (const auto db = self.m_localDatabase.lock())
                db->didSucceedWithResult(fetchResult);
        });
        return;
    }
    const auto operations = m_syncQueue->operations();
    if (!operations.empty() && operations.front()->isCancelled())
        return;
    onMain([error](BTCloudKitSync& self) {
        if (const auto db = self.m_localDatabase.lock())
            db->didFailWithError(error);
    });
}

// --- Tokens, stored records, system fields ---

void BTCloudKitSync::clearServerChangeToken()
{
    const auto database = m_localDatabase.lock();
    if (const auto defaults = database ? database->userDefaults() : nullptr)
        defaults->removeObjectForKey(serverChangeTokenKey);
}

QByteArray BTCloudKitSync::storedServerChangeToken() const
{
    const auto database = m_localDatabase.lock();
    const auto defaults = database ? database->userDefaults() : nullptr;
    return defaults ? defaults->dataForKey(serverChangeTokenKey) : QByteArray();
}

bool BTCloudKitSync::saveRecordLocally(const qv::CloudRecord& record, QVError* error)
{
    const QString folder = storedRecordsFolder();
    const QString name = record.recordName();
    auto failWrite = [&](const QString& what) {
        return QVError::set(error, errorDomain, 9, QStringLiteral("The fetched record %1 could not be kept: %2").arg(name, what));
    };
    if (!QDir().mkpath(folder))
        return failWrite(QStringLiteral("no caches folder"));
    // The service's asset files are its own: copy them beside the record, which keeps its
    // content until it is applied.
    qv::CloudRecord kept = record;
    const QString assetsFolder = folder + u'/' + name + QStringLiteral(".assets");
    QMap<QString, QString> assets;
    for (auto it = record.assets().cbegin(); it != record.assets().cend(); ++it) {
        if (!QDir().mkpath(assetsFolder))
            return failWrite(QStringLiteral("no assets folder"));
        const QString target = assetsFolder + u'/' + QString::number(qHash(it.key()), 16);
        QString why;
        // The content that came in memory is what the apply saw; the service's file is only
        // its fallback.
        const QByteArray held = record.assetData(it.key());
        if (held.isNull() ? !btCopyUnflushed(it.value(), target, &why) : !btWriteUnflushed(target, held, &why))
            return failWrite(QStringLiteral("asset %1 not copied: %2").arg(it.key(), why));
        assets.insert(it.key(), target);
    }
    kept.setAssets(assets);
    // Written last and by rename: a record file names only assets already in place.
    QString why;
    if (!btWriteUnflushed(folder + u'/' + name, kept.encode(), &why))
        return failWrite(why);
    return true;
}

QByteArray BTCloudKitSync::systemFieldsData(const qv::CloudRecord& record)
{
    QVariantMap extra;
    if (const QVariant digest = record.objectForKey(QStringLiteral("digest")); digest.isValid())
        extra.insert(QStringLiteral("digest"), digest);
    return record.encodeSystemFields(extra);
}

void BTCloudKitSync::saveSystemFieldsForRecord(const qv::CloudRecord& record)
{
    const auto database = m_localDatabase.lock();
    if (!database)
        return;
    QVError error;
    if (!database->saveSystemFieldsData(systemFieldsData(record), record.recordName(), &error))
        qCWarning(lcCloudSync).noquote() << "System fields not saved:" << error.description();
}

std::optional<qv::CloudRecord> BTCloudKitSync::storedSystemFieldsRecord(const QString& name)
{
    const auto database = m_localDatabase.lock();
    if (!database)
        return std::nullopt;
    const QByteArray data = database->systemFieldsDataForRecordWithIdentifier(name, nullptr);
    if (data.isEmpty())
        return std::nullopt;
    qv::CloudRecord record = qv::CloudRecord::fromSystemFields(data);
    if (record.isNull())
        return std::nullopt;
    return record;
}
