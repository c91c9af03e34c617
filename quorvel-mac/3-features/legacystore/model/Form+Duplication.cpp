/*
 * Makes a copy of a form with its fields, layouts and saved searches, but without its records. The
 * copy is saved once up front and again at the end, since the sort, group and calculation ids can
 * be set only after the fields have been copied. A map from original field key to copied field
 * carries those references, along with formulas and layout items, over to the new fields. The
 * first failed save ends the copy with nullptr.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormCategory.h"
#include "legacystore/model/FormSearch.h"
#include "legacystore/model/LayoutItem.h"
#include "legacystore/model/QVLayout.h"

#include "foundation/Localization.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>

namespace legacy {

namespace {

bool formCopySaved(BaseEntity& object, qv::SQLiteDatabase& database, const char* what)
{
    if (object.saveChangesInDatabase(database))
        return true;
    qWarning().noquote() << "form copy not made: its" << what << "could not be saved:"
                         << database.lastErrorMessage();
    return false;
}

} // namespace

// Opens no savepoint: rows saved before a nullptr return stay unless the caller rolls them back.
std::shared_ptr<Form> Form::duplicateFormInDatabase(qv::SQLiteDatabase& database)
{
    auto copy = std::make_shared<Form>();
    copy->setDatabase(&database);
    copy->setName(name() + qv::localized(" copy"));
    for (const char* key : {"formDescription", "hideWhenLinked", "formEditPasscode",
                            "jsonPostAuthURL", "jsonPostURL", "groupFieldDirection", "icon",
                            "categoryId", "calcType", "calcFormatter", "calcTotal"}) {
        const QString attribute = QString::fromLatin1(key);
        copy->setValue(attribute, value(attribute));
    }
    for (int slot = 1; slot <= 3; ++slot)
        copy->setSortFieldDirection(slot, sortFieldDirection(slot));
    // Copied only when set, so otherwise the copy keeps whatever a new form starts with.
    const QVariant listFields = value(QStringLiteral("listViewFieldsCount"));
    if (listFields.isValid() && !listFields.isNull())
        copy->setValue(QStringLiteral("listViewFieldsCount"), listFields);
    // Must be 0 before setFormCategory, which enters a form with records in the category's list of
    // forms with entries.
    copy->setValue(QStringLiteral("recordCount"), QVariant::fromValue<qlonglong>(0));
    if (!formCopySaved(*copy, database, "form"))
        return nullptr;
    if (const auto category = formCategory())
        copy->setFormCategory(category);

    // Original field key to copied field; a key missing from the map yields a null pointer.
    QHash<QString, std::shared_ptr<Field>> fieldMap;
    LegacyFieldList copiedFields;
    LegacyFieldList calculations;
    for (const auto& field : fieldsInDatabase(database)) {
        auto fieldCopy = field->duplicateField();
        fieldCopy->setForm(copy);
        fieldCopy->setFormId(copy->primaryKey());
        copiedFields.append(fieldCopy);
        if (!formCopySaved(*fieldCopy, database, "field"))
            return nullptr;
        fieldMap.insert(field->primaryKey(), fieldCopy);
        if (fieldCopy->isCalculationField())
            calculations.append(fieldCopy);
        fieldCopy->setValue(QStringLiteral("previousIsLocked"), field->isLocked());
    }
    copy->setFields(copiedFields);
    // Formulas wait for a second pass because a formula may name a field further down the list:
    // with a calculation first and its operand third, the operand's copy enters the map only after
    // the calculation was saved.
    for (const auto& calculation : std::as_const(calculations)) {
        const QString formula = calculation->formulaWithNewFields(fieldMap);
        calculation->setFormula(formula);
        calculation->setValue(QStringLiteral("previousFormula"), formula);
        if (!formCopySaved(*calculation, database, "calculation field"))
            return nullptr;
    }

    QList<std::shared_ptr<QVLayout>> copiedLayouts;
    for (const auto& layout : layoutsInDatabase(database)) {
        auto layoutCopy = layout->duplicateLayoutInDatabase(database);
        if (!layoutCopy) {
            qWarning().noquote() << "form copy not made: a layout could not be copied";
            return nullptr;
        }
        // The copied layout takes the original's name; the " copy" suffix goes to the form.
        layoutCopy->setName(layout->name());
        layoutCopy->setFormId(copy->primaryKey());
        layoutCopy->setForm(copy);
        copiedLayouts.append(layoutCopy);
        if (!formCopySaved(*layoutCopy, database, "layout"))
            return nullptr;
        for (const auto& item : layoutCopy->layoutItems().value_or(LegacyLayoutItemList{})) {
            const auto mapped = fieldMap.value(item->fieldId());
            // An item whose field is not in the map is saved with no field and an empty id, rather
            // than with one pointing into the original form.
            item->setField(mapped);
            item->setFieldId(mapped ? mapped->primaryKey() : QString());
            if (!formCopySaved(*item, database, "layout item"))
                return nullptr;
        }
    }
    copy->m_layouts = copiedLayouts;

    for (const auto& search : formSearchesInDatabase(database)) {
        auto searchCopy = search->duplicateSearchInDatabase();
        searchCopy->setFormId(copy->primaryKey());
        searchCopy->setForm(copy);
        copy->addSearch(searchCopy);
        if (!formCopySaved(*searchCopy, database, "saved search"))
            return nullptr;
    }

    const auto mappedKey = [&](const QString& key) {
        const auto mapped = fieldMap.value(key);
        return mapped ? mapped->primaryKey() : QString();
    };
    copy->setSortField1Id(mappedKey(sortField1Id()));
    copy->setSortField2Id(mappedKey(sortField2Id()));
    copy->setSortField3Id(mappedKey(sortField3Id()));
    copy->setGroupFieldId(mappedKey(groupFieldId()));
    const QString calcKey = mappedKey(value(QStringLiteral("calcFieldId")).toString());
    // Stored as a null value, not an empty string, when the calculation field has no counterpart.
    copy->setValue(QStringLiteral("calcFieldId"), calcKey.isEmpty() ? QVariant() : QVariant(calcKey));
    if (!formCopySaved(*copy, database, "form"))
        return nullptr;
    return copy;
}

} // namespace legacy
