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

    // The aggregate as display text in the field's number format, optionally inside its
    // label ("Total: %1", with the field's name "Total (%1): %2"). None without a field, for
    // an unknown type, and when there is no aggregate to show.
    static std::optional<QString> displayText(QVForm& form, const std::shared_ptr<QVField>& field,
                                              const QString& calculationType, bool includeFieldName,
                                              bool includeCalcTypeLabel,
                                              const QVariantList& records);
    // The labelled text of the field's own calculation type (else the form's); a missing field
    // stands for the form's calculation field. None when there is no type to apply.
    static std::optional<QString> calculationDisplay(QVForm& form,
                                                     const std::shared_ptr<QVField>& calcField,
                                                     bool includeFieldName,
                                                     const QVariantList& records);
};
