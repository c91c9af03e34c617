/*
 * Loads a record's field values, settles which row counts when a field has several, and answers
 * lookups from the result. Data goes from the table into a list, then into a hash with one value
 * per field, and both are kept in the record after the first call. The hash is built from the
 * list, and building it also deletes the losing rows, so a first lookup can write to the database.
 * Single lookups and the sort value go through the hash, while the query by field type reads the
 * tables directly.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/DBUtils.h"
#include "utilities/Field.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QSet>

namespace legacy {

namespace {

bool legacyEntryBlank(const QString& text)
{
    return StringExtensions::isEmptyString(text);
}

// Which of two rows of one field stays: 0 the kept one, 1 the later one, -1 neither.
int legacyEntryDuplicateWinner(FieldValue& kept, FieldValue& later)
{
    // Needs the field set on the row, which fieldValuesInDatabase does while loading; without a
    // field the attribute stays empty and the filled-against-blank checks are passed over.
    const auto field = kept.field();
    const QString type = field ? field->type() : QString();
    const QString attribute =
        field ? ::Field::attributeNameForType(type, int(field->formulaReturnType())) : QString();

    // A filled row beats a blank one whatever their dates: with "" kept and "Ann" later, the
    // result is 1 even if the blank row was modified last.
    if (attribute == u"textValue" || attribute == u"locationValue" || attribute == u"numberValue") {
        const bool keptBlank = legacyEntryBlank(kept.value(attribute).toString());
        const bool laterBlank = legacyEntryBlank(later.value(attribute).toString());
        if (keptBlank && !laterBlank)
            return 1;
        if (laterBlank && !keptBlank)
            return 0;
    } else if (attribute == u"dateValue") {
        const bool keptDated = kept.dateValue().isValid();
        const bool laterDated = later.dateValue().isValid();
        if (!keptDated && laterDated)
            return 1;
        if (!laterDated && keptDated)
            return 0;
    }

    const auto bothFilled = [&](const QString& name) {
        return !legacyEntryBlank(kept.value(name).toString()) &&
               !legacyEntryBlank(later.value(name).toString());
    };
    const auto bothBlank = [&](const QString& name) {
        return legacyEntryBlank(kept.value(name).toString()) &&
               legacyEntryBlank(later.value(name).toString());
    };
    const bool bothDated = kept.dateValue().isValid() && later.dateValue().isValid();
    const bool neitherDated = !kept.dateValue().isValid() && !later.dateValue().isValid();
    // One true check is enough. The both-blank and undated checks do not look at the field's type,
    // so two rows of a number field that both lack text are already comparable. Only when all
    // checks fail does neither row win.
    const bool comparable =
        (attribute == u"textValue" && bothFilled(QStringLiteral("textValue"))) ||
        bothBlank(QStringLiteral("textValue")) ||
        (attribute == u"locationValue" && bothFilled(QStringLiteral("locationValue"))) ||
        bothBlank(QStringLiteral("locationValue")) || (attribute == u"dateValue" && bothDated) ||
        neitherDated ||
        (attribute == u"numberValue" && bothFilled(QStringLiteral("numberValue"))) ||
        bothBlank(QStringLiteral("numberValue")) || type == u"draw" || type == u"audio" ||
        type == u"check_mark";
    if (!comparable)
        return -1;
    // The later modified one; a dated one beats an undated one; otherwise the later in order.
    const QDateTime keptDate = kept.dateModified();
    const QDateTime laterDate = later.dateModified();
    // Equal times go to the later row, since only a strictly newer kept row returns 0.
    if (keptDate.isValid() && laterDate.isValid())
        return keptDate > laterDate ? 0 : 1;
    if (keptDate.isValid())
        return 0;
    // Reached when the kept row has no date, whether or not the later one has.
    return 1;
}

} // namespace

LegacyValueList& FormEntry::fieldValuesInDatabase(qv::SQLiteDatabase& database)
{
    if (m_fieldValues)
        return *m_fieldValues;
    // The list exists from here on, so a record without a form, without fields or with a failed
    // query keeps an empty list and is not queried again.
    m_fieldValues.emplace();
    const auto owner = form();
    if (!owner)
        return *m_fieldValues;
    const LegacyFieldList fields = owner->fieldsInDatabase(database);
    QStringList keys;
    QHash<QString, std::shared_ptr<Field>> fieldsByKey;
    for (const auto& field : fields) {
        keys.append(field->primaryKey());
        fieldsByKey.insert(field->primaryKey(), field);
    }
    if (keys.isEmpty())
        return *m_fieldValues;
    // The null test is needed because in SQL null <> 1 is not true, and rows that never had the
    // mark set would drop out.
    const auto rows = DBUtils::objectsFromRawSQL(
        QStringLiteral("select * from field_value where form_entry_id = ? and form_id = ? and "
                       "field_id in (%1) and (is_deleted is null or is_deleted <> 1);")
            .arg(DBUtils::sqlQuotedList(keys)),
        {primaryKey(), formId()}, QStringLiteral("FieldValue"), database);
    if (!rows)
        return *m_fieldValues;
    for (const auto& row : *rows) {
        if (auto value = std::dynamic_pointer_cast<FieldValue>(row)) {
            // The query admits only field ids from this hash, and the duplicate check later reads
            // the type from the field set here.
            value->setField(fieldsByKey.value(value->fieldId()));
            value->setForm(owner);
            m_fieldValues->append(value);
        }
    }
    return *m_fieldValues;
}

QHash<QString, std::shared_ptr<FieldValue>>&
FormEntry::fieldValuesKeyedByFieldIdInDatabase(qv::SQLiteDatabase& database)
{
    if (m_fieldValuesKeyedByFieldId)
        return *m_fieldValuesKeyedByFieldId;
    LegacyValueList& values = fieldValuesInDatabase(database);
    // Filled locally and moved into the member at the end, after the losers are gone.
    QHash<QString, std::shared_ptr<FieldValue>> byField;
    LegacyValueList losers;
    for (const auto& value : std::as_const(values)) {
        const QString key = value->fieldId();
        const auto kept = byField.value(key);
        if (!kept) {
            byField.insert(key, value);
            continue;
        }
        const int winner = legacyEntryDuplicateWinner(*kept, *value);
        if (winner < 0)
            continue; // neither: the later row stays in the list, unused and kept
        // The winner stays in the hash and meets the next row of the field. With rows "", "x" and
        // "" in a text field, the second replaces the first and then beats the third, so the first
        // and third are losers.
        losers.append(winner == 1 ? kept : value);
        byField.insert(key, winner == 1 ? value : kept);
    }
    // A loser's file goes with it, unless a kept value names the same file.
    QStringList keptFiles;
    // Collected only after all rows are compared, because a row kept early can still lose to a
    // later one.
    for (const auto& value : std::as_const(byField)) {
        const QString file = value->mediaFilePath();
        if (!file.isEmpty())
            keptFiles.append(file);
    }
    for (const auto& loser : std::as_const(losers)) {
        // values is the record's own list, so the loser leaves it too. This waits until the loop
        // over that list is over, as removing inside it would upset the iteration.
        values.removeAll(loser);
        loser->deleteFromDatabase(database, keptFiles);
    }
    m_fieldValuesKeyedByFieldId = std::move(byField);
    return *m_fieldValuesKeyedByFieldId;
}

void FormEntry::updateFieldValuesKeyedByFieldId(const std::shared_ptr<FieldValue>& value,
                                                const std::shared_ptr<Field>& field,
                                                qv::SQLiteDatabase& database)
{
    if (!value || !field)
        return;
    // Builds the hash first if needed, then replaces the value held under this key.
    fieldValuesKeyedByFieldIdInDatabase(database).insert(field->primaryKey(), value);
    // Null when no shared pointer owns the record; the form's cache is then left alone.
    const auto self = std::static_pointer_cast<FormEntry>(weak_from_this().lock());
    if (const auto owner = form(); owner && self)
        owner->updateFieldValuesCache(self, field, value);
}

std::optional<QVariantMap> FormEntry::formEntriesForField(const std::shared_ptr<Field>& field, bool isSelecting,
                                                          bool fetchSections, qv::SQLiteDatabase& database)
{
    if (!field)
        return std::nullopt;
    field->setDatabase(&database);
    const auto linked = field->linkToForm();
    if (!linked)
        return std::nullopt;
    // Unpaged: a limit of 0 would list nothing.
    const auto self = std::static_pointer_cast<FormEntry>(weak_from_this().lock());
    // The fetch takes the record as a shared pointer, so a record not owned by one gets no result.
    if (!self)
        return std::nullopt;
    return linked->filteredSortedFormEntries(QString(), self, field, isSelecting, std::nullopt, fetchSections, std::nullopt,
                                             std::nullopt, database);
}

std::shared_ptr<FieldValue> FormEntry::fieldValueFor(const std::shared_ptr<Field>& field,
                                                     qv::SQLiteDatabase& database)
{
    // The hash is asked for before the field is checked, so even a call with a null field loads
    // the values.
    const auto& byField = fieldValuesKeyedByFieldIdInDatabase(database);
    if (byField.isEmpty() || !field || field->primaryKey().isEmpty())
        return nullptr;
    return byField.value(field->primaryKey());
}

QVariant FormEntry::sortFieldValueInDatabase(qv::SQLiteDatabase& database)
{
    // Cleared first, so a record without a form, fields or a value for the first field does not
    // keep an old sort value. It is worked out anew on each call, and sortFieldValue() returns the
    // last result.
    m_sortFieldValue = QVariant();
    const auto owner = form();
    if (owner && !owner->fieldsInDatabase(database).isEmpty()) {
        const auto first = owner->fieldsInDatabase(database).first();
        if (const auto value = fieldValueFor(first, database)) {
            const QString attribute =
                first->type() == u"contact"
                    ? QStringLiteral("textValue")
                    : ::Field::attributeNameForType(first->type(), int(first->formulaReturnType()));
            if (!attribute.isEmpty())
                m_sortFieldValue = value->value(attribute);
        }
    }
    return m_sortFieldValue;
}

std::optional<QList<QVariantMap>> FormEntry::fieldValuesForType(const QString& type,
                                                                qv::SQLiteDatabase& database)
{
    // Reads the tables, not the loaded values, so changes not yet saved do not show. The join also
    // drops values whose field is marked deleted.
    return DBUtils::rawRowsForSQL(
        QStringLiteral("select fv.id as id, fv.text_value from field_value fv, field f where "
                       "fv.form_entry_id = ? AND fv.field_id = f.id and f.type = ? and "
                       "(fv.is_deleted is null or fv.is_deleted <> 1) and (f.is_deleted is null "
                       "or f.is_deleted <> 1);"),
        {primaryKey(), type}, {QStringLiteral("text_value")}, {QStringLiteral("textValue")},
        {QStringLiteral("NSString")}, database);
}

} // namespace legacy
