#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <memory>
#include <optional>

class QVField;
class QVForm;

// The aggregate of one field over a list of records: the footer totals and group summaries of
// the record lists (QVFormQueries::computeAggregateResult) and the aggregate references of
// calculation formulas use this one computation.
class QVAggregateResult
{
public:
    QVAggregateResult() = delete;

    // Records are record models (docstore::ModelPtr holding a QVFormEntry), read at
    // "mutableValues.<field>", or row entries of the records view (dictionaries), read at
    // "cfv" for the form's calculation field and at the field's identifier otherwise.
    // `calculationType` is "sum" (also "total" and none), "avg", "min", "max" or "count", in any
    // case. Count counts every non-empty value; the others use the values that read as
    // numbers and give none when there is no such value. None for an unknown type (logged).
    static std::optional<double> compute(QVForm& form, const std::shared_ptr<QVField>& field,
                                         const QString& calculationType,
                                         const QVariantList& records);
    // Normalised aggregate type: "sum", "avg", "min", "max", "count"; empty for an unknown one.
    static QString normalizedCalculationType(const QString& calculationType);
};
