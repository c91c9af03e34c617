/*
 * Rebuilds a form and its parts from a dictionary and stores them on the given connection. The
 * form's own values are read and saved first. Then the entries under "fields", "searches" and
 * "layouts" are each matched to a stored object by key or made new, filled, tied to this form's
 * key and saved. Fields also join the form's list in memory. Without a connection, only the form's
 * own values are read.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormCategory.h"
#include "legacystore/model/FormSearch.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/store/DBUtils.h"

#include <algorithm>

namespace legacy {

namespace {

// The stored object with the dictionary's key, deleted rows included (brought back), else a
// new one on the connection.
std::shared_ptr<BaseEntity> formSerializationObject(const QVariantMap& dictionary,
                                                    const QString& entityName,
                                                    qv::SQLiteDatabase& database)
{
    // An entry with a missing or empty key skips the lookup, so it yields a new object each time
    // it is read.
    const QString key = dictionary.value(QStringLiteral("primaryKey")).toString();
    std::shared_ptr<BaseEntity> object;
    if (!key.isEmpty())
        object = DBUtils::objectWithPrimaryKey(key, entityName, database, true);
    if (object) {
        object->setValue(QStringLiteral("isDeleted"), QVariant::fromValue<qlonglong>(0));
        return object;
    }
    object = BaseEntity::makeEntity(entityName);
    object->setDatabase(&database);
    return object;
}

} // namespace

void Form::deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                           qv::SQLiteDatabase* database)
{
    BaseEntity::deserializeEntityFromDictionary(dictionary, database);
    const QString key = dictionary.value(QStringLiteral("primaryKey")).toString();
    if (!key.isEmpty())
        setPrimaryKey(key);
    if (!database)
        return;
    // A category the lookup does not find is dropped before the save, so the form is not stored
    // pointing at it.
    if (!categoryId().isEmpty() &&
        !DBUtils::objectWithPrimaryKey(categoryId(), QStringLiteral("FormCategory"), *database))
        setCategoryId(QString());
    saveChangesInDatabase(*database);
    updateFormEntryCountInDatabase(*database);

    // Locking the weak pointer gives null instead of throwing when no shared pointer owns this
    // form; the fields below then get a null form but still its key.
    const auto me = std::static_pointer_cast<Form>(weak_from_this().lock());
    for (const QVariant& entry : dictionary.value(QStringLiteral("fields")).toList()) {
        const QVariantMap fieldDictionary = entry.toMap();
        const QString fieldKey = fieldDictionary.value(QStringLiteral("primaryKey")).toString();
        auto field = std::dynamic_pointer_cast<Field>(
            formSerializationObject(fieldDictionary, QStringLiteral("Field"), *database));
        if (!field)
            continue;
        field->deserializeEntityFromDictionary(fieldDictionary, database);
        if (!fieldKey.isEmpty())
            field->setPrimaryKey(fieldKey);
        // Set after the dictionary is read, so this form's key replaces any other form named
        // there.
        field->setFormId(primaryKey());
        field->setForm(me);
        field->saveChangesInDatabase(*database);
        auto& list = fields();
        // Comparing keys as well as pointers catches a field already listed under a different
        // object; an entry without a key is matched by pointer alone.
        const bool held = std::any_of(list.cbegin(), list.cend(), [&](const auto& f) {
            return f == field || (!fieldKey.isEmpty() && f->primaryKey() == fieldKey);
        });
        if (!held)
            insertObjectInFieldsAtIndex(field, list.size());
    }
    const std::pair<const char*, const char*> parts[] = {{"searches", "FormSearch"},
                                                         {"layouts", "QVLayout"}};
    for (const auto& [dictionaryKey, entityName] : parts) {
        for (const QVariant& entry :
             dictionary.value(QString::fromLatin1(dictionaryKey)).toList()) {
            const QVariantMap partDictionary = entry.toMap();
            auto object = formSerializationObject(partDictionary, QString::fromLatin1(entityName),
                                                  *database);
            object->deserializeEntityFromDictionary(partDictionary, database);
            const QString partKey = partDictionary.value(QStringLiteral("primaryKey")).toString();
            if (!partKey.isEmpty())
                object->setPrimaryKey(partKey);
            object->setValue(QStringLiteral("formId"), primaryKey());
            object->saveChangesInDatabase(*database);
        }
    }
}

} // namespace legacy
