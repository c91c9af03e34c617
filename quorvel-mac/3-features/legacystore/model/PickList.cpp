/*
 * Reads, edits, saves and deletes pick lists and their values, and turns them into dictionaries
 * and archives and back. A list finds its values by its primary key: values() queries the store,
 * replaces m_values and gives each value a weak link to the list. Through that link a saved value
 * drops the list's cached colour map, which valuesColourMap() builds again when next asked. The
 * setters that save at once open their own transaction, while the other saves and deletes run on
 * the connection the caller passes. Both the owner link and those setters need the object to be
 * held by a shared_ptr.
 */
#include "legacystore/model/PickList.h"

#include "foundation/Localization.h"
#include "legacystore/model/Field.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "legacystore/store/DBUtils.h"

#include <algorithm>

namespace legacy {

namespace {

// Without a connection or a key no query runs. That, a query that yields no result and a list
// without rows all come back as the same empty list.
template <typename T>
QList<std::shared_ptr<T>> legacyPickListFetch(const QString& entityName, const QString& key,
                                              qv::SQLiteDatabase* database, const QString& orderBy)
{
    QList<std::shared_ptr<T>> result;
    if (!database || key.isEmpty())
        return result;
    const auto rows =
        DBUtils::objectsMatchingKey(QStringLiteral("pick_list_id"), key, entityName, *database, orderBy);
    if (rows) {
        for (const auto& row : *rows) {
            // Rows arrive as base objects; one that is not a T casts to null and is left out, so
            // callers can use the elements without a null check.
            if (auto object = std::dynamic_pointer_cast<T>(row))
                result.append(std::move(object));
        }
    }
    return result;
}

// Saves `object` in one transaction of the shared store queue, unless it is gone by then.
template <typename T>
void legacyPickListSaveInOwnTransaction(const std::weak_ptr<T>& weakObject)
{
    inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
        // lock() keeps the object alive for the length of the save. An object that no shared_ptr
        // owns gives an empty weak pointer, and nothing is saved.
        if (const auto object = weakObject.lock())
            object->saveChangesInDatabase(database);
    });
}

// Leaves unset attributes out of the archive. PickListValue::fromArchive() reads a missing key as
// an invalid QVariant, so unset stays unset over a round trip.
void legacyPickListPutIfPresent(QVariantMap& map, const QString& key, const QVariant& value)
{
    if (value.isValid() && !value.isNull())
        map.insert(key, value);
}

} // namespace

// --- PickListValue ---

PickListValue::PickListValue() : BaseEntity(QStringLiteral("PickListValue"))
{
    setValue(qv::localized("New Value"));
}

void PickListValue::setPickListId(const QString& key)
{
    // An empty key becomes an unset attribute, which pickListId() still reads back as empty text.
    BaseEntity::setValue(QStringLiteral("pickListId"), key.isEmpty() ? QVariant() : QVariant(key));
}

void PickListValue::setValueColour(const QString& colour)
{
    BaseEntity::setValue(QStringLiteral("valueColour"),
                         colour.isEmpty() ? QVariant() : QVariant(colour));
}

bool PickListValue::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    const bool saved = BaseEntity::saveChangesInDatabase(database);
    // The drop comes after the save, so a map built before it cannot outlive it. A value without
    // an owner has no map to drop.
    if (const auto list = pickList())
        list->dropValuesColourMap();
    return saved;
}

void PickListValue::setValueForSaving(const QString& text)
{
    setValue(text);
    legacyPickListSaveInOwnTransaction(
        std::weak_ptr<PickListValue>(std::static_pointer_cast<PickListValue>(weak_from_this().lock())));
}

std::shared_ptr<PickListValue> PickListValue::copy() const
{
    auto copied = std::make_shared<PickListValue>();
    // Unset attributes are copied too, so the constructor's default text does not survive in the
    // copy. The primary key must stay out of this list, or the copy would carry the original's
    // key.
    for (const char* attribute : {"value", "pickListId", "sortOrder", "dateCreated",
                                  "dateModified", "valueColour"}) {
        const QString name = QString::fromLatin1(attribute);
        copied->BaseEntity::setValue(name, BaseEntity::value(name));
    }
    copied->setDatabase(database());
    return copied;
}

QVariantMap PickListValue::archive() const
{
    QVariantMap map;
    legacyPickListPutIfPresent(map, QStringLiteral("value"), BaseEntity::value(QStringLiteral("value")));
    legacyPickListPutIfPresent(map, QStringLiteral("pickListId"),
                               BaseEntity::value(QStringLiteral("pickListId")));
    legacyPickListPutIfPresent(map, QStringLiteral("sortOrder"), sortOrder());
    legacyPickListPutIfPresent(map, QStringLiteral("primaryKey"),
                               BaseEntity::value(QStringLiteral("primaryKey")));
    legacyPickListPutIfPresent(map, QStringLiteral("dateCreated"),
                               BaseEntity::value(QStringLiteral("dateCreated")));
    legacyPickListPutIfPresent(map, QStringLiteral("dateModified"),
                               BaseEntity::value(QStringLiteral("dateModified")));
    if (!valueColour().isEmpty())
        map.insert(QStringLiteral("valueColour"), valueColour());
    return map;
}

std::shared_ptr<PickListValue> PickListValue::fromArchive(const QVariantMap& archive)
{
    auto value = std::make_shared<PickListValue>();
    // Unlike copy(), this takes the primary key along. An attribute missing from the archive
    // replaces the constructor's default: without "value" the text is empty, not "New Value".
    for (const char* attribute : {"value", "pickListId", "sortOrder", "primaryKey", "dateCreated",
                                  "dateModified", "valueColour"}) {
        const QString name = QString::fromLatin1(attribute);
        value->BaseEntity::setValue(name, archive.value(name));
    }
    return value;
}

// --- PickList ---

PickList::PickList() : BaseEntity(QStringLiteral("PickList"))
{
    setName(qv::localized("New Pick List"));
    setIsMultiSelect(false);
}

PickList::~PickList() = default;

QList<std::shared_ptr<PickListValue>>& PickList::values()
{
    // The member itself is replaced, so a reference from an earlier call shows the new contents
    // and iterators into it become invalid. Do not call this inside a loop over its own result.
    m_values = legacyPickListFetch<PickListValue>(QStringLiteral("PickListValue"), primaryKey(),
                                                  database(), QStringLiteral("sort_order, value"));
    // Null when no shared_ptr owns the list; the values then have no owner, and saving them leaves
    // this list's colour map alone.
    const auto me = std::static_pointer_cast<PickList>(weak_from_this().lock());
    for (const auto& value : std::as_const(m_values))
        value->setPickList(me);
    return m_values;
}

void PickList::insertObjectInValuesAtIndex(const std::shared_ptr<PickListValue>& value,
                                           qsizetype index)
{
    // The index is clamped: with 3 values, 9 inserts at 3 (the end) and -1 at 0. A null value is
    // ignored.
    if (value)
        m_values.insert(std::clamp<qsizetype>(index, 0, m_values.size()), value);
}

void PickList::removeObjectFromValuesAtIndex(qsizetype index)
{
    // An index outside the list is ignored here, not clamped, so it cannot take out a neighbouring
    // value.
    if (index >= 0 && index < m_values.size())
        m_values.removeAt(index);
}

QList<std::shared_ptr<Field>>& PickList::fields()
{
    // Emptiness doubles as the mark for "not read yet", so a list that no field uses is queried
    // again on each call.
    if (m_fields.isEmpty())
        m_fields = legacyPickListFetch<Field>(QStringLiteral("Field"), primaryKey(), database(), {});
    return m_fields;
}

QHash<QString, QString> PickList::valuesColourMap()
{
    if (!m_valuesColourMap) {
        QHash<QString, QString> map;
        // Values of the same text share one entry and the later one in the read order wins: "A" in
        // red at sort order 1 and "A" in blue at 2 give blue.
        for (const auto& value : values()) {
            const QString text = value->value();
            const QString colour = value->valueColour();
            if (!text.isEmpty() && !colour.isEmpty())
                map.insert(text, colour);
        }
        m_valuesColourMap = std::move(map);
    }
    return *m_valuesColourMap;
}

bool PickList::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    dropValuesColourMap();
    return BaseEntity::saveChangesInDatabase(database);
}

bool PickList::deleteFromDatabase(qv::SQLiteDatabase& database)
{
    bool valuesDeleted = true;
    // values() reads through the list's own connection while the deletes run on the given one, so
    // without a connection of its own the list finds no values to delete. Values deleted before a
    // failure are not put back here.
    for (const auto& value : values()) {
        if (!value->deleteFromDatabase(database)) {
            valuesDeleted = false;
            break;
        }
    }
    // The fields let go of the list even when it stays.
    for (const auto& field : fields()) {
        field->setPickList(nullptr);
        field->saveChangesInDatabase(database);
    }
    // Keeping the row means the values still in the store go on belonging to a list that exists.
    if (!valuesDeleted)
        return false;
    return BaseEntity::deleteFromDatabase(database);
}

bool PickList::deleteAllValuesFromDatabase(qv::SQLiteDatabase& database)
{
    // Stops at the first value that cannot be deleted; those after it stay in the store.
    for (const auto& value : values()) {
        if (!value->deleteFromDatabase(database))
            return false;
    }
    values().clear();
    return true;
}

void PickList::setNameForSaving(const QString& name)
{
    setName(name);
    legacyPickListSaveInOwnTransaction(
        std::weak_ptr<PickList>(std::static_pointer_cast<PickList>(weak_from_this().lock())));
    // A save that ran has dropped the map already; this also covers a list no shared_ptr owns, for
    // which no save runs.
    dropValuesColourMap();
}

void PickList::setIsMultiSelectForSaving(bool multi)
{
    setIsMultiSelect(multi);
    legacyPickListSaveInOwnTransaction(
        std::weak_ptr<PickList>(std::static_pointer_cast<PickList>(weak_from_this().lock())));
}

QVariantMap PickList::serializedEntity() const
{
    QVariantMap result = serializedBaseEntity();
    QVariantList valueDictionaries;
    // values() is not const because it refreshes m_values, so even this const method replaces the
    // values held in memory.
    for (const auto& value : const_cast<PickList*>(this)->values())
        valueDictionaries.append(value->serializedEntity());
    result.insert(QStringLiteral("pickListValues"), valueDictionaries);
    return result;
}

void PickList::deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                               qv::SQLiteDatabase* database)
{
    BaseEntity::deserializeEntityFromDictionary(dictionary, database);
    if (!database)
        return;
    // The list is saved before its values because they need its primary key, which a new list may
    // only get from the save.
    saveChangesInDatabase(*database);
    for (const QVariant& entry : dictionary.value(QStringLiteral("pickListValues")).toList()) {
        const QVariantMap valueDictionary = entry.toMap();
        const QString key = valueDictionary.value(QStringLiteral("primaryKey")).toString();
        std::shared_ptr<PickListValue> value;
        // Reusing the row found by key makes a repeated import update the value instead of adding
        // a second one.
        if (!key.isEmpty())
            value = std::dynamic_pointer_cast<PickListValue>(
                DBUtils::objectWithPrimaryKey(key, QStringLiteral("PickListValue"), *database));
        if (!value) {
            value = std::make_shared<PickListValue>();
            value->setDatabase(database);
        }
        value->deserializeEntityFromDictionary(valueDictionary, database);
        // No key makes the save give the value a new one.
        value->setPrimaryKey(key);
        // Ties the value to this list, whatever list key its dictionary carried.
        value->setPickListId(primaryKey());
        value->saveChangesInDatabase(*database);
    }
}

QVariantMap PickList::archive() const
{
    QVariantMap map;
    legacyPickListPutIfPresent(map, QStringLiteral("name"), value(QStringLiteral("name")));
    QVariantList valueArchives;
    // Takes m_values as it stands, without reading the store, so call values() first to archive
    // what is stored. This also lets a list made by fromArchive() be archived again.
    for (const auto& value : m_values)
        valueArchives.append(value->archive());
    map.insert(QStringLiteral("values"), valueArchives);
    map.insert(QStringLiteral("isMultiSelect"), isMultiSelect());
    legacyPickListPutIfPresent(map, QStringLiteral("primaryKey"), value(QStringLiteral("primaryKey")));
    legacyPickListPutIfPresent(map, QStringLiteral("dateCreated"), value(QStringLiteral("dateCreated")));
    legacyPickListPutIfPresent(map, QStringLiteral("dateModified"),
                               value(QStringLiteral("dateModified")));
    return map;
}

std::shared_ptr<PickList> PickList::fromArchive(const QVariantMap& archive)
{
    if (archive.isEmpty())
        return nullptr;
    auto list = std::make_shared<PickList>();
    list->setValue(QStringLiteral("name"), archive.value(QStringLiteral("name")));
    list->setIsMultiSelect(archive.value(QStringLiteral("isMultiSelect")).toBool());
    list->setPrimaryKey(archive.value(QStringLiteral("primaryKey")).toString());
    list->setValue(QStringLiteral("dateCreated"), archive.value(QStringLiteral("dateCreated")));
    list->setValue(QStringLiteral("dateModified"), archive.value(QStringLiteral("dateModified")));
    // The values go straight into m_values and get no owner. A later values() call replaces them
    // with what it reads from the store.
    for (const QVariant& entry : archive.value(QStringLiteral("values")).toList())
        list->m_values.append(PickListValue::fromArchive(entry.toMap()));
    return list;
}

} // namespace legacy
