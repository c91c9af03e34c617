#pragma once

#include "cloud/CloudRecord.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QVUserDefaults;

// The local side of cloud sync as the engine (BTCloudKitSync) sees it. Operations that read or
// write the local database (deleteRecordWithIdentifier, currentSequence, the change feed, the
// local counterpart and the system-field operations) are called on the engine's docstore queue;
// the others on any thread.
class BTCloudKitSyncDatabase
{
public:
    virtual ~BTCloudKitSyncDatabase() = default;

    virtual bool shouldAllowSync() = 0;
    // The zone must be there already (a copy being downloaded): a missing one is never made.
    // A side that has synced before needs no answer here, the engine knows from its settings.
    virtual bool expectsExistingZone() { return false; }
    virtual QString recordZoneName() = 0;
    virtual std::shared_ptr<QVUserDefaults> userDefaults() = 0;
    // The object of the progress notification.
    virtual qv::NotificationObject databaseDoc() = 0;
    // Notifications announcing a local change, each with the object to observe.
    virtual QStringList databaseChangeNotificationNames() = 0;
    virtual QList<qv::NotificationObject> databaseChangeNotificationObjects() = 0;
    virtual bool hasRecordWithIdentifier(const QString& name, QVError* error) = 0;
    virtual bool deleteRecordWithIdentifier(const QString& name, QVError* error) = 0;
    virtual qlonglong currentSequence() = 0;
    // The next records to upload after `after`, at most `limit` (0: no limit); `lastSequence`
    // comes in as `after` and leaves as the last local sequence the answer covers.
    virtual QList<qv::CloudRecord> recordChangesAfterSequence(qlonglong after, quint64 limit,
                                                              qlonglong* lastSequence,
                                                              QVError* error) = 0;
    // The local counterpart of a fetched record and its modification date (invalid: none).
    virtual std::optional<qv::CloudRecord>
    recordChangeWithIdentifier(const QString& name, const QString& recordType,
                               QDateTime* clientModificationDate, QVError* error) = 0;
    virtual void didSendChanges(quint64 total, quint64 completed) = 0;
    virtual void didReceiveChanges(quint64 total, quint64 completed) = 0;
    virtual void didSucceedWithResult(quint64 result) = 0;
    virtual void didFailWithError(const QVError& error) = 0;
    virtual bool saveInTransactionWithHandler(const std::function<bool()>& handler) = 0;
    // Applies fetched records, as they came from the service, in as few transactions as it
    // can, each record's system fields with it. Answers the names of the records it could not
    // apply, with a reason each in `errors`; the engine keeps those in the caches folder for a
    // later try before the change token moves past them. Called on the docstore queue. A side
    // that applies only from the caches folder answers every name.
    // The settings the apply moves (keys of userDefaults(); a null value removes one) go into
    // `settings` instead of being saved: the engine saves them with the change token in one
    // write, after the records are kept.
    virtual QStringList applyFetchedRecords(const QList<qv::CloudRecord>& records, QStringList* errors,
                                            QVariantMap* settings)
    {
        Q_UNUSED(errors);
        Q_UNUSED(settings);
        QStringList names;
        for (const qv::CloudRecord& record : records)
            names.append(record.recordName());
        return names;
    }
    // Called on the fetch thread with each fetched page before the docstore queue sees it: the
    // work of applying that needs no store (decoding, encoding) may be done there and kept for
    // applyFetchedRecords, which must store the same bytes with it as without it.
    virtual void prepareFetchedRecords(const QList<qv::CloudRecord>& records) { Q_UNUSED(records); }
    // Pages may be prepared well before they are applied: what applyFetchedRecords does not
    // use stays prepared for a later call, until dropped by one of these.
    // Drops everything prepared and not applied (a fetch that ended).
    virtual void discardPreparedRecords() {}
    // Drops what was prepared for these records, which will not be applied (found known here).
    virtual void discardPreparedRecordsNamed(const QStringList& names) { Q_UNUSED(names); }
    virtual QByteArray systemFieldsDataForRecordWithIdentifier(const QString& name, QVError* error) = 0;
    // The stored system fields of many records at once; records without any are left out. A
    // side that can read them in one go replaces the loop.
    virtual QHash<QString, QByteArray> systemFieldsDataForRecordsWithIdentifiers(const QStringList& names)
    {
        QHash<QString, QByteArray> found;
        for (const QString& name : names)
            if (QByteArray data = systemFieldsDataForRecordWithIdentifier(name, nullptr); !data.isEmpty())
                found.insert(name, data);
        return found;
    }
    // The modification dates of the local counterparts of fetched records, for those that
    // have one with a date (as recordChangeWithIdentifier gives them).
    virtual QHash<QString, QDateTime> clientModificationDatesForRecords(const QList<qv::CloudRecord>& records)
    {
        QHash<QString, QDateTime> dates;
        for (const qv::CloudRecord& record : records) {
            QDateTime date;
            QVError ignored;
            if (recordChangeWithIdentifier(record.recordName(), record.recordType(), &date, &ignored) && date.isValid())
                dates.insert(record.recordName(), date);
        }
        return dates;
    }
    virtual bool saveSystemFieldsData(const QByteArray& data, const QString& name, QVError* error) = 0;
    // The system fields of many records (name, data) at once, as saveSystemFieldsData saves
    // each; answers whether all were saved. A side that can write them in one go replaces the
    // loop.
    virtual bool saveSystemFieldsDataForRecords(const QList<std::pair<QString, QByteArray>>& fields, QVError* error)
    {
        bool all = true;
        for (const auto& [name, data] : fields)
            if (!saveSystemFieldsData(data, name, all ? error : nullptr))
                all = false;
        return all;
    }
    virtual bool deleteSystemFieldsForRecordWithIdentifier(const QString& name, QVError* error) = 0;
    virtual bool purgeAllSystemFieldsWithError(QVError* error) = 0;
    virtual QStringList recordTypes() = 0;
    virtual QString databaseDescription() { return {}; }
    // Whether a record name is one this side makes. Names become file names in the caches
    // folder, so a name from the service that is not one of ours is never used.
    virtual bool isAcceptableRecordName(const QString& name) = 0;
};
