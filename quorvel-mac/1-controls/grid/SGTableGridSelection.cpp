/*
 * Holds the selected columns and rows of a grid and works out how keyboard moves change them. Each
 * move takes the grid's current size and group rows from a Context, updates the index sets and
 * returns a Move telling the caller which cell to show and at which edge. Plain moves start from
 * the active cell, found through the sticky edges. The modifying moves grow or shrink the
 * selection, rows around m_firstSelectedRow and columns around the sticky edge, so those fields
 * must stay in step with the sets.
 */
#include "SGTableGridSelection.h"

#include <algorithm>

using Selection = SGTableGridSelection;

// A single row becomes the anchor for later extension, while a larger or empty set leaves the
// anchor alone. The modifying moves edit m_rows directly and so do not pass through here, which
// keeps the anchor in place while the selection shrinks back to it.
void SGTableGridSelection::setRows(const qv::IndexSet& rows)
{
    m_rows = rows;
    if (m_rows.count() == 1)
        m_firstSelectedRow = m_rows.firstIndex();
}

// The active column is the one at the sticky edge: for columns 2 to 4 it is 4 when the right edge
// is sticky, else 2. The result is clamped because the selection may reach past the current column
// count; with three columns left, 4 becomes 2.
qsizetype SGTableGridSelection::activeColumn(const Context& context) const
{
    if (m_columns.isEmpty() || context.numberOfColumns == 0)
        return 0;
    const qsizetype c =
        m_stickyColumnEdge == kStickyRight ? m_columns.lastIndex() : m_columns.firstIndex();
    return std::min(c, context.numberOfColumns - 1);
}

qsizetype SGTableGridSelection::activeRow(const Context& context) const
{
    if (m_rows.isEmpty() || context.numberOfRows == 0)
        return 0;
    const qsizetype r = m_stickyRowEdge == kStickyBottom ? m_rows.lastIndex() : m_rows.firstIndex();
    return std::min(r, context.numberOfRows - 1);
}

// previous(0) is 0; when every row above is a group row the walk ends on row 1, below the
// heading that opens the table.
qsizetype SGTableGridSelection::previousNonGroupRowFromRow(qsizetype row, const Context& context)
{
    if (row <= 0)
        return 0;
    for (qsizetype r = row - 1; r >= 0; --r)
        if (!context.groupRow(r))
            return r;
    // The outer limit covers a table of one row, where the answer must be 0 and not 1.
    return std::min<qsizetype>(1, std::max<qsizetype>(context.numberOfRows - 1, 0));
}

// The last row stays; when every row below is a group row the result is the last row.
qsizetype SGTableGridSelection::nextNonGroupRowFromRow(qsizetype row, const Context& context)
{
    if (row + 1 >= context.numberOfRows)
        return row;
    for (qsizetype r = row + 1; r < context.numberOfRows; ++r)
        if (!context.groupRow(r))
            return r;
    return context.numberOfRows - 1;
}

// A selection of several columns survives when it already holds the given column; otherwise, or
// when nothing is selected, it becomes that one column.
void SGTableGridSelection::selectColumnIfNeeded(qsizetype column)
{
    if (!m_columns.contains(column))
        m_columns = qv::IndexSet(column);
}

Selection::Move SGTableGridSelection::moveUp(const Context& context)
{
    if (context.numberOfRows == 0 || context.numberOfColumns == 0)
        return {};
    const qsizetype c = activeColumn(context);
    const qsizetype r = activeRow(context);
    // At the top there is nowhere to go, but a selection of several rows still collapses to row 0.
    // The default Move returned then does not mean that the selection is unchanged.
    if (r == 0) {
        if (m_rows.count() > 1)
            setRows(qv::IndexSet(0));
        return {};
    }
    // Row 0 is the heading of the first group: there is nothing above to go to.
    if (r == 1 && context.groupRow(0) && m_rows.count() == 1)
        return {};
    // Group rows are stepped over: from row 5 with a heading at row 4, the target is row 3.
    const qsizetype target = previousNonGroupRowFromRow(r, context);
    selectColumnIfNeeded(c);
    setRows(qv::IndexSet(target));
    return {c, target, Edge::Top};
}

Selection::Move SGTableGridSelection::moveDown(const Context& context, bool returnKey)
{
    const qsizetype R = context.numberOfRows;
    if (R == 0 || context.numberOfColumns == 0)
        return {};
    const qsizetype c = activeColumn(context);
    const qsizetype r = activeRow(context);
    // Above a final summary row is the last row too.
    const bool lastRow = r >= R - 1 || (r == R - 2 && context.groupRow(R - 1));
    // With five rows and a group row at 4, row 3 already counts as last. The selection stays as it
    // is, and only the Return key asks the caller for a new row.
    if (lastRow) {
        Move move;
        move.addRow = returnKey;
        return move;
    }
    const qsizetype target = nextNonGroupRowFromRow(r, context);
    selectColumnIfNeeded(c);
    setRows(qv::IndexSet(target));
    return {c, target, Edge::Bottom};
}

Selection::Move SGTableGridSelection::moveLeft(const Context& context)
{
    if (context.numberOfRows == 0 || context.numberOfColumns == 0)
        return {};
    const qsizetype c = activeColumn(context);
    const qsizetype r = activeRow(context);
    if (c == 0)
        return {};
    // Horizontal moves reduce the columns to one, counted from the active column, so columns 2 to
    // 4 with a sticky right edge become column 3.
    m_columns = qv::IndexSet(c - 1);
    // A multi-row selection survives horizontal moves.
    if (!m_rows.contains(r))
        setRows(qv::IndexSet(r));
    return {c - 1, r, Edge::Left, c};
}

Selection::Move SGTableGridSelection::moveRight(const Context& context)
{
    if (context.numberOfRows == 0 || context.numberOfColumns == 0)
        return {};
    const qsizetype c = activeColumn(context);
    const qsizetype r = activeRow(context);
    // The active column is clamped to the grid, so this comparison also holds for a selection that
    // reached past the last column.
    if (c >= context.numberOfColumns - 1)
        return {};
    m_columns = qv::IndexSet(c + 1);
    if (!m_rows.contains(r))
        setRows(qv::IndexSet(r));
    return {c + 1, r, Edge::Right, c};
}

Selection::Move SGTableGridSelection::moveUpAndModifySelection(const Context& context)
{
    // The override works once: it is cleared before the plain move runs, so the next modified key
    // press extends again. The four modifying moves share the flag.
    if (m_shouldOverrideModifiers) {
        m_shouldOverrideModifiers = false;
        return moveUp(context);
    }
    if (context.numberOfRows == 0 || context.numberOfColumns == 0 || m_rows.isEmpty())
        return {};
    const qsizetype f = m_rows.firstIndex();
    const qsizetype l = m_rows.lastIndex();
    const qsizetype n = m_rows.count();
    // Extending upwards from a single row makes that row the fixed bottom edge, which leaves the
    // top edge to move.
    if (n == 1)
        m_stickyRowEdge = kStickyBottom;
    if (f == 0 && m_stickyRowEdge == kStickyBottom)
        return {};
    const qsizetype c = m_columns.isEmpty() ? 0 : m_columns.firstIndex();
    selectColumnIfNeeded(c);
    qsizetype show = f;
    // A top row above the anchor, or a single row, means growing: with anchor 5, {5} becomes {4,
    // 5}. If the anchor is the top row, the far end is dropped instead, and {5, 6, 7} becomes {5,
    // 6}. A group row that is stepped over is not added, so {5} with a heading at 4 becomes {3,
    // 5}.
    if (f < m_firstSelectedRow || n == 1) {
        show = previousNonGroupRowFromRow(f, context);
        m_rows.addIndex(show);
    } else if (l != 0) {
        // Shrinks from the bottom towards the anchor.
        m_rows.removeIndex(l);
    }
    return {c, show, Edge::Top};
}

Selection::Move SGTableGridSelection::moveDownAndModifySelection(const Context& context)
{
    if (m_shouldOverrideModifiers) {
        m_shouldOverrideModifiers = false;
        return moveDown(context);
    }
    const qsizetype R = context.numberOfRows;
    if (R == 0 || context.numberOfColumns == 0 || m_rows.isEmpty())
        return {};
    const qsizetype f = m_rows.firstIndex();
    const qsizetype l = m_rows.lastIndex();
    const qsizetype n = m_rows.count();
    // The single row becomes the fixed top edge, and this is recorded even when it is the last row
    // and nothing can be added.
    if (n == 1) {
        m_stickyRowEdge = kStickyTop;
        if (l >= R - 1)
            return {};
    } else if (m_stickyRowEdge == kStickyTop && l >= R - 1) {
        return {};
    }
    const qsizetype c = m_columns.isEmpty() ? 0 : m_columns.lastIndex();
    selectColumnIfNeeded(c);
    if (l + 1 >= R)
        return {};
    const qsizetype d = nextNonGroupRowFromRow(l, context);
    // Mirrors the upward case: with anchor 5, {5} grows to {5, 6}, while {3, 4, 5} lies above its
    // anchor and loses row 3.
    if (f == m_firstSelectedRow || n == 1)
        m_rows.addIndex(d);
    else
        m_rows.removeIndex(f); // shrinks from the top towards the anchor
    // One row beyond, so the row after the selection shows too.
    return {c, std::min(d + 1, R - 1), Edge::Bottom};
}

Selection::Move SGTableGridSelection::moveLeftAndModifySelection(const Context& context)
{
    if (m_shouldOverrideModifiers) {
        m_shouldOverrideModifiers = false;
        return moveLeft(context);
    }
    if (context.numberOfRows == 0 || context.numberOfColumns == 0 || m_columns.isEmpty())
        return {};
    const qsizetype f = m_columns.firstIndex();
    const qsizetype l = m_columns.lastIndex();
    const qsizetype n = m_columns.count();
    // With one column left the right edge becomes fixed, so the branches below that take a column
    // off the right run with at least two columns and cannot empty the selection.
    if (n == 1)
        m_stickyColumnEdge = kStickyRight;
    Move move;
    qsizetype first = f;
    qsizetype last = l;
    // At column 0 a sticky right edge leaves nothing to add. Otherwise the right side gives way,
    // so columns 0 to 3 become 0 to 2, and the Move stays at its default because no column further
    // left exists.
    if (f == 0) {
        if (m_stickyColumnEdge == kStickyRight)
            return {};
        last = l - 1;
    } else {
        move = {f - 1, m_rows.isEmpty() ? 0 : m_rows.firstIndex(), Edge::Left, f};
        if (m_stickyColumnEdge == kStickyRight)
            first = f - 1;
        else
            last = l - 1;
    }
    // The second argument is a length, hence the + 1. Rebuilding from both ends also closes gaps:
    // {1, 3, 5} with a sticky left edge becomes 1 to 4.
    m_columns = qv::IndexSet::withRange(first, last - first + 1);
    return move;
}

Selection::Move SGTableGridSelection::moveRightAndModifySelection(const Context& context)
{
    if (m_shouldOverrideModifiers) {
        m_shouldOverrideModifiers = false;
        return moveRight(context);
    }
    const qsizetype C = context.numberOfColumns;
    if (context.numberOfRows == 0 || C == 0 || m_columns.isEmpty())
        return {};
    const qsizetype f = m_columns.firstIndex();
    const qsizetype l = m_columns.lastIndex();
    const qsizetype n = m_columns.count();
    qsizetype first = f;
    qsizetype last = l;
    // A single column is held at its left edge and grows to the right: column 2 becomes 2 to 3.
    // Setting the edge here is what makes a following move left shrink the selection again.
    if (n == 1) {
        m_stickyColumnEdge = kStickyLeft;
        if (l >= C - 1)
            return {};
        last = l + 1;
    } else if (m_stickyColumnEdge == kStickyRight) {
        first = f + 1; // shrinks from the left towards the anchor
    } else if (m_stickyColumnEdge == kStickyLeft) {
        if (l >= C - 1)
            return {};
        last = l + 1;
    }
    m_columns = qv::IndexSet::withRange(first, last - first + 1);
    // The Move names the column after the selection so that it comes into view too. When the
    // selection ends at the grid's last column there is none, and a default Move is returned
    // although the columns may have changed.
    if (last + 1 < C)
        return {last + 1, m_rows.isEmpty() ? 0 : m_rows.lastIndex(), Edge::Right, last};
    return {};
}

// Lists the selected cells column by column, leaving out group rows and indexes beyond the grid's
// current size. Columns {1, 2} and rows {3, 4} with a group row at 4 give (1, 3) and (2, 3). An
// empty include function accepts every remaining cell.
std::vector<std::pair<qsizetype, qsizetype>> SGTableGridSelection::cellsToClear(
    const Context& context, const std::function<bool(qsizetype, qsizetype)>& include) const
{
    std::vector<std::pair<qsizetype, qsizetype>> cells;
    if (context.numberOfRows == 0 || context.numberOfColumns == 0)
        return cells;
    m_columns.forEachIndex([&](qsizetype column) {
        if (column >= context.numberOfColumns)
            return false;
        m_rows.forEachIndex([&](qsizetype row) {
            if (row >= context.numberOfRows)
                return false;
            if (!context.groupRow(row) && (!include || include(column, row)))
                cells.emplace_back(column, row);
            return true;
        });
        return true;
    });
    return cells;
}
