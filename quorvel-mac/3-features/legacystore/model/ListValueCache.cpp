/*
 * Caches the values that records hold for a set of list fields, reading only their keys first and
 * each value object when it is asked for. The cells form one flat table: every record has a slot,
 * every list field a column, and three parallel vectors hold the key, the object and the removed
 * mark. Loading for all records is put off until a reader needs it, and values put meanwhile wait
 * in a queue. Values of other fields live in a separate map. A stamp of the connection tells
 * whether the table still matches the store.
 */
#include "legacystore/model/ListValueCache.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/store/DBUtils.h"

#include "utilities/SQLiteDatabase.h"

#include <sqlite3.h>

namespace legacy {

ListValueCache::Stamp ListValueCache::stampOf(qv::SQLiteDatabase& database)
{
    Stamp stamp;
    stamp.database = &database;
    stamp.path = database.databasePath();
    sqlite3* handle = database.sqliteHandle();
    if (!handle)
        return stamp;
    // Rows changed on this connection, rolled back ones included, and a counter that moves
    // whenever another connection commits: together they tell whether anything was written.
    stamp.totalChanges = sqlite3_total_changes(handle);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA data_version;", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        stamp.dataVersion = sqlite3_column_int64(statement, 0);
    // Runs on every path; SQLite accepts a null statement here, so a failed prepare needs no case
    // of its own.
    sqlite3_finalize(statement);
    return stamp;
}

// The field keys must match in order as well as content, because a column's position comes from
// that order. Any write counts as a change, even one to another table: a stamp taken at 40 total
// changes no longer matches at 41.
bool ListValueCache::holdsEveryRecordFor(const QString& formKey, const QStringList& fieldKeys,
                                         qv::SQLiteDatabase& database) const
{
    if (!m_set || !m_everyRecord || m_formKey != formKey || m_fieldKeys != fieldKeys)
        return false;
    // Keys still to be read will be read from the store as it is then.
    if (m_deferred)
        return m_stamp.database == &database && m_stamp.path == database.databasePath();
    const Stamp now = stampOf(database);
    return now.database == m_stamp.database && now.path == m_stamp.path && now.totalChanges >= 0 &&
           now.totalChanges == m_stamp.totalChanges && now.dataVersion == m_stamp.dataVersion;
}

// Empties the table only; load clears the other values and the waiting puts itself.
void ListValueCache::clearLoaded()
{
    m_slots.clear();
    m_slotRecords.clear();
    m_valueKeys.clear();
    m_values.clear();
    m_removed.clear();
}

// Without recordKeys the load covers all records and is deferred; with them the keys are read at
// once, and holdsEveryRecordFor will then answer false.
void ListValueCache::load(const QString& formKey, const QList<std::shared_ptr<Field>>& listFields,
                          const std::optional<QStringList>& recordKeys, qv::SQLiteDatabase& database)
{
    m_set = true;
    m_everyRecord = !recordKeys;
    m_deferred = false;
    m_deferredPuts.clear();
    m_formKey = formKey;
    m_fieldKeys.clear();
    m_fields.clear();
    clearLoaded();
    m_otherValues.clear();
    m_shown.reset();
    for (const auto& field : listFields) {
        // A repeated field would add a second column that lookups by key never reach, so only its
        // first occurrence is kept.
        if (!field || m_fields.contains(field->primaryKey()))
            continue;
        m_fieldKeys.append(field->primaryKey());
        m_fields.insert(field->primaryKey(), field);
    }
    // Taken before the keys are read, so a write that comes after it shows up as a difference.
    m_stamp = stampOf(database);
    // With no columns there is nothing to read, and later puts all land in m_otherValues.
    if (m_fieldKeys.isEmpty())
        return;
    if (!recordKeys) {
        m_deferred = true;
        return;
    }
    readKeys(recordKeys, database);
}

void ListValueCache::readDeferred(qv::SQLiteDatabase& database)
{
    if (!m_deferred)
        return;
    m_deferred = false;
    // The stamp from load is out of date by now; it has to describe the store as it is when the
    // keys are read.
    m_stamp = stampOf(database);
    readKeys(std::nullopt, database);
    // Replayed after the rows, and in the order they were put, so a put value wins over the stored
    // one and the last put wins over earlier ones.
    for (const PutValue& put : m_deferredPuts)
        putLoaded(put.recordKey, put.fieldKey, put.value);
    m_deferredPuts.clear();
}

void ListValueCache::readKeys(const std::optional<QStringList>& recordKeys, qv::SQLiteDatabase& database)
{
    const QString& formKey = m_formKey;
    // Keys written into the text go through the quoting helper, never raw.
    QString sql = QStringLiteral("select id, form_entry_id, field_id from field_value where field_id in "
                                 "(%1) and form_id = ? and (is_deleted is null or is_deleted <> 1)")
                      .arg(DBUtils::sqlQuotedList(m_fieldKeys));
    if (recordKeys)
        sql += QStringLiteral(" and form_entry_id in (%1)").arg(DBUtils::sqlQuotedList(*recordKeys));
    sql += QStringLiteral(" order by form_entry_id;");

    // The field column is compared as bytes against the few list field keys; the record column
    // repeats for the values of one record, which come together.
    std::vector<QByteArray> fieldBytes;
    for (const QString& key : std::as_const(m_fieldKeys))
        fieldBytes.push_back(key.toUtf8());
    // The cell of a record and field is slot * width + column: with 3 fields, slot 2 and column 1
    // give cell 7.
    const qsizetype width = m_fieldKeys.size();
    QByteArray lastRecord;
    qsizetype lastSlot = -1;
    database.executeQuery(sql, {formKey}, [&](const qv::SQLiteRow& row) {
        const QByteArrayView field = row.utf8ForColumn(2);
        if (field.isNull())
            return true;
        qsizetype at = -1;
        for (size_t i = 0; i < fieldBytes.size(); ++i) {
            if (fieldBytes[i] == field) {
                at = qsizetype(i);
                break;
            }
        }
        if (at < 0)
            return true;
        const QByteArrayView record = row.utf8ForColumn(1);
        if (lastSlot < 0 || record != lastRecord) {
            const QString key = QString::fromUtf8(record);
            // Rows come in byte order of the record key: a key after the last one is new, and
            // only a key out of that order needs a search.
            lastSlot = lastSlot >= 0 && lastRecord < record ? -1 : slotOf(key);
            if (lastSlot < 0)
                lastSlot = addSlot(key);
            // Copied, because a view does not own its bytes and SQLite's column text does not
            // outlast the row.
            lastRecord = record.toByteArray();
        }
        // A later row of the same field replaces the earlier one.
        m_valueKeys[size_t(lastSlot * width + at)] = row.stringForColumn(0);
        return true;
    });
}

// Only filters what readers see; nothing is read or discarded. No list shows all records, while an
// empty list hides them all.
void ListValueCache::showOnly(const std::optional<QStringList>& recordKeys)
{
    if (!recordKeys) {
        m_shown.reset();
        return;
    }
    m_shown = QSet<QString>(recordKeys->cbegin(), recordKeys->cend());
}

qsizetype ListValueCache::slotOf(const QString& recordKey) const
{
    return m_slots.value(recordKey, -1);
}

// The caller must have checked that the record has no slot yet. Slots are added only at the end
// and the width stays fixed until the next load, so existing cells keep their places. With 3
// fields, adding slot 2 grows each vector to 9 cells.
qsizetype ListValueCache::addSlot(const QString& recordKey)
{
    const qsizetype slot = m_slotRecords.size();
    m_slots.insert(recordKey, slot);
    m_slotRecords.append(recordKey);
    const size_t size = size_t((slot + 1) * m_fieldKeys.size());
    m_valueKeys.resize(size);
    m_values.resize(size);
    m_removed.resize(size, false);
    return slot;
}

bool ListValueCache::isShown(const QString& recordKey) const
{
    return !m_shown || m_shown->contains(recordKey);
}

QStringList ListValueCache::recordKeys(qv::SQLiteDatabase& database)
{
    readDeferred(database);
    QStringList keys;
    for (const QString& key : m_slotRecords) {
        if (isShown(key))
            keys.append(key);
    }
    for (auto it = m_otherValues.cbegin(); it != m_otherValues.cend(); ++it) {
        // A record can have both a slot and other values; it is listed once, from its slot.
        if (!m_slots.contains(it.key()) && isShown(it.key()))
            keys.append(it.key());
    }
    return keys;
}

bool ListValueCache::containsRecord(const QString& recordKey, qv::SQLiteDatabase& database)
{
    readDeferred(database);
    return isShown(recordKey) && (m_slots.contains(recordKey) || m_otherValues.contains(recordKey));
}

QStringList ListValueCache::fieldKeys(const QString& recordKey, qv::SQLiteDatabase& database)
{
    readDeferred(database);
    QStringList keys;
    if (!isShown(recordKey))
        return keys;
    const qsizetype slot = slotOf(recordKey);
    if (slot >= 0) {
        for (qsizetype f = 0; f < m_fieldKeys.size(); ++f) {
            const size_t at = size_t(slot * m_fieldKeys.size() + f);
            // A cell counts with either an object or a stored key: a key alone means the object is
            // not loaded yet, and a put object may have an empty key.
            if (!m_removed[at] && (m_values[at] || !m_valueKeys[at].isEmpty()))
                keys.append(m_fieldKeys.at(f));
        }
    }
    const auto others = m_otherValues.value(recordKey);
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        keys.append(it.key());
    return keys;
}

std::shared_ptr<FieldValue> ListValueCache::value(const QString& recordKey, const QString& fieldKey,
                                                  qv::SQLiteDatabase& database)
{
    // Checked before the deferred read, so asking for a hidden record does not trigger it.
    if (!isShown(recordKey))
        return nullptr;
    readDeferred(database);
    const qsizetype field = m_fieldKeys.indexOf(fieldKey);
    const qsizetype slot = slotOf(recordKey);
    // Either the field is not a list field or the record has no slot; the map gives null if it has
    // nothing either.
    if (field < 0 || slot < 0)
        return m_otherValues.value(recordKey).value(fieldKey);
    const size_t at = size_t(slot * m_fieldKeys.size() + field);
    // Returns the loaded object, or null for a removed cell or one without a stored value.
    if (m_values[at] || m_removed[at] || m_valueKeys[at].isEmpty())
        return m_values[at];
    const auto objects = DBUtils::objectsFromRawSQL(
        QStringLiteral("select * from field_value where id = ? and (is_deleted is null or is_deleted <> 1);"),
        {m_valueKeys[at]}, QStringLiteral("FieldValue"), database);
    // The row may have been deleted since its key was read. The miss is not remembered, so the
    // next call queries again.
    if (!objects || objects->isEmpty())
        return nullptr;
    auto value = std::dynamic_pointer_cast<FieldValue>(objects->first());
    if (!value)
        return nullptr;
    // Gives the value the Field object passed to load.
    value->setField(m_fields.value(fieldKey));
    m_values[at] = value;
    return value;
}

void ListValueCache::put(const QString& recordKey, const QString& fieldKey,
                         const std::shared_ptr<FieldValue>& value)
{
    // A record that gets a value becomes visible even if the current filter left it out.
    if (m_shown)
        m_shown->insert(recordKey);
    const qsizetype field = m_fieldKeys.indexOf(fieldKey);
    // Fields without a column are stored at once, even while the load is deferred, as they do not
    // depend on the table.
    if (field < 0) {
        auto& others = m_otherValues[recordKey];
        if (value)
            others.insert(fieldKey, value);
        else
            others.remove(fieldKey);
        return;
    }
    // The slots do not exist yet, and reading the rows later would overwrite a value placed now.
    if (m_deferred) {
        m_deferredPuts.push_back({recordKey, fieldKey, value});
        return;
    }
    putLoaded(recordKey, fieldKey, value);
}

// The field must be a list field, which put ensures; an index of -1 would address a wrong cell. A
// null value clears the object and key and marks the cell removed, but the record keeps its slot.
void ListValueCache::putLoaded(const QString& recordKey, const QString& fieldKey,
                               const std::shared_ptr<FieldValue>& value)
{
    const qsizetype field = m_fieldKeys.indexOf(fieldKey);
    qsizetype slot = slotOf(recordKey);
    if (slot < 0)
        slot = addSlot(recordKey);
    const size_t at = size_t(slot * m_fieldKeys.size() + field);
    // The three vectors describe the same cell and have to change together.
    m_values[at] = value;
    m_valueKeys[at] = value ? value->primaryKey() : QString();
    m_removed[at] = !value;
}

} // namespace legacy
