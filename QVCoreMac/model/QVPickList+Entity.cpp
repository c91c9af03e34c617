/*
 * Converts a pick list to and from the dictionary used for exchange, where its entries go under
 * "pickListValues" instead of the stored key "values". Reading takes the plain properties and the
 * references to form and field first, resolving their ids through a key mapper, and then the
 * entries, which are sorted and cut down to their text and colour. Without a mapper from the
 * caller, the one of the pick list's present form is used, so that form must be set beforehand if
 * ids are to be mapped.
 */
#include "model/QVPickList.h"

#include "model/QVEntityKeyMapper.h"
#include "model/QVField.h"
#include "model/QVForm.h"

#include <algorithm>

namespace {

const QString kValuesEntity = QStringLiteral("values");
const QString kPickListValues = QStringLiteral("pickListValues");
const QString kValue = QStringLiteral("value");
const QString kValueColour = QStringLiteral("valueColour");
const QString kSortOrderEntity = QStringLiteral("sortOrder");

} // namespace

// Starts from the base class's dictionary and renames one key; `take` removes the old key, so the
// entries do not appear twice.
QVariantMap QVPickList::serializedEntity()
{
    QVariantMap entity = serializedBaseEntity();
    if (entity.contains(kValuesEntity))
        entity.insert(kPickListValues, entity.take(kValuesEntity));
    return entity;
}

// The mapper comes from the form held before the dictionary is read, not from the "formId" in it.
// Without a form the mapper is null, and the local variable keeps a mapper alive during the call.
void QVPickList::deserializeEntityFromDictionary(const QVariantMap& entity)
{
    const auto owner = form();
    const auto mapper = owner ? owner->entityKeyMapper() : nullptr;
    deserializeEntityFromDictionary(entity, mapper.get());
}

void QVPickList::deserializeBasicPropertiesFromDictionary(const QVariantMap& entity,
                                                          QVEntityKeyMapper* mapper)
{
    EntityKeyRules rules;
    rules.skipped = {QStringLiteral("primaryKey"), QStringLiteral("dateCreated"),
                     QStringLiteral("dateModified")};
    // Decided before the keys are walked, so the result does not depend on their order:
    // {"displayAs": "combo", "isMultiSelect": false} stays "combo" and does not turn into
    // "single".
    const bool hasDisplayAs =
        entity.value(QStringLiteral("displayAs")).typeId() == QMetaType::QString;
    deserializeKeys(entity, rules, [&](const QString& key, const QVariant& value) {
        if (key == u"isMultiSelect") {
            // Older producers wrote only this; a dictionary that has displayAs keeps it.
            if (!hasDisplayAs)
                setDisplayAs(value.toBool() ? QStringLiteral("multi") : QStringLiteral("single"));
            return true;
        }
        if (key == u"formId" || key == u"fieldId") {
            // An id that is empty or no text counts as handled, so the reference the pick list
            // already has stays.
            if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
                return true;
            if (key == u"formId")
                setEntityReference(
                    QStringLiteral("form"),
                    QVEntityKeyMapper::resolve<QVForm>(mapper, factory(), value.toString()),
                    mapper);
            else
                setEntityReference(
                    QStringLiteral("field"),
                    QVEntityKeyMapper::resolve<QVField>(mapper, factory(), value.toString()),
                    mapper);
            return true;
        }
        return false;
    });
}

void QVPickList::deserializeEntityFromDictionary(const QVariantMap& entity,
                                                 QVEntityKeyMapper* mapper)
{
    deserializeBasicPropertiesFromDictionary(entity, mapper);
    const QVariant listed = entity.value(kPickListValues);
    // Without a list the stored values stay as they are, while an empty list goes on and clears
    // them.
    if (listed.typeId() != QMetaType::QVariantList)
        return;
    QList<QVariantMap> entries;
    for (const QVariant& item : listed.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            entries.append(item.toMap());
    // Entries without a sort order (as current producers write them) keep their place.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QVariantMap& a, const QVariantMap& b) {
                         const QVariant left = a.value(kSortOrderEntity);
                         const QVariant right = b.value(kSortOrderEntity);
                         if (!left.isValid() || !right.isValid())
                             return false;
                         // Compared as numbers, so the texts "9" and "10" sort by value. Equal
                         // orders keep their listed sequence because the sort is stable.
                         return left.toDouble() < right.toDouble();
                     });
    QVariantList values;
    for (const QVariantMap& entry : entries) {
        // Each value is built anew, so the sort order and other extra keys are not stored; from
        // here on the position in the list is the order.
        QVariantMap value{{kValue, entry.value(kValue)}};
        if (entry.contains(kValueColour))
            value.insert(kValueColour, entry.value(kValueColour));
        values.append(value);
    }
    setValues(values);
}
