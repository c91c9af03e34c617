/*
 * Drives the selection logic with no widget at all: a context supplies the row and column counts
 * and a test for group rows, and moves then change the selected index sets. A table of cases
 * replays key sequences through press() and compares the columns and rows left at the end. Further
 * tests look at what index sets alone do not show: the anchor, the edge that stays put during
 * Shift moves, the request to add a row, and the cells a clear would touch. The selection keeps
 * state between moves, so the order of keys matters within a case, while each case starts from a
 * new object.
 */
#include "GridTestSupport.h"

#include "grid/SGTableGridSelection.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

namespace {

using Selection = SGTableGridSelection;

// Rows come before columns here, whereas the selection's own calls and the cell pairs put the
// column first.
Selection::Context context(qsizetype rows, qsizetype columns, QSet<qsizetype> groupRows = {})
{
    Selection::Context c;
    c.numberOfRows = rows;
    c.numberOfColumns = columns;
    // The set is captured by value, so the predicate stays valid after this function's argument is
    // gone.
    c.isGroupRow = [groupRows](qsizetype row) { return groupRows.contains(row); };
    return c;
}

// Keys: u d l r plain moves (r is also Tab), U D L R with Shift, b Back-tab, S Shift+Return.
void press(Selection& s, const Selection::Context& c, char key)
{
    switch (key) {
    case 'u': s.moveUp(c); break;
    case 'd': s.moveDown(c); break;
    case 'l': s.moveLeft(c); break;
    case 'r': s.moveRight(c); break;
    case 'U': s.moveUpAndModifySelection(c); break;
    case 'D': s.moveDownAndModifySelection(c); break;
    case 'L': s.moveLeftAndModifySelection(c); break;
    case 'R': s.moveRightAndModifySelection(c); break;
    case 'b':
        // The flag has to be set before the move. Its effect reaches the next Shift move, which
        // then goes plainly, as after Tab or Return with Shift still held. "SU" from row 5 ends on
        // row 3 alone, while a second U extends again: "SUU" gives rows 2 and 3.
        s.setShouldOverrideModifiers(true);
        s.moveLeft(c);
        break;
    case 'S':
        s.setShouldOverrideModifiers(true);
        s.moveUp(c);
        break;
    // FAIL() returns from this function only, so the remaining keys of the case are still pressed.
    // It needs a function returning void.
    default: FAIL() << "unknown key " << key;
    }
}

// One start state, the keys to press and the expected end state. The name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct MoveCase
{
    const char* name;
    qsizetype rows, columns;
    QSet<qsizetype> groupRows;
    qv::IndexSet startColumns, startRows;
    const char* keys;
    qv::IndexSet columnsAfter, rowsAfter;
};

class SelectionMoves : public testing::TestWithParam<MoveCase>
{};

TEST_P(SelectionMoves, EndsOnTheExpectedCells)
{
    const MoveCase& m = GetParam();
    const auto c = context(m.rows, m.columns, m.groupRows);
    Selection s;
    s.setColumns(m.startColumns);
    s.setRows(m.startRows);
    // Keys are pressed in turn on the same object until the terminating zero; state left by one
    // key carries over to the next.
    for (const char* k = m.keys; *k; ++k)
        press(s, c, *k);
    EXPECT_EQ(s.columns(), m.columnsAfter);
    EXPECT_EQ(s.rows(), m.rowsAfter);
}

using IS = qv::IndexSet;
// Ranges are start and length. Shift moves grow or shrink the edge opposite the anchor: from row
// 2, "DDD" selects 2 to 5 and a following U drops 5, leaving withRange(2, 3). From row 5, "UUD"
// grows to 3 to 5, then drops 3. Headings never join the selection, so D from row 3 over heading 4
// gives 3 and 5. With no rows, the selection stays as it was.
const MoveCase kMoves[] = {
    {"DownAndUp", 10, 5, {}, IS{1}, IS{2}, "ddu", IS{1}, IS{3}},
    {"LeftOnColumnZeroDoesNotWrap", 10, 5, {}, IS{0}, IS{3}, "l", IS{0}, IS{3}},
    {"TabOnLastColumnDoesNotWrap", 10, 5, {}, IS{4}, IS{3}, "r", IS{4}, IS{3}},
    {"UpOnRowZeroStays", 10, 5, {}, IS{2}, IS{0}, "u", IS{2}, IS{0}},
    {"DownOnLastRowStays", 10, 5, {}, IS{2}, IS{9}, "d", IS{2}, IS{9}},
    {"UpBelowOpeningHeadingStays", 10, 5, {0, 4}, IS{1}, IS{1}, "u", IS{1}, IS{1}},
    {"UpOverHeadingSkipsIt", 10, 5, {0, 4}, IS{1}, IS{5}, "u", IS{1}, IS{3}},
    {"DownOntoHeadingSkipsIt", 10, 5, {0, 4}, IS{1}, IS{3}, "d", IS{1}, IS{5}},
    {"UpWithRowsZeroToThreeKeepsRowZero", 10, 5, {}, IS{1}, IS::withRange(0, 4), "u", IS{1},
     IS{0}},
    {"LeftAndRightKeepRows", 10, 5, {}, IS{2}, IS::withRange(3, 3), "lrr", IS{3},
     IS::withRange(3, 3)},
    {"UpCollapsesRowsKeepsColumns", 10, 5, {}, IS::withRange(1, 3), IS::withRange(3, 3), "u",
     IS::withRange(1, 3), IS{2}},
    {"ThreeShiftDownsThenShiftUp", 10, 5, {}, IS{1}, IS{2}, "DDD", IS{1}, IS::withRange(2, 4)},
    {"ShiftUpShrinksFromTheBottom", 10, 5, {}, IS{1}, IS{2}, "DDDU", IS{1},
     IS::withRange(2, 3)},
    {"ShiftUpExtendsAboveTheAnchor", 10, 5, {}, IS{1}, IS{5}, "UU", IS{1},
     IS::withRange(3, 3)},
    {"ShiftDownShrinksFromTheTopAfterShiftUp", 10, 5, {}, IS{1}, IS{5}, "UUD", IS{1},
     IS::withRange(4, 2)},
    {"ShiftUpStopsAtRowZero", 10, 5, {}, IS{1}, IS{1}, "UUU", IS{1}, IS::withRange(0, 2)},
    {"ShiftDownStopsAtLastRow", 10, 5, {}, IS{1}, IS{8}, "DDD", IS{1}, IS::withRange(8, 2)},
    {"ShiftDownSkipsHeading", 10, 5, {4}, IS{1}, IS{3}, "D", IS{1}, IS{3, 5}},
    {"ShiftReturnThenShiftUpMovesPlainly", 10, 5, {}, IS{1}, IS{5}, "SU", IS{1}, IS{3}},
    {"ShiftReturnShiftUpShiftUpExtends", 10, 5, {}, IS{1}, IS{5}, "SUU", IS{1},
     IS::withRange(2, 2)},
    {"BacktabThenShiftRightMovesPlainly", 10, 5, {}, IS{2}, IS{1}, "bR", IS{2}, IS{1}},
    {"ShiftRightExtends", 10, 5, {}, IS{1}, IS{1}, "RR", IS::withRange(1, 3), IS{1}},
    {"ShiftRightStopsAtLastColumn", 10, 5, {}, IS{3}, IS{1}, "RRR", IS::withRange(3, 2), IS{1}},
    {"ShiftLeftShrinksFromTheRight", 10, 5, {}, IS{1}, IS{1}, "RRL", IS::withRange(1, 2), IS{1}},
    {"ShiftLeftExtends", 10, 5, {}, IS{3}, IS{1}, "LL", IS::withRange(1, 3), IS{1}},
    {"ShiftLeftStopsAtColumnZero", 10, 5, {}, IS{1}, IS{1}, "LLL", IS::withRange(0, 2), IS{1}},
    {"ShiftRightShrinksFromTheLeft", 10, 5, {}, IS{3}, IS{1}, "LLR", IS::withRange(2, 2), IS{1}},
    {"PlainMoveAfterShiftLeftStartsOnTheRightEdge", 10, 5, {}, IS{3}, IS{1}, "Lr", IS{4},
     IS{1}},
    {"NothingSelectedStartsAtTheTopLeft", 10, 5, {}, IS{}, IS{}, "d", IS{0}, IS{1}},
    {"NoRowsNoMove", 0, 5, {}, IS{1}, IS{}, "dDrR", IS{1}, IS{}},
};

INSTANTIATE_TEST_SUITE_P(Table, SelectionMoves, testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridSelectionTest, AnchorAndStickyEdges)
{
    const auto c = context(10, 5);
    Selection s;
    s.setColumns(IS{1});
    s.setRows(IS{2});
    EXPECT_EQ(s.firstSelectedRow(), 2);
    for (int i = 0; i < 3; ++i)
        s.moveDownAndModifySelection(c);
    // Rows 2 to 5 are selected by now. The first selected row and the active row both stay at 2,
    // where the run began, and the top is the edge that sticks.
    EXPECT_EQ(s.firstSelectedRow(), 2);
    EXPECT_EQ(s.stickyRowEdge(), Selection::kStickyTop);
    EXPECT_EQ(s.activeRow(c), 2);

    // Setting the rows starts a new run, so the top edge from before must not linger. Shift-up
    // from 6 adds row 5, sticks to the bottom and keeps 6 active.
    s.setRows(IS{6});
    s.moveUpAndModifySelection(c);
    EXPECT_EQ(s.stickyRowEdge(), Selection::kStickyBottom);
    EXPECT_EQ(s.activeRow(c), 6);
}

TEST(GridSelectionTest, ReturnOnTheLastRowAsksForARow)
{
    Selection s;
    s.setColumns(IS{0});
    s.setRows(IS{9});
    // The second argument separates Return (true) from the arrow key (false) on the same last row.
    EXPECT_TRUE(s.moveDown(context(10, 2), true).addRow);
    EXPECT_FALSE(s.moveDown(context(10, 2), false).addRow) << "arrows never add";
    // Above a final summary row counts as the last row.
    s.setRows(IS{8});
    // Row 9 is a group row at the very end, so row 8 is the last one that can be selected. The
    // answer is a request to the caller; the selection itself stays on row 8.
    EXPECT_TRUE(s.moveDown(context(10, 2, {9}), true).addRow);
    EXPECT_EQ(s.rows(), IS{8});
    // Elsewhere Return simply moves down.
    s.setRows(IS{3});
    const auto move = s.moveDown(context(10, 2), true);
    EXPECT_FALSE(move.addRow);
    EXPECT_EQ(s.rows(), IS{4});
    EXPECT_EQ(move.edge, Selection::Edge::Bottom);
}

TEST(GridSelectionTest, GroupRowNeighbours)
{
    const auto c = context(8, 1, {0, 3, 6, 7});
    // Upwards, a search that finds only headings falls back to the starting row: from 1, row 0 is
    // a heading, so 1 comes back. From 4, heading 3 is passed over and 2 is found.
    EXPECT_EQ(Selection::previousNonGroupRowFromRow(0, c), 0);
    EXPECT_EQ(Selection::previousNonGroupRowFromRow(4, c), 2);
    EXPECT_EQ(Selection::previousNonGroupRowFromRow(1, c), 1);
    EXPECT_EQ(Selection::nextNonGroupRowFromRow(2, c), 4);
    // Downwards the fallback differs: rows 6 and 7 are both group rows, and the answer is the last
    // row, 7, although it is one of them. Callers cannot take the result to be an ordinary row.
    EXPECT_EQ(Selection::nextNonGroupRowFromRow(5, c), 7) << "only group rows below: the last";
    EXPECT_EQ(Selection::nextNonGroupRowFromRow(7, c), 7);
}

TEST(GridSelectionTest, ClearTouchesOnlySelectedEditableCellsOffGroupRows)
{
    const auto c = context(6, 5, {2});
    Selection s;
    s.setColumns(IS{1, 3, 4});
    s.setRows(IS{1, 2, 3});
    // Nine cells are selected. Group row 2 takes away three and the read-only column 4 two more,
    // which leaves four. The vectors are compared in order as well as content.
    const auto cells = s.cellsToClear(c, [](qsizetype column, qsizetype) { return column != 4; });
    const std::vector<std::pair<qsizetype, qsizetype>> expected{{1, 1}, {1, 3}, {3, 1}, {3, 3}};
    EXPECT_EQ(cells, expected);
}

} // namespace
