#include "model/QVFormEntry.h"

#include "model/QVForm.h"

namespace {

const QString kFormEntity = QStringLiteral("Form");
const QString kRecordEntity = QStringLiteral("FormEntry");

} // namespace

QVariantMap& QVFormEntry::visitedRecordFieldIds()
{
    thread_local QVariantMap visited;
    return visited;
}

QVariantMap QVFormEntry::serializedEntity()
{
    QVariantMap wrapper;
    if (const auto owner = form())
        wrapper.insert(kFormEntity, owner->serializedEntity());
    wrapper.insert(kRecordEntity, serializedBaseEntity());
    return wrapper;
}

void QVFormEntry::deserializeEntityFromDictionary(const QVariantMap& entity)
{
    deserializeBasicPropertiesFromDictionary(entity);
}

void QVFormEntry::deserializeBasicPropertiesFromDictionary(const QVariantMap& entity)
{
    const QVariant record = entity.value(kRecordEntity);
    if (record.typeId() != QMetaType::QVariantMap)
        return;
    EntityKeyRules rules;
    rules.keepArrays = true;
    rules.cutAtId = false;
    // The old form's identifier as "type" would take the record out of the form that reads
    // it; its reader has given it the form and the type.
    rules.skipped = {QStringLiteral("primaryKey"), QStringLiteral("formId"),
                     QStringLiteral("form")};
    deserializeKeys(record.toMap(), rules);
}
