/*
 * Exercises the whole grid widget against small in-memory data sources and delegates that declare
 * which optional operations they answer. Most tests follow one path: fill a source, hand it to the
 * grid, call reloadData(), then read back geometry, selection, scroll offset or the calls the
 * source and delegate recorded. Changes to a source are seen only after a reload or a matching row
 * insertion, and several tests rely on that. The last tests compare the short path for inserted
 * rows with a complete reload of a second grid on the same source.
 */
#include "GridTestSupport.h"

#include "grid/SGTableGridContentView.h"
#include "grid/SGTableGridNotifications.h"
#include "grid/SGTableGridShadowView.h"
#include "TestSupport.h"

#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <cmath>
#include <limits>
#include <string>

using namespace gridtest;

namespace {

// The grid is a plain member and not a child widget, so nothing else may own it. The locale is
// pinned before the grid is built, because header numbers and other text depend on it.
struct GridFixture : testing::Test
{
    qvtest::PinnedLocale locale;
    SGTableGrid grid;

    void SetUp() override { grid.resize(600, 400); }
};

} // namespace

TEST_F(GridFixture, NoDataSourceMeansNothingToShow)
{
    grid.reloadData();
    EXPECT_EQ(grid.numberOfRows(), 0);
    EXPECT_EQ(grid.numberOfColumns(), 0);
    EXPECT_TRUE(grid.selectedRowIndexes().isEmpty());
    EXPECT_TRUE(grid.selectedColumnIndexes().isEmpty());
    // With no columns or rows the content is exactly as large as the viewport, not empty, so there
    // is nothing to scroll.
    EXPECT_EQ(grid.contentSize(), QSizeF(grid.viewport()->size()));
}

TEST_F(GridFixture, OnlyTheRequiredOperationsGiveTheDefaults)
{
    auto source = std::make_shared<MinimalDataSource>(30, 27);
    grid.setDataSource(source);
    grid.reloadData();

    EXPECT_EQ(grid._headerStringForColumn(0), "A");
    EXPECT_EQ(grid._headerStringForColumn(25), "Z");
    EXPECT_EQ(grid._headerStringForColumn(26), "["); // the character after "Z"
    EXPECT_EQ(grid._headerStringForRow(0), "1");
    // The label is worked out from the index alone, so a row far beyond the source's 30 can be
    // asked for. The thousands separator comes from the pinned locale.
    EXPECT_EQ(grid._headerStringForRow(1233), "1,234");
    for (qsizetype c : {0, 13, 26})
        EXPECT_EQ(grid._widthForColumn(c), 60.0);
    EXPECT_EQ(grid.geometryModel().columnsWidth(), 27 * 60.0);
    // Content: one more default-width column past the last, plus room to grab its edge.
    EXPECT_EQ(grid.contentSize().width(), 28 * 60.0 + 40);

    // Read-only: nothing can be edited or filled, and writes are dropped.
    EXPECT_FALSE(grid._canEditCellAtColumn(0, 0));
    EXPECT_FALSE(grid._canFillCellAtColumn(0, 0));
    QUndoStack stack;
    auto delegate = std::make_shared<CountingDelegate>();
    // The delegate needs both the flag and the stack. With an undo stack on offer, an empty one
    // after the write shows that the edit was dropped before anything was recorded.
    delegate->operations |= SGTableGridDelegate::UndoManager;
    delegate->undoStack = &stack;
    grid.setDelegate(delegate);
    grid._setObjectValue(QStringLiteral("x"), 0, 0, SGUndoTitle::Entry);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(grid._isGroupRow(3));
    EXPECT_EQ(grid._sortDirectionForColumn(0), SGSortDirection::None);
}

TEST_F(GridFixture, WidthRepliesAreCachedOnlyWhenUsable)
{
    auto source = std::make_shared<TableDataSource>(5, 4);
    source->operations |= SGTableGridDataSource::SetWidth;
    const double inf = std::numeric_limits<double>::infinity();
    // Only column 0 gives a usable width. Zero, infinity and a negative number are each refused
    // and replaced by 100, so a bad reply cannot spoil the sums over all the columns.
    source->width = [inf](qsizetype c) {
        switch (c) {
        case 0: return 80.0;
        case 1: return 0.0;
        case 2: return inf;
        case 3: return -3.0;
        default: return 70.0; // the column past the last
        }
    };
    grid.setDataSource(source);
    grid.reloadData();
    const auto& geometry = grid.geometryModel();
    EXPECT_EQ(geometry.columnWidth(0), 80.0);
    EXPECT_EQ(geometry.columnWidth(1), 100.0);
    EXPECT_EQ(geometry.columnWidth(2), 100.0);
    EXPECT_EQ(geometry.columnWidth(3), 100.0);
    EXPECT_TRUE(std::isfinite(grid.contentSize().width()));
    // The column past the last has no key: its width is 100 whatever the reply.
    EXPECT_EQ(grid.contentSize().width(), 380.0 + 100.0 + 40.0);

    // Only the accepted width is cached; the others are asked again.
    const int before = source->widthRequests;
    grid._widthForColumn(0);
    grid._widthForColumn(2);
    EXPECT_EQ(source->widthRequests, before + 1);

    // A reload asks again, and a resized width survives only if the source keeps it.
    grid.resizeColumnWithIndex(0, 20, 0);
    EXPECT_EQ(geometry.columnWidth(0), 100.0);
    grid.reloadData();
    EXPECT_EQ(geometry.columnWidth(0), 80.0);
}

TEST_F(GridFixture, ResizingStopsAtTheMinimumAndReturnsTheCorrection)
{
    auto source = std::make_shared<TableDataSource>(5, 3);
    source->operations |= SGTableGridDataSource::SetWidth;
    source->width = [](qsizetype) { return 60.0; };
    grid.setDataSource(source);
    grid.reloadData();
    const double contentWidth = grid.contentSize().width();
    EXPECT_EQ(grid.minimumColumnWidth(), 32.0);

    // Right: no correction, the content grows by the distance.
    EXPECT_EQ(grid.resizeColumnWithIndex(1, 15, 150), 0.0);
    EXPECT_EQ(grid.geometryModel().columnWidth(1), 75.0);
    EXPECT_EQ(grid.contentSize().width(), contentWidth + 15);

    // Left past the minimum: the column stops at 32 and the pointer's overshoot comes back.
    const double location = 60 + 10; // pointer x in header coordinates, 22 left of the minimum
    // Column 1 starts at 60 and is 75 wide. Taking 60 away would leave 15, so it stops at 32 with
    // its right edge at 92. The pointer is at 70, and the returned 22 is what brings it back onto
    // the edge. Column 2 then starts at 92.
    const double correction = grid.resizeColumnWithIndex(1, -60, location);
    EXPECT_EQ(grid.geometryModel().columnWidth(1), 32.0);
    EXPECT_EQ(correction, 60 + 32 - location);
    EXPECT_EQ(grid.geometryModel().columnX(2), 92.0);
}

TEST_F(GridFixture, FrozenColumnsBeyondTheColumnCountUseOnlyExistingColumns)
{
    auto source = std::make_shared<TableDataSource>(5, 3);
    grid.setDataSource(source);
    grid.setFreezeColumns(true);
    // Ten are asked for but only three exist, so the band is 3 times 60, or 180 wide.
    grid.setNumberOfFrozenColumns(10);
    grid.reloadData();
    EXPECT_EQ(grid.frozenColumnsWidth(), 180.0);

    grid.setNumberOfFrozenColumns(1);
    grid.reloadData();
    EXPECT_EQ(grid.frozenColumnsWidth(), 60.0);
    EXPECT_TRUE(grid.isFrozenColumn(0));
    EXPECT_FALSE(grid.isFrozenColumn(1));
    // A column belongs to one of the two views, depending on whether it is frozen; code that draws
    // or edits a cell has to ask for the right one.
    EXPECT_EQ(grid.contentViewForColumn(0), grid.frozenContentView());
    EXPECT_EQ(grid.contentViewForColumn(1), grid.contentView());

    grid.setFreezeColumns(false);
    grid.reloadData();
    EXPECT_EQ(grid.frozenColumnsWidth(), 0.0);
    EXPECT_TRUE(grid.frozenContentView()->isHidden());
}

TEST_F(GridFixture, ReloadSelectsAndClampsWithGroupRows)
{
    auto source = std::make_shared<TableDataSource>(6, 3);
    source->operations |= SGTableGridDataSource::IsGroupRow;
    source->headings = {0, 3};
    grid.setDataSource(source);
    grid.reloadData();
    EXPECT_EQ(grid.selectedRowIndexes(), qv::IndexSet(1)); // row 0 is a heading
    EXPECT_EQ(grid.selectedColumnIndexes(), qv::IndexSet(0));

    grid.setSelectedColumnIndexes(qv::IndexSet(7)); // past the columns: dropped
    EXPECT_TRUE(grid.selectedColumnIndexes().isEmpty());

    // A stale selection after rows went away, where the last row is a summary row.
    grid.setSelectedRowIndexes(qv::IndexSet(4));
    source->rows = 3; // rows 0 heading, 1, 2 summary (last)
    source->headings = {0};
    grid.reloadData();
    // Row 2 is the last row but a group summary, so the clamping goes one further up, to row 1.
    EXPECT_EQ(grid.selectedRowIndexes(), qv::IndexSet(1));

    // The only row left is heading 0, which cannot be selected, so the selection ends up empty
    // instead of falling back to a row.
    source->rows = 1;
    grid.reloadData();
    EXPECT_TRUE(grid.selectedRowIndexes().isEmpty());
}

TEST_F(GridFixture, RowAtPointAndGroupHeadingRow)
{
    auto source = std::make_shared<TableDataSource>(4, 2);
    source->operations |= SGTableGridDataSource::IsGroupRow;
    source->headings = {1};
    grid.setDataSource(source);
    grid.reloadData();
    const double h = grid.contentView()->cellRowHeight();
    const double top = SGTableGrid::kColumnHeaderHeight;
    // Points are in the grid's own coordinates, so the column header's height has to be added to
    // reach the rows.
    EXPECT_EQ(grid.rowAtPoint(QPointF(60, top + 0.5)), 0);
    // Just below the four rows the answer is 4, an index equal to the row count. Callers must
    // check for it before using the result as a row; one row further down nothing is found.
    EXPECT_EQ(grid.rowAtPoint(QPointF(60, top + 4 * h + 1)), 4); // just below the last row
    EXPECT_EQ(grid.rowAtPoint(QPointF(60, top + 5 * h + 1)), kSGNotFound);
    EXPECT_EQ(grid.rowAtPoint(QPointF(60, top - 1)), kSGNotFound);
    EXPECT_EQ(grid.columnAtPoint(QPointF(50 + 61, 30)), 1);
    // Row 0 lies above the first heading and so belongs to no section. A heading counts as its own
    // section's heading.
    EXPECT_EQ(grid.groupHeadingRowForRow(0), kSGNotFound);
    EXPECT_EQ(grid.groupHeadingRowForRow(1), 1);
    EXPECT_EQ(grid.groupHeadingRowForRow(3), 1);
    // Row 3 closes the section that starts at heading 1, which makes it the summary row.
    EXPECT_TRUE(grid._isGroupSummaryRow(3));
    EXPECT_TRUE(grid._isGroupSummaryRow(0) == false);
}

TEST_F(GridFixture, ScrollingToASectionsFirstRowShowsItsHeading)
{
    auto source = std::make_shared<TableDataSource>(40, 2);
    source->operations |= SGTableGridDataSource::IsGroupRow;
    source->headings = {0, 10};
    grid.setDataSource(source);
    grid.resize(300, 120);
    grid.reloadData();
    const double h = grid.contentView()->cellRowHeight();
    for (const bool animate : {false, true}) {
        SCOPED_TRACE(animate ? "animated" : "at once");
        // Each scroll starts from row 30, far from both targets, so an offset left over from the
        // step before cannot pass for a result.
        grid.setContentOffset(QPointF(0, 30 * h));
        // Row 11 is the first under heading 10. The grid scrolls to 10 rows down instead of 11, or
        // the heading would sit just above the visible part.
        grid.scrollToRow(11, 0, animate);
        if (animate)
            QTest::qWait(400);
        EXPECT_DOUBLE_EQ(grid.contentOffset().y(), 10 * h) << "the heading above row 11";
        grid.setContentOffset(QPointF(0, 30 * h));
        grid.scrollToRow(1, 0, animate);
        if (animate)
            QTest::qWait(400);
        EXPECT_DOUBLE_EQ(grid.contentOffset().y(), 0.0);
    }
    // A row inside a section scrolls as before.
    grid.setContentOffset(QPointF(0, 30 * h));
    // Row 12 has an ordinary row above it, so it goes to the very top, at 12 row heights.
    grid.scrollToRow(12, 0, false);
    EXPECT_DOUBLE_EQ(grid.contentOffset().y(), 12 * h);
}

TEST_F(GridFixture, DefaultCellFontSetsTheRowHeight)
{
    EXPECT_EQ(grid.contentView()->cellRowHeight(), 20.0);
    QFont font = grid.font();
    font.setPointSize(18);
    grid.setDefaultCellFont(font);
    // The height of the sample text is rounded up to a whole point, plus 4. It is a lower bound:
    // the row may be taller, but never so low that it cuts the text.
    const double expected =
        std::ceil(QFontMetricsF(font).boundingRect("ABCWjxyz1230").height()) + 4;
    EXPECT_GE(grid.contentView()->cellRowHeight(), expected);
    EXPECT_EQ(grid.contentView()->cellRowHeight(),
              SGTableGridContentView::rowHeightForFont(font));
    // The height is held both by the view and by the geometry model. If they differed, painting
    // and hit testing would disagree about where rows lie.
    EXPECT_EQ(grid.geometryModel().rowHeight(), grid.contentView()->cellRowHeight());
}

namespace {
// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// capture a counter.
int g_missingValueWarnings = 0;
// While installed, this takes the place of the usual handler, so messages other than the counted
// one are not printed.
void countMissingValueWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains("does not implement tableGrid:objectValueForColumn:row:"))
        ++g_missingValueWarnings;
}
} // namespace

TEST_F(GridFixture, MissingValueOperationWarnsOncePerReload)
{
    auto source = std::make_shared<TableDataSource>(50, 5);
    // Assigned and not or-ed in: this removes the value operation that the source would otherwise
    // declare.
    source->operations = SGTableGridDataSource::NumberOfRows |
                         SGTableGridDataSource::NumberOfColumns;
    grid.setDataSource(source);
    g_missingValueWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countMissingValueWarnings);
    grid.reloadData();
    // Painting asks for many cells, and the direct calls for three more. All of them come after a
    // single reload, so they share one warning.
    for (int i = 0; i < 3; ++i) {
        grid.grab();
        EXPECT_FALSE(grid._objectValueForColumn(0, i).isValid());
    }
    // The count is saved before the second reload adds to it.
    const int afterOneReload = g_missingValueWarnings;
    grid.reloadData();
    grid.grab();
    // The old handler is put back before the checks, so nothing after this test goes through the
    // counting one.
    qInstallMessageHandler(previous);
    EXPECT_EQ(afterOneReload, 1);
    EXPECT_EQ(g_missingValueWarnings, 2);
}

TEST_F(GridFixture, SettingTheSameDelegateTwiceRegistersOnce)
{
    auto source = std::make_shared<TableDataSource>(5, 3);
    SGTableGrid other;
    grid.setDataSource(source);
    other.setDataSource(source);
    auto delegate = std::make_shared<CountingDelegate>();
    grid.setDelegate(delegate);
    // The repeated call is the point of the test. Registered twice, the delegate would count four
    // selection changes and two row changes below instead of two and one.
    grid.setDelegate(delegate);
    other.setDelegate(delegate);
    grid.reloadData(); // selects row 0 and column 0: one notification each

    EXPECT_EQ(delegate->selectionChanges, 2);
    EXPECT_EQ(delegate->rowChanges, 1);
    // An untyped pointer compares bare addresses, and a base part of an object need not start
    // where the object does. The cast through QObject* makes both sides name the same part.
    EXPECT_EQ(delegate->lastSender, static_cast<const void*>(static_cast<QObject*>(&grid)));

    // Replaced on one grid, it still hears the other.
    auto replacement = std::make_shared<CountingDelegate>();
    // The old delegate must stop hearing this grid but keep hearing the other, so removal has to
    // go by sender and not by delegate alone.
    grid.setDelegate(replacement);
    grid.setSelectedRowIndexes(qv::IndexSet(2));
    EXPECT_EQ(delegate->rowChanges, 1);
    EXPECT_EQ(replacement->rowChanges, 1);
    // The other grid selects its first row on this reload, which brings the old delegate's row
    // count from 1 to 2.
    other.reloadData();
    EXPECT_EQ(delegate->rowChanges, 2);

    // Weak: a delegate that went away is simply not called.
    replacement.reset();
    // The only strong reference was just dropped. There is nothing left to count; the test passes
    // if the call returns without touching the dead object.
    grid.setSelectedRowIndexes(qv::IndexSet(3));
}

TEST_F(GridFixture, DelegateMaySubstituteTheSelection)
{
    struct Substituting : CountingDelegate
    {
        Operations implementedOperations() const override
        {
            // The flag is what makes the grid consult willSelectRowsAtIndexPath(); the override
            // alone would not be declared as implemented.
            return CountingDelegate::implementedOperations() | WillSelectRows;
        }
        qv::IndexSet willSelectRowsAtIndexPath(SGTableGrid*, const qv::IndexSet& p) override
        {
            // Works on a copy, since the proposed set is const, and the grid takes the returned
            // set in its place: a request for row 2 becomes rows 2 and 3.
            qv::IndexSet s = p;
            s.addIndex(p.firstIndex() + 1);
            return s;
        }
    };
    auto source = std::make_shared<TableDataSource>(5, 3);
    auto delegate = std::make_shared<Substituting>();
    grid.setDataSource(source);
    grid.setDelegate(delegate);
    grid.reloadData();
    grid.setSelectedRowIndexes(qv::IndexSet(2));
    EXPECT_EQ(grid.selectedRowIndexes(), qv::IndexSet({2, 3}));
}

TEST_F(GridFixture, UndoWritesTheOldValueUnderTheTitleAndReloads)
{
    auto source = std::make_shared<TableDataSource>(5, 3);
    QUndoStack stack;
    auto delegate = std::make_shared<CountingDelegate>();
    delegate->operations |= SGTableGridDelegate::UndoManager;
    delegate->undoStack = &stack;
    grid.setDataSource(source);
    grid.setDelegate(delegate);
    grid.reloadData();
    EXPECT_TRUE(grid._canEditCellAtColumn(1, 2));

    // Column first, then row: column 1, row 2 is the cell that held "B3", the value the undo has
    // to write back.
    grid._setObjectValue(QStringLiteral("new"), 1, 2, SGUndoTitle::Entry);
    EXPECT_EQ(source->writes, QVariantList({"new"}));
    EXPECT_EQ(stack.undoText(), "Entry");
    EXPECT_EQ(grid.cachedUndoManager(), &stack);

    // The grid still holds five rows here. Finding four after the undo shows that undoing reloads
    // as well as writes.
    source->rows = 4; // seen only by a reload
    stack.undo();
    EXPECT_EQ(source->writes, QVariantList({"new", "B3"}));
    EXPECT_EQ(source->values.value({1, 2}), "B3");
    EXPECT_EQ(grid.numberOfRows(), 4);
    // Redo writes the new value again, so the command must keep both the old and the new one.
    stack.redo();
    EXPECT_EQ(source->values.value({1, 2}), "new");
}

TEST_F(GridFixture, WithoutADelegateStackTheWindowsStackIsUsed)
{
    auto source = std::make_shared<TableDataSource>(5, 3);
    QWidget window;
    // The stack is a child of the window the grid is placed in. No delegate is set, so the grid
    // has to find it from there.
    auto* stack = new QUndoStack(&window);
    grid.setParent(&window);
    grid.setDataSource(source);
    grid.reloadData();
    grid._setObjectValue(QStringLiteral("x"), 0, 0, SGUndoTitle::Clear);
    EXPECT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->undoText(), "Clear");
    // The window is destroyed at the end of this test and deletes its children. The grid is a
    // member of the fixture and not on the heap, so it must be taken out first.
    grid.setParent(nullptr);
}

TEST_F(GridFixture, ScrollingToAreas)
{
    auto source = std::make_shared<TableDataSource>(1000, 20);
    grid.setDataSource(source);
    grid.reloadData();
    const double h = grid.contentView()->cellRowHeight();
    const QRectF cell = grid.geometryModel().frameOfCell(5, 300);
    grid.scrollToArea(cell, false);
    // Without animation the area's top left corner becomes the offset at once. Column 5 and row
    // 300 are far enough from the content's end for the scrolling not to be cut short.
    EXPECT_EQ(grid.contentOffset(), cell.topLeft());
    EXPECT_TRUE(grid.columnShadowView()->isVisibleTo(&grid));
    EXPECT_TRUE(grid.rowShadowView()->isVisibleTo(&grid));

    // The least scrolling: a row just below the visible ones scrolls it to the bottom edge.
    grid.setContentOffset(QPointF(0, 0));
    const QRectF below = grid.geometryModel().frameOfCell(0, 40);
    const QPointF least = grid.leastScrollOffsetForArea(below);
    // Column 0 is in view already, so the least scrolling leaves x alone and moves y only until
    // the row's bottom edge meets the viewport's.
    EXPECT_EQ(least.x(), 0);
    EXPECT_EQ(least.y(), below.bottom() - grid.viewport()->height());
    grid.scrollToArea(below, true);
    // The animated scroll needs time, so the offset is polled until it arrives. With x back at 0
    // the row shadow is gone.
    QTRY_COMPARE(grid.contentOffset(), least);
    EXPECT_FALSE(grid.rowShadowView()->isVisibleTo(&grid));

    grid.selectRow(900);
    EXPECT_EQ(grid.selectedRowIndexes(), qv::IndexSet(900));
    // Row 900 ends at 901 row heights, so its whole height must be in view and not just its top.
    // Polling allows for an animated scroll.
    QTRY_VERIFY(grid.contentOffset().y() + grid.viewport()->height() >= 901 * h);
}

TEST_F(GridFixture, MovingOffFrozenColumnsScrolls)
{
    auto source = std::make_shared<TableDataSource>(10, 12);
    grid.setDataSource(source);
    grid.setFreezeColumns(true);
    grid.setNumberOfFrozenColumns(2);
    grid.reloadData();
    // Column 3 scrolled 30 points under the frozen band (which is 120 wide).
    grid.setContentOffset(QPointF(210, 0));
    // The flag gives the direction: false is left, true is right. Moving left from column 4 aims
    // at column 3, which starts at 180; it has to appear where the 120 wide band ends, so the
    // offset becomes 60. A result of false means that no scrolling was needed.
    EXPECT_TRUE(grid.scrollForFrozenColumnsFromColumn(4, false));
    EXPECT_EQ(grid.contentOffset().x(), 180 - 120 + 0.0);
    EXPECT_FALSE(grid.scrollForFrozenColumnsFromColumn(4, false)); // now visible
    EXPECT_FALSE(grid.scrollForFrozenColumnsFromColumn(2, false)); // target is frozen
    grid.setContentOffset(QPointF(300, 0));
    // Moving right from column 1 aims at column 2, the first one that scrolls. It starts at 120,
    // exactly the band's width, so the offset goes to 0. From column 11 there is no column to aim
    // at.
    EXPECT_TRUE(grid.scrollForFrozenColumnsFromColumn(1, true)); // leaving the frozen band
    EXPECT_EQ(grid.contentOffset().x(), 0);
    EXPECT_FALSE(grid.scrollForFrozenColumnsFromColumn(11, true)); // last column
}

TEST_F(GridFixture, PaintingAsksOnlyForVisibleCells)
{
    auto source = std::make_shared<TableDataSource>(100000, 20);
    grid.setDataSource(source);
    grid.reloadData();
    grid.setContentOffset(QPointF(0, 50000 * grid.contentView()->cellRowHeight()));
    // Cleared after the reload and the scroll, so that only what painting asks for is counted.
    source->requested.clear();
    grid.grab();
    ASSERT_FALSE(source->requested.isEmpty());
    const double visibleRows = grid.viewport()->height() / grid.contentView()->cellRowHeight();
    const double visibleColumns = grid.viewport()->width() / 60.0;
    // Two extra rows and columns allow for cells cut by the edges. The bound grows with the
    // viewport and not with the 100,000 rows.
    EXPECT_LE(source->requested.size(), (visibleRows + 2) * (visibleColumns + 2));
    // The second number is the row. Row 50000 is at the top, and ten rows of slack are allowed
    // above it.
    for (const auto& cell : source->requested)
        EXPECT_GE(cell.second, 49990);
}

TEST_F(GridFixture, HidingTheFooterGivesItsRowToTheCells)
{
    qvtest::ExpectWarning sizeHints(QStringLiteral("propagateSizeHints"));
    grid.show();
    grid.reloadData();
    const int shown = grid.viewport()->geometry().bottom();
    // QRect::bottom() is the last row of pixels inside, one less than top plus height; hence the 1
    // taken off here.
    EXPECT_EQ(shown, grid.height() - SGTableGrid::kFooterHeight - 1);
    EXPECT_EQ(grid.viewport()->geometry().top(), SGTableGrid::kColumnHeaderHeight);
    EXPECT_EQ(grid.viewport()->geometry().left(), SGTableGrid::kRowHeaderWidth);
    grid.setFooterHidden(true);
    // The grid's last row of pixels is height - 1, so the viewport ends one row before it. Showing
    // the footer again must restore the first geometry exactly.
    EXPECT_EQ(grid.viewport()->geometry().bottom(), grid.height() - 2); // 1 point above the edge
    grid.setFooterHidden(false);
    EXPECT_EQ(grid.viewport()->geometry().bottom(), shown);
}

namespace {

// Rows written as characters: 'H' a heading, '.' an ordinary row.
void setGridTestRows(TableDataSource& source, const std::string& rows)
{
    // Row count and headings are both replaced, so nothing from an earlier pattern is left:
    // "H..H.." gives six rows with headings 0 and 3.
    source.rows = qsizetype(rows.size());
    source.headings.clear();
    for (qsizetype r = 0; r < source.rows; ++r)
        if (rows[size_t(r)] == 'H')
            source.headings.insert(r);
}

} // namespace

TEST(SGTableGridInsertTest, InsertingRowsEqualsAFreshReload)
{
    qvtest::PinnedLocale locale;
    struct Case { std::string before; qsizetype at; std::string inserted; };
    // The position is the index the first new row will have. Adding "." at 3 to "H..H.." gives
    // "H...H..", so heading 3 moves to 4 and the new row ends the first group.
    const Case cases[] = {
        {"H..H..", 0, "."},   // above the first heading
        {"H..H..", 1, "."},   // first row of the first group
        {"H..H..", 2, ".."},  // middle of a group
        {"H..H..", 3, "."},   // at a group boundary: the last row of the first group
        {"H..H..", 4, "."},   // first row of the second group
        {"H..H..", 6, "."},   // at the end
        {"H..H..", 3, "H."},  // a new group between two
        {"H..H..", 6, "H.."}, // a new group at the end
        {"H.H.H.", 5, "."},   // one-row groups
        {"......", 2, "."},   // no groups
        {"", 0, "."},         // into an empty grid
    };
    // A source can answer for one row at a time or hand over the list of headings as a whole. Both
    // ways must give the same groups after an insertion.
    const SGTableGridDataSource::Operations listings[] = {
        SGTableGridDataSource::IsGroupRow,
        SGTableGridDataSource::IsGroupRow | SGTableGridDataSource::GroupRowList,
    };
    // Eleven cases, with and without summaries and with both ways of listing, make 44
    // combinations; the trace below names the one that failed.
    for (const Case& c : cases)
        for (const bool summaries : {false, true})
            for (const auto listing : listings) {
                SCOPED_TRACE(testing::Message()
                             << c.before << " + " << c.inserted << " at " << c.at << ", summaries "
                             << summaries << ", list "
                             << bool(listing & SGTableGridDataSource::GroupRowList));
                auto source = std::make_shared<TableDataSource>(0, 2);
                source->operations |= listing;
                setGridTestRows(*source, c.before);
                SGTableGrid grid;
                grid.resize(600, 400);
                grid.setIncludeGroupSummaryRows(summaries);
                grid.setDataSource(source);
                grid.reloadData();
                (void)grid.groupRows(); // held, as after painting

                // Inserting into the string gives the expected rows independently of the grid's
                // own arithmetic.
                std::string after = c.before;
                after.insert(size_t(c.at), c.inserted);
                setGridTestRows(*source, after);
                // Counted after the first grouping has been built, so that only requests caused by
                // the insertion can change it.
                const int listed = source->groupListRequests;
                grid.reloadDataInsertingRows(c.at, qsizetype(c.inserted.size()));
                // Asking for the groups comes before the counter is compared, because a grouping
                // that had been thrown away would be listed again at this call.
                const std::vector<qsizetype> headings = grid.groupRows().headingRows();
                const std::vector<qsizetype> summaryRows = grid.groupRows().summaryRows();
                // Moved, not listed again.
                EXPECT_EQ(source->groupListRequests, listed);

                // Built only after the counter check: it uses the same source, and its own listing
                // would add to the count.
                SGTableGrid fresh;
                fresh.resize(600, 400);
                fresh.setIncludeGroupSummaryRows(summaries);
                fresh.setDataSource(source);
                fresh.reloadData();
                EXPECT_EQ(grid.numberOfRows(), fresh.numberOfRows());
                EXPECT_EQ(headings, fresh.groupRows().headingRows());
                EXPECT_EQ(summaryRows, fresh.groupRows().summaryRows());
                // Checked row by row, because the headings may be right while the running count of
                // ordinary rows kept beside them is not.
                for (qsizetype r = 0; r < fresh.numberOfRows(); ++r)
                    EXPECT_EQ(grid.groupRows().ordinaryRowsBefore(r),
                              fresh.groupRows().ordinaryRowsBefore(r)) << r;
            }
}

TEST_F(GridFixture, InsertingRowsThatDoNotAddUpReloadsWhole)
{
    auto source = std::make_shared<TableDataSource>(6, 2);
    source->operations |= SGTableGridDataSource::IsGroupRow | SGTableGridDataSource::GroupRowList;
    setGridTestRows(*source, "H..H..");
    grid.setDataSource(source);
    grid.reloadData();
    (void)grid.groupRows();

    // Two rows came, one said: the headings are listed afresh, not moved by one.
    setGridTestRows(*source, "H...H...");
    // Six rows and the one announced make seven, but the source reports eight, so the short path
    // cannot be trusted with the old headings.
    grid.reloadDataInsertingRows(1, 1);
    EXPECT_EQ(grid.numberOfRows(), 8);
    EXPECT_EQ(grid.groupRows().headingRows(), (std::vector<qsizetype>{0, 4}));
    // The first grouping made one request and the mismatch causes the second. The count is what
    // shows this, as moving heading 3 by one would also have given 0 and 4.
    EXPECT_EQ(source->groupListRequests, 2);
}
