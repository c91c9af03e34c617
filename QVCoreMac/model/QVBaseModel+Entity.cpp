/*
 * Turns a model object into a portable dictionary and reads such a dictionary back key by key.
 * Writing walks the stored properties, keeps those the class declares as stored, replaces related
 * models by their identifiers and renames their keys. Reading undoes the renaming by cutting keys
 * at "Id", after a subclass's handler has had the chance to take a key itself. References to other
 * objects go through setEntityReference, which also reports them to the import's mapper.
 */
#include "model/QVBaseModel.h"

#include "model/QVEntityKeyMapper.h"

#include "docstore/model/ModelClass.h"
#include "foundation/QVError.h"

#include <QtCore/QHash>

namespace {

const QString kPrimaryKey = QStringLiteral("primaryKey");
const QString kTableFields = QStringLiteral("tableFields");

// Stored keys written under another dictionary key.
const QHash<QString, QString>& dictionaryKeys()
{
    // All entries but the last append "Id", which deserializeKeys cuts off again. A new relation
    // key needs the same form to be read back; "attributedTextValue" does not find its way back to
    // attributedTextValueData by that cut.
    static const QHash<QString, QString> keys{
        {QStringLiteral("form"), QStringLiteral("formId")},
        {QStringLiteral("layout"), QStringLiteral("layoutId")},
        {QStringLiteral("field"), QStringLiteral("fieldId")},
        {QStringLiteral("calcField"), QStringLiteral("calcFieldId")},
        {QStringLiteral("recordColourField"), QStringLiteral("recordColourFieldId")},
        {QStringLiteral("arrangeByDateField"), QStringLiteral("arrangeByDateFieldId")},
        {QStringLiteral("arrangeByLocationField"), QStringLiteral("arrangeByLocationFieldId")},
        {QStringLiteral("arrangeByPhotoField"), QStringLiteral("arrangeByPhotoFieldId")},
        {QStringLiteral("sortField1"), QStringLiteral("sortField1Id")},
        {QStringLiteral("sortField2"), QStringLiteral("sortField2Id")},
        {QStringLiteral("sortField3"), QStringLiteral("sortField3Id")},
        {QStringLiteral("groupField"), QStringLiteral("groupFieldId")},
        {QStringLiteral("pickList"), QStringLiteral("pickListId")},
        {QStringLiteral("linkToForm"), QStringLiteral("linkToFormId")},
        {QStringLiteral("linkToField"), QStringLiteral("linkToFieldId")},
        {QStringLiteral("linkToFormEntry"), QStringLiteral("linkToFormEntryId")},
        {QStringLiteral("attributedTextValueData"), QStringLiteral("attributedTextValue")},
    };
    return keys;
}

} // namespace

QVariantMap QVBaseModel::serializedBaseEntity()
{
    QVariantMap entity{{kPrimaryKey, documentID()}};
    const QVariantMap stored = storedProperties();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const QString& key = it.key();
        if (key.startsWith(u'_'))
            continue;
        const docstore::PropertySpec* property = modelClass().property(key);
        // Only what the class keeps in its document; a stored key that happens to share the
        // name of a transient or computed property is not the object's value.
        if (!property || !property->stored || property->computed)
            continue;
        // Read through the model rather than from the stored map, so that a relation arrives as a
        // model object and can be told from plain text below.
        QVariant value = valueForKey(key);
        if (!value.isValid() || value.isNull())
            continue;
        if (value.typeId() == qMetaTypeId<docstore::ModelPtr>()) {
            const auto target = value.value<docstore::ModelPtr>();
            if (!target)
                continue;
            value = target->documentID();
        } else if (value.typeId() == qMetaTypeId<docstore::ModelList>()) {
            QVariantList items;
            for (const docstore::ModelPtr& target : value.value<docstore::ModelList>()) {
                if (!target)
                    continue;
                // Sub-fields are nested whole through the virtual serializedEntity, so a
                // subclass's fuller dictionary goes in. Other lists become identifiers in the same
                // order; null targets are left out, so positions can shift.
                const auto model = std::dynamic_pointer_cast<QVBaseModel>(target);
                if (key == kTableFields && model)
                    items.append(model->serializedEntity());
                else
                    items.append(target->documentID());
            }
            value = items;
        }
        entity.insert(dictionaryKeys().value(key, key), value);
    }
    return entity;
}

QVariantMap QVBaseModel::serializedEntity()
{
    return serializedBaseEntity();
}

void QVBaseModel::deserializeEntityFromDictionary(const QVariantMap&)
{}

void QVBaseModel::deserializeKeys(const QVariantMap& entity, const EntityKeyRules& rules,
                                  const EntityKeyHandler& special)
{
    for (auto it = entity.cbegin(); it != entity.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (rules.skipped.contains(key) || key.startsWith(u'_'))
            continue;
        if (!value.isValid() || value.isNull())
            continue;
        if (!rules.keepArrays &&
            (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList))
            continue;
        // The handler gets the key uncut, and gets lists only with keepArrays. It never sees
        // skipped, underscored or absent entries.
        if (special && special(key, value))
            continue;
        QString property = key;
        // The match is case-sensitive and must not be at the start: "linkToFormEntryId" gives
        // "linkToFormEntry", while "dbID" stays whole. An "Id" in the middle cuts too, so
        // "rowIdText" would set "row"; such a key needs the handler or cutAtId off.
        if (rules.cutAtId)
            if (const qsizetype at = key.indexOf(QStringLiteral("Id")); at > 0)
                property = key.left(at);
        // Tested after the cut, so "typeId" cannot set the type either.
        if (property == u"type")
            continue;
        const docstore::PropertySpec* declared = modelClass().property(property);
        // Keys without a settable property are passed over without a warning, so a dictionary with
        // extra entries still loads.
        if (!declared || !declared->stored || declared->computed || !declared->inverse.isEmpty())
            continue;
        QVError error;
        // A value that does not fit costs only its own key; the loop goes on with the rest.
        if (!setValueForKey(property, value, &error))
            qWarning("%s: the entry \"%s\" was not read: %s", qPrintable(modelClass().name()),
                     qPrintable(key), qPrintable(error.message()));
    }
}

void QVBaseModel::setEntityReference(const QString& key, const std::shared_ptr<QVBaseModel>& target,
                                     QVEntityKeyMapper* mapper)
{
    setValueForKey(key, target ? QVariant::fromValue(docstore::ModelPtr(target)) : QVariant());
    // shared_from_this needs this object to be owned by a shared_ptr already, so this cannot be
    // called from a constructor.
    if (mapper && target)
        mapper->noteReference(shared_from_this(), key, target);
}
