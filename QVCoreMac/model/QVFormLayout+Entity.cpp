#include "model/QVFormLayout.h"

#include "model/QVEntityKeyMapper.h"
#include "model/QVForm.h"
#include "model/QVLayoutItem.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "utilities/Utilities+Identifiers.h"

namespace {

const QString kPrimaryKeyLayoutEntity = QStringLiteral("primaryKey");
const QString kNextPrintLayout = QStringLiteral("nextPrintLayout");

} // namespace

QVariantMap QVFormLayout::serializedEntity()
{
    QVariantMap entity = serializedBaseEntity();
    QVariantList items;
    for (const auto& item : layoutItems())
        if (item)
            items.append(item->serializedEntity());
    entity.insert(QStringLiteral("layoutItems"), items);
    return entity;
}

void QVFormLayout::deserializeEntityFromDictionary(const QVariantMap& entity)
{
    const auto owner = form();
    const auto mapper = owner ? owner->entityKeyMapper() : nullptr;
    deserializeEntityFromDictionary(entity, mapper.get());
}

void QVFormLayout::deserializeBasicPropertiesFromDictionary(const QVariantMap& entity,
                                                            QVEntityKeyMapper* mapper)
{
    EntityKeyRules rules;
    rules.skipped = {kPrimaryKeyLayoutEntity, QStringLiteral("dateCreated"), QStringLiteral("dateModified"),
                     QStringLiteral("formId"), QStringLiteral("form")};
    deserializeKeys(entity, rules, [&](const QString& key, const QVariant& value) {
        if (key != u"nextPrintLayoutId" && key != kNextPrintLayout)
            return false;
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
            const auto next =
                QVEntityKeyMapper::resolve<QVFormLayout>(mapper, factory(), value.toString());
            setEntityReference(kNextPrintLayout, next, mapper);
            if (key != kNextPrintLayout)
                setValueForKey(key, next ? next->documentID() : QVariant());
        }
        return true;
    });
}

void QVFormLayout::deserializeEntityFromDictionary(const QVariantMap& entity,
                                                   QVEntityKeyMapper* mapper)
{
    deserializeBasicPropertiesFromDictionary(entity, mapper);
    const QVariant listed = entity.value(QStringLiteral("layoutItems"));
    if (listed.typeId() != QMetaType::QVariantList)
        return;
    const auto factory = this->factory();
    const auto db = database();
    if (!factory || !db)
        return;
    const QString itemClass = QVLayoutItem::staticModelClass().name();
    const QString prefix = QVLayoutItem::staticModelClass().idPrefix();
    for (const QVariant& value : listed.toList()) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap itemEntity = value.toMap();
        QString itemID = itemEntity.value(kPrimaryKeyLayoutEntity).toString();
        if (!QVEntityKeyMapper::isWellFormedIdentifier(itemID, prefix))
            itemID = prefix + UtilitiesIdentifiers::compactUniqueString();

        // An item that is already here (stored, or made earlier in this import) is updated
        // where it is; one of another type is never taken over.
        std::shared_ptr<QVLayoutItem> existing;
        bool taken = false;
        if (const auto live = factory->existingModel(itemID)) {
            taken = true;
            existing = std::dynamic_pointer_cast<QVLayoutItem>(live);
        } else if (const auto document = db->existingDocument(itemID)) {
            taken = true;
            const QString storedType =
                document->userProperties().value(QStringLiteral("type")).toString();
            if (storedType.isEmpty() || storedType == itemClass)
                existing = factory->modelForDocumentID<QVLayoutItem>(itemID);
        }
        if (existing) {
            existing->setType(itemClass);
            existing->deserializeEntityFromDictionary(itemEntity, mapper);
            continue;
        }
        if (taken)
            itemID = prefix + UtilitiesIdentifiers::compactUniqueString();
        const auto item = factory->modelForDocumentIDCreatingIfAbsent<QVLayoutItem>(itemID);
        if (!item)
            continue;
        item->setType(itemClass);
        item->setLayout(std::static_pointer_cast<QVFormLayout>(shared_from_this()));
        insertObject(item, layoutItems().size());
        item->deserializeEntityFromDictionary(itemEntity, mapper);
    }
}
