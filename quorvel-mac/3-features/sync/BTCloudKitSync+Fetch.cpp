#include "sync/BTCloudKitSync.h"
#include "sync/BTCloudKitSync+Internal.h"

#include "cloud/CloudOperation.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "sync/BTCloudKitSyncDatabase.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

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
        if (isZoneNotFound(error)) {
            zoneNotFound(error);
            return;
        }
        // The zone this copy synced with was deleted; one of that name now is another
        // computer's, and this copy's changes are not sent into it.
        if (error.domain() == qv::CloudError::errorDomain && error.code() == qv::CloudError::UserDeletedZone) {
            onDocstore([](BTCloudKitSync& engine) { engine.zoneDeletedElsewhere(); });
            return;
        }
        const auto operations = m_fetchQueue->operations();
        const bool cancelled = !operations.empty() && operations.front()->isCancelled();
        if (error.isSet() && !cancelled)
            retryWhileUnreachable(error);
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
