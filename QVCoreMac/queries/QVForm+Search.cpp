// Full-text search over a form's records: QVForm::recordsForSearchTerm, defined here beside
// the sorting and grouping it shares with the record list.

#include "model/QVDocumentViews.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordList.h"
#include "queries/QVRecordSorter.h"

#include "docstore/Query.h"
#include "docstore/model/Model.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QSet>

std::optional<QVariantMap> QVForm::recordsForSearchTerm(const QString& searchTerm,
                                                        QVError* error)
{
    auto query = QVDocumentViews::fullTextQuery(database(), searchTerm, error);
    if (!query)
        return std::nullopt;
    query->setReadsKeys(false); // the matched texts are not shown
    const auto rows = query->run(error);
    if (!rows || !factory())
        return std::nullopt;

    const auto self = std::dynamic_pointer_cast<QVForm>(shared_from_this());
    const QString formID = documentID();
    QList<docstore::QueryRow> formRows;
    for (const auto& row : *rows)
        if (row.value.toString() == formID)
            formRows.append(row);
    // The hits' records are made together from the rows' bodies, not one document read each.
    const auto models =
        factory()->modelsForQueryRows(formRows, &QVFormEntry::staticModelClass(), true);
    QVRecordSorter::RecordList hits;
    QSet<QString> listed;
    for (const auto& model : models) {
        auto record = std::dynamic_pointer_cast<QVFormEntry>(model);
        if (!record)
            continue;
        // A hit in a table row lists the record that holds the table.
        if (record->type() != formID) {
            record = record->parentRecord();
            if (!record || record->type() != formID)
                continue;
        }
        if (listed.contains(record->documentID()))
            continue;
        listed.insert(record->documentID());
        if (record->form() != self)
            record->setForm(self);
        record->setDocumentDefaults(documentDefaults());
        hits.append(record);
    }
    QVRecordSorter::sortRecords(hits,
                                QVFormQueries::sortDescriptorsForForm(*this,
                                                                      QVFormQueries::RecordKeyFormat));

    // The hits' titles are computed afresh: a record's cached title may predate its last edit.
    const bool rebuilding = rebuildingRecordsView();
    setRebuildingRecordsView(true);
    QVRecordList::Options options = QVRecordList::optionsOfForm(*this);
    options.buildSideIndex = false;
    QVRecordList list(*this, options);
    for (const auto& record : hits)
        list.append(QVariant::fromValue(docstore::ModelPtr(record)));
    QVariantMap result = list.result({});
    setRebuildingRecordsView(rebuilding);
    return result;
}
