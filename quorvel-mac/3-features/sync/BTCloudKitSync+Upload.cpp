/*
 * Sends local changes in batches and decides what follows each answer. A turn reads the changes
 * after the current position on the docstore queue, saves them through an operation on the sync
 * queue, then returns to the docstore queue, where afterBatch starts the next turn, plans a retry
 * or ends the loop through the handler. The position moves only past a batch that was accepted or
 * rows that gave no record, so a failed batch is read again from the same place. endCycle closes a
 * cycle: it clears the position and batch size, then reports the result.
 */
#include "sync/BTCloudKitSync.h"
#include "sync/BTCloudKitSync+Internal.h"

#include "cloud/CloudOperation.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "sync/BTCloudKitSyncDatabase.h"
#include "utilities/QVUserDefaults.h"

#include <cmath>

// --- Uploads ---

void BTCloudKitSync::modifyRecordsWithCompletionHandler(UploadHandler handler)
{
    // One turn of the upload loop. It ends in the handler, in another turn, or in modifyRecords
    // with a batch.
    onDocstore([handler](BTCloudKitSync& self) {
        const auto database = self.m_localDatabase.lock();
        if (!database) {
            handler(false, engineError(2, QStringLiteral("Missing localDatabase.")));
            return;
        }
        qlonglong position = 0;
        {
            // The lock is held just for the read, because isCycleRunning looks at the same field
            // under it. An unset position reads as 0, the start of the sequence.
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
        // The end of this batch, kept apart from m_currentSyncSequence until the service has
        // accepted the records. A retry reads the changes again and sets it anew.
        self.m_lastSyncSequence = last;
        if (records.isEmpty()) {
            // From position 120, a read that ends at 150 with no records stores 150 and reads
            // again. If that read also ends at 150, nothing is left and the handler gets success.
            if (last > position) {
                // Rows that gave no record are stepped over, so they never stall the position.
                if (const auto defaults = database->userDefaults())
                    defaults->setObject(last, lastSyncSequenceKey);
                {
                    std::lock_guard lock(self.m_lock);
                    self.m_currentSyncSequence = last;
                }
                // This queues a new turn instead of nesting one, so a long run of such rows does
                // not deepen the stack.
                self.modifyRecordsWithCompletionHandler(handler);
                return;
            }
            handler(true, {});
            return;
        }
        self.modifyRecords(records, handler);
    });
}

// Runs one batch as an operation on the sync queue, where cancelling that queue can reach it, and
// hands the result to afterBatch on the docstore queue. The operation holds the engine weakly: if
// it is gone when the service answers, the method stops there and the handler is not called.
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
            // A record counts as sent when its progress reaches 1.0. The per-batch counter stops
            // at the batch size, so repeated reports of completion cannot push the total beyond
            // the records in this batch.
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
        // A cancelled batch skips afterBatch, so the stored position stays in front of it even if
        // the service had already saved some records. An error from the service is passed on in
        // preference to the plain cancelled one.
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

// Plans another turn after the wait, or ends the loop with the error once the retries are used up.
// The counter runs across all kinds of retry and goes back to 0 when a batch succeeds.
bool BTCloudKitSync::retryBatchLater(std::chrono::milliseconds wait, UploadHandler handler, const qv::CloudError& error)
{
    if (++m_batchRetries > kMaxBatchRetries) {
        handler(false, error.toQVError());
        return false;
    }
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    // The retry reads from the database again instead of keeping the old batch, so it uses the
    // current batch size, stored system fields and any newer edits.
    m_retryTask = qv::after(wait, weak, [weak, handler] {
        if (auto self = weak.lock())
            self->modifyRecordsWithCompletionHandler(handler);
    });
    return true;
}

// Settles one batch on the docstore queue. Success stores the new position and starts the next
// turn, while errors are sorted into wait, shrink, mend or give up.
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
        // The fields go in before the position moves: if the program stops in between, the batch
        // is sent again with the service's latest fields at hand. A failed write is only logged,
        // and the upload still counts as done.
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
        // A batch got through, so a size halved earlier returns to the configured maximum.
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
        // A stated wait of 0 retries at once. Only a negative value falls back to 30 seconds.
        retryBatchLater(std::chrono::seconds(seconds), handler, error);
        return;
    }
    case qv::CloudError::LimitExceeded: {
        // When no size is set (0), the refused batch itself is halved: 400 records give 200, and a
        // second refusal gives 100.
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

// Goes through the errors of the single records, repairs what it can and then retries the whole
// batch. One missing asset file or a missing zone ends the loop instead, since sending again would
// not help.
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
        // The stored system fields describe a record the service does not have. With them deleted,
        // storedSystemFieldsRecord finds nothing for this name.
        case qv::CloudError::UnknownItem:
            if (database)
                database->deleteSystemFieldsForRecordWithIdentifier(it.key(), nullptr);
            mended = true;
            break;
        case qv::CloudError::ServerRecordChanged: {
            if (!item.serverRecord() || !item.clientRecord())
                break;
            const qv::CloudRecord& server = *item.serverRecord();
            // The date comes from the batch as it was sent, matched by record name. If it stays
            // invalid, the server's version wins below.
            QDateTime clientDate;
            for (const qv::CloudRecord& record : batch)
                if (record.recordName() == it.key())
                    clientDate = record.modificationDate();
            // The local version wins only if it is more than 3 seconds newer. Edited 5 seconds
            // after the server's, it is sent again; at 2 seconds, the server's record is stored
            // for applying. In that second case the system fields are saved only after the record
            // is on disk, otherwise the retry could overwrite a version this computer never kept.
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
            failed = true;
            break;
        case qv::CloudError::ZoneNotFound:
            // The record's own error is passed on, because isZoneNotFound checks the code and
            // would not recognise a PartialFailure.
            handler(false, item.toQVError());
            return;
        case qv::CloudError::LimitExceeded:
            // Several records of one batch can carry this error, but the size is halved once for
            // the batch.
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
    // The shift uses the count before this retry is added and stops at 10, so the longest wait is
    // 1,024 seconds.
    retryBatchLater(wait, handler, error);
}

void BTCloudKitSync::endCycle(quint64 fetchResult, bool success, const QVError& error)
{
    {
        // Clearing the position is what marks the cycle as over: from here isCycleRunning is false
        // and local changes can arm the timer again.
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
    // A cancelled operation at the front means the cycle was stopped on purpose, so neither an
    // error nor a retry follows.
    const auto operations = m_syncQueue->operations();
    if (!operations.empty() && operations.front()->isCancelled())
        return;
    // zoneNotFound first asks whether the zone is really gone and makes the report itself, so the
    // failure is not reported here as well.
    if (isZoneNotFound(error)) {
        zoneNotFound(error);
        return;
    }
    retryWhileUnreachable(error);
    onMain([error](BTCloudKitSync& self) {
        if (const auto db = self.m_localDatabase.lock())
            db->didFailWithError(error);
    });
}

// Plans a new attempt when the error says the network is unavailable, and does nothing for other
// errors. The failure is still reported by endCycle.
void BTCloudKitSync::retryWhileUnreachable(const QVError& error)
{
    if (error.domain() != qv::CloudError::errorDomain || error.code() != qv::CloudError::NetworkUnavailable)
        return;
    onMain([](BTCloudKitSync& self) {
        // Not after a stop, which leaves the engine enabled but no longer observing.
        if (!self.m_syncEnabled || !self.m_observing)
            return;
        std::weak_ptr<BTCloudKitSync> weak = self.weak_from_this();
        // A whole new cycle is started, not the failed batch, because endCycle has already cleared
        // the position.
        self.m_retryTask = qv::after(kUnreachableRetry, weak, [weak] {
            if (auto engine = weak.lock())
                engine->startSync();
        });
    });
}
