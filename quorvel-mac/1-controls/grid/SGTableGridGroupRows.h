#pragma once

#include "SGTableGridTypes.h"

#include <functional>
#include <vector>

// The group heading and group summary rows of one reload, as two sorted index vectors, so that
// the per-row tests of drawing and hit testing are binary searches and a grid without group rows
// holds nothing per row.
//
// A heading row is one the data source calls a group row. With summary rows included, a summary
// row is the last row, or any row but row 0 whose next row is a heading; a row that is a heading
// itself is only a heading.
class SGTableGridGroupRows
{
public:
    using IsHeading = std::function<bool(qsizetype row)>;

    SGTableGridGroupRows() = default;
    // Asks `isHeading` about every row once; a null `isHeading` means no heading rows.
    static SGTableGridGroupRows build(qsizetype numberOfRows, bool includeSummaryRows,
                                      const IsHeading& isHeading);
    // The same from the heading rows given at once (ascending; rows outside the count are
    // dropped).
    static SGTableGridGroupRows fromHeadings(qsizetype numberOfRows, bool includeSummaryRows,
                                             std::vector<qsizetype> headings);

    // The rows after `count` rows were put in at `at`: the rows from `at` on move down by
    // `count`, and the inserted rows listed in `insertedHeadings` (ascending, each within
    // [at, at + count)) are headings. `numberOfRows` is the count after the insertion. The
    // result equals a build over the new rows; the work grows with the headings, not the rows.
    void insertRows(qsizetype at, qsizetype count, qsizetype numberOfRows,
                    bool includeSummaryRows, const std::vector<qsizetype>& insertedHeadings);

    bool isHeadingRow(qsizetype row) const;
    bool isSummaryRow(qsizetype row) const;
    bool isGroupRow(qsizetype row) const { return isHeadingRow(row) || isSummaryRow(row); }
    // The nearest heading at or above `row`, or kSGNotFound.
    qsizetype headingRowForRow(qsizetype row) const;
    // How many ordinary rows (neither heading nor summary) lie above `row`: the row's number
    // among them, counted from 0. Two binary searches.
    qsizetype ordinaryRowsBefore(qsizetype row) const;

    const std::vector<qsizetype>& headingRows() const { return m_headings; }
    const std::vector<qsizetype>& summaryRows() const { return m_summaries; }

    // The summary rule on its own, for a row count asked afresh.
    static bool isSummaryRow(qsizetype row, qsizetype numberOfRows, bool includeSummaryRows,
                             const IsHeading& isHeading);

private:
    void addSummaryRows(qsizetype numberOfRows);

    std::vector<qsizetype> m_headings;
    std::vector<qsizetype> m_summaries;
};

// Where the selections go when a reload changes the counts. A row selection never holds an
// index at or past `numberOfRows` and never starts on a group row.
namespace SGTableGridSelectionRules {
qv::IndexSet clampRowSelection(const qv::IndexSet& rows, qsizetype numberOfRows,
                               const std::function<bool(qsizetype)>& isGroupRow);
qv::IndexSet clampColumnSelection(const qv::IndexSet& columns, qsizetype numberOfColumns);
} // namespace SGTableGridSelectionRules
