/*
 * Carries the forms of the previous-version store, with their fields, searches and layouts, into
 * new document models. migrateForms reads everything inside one store transaction: it first
 * gathers the keys of the live forms and fields, then hands each form to migrateForm, which calls
 * migrateFields before the searches and layouts, and saves the models after each form. The steps
 * share m_keyMapper, where old keys prefixed "frm-" or "fld-" lead to the new models, so a model
 * first met through a reference is filled later rather than made twice. A message in
 * m_result.error marks a failure that ends the step.
 */
#include "legacystore/migration/CouchMigrationManager.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LegacyStoreQueue.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QtDebug>

namespace {

// Properties copied unchanged from a previous-version form.
const char* const kFormsStepFormKeys[] = {
    "hideWhenLinked",        "calcType",          "formDescription",   "formEditPasscode",
    "groupFieldDirection",   "sortField1Direction", "sortField2Direction", "sortField3Direction",
    "importDatePattern",     "importDateTimePattern", "importTimePattern", "jsonPostAuthURL",
    "jsonPostURL",           "shouldSync",        "sortOrder",         "version",
    "listViewFieldsCount",   "showOnWatch",
};

// References of a previous-version form to fields: its key attribute and the new relation.
const char* const kFormsStepFormFieldReferences[][2] = {
    {"calcFieldId", "calcField"},         {"recordColourFieldId", "recordColourField"},
    {"groupFieldId", "groupField"},       {"sortField1Id", "sortField1"},
    {"sortField2Id", "sortField2"},       {"sortField3Id", "sortField3"},
};

// Properties copied from a previous-version field, in the order they are set; the entries
// starting with "@" stand for the references resolved at that place.
const char* const kFormsStepFieldKeys[] = {
    "autoCaps",          "autoCorrect",          "autoIncrement",     "barcodeCaptionOverlap",
    "barcodeFillQuietZone", "barcodeName",       "barcodeShowCaption", "barcodeShowCheckDigits",
    "barcodeSymbology",  "calcType",             "currencyCode",      "dateFormat",
    "decimalPlaces",     "defaultValue",         "displayAsBarcode",  "@form",
    "formula",           "formulaReturnType",    "iconWidth",         "incrementAmount",
    "isLocked",          "isMasked",             "jsonParameterName", "keyboardType",
    "labelColour",       "labelFont",            "sortOrder",         "@links",
    "linkToFormDeleteRule", "linkToFormType",    "listViewPosition",  "maximumValue",
    "multiEnabled",      "name",                 "numberFormatter",   "numberOfLines",
    "photoWidth",        "@pickList",            "previewMode",       "shouldEmail",
    "shouldExport",      "shouldPrint",          "showLabelOnListView", "timeFormat",
    "type",              "valueColour",          "valueFont",
};

} // namespace

// The work runs in a callback that returns nothing, so its outcome travels through `succeeded`;
// each early return in it must set that flag to false first, or the step would pass for complete.
bool CouchMigrationManager::migrateForms()
{
    auto& controller = legacy::FormsController::sharedFormsController();
    bool succeeded = true;
    const bool ran = legacy::inLegacyStoreTransaction([&](qv::SQLiteDatabase& connection) {
        // The readers give nothing for damaged rows as for none: the connection's error tells.
        const auto readFailed = [&] {
            // Besides answering, this records error 3 and clears `succeeded`, so a caller has only
            // to return when it gives true.
            if (connection.lastErrorCode() == 0)
                return false;
            m_result.error = QVError(QStringLiteral("CouchMigrationManager"), 3,
                                     QStringLiteral("The forms could not be read: %1")
                                         .arg(connection.lastErrorMessage()));
            qWarning().noquote() << m_result.error.message();
            succeeded = false;
            return true;
        };
        // An error left on the connection by earlier work would otherwise be taken for a failure
        // of the read that follows.
        connection.clearLastError();
        const legacy::LegacyFormList forms =
            controller.allFormsInDatabase(connection).value_or(legacy::LegacyFormList());
        if (readFailed())
            return;
        // Every form and field this step will make, known before the first reference is met.
        for (const auto& form : forms) {
            // Pseudo forms are not migrated, so their keys and their fields' keys must stay out of
            // the live sets.
            if (CouchMigrationManager::isPseudoForm(form->primaryKey()))
                continue;
            m_liveFormKeys.insert(form->primaryKey());
            for (const auto& field : form->fieldsInDatabase(connection))
                m_liveFieldKeys.insert(field->primaryKey());
        }

        // Read straight from the table as field key to pick list key; migrateFields falls back on
        // it when a field object reports no pick list of its own.
        connection.executeQuery(
            QStringLiteral("select id, pick_list_id from field where pick_list_id is not null and "
                           "pick_list_id <> ''"),
            {}, [&](const qv::SQLiteRow& row) {
                m_storedPickListKeys.insert(row.value(0).toString(), row.value(1).toString());
                return true;
            });

        // The total includes pseudo forms, and the loop counts them too, so the two meet at the
        // end: with five forms, one of them pseudo, the counter still runs from 1 to 5.
        setProgressTotal(forms.size());
        qint64 counter = 0;
        for (const auto& form : forms) {
            const bool pseudo = CouchMigrationManager::isPseudoForm(form->primaryKey());
            if (!pseudo && !migrateForm(*form, connection)) {
                succeeded = false;
                return;
            }
            // A form's fields, searches and layouts read as none when their rows are damaged.
            if (readFailed())
                return;
            setProgressCompleted(++counter);
            // Saving form by form means a later failure finds the earlier forms already handed to
            // the save.
            if (!pseudo && !saveAllModels(QStringLiteral("QVForm %1").arg(form->name()))) {
                succeeded = false;
                return;
            }
        }
        // The last save decides the result when the loop ran through; with an empty form list it
        // is the only save.
        succeeded = saveAllModels(QStringLiteral("QVForm"));
    });
    // A failure inside the callback has set its own error, which must not be overwritten; error 4
    // is for a transaction that did not run although nothing in the callback had failed.
    if (!ran && succeeded) {
        m_result.error = QVError(QStringLiteral("CouchMigrationManager"), 4,
                                 QStringLiteral("The old database could not be read."));
        succeeded = false;
    }
    return succeeded;
}

// Fills one new form in a fixed order: plain properties, category, field references, fields, then
// searches and layouts. False ends the whole step.
bool CouchMigrationManager::migrateForm(legacy::Form& form, qv::SQLiteDatabase& connection)
{
    const QString key = form.primaryKey();
    setProgressDescription(qv::localized("Migrating Form: %1").arg(form.name()));

    // The records step takes its progress total from the refreshed count.
    form.updateFormEntryCountInDatabase(connection);
    // A form without a first sort field gets its first sortable one, written to the old store as
    // well. This has to precede the reference loop below, which reads sortField1Id. With no
    // sortable field the key is empty and that loop passes over it.
    if (!form.sortField1()) {
        const legacy::LegacyFieldList sortable = form.sortableFields();
        const auto first = sortable.isEmpty() ? nullptr : sortable.first();
        form.setSortField1(first);
        form.setSortField1Id(first ? first->primaryKey() : QString());
        form.saveChangesInDatabase(connection);
    }

    const QString mapperKey = QStringLiteral("frm-") + key;
    // An earlier form's link may already have put this form in the mapper; taking that same model
    // keeps the link pointing at the form filled here.
    auto newForm = std::dynamic_pointer_cast<QVForm>(m_keyMapper.value(mapperKey));
    if (!newForm) {
        newForm = makeModel<QVForm>(key);
        if (!newForm)
            return false;
        m_keyMapper.insert(mapperKey, newForm);
    }
    newForm->setType(QStringLiteral("QVForm"));
    newForm->setOldPK(key);
    newForm->setName(form.name());
    const QByteArray icon = form.value(QStringLiteral("icon")).toByteArray();
    if (!icon.isEmpty())
        newForm->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), icon);

    // Directions and the list view count come from the form's own getters, the rest from the raw
    // value. The sort number is the character at index 9: "sortField2Direction" gives 2. A new key
    // beginning with "sortField" must therefore have its digit there.
    for (const char* name : kFormsStepFormKeys) {
        const QString property = QString::fromLatin1(name);
        QVariant value;
        if (property == u"groupFieldDirection")
            value = form.groupFieldDirection();
        else if (property.startsWith(u"sortField"))
            value = form.sortFieldDirection(property.mid(9, 1).toInt());
        else if (property == u"listViewFieldsCount")
            value = form.listViewFieldsCount();
        else
            value = form.value(property);
        copyValue(*newForm, property, value);
    }

    // References: a missing category leaves the form among the uncategorized ones, where a
    // form without a category is.
    const QString context = QStringLiteral("form %1").arg(form.name());
    std::shared_ptr<QVBaseModel> category;
    if (!form.categoryId().isEmpty())
        category = referencedModel(QStringLiteral("cat-"), form.categoryId(),
                                   context + QStringLiteral(", category"));
    if (!category)
        category = QVCategory::uncategorizedCategory(docstore::ModelFactory::forDatabase(m_database));
    newForm->setToOne(QStringLiteral("formCategory"), category);
    // These fields are usually not migrated yet, as migrateFields runs further down;
    // referencedModel supplies the model to point at. If it gives none, the relation stays unset
    // and the loop goes on, unless an error message is present. That test relies on m_result.error
    // being empty when the step starts: an old message would turn a plain missing reference into a
    // failure.
    for (const auto& reference : kFormsStepFormFieldReferences) {
        const QString fieldKey = form.value(QString::fromLatin1(reference[0])).toString();
        if (fieldKey.isEmpty())
            continue;
        const QString relation = QString::fromLatin1(reference[1]);
        if (const auto target = referencedModel(QStringLiteral("fld-"), fieldKey,
                                                context + QStringLiteral(", ") + relation))
            newForm->setToOne(relation, target);
        else if (!m_result.error.message().isEmpty())
            return false;
    }

    // By the time searches and layouts are migrated, the mapper holds a model for each field read
    // from this form. Layouts are not attempted when the searches fail.
    if (!migrateFields(form, newForm, connection))
        return false;
    return migrateFormSearches(form, newForm, connection) &&
           migrateLayouts(form, newForm, connection);
}

// Works in two passes: the first makes or completes each field and puts it into the form, the
// second rewrites formulas. They cannot be joined, because a formula may name a field that comes
// later in the list.
bool CouchMigrationManager::migrateFields(legacy::Form& form, const std::shared_ptr<QVForm>& newForm,
                                          qv::SQLiteDatabase& connection)
{
    const legacy::LegacyFieldList fields = form.fieldsInDatabase(connection);
    for (const auto& field : fields) {
        const QString mapperKey = QStringLiteral("fld-") + field->primaryKey();
        // The field may be here already, met through a form's sort or group reference or another
        // field's link; its provisional values are then overwritten below.
        auto newField = std::dynamic_pointer_cast<QVField>(m_keyMapper.value(mapperKey));
        if (!newField) {
            newField = makeModel<QVField>(field->primaryKey());
            if (!newField)
                return false;
            m_keyMapper.insert(mapperKey, newField);
        }
        newField->setType(QStringLiteral("QVField"));
        newField->setOldPK(field->primaryKey());
        const QString context =
            QStringLiteral("form %1, field %2").arg(form.name(), field->name());
        const auto resolve = [&](const QString& prefix, const QString& key,
                                 const QString& relation) -> std::shared_ptr<QVBaseModel> {
            return referencedModel(prefix, key, context + QStringLiteral(", ") + relation);
        };
        // Plain names are copied under the same key, while "@" entries and "type" branch off. A
        // new "@" entry needs its own branch, or it would be copied as a property of that name.
        for (const char* name : kFormsStepFieldKeys) {
            const QString key = QString::fromLatin1(name);
            if (key == u"@form") {
                newField->setForm(newForm);
            } else if (key == u"@links") {
                const QString linkedFieldKey = field->linkToFieldId();
                if (!linkedFieldKey.isEmpty()) {
                    // Must be asked before resolve, so that it tells a target already in the
                    // mapper from one that first turns up through this link. Only the latter takes
                    // the provisional name and link type; a field already migrated keeps its own.
                    // A field linked to itself counts as known, having been inserted above.
                    const bool known = m_keyMapper.contains(QStringLiteral("fld-") + linkedFieldKey);
                    const auto target = resolve(QStringLiteral("fld-"), linkedFieldKey,
                                                QStringLiteral("linked field"));
                    // No target and no error message means a reference that leads nowhere: the
                    // link is left unset and the field is still migrated.
                    if (!target && !m_result.error.message().isEmpty())
                        return false;
                    if (target && !known) {
                        // Until the linked field's own turn overwrites them.
                        copyValue(*target, QStringLiteral("linkToFormType"), field->linkToFormType());
                        copyValue(*target, QStringLiteral("name"), field->name());
                    }
                    if (target)
                        newField->setToOne(QStringLiteral("linkToField"), target);
                }
                const QString linkedFormKey = field->linkToFormId();
                if (!linkedFormKey.isEmpty()) {
                    const auto target =
                        resolve(QStringLiteral("frm-"), linkedFormKey, QStringLiteral("linked form"));
                    if (!target && !m_result.error.message().isEmpty())
                        return false;
                    if (target)
                        newField->setToOne(QStringLiteral("linkToForm"), target);
                }
            } else if (key == u"@pickList") {
                // The field object's own key wins; the key read from the table in migrateForms
                // serves only when that is empty. With neither, the field has no pick list.
                QString listKey = field->pickListId();
                if (listKey.isEmpty())
                    listKey = m_storedPickListKeys.value(field->primaryKey());
                if (!listKey.isEmpty())
                    if (const auto target =
                            resolve(QStringLiteral("pik-"), listKey, QStringLiteral("pick list")))
                        newField->setToOne(QStringLiteral("pickList"), target);
            } else if (key == u"type") {
                // The old type describes the kind of field and goes to "fieldType"; the model's
                // own type was set to "QVField" above.
                copyValue(*newField, QStringLiteral("fieldType"), field->type());
            } else {
                copyValue(*newField, key, field->propertyValue(key));
            }
        }
        // The printed list's column settings have no place in the present field.
        if (field->value(QStringLiteral("printColumnHidden")).toBool() ||
            field->value(QStringLiteral("printColumnWidth")).toDouble() > 0 ||
            field->value(QStringLiteral("printColumnOrder")).toLongLong() != 0)
            report().add(MigrationReport::Kind::ItemNotCarried,
                         context + QStringLiteral(": print column settings"));
        // Each field goes in front of those before it, so fields read as A, B, C stand as C, B, A
        // in the new form. The sortOrder property is copied separately and is not affected.
        newForm->insertObjectInFieldsAtIndex(newField, 0);
    }

    // Formulas name fields by their previous-version keys; now that every field of the form
    // has its new identifier they can be rewritten.
    static const QRegularExpression reference(QStringLiteral("\\[([^\\]]*)\\]"));
    // Only calculation fields with a formula are touched. The rewritten text replaces the old
    // formula copied in the first pass.
    for (const auto& field : fields) {
        if (!field->isCalculationField() || field->formula().isEmpty())
            continue;
        const auto newField =
            std::dynamic_pointer_cast<QVField>(m_keyMapper.value(QStringLiteral("fld-") + field->primaryKey()));
        if (!newField)
            continue;
        const QString migrated = newField->migratedFormula();
        newField->setValueForKey(QStringLiteral("formula"), migrated);
        // Checks each bracketed part of the rewritten formula: in "[fld-12]*[Price]" the first
        // passes and "Price" is reported as unresolved. Empty brackets match too and are reported.
        // The formula is stored either way, and the migration goes on.
        for (auto it = reference.globalMatch(migrated); it.hasNext();) {
            const QString inside = it.next().captured(1);
            if (!inside.contains(u"fld-"))
                report().add(MigrationReport::Kind::UnresolvedReference,
                             QStringLiteral("form %1, formula of %2 ([%3])")
                                 .arg(form.name(), field->name(), inside));
        }
    }
    return true;
}
