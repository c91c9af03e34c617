/*
 * Turns SQLite rows into entity objects or plain maps, and writes an entity back as a row.
 * Attribute type names become LegacyColumnKind values, and legacyColumnValue() converts typed
 * cells by that kind. Object fetches go through legacyFetchObjects(), which uses one
 * LegacyRowMapper per query and either gathers the objects or passes them one by one to a
 * delegate. The raw-row calls skip entities and build maps. Saving goes the other way, through
 * storedValue() into an INSERT OR REPLACE.
 */
#include "legacystore/store/BaseEntity.h"
#include "legacystore/store/DBUtils.h"

#include "utilities/LegacyKeyedArchive.h"
#include "utilities/Utilities+Identifiers.h"

#include <QtCore/QDebug>

#include <cmath>
#include <vector>

namespace legacy {

namespace {

enum class LegacyColumnKind
{
    Number,
    Integer,
    Text,
    StyledText,
    Date,
    Data,
    Double,
    Decimal,
    Boolean,
    Other
};

// The match is exact and case-sensitive. An unlisted type name gives Other, whose cells are not
// converted: object() skips them and legacyColumnValue() returns an invalid variant.
LegacyColumnKind legacyColumnKind(const QString& type)
{
    static const QHash<QString, LegacyColumnKind> kinds = {
        {QStringLiteral("NSNumber"), LegacyColumnKind::Number},
        {QStringLiteral("NSInteger"), LegacyColumnKind::Integer},
        {QStringLiteral("NSString"), LegacyColumnKind::Text},
        {QStringLiteral("NSMutableAttributedString"), LegacyColumnKind::StyledText},
        {QStringLiteral("NSDate"), LegacyColumnKind::Date},
        {QStringLiteral("NSData"), LegacyColumnKind::Data},
        {QStringLiteral("double"), LegacyColumnKind::Double},
        {QStringLiteral("NSDecimalNumber"), LegacyColumnKind::Decimal},
        {QStringLiteral("BOOL"), LegacyColumnKind::Boolean},
    };
    return kinds.value(type, LegacyColumnKind::Other);
}

// Styled text keeps its bytes whatever they hold, so a save writes back what it read.
QVariant legacyStyledTextValue(const qv::SQLiteRow& row, int column)
{
    if (row.columnIsNull(column))
        return {};
    qv::LegacyArchivedText archived;
    archived.bytes = row.dataForColumn(column);
    archived.text = qv::LegacyKeyedArchive::decodeAttributedString(archived.bytes);
    return QVariant::fromValue(archived);
}

// An invalid variant means no value. forObject matters only for Number: an object gets an invalid
// variant for a NULL cell, while a map goes on to the integer read. Integer, Double, Decimal and
// Boolean have no null test here, so a NULL there comes out as whatever the row's accessor gives.
QVariant legacyColumnValue(const qv::SQLiteRow& row, int column, LegacyColumnKind kind,
                           bool forObject)
{
    switch (kind) {
    case LegacyColumnKind::Number:
        if (forObject && row.columnIsNull(column))
            return {};
        // A number object keeps the value the row holds: a label's corner radius of 0.125
        // must not read as 0.
        if (const QVariant stored = row.value(column); stored.typeId() == QMetaType::Double) {
            // Only a finite value with a fraction stays a double: 2.5 differs from its truncation
            // 2 and is returned as it is, while 3.0 equals 3 and falls through to the integer
            // read, as do infinities and NaN.
            const double real = stored.toDouble();
            if (std::isfinite(real) && real != std::trunc(real))
                return real;
        }
        return QVariant::fromValue<qlonglong>(row.longLongIntForColumn(column));
    case LegacyColumnKind::Integer:
        return QVariant::fromValue<qlonglong>(row.intForColumn(column));
    case LegacyColumnKind::Text: {
        const QString text = row.stringForColumn(column);
        return text.isNull() ? QVariant() : QVariant(text);
    }
    case LegacyColumnKind::StyledText:
        return legacyStyledTextValue(row, column);
    case LegacyColumnKind::Date: {
        const QDateTime date = row.dateForColumn(column);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case LegacyColumnKind::Data: {
        const QByteArray bytes = row.dataForColumn(column);
        return bytes.isNull() ? QVariant() : QVariant(bytes);
    }
    case LegacyColumnKind::Double:
    case LegacyColumnKind::Decimal:
        return row.doubleForColumn(column);
    case LegacyColumnKind::Boolean:
        return row.boolForColumn(column);
    case LegacyColumnKind::Other:
        break;
    }
    return {};
}

// The row's columns resolved once per statement run, by name, for every attribute.
struct LegacyRowMapper
{
    std::shared_ptr<const EntityDescription> description;
    // kinds, columns and the description's attribute lists share one index: entry i of each
    // belongs to attribute i.
    std::vector<LegacyColumnKind> kinds;
    std::vector<int> columns;
    int idColumn = -1;
    bool resolved = false;

    explicit LegacyRowMapper(std::shared_ptr<const EntityDescription> d) : description(std::move(d))
    {
        for (const QString& type : description->attributeTypes)
            kinds.push_back(legacyColumnKind(type));
    }

    void resolve(const qv::SQLiteRow& row)
    {
        if (resolved)
            return;
        idColumn = row.columnIndex(QStringLiteral("id"));
        for (const QString& column : description->columnNames)
            columns.push_back(row.columnIndex(column));
        resolved = true;
    }

    // The order matters: the values are set before the new-object flag is cleared, and
    // awakeFromFetch() comes last so that it sees the filled object.
    std::shared_ptr<BaseEntity> object(const qv::SQLiteRow& row, qv::SQLiteDatabase& database)
    {
        resolve(row);
        auto object = BaseEntity::makeEntity(description->entityName);
        object->setDatabase(&database);
        object->setPrimaryKey(row.stringForColumn(idColumn));
        for (size_t i = 0; i < columns.size(); ++i) {
            // A column the query didn't return has a negative index. Its attribute keeps what
            // makeEntity() gave it, so a query may select only some columns.
            if (kinds[i] == LegacyColumnKind::Other || columns[i] < 0)
                continue;
            object->setValueAt(int(i), legacyColumnValue(row, columns[i], kinds[i], true));
        }
        object->setIsNewObject(false);
        object->awakeFromFetch();
        return object;
    }
};

// An unknown entity or a failed query gives nullopt; a query without rows gives an empty list.
// With a delegate the list stays empty as well, so anyRow is how a caller learns that rows came.
// It is only ever set to true here, so it must point to a bool that starts as false.
std::optional<QList<std::shared_ptr<BaseEntity>>>
legacyFetchObjects(const QString& sql, const QVariantList& arguments, const QString& entityName,
                   qv::SQLiteDatabase& database, const FetchDelegate& delegate,
                   QVariantMap* userInfo, bool* anyRow)
{
    const auto description = EntityDescription::forEntity(entityName);
    if (!description) {
        qWarning().noquote() << "The entity model has no entity" << entityName;
        return std::nullopt;
    }
    LegacyRowMapper mapper(description);
    QList<std::shared_ptr<BaseEntity>> objects;
    QVariantMap ownUserInfo;
    // One map serves the whole query, the caller's if given, so what a delegate leaves in it is
    // still there for the next row. count is overwritten each time: 1 with the first object, 2
    // with the second.
    QVariantMap& info = userInfo ? *userInfo : ownUserInfo;
    qlonglong count = 0;
    const bool ran = database.executeQuery(sql, arguments, [&](const qv::SQLiteRow& row) {
        auto object = mapper.object(row, database);
        if (delegate) {
            info.insert(QStringLiteral("count"), ++count);
            delegate(object, info, database);
        } else {
            objects.append(std::move(object));
        }
        *anyRow = true;
        return true;
    });
    if (!ran)
        return std::nullopt;
    return objects;
}

// A row with NULL in is_deleted counts as live; it needs its own test because NULL <> 1 is not
// true in SQL. The brackets keep the "or" together: without them a lookup by id would also match
// live rows with other ids.
const QString kLegacyLiveRows = QStringLiteral("(is_deleted is null or is_deleted <> 1)");

} // namespace

QVariant DBUtils::objectValue(const qv::SQLiteRow& row, int column, const QString& type)
{
    return legacyColumnValue(row, column, legacyColumnKind(type), true);
}

QVariant DBUtils::dictionaryValue(const qv::SQLiteRow& row, int column, const QString& type)
{
    return legacyColumnValue(row, column, legacyColumnKind(type), false);
}

// Turns an attribute value into what is bound in SQL. Dates become seconds since 1970 as a double,
// so 1500 ms is stored as 1.5, and archived text is reduced to its bytes. Null input and invalid
// dates become an invalid variant.
QVariant DBUtils::storedValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == qMetaTypeId<qv::LegacyArchivedText>())
        return value.value<qv::LegacyArchivedText>().bytes;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? QVariant(double(date.toMSecsSinceEpoch()) / 1000.0) : QVariant();
    }
    return value;
}

QString DBUtils::tableNameForEntityName(const QString& entityName)
{
    const auto description = EntityDescription::forEntity(entityName);
    return description ? description->tableName : QString();
}

// Returns null for an empty key, an unknown entity, a failed query or no match. Deleted rows are
// found only with includeDeletedObject.
std::shared_ptr<BaseEntity> DBUtils::objectWithPrimaryKey(const QString& key,
                                                          const QString& entityName,
                                                          qv::SQLiteDatabase& database,
                                                          bool includeDeletedObject)
{
    const auto description = EntityDescription::forEntity(entityName);
    if (!description || key.isEmpty())
        return nullptr;
    const QString sql =
        includeDeletedObject
            ? QStringLiteral("SELECT %1 FROM %2 WHERE id = ?;")
                  .arg(description->selectColumns, description->tableName)
            : QStringLiteral("SELECT %1 FROM %2 WHERE id = ? and %3;")
                  .arg(description->selectColumns, description->tableName, kLegacyLiveRows);
    bool anyRow = false;
    std::shared_ptr<BaseEntity> found;
    legacyFetchObjects(
        sql, {key}, entityName, database,
        [&](const std::shared_ptr<BaseEntity>& object, QVariantMap&, qv::SQLiteDatabase&) {
            if (!found)
                found = object;
        },
        nullptr, &anyRow);
    return found;
}

// Keys without a live row are absent from the hash, and a failed query gives an empty one.
// Repeated keys do no harm in the IN list.
QHash<QString, std::shared_ptr<BaseEntity>>
DBUtils::objectsWithPrimaryKeys(const QStringList& keys, const QString& entityName,
                                qv::SQLiteDatabase& database)
{
    QHash<QString, std::shared_ptr<BaseEntity>> result;
    const QString table = tableNameForEntityName(entityName);
    if (table.isEmpty() || keys.isEmpty())
        return result;
    // The three-argument arg() fills all markers in one pass, so a key that itself contains %3 is
    // left alone.
    const QString sql = QStringLiteral("select * from %1 where id in (%2) and %3;")
                            .arg(table, sqlQuotedList(keys), kLegacyLiveRows);
    bool anyRow = false;
    const auto objects = legacyFetchObjects(sql, {}, entityName, database, {}, nullptr, &anyRow);
    if (objects) {
        for (const auto& object : *objects)
            result.insert(object->primaryKey(), object);
    }
    return result;
}

// value is bound, but column and orderBy are pasted into the SQL text, so they must be valid SQL.
// Missing input gives nullopt, and a failed query gives the same empty list as no match. With a
// delegate the result is nullopt whatever happened, because the objects went to the delegate.
std::optional<QList<std::shared_ptr<BaseEntity>>>
DBUtils::objectsMatchingKey(const QString& column, const QVariant& value, const QString& entityName,
                            qv::SQLiteDatabase& database, const QString& orderBy,
                            const FetchDelegate& delegate, QVariantMap* userInfo)
{
    const QString table = tableNameForEntityName(entityName);
    if (column.isEmpty() || !value.isValid() || value.isNull() || table.isEmpty())
        return std::nullopt;
    QString sql =
        QStringLiteral("select * from %1 where %2 = ? and %3").arg(table, column, kLegacyLiveRows);
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" order by ") + orderBy;
    sql += u';';
    bool anyRow = false;
    auto objects =
        legacyFetchObjects(sql, {value}, entityName, database, delegate, userInfo, &anyRow);
    if (delegate)
        return std::nullopt;
    if (!objects)
        return QList<std::shared_ptr<BaseEntity>>();
    return objects;
}

// Runs the caller's SQL as given, without adding the live-row filter. Unlike in
// objectsMatchingKey(), no rows or a failed query gives nullopt; with a delegate, an empty list
// means that rows were delivered.
std::optional<QList<std::shared_ptr<BaseEntity>>>
DBUtils::objectsFromRawSQL(const QString& sql, const QVariantList& arguments,
                           const QString& entityName, qv::SQLiteDatabase& database,
                           const FetchDelegate& delegate, QVariantMap* userInfo)
{
    if (sql.trimmed().isEmpty())
        return std::nullopt;
    bool anyRow = false;
    auto objects =
        legacyFetchObjects(sql, arguments, entityName, database, delegate, userInfo, &anyRow);
    if (!objects || !anyRow)
        return std::nullopt;
    return objects;
}

std::optional<QList<QVariantMap>>
DBUtils::rawRowsForSQL(const QString& sql, const QVariantList& arguments,
                       const QStringList& columns, const QStringList& attributeNames,
                       const QStringList& attributeTypes, qv::SQLiteDatabase& database)
{
    QList<QVariantMap> rows;
    // The three lists run in parallel and the shortest sets the count: lengths 3, 3 and 2 use the
    // first two entries.
    const qsizetype n = std::min({columns.size(), attributeNames.size(), attributeTypes.size()});
    std::vector<LegacyColumnKind> kinds;
    for (qsizetype i = 0; i < n; ++i)
        kinds.push_back(legacyColumnKind(attributeTypes.at(i)));
    database.executeQuery(sql, arguments, [&](const qv::SQLiteRow& row) {
        QVariantMap map;
        for (qsizetype i = 0; i < n; ++i) {
            const int column = row.columnIndex(columns.at(i));
            if (column < 0)
                continue;
            const QVariant v = legacyColumnValue(row, column, kinds[size_t(i)], false);
            // A value that comes back invalid is left out, so a reader of the map finds no key for
            // it.
            if (v.isValid())
                map.insert(attributeNames.at(i), v);
        }
        // Added after the attributes, so it replaces one that is also called primaryKey. The query
        // has to return an id column for it.
        map.insert(QStringLiteral("primaryKey"), row.stringForColumn(QStringLiteral("id")));
        rows.append(std::move(map));
        return true;
    });
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

std::optional<QList<QVariantMap>> DBUtils::rawRowsForSQL(const QString& sql,
                                                         const QVariantList& arguments,
                                                         qv::SQLiteDatabase& database)
{
    QList<QVariantMap> rows;
    database.executeQuery(sql, arguments, [&](const qv::SQLiteRow& row) {
        rows.append(row.resultDictionary());
        return true;
    });
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

// Returns the key the row was stored under, or an empty string on failure. A key generated here is
// not written into the object, so the caller has to take it from the result.
QString DBUtils::insertNewObjectIntoDatabase(BaseEntity& object, qv::SQLiteDatabase& database)
{
    const auto& description = object.description();
    if (!description)
        return {};
    const QString key =
        object.primaryKey().isEmpty() ? UtilitiesIdentifiers::uniqueString() : object.primaryKey();
    QVariantList arguments;
    arguments.reserve(description->attributeNames.size() + 1);
    arguments.append(key);
    QStringList placeholders;
    // Arguments and placeholders grow together, with id in front: attributes a and b give (id, a,
    // b) VALUES (?, ?, ?) and three arguments. columnNames must therefore follow the order of the
    // attributes.
    for (qsizetype i = 0; i < description->attributeNames.size(); ++i) {
        arguments.append(storedValue(object.valueAt(int(i))));
        placeholders.append(QStringLiteral("?"));
    }
    const QString sql =
        QStringLiteral("INSERT OR REPLACE INTO %1 (id, %2) VALUES (?, %3);")
            .arg(description->tableName, description->columnNames.join(QLatin1String(", ")),
                 placeholders.join(QLatin1String(", ")));
    if (!database.executeUpdate(sql, arguments))
        return {};
    return key;
}

} // namespace legacy
