/*
 * Works out which rows are headings and summaries, answers lookups on them, and fits selections to
 * changed counts. Headings are collected first and summaries derived from them, so m_headings must
 * be complete and sorted before addSummaryRows runs. The lookups are binary searches that depend
 * on both vectors staying in ascending order. The selection rules keep no state and learn about
 * group rows through a function passed in.
 */
#include "SGTableGridGroupRows.h"

#include <algorithm>

SGTableGridGroupRows SGTableGridGroupRows::build(qsizetype numberOfRows, bool includeSummaryRows,
                                                 const IsHeading& isHeading)
{
    SGTableGridGroupRows rows;
    if (numberOfRows <= 0)
        return rows;
    if (isHeading) {
        // Walking upwards leaves m_headings sorted without a separate sort.
        for (qsizetype r = 0; r < numberOfRows; ++r)
            if (isHeading(r))
                rows.m_headings.push_back(r);
    }
    if (includeSummaryRows)
        rows.addSummaryRows(numberOfRows);
    return rows;
}

SGTableGridGroupRows SGTableGridGroupRows::fromHeadings(qsizetype numberOfRows,
                                                        bool includeSummaryRows,
                                                        std::vector<qsizetype> headings)
{
    SGTableGridGroupRows rows;
    if (numberOfRows <= 0)
        return rows;
    // Sorted and within the rows, as the row-by-row build leaves them.
    std::sort(headings.begin(), headings.end());
    // unique only drops neighbours, hence the sort first; a repeated heading would be subtracted
    // twice in ordinaryRowsBefore. With 10 rows, 7, 2, 2, 12 ends as 2, 7.
    headings.erase(std::unique(headings.begin(), headings.end()), headings.end());
    headings.erase(std::remove_if(headings.begin(), headings.end(),
                                  [numberOfRows](qsizetype r) { return r < 0 || r >= numberOfRows; }),
                   headings.end());
    rows.m_headings = std::move(headings);
    if (includeSummaryRows)
        rows.addSummaryRows(numberOfRows);
    return rows;
}

void SGTableGridGroupRows::insertRows(qsizetype at, qsizetype count, qsizetype numberOfRows,
                                      bool includeSummaryRows,
                                      const std::vector<qsizetype>& insertedHeadings)
{
    if (numberOfRows <= 0) {
        m_headings.clear();
        m_summaries.clear();
        return;
    }
    // Old headings are shifted before the new ones go in, so the new ones are not moved and the
    // order holds. With headings 0 and 5, inserting 3 rows at 4 with a heading at 4 gives 0, 4, 8.
    const auto from = std::lower_bound(m_headings.begin(), m_headings.end(), at);
    for (auto it = from; it != m_headings.end(); ++it)
        *it += count;
    m_headings.insert(from, insertedHeadings.begin(), insertedHeadings.end());
    // Summaries follow from the headings and the last row; placed afresh, as a build would.
    m_summaries.clear();
    if (includeSummaryRows)
        addSummaryRows(numberOfRows);
}

void SGTableGridGroupRows::addSummaryRows(qsizetype numberOfRows)
{
    // A row before each heading (but never row 0), and the last row.
    for (qsizetype heading : m_headings) {
        // With headings 0, 5, 6 in 10 rows, heading 0 gives nothing, 5 gives summary 4, and 6
        // gives nothing because row 5 is a heading. The last row then adds 9.
        const qsizetype r = heading - 1;
        if (r > 0 && !isHeadingRow(r))
            m_summaries.push_back(r);
    }
    const qsizetype last = numberOfRows - 1;
    // Appended after the rows found above, so the vector stays sorted. In a one-row table without
    // headings, row 0 becomes a summary here, although the loop above passes over it.
    if (!isHeadingRow(last) && (m_summaries.empty() || m_summaries.back() != last))
        m_summaries.push_back(last);
}

bool SGTableGridGroupRows::isHeadingRow(qsizetype row) const
{
    return std::binary_search(m_headings.begin(), m_headings.end(), row);
}

bool SGTableGridGroupRows::isSummaryRow(qsizetype row) const
{
    return std::binary_search(m_summaries.begin(), m_summaries.end(), row);
}

qsizetype SGTableGridGroupRows::headingRowForRow(qsizetype row) const
{
    if (row < 0 || row == kSGNotFound)
        return kSGNotFound;
    // Finds the first heading below the row, then steps back one. With headings 3 and 8, row 8
    // gives 8, row 7 gives 3 and row 2 gives kSGNotFound.
    auto it = std::upper_bound(m_headings.begin(), m_headings.end(), row);
    if (it == m_headings.begin())
        return kSGNotFound;
    return *(it - 1);
}

bool SGTableGridGroupRows::isSummaryRow(qsizetype row, qsizetype numberOfRows,
                                        bool includeSummaryRows, const IsHeading& isHeading)
{
    if (!includeSummaryRows || row < 0 || row >= numberOfRows)
        return false;
    // Settled first, so isHeading is never asked about a row past the end.
    if (row + 1 == numberOfRows)
        return true;
    return row != 0 && isHeading && isHeading(row + 1);
}

namespace SGTableGridSelectionRules {

namespace {

// The first non-group row at or after `from`, else the last one before it, else kSGNotFound.
qsizetype nearestOrdinaryRow(qsizetype from, qsizetype numberOfRows,
                             const std::function<bool(qsizetype)>& isGroupRow)
{
    for (qsizetype r = from; r < numberOfRows; ++r)
        if (!isGroupRow(r))
            return r;
    // Starts from the last real row when `from` lies past the end.
    for (qsizetype r = std::min(from, numberOfRows) - 1; r >= 0; --r)
        if (!isGroupRow(r))
            return r;
    return kSGNotFound;
}

} // namespace

qv::IndexSet clampRowSelection(const qv::IndexSet& rows, qsizetype numberOfRows,
                               const std::function<bool(qsizetype)>& isGroupRow)
{
    // A null isGroupRow means that no row is a group row.
    auto group = [&](qsizetype r) { return isGroupRow && isGroupRow(r); };
    if (numberOfRows <= 0 || (numberOfRows == 1 && group(0)))
        return {};
    if (rows.isEmpty())
        return qv::IndexSet(nearestOrdinaryRow(0, numberOfRows, group));

    const qsizetype first = rows.firstIndex();
    const qsizetype last = rows.lastIndex();
    if (first < numberOfRows && last < numberOfRows) {
        // Only the start is tested; group rows further into the selection stay selected.
        if (!group(first))
            return rows;
        // Move the start off the group row, keeping the run's length where the rows allow.
        const qsizetype start = nearestOrdinaryRow(first + 1, numberOfRows, group);
        if (start == kSGNotFound)
            return {};
        // In 10 rows with a heading at 4, the selection 4 to 6 becomes 5 to 7. With only 7 rows it
        // is cut to 5 to 6. Gaps in the old selection are filled, since the result is one run.
        const qsizetype length = last - first + 1;
        return qv::IndexSet::withRange(start, std::min(length, numberOfRows - start));
    }
    // Partly or wholly past the end: one row, on a non-group row.
    return qv::IndexSet(nearestOrdinaryRow(std::min(first, numberOfRows - 1), numberOfRows, group));
}

qv::IndexSet clampColumnSelection(const qv::IndexSet& columns, qsizetype numberOfColumns)
{
    if (numberOfColumns <= 0)
        return {};
    if (columns.isEmpty())
        return qv::IndexSet(0);
    if (columns.lastIndex() < numberOfColumns)
        return columns;
    // With 5 columns left, a selection of 2 and 6 becomes 2, and one of 6 and 7 becomes 4.
    return qv::IndexSet(std::min(columns.firstIndex(), numberOfColumns - 1));
}

} // namespace SGTableGridSelectionRules

qsizetype SGTableGridGroupRows::ordinaryRowsBefore(qsizetype row) const
{
    if (row <= 0)
        return 0;
    const auto headings = std::lower_bound(m_headings.begin(), m_headings.end(), row);
    const auto summaries = std::lower_bound(m_summaries.begin(), m_summaries.end(), row);
    // No row is in both vectors, so nothing is subtracted twice. With headings 0, 5 and summaries
    // 4, 9, row 7 gives 7 - 2 - 1 = 4, for rows 1, 2, 3 and 6.
    return row - qsizetype(headings - m_headings.begin()) -
           qsizetype(summaries - m_summaries.begin());
}
