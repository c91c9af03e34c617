/*
 * Loads the stored values of a field, and saves, deletes or retypes the field together with the
 * tables that depend on it. `fieldValuesInDatabase` keeps its list in a member until
 * `switchToType` drops it, while the other lookups query on each call. Saving a new field can add
 * columns to the form's own record table before the field's row is written. Deleting works inside
 * a savepoint and retyping inside a transaction, so a failed step undoes the earlier ones and the
 * method returns false.
 */
#include "legacystore/model/Field.h"

#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/store/DBUtils.h"
#include "legacystore/store/RowDeletion.h"
#include "utilities/DataAccessManager.h"
#include "utilities/Field.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabaseQueue.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

namespace legacy {

namespace {

// SQL for the current time in seconds since 1970: 2440587.5 is the Julian day on which that count
// starts, so one day later, at 2440588.5, the result is 86400. It has to be pasted into a
// statement, since a bound parameter would be stored as plain text and not evaluated.
const QString kFieldStorageNow = QStringLiteral("(julianday('now') - 2440587.5)*86400.0");

QList<std::shared_ptr<FieldValue>> fieldStorageValues(
    const std::optional<QList<std::shared_ptr<BaseEntity>>>& objects)
{
    QList<std::shared_ptr<FieldValue>> values;
    // A query without a result and one without rows both become an empty list, and objects of
    // another class are skipped, so callers need no null checks on the entries.
    if (objects) {
        for (const auto& object : *objects) {
            if (auto value = std::dynamic_pointer_cast<FieldValue>(object))
                values.append(value);
        }
    }
    return values;
}

// The column definitions a new field adds to its form's own record table.
QStringList fieldStorageColumnDefinitions(const QString& type, const QString& column)
{
    const QString valueColumn = ::Field::columnNameForType(type);
    QString sqlType;
    // Numbers go into a text column here, like texts and locations.
    if (valueColumn == u"text_value" || valueColumn == u"number_value" ||
        valueColumn == u"location_value")
        sqlType = QStringLiteral("varchar");
    else if (valueColumn == u"boolean_value")
        sqlType = QStringLiteral("boolean");
    else if (valueColumn == u"date_value")
        sqlType = QStringLiteral("double");
    // These three types need a second column beside the main one, so they return before the
    // single-column case: a location in "qv_place" also gets "qv_place_coords".
    if (type == u"location")
        return {QStringLiteral("\"%1\" varchar null").arg(column),
                QStringLiteral("\"%1_coords\" varchar null").arg(column)};
    if (type == u"date_time")
        return {QStringLiteral("\"%1\" double null").arg(column),
                QStringLiteral("\"%1_note\" varchar null").arg(column)};
    if (type == u"note")
        return {QStringLiteral("\"%1\" varchar null").arg(column),
                QStringLiteral("\"%1_attr\" blob null").arg(column)};
    if (!sqlType.isEmpty())
        return {QStringLiteral("\"%1\" %2 null").arg(column, sqlType)};
    // A type without a known value column adds nothing, and the save then goes on without altering
    // the table.
    return {};
}

} // namespace

QList<std::shared_ptr<FieldValue>>& Field::fieldValuesInDatabase(qv::SQLiteDatabase& database)
{
    // The list is returned by reference to the member, so a caller's changes to it are seen by
    // later callers, and the reference must not be kept across `switchToType`, which resets the
    // member.
    if (m_fieldValues)
        return *m_fieldValues;
    auto values = fieldStorageValues(
        DBUtils::objectsMatchingKey(QStringLiteral("field_id"), primaryKey(),
                                    QStringLiteral("FieldValue"), database,
                                    QStringLiteral("date_created")));
    // Each loaded value is tied to this very field object before the list is published.
    const auto me = std::static_pointer_cast<Field>(weak_from_this().lock());
    for (const auto& value : values)
        value->setField(me);
    m_fieldValues = std::move(values);
    return *m_fieldValues;
}

std::shared_ptr<FieldValue> Field::fieldValueFor(const QString& recordKey,
                                                 qv::SQLiteDatabase& database)
{
    // Without both keys there is nothing to look up, and the query is skipped.
    if (recordKey.isEmpty() || primaryKey().isEmpty())
        return nullptr;
    const auto values = fieldStorageValues(DBUtils::objectsFromRawSQL(
        QStringLiteral("select * from field_value where form_entry_id = ? and field_id = ? and "
                       "(is_deleted is null or is_deleted <> 1);"),
        {recordKey, primaryKey()}, QStringLiteral("FieldValue"), database));
    // When several rows match, the last one returned is used; `fieldValuesFor` settles duplicates
    // the same way.
    return values.isEmpty() ? nullptr : values.last();
}

std::optional<QHash<QString, std::shared_ptr<FieldValue>>>
Field::fieldValuesFor(const QStringList& recordKeys)
{
    auto* connection = database();
    // No value is returned for a missing connection, an empty key list and a query without rows
    // alike, so a caller that gets a table can count on at least one entry.
    if (!connection || recordKeys.isEmpty())
        return std::nullopt;
    // The number of keys varies, so they are quoted into the statement text and the argument list
    // stays empty.
    const auto values = fieldStorageValues(DBUtils::objectsFromRawSQL(
        QStringLiteral("select * from field_value where form_entry_id in (%1) and field_id = %2 "
                       "and (is_deleted is null or is_deleted <> 1);")
            .arg(DBUtils::sqlQuotedList(recordKeys), DBUtils::sqlQuoted(primaryKey())),
        {}, QStringLiteral("FieldValue"), *connection));
    if (values.isEmpty())
        return std::nullopt;
    QHash<QString, std::shared_ptr<FieldValue>> byRecord;
    for (const auto& value : values) {
        // The values receive the plain connection pointer, which this method does not own.
        value->setDatabase(connection);
        // Inserting replaces an earlier entry, so the last row for a record wins.
        byRecord.insert(value->formEntryId(), value);
    }
    return byRecord;
}

std::optional<QList<QVariantMap>> Field::fieldValuesForType(const QString& type,
                                                            qv::SQLiteDatabase& database)
{
    // The three lists run in parallel: the column, the name it gets in the returned map, and its
    // type. The column id is therefore read as "primaryKey", as `deleteFromDatabase` does. Joining
    // the field table means no rows come back when the stored type differs from the one asked for.
    return DBUtils::rawRowsForSQL(
        QStringLiteral("select fv.id as id, fv.text_value from field_value fv, field f where "
                       "fv.form_id = ? and fv.field_id = ? and fv.field_id = f.id and f.type = ? "
                       "and (fv.is_deleted is null or fv.is_deleted <> 1) and (f.is_deleted is "
                       "null or f.is_deleted <> 1);"),
        {formId(), primaryKey(), type}, {QStringLiteral("id"), QStringLiteral("text_value")},
        {QStringLiteral("primaryKey"), QStringLiteral("textValue")},
        {QStringLiteral("NSString"), QStringLiteral("NSString")}, database);
}

bool Field::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    const auto owner = form();
    QStringList names;
    if (owner) {
        for (const auto& field : owner->fieldsInDatabase(database))
            names.append(field->name());
    }
    // The column name is worked out again on each save, from the name made unique among the form's
    // fields and then cleaned. It must be set before the column definitions below, which are built
    // from it.
    setColumnName(QStringLiteral("qv_") + Utilities::jsonCleanedParameterName(
                                              Utilities::uniqueString(name(), names, false)));
    // Only a new field of a version 2 form adds columns; repeating this for a saved field would
    // fail, because SQLite refuses a column name the table already has.
    if (owner && owner->value(QStringLiteral("version")).toLongLong() == 2 && isNewObject()) {
        const QString table = owner->value(QStringLiteral("formTableName")).toString();
        for (const QString& definition : fieldStorageColumnDefinitions(type(), columnName())) {
            // Quotes inside a quoted SQL name are doubled, so a table called a"b is written as
            // "a""b". A failure ends the save before the field's own row is written.
            if (!database.executeUpdate(QStringLiteral("alter table \"%1\" add column %2;")
                                            .arg(QString(table).replace(u'"', QStringLiteral("\"\"")),
                                                 definition)))
                return false;
        }
    }
    return BaseEntity::saveChangesInDatabase(database);
}

bool Field::deleteFromDatabase(qv::SQLiteDatabase& database)
{
    // Both settings are read once at the start, so the whole deletion follows the same choice even
    // if they change meanwhile.
    const auto [cloud, keepFiles] = RowDeletionSettings::current();

    // The files are only named now; they go once every row statement has succeeded, so a
    // failure never leaves rows pointing at files already removed.
    QStringList files;
    const QString fieldType = type();
    if (!keepFiles && (fieldType == u"photo" || fieldType == u"draw" || fieldType == u"audio")) {
        // This lookup has to come before the row statements: it skips rows marked as deleted and
        // would find nothing after them.
        for (const QVariantMap& row : fieldValuesForType(fieldType, database).value_or(QList<QVariantMap>{})) {
            const QString key = row.value(QStringLiteral("primaryKey")).toString();
            const QString text = row.value(QStringLiteral("textValue")).toString();
            LegacyConfinedPath file;
            // A photo is stored under the file name in its text value, or under its key when that
            // is empty: key "p1" then gives "p1.jpg". Drawings and recordings go by key alone.
            if (fieldType == u"photo")
                file = legacyConfinedPath(QVConstants::photosFolderPath(),
                                          StringExtensions::isEmptyString(text) ? key + ".jpg"
                                                                                : text);
            else if (fieldType == u"draw")
                file = legacyConfinedPath(QVConstants::drawingsFolderPath(), key + ".jpg");
            else
                file = legacyConfinedPath(QVConstants::audioRecordingsFolderPath(), key + ".caf");
            // A path that leads out of its folder is left out, so a stored file name cannot make
            // the deletion reach files elsewhere.
            if (!file.escapesRoot && !file.path.isEmpty() && QFileInfo::exists(file.path))
                files.append(file.path);
        }
    }

    const QString savepoint = QStringLiteral("legacy_field_delete");
    // A savepoint, unlike a plain BEGIN, also works inside a transaction the caller has already
    // opened.
    if (!database.executeUpdate(QStringLiteral("SAVEPOINT %1;").arg(savepoint)))
        return false;
    // Records created through this field stay; only their link back to it is cleared, in both
    // modes.
    bool ok = database.executeUpdate(
        QStringLiteral("update form_entry set link_from_field_id = null, link_from_form_entry_id "
                       "= null where link_from_field_id = ?;"),
        {primaryKey()});
    QStringList statements;
    if (cloud) {
        // With cloud on, rows are kept but marked as deleted with a new modification date. The
        // full-text rows carry no such mark and are removed outright in both modes.
        statements = {QStringLiteral("update field_value set is_deleted = 1, date_modified = %1 "
                                     "WHERE form_id = ? and field_id = ?;")
                          .arg(kFieldStorageNow),
                      QStringLiteral("delete from field_value_fts3 where field_id match ?;"),
                      QStringLiteral("update x_field_form_entry set is_deleted = 1, date_modified "
                                     "= %1 where link_from_field_id = ?;")
                          .arg(kFieldStorageNow),
                      QStringLiteral("update layout_item set is_deleted = 1, date_modified = %1 "
                                     "WHERE field_id = ?;")
                          .arg(kFieldStorageNow)};
    } else {
        statements = {QStringLiteral("delete from field_value where form_id = ? and field_id = ?;"),
                      QStringLiteral("delete from layout_item where field_id = ?;"),
                      QStringLiteral("delete from field_value_fts3 where field_id match ?;"),
                      QStringLiteral("delete from x_field_form_entry where link_from_field_id = ?;")};
    }
    for (const QString& statement : std::as_const(statements)) {
        if (!ok)
            break;
        // The arguments are chosen by counting question marks: two mean the form id followed by
        // the field key, one means the key alone. A new statement must keep that order and have no
        // question mark inside a literal.
        const QVariantList arguments = statement.count(u'?') == 2
                                           ? QVariantList{formId(), primaryKey()}
                                           : QVariantList{primaryKey()};
        QElapsedTimer timer;
        timer.start();
        ok = database.executeUpdate(statement, arguments);
        if (cloud && statement.startsWith(u"update field_value"))
            qInfo().noquote() << QString::asprintf("time to update field_values: %f",
                                                   double(timer.nsecsElapsed()) / 1e9);
    }
    // The field's own row goes last, and only if the dependent rows were dealt with.
    if (ok)
        ok = BaseEntity::deleteFromDatabase(database);
    if (!ok) {
        // The error text is read before the rollback, because running another statement on the
        // connection can replace it.
        qWarning().noquote() << "field" << primaryKey() << "not deleted:"
                             << database.lastErrorMessage();
        rollBackDeletionSavepoint(database, savepoint);
        return false;
    }
    releaseDeletionSavepoint(database, savepoint, files);
    // The attachments folder is removed only after the savepoint has been released, since a
    // rollback could not bring it back.
    if (fieldType == u"file" && flag(QStringLiteral("multiEnabled")))
        deleteFileAttachmentsFolderPath();
    return true;
}

bool Field::switchToType(const QString& newType)
{
    const QString oldType = type();
    // False here means nothing was changed, either because the field has no type yet or because it
    // already has the new one.
    if (oldType.isEmpty() || newType == oldType)
        return false;
    const auto& columns = ::Field::columnNameFieldTypeMap();
    // A type without an entry gives an empty column name, which later skips the move of the
    // values.
    const QString oldColumn = columns.value(oldType);
    const QString newColumn = columns.value(newType);
    const auto queue = DataAccessManager::sharedManager().databaseQueue();
    // An unsaved field, or one without a database queue, changes only in memory and reports
    // success; the new type reaches the database when the field is saved.
    if (isNewObject() || !queue) {
        setType(newType);
        return true;
    }
    // The values move and the type is stored in one transaction; the type in memory follows
    // only what committed, so a save in between never pairs the new type with the old column.
    bool moved = false;
    const bool committed = queue->inTransaction([&](qv::SQLiteDatabase& database, bool* rollback) {
        bool ok = true;
        // Types that share a column need no move, so only the field's row changes.
        if (!oldColumn.isEmpty() && !newColumn.isEmpty() && oldColumn != newColumn) {
            // The copy must run before the old column is emptied, or the values would be lost.
            // Column names cannot be bound as parameters, so they are put into the text, and they
            // come from the fixed map, not from the caller.
            ok = database.executeUpdate(
                     QStringLiteral("update field_value set %1 = %2 where form_id = ? and "
                                    "field_id = ?;")
                         .arg(newColumn, oldColumn),
                     {formId(), primaryKey()}) &&
                 database.executeUpdate(
                     QStringLiteral("update field_value set %1 = NULL, date_modified = %2 where "
                                    "form_id = ? and field_id = ?;")
                         .arg(oldColumn, kFieldStorageNow),
                     {formId(), primaryKey()});
        }
        // Runs only if the move succeeded, and inside the same transaction, so the stored type and
        // the filled column change together.
        ok = ok && database.executeUpdate(
                       QStringLiteral("update field set type = ?, date_modified = %1 where id = ?;")
                           .arg(kFieldStorageNow),
                       {newType, primaryKey()});
        if (!ok) {
            qWarning().noquote() << "field" << primaryKey() << "keeps its type:"
                                 << database.lastErrorMessage();
            *rollback = true;
        }
        moved = ok;
    });
    // Both flags are needed: one tells whether the transaction was committed, the other whether
    // the statements inside it succeeded.
    if (!committed || !moved)
        return false;
    setType(newType);
    // The held values were loaded with the old column filled, so they are dropped and the next
    // call to `fieldValuesInDatabase` reads them again.
    m_fieldValues.reset();
    return true;
}

} // namespace legacy
