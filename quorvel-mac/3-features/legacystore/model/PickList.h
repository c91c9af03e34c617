#pragma once

#include "legacystore/store/BaseEntity.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

namespace legacy {

class Field;
class PickList;

// One value of a previous-version pick list (table `pick_list_value`).
class PickListValue : public BaseEntity
{
public:
    PickListValue();

    QString value() const { return BaseEntity::value(QStringLiteral("value")).toString(); }
    void setValue(const QString& text) { BaseEntity::setValue(QStringLiteral("value"), text); }
    QString pickListId() const { return BaseEntity::value(QStringLiteral("pickListId")).toString(); }
    void setPickListId(const QString& key);
    QString valueColour() const
    {
        return BaseEntity::value(QStringLiteral("valueColour")).toString();
    }
    void setValueColour(const QString& colour);
    using BaseEntity::setValue;
    using BaseEntity::value;

    // The owning list; set when the list reads its values, never owning it.
    std::shared_ptr<PickList> pickList() const { return m_pickList.lock(); }
    void setPickList(const std::shared_ptr<PickList>& list) { m_pickList = list; }

    // Saves and drops the owning list's colour map, whose colours may have changed.
    bool saveChangesInDatabase(qv::SQLiteDatabase& database);
    // Sets the text and saves it at once, in a transaction of the shared store queue.
    void setValueForSaving(const QString& text);

    // A new unsaved value with the text, list key, order, dates, colour and connection of this
    // one; no key and no owning list, so saving it inserts a new row.
    std::shared_ptr<PickListValue> copy() const;

    // Our archive: "value", "pickListId", "sortOrder", "primaryKey", "dateCreated",
    // "dateModified", and "valueColour" only when there is a colour.
    QVariantMap archive() const;
    static std::shared_ptr<PickListValue> fromArchive(const QVariantMap& archive);

private:
    std::weak_ptr<PickList> m_pickList;
};

// A named list of values that text fields offer (table `pick_list`). Its values are read from
// the store on every access; two lists are the same list when their keys are equal.
class PickList : public BaseEntity
{
public:
    PickList();
    ~PickList() override;

    QString name() const { return value(QStringLiteral("name")).toString(); }
    void setName(const QString& name) { setValue(QStringLiteral("name"), name); }
    bool isMultiSelect() const { return value(QStringLiteral("isMultiSelect")).toBool(); }
    void setIsMultiSelect(bool multi) { setValue(QStringLiteral("isMultiSelect"), multi); }
    QString bentoId() const { return value(QStringLiteral("bentoId")).toString(); }
    void setBentoId(const QString& id) { setValue(QStringLiteral("bentoId"), id); }

    // Live values ordered by "sort_order, value", read again on each call on the list's own
    // connection (none without one); each gets this list as its owner.
    QList<std::shared_ptr<PickListValue>>& values();
    // Edit the list a values() read returned; unsaved changes are gone at the next read.
    void insertObjectInValuesAtIndex(const std::shared_ptr<PickListValue>& value, qsizetype index);
    void removeObjectFromValuesAtIndex(qsizetype index);

    // The fields that use this list, read once and kept while non-empty. These are fields of
    // their own, not the form's: their pick list is left unset, so nothing points back here.
    QList<std::shared_ptr<Field>>& fields();

    // Value text to colour, built from a fresh values() read when first asked and kept until
    // the list, its name or one of its values is saved.
    QHash<QString, QString> valuesColourMap();
    void dropValuesColourMap() { m_valuesColourMap.reset(); }

    bool saveChangesInDatabase(qv::SQLiteDatabase& database);
    // Values first (stopping at the first failure), then the fields detached and saved, then
    // the row itself unless a value could not be deleted.
    bool deleteFromDatabase(qv::SQLiteDatabase& database);
    bool deleteAllValuesFromDatabase(qv::SQLiteDatabase& database);

    // Set and save at once, each in one transaction of the shared store queue.
    void setNameForSaving(const QString& name);
    void setIsMultiSelectForSaving(bool multi);

    // The base dictionary plus "pickListValues" from a fresh values() read.
    QVariantMap serializedEntity() const override;
    // Reads and saves the list, then each of its values (an existing live row by key, else a
    // new value), on the given connection.
    void deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                         qv::SQLiteDatabase* database) override;

    // Our archive: "name", "values", "isMultiSelect", "primaryKey", "dateCreated",
    // "dateModified".
    QVariantMap archive() const;
    static std::shared_ptr<PickList> fromArchive(const QVariantMap& archive);

    // Equal, and hashed alike, by primary key.
    bool operator==(const PickList& other) const { return primaryKey() == other.primaryKey(); }
    size_t hash(size_t seed = 0) const { return qHash(primaryKey(), seed); }

private:
    QList<std::shared_ptr<PickListValue>> m_values;
    QList<std::shared_ptr<Field>> m_fields;
    std::optional<QHash<QString, QString>> m_valuesColourMap;
};

inline size_t qHash(const PickList& list, size_t seed = 0)
{
    return list.hash(seed);
}

} // namespace legacy
