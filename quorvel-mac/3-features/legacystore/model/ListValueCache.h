#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace qv {
class SQLiteDatabase;
}

namespace legacy {

class Field;
class FieldValue;

// The list values of a form's record list: for each record the key of its value row of each
// list field. The keys come from one light statement; a value is read whole only when someone
// asks for it. A load of every record stays usable, fetch after fetch, until the store changes
// (any write on the connection or a commit by another one); a fetch that narrowed the list
// then only chooses which records show. A load of every record reads its keys on first use,
// not when the list is fetched: a large form's list is often fetched without its values shown.
class ListValueCache
{
public:
    // True once a fetch filled the cache (even with no values).
    bool isSet() const { return m_set; }
    // True when the last load read every record of `formKey` for exactly these list fields and
    // nothing was written to the store since.
    bool holdsEveryRecordFor(const QString& formKey, const QStringList& fieldKeys,
                             qv::SQLiteDatabase& database) const;
    // Reads the value keys of the list fields for every record (none) or the given ones;
    // every loaded record shows. Every record's keys are read when first asked for, from the
    // store as it is then; values put in before that are kept over what it reads.
    void load(const QString& formKey, const QList<std::shared_ptr<Field>>& listFields,
              const std::optional<QStringList>& recordKeys, qv::SQLiteDatabase& database);
    // Only these records show (none: every loaded one).
    void showOnly(const std::optional<QStringList>& recordKeys);

    // The shown records and, per record, the fields it has a value of.
    QStringList recordKeys(qv::SQLiteDatabase& database);
    bool containsRecord(const QString& recordKey, qv::SQLiteDatabase& database);
    QStringList fieldKeys(const QString& recordKey, qv::SQLiteDatabase& database);
    // The record's value of the field, read from the store on first use (none when the record
    // has none, is not shown, or the row has gone).
    std::shared_ptr<FieldValue> value(const QString& recordKey, const QString& fieldKey,
                                      qv::SQLiteDatabase& database);
    // Puts one value in (none takes it out); the record shows from then on.
    void put(const QString& recordKey, const QString& fieldKey, const std::shared_ptr<FieldValue>& value);

private:
    struct Stamp
    {
        const qv::SQLiteDatabase* database = nullptr;
        QString path;
        long long totalChanges = -1;
        long long dataVersion = -1;
    };
    static Stamp stampOf(qv::SQLiteDatabase& database);
    void clearLoaded();
    void readKeys(const std::optional<QStringList>& recordKeys, qv::SQLiteDatabase& database);
    // Reads every record's keys if a load left them for later.
    void readDeferred(qv::SQLiteDatabase& database);
    void putLoaded(const QString& recordKey, const QString& fieldKey, const std::shared_ptr<FieldValue>& value);
    qsizetype slotOf(const QString& recordKey) const;
    qsizetype addSlot(const QString& recordKey);
    bool isShown(const QString& recordKey) const;

    bool m_set = false;
    bool m_everyRecord = false;
    // Every record's keys are still to be read; values put in meanwhile, in order.
    bool m_deferred = false;
    struct PutValue
    {
        QString recordKey;
        QString fieldKey;
        std::shared_ptr<FieldValue> value;
    };
    std::vector<PutValue> m_deferredPuts;
    QString m_formKey;
    Stamp m_stamp;
    QStringList m_fieldKeys;
    QHash<QString, std::shared_ptr<Field>> m_fields;
    // One slot per loaded record; slot * m_fieldKeys.size() + field gives its value's row key
    // (empty: no value) and, once read, the value itself.
    QHash<QString, qsizetype> m_slots;
    QStringList m_slotRecords;
    std::vector<QString> m_valueKeys;
    std::vector<std::shared_ptr<FieldValue>> m_values;
    std::vector<bool> m_removed;
    // Values put in for fields that are not list fields.
    QHash<QString, QHash<QString, std::shared_ptr<FieldValue>>> m_otherValues;
    std::optional<QSet<QString>> m_shown;
};

} // namespace legacy
