/*
 * Fills a layout item from an entity dictionary. The short overload finds a key mapper through the
 * item's layout and form and hands it to the long one, which sets three keys by hand and leaves
 * the rest to deserializeKeys.
 */
#include "model/QVLayoutItem.h"

#include "model/QVEntityKeyMapper.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVScript.h"

void QVLayoutItem::deserializeEntityFromDictionary(const QVariantMap& entity)
{
    // An item with no layout, or on a layout with no form, goes on with a null mapper; references
    // are then resolved with that null and the factory.
    const auto owner = layout() ? layout()->form() : nullptr;
    const auto mapper = owner ? owner->entityKeyMapper() : nullptr;
    deserializeEntityFromDictionary(entity, mapper.get());
}

void QVLayoutItem::deserializeEntityFromDictionary(const QVariantMap& entity,
                                                   QVEntityKeyMapper* mapper)
{
    EntityKeyRules rules;
    rules.cutAtId = false;
    // The item stays on the layout it is on.
    rules.skipped = {QStringLiteral("primaryKey"),   QStringLiteral("dateCreated"),
                     QStringLiteral("dateModified"), QStringLiteral("layoutId"),
                     QStringLiteral("layout"),       QStringLiteral("field")};
    deserializeKeys(entity, rules, [&](const QString& key, const QVariant& value) {
        if (key == u"attributedTextValue") {
            if (value.typeId() == QMetaType::QByteArray)
                setAttributedTextValueData(value.toByteArray());
            // The key counts as handled even when its value is not a byte array, so a misfit is
            // dropped and the present text stays.
            return true;
        }
        if (key == u"fieldId") {
            // An empty or non-text id leaves the present field in place rather than clearing it.
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                setEntityReference(
                    QStringLiteral("field"),
                    QVEntityKeyMapper::resolve<QVField>(mapper, factory(), value.toString()),
                    mapper);
            return true;
        }
        if (key == u"buttonScript") {
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                setEntityReference(
                    key, QVEntityKeyMapper::resolve<QVScript>(mapper, factory(), value.toString()),
                    mapper);
            return true;
        }
        return false;
    });
}
