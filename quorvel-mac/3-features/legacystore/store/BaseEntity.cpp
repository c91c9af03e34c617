/*
 * Maps objects to table rows through descriptions built from the bundled entity model. Each object
 * keeps its attribute values in a list parallel to the description's columns, so one position
 * names the column, the attribute and the value; attributes outside the model go to a separate map
 * that is not saved. A locked registry of factories decides which class is made for an entity
 * name. Saving inserts or updates depending on the new-object flag, and dictionaries carry the
 * same values in and out.
 */
#include "legacystore/store/BaseEntity.h"

#include "foundation/ApplicationDefaults.h"
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormCategory.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormSearch.h"
#include "legacystore/model/LayoutItem.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/AppInfo.h"
#include "legacystore/store/DBUtils.h"
#include "utilities/DataAccessManager.h"
#include "utilities/LegacyKeyedArchive.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QMutex>

namespace legacy {

namespace {

// Prepares the SQL fragments once per entity. Columns name and sort_order give "id, name,
// sort_order" for selecting and "name = ?, sort_order = ?" for updating. Both follow the model's
// order, on which binding values by position depends.
QHash<QString, std::shared_ptr<const EntityDescription>> buildEntityDescriptions()
{
    QHash<QString, std::shared_ptr<const EntityDescription>> result;
    const QVariantMap model = DataAccessManager::bundledEntityModel();
    for (auto it = model.cbegin(); it != model.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        auto description = std::make_shared<EntityDescription>();
        description->entityName = it.key();
        description->tableName = entry.value(QStringLiteral("tableName")).toString();
        description->columnNames = entry.value(QStringLiteral("columnNames")).toStringList();
        description->attributeNames = entry.value(QStringLiteral("attributeNames")).toStringList();
        description->attributeTypes = entry.value(QStringLiteral("attributeTypes")).toStringList();
        // A damaged model must not index past its shortest list.
        const qsizetype n =
            std::min({description->columnNames.size(), description->attributeNames.size(),
                      description->attributeTypes.size()});
        description->columnNames.resize(n);
        description->attributeNames.resize(n);
        description->attributeTypes.resize(n);
        QStringList setList;
        for (qsizetype i = 0; i < n; ++i) {
            description->attributeIndex.insert(description->attributeNames.at(i), int(i));
            setList.append(QStringLiteral("%1 = ?").arg(description->columnNames.at(i)));
        }
        description->selectColumns = (QStringList{QStringLiteral("id")} + description->columnNames)
                                         .join(QLatin1String(", "));
        description->columnNamesForUpdate = setList.join(QLatin1String(", "));
        result.insert(it.key(), std::move(description));
    }
    return result;
}

// Starts with the built-in classes; the mutex guards the table because factories can be added and
// looked up from different threads.
struct LegacyEntityRegistry
{
    QMutex mutex;
    QHash<QString, BaseEntity::Factory> factories{
        {QStringLiteral("AppInfo"), [] { return std::make_shared<AppInfo>(); }},
        {QStringLiteral("Form"), [] { return std::make_shared<Form>(); }},
        {QStringLiteral("Field"), [] { return std::make_shared<Field>(); }},
        {QStringLiteral("FormCategory"), [] { return std::make_shared<FormCategory>(); }},
        {QStringLiteral("PickList"), [] { return std::make_shared<PickList>(); }},
        {QStringLiteral("PickListValue"), [] { return std::make_shared<PickListValue>(); }},
        {QStringLiteral("FormEntry"), [] { return std::make_shared<FormEntry>(); }},
        {QStringLiteral("FieldValue"), [] { return std::make_shared<FieldValue>(); }},
        {QStringLiteral("FormSearch"), [] { return std::make_shared<FormSearch>(); }},
        {QStringLiteral("QVLayout"), [] { return std::make_shared<QVLayout>(); }},
        {QStringLiteral("LayoutItem"), [] { return std::make_shared<LayoutItem>(); }},
    };
};

LegacyEntityRegistry& legacyEntityRegistry()
{
    static LegacyEntityRegistry registry;
    return registry;
}

// Dates are converted to UTC first, which makes the fixed "+0000" true. Seventeen significant
// digits let a double be read back exactly, at the price of texts such as 0.10000000000000001 for
// 0.1.
QString legacySerializedText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return value.toString();
    }
}

} // namespace

std::shared_ptr<const EntityDescription> EntityDescription::forEntity(const QString& entityName)
{
    static const auto descriptions = buildEntityDescriptions();
    return descriptions.value(entityName);
}

BaseEntity::BaseEntity(const QString& entityName)
    : m_entityName(entityName), m_description(EntityDescription::forEntity(entityName))
{
    // Sized once to the model, so each index from attributeIndex is valid in m_values. An unknown
    // entity keeps it empty, and its values go to m_otherValues.
    if (m_description)
        m_values.resize(m_description->attributeNames.size());
    // Virtual calls in a constructor stay in this class, so a subclass's setValue override does
    // not see this default.
    setSortOrder(QVariant::fromValue<qlonglong>(0));
}

BaseEntity::~BaseEntity() = default;

std::shared_ptr<BaseEntity> BaseEntity::makeEntity(const QString& entityName)
{
    Factory factory;
    {
        auto& registry = legacyEntityRegistry();
        QMutexLocker lock(&registry.mutex);
        // The factory is copied out and called after the lock is released, so a factory may itself
        // make or register entities without a deadlock on this non-recursive mutex.
        factory = registry.factories.value(entityName);
    }
    return factory ? factory() : std::make_shared<BaseEntity>(entityName);
}

void BaseEntity::registerEntityClass(const QString& entityName, Factory factory)
{
    auto& registry = legacyEntityRegistry();
    QMutexLocker lock(&registry.mutex);
    // Replaces a factory already registered for the name; objects made earlier keep their class.
    registry.factories.insert(entityName, std::move(factory));
}

QString BaseEntity::tableName() const
{
    return m_description ? m_description->tableName : QString();
}

QStringList BaseEntity::columnNames() const
{
    return m_description ? m_description->columnNames : QStringList();
}

QStringList BaseEntity::attributeNames() const
{
    return m_description ? m_description->attributeNames : QStringList();
}

QStringList BaseEntity::attributeTypes() const
{
    return m_description ? m_description->attributeTypes : QStringList();
}

QHash<QString, QString> BaseEntity::columnAttributeMap() const
{
    QHash<QString, QString> map;
    if (m_description) {
        for (qsizetype i = 0; i < m_description->columnNames.size(); ++i)
            map.insert(m_description->columnNames.at(i), m_description->attributeNames.at(i));
    }
    return map;
}

QString BaseEntity::columnNamesForUpdate() const
{
    return m_description ? m_description->columnNamesForUpdate : QString();
}

QVariant BaseEntity::value(const QString& attribute) const
{
    // The key lives outside m_values, as id is not among the columns. A null key reads as an
    // invalid variant.
    if (attribute == u"primaryKey")
        return m_primaryKey.isNull() ? QVariant() : QVariant(m_primaryKey);
    if (m_description) {
        const auto it = m_description->attributeIndex.constFind(attribute);
        if (it != m_description->attributeIndex.constEnd())
            return m_values.at(*it);
    }
    return m_otherValues.value(attribute);
}

// Stores the value as given, with no conversion to the model's type. The dirty flag is not
// touched; callers set it themselves.
void BaseEntity::setValue(const QString& attribute, const QVariant& value)
{
    if (attribute == u"primaryKey") {
        setPrimaryKey(value.toString());
        return;
    }
    if (m_description) {
        const auto it = m_description->attributeIndex.constFind(attribute);
        if (it != m_description->attributeIndex.constEnd()) {
            m_values[*it] = value;
            return;
        }
    }
    m_otherValues.insert(attribute, value);
}

void BaseEntity::setPrimaryKey(const QString& key)
{
    m_primaryKey = key;
}

QString BaseEntity::compactPrimaryKey() const
{
    QString key = m_primaryKey;
    // remove edits the string in place, hence the local copy.
    return key.remove(u'-');
}

QString BaseEntity::objectStoreKey() const
{
    if (m_entityName.isEmpty() || m_primaryKey.isEmpty())
        return {};
    return m_entityName + u'-' + m_primaryKey;
}

// The modification date changes even when the statement then fails. After a successful insert the
// object takes the key the insert returned and later saves become updates; a failed update keeps
// both the key and the flag.
bool BaseEntity::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    if (!m_description)
        return false;
    setDateModified(QDateTime::currentDateTimeUtc());
    if (m_isNewObject) {
        // A connection set earlier is kept, even when saving through another one.
        if (!m_database)
            m_database = &database;
        if (!dateCreated().isValid())
            setDateCreated(QDateTime::currentDateTimeUtc());
        const QString key = DBUtils::insertNewObjectIntoDatabase(*this, database);
        if (key.isEmpty()) {
            m_primaryKey.clear();
            return false;
        }
        m_primaryKey = key;
    } else {
        // One argument per "?" in columnNamesForUpdate, in the same order, then the key for the
        // WHERE clause: two columns bind three values. Changing the order of either side would
        // write values into the wrong columns.
        QVariantList arguments;
        arguments.reserve(m_values.size() + 1);
        for (const QVariant& v : std::as_const(m_values))
            arguments.append(DBUtils::storedValue(v));
        arguments.append(m_primaryKey);
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE id = ?;")
                                .arg(m_description->tableName, m_description->columnNamesForUpdate);
        if (!database.executeUpdate(sql, arguments))
            return false;
    }
    m_isNewObject = false;
    return true;
}

bool BaseEntity::deleteFromDatabase(qv::SQLiteDatabase& database)
{
    const QString table = tableName();
    if (table.isEmpty())
        return false;
    // With the setting on, the row stays and is only flagged. The expression turns the Julian day
    // into seconds since 1970: day 2440588.5 gives 1 * 86400. Only the row changes; this object's
    // own attribute values stay as they were.
    if (qv::ApplicationDefaults::standardUserDefaults().boolForKey(
            QStringLiteral("icloud-enabled")))
        return database.executeUpdate(
            QStringLiteral("update %1 set is_deleted = 1, date_modified = (julianday('now') - "
                           "2440587.5)*86400.0 WHERE id = ?;")
                .arg(table),
            {m_primaryKey});
    return database.executeUpdate(QStringLiteral("DELETE FROM %1 WHERE id = ?;").arg(table),
                                  {m_primaryKey});
}

QVariantMap BaseEntity::serializedBaseEntity() const
{
    QVariantMap result;
    if (!m_primaryKey.isEmpty())
        result.insert(QStringLiteral("primaryKey"), m_primaryKey);
    if (!m_description)
        return result;
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        const QVariant& v = m_values.at(i);
        // Unset attributes are left out, so a reader cannot tell them from attributes the model
        // lacks.
        if (v.isNull() || !v.isValid())
            continue;
        switch (v.typeId()) {
        case QMetaType::QByteArray:
        case QMetaType::QVariantMap:
        case QMetaType::QVariantList:
            result.insert(m_description->attributeNames.at(i), v);
            break;
        default:
            // A custom type's id is assigned at run time and cannot be a case label, so it is
            // tested here.
            if (v.typeId() == qMetaTypeId<qv::LegacyArchivedText>())
                result.insert(m_description->attributeNames.at(i), v);
            else
                result.insert(m_description->attributeNames.at(i), legacySerializedText(v));
        }
    }
    return result;
}

// Takes only attributes the model lists; those absent from the dictionary keep their current
// value. The primary key differs: it is always assigned, so a dictionary without one clears it.
void BaseEntity::deserializeFromJSONObject(const QVariantMap& dictionary)
{
    for (const QString& name : attributeNames()) {
        const auto it = dictionary.constFind(name);
        if (it != dictionary.constEnd())
            setValue(name, *it);
    }
    setPrimaryKey(dictionary.value(QStringLiteral("primaryKey")).toString());
}

// The base version only fills the object and ignores the database; saving is left to overrides
// such as QVLayout's.
void BaseEntity::deserializeEntityFromDictionary(const QVariantMap& dictionary, qv::SQLiteDatabase*)
{
    deserializeFromJSONObject(dictionary);
}

} // namespace legacy
