/*
 * Writes a field as a nested map together with its pick list or linked form, and rebuilds those
 * from such a map. Both directions agree on the keys "PickList" and "LinkToForm", and the base
 * class handles the field's own values. Reading saves the nested objects to the database but
 * leaves saving the field itself to the caller.
 */
#include "legacystore/model/Field.h"

#include "legacystore/model/Form.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"

namespace legacy {

// A pick list takes precedence: a field that has one returns before its linked form is considered.
QVariantMap Field::serializedEntity() const
{
    QVariantMap result = serializedBaseEntity();
    if (m_pickList) {
        result.insert(QStringLiteral("PickList"), m_pickList->serializedEntity());
        return result;
    }
    if (linkToFormId().isEmpty() || type() != u"form")
        return result;
    // The lookup may keep the form it finds, as the getter does.
    const auto linked = const_cast<Field*>(this)->linkToForm();
    // Without this test, two forms whose fields link to each other would serialize one another
    // without end.
    if (linked && !Form::serializationHasVisited(linked->primaryKey()))
        result.insert(QStringLiteral("LinkToForm"), linked->serializedEntity());
    return result;
}

void Field::deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                            qv::SQLiteDatabase* database)
{
    BaseEntity::deserializeEntityFromDictionary(dictionary, database);
    // Without a database only the field's own values are read; the nested objects need one for
    // lookup and saving.
    if (!database)
        return;

    const QVariantMap listDictionary = dictionary.value(QStringLiteral("PickList")).toMap();
    const QString listKey = listDictionary.value(QStringLiteral("primaryKey")).toString();
    if (!listKey.isEmpty()) {
        if (auto found = std::dynamic_pointer_cast<PickList>(
                DBUtils::objectWithPrimaryKey(listKey, QStringLiteral("PickList"), *database)))
            setPickList(found);
        // Covers a list just found as well as one the field already held. It is updated in place,
        // and the key is set after reading so that the save goes under listKey.
        if (m_pickList) {
            m_pickList->deserializeEntityFromDictionary(listDictionary, database);
            m_pickList->setPrimaryKey(listKey);
            m_pickList->saveChangesInDatabase(*database);
        } else {
            auto list = std::make_shared<PickList>();
            list->setDatabase(database);
            list->deserializeEntityFromDictionary(listDictionary, database);
            list->setPrimaryKey(listKey);
            list->saveChangesInDatabase(*database);
            setPickList(list);
        }
    }

    const QVariantMap formDictionary = dictionary.value(QStringLiteral("LinkToForm")).toMap();
    const QString formKey = formDictionary.value(QStringLiteral("primaryKey")).toString();
    if (!formKey.isEmpty()) {
        if (auto found = std::dynamic_pointer_cast<Form>(DBUtils::objectWithPrimaryKey(
                formKey, QStringLiteral("Form"), *database, true)))
            setLinkToForm(found);
        if (auto linked = linkToForm()) {
            // Comes before the dictionary is read, so a form found marked as deleted is taken back
            // into use.
            linked->setValue(QStringLiteral("isDeleted"), QVariant::fromValue<qlonglong>(0));
            linked->deserializeEntityFromDictionary(formDictionary, database);
            linked->setPrimaryKey(formKey);
            linked->saveChangesInDatabase(*database);
        } else {
            auto form = std::make_shared<Form>();
            form->setDatabase(database);
            form->deserializeEntityFromDictionary(formDictionary, database);
            // Has to precede setLinkToFormId(), which takes the key back from the form.
            form->setPrimaryKey(formKey);
            setLinkToForm(form);
            setLinkToFormId(form->primaryKey());
            form->saveChangesInDatabase(*database);
        }
    }
}

} // namespace legacy
