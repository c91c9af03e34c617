/*
 * Turns a form record into nested dictionaries and writes such dictionaries back into the store.
 * Reading goes form first, then record, then values, because the later steps use the keys and
 * objects set by the earlier ones. The local shared pointer to the form keeps it alive through the
 * read, as the record refers to it only weakly.
 */
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/DBUtils.h"

namespace legacy {

QVariantMap FormEntry::serializedEntity() const
{
    QVariantMap result;
    // form() stores the form it looks up, so it is not const and needs the cast.
    if (const auto owner = const_cast<FormEntry*>(this)->form())
        result.insert(QStringLiteral("Form"), owner->serializedEntity());
    QVariantMap entry = serializedBaseEntity();
    QVariantList values;
    // Nothing is fetched here: a record whose values were not loaded yet gets an empty list.
    if (m_fieldValues) {
        for (const auto& value : *m_fieldValues)
            values.append(value->serializedEntity());
    }
    entry.insert(QStringLiteral("FieldValues"), values);
    result.insert(QStringLiteral("FormEntry"), entry);
    return result;
}

void FormEntry::deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                                qv::SQLiteDatabase* database)
{
    if (!database)
        return;
    const QVariantMap formPart = dictionary.value(QStringLiteral("Form")).toMap();
    const QString formKey = formPart.value(QStringLiteral("primaryKey")).toString();
    std::shared_ptr<Form> owner;
    if (!formKey.isEmpty())
        owner = std::dynamic_pointer_cast<Form>(
            DBUtils::objectWithPrimaryKey(formKey, QStringLiteral("Form"), *database));
    // An unknown key still yields a form as long as the dictionary has a form part.
    if (!owner && !formPart.isEmpty()) {
        owner = std::make_shared<Form>();
        owner->setDatabase(database);
    }
    if (owner) {
        owner->deserializeEntityFromDictionary(formPart, database);
        owner->saveChangesInDatabase(*database);
        // Set before the record is saved, so that the recount there finds this form without a
        // lookup.
        setForm(owner);
    }

    const QVariantMap entryPart = dictionary.value(QStringLiteral("FormEntry")).toMap();
    BaseEntity::deserializeEntityFromDictionary(entryPart, database);
    saveChangesInDatabase(*database);

    for (const QVariant& item : entryPart.value(QStringLiteral("FieldValues")).toList()) {
        const QVariantMap valuePart = item.toMap();
        const QString key = valuePart.value(QStringLiteral("primaryKey")).toString();
        auto value = key.isEmpty() ? nullptr
                                   : std::dynamic_pointer_cast<FieldValue>(DBUtils::objectWithPrimaryKey(
                                         key, QStringLiteral("FieldValue"), *database, true));
        if (value) {
            // fieldValuesInDatabase skips rows marked deleted, so a reused row must lose its mark
            // to show up again.
            value->setValue(QStringLiteral("isDeleted"), QVariant::fromValue<qlonglong>(0));
            value->deserializeEntityFromDictionary(valuePart, database);
            value->setPrimaryKey(key);
        } else {
            value = std::make_shared<FieldValue>();
            value->setDatabase(database);
            value->setPrimaryKey(key);
            value->deserializeEntityFromDictionary(valuePart, database);
            value->setFormId(formId());
            value->setForm(owner);
        }
        // Set after the dictionary is read, so the value belongs to this record whatever the
        // dictionary named.
        value->setFormEntryId(primaryKey());
        // Sort and search upkeep arrive with the value's own saving; the row is written here.
        value->saveChangesInDatabase(*database);
    }
    // The save above recounts only for a new record that is not being imported; this covers the
    // other cases.
    if (owner)
        owner->updateFormEntryCountInDatabase(*database);
}

} // namespace legacy
