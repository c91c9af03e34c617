#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

namespace qv {
class SQLiteDatabase;
}

namespace legacy {

// One entity of the entity model: its table and, in one order, its columns, attribute names
// and type names ("NSString", "NSNumber", "NSDate", …). `id` is never among the columns.
struct EntityDescription
{
    QString entityName;
    QString tableName;
    QStringList columnNames;
    QStringList attributeNames;
    QStringList attributeTypes;
    QHash<QString, int> attributeIndex;
    QString selectColumns;        // "id, col1, col2…"
    QString columnNamesForUpdate; // "col1 = ?, col2 = ?…"

    // The description of `entityName`, from the bundled entity model, built once for all
    // threads; nothing for a name the model does not know.
    static std::shared_ptr<const EntityDescription> forEntity(const QString& entityName);
};

// Base of the previous version's model classes: one object per row of an entity table, read
// and written through the entity model. Attribute values are kept by the attribute names the
// model gives; subclasses add typed accessors and in-memory state. Always held by shared_ptr
// (makeEntity, make_shared), so an object can hand out weak references to itself.
class BaseEntity : public std::enable_shared_from_this<BaseEntity>
{
public:
    explicit BaseEntity(const QString& entityName = {});
    virtual ~BaseEntity();
    BaseEntity(const BaseEntity&) = delete;
    BaseEntity& operator=(const BaseEntity&) = delete;

    // An object of the class registered for `entityName` (a plain BaseEntity of that entity
    // when none is); the entity layer makes every fetched object through this.
    using Factory = std::function<std::shared_ptr<BaseEntity>()>;
    static std::shared_ptr<BaseEntity> makeEntity(const QString& entityName);
    static void registerEntityClass(const QString& entityName, Factory factory);

    const QString& entityName() const { return m_entityName; }
    const std::shared_ptr<const EntityDescription>& description() const { return m_description; }
    QString tableName() const;
    QStringList columnNames() const;
    QStringList attributeNames() const;
    QStringList attributeTypes() const;
    // Column name to attribute name.
    QHash<QString, QString> columnAttributeMap() const;
    QString columnNamesForUpdate() const;

    // Any attribute by name; "primaryKey" too. Values of attributes the model does not list
    // are kept in memory only.
    virtual QVariant value(const QString& attribute) const;
    virtual void setValue(const QString& attribute, const QVariant& value);
    // Fast forms by the attribute's position in the entity model.
    const QVariant& valueAt(int index) const { return m_values.at(index); }
    void setValueAt(int index, QVariant value) { m_values[index] = std::move(value); }

    const QString& primaryKey() const { return m_primaryKey; }
    void setPrimaryKey(const QString& key);
    QString compactPrimaryKey() const;
    QDateTime dateCreated() const { return value(QStringLiteral("dateCreated")).toDateTime(); }
    void setDateCreated(const QDateTime& date) { setValue(QStringLiteral("dateCreated"), date); }
    QDateTime dateModified() const { return value(QStringLiteral("dateModified")).toDateTime(); }
    void setDateModified(const QDateTime& date) { setValue(QStringLiteral("dateModified"), date); }
    QVariant sortOrder() const { return value(QStringLiteral("sortOrder")); }
    void setSortOrder(const QVariant& order) { setValue(QStringLiteral("sortOrder"), order); }
    bool isNewObject() const { return m_isNewObject; }
    void setIsNewObject(bool isNew) { m_isNewObject = isNew; }
    bool isDirty() const { return m_isDirty; }
    void setIsDirty(bool dirty) { m_isDirty = dirty; }
    // The connection the object was fetched through or first saved with (not owned: it belongs
    // to the store queue, which outlives the objects of one run).
    qv::SQLiteDatabase* database() const { return m_database; }
    void setDatabase(qv::SQLiteDatabase* database) { m_database = database; }
    // Entity name, "-" and primary key; empty until both are known.
    QString objectStoreKey() const;

    // Called after the object was filled from a row.
    virtual void awakeFromFetch() {}

    // Inserts a new object or updates an existing one; false when the statement fails (a new
    // object then keeps no key and stays new).
    virtual bool saveChangesInDatabase(qv::SQLiteDatabase& database);
    // Marks the row deleted while "icloud-enabled" is on, else removes it.
    virtual bool deleteFromDatabase(qv::SQLiteDatabase& database);

    // "primaryKey" and every attribute with a value; numbers, texts and dates as text (dates
    // "yyyy-MM-dd HH:mm:ss +0000"), bytes and styled text as they are.
    QVariantMap serializedBaseEntity() const;
    virtual QVariantMap serializedEntity() const { return serializedBaseEntity(); }
    void deserializeFromJSONObject(const QVariantMap& dictionary);
    virtual void deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                                 qv::SQLiteDatabase* database);

private:
    QString m_entityName;
    std::shared_ptr<const EntityDescription> m_description;
    QVariantList m_values;
    QHash<QString, QVariant> m_otherValues;
    QString m_primaryKey;
    bool m_isNewObject = true;
    bool m_isDirty = false;
    qv::SQLiteDatabase* m_database = nullptr;
};

} // namespace legacy
