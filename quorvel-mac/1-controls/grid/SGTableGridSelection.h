#pragma once

#include "SGTableGridTypes.h"

#include <functional>

// The grid's selection as a value: the selected columns and rows (the selection is every
// selected row in every selected column), the sticky edges that stay put while the selection is
// extended, the anchor row of keyboard extension and the one-shot flag that turns the next
// extension into a plain move. The keyboard's moves and extensions are computed here, free of
// widgets; the grid applies the resulting sets through its setters and scrolls as the returned
// move says.
class SGTableGridSelection
{
public:
    static constexpr int kStickyLeft = 0;
    static constexpr int kStickyRight = 1;
    static constexpr int kStickyTop = 3;
    static constexpr int kStickyBottom = 4;

    // What the moves need to know of the grid.
    struct Context
    {
        qsizetype numberOfRows = 0;
        qsizetype numberOfColumns = 0;
        // Heading or summary row; null means none.
        std::function<bool(qsizetype)> isGroupRow;

        bool groupRow(qsizetype row) const { return isGroupRow && isGroupRow(row); }
    };

    // Where the grid brings a cell into view after a move. Top and Bottom put the row at that
    // edge keeping the horizontal offset; Left and Right put the column at that edge keeping
    // the vertical offset, after giving the frozen columns a chance to scroll from
    // `fromColumn`.
    enum class Edge { None, Top, Bottom, Left, Right };
    struct Move
    {
        qsizetype column = kSGNotFound;
        qsizetype row = kSGNotFound;
        Edge edge = Edge::None;
        qsizetype fromColumn = kSGNotFound;
        // Return on the last row: the data source is asked for one more row.
        bool addRow = false;
    };

    const qv::IndexSet& columns() const { return m_columns; }
    const qv::IndexSet& rows() const { return m_rows; }
    void setColumns(const qv::IndexSet& columns) { m_columns = columns; }
    // A single row becomes the anchor.
    void setRows(const qv::IndexSet& rows);

    int stickyColumnEdge() const { return m_stickyColumnEdge; }
    int stickyRowEdge() const { return m_stickyRowEdge; }
    void setStickyEdges(int column, int row)
    {
        m_stickyColumnEdge = column;
        m_stickyRowEdge = row;
    }
    qsizetype firstSelectedRow() const { return m_firstSelectedRow; }
    void setFirstSelectedRow(qsizetype row) { m_firstSelectedRow = row; }
    bool shouldOverrideModifiers() const { return m_shouldOverrideModifiers; }
    void setShouldOverrideModifiers(bool on) { m_shouldOverrideModifiers = on; }

    // The cell plain moves start from: the first selected column (the last with the right edge
    // sticky) and the first selected row (the last with the bottom edge sticky); 0 when nothing
    // is selected, and never past the counts.
    qsizetype activeColumn(const Context& context) const;
    qsizetype activeRow(const Context& context) const;

    // The nearest row above / below `row` that is not a group row (see the .cpp for the ends).
    static qsizetype previousNonGroupRowFromRow(qsizetype row, const Context& context);
    static qsizetype nextNonGroupRowFromRow(qsizetype row, const Context& context);

    // Plain moves. `returnKey`: the key that asked for the move was Return or a non-keypad
    // Enter, which on the last row asks for a new row.
    Move moveUp(const Context& context);
    Move moveDown(const Context& context, bool returnKey = false);
    Move moveLeft(const Context& context);
    Move moveRight(const Context& context);
    // Extending and shrinking with Shift.
    Move moveUpAndModifySelection(const Context& context);
    Move moveDownAndModifySelection(const Context& context);
    Move moveLeftAndModifySelection(const Context& context);
    Move moveRightAndModifySelection(const Context& context);

    // Every cell of the selection that `include` accepts, skipping group rows: the cells Delete
    // clears. Columns outer, rows inner, both ascending.
    std::vector<std::pair<qsizetype, qsizetype>>
    cellsToClear(const Context& context,
                 const std::function<bool(qsizetype, qsizetype)>& include) const;

private:
    void selectColumnIfNeeded(qsizetype column);

    qv::IndexSet m_columns;
    qv::IndexSet m_rows;
    int m_stickyColumnEdge = kStickyLeft;
    int m_stickyRowEdge = kStickyTop;
    qsizetype m_firstSelectedRow = kSGNotFound;
    bool m_shouldOverrideModifiers = false;
};
