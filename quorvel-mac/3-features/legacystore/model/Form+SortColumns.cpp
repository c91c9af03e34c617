/*
 * Refills the columns of form_entry that hold copies of field values for sorting and grouping a
 * form's records. Each refill first sets the column to null for the whole form, then copies values
 * from field_value with one update, and both steps stamp date_modified. Failures are logged and
 * passed up as false, while a notification on the main queue marks the end of a refill whether or
 * not it succeeded.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "utilities/Field.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDebug>

namespace legacy {

namespace {

// Seconds since the Unix epoch, worked out by SQLite: Julian day 2440587.5 is 1970-01-01 00:00
// UTC, so 2440588.5 gives 1.0 * 86400 = 86400.
const QString kSortColumnsNow = QStringLiteral("(julianday('now') - 2440587.5)*86400.0");

// The value column a group field's records are grouped by.
QString sortColumnsGroupValueColumn(const QString& type)
{
    if (type == u"number" || type == u"rating" || type == u"calc")
        return QStringLiteral("number_value");
    if (type == u"check_mark")
        return QStringLiteral("boolean_value");
    // Also the answer for an empty type, which is what a form without a group field passes.
    return QStringLiteral("text_value");
}

bool sortColumnsRun(Form& form, qv::SQLiteDatabase& database, const QString& statement,
                    const QVariantList& arguments)
{
    if (database.executeUpdate(statement, arguments))
        return true;
    qWarning().noquote() << "sort columns of form" << form.primaryKey()
                         << "not refilled:" << database.lastErrorMessage();
    return false;
}

} // namespace

void Form::notifyFormOptimizationComplete()
{
    // Queued rather than posted directly, so observers run on the main queue whichever thread did
    // the refill.
    qv::DispatchQueue::main().async([] {
        qv::NotificationCenter::defaultCenter().post(
            QStringLiteral("FormOptimizeCompleteNotification"));
    });
}

bool Form::clearFormEntryGroupTextInDatabase(qv::SQLiteDatabase& database)
{
    return sortColumnsRun(*this, database,
                          QStringLiteral("update form_entry set group_text = null, date_modified = "
                                         "%1 where form_entry.form_id = ?;")
                              .arg(kSortColumnsNow),
                          {primaryKey()});
}

// The value column follows the type of the form's current group field, not a type looked up from
// fieldKey, so the two must name the same field. An empty key or "0" leaves group_text null for
// every record.
bool Form::updateFormEntryGroupTextForField(const QString& fieldKey, qv::SQLiteDatabase& database)
{
    bool ok = clearFormEntryGroupTextInDatabase(database);
    const auto group = groupField();
    const QString column = sortColumnsGroupValueColumn(group ? group->type() : QString());
    if (ok && !fieldKey.isEmpty() && fieldKey != u"0") {
        // Arguments bind in the order of the question marks: field key, then form key. A record
        // with no live, non-null value gets null from the subquery.
        ok = sortColumnsRun(
            *this, database,
            QStringLiteral("update form_entry set group_text = (select fv.%1 from field_value fv "
                           "where form_entry.id = fv.form_entry_id and fv.field_id = ? and fv.%1 "
                           "is not null and (is_deleted is null or is_deleted <> 1)), "
                           "date_modified = %2 where form_entry.form_id = ?;")
                .arg(column, kSortColumnsNow),
            {fieldKey, primaryKey()});
    }
    notifyFormOptimizationComplete();
    return ok;
}

bool Form::clearFormEntrySortsForType(const QString& type, const QString& column,
                                      qv::SQLiteDatabase& database)
{
    // An unknown type or an empty column counts as success with nothing cleared; the refill skips
    // its update under the same conditions.
    if (!::Field::columnNameFieldTypeMap().contains(type) || column.isEmpty())
        return true;
    // A column name cannot be bound as a parameter, so it is written into the statement text; only
    // the form key is bound.
    return sortColumnsRun(*this, database,
                          QStringLiteral("update form_entry set %1 = null, date_modified = %2 "
                                         "where form_entry.form_id = ?;")
                              .arg(column, kSortColumnsNow),
                          {primaryKey()});
}

bool Form::updateFormEntrySortsForField(const QString& fieldKey, const QString& type,
                                        const QString& column, qv::SQLiteDatabase& database)
{
    bool ok = clearFormEntrySortsForType(type, column, database);
    const QString valueColumn = ::Field::columnNameFieldTypeMap().value(type);
    if (ok && !fieldKey.isEmpty() && fieldKey != u"0" && !valueColumn.isEmpty() &&
        !column.isEmpty()) {
        ok = sortColumnsRun(
            *this, database,
            QStringLiteral("update form_entry set %1 = (select fv.%2 from field_value fv where "
                           "form_entry.id = fv.form_entry_id and fv.field_id = ? and fv.%2 is not "
                           "null and (is_deleted is null or is_deleted <> 1)), date_modified = %3 "
                           "where form_entry.form_id = ?;")
                .arg(column, valueColumn, kSortColumnsNow),
            {fieldKey, primaryKey()});
    }
    // The group refill posts the completion notification itself, so this path returns before the
    // post below. It stands left of && so that it runs even when the sort column failed.
    if (!groupFieldId().isEmpty())
        return updateFormEntryGroupTextForField(groupFieldId(), database) && ok;
    notifyFormOptimizationComplete();
    return ok;
}

bool Form::updateFormEntrySortsInDatabase(qv::SQLiteDatabase& database)
{
    // Saved first, but a failed save does not stop the refills; it only makes the final result
    // false.
    bool ok = saveChangesInDatabase(database);
    if (!groupFieldId().isEmpty())
        ok = updateFormEntryGroupTextForField(groupFieldId(), database) && ok;
    for (int slot = 1; slot <= 3; ++slot) {
        const QString key = value(QStringLiteral("sortField%1Id").arg(slot)).toString();
        if (key.isEmpty())
            continue;
        // A key that no longer names a sortable field has no type: its column is left alone.
        const auto field = sortField(slot);
        if (!field)
            continue;
        const QString prefix = ::Field::sortColumnNameTypeMap().value(field->type());
        if (prefix.isEmpty())
            continue;
        // The slot number completes the column name: a prefix "x" in slot 2 gives "x2". With the
        // call left of &&, one failed slot does not keep later ones from being refilled.
        ok = updateFormEntrySortsForField(key, field->type(), prefix + QString::number(slot),
                                          database) &&
             ok;
    }
    return ok;
}

} // namespace legacy
