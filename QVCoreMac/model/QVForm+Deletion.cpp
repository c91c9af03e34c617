#include "model/QVForm.h"

#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLinkRecord.h"
#include "model/QVRecordValues.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"
#include "utilities/FieldValueCodec.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Predicate.h"
#include "docstore/PredicateQuery.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

using docstore::Predicate;
using docstore::PredicateQuery;

namespace {

// Relations of a model as they were before a cascade that clears some in memory (a field's
// deletion clears the form's settings naming it), to put back when the cascade rolls back.
struct ReferenceSnapshot
{
    std::shared_ptr<docstore::Model> owner;
    QList<std::pair<QString, std::shared_ptr<docstore::Model>>> targets;

    ReferenceSnapshot(const std::shared_ptr<docstore::Model>& model,
                      std::initializer_list<const char*> keys)
        : owner(model)
    {
        for (const char* key : keys)
            targets.append({QString::fromLatin1(key), model->toOne(QString::fromLatin1(key))});
    }

    void restore() const
    {
        for (const auto& [key, target] : targets)
            owner->setToOne(key, target);
    }
};

// The rows of `query`, or false with its error.
bool runQuery(docstore::Query* query, QList<docstore::QueryRow>& rows, QVError* error)
{
    if (!query)
        return QVError::set(error, QStringLiteral("QVForm"), 500,
                            QStringLiteral("The records of the form cannot be listed"));
    auto result = query->run(error);
    if (!result)
        return false;
    rows = std::move(*result);
    return true;
}

// Deletes the stored documents of every row.
bool deleteRowDocuments(const QList<docstore::QueryRow>& rows, docstore::ModelFactory& factory,
                        QVError* error)
{
    for (const auto& row : rows) {
        const auto document = row.document();
        if (!document || !document->exists())
            continue;
        // A live model is deleted through itself, so that it knows; others go directly.
        if (const auto model = factory.existingModel(row.documentID)) {
            if (!model->deleteDocument(error))
                return false;
        } else if (!document->deleteDocument(error)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool QVForm::deleteFromDatabase(QVError* error)
{
    const auto db = database();
    const auto factory = this->factory();
    if (!db || !factory)
        return QVBaseModel::deleteFromDatabase(error);
    const QString formID = documentID();
    const auto me = self();

    // A model whose deletion an earlier, rolled-back attempt undid is put right when it is next
    // read outside a transaction; reading these here does that before this one opens.
    revisionID();
    const FieldList formFields = fields();
    FieldList tableSubFields;
    for (const auto& field : formFields)
        if (field->fieldType() == u"table")
            tableSubFields += field->tableFields();
    for (const auto& field : formFields + tableSubFields)
        field->revisionID();

    QList<ReferenceSnapshot> snapshots;
    snapshots.append(ReferenceSnapshot(me, {"sortField1", "sortField2", "sortField3",
                                            "groupField", "calcField", "recordColourField",
                                            "arrangeByDateField", "arrangeByLocationField",
                                            "arrangeByPhotoField"}));
    for (const auto& field : formFields)
        if (field->fieldType() == u"table")
            snapshots.append(ReferenceSnapshot(field, {"sortField1", "sortField2", "sortField3"}));

    // The query over the whole database makes a view of its own: made before the transaction
    // and removed after it, so a rollback cannot leave the registry and the file disagreeing.
    QVError linksQueryError;
    const auto linkRecords = PredicateQuery::create(
        db, *Predicate::parse(QStringLiteral("type == 'QVLinkRecord'")), {}, &linksQueryError);

    QVError failure;
    QStringList linkingFieldIDs;
    const bool committed = db->inTransaction(
        [&] {
            // Records, with their link records, then the sub-records of its table fields.
            QList<docstore::QueryRow> rows;
            auto records = recordsQuery();
            if (records)
                records->setMapOnly(true);
            if (!runQuery(records.get(), rows, &failure))
                return false;
            for (const auto& row : rows) {
                const auto record = QVFormEntry::recordForDocumentID(*factory, row.documentID);
                if (!record) {
                    // Not a record model (a damaged identifier): its document goes all the same.
                    if (!deleteRowDocuments({row}, *factory, &failure))
                        return false;
                } else if (!record->isDocumentDeleted() &&
                           !record->deleteFromDatabase(&failure)) {
                    return false;
                }
            }
            for (const auto& field : formFields) {
                if (field->fieldType() != u"table")
                    continue;
                auto subRecords = field->recordsQuery();
                if (subRecords) {
                    subRecords->setStartKey(QVariantList{field->documentID()});
                    subRecords->setEndKey(QVariantList{field->documentID(), QVariantMap()});
                }
                if (!runQuery(subRecords.get(), rows, &failure) ||
                    !deleteRowDocuments(rows, *factory, &failure))
                    return false;
            }

            // Fields, a table field's sub-fields before it.
            for (const auto& field : formFields) {
                if (field->fieldType() == u"table")
                    for (const auto& subField : field->tableFields())
                        if (!subField->isDocumentDeleted() &&
                            !subField->deleteFromDatabase(&failure))
                            return false;
                if (!field->deleteFromDatabase(&failure))
                    return false;
            }

            // Saved searches (a folder takes its searches with it), layouts with their items,
            // scripts.
            for (const auto& search : formSearches())
                if (!search->deleteFromDatabase(&failure))
                    return false;
            for (const auto& layout : layouts())
                if (!layout->deleteFromDatabase(&failure))
                    return false;
            for (const auto& script : formScripts())
                if (!script->deleteFromDatabase(&failure))
                    return false;

            // Link fields of other forms that point here lose their target.
            const auto fieldsQuery = createFieldsQuery(db);
            const auto linking =
                fieldsQuery ? PredicateQuery::create(fieldsQuery->view(),
                                                     *Predicate::parse(QStringLiteral(
                                                         "linkToForm == $formId")),
                                                     {}, &failure)
                            : nullptr;
            if (!linking) {
                if (!failure.isSet())
                    QVError::set(&failure, QStringLiteral("QVForm"), 500,
                                 QStringLiteral("The fields linking to the form cannot be listed"));
                return false;
            }
            const auto linkingRows = linking->run({{QStringLiteral("formId"), formID}}, &failure);
            if (!linkingRows)
                return false;
            for (const auto& row : *linkingRows) {
                const auto field = factory->modelForDocumentID<QVField>(row.documentID);
                if (!field || field->isDocumentDeleted())
                    continue;
                linkingFieldIDs.append(field->documentID());
                field->setToOne(QStringLiteral("linkToForm"), nullptr);
                if (!field->save(&failure))
                    return false;
            }

            // Link records from the form, and those made through the cleared link fields,
            // whose records here are gone.
            if (!linkRecords) {
                failure = linksQueryError;
                return false;
            }
            auto linkRows = linkRecords->run({}, &failure);
            if (!linkRows)
                return false;
            linkRows->removeIf([&](const docstore::QueryRow& row) {
                return row.documentProperties.value(QStringLiteral("linkFromForm")).toString() !=
                           formID &&
                       !linkingFieldIDs.contains(
                           row.documentProperties.value(QStringLiteral("linkFromField"))
                               .toString());
            });
            if (!deleteRowDocuments(*linkRows, *factory, &failure))
                return false;

            return QVBaseModel::deleteFromDatabase(&failure);
        },
        &failure);
    if (linkRecords)
        if (const auto view = linkRecords->temporaryView())
            view->deleteView();

    if (!committed) {
        for (const auto& snapshot : snapshots)
            snapshot.restore();
        // The lists reload from the store at their next read.
        clearFields();
        setFormSearches(std::nullopt);
        setLayouts(std::nullopt);
        setFormScripts(std::nullopt);
        return QVError::set(error, failure);
    }

    replaceFields({});
    setFormSearches(SearchList());
    setLayouts(LayoutList());
    setFormScripts(ScriptList());
    QStringList viewNames{QStringLiteral("records-by-date-") + formID, recordsViewName(),
                          QStringLiteral("records-by-geo-") + formID,
                          FieldValueCodec::completionsViewName(formID),
                          QVRecordValues::viewName(formID)};
    viewNames.append(keptRecordsViewNames());
    for (const QString& name : std::as_const(viewNames))
        if (const auto view = db->existingView(name))
            view->deleteView();
    auto category = formCategory();
    if (!category)
        category = QVCategory::uncategorizedCategory(factory);
    if (category) {
        category->removeFormsWithEntriesObject(me);
        category->removeForm(me);
    }
    return true;
}

bool QVForm::deleteFieldValuesForFields(const FieldList& fields, QVError* error)
{
    auto query = recordsQuery();
    if (query) {
        query->setMapOnly(true);
        query->setPrefetch(true);
    }
    QList<docstore::QueryRow> rows;
    if (!runQuery(query.get(), rows, error))
        return false;
    return QVField::deleteValuesOfFieldsInRows(rows, fields, error);
}
