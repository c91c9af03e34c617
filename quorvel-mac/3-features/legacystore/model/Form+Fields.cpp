/*
 * Loads a form's fields into a cached list, ties them to their form, pick lists and linked forms,
 * and filters or searches that list for callers. fieldsInDatabase fills the cache when it is
 * missing or empty, and the lookups and filters go through it, either directly or by way of
 * fields(). Edits to the list pass through setFields, the insert and remove methods or a refresh,
 * which also reset cached role lists. The role methods build their list anew on every call and
 * return a copy.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"
#include "utilities/QVConstants.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>

namespace legacy {

namespace {

// Keeps the order of the input and drops null entries, so keep() receives a real field. An empty
// input gives an empty list.
template <typename Keep>
LegacyFieldList legacyFormFilterFields(const LegacyFieldList& fields, Keep keep)
{
    LegacyFieldList kept;
    for (const auto& field : fields) {
        if (field && keep(*field))
            kept.append(field);
    }
    return kept;
}

// A field with no isDeleted value counts as live; the value 1 alone marks it as deleted.
bool legacyFormFieldIsLive(const Field& field)
{
    const QVariant deleted = field.value(QStringLiteral("isDeleted"));
    return deleted.isNull() || !deleted.isValid() || deleted.toLongLong() != 1;
}

} // namespace

// Reads from the store without touching the cache; a query without a result gives an empty list,
// just as a form with no fields does.
LegacyFieldList Form::fetchFieldRows(qv::SQLiteDatabase& database) const
{
    LegacyFieldList rows;
    const auto objects = DBUtils::objectsMatchingKey(QStringLiteral("form_id"), primaryKey(),
                                                     QStringLiteral("Field"), database,
                                                     QStringLiteral("sort_order"));
    if (objects) {
        for (const auto& object : *objects) {
            if (auto field = std::dynamic_pointer_cast<Field>(object))
                rows.append(field);
        }
    }
    return rows;
}

// Returns a reference to the cache itself, so inserts and removals show through it. A form without
// fields keeps an empty cache and is read again on the next call.
LegacyFieldList& Form::fieldsInDatabase(qv::SQLiteDatabase& database)
{
    if (m_fields && !m_fields->isEmpty())
        return *m_fields;
    LegacyFieldList rows = fetchFieldRows(database);

    auto& controller = FormsController::sharedFormsController();
    // Keyed maps let the loop below resolve a field's pick list and linked form without a query
    // per field; an unknown key resolves to null.
    QHash<QString, std::shared_ptr<PickList>> listsByKey;
    if (const auto lists = controller.pickListsInDatabase(database)) {
        for (const auto& list : *lists)
            listsByKey.insert(list->primaryKey(), list);
    }
    QHash<QString, std::shared_ptr<Form>> formsByKey;
    if (const auto forms = controller.allFormsInDatabase(database)) {
        for (const auto& form : *forms)
            formsByKey.insert(form->primaryKey(), form);
    }

    // Null when no shared_ptr owns the form; the fields are then given a null form.
    const auto me = std::static_pointer_cast<Form>(weak_from_this().lock());
    for (const auto& field : std::as_const(rows)) {
        field->setForm(me);
        field->setValue(QStringLiteral("previousFormula"), field->value(QStringLiteral("formula")));
        field->setValue(QStringLiteral("previousIsLocked"), field->isLocked());
        field->setPickList(listsByKey.value(field->pickListId()));
        field->setLinkToForm(formsByKey.value(field->linkToFormId()));
        if (!field->linkToFieldId().isEmpty())
            field->linkToFieldInDatabase(database);
    }
    // Filling the cache is no change of the field list: the role lists stay.
    m_fields = std::move(rows);
    return *m_fields;
}

// Without a database the list lives in memory alone and starts empty.
LegacyFieldList& Form::fields()
{
    if (database())
        return fieldsInDatabase(*database());
    if (!m_fields)
        m_fields.emplace();
    return *m_fields;
}

void Form::clearRoleCaches()
{
    m_unlockedNumberFields.reset();
    m_sortableFields.reset();
    m_groupableFields.reset();
    m_fieldsForCalculation.reset();
}

void Form::setFields(const LegacyFieldList& fields)
{
    m_fields = fields;
    clearRoleCaches();
}

// Out-of-range positions are clamped: in a list of three, 9 appends and -1 inserts at the front.
// Load the fields first; an insert into an unread cache makes it non-empty, and fieldsInDatabase
// then returns it without reading the stored rows.
void Form::insertObjectInFieldsAtIndex(const std::shared_ptr<Field>& field, qsizetype index)
{
    if (!m_fields)
        m_fields.emplace();
    m_fields->insert(std::clamp<qsizetype>(index, 0, m_fields->size()), field);
    clearRoleCaches();
}

// An index outside the list, such as the -1 of a failed indexOf, is ignored.
void Form::removeObjectFromFieldsAtIndex(qsizetype index)
{
    if (!m_fields || index < 0 || index >= m_fields->size())
        return;
    m_fields->removeAt(index);
    clearRoleCaches();
}

// Brings the list in line with the store while keeping the Field objects already handed out.
void Form::refreshFieldsInDatabase(qv::SQLiteDatabase& database)
{
    const LegacyFieldList rows = fetchFieldRows(database);
    QHash<QString, std::shared_ptr<Field>> rowsByKey;
    for (const auto& row : rows)
        rowsByKey.insert(row->primaryKey(), row);

    // Held A, B, C against stored A, C, D gives A, C, D: B is dropped, A and C remain the held
    // objects, and D is the fresh row.
    LegacyFieldList merged;
    QSet<QString> heldKeys;
    for (const auto& held : m_fields ? *m_fields : LegacyFieldList()) {
        const auto row = rowsByKey.value(held->primaryKey());
        if (!row)
            continue; // gone from the store
        row->updatePropertiesForField(*held);
        merged.append(held);
        heldKeys.insert(held->primaryKey());
    }
    for (const auto& row : rows) {
        if (!heldKeys.contains(row->primaryKey()))
            merged.append(row);
    }
    // Stable, so fields with equal sort orders stay in merged order, held ones before new ones.
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
        return a->sortOrder().toLongLong() < b->sortOrder().toLongLong();
    });
    m_fields = std::move(merged);
    clearRoleCaches();
}

bool Form::deleteField(const std::shared_ptr<Field>& field, qv::SQLiteDatabase& database)
{
    if (!field)
        return false;
    const bool deleted = field->deleteFromDatabase(database);
    if (m_fields) {
        // Compares pointers, so a different object with the same key is not removed.
        const qsizetype index = m_fields->indexOf(field);
        if (index >= 0)
            removeObjectFromFieldsAtIndex(index);
    }
    return deleted;
}

LegacyFieldList Form::exportableFieldsInDatabase(qv::SQLiteDatabase& database)
{
    return legacyFormFilterFields(fieldsInDatabase(database), [](const Field& f) {
        return f.flag(QStringLiteral("shouldExport"), true);
    });
}

LegacyFieldList Form::emailableFieldsInDatabase(qv::SQLiteDatabase& database)
{
    return legacyFormFilterFields(fieldsInDatabase(database), [](const Field& f) {
        return f.flag(QStringLiteral("shouldEmail"), true);
    });
}

LegacyFieldList Form::printableFieldsInDatabase(qv::SQLiteDatabase& database)
{
    return legacyFormFilterFields(fieldsInDatabase(database), [](const Field& f) {
        return f.flag(QStringLiteral("shouldPrint"), true);
    });
}

// Also leaves out fields with a negative list view position, not just sections.
LegacyFieldList Form::fieldsWithoutSections(qv::SQLiteDatabase& database)
{
    return legacyFormFilterFields(fieldsInDatabase(database), [](const Field& f) {
        return f.type() != u"section" && f.listViewPosition() >= 0;
    });
}

LegacyFieldList Form::sortableFields()
{
    static const QSet<QString> excluded = {QStringLiteral("draw"), QStringLiteral("photo"),
                                           QStringLiteral("audio"), QStringLiteral("form"),
                                           QStringLiteral("section")};
    m_sortableFields = legacyFormFilterFields(
        fields(), [](const Field& f) { return !excluded.contains(f.type()); });
    return *m_sortableFields;
}

LegacyFieldList Form::groupableFields()
{
    static const QSet<QString> excluded = {
        QStringLiteral("photo"),     QStringLiteral("audio"),        QStringLiteral("date"),
        QStringLiteral("date_time"), QStringLiteral("time"),         QStringLiteral("form"),
        QStringLiteral("section"),   QStringLiteral("date_created"), QStringLiteral("date_modified")};
    m_groupableFields = legacyFormFilterFields(
        fields(), [](const Field& f) { return !excluded.contains(f.type()); });
    return *m_groupableFields;
}

LegacyFieldList Form::unlockedNumberFields()
{
    static const QSet<QString> kept = {QStringLiteral("number"), QStringLiteral("calc"),
                                       QStringLiteral("rating"), QStringLiteral("check_mark")};
    m_unlockedNumberFields =
        legacyFormFilterFields(fields(), [](const Field& f) { return kept.contains(f.type()); });
    return *m_unlockedNumberFields;
}

// Wider than unlockedNumberFields: dates, times and text are accepted too.
LegacyFieldList Form::fieldsForCalculation()
{
    static const QSet<QString> kept = {
        QStringLiteral("number"),    QStringLiteral("check_mark"), QStringLiteral("rating"),
        QStringLiteral("date"),      QStringLiteral("date_time"),  QStringLiteral("time"),
        QStringLiteral("calc"),      QStringLiteral("text")};
    m_fieldsForCalculation =
        legacyFormFilterFields(fields(), [](const Field& f) { return kept.contains(f.type()); });
    return *m_fieldsForCalculation;
}

LegacyFieldList Form::fieldsWithPickList()
{
    m_fieldsWithPickList = legacyFormFilterFields(
        fields(), [](const Field& f) { return !f.pickListId().isEmpty(); });
    return *m_fieldsWithPickList;
}

LegacyFieldList Form::calculationFields()
{
    return legacyFormFilterFields(fields(), [](const Field& f) { return f.type() == u"calc"; });
}

LegacyFieldList Form::fieldsWithAggregateCalculation()
{
    m_fieldsWithAggregateCalculation = legacyFormFilterFields(fields(), [](const Field& f) {
        return QVConstants::aggregateFunctions().contains(f.calcType());
    });
    return *m_fieldsWithAggregateCalculation;
}

// First in list order that is no section; nullptr for a form with no fields or only sections.
std::shared_ptr<Field> Form::firstField()
{
    for (const auto& field : fields()) {
        if (field->type() != u"section")
            return field;
    }
    return nullptr;
}

// Positions count from 0 and skip sections: for text, section, number, position 1 is the number
// field. A negative or too large position gives nullptr.
std::shared_ptr<Field> Form::fieldAtPosition(qint64 position)
{
    qint64 n = 0;
    for (const auto& field : fields()) {
        if (field->type() == u"section")
            continue;
        if (n++ == position)
            return field;
    }
    return nullptr;
}

// Ignores case but not surrounding blanks, and the first match wins: "Price" finds "PRICE", not "
// price". An empty name never matches, so an unnamed field cannot be found this way.
std::shared_ptr<Field> Form::fieldWithName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QString wanted = name.toLower();
    for (const auto& field : fields()) {
        const QString fieldName = field->name();
        if (!fieldName.isEmpty() && fieldName.toLower() == wanted)
            return field;
    }
    return nullptr;
}

// Searches this form's own list, so a key that belongs to another form's field gives nullptr.
std::shared_ptr<Field> Form::fieldWithId(const QString& key, qv::SQLiteDatabase& database)
{
    for (const auto& field : fieldsInDatabase(database)) {
        if (field->primaryKey() == key)
            return field;
    }
    return nullptr;
}

// Counts only live fields whose form id is this form's key; the answer is also kept in
// m_hasLockedFields.
bool Form::hasLockedFieldsInDatabase(qv::SQLiteDatabase& database)
{
    const QString key = primaryKey();
    m_hasLockedFields = !legacyFormFilterFields(fieldsInDatabase(database), [&](const Field& f) {
                             return f.isLocked() && f.formId() == key && legacyFormFieldIsLive(f);
                         }).isEmpty();
    return m_hasLockedFields;
}

// A field of type "form" is what counts as linked here.
bool Form::hasLinkedFieldsInDatabase(qv::SQLiteDatabase& database)
{
    m_hasLinkedFields = false;
    const QString key = primaryKey();
    m_hasLinkedFields = !legacyFormFilterFields(fieldsInDatabase(database), [&](const Field& f) {
                             return f.type() == u"form" && f.formId() == key &&
                                    legacyFormFieldIsLive(f);
                         }).isEmpty();
    return m_hasLinkedFields;
}

// Asks about field types, not about stored attachments: it can be true when no record holds a
// file.
bool Form::hasAttachmentFieldsInDatabase(qv::SQLiteDatabase& database)
{
    static const QSet<QString> attachmentTypes = {QStringLiteral("photo"), QStringLiteral("draw"),
                                                  QStringLiteral("file"), QStringLiteral("audio")};
    m_hasAttachmentFields = false;
    const QString key = primaryKey();
    m_hasAttachmentFields =
        !legacyFormFilterFields(fieldsInDatabase(database), [&](const Field& f) {
             return attachmentTypes.contains(f.type()) && f.formId() == key &&
                    legacyFormFieldIsLive(f);
         }).isEmpty();
    return m_hasAttachmentFields;
}

} // namespace legacy
