/*
 * Passes a form's aggregate requests on to QVAggregateResult, which works out the number, its
 * display text and the reading of a calculation type. Callers that hold record models turn them
 * into a list with recordEntries first, and the aggregate calls take that list as their records.
 * No state is kept here between calls.
 */
#include "queries/QVFormQueries.h"

#include "model/QVAggregateResult.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/MyArrayExtensions.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "docstore/model/Model.h"


#include <algorithm>
#include <cmath>


QString QVFormQueries::normalizedCalculationType(const QString& calculationType)
{
    return QVAggregateResult::normalizedCalculationType(calculationType);
}

QVariantList QVFormQueries::recordEntries(const QList<std::shared_ptr<QVFormEntry>>& records)
{
    QVariantList entries;
    entries.reserve(records.size());
    // The record is upcast to docstore::ModelPtr before it is wrapped, because a QVariant is read
    // back by the exact type it was given: an entry holding a shared_ptr of QVFormEntry would not
    // match a reader that asks for a ModelPtr. A null record still gives an entry, so the list is
    // as long as the input.
    for (const auto& record : records)
        entries.append(QVariant::fromValue(docstore::ModelPtr(record)));
    return entries;
}

std::optional<double> QVFormQueries::computeAggregateResult(QVForm& form, const FieldPtr& field,
                                                            const QString& calculationType,
                                                            const QVariantList& records)
{
    return QVAggregateResult::compute(form, field, calculationType, records);
}

std::optional<QString> QVFormQueries::calculationDisplay(QVForm& form, const FieldPtr& calcField,
                                                         const QString& calcType,
                                                         bool includeFieldName,
                                                         bool includeCalcTypeLabel,
                                                         const QVariantList& records)
{
    return QVAggregateResult::displayText(form, calcField, calcType, includeFieldName,
                                          includeCalcTypeLabel, records);
}

std::optional<QString> QVFormQueries::calculationDisplay(QVForm& form, const FieldPtr& calcField,
                                                         bool includeFieldName,
                                                         const QVariantList& records)
{
    return QVAggregateResult::calculationDisplay(form, calcField, includeFieldName, records);
}
