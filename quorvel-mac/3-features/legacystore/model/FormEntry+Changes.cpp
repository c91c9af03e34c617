/*
 * Copies and deletes records together with their field values, link rows and attached files, fills
 * a new record with its fields' defaults, and maintains alert counters and flags. Copying saves
 * the new record first and then works through the form's fields, so that each duplicated value and
 * link can refer to the new primary key. Deletion collects file names while the value rows still
 * exist, changes the rows inside a savepoint, and touches the disk only after that succeeds.
 * Defaults are written within one transaction on the shared database queue.
 */
#include "legacystore/model/FormEntry.h"

#include "foundation/ApplicationDefaults.h"
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/store/AsyncFileDeleter.h"
#include "legacystore/store/DBUtils.h"
#include "legacystore/store/RowDeletion.h"
#include "utilities/DataAccessManager.h"
#include "utilities/Field.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"
#include "utilities/SQLiteDatabaseQueue.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

namespace legacy {

namespace {

// Julian day 2440587.5 is 1970-01-01 00:00 UTC, so this gives seconds since then, with fractions:
// day 2440588.5 becomes 86400.0. It is spliced into statements as SQL text, because a bound
// parameter would be stored as a plain string and not evaluated.
const QString kRecordChangesNow = QStringLiteral("(julianday('now') - 2440587.5)*86400.0");

// The number a text begins with ("5 items" → 5), 0 when it begins with none.
double recordChangesLeadingNumber(const QString& text)
{
    // Anchored at the start, with optional blanks, sign, fraction and exponent: "-2.50 kg" gives
    // -2.5, ".5" gives 0.5 and "kg 3" gives 0. The match includes the leading blanks, hence the
    // trim before conversion. Being static, the pattern is compiled once.
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[-+]?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?)"));
    const auto match = number.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

// Copies `from` over `to` through a temporary file beside it, so a failed copy never leaves
// a half-written file under the final name.
void recordChangesCopyFile(const QString& from, const QString& to)
{
    // A missing source is normal, for instance a photo field without a picture, so it passes
    // without a warning. Equal paths need no copy.
    if (from.isEmpty() || to.isEmpty() || from == to || !QFileInfo::exists(from))
        return;
    const QString temporary = to + QStringLiteral(".copying");
    // QFile::copy refuses to overwrite, so a temporary file left by an interrupted run would
    // otherwise block later copies to this path.
    QFile::remove(temporary);
    if (!QFile::copy(from, temporary)) {
        qWarning().noquote() << "record copy: file not copied:" << from;
        return;
    }
    // QFile::rename does not replace an existing file either, so the old target has to go first.
    // This happens only once the complete copy is on disk.
    QFile::remove(to);
    if (!QFile::rename(temporary, to)) {
        QFile::remove(temporary);
        qWarning().noquote() << "record copy: file not copied:" << from;
    }
}

} // namespace

// Returns null only when the new record itself cannot be saved. Besides copying, it may add rows
// to the source record: a field without a stored value gets an empty one there first, so that
// there is something to duplicate.
std::shared_ptr<FormEntry> FormEntry::duplicateFormEntryInDatabase(qv::SQLiteDatabase& database)
{
    auto copy = std::make_shared<FormEntry>();
    copy->setDatabase(&database);
    copy->setValue(QStringLiteral("dateLastViewed"), value(QStringLiteral("dateLastViewed")));
    copy->setFormId(formId());
    copy->setValue(QStringLiteral("isFavourite"), value(QStringLiteral("isFavourite")));
    const QVariant linkFromField = value(QStringLiteral("linkFromFieldId"));
    const QVariant linkFromRecord = value(QStringLiteral("linkFromFormEntryId"));
    // The two link columns only make sense as a pair, the field and the record the link comes
    // from, so they are copied together or not at all.
    if (!linkFromField.toString().isEmpty() && !linkFromRecord.toString().isEmpty()) {
        copy->setValue(QStringLiteral("linkFromFieldId"), linkFromField);
        copy->setValue(QStringLiteral("linkFromFormEntryId"), linkFromRecord);
    }
    const auto owner = form();
    copy->setForm(owner);
    // The record is saved before its values, since the duplicated values and link rows below store
    // its primary key.
    if (!copy->saveChangesInDatabase(database)) {
        qWarning().noquote() << "record copy not made:" << database.lastErrorMessage();
        return nullptr;
    }
    LegacyValueList copies;
    const LegacyFieldList fields = owner ? owner->fieldsInDatabase(database) : LegacyFieldList{};
    const auto self = std::static_pointer_cast<FormEntry>(shared_from_this());
    for (const auto& field : fields) {
        auto source = fieldValueFor(field, database);
        if (!source) {
            source = std::make_shared<FieldValue>();
            source->setDatabase(&database);
            source->setWasInserted(true);
            source->setFieldId(field->primaryKey());
            source->setField(field);
            source->setFormId(formId());
            source->setForm(owner);
            source->setFormEntryId(primaryKey());
            source->saveChangesInDatabase(database);
            // The cached list and the map keyed by field id are updated together, so that later
            // lookups on this record find the value just created instead of making a second one.
            fieldValuesInDatabase(database).append(source);
            updateFieldValuesKeyedByFieldId(source, field, database);
        }
        auto duplicate = source->duplicateFieldValueInDatabase(database);
        // The duplicate must point to the new record before it is saved, or its row would not be
        // stored under the copy.
        duplicate->setFormEntryId(copy->primaryKey());
        copies.append(duplicate);
        duplicate->saveChangesAndUpdateSortsInDatabase(database);

        const QString type = field->type();
        // Many-to-many links live in x_field_form_entry, not in the field value, so they are
        // copied row by row. The side that owns the link field is always stored in the link_from
        // columns; a from_form field views the same rows from the other side.
        if (field->linkToFormType() == u"manyToMany") {
            const bool reverse = type == u"from_form";
            // The records on the other side of the link, read from the link rows.
            const auto rows = DBUtils::rawRowsForSQL(
                reverse ? QStringLiteral("select link_from_form_entry_id as other from "
                                         "x_field_form_entry where form_entry_id = ? and "
                                         "link_from_field_id = ? and (is_deleted is null or "
                                         "is_deleted <> 1);")
                        : QStringLiteral("select form_entry_id as other from x_field_form_entry "
                                         "where link_from_form_entry_id = ? and link_from_field_id "
                                         "= ? and (is_deleted is null or is_deleted <> 1);"),
                {primaryKey(), reverse ? field->linkToFieldId() : field->primaryKey()}, database);
            // Suppose record A is copied to B. A forward row (field f, from A, to X) yields (f,
            // from B, to X); seen in reverse, a row (f, from P, to A) yields (f, from P, to B).
            // The other record keeps its existing link to A in both cases.
            const QString insert =
                QStringLiteral("INSERT INTO x_field_form_entry (link_from_field_id, "
                               "link_from_form_entry_id, link_from_form_id, form_entry_id, "
                               "date_modified) VALUES (?, ?, ?, ?, %1);")
                    .arg(kRecordChangesNow);
            // A failed read counts as no links, and the copy continues with the remaining fields.
            for (const QVariantMap& row : rows.value_or(QList<QVariantMap>{})) {
                const QString other = row.value(QStringLiteral("other")).toString();
                if (reverse)
                    database.executeUpdate(insert, {field->linkToFieldId(), other,
                                                    field->linkToFormId(), copy->primaryKey()});
                else
                    database.executeUpdate(insert, {field->primaryKey(), copy->primaryKey(),
                                                    formId(), other});
            }
        } else if (type == u"photo") {
            // Media files are found through each value's own path, so the copy gets its own file
            // and deleting one record later does not take the other's. If both values resolve to
            // the same path, nothing is copied.
            recordChangesCopyFile(source->photoFilePath(), duplicate->photoFilePath());
        } else if (type == u"draw") {
            recordChangesCopyFile(source->drawingFilePath(), duplicate->drawingFilePath());
        } else if (type == u"audio") {
            recordChangesCopyFile(source->audioRecordingFilePath(),
                                  duplicate->audioRecordingFilePath());
        }
    }
    copy->m_fieldValues = copies;
    // The keyed map is dropped because it could otherwise disagree with the list that has just
    // been installed.
    copy->m_fieldValuesKeyedByFieldId.reset();
    return copy;
}

// Removes one link between this record and linkedFormEntry, where linkedField is the field on the
// linked record's side. Only the row matching both records and the field is affected, so links
// through other fields remain.
bool FormEntry::removeFromLinkedForm(const std::shared_ptr<Form>& /*linkedForm*/,
                                     const std::shared_ptr<FormEntry>& linkedFormEntry,
                                     const std::shared_ptr<Field>& linkedField,
                                     qv::SQLiteDatabase& database)
{
    if (!linkedFormEntry || !linkedField)
        return false;
    const bool cloud =
        qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("icloud-enabled"));
    // With the cloud setting on, the row stays and is marked deleted with a new modification time;
    // otherwise it is removed outright. Code that reads links must therefore skip rows with
    // is_deleted = 1, as the copy above does. Both variants take their three parameters in the
    // same order.
    const QString statement =
        cloud ? QStringLiteral("update x_field_form_entry set is_deleted = 1, date_modified = %1 "
                               "WHERE link_from_form_entry_id = ? and link_from_field_id = ? and "
                               "form_entry_id = ?;")
                    .arg(kRecordChangesNow)
              : QStringLiteral("DELETE FROM x_field_form_entry WHERE link_from_form_entry_id = ? "
                               "and link_from_field_id = ? and form_entry_id = ?;");
    // A from_form field mirrors a field on this record's form, so this record is the link_from
    // side and the mirrored field's id is the one stored. For other types the linked record owns
    // the link, and the two records swap places in the parameters.
    if (linkedField->type() == u"from_form")
        return database.executeUpdate(statement, {primaryKey(), linkedField->linkToFieldId(),
                                                  linkedFormEntry->primaryKey()});
    return database.executeUpdate(statement, {linkedFormEntry->primaryKey(),
                                              linkedField->primaryKey(), primaryKey()});
}

// Returns false with the rows rolled back when a statement fails, and the files are then
// untouched. On success the order is rows, files, attachment folders, then the form's entry count.
bool FormEntry::deleteFromDatabase(qv::SQLiteDatabase& database)
{
    const auto [cloud, spareFiles] = RowDeletionSettings::current();

    // The files are only named here: they go after the rows, and only when every statement
    // succeeded. Names come from stored text, so each one is confined to its own folder.
    QStringList files;
    // Must run before the statements below, because the file names are derived from the
    // field_value rows they delete or mark. Each call passes the rows of one field type through a
    // function that turns a row into a relative name; an empty name means the row has no file.
    const auto collect = [&](const QString& type, const QString& folder,
                             const std::function<QString(const QVariantMap&)>& name,
                             bool concatenate) {
        for (const QVariantMap& row : fieldValuesForType(type, database).value_or(QList<QVariantMap>{})) {
            const QString relative = name(row);
            if (relative.isEmpty())
                continue;
            const auto file = legacyConfinedPath(folder, relative, concatenate);
            if (file.escapesRoot) {
                qWarning().noquote() << "record" << primaryKey()
                                     << "names a file outside its folder; it is left alone";
                continue;
            }
            // Only files that exist now are listed, so values whose file was never created cause
            // no failed deletions later.
            if (!file.path.isEmpty() && QFileInfo::exists(file.path))
                files.append(file.path);
        }
    };
    const auto keyed = [](const QString& extension) {
        // The inner lambda captures the extension by value, because it is called after the outer
        // call has returned. For a row with key "K1" and ".jpg" it yields "K1.jpg".
        return [extension](const QVariantMap& row) {
            return row.value(QStringLiteral("primaryKey")).toString() + extension;
        };
    };
    // With spareFiles set, photos, drawings and documents stay on disk, and so do the attachment
    // folders further down. Audio recordings are collected either way.
    if (!spareFiles) {
        collect(QStringLiteral("photo"), QVConstants::photosFolderPath(),
                [](const QVariantMap& row) {
                    const QString text = row.value(QStringLiteral("textValue")).toString();
                    // A photo value may hold its own file name; without one, the file is named
                    // after the value's primary key.
                    return StringExtensions::isEmptyString(text)
                               ? row.value(QStringLiteral("primaryKey")).toString() + ".jpg"
                               : text;
                },
                false);
        collect(QStringLiteral("draw"), QVConstants::drawingsFolderPath(), keyed(".jpg"), false);
    }
    collect(QStringLiteral("audio"), QVConstants::audioRecordingsFolderPath(), keyed(".caf"), false);
    if (!spareFiles) {
        collect(QStringLiteral("file"), QVConstants::documentsFolderPath(),
                [](const QVariantMap& row) {
                    const QString text = row.value(QStringLiteral("textValue")).toString();
                    if (StringExtensions::isEmptyString(text))
                        return QString();
                    // The name is appended to the documents folder path, so a leading slash is
                    // added when the stored text lacks one: "a/b.pdf" becomes "/a/b.pdf". Empty
                    // text returned an empty name just before, as a lone slash would denote the
                    // folder itself.
                    return text.startsWith(u'/') ? text : QStringLiteral("/") + text;
                },
                true);
    }

    const QString mark = QStringLiteral("set is_deleted = 1, date_modified = %1").arg(kRecordChangesNow);
    // Each statement has exactly one placeholder, which the loop binds to this record's primary
    // key, so a new entry must keep to that shape. The first one detaches records that were linked
    // from this one and does not delete them. Rows of the full-text table are removed in both
    // modes, so a record that is only marked deleted no longer turns up in searches.
    const QStringList statements{
        QStringLiteral("update form_entry set link_from_form_entry_id = null, link_from_field_id "
                       "= null where link_from_form_entry_id = ?;"),
        cloud ? "update field_value " + mark + " where form_entry_id = ?;"
              : QStringLiteral("delete from field_value where form_entry_id = ?;"),
        QStringLiteral("delete from field_value_fts3 where form_entry_id match ?;"),
        cloud ? "update x_field_form_entry " + mark + " where form_entry_id = ?;"
              : QStringLiteral("delete from x_field_form_entry where form_entry_id = ?;"),
    };
    // A savepoint can be opened inside a transaction the caller already holds, where a plain BEGIN
    // would fail in SQLite.
    const QString savepoint = QStringLiteral("legacy_record_delete");
    if (!database.executeUpdate(QStringLiteral("SAVEPOINT %1;").arg(savepoint)))
        return false;
    bool ok = true;
    for (const QString& statement : statements) {
        ok = database.executeUpdate(statement, {primaryKey()});
        if (!ok)
            break;
    }
    // The record's own row goes last and inside the same savepoint, so a failure here also
    // restores its values and links.
    if (ok)
        ok = BaseEntity::deleteFromDatabase(database);
    if (!ok) {
        // The message is read before the rollback, since the statements of the rollback may
        // replace the connection's last error.
        qWarning().noquote() << "record" << primaryKey()
                             << "not deleted:" << database.lastErrorMessage();
        rollBackDeletionSavepoint(database, savepoint);
        return false;
    }
    // The collected files are handed over only here, after all row changes have succeeded. Passing
    // them any earlier could leave restored rows pointing to deleted files.
    releaseDeletionSavepoint(database, savepoint, files);
    // The record's own folder of each file field goes with it; the keys that name it are
    // stored text, so the folder must lie inside the shared attachments folder.
    if (!spareFiles) {
        if (const auto owner = form()) {
            const QString root = QVConstants::applicationSupportFolderPath() +
                                 QStringLiteral("/Share/Attachments");
            const auto me = std::static_pointer_cast<FormEntry>(weak_from_this().lock());
            for (const auto& field : owner->fieldsForType(QStringLiteral("file"))) {
                // Each key is one level: a key such as ".." must not reach a sibling's folder.
                const auto fieldFolder = legacyConfinedPath(root, field->primaryKey());
                // An empty or "." key resolves to the root itself, which does not count as
                // escaping. Without the second test, the attachments of other fields could be
                // deleted as well.
                if (fieldFolder.escapesRoot || fieldFolder.path == QDir::cleanPath(root))
                    continue;
                // The same two tests are repeated one level down: the record's folder must lie
                // strictly below the field's folder, or the files of sibling records would go with
                // it.
                const auto folder = legacyConfinedPath(fieldFolder.path, primaryKey());
                if (folder.escapesRoot || folder.path == fieldFolder.path)
                    continue;
                if (QFileInfo(folder.path).isDir())
                    AsyncFileDeleter::shared().deleteFolderAtPath(folder.path);
            }
        }
    }
    // Done after the deletion, so that the count no longer includes this record.
    if (const auto owner = form())
        owner->updateFormEntryCountInDatabase(database);
    return true;
}

// Creates the missing field values of this record and fills them from the fields' defaults. Fields
// that already have a value keep it, so calling this again does not overwrite entered data. The
// key is used only to encrypt defaults of locked fields; without a database queue nothing happens.
void FormEntry::setupDefaultValuesWithEncryptionKey(const QString& key)
{
    const auto queue = DataAccessManager::sharedManager().databaseQueue();
    if (!queue)
        return;
    queue->inTransaction([&](qv::SQLiteDatabase& database, bool* /*rollback*/) {
        // The record needs its row before any value refers to it. Leaving the lambda early does
        // not ask for a rollback.
        if (!saveChangesInDatabase(database))
            return;
        const auto owner = form();
        if (!owner)
            return;
        auto& byField = fieldValuesKeyedByFieldIdInDatabase(database);
        const LegacyFieldList fields = owner->fieldsInDatabase(database);
        for (const auto& field : fields) {
            const QString type = field->type();
            // Placed before the check for an existing value, so a rating field without a maximum
            // gets 5 even when this record already has a value for it.
            if (type == u"rating" && !field->value(QStringLiteral("maximumValue")).isValid()) {
                field->setValue(QStringLiteral("maximumValue"), 5);
                field->saveChangesInDatabase(database);
            }
            if (byField.contains(field->primaryKey()))
                continue;
            auto created = std::make_shared<FieldValue>();
            created->setDatabase(&database);
            created->setFieldId(field->primaryKey());
            created->setField(field);
            created->setForm(owner);
            created->setFormId(owner->primaryKey());
            created->setIsImporting(true);
            // Registered in both the list and the keyed map, so that later lookups on this record
            // see the new value.
            fieldValuesInDatabase(database).append(created);
            updateFieldValuesKeyedByFieldId(created, field, database);
            // The value repeats the record's own link origin, but only where one is set, so
            // unlinked records do not store empty strings there.
            if (!value(QStringLiteral("linkFromFormEntryId")).toString().isEmpty())
                created->setValue(QStringLiteral("linkFromFormEntryId"),
                                  value(QStringLiteral("linkFromFormEntryId")));
            if (!value(QStringLiteral("linkFromFieldId")).toString().isEmpty())
                created->setValue(QStringLiteral("linkFromFieldId"),
                                  value(QStringLiteral("linkFromFieldId")));
            created->setFormEntryId(primaryKey());

            const QString attribute =
                ::Field::attributeNameForType(type, int(field->formulaReturnType()));
            const QString defaultValue = field->defaultValue();
            if (attribute == u"booleanValue") {
                // A boolean is always given a definite value: "1" means true, and any other text,
                // including none, means false.
                created->setBooleanValue(defaultValue == u"1");
            } else if (type == u"date") {
                // Only the word "now" is understood as a default for dates; with other text the
                // date stays unset. A pure date is stored as the start of the local day, while
                // time and date_time below keep the current time.
                if (defaultValue == u"now")
                    created->setDateValue(QDate::currentDate().startOfDay());
            } else if (type == u"time" || type == u"date_time") {
                if (defaultValue == u"now")
                    created->setDateValue(QDateTime::currentDateTime());
            } else if (type == u"number") {
                // The field's default doubles as the counter and is advanced before use. With
                // default "7" and increment "1", the field is saved with "8" and this record gets
                // 8; the next record gets 9.
                if (field->flag(QStringLiteral("autoIncrement")) &&
                    field->value(QStringLiteral("incrementAmount")).isValid()) {
                    const double next =
                        recordChangesLeadingNumber(defaultValue) +
                        recordChangesLeadingNumber(
                            field->value(QStringLiteral("incrementAmount")).toString());
                    // Fifteen significant digits keep large counters in plain notation, where the
                    // default of six would turn 1000000 into "1e+06". They also hide binary
                    // rounding: 0.1 plus 0.2 is stored as "0.3".
                    field->setValue(QStringLiteral("defaultValue"), QString::number(next, 'g', 15));
                    field->saveChangesInDatabase(database);
                }
                // Read again from the field, because defaultValue above still holds the text from
                // before the increment.
                const QString number = field->defaultValue();
                if (!number.isEmpty())
                    created->setNumberValue(number);
            } else if (!attribute.isEmpty() && !defaultValue.isEmpty()) {
                // Numbers go through their own setter and other attributes are set by column name.
                // For a locked field the default is encrypted with the key before it is stored.
                if (!field->isLocked() && attribute == u"numberValue")
                    created->setNumberValue(defaultValue);
                else if (!field->isLocked())
                    created->setValue(attribute, defaultValue);
                else if (!key.isEmpty())
                    created->setEncryptedValue(defaultValue, attribute, key);
                // A locked field without a key gets no default: storing it in clear would
                // leave the protected value readable in the store.
            }
            // Saved even when no default applied, so that every field handled here ends up with a
            // stored value.
            created->saveChangesAndUpdateSortsInDatabase(database);
        }
    });
}

// The count stops at zero: 5 less 2 stores 3, while 3 less 5 gives -2 and stores 0. A count that
// was never set takes the -1 branch and is stored as 0 too.
void FormEntry::decreaseAlertCountBy(qlonglong count, qv::SQLiteDatabase& database)
{
    const QVariant current = value(QStringLiteral("alertCount"));
    const qlonglong result = current.isValid() ? current.toLongLong() - count : -1;
    setValue(QStringLiteral("alertCount"), result >= 0 ? result : 0);
    saveChangesInDatabase(database);
}

void FormEntry::increaseAlertCountBy(qlonglong count, qv::SQLiteDatabase& database)
{
    setValue(QStringLiteral("alertCount"), alertCount() + count);
    saveChangesInDatabase(database);
}

// Switches off alerts on date_time values whose moment has passed, and saves only the values it
// changes. The record's alertCount is not adjusted here.
void FormEntry::updateAlertStatusIfNeeded(qv::SQLiteDatabase& database)
{
    // Taken once, so all values of the record are judged against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& fieldValue : fieldValuesInDatabase(database)) {
        const auto field = fieldValue->field();
        if (!field || field->type() != u"date_time" ||
            !fieldValue->value(QStringLiteral("enableAlert")).toBool())
            continue;
        const QDateTime date = fieldValue->dateValue();
        // An alert set for exactly this moment already counts as passed, while a value without a
        // valid date keeps its flag.
        if (!date.isValid() || date > now)
            continue;
        bool readable = false;
        // The number value holds the repeat setting, and the whole text must be numeric. Empty
        // text, "0" or "7 days" therefore counts as not repeating, and the alert is switched off.
        const double repeat = fieldValue->numberValue().trimmed().toDouble(&readable);
        if (readable && repeat > 0)
            continue; // a repeating alert stays on
        fieldValue->setValue(QStringLiteral("enableAlert"), false);
        fieldValue->saveChangesAndUpdateSortsInDatabase(database);
    }
}

} // namespace legacy
