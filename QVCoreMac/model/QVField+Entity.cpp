/*
 * Writes a field as an entity dictionary and reads one back, together with its nested pick list,
 * linked form or table sub-fields. Reading sets the plain keys first and then follows the nested
 * dictionaries. Old identifiers go through `QVEntityKeyMapper::resolve` with one shared mapper, so
 * a mention of an object and the entry describing it meet at the same object, whichever comes
 * first. Nesting is limited by the visited form identifiers when writing, and by the mapper's
 * depth and a table counter when reading.
 */
#include "model/QVField.h"

#include "model/QVEntityKeyMapper.h"
#include "model/QVForm.h"
#include "model/QVPickList.h"

#include "docstore/model/ModelFactory.h"

namespace {

const QString kPrimaryKeyEntity = QStringLiteral("primaryKey");
const QString kFormId = QStringLiteral("formId");
const QString kTypeEntity = QStringLiteral("type");
const QString kPickListEntry = QStringLiteral("PickList");
const QString kLinkToFormEntry = QStringLiteral("LinkToForm");
const QString kRecordsFromFormEntry = QStringLiteral("RecordsFromForm");
const QString kTableFieldsEntity = QStringLiteral("tableFields");
const QString kSelectRecordsFromForm = QStringLiteral("selectRecordsFromForm");

// Keys naming a field of the same form or table, and the property each sets.
const QHash<QString, QString>& fieldReferenceKeys()
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("linkToFieldId"), QStringLiteral("linkToField")},
        {QStringLiteral("sortField1Id"), QStringLiteral("sortField1")},
        {QStringLiteral("sortField2Id"), QStringLiteral("sortField2")},
        {QStringLiteral("sortField3Id"), QStringLiteral("sortField3")},
        {QStringLiteral("tableField"), QStringLiteral("tableField")},
        {QStringLiteral("joinToField"), QStringLiteral("joinToField")},
        {QStringLiteral("joinFromField"), QStringLiteral("joinFromField")},
    };
    return keys;
}

bool isVisited(const std::shared_ptr<QVForm>& form)
{
    // `serializedEntity` leaves out a form listed here, which lets a cycle of forms linking to
    // each other come to an end. The form must not be null.
    return QVForm::visitedFormIds().contains(form->documentID());
}

} // namespace

QVariantMap QVField::serializedEntity()
{
    QVariantMap entity = serializedBaseEntity();
    // The present owner decides: a field without a form, such as a table's sub-field, must not
    // carry a `formId` from the base entity.
    if (const auto owner = form())
        entity.insert(kFormId, owner->documentID());
    else
        entity.remove(kFormId);
    entity.insert(kTypeEntity, fieldType());

    const auto linked = linkToForm();
    const auto source = toOne(kSelectRecordsFromForm);
    // At most one nested dictionary is written: a pick list goes before a linked form, and that
    // before the form records are selected from. A linked form already visited leaves the field
    // with none, even if it also has a source form.
    if (const auto list = pickList()) {
        entity.insert(kPickListEntry, list->serializedEntity());
    } else if (linked && fieldType() == u"form") {
        if (!isVisited(linked))
            entity.insert(kLinkToFormEntry, linked->serializedEntity());
    } else if (const auto sourceForm = std::dynamic_pointer_cast<QVForm>(source)) {
        if (!isVisited(sourceForm))
            entity.insert(kRecordsFromFormEntry, sourceForm->serializedEntity());
    }
    return entity;
}

void QVField::deserializeEntityFromDictionary(const QVariantMap& entity)
{
    // A sub-field has no form of its own and reaches the mapper through its table. The local
    // `mapper` keeps the object alive while the other overload works with the bare pointer.
    std::shared_ptr<QVForm> owner = form();
    if (!owner)
        if (const auto table = tableField())
            owner = table->form();
    const auto mapper = owner ? owner->entityKeyMapper() : nullptr;
    deserializeEntityFromDictionary(entity, mapper.get());
}

void QVField::deserializeBasicPropertiesFromDictionary(const QVariantMap& entity,
                                                       QVEntityKeyMapper* mapper)
{
    // The nested dictionaries among the skipped keys are read by `deserializeEntityFromDictionary`
    // once this method has returned.
    EntityKeyRules rules;
    // The field keeps the form its reader gave it.
    rules.skipped = {
        kPrimaryKeyEntity,           QStringLiteral("dateCreated"), QStringLiteral("dateModified"),
        kPickListEntry,        QStringLiteral("pickListId"),  kTableFieldsEntity,
        kLinkToFormEntry,      kRecordsFromFormEntry,         kFormId,
        QStringLiteral("form")};
    // The handler answers true for each key it deals with, even when the value has the wrong type
    // and nothing is set.
    deserializeKeys(entity, rules, [&](const QString& key, const QVariant& value) {
        // In an entity this key holds the field's type, such as "table", not the document's type,
        // which `resolve` sets.
        if (key == kTypeEntity) {
            if (value.typeId() == QMetaType::QString)
                setFieldType(value.toString());
            return true;
        }
        if (key == u"linkToFormId" || key == kSelectRecordsFromForm) {
            if (value.typeId() == QMetaType::QString)
                setEntityReference(
                    key == kSelectRecordsFromForm ? kSelectRecordsFromForm
                                                  : QStringLiteral("linkToForm"),
                    QVEntityKeyMapper::resolve<QVForm>(mapper, factory(), value.toString()),
                    mapper);
            return true;
        }
        // With "sortField1Id" set to "17", `sortField1` gets the object standing for field 17. If
        // that field's entry has not been read yet, the object is made here and found again
        // through the mapper later.
        if (const auto reference = fieldReferenceKeys().constFind(key);
            reference != fieldReferenceKeys().cend()) {
            // An empty string is passed over, because `resolve` would make a new field for it.
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                setEntityReference(
                    *reference,
                    QVEntityKeyMapper::resolve<QVField>(mapper, factory(), value.toString()),
                    mapper);
            return true;
        }
        return false;
    });
}

void QVField::deserializeEntityFromDictionary(const QVariantMap& entity, QVEntityKeyMapper* mapper)
{
    // Must come first: when the entity has both `linkToFormId` and a nested form, the nested one
    // is set last and stays.
    deserializeBasicPropertiesFromDictionary(entity, mapper);

    if (const QVariant entry = entity.value(kPickListEntry);
        entry.typeId() == QMetaType::QVariantMap) {
        const QVariantMap pickListEntity = entry.toMap();
        const QString oldID = pickListEntity.value(kPrimaryKeyEntity).toString();
        bool recorded = false;
        if (const auto list =
                QVEntityKeyMapper::resolve<QVPickList>(mapper, factory(), oldID, &recorded)) {
            // A list that came from the mapper is taken as it is, so its old key is set only at
            // the first meeting.
            if (!recorded && !oldID.isEmpty())
                list->setOldPK(oldID);
            setEntityReference(QStringLiteral("pickList"), list, mapper);
            // A pick list shared by several fields is read once for each.
            list->deserializeEntityFromDictionary(pickListEntity, mapper);
            // Without this note `finishRead` would take a list made here for one that was only
            // referred to, and drop it.
            if (mapper)
                mapper->noteRead(list);
        }
    }

    for (const auto& [entryKey, property] :
         {std::pair{kLinkToFormEntry, QStringLiteral("linkToForm")},
          std::pair{kRecordsFromFormEntry, kSelectRecordsFromForm}}) {
        const QVariant entry = entity.value(entryKey);
        // At the maximum depth the nested form is not read, but a reference set earlier from its
        // identifier remains.
        if (entry.typeId() != QMetaType::QVariantMap ||
            (mapper && mapper->depth() >= QVEntityKeyMapper::kMaximumDepth))
            continue;
        const QVariantMap formEntity = entry.toMap();
        const QString oldID = formEntity.value(kPrimaryKeyEntity).toString();
        const auto linked = QVEntityKeyMapper::resolve<QVForm>(mapper, factory(), oldID);
        if (!linked)
            continue;
        if (!oldID.isEmpty())
            linked->setOldPK(oldID);
        setEntityReference(property, linked, mapper);
        // The linked form shares this import's mapper, so that its fields pointing back end
        // at the objects made here.
        if (mapper && !linked->entityKeyMapper()) {
            // Only a bare pointer is at hand, so the owning one is fetched from the form, or from
            // the table's form for a sub-field, and used only if it is the same mapper.
            const auto owner = form() ? form() : (tableField() ? tableField()->form() : nullptr);
            if (const auto shared = owner ? owner->entityKeyMapper() : nullptr;
                shared && shared.get() == mapper)
                linked->setEntityKeyMapper(shared);
        }
        // No mapper is passed here, so the linked form must have been given its own before this
        // call.
        linked->deserializeEntityFromDictionary(formEntity);
    }

    // Sub-fields hold no sub-fields of their own: a dictionary that nests them further is not
    // followed.
    thread_local int tableDepth = 0;
    // The counter is shared by every field read on this thread. The call for a sub-field below
    // finds it at 1 and so ignores a `tableFields` list of its own.
    if (const QVariant entry = entity.value(kTableFieldsEntity);
        entry.typeId() == QMetaType::QVariantList && tableDepth == 0) {
        ++tableDepth;
        FieldList subFields;
        for (const QVariant& item : entry.toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap subEntity = item.toMap();
            const QString oldID = subEntity.value(kPrimaryKeyEntity).toString();
            const auto subField = QVEntityKeyMapper::resolve<QVField>(mapper, factory(), oldID);
            // With a mapper, two entries with one old identifier resolve to the same object, which
            // is listed once. An entry naming the table itself is passed over, or the table would
            // become its own sub-field.
            if (!subField || subFields.contains(subField) || subField.get() == this)
                continue;
            subFields.append(subField);
            // Read before the table is set, since a `tableField` key in the entry would otherwise
            // overwrite it.
            subField->deserializeEntityFromDictionary(subEntity, mapper);
            // Whatever its entry names, a sub-field read here belongs to this table.
            subField->setEntityReference(QStringLiteral("tableField"),
                                         std::static_pointer_cast<QVField>(shared_from_this()),
                                         nullptr);
            // Kept only when the identifier was replaced: a sub-field known as "17" gets a new
            // identifier and remembers "17".
            if (!oldID.isEmpty() && oldID != subField->documentID())
                subField->setOldPK(oldID);
            if (mapper)
                mapper->noteRead(subField);
        }
        // Called once with the whole list in the order of the entries, and also when that list is
        // empty.
        tableFieldsDidChange(subFields);
        // Has to match the increment above, or later tables read on this thread would lose their
        // sub-fields.
        --tableDepth;
    }
}
