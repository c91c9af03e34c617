/*
 * Checks the arithmetic behind a grid: column edges from widths, row edges from one shared height,
 * and the split of rows into headings, summaries and ordinary rows. Widths are screened before
 * they are cached per column key, and a layout turns widths into edges that answer hit tests,
 * visible spans and selection rectangles. The group tests compare rows built by a predicate with
 * rows built from a list, and the last test fits old selections to new row and column counts. The
 * tests share no state.
 */
#include "GridTestSupport.h"
#include "grid/SGTableGridGeometry.h"
#include "grid/SGTableGridGroupRows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

// Three populated columns give keys for 0, 1 and 2, so a good width for column 3 is refused just
// as a zero or non-finite one is. Above zero there is no lower limit here: 0.5 passes.
TEST(SGTableGridGeometryTest, WidthRepliesAcceptedOnlyWhenFiniteAndPositive)
{
    SGTableGridGeometry geometry;
    geometry.populateColumnInfo(3);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { qsizetype column; double width; bool accepted; };
    const Case cases[] = {
        {0, 80.0, true},
        {1, 0.0, false},
        {1, -5.0, false},
        {1, std::nan(""), false},
        {1, inf, false},   // would make every later x and the content extent infinite
        {1, -inf, false},
        {2, 0.5, true},
        {3, 80.0, false},  // no key for it yet: asked but never cached
        {kSGNotFound, 80.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << c.width);
        EXPECT_EQ(geometry.acceptsWidth(c.column, c.width), c.accepted);
    }
}

// The width cached for column 2 outlives both the growth from 3 to 5 and the later call with 1.
// Column 9 gets a key name without having been populated.
TEST(SGTableGridGeometryTest, KeysGrowAndNeverShrink)
{
    SGTableGridGeometry geometry;
    geometry.populateColumnInfo(3);
    geometry.cacheWidth(2, 90.0);
    geometry.populateColumnInfo(5);
    EXPECT_EQ(geometry.columnKeys(),
              QStringList({"column0", "column1", "column2", "column3", "column4"}));
    geometry.populateColumnInfo(1);
    EXPECT_EQ(geometry.columnKeys().size(), 5);
    EXPECT_EQ(geometry.cachedWidth(2), 90.0);
    EXPECT_EQ(geometry.keyForColumn(9), QStringLiteral("column9"));
    geometry.clearWidthCache();
    EXPECT_FALSE(geometry.cachedWidth(2).has_value());
}

// Widths 50, 100, 25 and 75 put the left edges at 0, 50, 150 and 175 and the end at 250. A column
// owns its left edge but not its right one, so x = 50 is column 1 and x = 250 is no column.
TEST(SGTableGridGeometryTest, ColumnsByBinarySearchAndRowsByDivision)
{
    SGTableGridGeometry geometry;
    const double widths[] = {50, 100, 25, 75};
    geometry.layOut(4, 10, [&](qsizetype c) { return widths[c]; });
    geometry.setRowHeight(20);
    EXPECT_EQ(geometry.columnsWidth(), 250);
    struct XCase { double x; qsizetype column; };
    for (const XCase& c : {XCase{0, 0}, XCase{49.9, 0}, XCase{50, 1}, XCase{174.9, 2},
                           XCase{175, 3}, XCase{249.9, 3}, XCase{250, kSGNotFound},
                           XCase{-1, kSGNotFound}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(geometry.columnAtX(c.x), c.column);
    }
    // Ten rows of 20 end at y = 200. The including-end variant adds one more band, from 200 up to
    // but not including 220, and answers 10 there, the position after the last row.
    struct YCase { double y; qsizetype row; qsizetype rowIncludingEnd; };
    for (const YCase& c : {YCase{0, 0, 0}, YCase{199.9, 9, 9}, YCase{200, kSGNotFound, 10},
                           YCase{219.9, kSGNotFound, 10}, YCase{220, kSGNotFound, kSGNotFound},
                           YCase{-0.1, kSGNotFound, kSGNotFound}}) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(geometry.rowAtY(c.y), c.row);
        EXPECT_EQ(geometry.rowAtYIncludingEnd(c.y), c.rowIncludingEnd);
    }
    using Span = std::pair<qsizetype, qsizetype>;
    // The right bound is exclusive: column 2 starts at 150, so 60 to 150 shows column 1 alone and
    // 151 brings in column 2.
    EXPECT_EQ(geometry.visibleColumns(60, 150), Span(1, 1));
    EXPECT_EQ(geometry.visibleColumns(60, 151), Span(1, 2));
    EXPECT_EQ(geometry.visibleColumns(100, 1000), Span(1, 3)); // right edge past the last column
    EXPECT_EQ(geometry.visibleColumns(300, 400), Span(kSGNotFound, kSGNotFound));
    EXPECT_EQ(geometry.visibleRows(30, 61), Span(1, 3));
    EXPECT_EQ(geometry.visibleRows(150, 5000), Span(7, 9)); // below the last row
    EXPECT_EQ(geometry.selectionRect(qv::IndexSet({1, 2}), qv::IndexSet::withRange(3, 2)),
              QRectF(50, 60, 125, 40));
    EXPECT_TRUE(geometry.selectionRect({}, qv::IndexSet(1)).isNull());

    // Narrowing column 1 from 100 to 40 moves what lies to its right by 60: column 3 goes from 175
    // to 115, and the total from 250 to 190.
    geometry.setColumnWidth(1, 40);
    EXPECT_EQ(geometry.columnX(3), 115);
    EXPECT_EQ(geometry.widthOfFirstColumns(2), 90);
    EXPECT_EQ(geometry.widthOfFirstColumns(99), 190); // more than exist: only those that do
}

TEST(SGTableGridGroupRowsTest, SummaryRowsBeforeHeadingsAndAtTheEnd)
{
    struct Case { qsizetype heading; std::vector<qsizetype> summaries; };
    // Five rows with one heading: at row 3 rows 2 and 4 are summaries; at row 1 row 0 is not.
    for (const Case& c : {Case{3, {2, 4}}, Case{1, {4}}}) {
        SCOPED_TRACE(c.heading);
        auto isHeading = [&](qsizetype r) { return r == c.heading; };
        const auto rows = SGTableGridGroupRows::build(5, true, isHeading);
        EXPECT_EQ(rows.headingRows(), std::vector<qsizetype>{c.heading});
        EXPECT_EQ(rows.summaryRows(), c.summaries);
        // The static rule may answer either way for the heading row itself, so the comparison
        // masks it out; the built object must not call a heading a summary.
        for (qsizetype r = 0; r < 5; ++r)
            EXPECT_EQ(rows.isSummaryRow(r),
                      SGTableGridGroupRows::isSummaryRow(r, 5, true, isHeading) &&
                          r != c.heading)
                << r;
    }
    const auto off = SGTableGridGroupRows::build(5, false, [](qsizetype r) { return r == 3; });
    EXPECT_TRUE(off.summaryRows().empty());
    const auto none = SGTableGridGroupRows::build(100000, false, nullptr);
    EXPECT_TRUE(none.headingRows().empty());
}

TEST(SGTableGridGroupRowsTest, HeadingsGivenAtOnceEqualHeadingsAskedRowByRow)
{
    // Unsorted, repeated and out-of-range rows in the list answer are tidied as the row-by-row
    // build would have found them.
    struct Case { qsizetype rows; std::vector<qsizetype> given; };
    // In ten rows {6, 2, 2, 9} comes out as 2, 6, 9, and in five rows {4, -1, 7} leaves 4 alone.
    // With no rows even heading 0 disappears.
    for (const Case& c : {Case{10, {}}, Case{10, {0}}, Case{10, {6, 2, 2, 9}}, Case{10, {1, 2, 3}},
                          Case{5, {4, -1, 7}}, Case{1, {0}}, Case{0, {0}}}) {
        for (const bool summaries : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rows << " rows, summaries " << summaries);
            const auto byRow = SGTableGridGroupRows::build(c.rows, summaries, [&](qsizetype r) {
                return std::find(c.given.begin(), c.given.end(), r) != c.given.end();
            });
            const auto atOnce = SGTableGridGroupRows::fromHeadings(c.rows, summaries, c.given);
            EXPECT_EQ(atOnce.headingRows(), byRow.headingRows());
            EXPECT_EQ(atOnce.summaryRows(), byRow.summaryRows());
        }
    }
}

// A row belongs to the nearest heading at or above it. Rows 0 and 1 have none, and row 5 still
// belongs to heading 2 although heading 6 comes right after it.
TEST(SGTableGridGroupRowsTest, HeadingRowForRow)
{
    const auto rows = SGTableGridGroupRows::build(10, true, [](qsizetype r) {
        return r == 2 || r == 6;
    });
    struct Case { qsizetype row; qsizetype heading; };
    for (const Case& c : {Case{0, kSGNotFound}, Case{1, kSGNotFound}, Case{2, 2}, Case{5, 2},
                          Case{6, 6}, Case{9, 6}, Case{kSGNotFound, kSGNotFound}}) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(rows.headingRowForRow(c.row), c.heading);
    }
}

TEST(SGTableGridGroupRowsTest, ReloadClampingKeepsSelectionsInsideAndOffGroupRows)
{
    using qv::IndexSet;
    // Rows 0 and 4 are headings; with summaries, 3 (before 4) and the last row are summaries.
    auto groups = [](qsizetype count) {
        return [count](qsizetype r) { return r == 0 || r == 4 || r == 3 || r == count - 1; };
    };
    struct Case { const char* name; IndexSet before; qsizetype rows; IndexSet after; };
    // The stale range 10 to 12 in 8 rows is brought to min(10, 7) = 7, a summary, and then steps
    // back to 6. A range partly outside collapses to one row: 5 to 14 becomes 5.
    const Case cases[] = {
        {"no rows", IndexSet(2), 0, {}},
        {"single group row", IndexSet(0), 1, {}},
        {"empty picks the first ordinary row", {}, 8, IndexSet(1)},
        {"inside and ordinary stays", IndexSet::withRange(1, 2), 8, IndexSet::withRange(1, 2)},
        {"starting on a heading moves past it", IndexSet::withRange(0, 2), 8,
         IndexSet::withRange(1, 2)},
        {"stale selection past the end", IndexSet::withRange(10, 3), 8, IndexSet(6)},
        // min(first, R - 1) is the final summary row: step back, never past the end.
        {"stale selection onto a final summary row", IndexSet(20), 7, IndexSet(5)},
        {"partly outside", IndexSet::withRange(5, 10), 8, IndexSet(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexSet after =
            SGTableGridSelectionRules::clampRowSelection(c.before, c.rows, groups(c.rows));
        EXPECT_EQ(after, c.after) << after;
        if (!after.isEmpty()) {
            EXPECT_LT(after.lastIndex(), c.rows);
            EXPECT_FALSE(groups(c.rows)(after.firstIndex()));
        }
    }
    // Every row a group row: nothing can be selected.
    EXPECT_TRUE(SGTableGridSelectionRules::clampRowSelection(IndexSet(1), 3, [](qsizetype) {
                    return true;
                }).isEmpty());

    // Columns have no group rows to avoid: an index past the end becomes the last column, an empty
    // selection becomes column 0, and a set with gaps that fits is kept.
    struct ColumnCase { IndexSet before; qsizetype columns; IndexSet after; };
    for (const ColumnCase& c : {ColumnCase{IndexSet(7), 3, IndexSet(2)},
                                ColumnCase{{}, 3, IndexSet(0)},
                                ColumnCase{IndexSet({0, 2}), 3, IndexSet({0, 2})},
                                ColumnCase{IndexSet(1), 0, {}}}) {
        EXPECT_EQ(SGTableGridSelectionRules::clampColumnSelection(c.before, c.columns), c.after);
    }
}
