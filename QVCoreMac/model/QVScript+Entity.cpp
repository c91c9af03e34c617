/*
 * Fills a script from an entity dictionary. Both public overloads end in the basic-properties
 * step, which hands the keys to the shared key reader and treats the field reference itself. The
 * mapper decides which field an identifier leads to.
 */
#include "model/QVScript.h"

#include "model/QVEntityKeyMapper.h"
#include "model/QVField.h"
#include "model/QVForm.h"

void QVScript::deserializeEntityFromDictionary(const QVariantMap& entity)
{
    // A script without a form reads with a null mapper.
    const auto owner = form();
    const auto mapper = owner ? owner->entityKeyMapper() : nullptr;
    deserializeEntityFromDictionary(entity, mapper.get());
}

void QVScript::deserializeEntityFromDictionary(const QVariantMap& entity, QVEntityKeyMapper* mapper)
{
    deserializeBasicPropertiesFromDictionary(entity, mapper);
}

void QVScript::deserializeBasicPropertiesFromDictionary(const QVariantMap& entity,
                                                        QVEntityKeyMapper* mapper)
{
    EntityKeyRules rules;
    // The old form's identifier would take the script away from the form that read it.
    rules.skipped = {QStringLiteral("primaryKey"), QStringLiteral("formId")};
    deserializeKeys(entity, rules, [&](const QString& key, const QVariant& value) {
        if (key != u"fieldId")
            return false;
        // An empty or non-text identifier leaves the field untouched, yet the key still counts as
        // handled.
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            setEntityReference(
                QStringLiteral("field"),
                QVEntityKeyMapper::resolve<QVField>(mapper, factory(), value.toString()), mapper);
        return true;
    });
}
