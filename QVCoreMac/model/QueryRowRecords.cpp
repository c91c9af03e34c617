/*
 * Looks up each query row's record by document ID, so the result can be shorter than `rows` and an
 * index into one need not fit the other.
 */
#include "model/QueryRowRecords.h"

#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "docstore/Query.h"

QList<std::shared_ptr<QVFormEntry>> recordsOfQueryRows(docstore::ModelFactory& factory,
                                                       const QList<docstore::QueryRow>& rows,
                                                       const std::shared_ptr<QVForm>& form)
{
    QList<std::shared_ptr<QVFormEntry>> records;
    for (const docstore::QueryRow& row : rows) {
        auto record = QVFormEntry::recordForDocumentID(factory, row.documentID);
        if (!record)
            continue;
        // Compares pointers, not contents: a record already holding this same form object skips
        // the setter.
        if (record->form() != form)
            record->setForm(form);
        records.append(record);
    }
    return records;
}
