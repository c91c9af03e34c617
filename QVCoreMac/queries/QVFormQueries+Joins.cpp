/*
 * Looks up a form's records by the value of a join field, through the index that QVJoinView
 * defines, and puts the matches in display order.
 */
#include "queries/QVFormQueries.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVJoinView.h"
#include "queries/QVRecordSorter.h"

#include "docstore/Query.h"
#include "docstore/View.h"

std::unique_ptr<docstore::Query> QVFormQueries::recordsQueryForJoinField(QVForm& form,
                                                                         const FieldPtr& joinField)
{
    const auto view = joinField ? QVJoinView::defineView(form, *joinField) : nullptr;
    return view ? view->createQuery() : nullptr;
}

QVFormQueries::RecordList QVFormQueries::recordsForJoinValue(const std::shared_ptr<QVForm>& form,
                                                             const QVariant& value,
                                                             const FieldPtr& joinField)
{
    if (!form || !joinField)
        return {};
    RecordList records = QVJoinView::recordsForJoinValue(form, value, *joinField);
    // The sort order is that of the form owning the join field. The matches are models, not view
    // rows, hence the record key format. If the field has no form, they keep the order QVJoinView
    // gave them.
    if (const auto owner = joinField->form())
        QVRecordSorter::sortRecords(records, sortDescriptorsForForm(*owner, RecordKeyFormat));
    return records;
}
