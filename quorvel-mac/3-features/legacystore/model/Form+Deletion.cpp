/*
 * Deletes a form together with what hangs on it, or just its records, or just the links leading
 * out from one field of one record. deleteFromDatabase clears the records first, then fields,
 * saved searches, layouts and the links other fields have to the form, and the form's own row
 * last, stopping at the first failure. The record deletion runs in a savepoint, so its four
 * statements take effect together or not at all. A cloud setting decides whether rows are removed
 * or kept with a deletion mark.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormSearch.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/store/RowDeletion.h"

#include "foundation/ApplicationDefaults.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>

namespace legacy {

namespace {

// Seconds since 1970 as SQL: 2440587.5 is the Julian day of 1970-01-01 00:00 UTC, so a Julian day
// of 2440588.5 gives 1.0 * 86400 = 86400 seconds.
const QString kFormDeletionNow = QStringLiteral("(julianday('now') - 2440587.5)*86400.0");

} // namespace

// With both formEntry and field given, only the records linked from that field of that record are
// deleted; if either is null, the whole form's records go. A false return can come from a rolled
// back statement or from the final save of the form, when the records are already gone.
bool Form::deleteFormEntriesLinkedFromFormEntry(const std::shared_ptr<FormEntry>& formEntry,
                                                const std::shared_ptr<Field>& field,
                                                qv::SQLiteDatabase& database)
{
    const auto [cloud, keepFiles] = RowDeletionSettings::current();
    QStringList files;
    if (!keepFiles) {
        const std::pair<const char*, const char*> kinds[] = {
            {"photo", ".jpg"}, {"draw", ".jpg"}, {"audio", ".caf"}};
        for (const auto& [type, extension] : kinds) {
            const QString folder = QString::fromLatin1(type) == u"photo"
                                       ? QVConstants::photosFolderPath()
                                   : QString::fromLatin1(type) == u"draw"
                                       ? QVConstants::drawingsFolderPath()
                                       : QVConstants::audioRecordingsFolderPath();
            // Rows are read before the deletion because the file names are built from their keys:
            // key "A1" of type photo means A1.jpg in the photos folder. A query without a result
            // counts as no rows.
            const auto rows = fieldValuesForType(QString::fromLatin1(type), formEntry, field, database);
            for (const QVariantMap& row : rows.value_or(QList<QVariantMap>{})) {
                const auto file = legacyConfinedPath(
                    folder, row.value(QStringLiteral("primaryKey")).toString() +
                                QString::fromLatin1(extension));
                if (!file.escapesRoot && !file.path.isEmpty() && QFileInfo::exists(file.path))
                    files.append(file.path);
            }
        }
    }
    const bool linked = formEntry && field;
    const QString where = linked ? QStringLiteral(" where form_id = ? and link_from_form_entry_id = "
                                                  "? and link_from_field_id = ?;")
                                 : QStringLiteral(" where form_id = ?;");
    const QVariantList formArguments =
        linked ? QVariantList{primaryKey(), formEntry->primaryKey(), field->primaryKey()}
               : QVariantList{primaryKey()};
    // For a whole form the link rows to go are those whose link_from_form_id is this form, the key
    // that importRowInDatabase writes there.
    const QString linkWhere = linked ? QStringLiteral(" where link_from_form_entry_id = ? and "
                                                      "link_from_field_id = ?;")
                                     : QStringLiteral(" where link_from_form_id = ?;");
    const QVariantList linkArguments = linked
                                           ? QVariantList{formEntry->primaryKey(), field->primaryKey()}
                                           : QVariantList{primaryKey()};
    const QString mark = QStringLiteral("set is_deleted = 1, date_modified = %1").arg(kFormDeletionNow);
    // Full-text rows are deleted outright even under cloud, where the other three tables keep
    // their rows marked.
    const QList<std::pair<QString, QVariantList>> statements{
        {(cloud ? "update field_value " + mark : QStringLiteral("delete from field_value")) + where,
         formArguments},
        // The full-text table carries no link columns: a link's rows are found through the
        // records, which are still there at this point.
        {linked ? QStringLiteral("delete from field_value_fts3 where form_entry_id in (select id "
                                 "from form_entry where form_id = ? and link_from_form_entry_id = "
                                 "? and link_from_field_id = ?);")
                : QStringLiteral("delete from field_value_fts3") + where,
         formArguments},
        {(cloud ? "update x_field_form_entry " + mark
                : QStringLiteral("delete from x_field_form_entry")) +
             linkWhere,
         linkArguments},
        {(cloud ? "update form_entry " + mark : QStringLiteral("delete from form_entry")) + where,
         formArguments},
    };
    const QString savepoint = QStringLiteral("legacy_records_delete");
    if (!database.executeUpdate(QStringLiteral("SAVEPOINT %1;").arg(savepoint)))
        return false;
    for (const auto& [statement, arguments] : statements) {
        if (!database.executeUpdate(statement, arguments)) {
            qWarning().noquote() << "records of form" << primaryKey()
                                 << "not deleted:" << database.lastErrorMessage();
            rollBackDeletionSavepoint(database, savepoint);
            return false;
        }
    }
    // The file list is handed over only here, so a rolled back deletion leaves it unused.
    releaseDeletionSavepoint(database, savepoint, files);
    // The save recounts the live records, so the form's count follows what is left.
    setValue(QStringLiteral("recordCount"), QVariant::fromValue<qlonglong>(0));
    m_formEntriesCount = 0;
    return saveChangesInDatabase(database);
}

// Cuts the links from one field of one record and leaves the linked records themselves alone; both
// arguments are required.
bool Form::removeFormEntriesFrom(const std::shared_ptr<FormEntry>& formEntry,
                                 const std::shared_ptr<Field>& field, qv::SQLiteDatabase& database)
{
    if (!formEntry || !field)
        return false;
    const bool cloud =
        qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("icloud-enabled"));
    return database.executeUpdate(
        cloud ? QStringLiteral("update x_field_form_entry set is_deleted = 1, date_modified = %1 "
                               "WHERE link_from_form_entry_id = ? and link_from_field_id = ?;")
                    .arg(kFormDeletionNow)
              : QStringLiteral("DELETE FROM x_field_form_entry WHERE link_from_form_entry_id = ? "
                               "and link_from_field_id = ?;"),
        {formEntry->primaryKey(), field->primaryKey()});
}

// Call it inside a transaction if a failed delete must leave no trace: of the steps here, only the
// deletion of the records sets its own savepoint.
bool Form::deleteFromDatabase(qv::SQLiteDatabase& database)
{
    if (!deleteFormEntriesLinkedFromFormEntry(nullptr, nullptr, database))
        return false;
    // Taken as a copy, because fieldsInDatabase returns a reference to the cached list.
    const LegacyFieldList fieldList = fieldsInDatabase(database);
    for (const auto& field : fieldList) {
        if (!field->deleteFromDatabase(database))
            return false;
    }
    for (const auto& search : formSearchesInDatabase(database)) {
        // The qualified call goes straight to the base delete, bypassing any override in the
        // search class.
        if (!search->BaseEntity::deleteFromDatabase(database))
            return false;
    }
    for (const auto& layout : layoutsInDatabase(database)) {
        layout->layoutItemsInDatabase(database);
        if (!layout->deleteFromDatabase(database))
            return false;
    }
    // Fields that pointed at this form stay but lose their target.
    if (!database.executeUpdate(
            QStringLiteral("update field set link_to_form_id = null where link_to_form_id = ?;"),
            {primaryKey()}))
        return false;
    if (!BaseEntity::deleteFromDatabase(database))
        return false;
    setValue(QStringLiteral("isDeleted"), QVariant::fromValue<qlonglong>(1));
    auto& controller = FormsController::sharedFormsController();
    if (const auto& forms = controller.cachedForms()) {
        for (qsizetype i = 0; i < forms->size(); ++i) {
            if (forms->at(i).get() == this) {
                // The index holds only until the removal, so the loop ends right after it.
                controller.removeObjectFromAllFormsAtIndex(i);
                break;
            }
        }
    }
    return true;
}

} // namespace legacy
