#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

#include "utilities/ComputedNumbers.h"

#include <memory>
#include <optional>

class QVField;
class QVForm;

// The running aggregate of one field's values: what QVAggregateResult computes over a list,
// kept up to date one value at a time, so a list's totals follow an edit, an added record or
// deleted records without reading the other records again. A value counts as it does in
// QVAggregateResult::compute (empty values and blank texts never; zeros not for ratings and
// check marks). Sums are kept in decimal (ComputedNumbers), so adding and taking away the same
// values leaves the total where it was, and 0.1 + 0.2 totals 0.3.
class QVAggregateTally
{
public:
    // `dropZeros`: zeros are no values (ratings, check marks).
    explicit QVAggregateTally(bool dropZeros = false) : m_dropZeros(dropZeros) {}
    // The tally of `field`'s kind of values.
    static QVAggregateTally forField(const QVField& field);

    void add(const QVariant& value);
    void remove(const QVariant& value);
    void replace(const QVariant& before, const QVariant& after)
    {
        remove(before);
        add(after);
    }

    // The aggregate of the values now: "sum" ("total", none), "avg", "min", "max", "count".
    // None for an unknown type, and for "min" or "max" once every value at that extreme was
    // taken away (the tally cannot know the next one: count afresh).
    std::optional<double> result(const QString& calculationType) const;
    qint64 count() const { return m_count; }

private:
    // The value as the aggregate reads it; none when it is no value.
    std::optional<QVariant> counted(const QVariant& value) const;

    bool m_dropZeros = false;
    qint64 m_count = 0;
    qint64 m_numbers = 0;
    ComputedNumbers::Decimal m_sum;
    double m_min = 0;
    double m_max = 0;
    qint64 m_atMin = 0;
    qint64 m_atMax = 0;
    bool m_minLost = false;
    bool m_maxLost = false;
};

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
    // The display text of an aggregate `result` already computed (see displayText).
    static std::optional<QString> displayTextForResult(const std::shared_ptr<QVField>& field,
                                                       const QString& calculationType,
                                                       std::optional<double> result,
                                                       bool includeFieldName,
                                                       bool includeCalcTypeLabel);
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
