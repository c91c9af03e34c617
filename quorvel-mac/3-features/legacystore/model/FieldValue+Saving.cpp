// Saving a previous-version value keeps two derived copies current on the same connection: the
// value's row of the full-text table, through which the search finds records, and the record's
// sort and group columns, by which the record list sorts and groups without joining values.
#include "legacystore/model/FieldValue.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "legacystore/store/DBUtils.h"
#include "utilities/Field.h"
#include "utilities/DataAccessManager.h"
#include "utilities/StringExtensions.h"

#include "foundation/DispatchQueue.h"

#include <condition_variable>
#include <mutex>

#include <QtCore/QDebug>

namespace legacy {

namespace {

// Which column of the search table an update writes; None means that the value gets no row there.
enum class LegacySearchKind { None, Text, Boolean, Number };

// Photos and drawings are ruled out before the attribute is looked at, so they get no search row
// whatever attribute they use. Contacts and locations count as text in any case. A date falls
// through to None.
LegacySearchKind legacySearchKindOf(const QString& type, const QString& attribute)
{
    if (type == u"photo" || type == u"draw")
        return LegacySearchKind::None;
    if (attribute == u"textValue" || type == u"contact" || type == u"location")
        return LegacySearchKind::Text;
    if (attribute == u"booleanValue")
        return LegacySearchKind::Boolean;
    if (attribute == u"numberValue")
        return LegacySearchKind::Number;
    return LegacySearchKind::None;
}

// A key as one phrase of a full-text query; a quote inside could end the phrase early and
// make the rest query syntax, so it is dropped.
QString legacySearchPhrase(const QString& key)
{
    return u'"' + QString(key).remove(u'"') + u'"';
}

// A null string is bound as SQL NULL, while an empty one stays an empty string.
QVariant legacyNullable(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// The styled-text saves still to run, so that a caller can wait for them.
struct LegacyStyledTextSaves
{
    // Guards pending; done is signalled under it when the count reaches zero.
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};

LegacyStyledTextSaves& legacyStyledTextSaves()
{
    // One instance for the process, built on first use; the language has it constructed once even
    // when several threads arrive together.
    static LegacyStyledTextSaves saves;
    return saves;
}

} // namespace

// Writes the value's own row first and then its search row. False can therefore also mean that the
// row was stored and only the search row failed; the value stops counting as newly inserted in
// that case too.
bool FieldValue::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    if (!BaseEntity::saveChangesInDatabase(database))
        return false;
    const bool indexed = updateFTSInDatabase(database);
    setWasInserted(false);
    return indexed;
}

// A first save inserts a search row with the text, number and boolean columns filled; a later one
// updates just the column of the value's kind. A kind without search counts as success and leaves
// the table alone.
bool FieldValue::updateFTSInDatabase(qv::SQLiteDatabase& database)
{
    const auto owner = field();
    // The type key held by the value itself wins; the field's type is used only when that key is
    // empty.
    const QString type = !fieldTypeKey().isEmpty() ? fieldTypeKey() : (owner ? owner->type() : QString());
    const QString attribute =
        ::Field::attributeNameForType(type, owner ? int(owner->formulaReturnType()) : 0);
    const LegacySearchKind kind = legacySearchKindOf(type, attribute);
    if (kind == LegacySearchKind::None)
        return true;
    if (!DBUtils::ensureSearchTableColumns(database))
        return false;

    const QString rowKey = legacySearchPhrase(primaryKey());
    const QString linkRecord = value(QStringLiteral("linkFromFormEntryId")).toString();
    const QString linkField = value(QStringLiteral("linkFromFieldId")).toString();
    // A value counts as linked only with both keys; with just one it is handled like an ordinary
    // value.
    const bool linked = !linkRecord.isEmpty() && !linkField.isEmpty();
    const int check = booleanValue() ? 1 : 0;

    bool exists = false;
    // An importing value is taken as new and skips the lookup. The flag is cleared after the
    // insert, so the next save looks for the row and updates it.
    if (!isImporting()) {
        database.executeQuery(QStringLiteral("select id from field_value_fts3 where id match ?;"), {rowKey},
                              [&](const qv::SQLiteRow& row) {
                                  exists = !row.columnIsNull(0);
                                  return false;
                              });
    }
    if (!exists) {
        // The order follows the column list of both statements; the link keys are appended last
        // because only the longer statement has them.
        QVariantList arguments = {primaryKey(),          legacyNullable(formId()),
                                  legacyNullable(formEntryId()), legacyNullable(fieldId()),
                                  legacyNullable(textValue()),   legacyNullable(numberValue()),
                                  check};
        QString sql;
        if (linked) {
            arguments << linkRecord << linkField;
            sql = QStringLiteral("insert into field_value_fts3 (id, form_id, form_entry_id, field_id, "
                                 "text_value, number_value, boolean_value, link_from_form_entry_id, "
                                 "link_from_field_id) values (?, ?, ?, ?, ?, ?, ?, ?, ?);");
        } else {
            sql = QStringLiteral("insert into field_value_fts3 (id, form_id, form_entry_id, field_id, "
                                 "text_value, number_value, boolean_value) values (?, ?, ?, ?, ?, ?, ?);");
        }
        const bool ok = database.executeUpdate(sql, arguments);
        setIsImporting(false);
        return ok;
    }

    // One column by kind. The row of a value below another record is found by all three of its
    // keys, all bound rather than written into the statement.
    QString assignment;
    QVariantList arguments;
    switch (kind) {
    case LegacySearchKind::Text:
        // The null is written into the statement itself, so in this case no argument comes before
        // the row key.
        if (textValue().isNull()) {
            assignment = QStringLiteral("text_value = null");
        } else {
            assignment = QStringLiteral("text_value = ?");
            arguments << textValue();
        }
        break;
    case LegacySearchKind::Boolean:
        if (check) {
            assignment = QStringLiteral("boolean_value = ?");
            arguments << QStringLiteral("1");
        } else {
            assignment = QStringLiteral("boolean_value = '0'");
        }
        break;
    case LegacySearchKind::Number:
        if (numberValue().isNull()) {
            assignment = QStringLiteral("number_value = null");
        } else {
            assignment = QStringLiteral("number_value = ?");
            arguments << numberValue();
        }
        break;
    // Already returned above; the case keeps the switch complete.
    case LegacySearchKind::None:
        return true;
    }
    // Placeholders are filled in order: the assignment comes before the where clause, so its
    // argument is already in the list and the keys may only be appended.
    if (linked) {
        // The full-text query finds the row by its key; both link keys must then be equal too.
        arguments << rowKey << linkRecord << linkField;
        return database.executeUpdate(
            QStringLiteral("update field_value_fts3 set %1 where rowid in (select rowid from field_value_fts3 "
                           "where id match ?) and link_from_form_entry_id = ? and link_from_field_id = ?;")
                .arg(assignment),
            arguments);
    }
    arguments << rowKey;
    return database.executeUpdate(
        QStringLiteral("update field_value_fts3 set %1 where id match ?;").arg(assignment), arguments);
}

// Changes the value in memory at once and leaves the database write to a background save. Where
// the field stores text, the plain text is set as well, so that search, sorting and titles follow
// the styled text. A locked field has both forms encrypted with the master key.
void FieldValue::setAttributedText(const std::optional<qv::LegacyAttributedString>& text)
{
    announce(QStringLiteral("attributedText"));
    if (valueAttribute() == u"textValue")
        setValueForType(text ? text->text : QString());
    if (fieldIsLocked())
        setEncryptedAttributedValue(text, DataAccessManager::sharedManager().masterKey());
    else
        setAttributedTextValue(text);

    // The weak pointer keeps a waiting save from prolonging the value's life: if the value is gone
    // by then, nothing is written. It also means that the value must be owned by a shared_ptr, or
    // the pointer is empty from the start.
    std::weak_ptr<BaseEntity> held = weak_from_this();
    auto& saves = legacyStyledTextSaves();
    {
        // Counted before the save is queued; otherwise a waiter could see zero while a save is
        // about to start.
        std::lock_guard lock(saves.mutex);
        ++saves.pending;
    }
    qv::DispatchQueue::global().async([held] {
        if (const auto value = std::dynamic_pointer_cast<FieldValue>(held.lock())) {
            if (!inLegacyStoreTransaction(
                    [&](qv::SQLiteDatabase& db) { value->saveChangesAndUpdateSortsInDatabase(db); }))
                qWarning().noquote() << "the styled text of value" << value->primaryKey() << "was not saved";
        }
        // The count goes down whether the value was saved, failed to save or no longer existed, so
        // a waiter is not left hanging by any of these.
        auto& saves = legacyStyledTextSaves();
        std::lock_guard lock(saves.mutex);
        if (--saves.pending == 0)
            saves.done.notify_all();
    });
}

// Blocks until no styled-text save is pending and returns at once if there is none. Saves queued
// during the wait prolong it, since the count is shared by all values.
void FieldValue::waitForPendingAttributedTextSaves()
{
    auto& saves = legacyStyledTextSaves();
    std::unique_lock lock(saves.mutex);
    saves.done.wait(lock, [&] { return saves.pending == 0; });
}

// The value is saved first because the sort columns for numbers, dates and check marks are copied
// from its stored row. A value without a form has no columns to update and counts as saved.
bool FieldValue::saveChangesAndUpdateSortsInDatabase(qv::SQLiteDatabase& database)
{
    if (!saveChangesInDatabase(database))
        return false;
    bool result = true;
    auto owner = form();
    if (!owner && !formId().isEmpty())
        owner = FormsController::sharedFormsController().allFormsById().value(formId());
    if (!owner)
        return result;
    const QString key = fieldId();
    const QVariant record = legacyNullable(formEntryId());

    int slot = 0;
    // Finds the first of the three sort slots that names this field; slot stays 0 when the form
    // does not sort by it.
    for (int n = 1; n <= 3 && !key.isEmpty(); ++n) {
        if (owner->value(QStringLiteral("sortField%1Id").arg(n)).toString() == key) {
            slot = n;
            break;
        }
    }
    if (const auto sortField = slot ? owner->sortField(slot) : nullptr) {
        const QString type = sortField->type();
        // A calculation sorts as text only with return type 1. In slot 2 such a field fills
        // sort_text_2, while any other calculation fills sort_number_2.
        const bool numeric = type == u"number" || type == u"rating" || type == u"check_mark" ||
                             type == u"date" || type == u"time" || type == u"date_time" ||
                             (type == u"calc" && sortField->formulaReturnType() != 1);
        const QString column = (numeric ? QStringLiteral("sort_number_%1") : QStringLiteral("sort_text_%1")).arg(slot);
        const QString attribute = ::Field::attributeNameForType(type, int(sortField->formulaReturnType()));
        QString copied;
        if (attribute == u"textValue" || type == u"contact" || type == u"location") {
            result = database.executeUpdate(
                QStringLiteral("update form_entry set %1 = ? where form_entry.id = ?").arg(column),
                {legacyNullable(textValue()), record});
        } else if (attribute == u"dateValue") {
            copied = QStringLiteral("date_value");
        } else if (attribute == u"numberValue") {
            copied = QStringLiteral("number_value");
        } else if (attribute == u"booleanValue") {
            copied = QStringLiteral("boolean_value");
        }
        // Copies inside the database, so the sort column takes the value just as field_value holds
        // it. Column names cannot be bound as arguments; the ones put in here come only from the
        // literals above.
        if (!copied.isEmpty())
            result = database.executeUpdate(
                QStringLiteral("update form_entry set %1 = (select %2 from field_value where id = ?) "
                               "where form_entry.id = ?")
                    .arg(column, copied),
                {primaryKey(), record});
    }

    if (!key.isEmpty() && owner->groupFieldId() == key) {
        if (const auto group = owner->groupField()) {
            const QString type = group->type();
            const QString attribute = ::Field::attributeNameForType(type, int(group->formulaReturnType()));
            if (attribute == u"textValue" || type == u"contact" || type == u"location") {
                // The group prefers the styled text's characters over the plain text, but the
                // plain text decides whether there is a group at all: when it is empty, group_text
                // becomes NULL.
                const auto styled = attributedTextValue();
                const QString text = styled ? styled->text : textValue();
                result = database.executeUpdate(QStringLiteral("update form_entry set group_text = ? where id = ?"),
                                                {StringExtensions::isEmptyString(textValue())
                                                     ? QVariant()
                                                     : QVariant(text),
                                                 record});
            } else if (attribute == u"numberValue") {
                result = database.executeUpdate(QStringLiteral("update form_entry set group_text = ? where id = ?"),
                                                {legacyNullable(numberValue()), record});
            } else if (attribute == u"booleanValue") {
                result = database.executeUpdate(
                    QStringLiteral("update form_entry set group_text = '%1' where id = ?").arg(booleanValue() ? 1 : 0),
                    {record});
            }
        }
    }
    return result;
}

} // namespace legacy
