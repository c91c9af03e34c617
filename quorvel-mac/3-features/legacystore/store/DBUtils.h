#pragma once

#include "utilities/SQLiteDatabase.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>

class DataAccessManager;

namespace legacy {

class BaseEntity;

// Receives each object a query made, with the caller's user info, into which the query writes
// "count" (1, 2, 3…) before each call. The connection is handed beside it.
using FetchDelegate = std::function<void(const std::shared_ptr<BaseEntity>& object,
                                         QVariantMap& userInfo, qv::SQLiteDatabase& database)>;

// Class operations on the previous version's store: schema upgrades, whole-file copies and
// re-keying (DBUtils+Schema.cpp, DBUtils+Encryption.cpp), and the row mapping and queries of the
// entity layer (DBUtils+Rows.cpp).
//
// Operations taking a connection run inside a block of the store queue the caller holds;
// the others enter the queue of DataAccessManager themselves.
class DBUtils
{
public:
    DBUtils() = delete;

    // --- Schema ---
    // The version this program reads: "QVDatabaseVersion" of the bundled Info.plist (0 without).
    static int targetDatabaseVersion();
    static int userVersion(qv::SQLiteDatabase& database);
    // Brings the store to the target version, one upgrade script after the other, each inside a
    // savepoint: a script that fails is rolled back and ends the upgrade with false. user_version
    // is set to the target only after every script passed. True when already there (or above).
    static bool migrateDatabase(qv::SQLiteDatabase& database);
    static bool databaseNeedsMigration(qv::SQLiteDatabase& database);
    // Runs a script: pieces end at ";" followed by a line break; every statement of a piece
    // runs. Errors meaning "already there" ("already exists", "duplicate column name",
    // "no such index") count as success. False when any other statement failed. A missing,
    // unreadable or blank file gives true.
    static bool executeSqlFileAtPath(const QString& path, qv::SQLiteDatabase& database);
    // Runs the language scripts "<table>_<language>.sql" of the bundle folder "sql" for the
    // language at `row` of the supported languages, in one transaction. No scripts ship; a
    // missing one is skipped.
    static void updateDatabaseLanguageForRow(int row);
    static void updateDatabaseLanguageForRow(int row, qv::SQLiteDatabase& database);
    static const QStringList& orderedSupportedLanguages();

    // --- Whole-file copies and re-keying ---
    // The forms without a connection enter the store queue of the manager (the shared one and
    // its fixed paths when none is given) and keep its encrypted flag; the connection forms run
    // in a block the caller holds.
    // Writes an encrypted copy of the store to `targetPath` under `key`. The copy is made beside
    // the target and moved over it only when complete; on failure nothing stays attached and
    // no partial file stays behind.
    static bool encryptDatabaseWithKey(const QString& key);
    static bool encryptDatabaseWithKey(DataAccessManager& manager, const QString& key,
                                       const QString& targetPath);
    static bool encryptDatabaseWithKey(qv::SQLiteDatabase& database, const QString& key,
                                       const QString& targetPath);
    // Writes a plain copy (file mode 0600) to `targetPath`, the same way.
    static bool decryptDatabase();
    static bool decryptDatabase(DataAccessManager& manager, const QString& targetPath);
    static bool decryptDatabase(qv::SQLiteDatabase& database, const QString& targetPath);
    // Re-keys the open store; only the new key opens it afterwards.
    static bool recryptDatabaseWithNewKey(const QString& key);
    static bool recryptDatabaseWithNewKey(DataAccessManager& manager, const QString& key);
    static bool recryptDatabaseWithNewKey(qv::SQLiteDatabase& database, const QString& key);

    // Gives the full-text table of values the columns the search upkeep writes
    // (boolean_value, link_from_form_entry_id, link_from_field_id), rebuilding it with its rows
    // when a store lacks them; checked once per connection. False when that failed.
    static bool ensureSearchTableColumns(qv::SQLiteDatabase& database);
    // A text as an SQL string literal: single quotes around it, each quote inside doubled.
    // Every key a legacy statement writes into its text goes through this.
    static QString sqlQuoted(const QString& text);
    // Keys as a list of SQL literals joined by ", " (for "in (…)").
    static QString sqlQuotedList(const QStringList& texts);

    // --- Entity model and rows ---
    static QString tableNameForEntityName(const QString& entityName);
    static std::shared_ptr<BaseEntity> objectWithPrimaryKey(const QString& key,
                                                            const QString& entityName,
                                                            qv::SQLiteDatabase& database,
                                                            bool includeDeletedObject = false);
    static QHash<QString, std::shared_ptr<BaseEntity>>
    objectsWithPrimaryKeys(const QStringList& keys, const QString& entityName,
                           qv::SQLiteDatabase& database);
    // Live rows whose `column` equals `value`, optionally ordered. Nothing when the column or
    // value is missing, or when a delegate took the objects; else the list (maybe empty).
    static std::optional<QList<std::shared_ptr<BaseEntity>>>
    objectsMatchingKey(const QString& column, const QVariant& value, const QString& entityName,
                       qv::SQLiteDatabase& database, const QString& orderBy = {},
                       const FetchDelegate& delegate = {}, QVariantMap* userInfo = nullptr);
    // The caller's statement; arguments bound when given. Nothing when the statement is
    // missing or no row matched; an empty list when a delegate took every object.
    static std::optional<QList<std::shared_ptr<BaseEntity>>>
    objectsFromRawSQL(const QString& sql, const QVariantList& arguments, const QString& entityName,
                      qv::SQLiteDatabase& database, const FetchDelegate& delegate = {},
                      QVariantMap* userInfo = nullptr);
    // Rows as dictionaries of the given attribute names (typed as for raw rows) plus
    // "primaryKey"; nothing when no row.
    static std::optional<QList<QVariantMap>>
    rawRowsForSQL(const QString& sql, const QVariantList& arguments, const QStringList& columns,
                  const QStringList& attributeNames, const QStringList& attributeTypes,
                  qv::SQLiteDatabase& database);
    // Rows as column-name dictionaries (NULL as a null QVariant); nothing when no row.
    static std::optional<QList<QVariantMap>>
    rawRowsForSQL(const QString& sql, const QVariantList& arguments, qv::SQLiteDatabase& database);
    // Inserts (or replaces) the object's row; its key, or an empty text on failure.
    static QString insertNewObjectIntoDatabase(BaseEntity& object, qv::SQLiteDatabase& database);

    // One column value converted by an entity model type name, for an object (nothing for
    // NULL where the type says so) or for a raw-row dictionary.
    static QVariant objectValue(const qv::SQLiteRow& row, int column, const QString& type);
    static QVariant dictionaryValue(const qv::SQLiteRow& row, int column, const QString& type);
    // A value as the statement argument that stores it.
    static QVariant storedValue(const QVariant& value);
};

} // namespace legacy
