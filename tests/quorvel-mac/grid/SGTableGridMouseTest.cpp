// The cell area's mouse and fill gesture, and the Edit menu's commands through the responder
// chain.

#include "EditingSupport.h"

#include "base/CommandRegistry.h"
#include "base/QVWindow.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtWidgets/QScrollBar>

using namespace gridtest;

namespace {

// Drives the grid by sending synthetic mouse events straight to its content view, then checks the
// selection, cell values and undo steps that result. The helpers build on each other: one turns a
// cell into a view point, one sends a single event, and the click and drag helpers send whole
// gestures. The fill-handle helper returns with the button still down, so its caller must send the
// moves and the release. The command test at the end builds its own window, because it sends
// commands through that window instead of mouse events.
struct MouseFixture : EditingFixture
{
    SGTableGridContentView* view() { return grid->contentView(); }
    // dx and dy are fractions of the cell's size: the defaults hit the centre, while 0.5 and 0.9
    // hit the lower part. The frame is in content coordinates, so it is mapped to the view first
    // and the point stays right when the grid is scrolled.
    QPointF cellPoint(qsizetype column, qsizetype row, double dx = 0.5, double dy = 0.5)
    {
        const QRectF frame = view()->mapFromContent(view()->frameOfCellAtColumn(column, row));
        return QPointF(frame.x() + frame.width() * dx, frame.y() + frame.height() * dy);
    }
    void send(QEvent::Type type, const QPointF& point, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt's convention: a move names no button of its own and reports the held ones in buttons.
        // A release therefore names the left button, but its callers pass NoButton as the buttons
        // still down.
        const Qt::MouseButton button =
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, view()->mapToGlobal(point), button, buttons, modifiers);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the caller can check the outcome on its next line.
        QApplication::sendEvent(view(), &event);
    }
    void click(const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, point, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, point, Qt::NoButton, modifiers);
    }
    // Follows Qt's own order: press, release, double-click event, release. The second press
    // arrives as the double-click event, so the first click has had its full effect by then.
    void doubleClick(const QPointF& point)
    {
        click(point);
        send(QEvent::MouseButtonDblClick, point, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, point, Qt::NoButton);
    }
    void drag(const QPointF& from, const QPointF& to,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The press carries no modifiers, so the drag starts a new selection. With Shift it would
        // extend the existing one.
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
    }
    // Hover over the selected column's lower half, then press on the handle it shows.
    QPointF pressFillHandle()
    {
        // The handle belongs to the last selected row, so the hover must be over that row and not
        // the first one.
        const qsizetype column = grid->selectedColumnIndexes().firstIndex();
        const qsizetype row = grid->selectedRowIndexes().lastIndex();
        send(QEvent::MouseMove, cellPoint(column, row, 0.5, 0.9), Qt::NoButton);
        // The helper returns a point, and gtest's ASSERT macros only work in functions returning
        // void. These are EXPECTs for that reason, and a failure here does not stop the calling
        // test.
        EXPECT_EQ(view()->shouldDrawFillPart(), 2);
        const QRectF handle = view()->mapFromContent(view()->computeGrabHandleRect());
        EXPECT_FALSE(handle.isEmpty());
        send(QEvent::MouseButtonPress, handle.center(), Qt::LeftButton);
        EXPECT_TRUE(view()->isFilling());
        return handle.center();
    }
    const qv::IndexSet& columns() { return grid->selectedColumnIndexes(); }
    const qv::IndexSet& rows() { return grid->selectedRowIndexes(); }
};

} // namespace

TEST_F(MouseFixture, ClickSelectsDoubleClickEditsGroupRowsAreNotSelectable)
{
    click(cellPoint(1, 2));
    EXPECT_EQ(columns(), qv::IndexSet(1));
    EXPECT_EQ(rows(), qv::IndexSet(2));
    EXPECT_FALSE(grid->contentView()->isEditingText());

    doubleClick(cellPoint(0, 3));
    EXPECT_EQ(columns(), qv::IndexSet(0));
    EXPECT_EQ(rows(), qv::IndexSet(3));
    ASSERT_TRUE(grid->contentView()->isEditingText());
    // Rows count from 0 but the source's texts count from 1, so row 3 shows A4.
    EXPECT_EQ(editor()->text(), QStringLiteral("A4"));

    // A click elsewhere commits the edit and selects the other cell.
    editor()->setText(QStringLiteral("typed"));
    click(cellPoint(1, 1));
    EXPECT_FALSE(grid->contentView()->isEditingText());
    EXPECT_EQ(value(0, 3), QVariant(QStringLiteral("typed")));
    EXPECT_EQ(rows(), qv::IndexSet(1));

    source->operations |= SGTableGridDataSource::IsGroupRow;
    source->headings = {4};
    grid->reloadData();
    // Row 4 is now a heading. The press must leave the selection on row 1 and must not record a
    // mouse-down row.
    click(cellPoint(1, 4));
    EXPECT_EQ(rows(), qv::IndexSet(1));
    EXPECT_EQ(view()->mouseDownRow(), kSGNotFound);
}

// The list may select another cell between the two clicks of a double click (a record selected
// again after a reload or a duplicate): the double click still edits the cell it pressed on,
// and nothing is written into the cell the list selected.
TEST_F(MouseFixture, ADoubleClickEditsItsCellWhenTheSelectionMovedBetweenItsClicks)
{
    const QVariant other = value(0, 4);
    click(cellPoint(1, 2));
    // Sets the selection from code, as the list would. The rest of the double click is sent by
    // hand below, because doubleClick() leaves no gap between its two clicks.
    grid->setSelectedColumnIndexes(qv::IndexSet(0));
    grid->setSelectedRowIndexes(qv::IndexSet(4));
    send(QEvent::MouseButtonDblClick, cellPoint(1, 2), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, cellPoint(1, 2), Qt::NoButton);
    ASSERT_TRUE(view()->isEditingText());
    EXPECT_EQ(columns(), qv::IndexSet(1));
    EXPECT_EQ(rows(), qv::IndexSet(2));
    editor()->setText(QStringLiteral("246"));
    click(cellPoint(6, 5));
    EXPECT_EQ(value(1, 2).toString(), QStringLiteral("246"));
    EXPECT_EQ(value(0, 4), other);
}

// Opening a cell's editor and leaving it untouched is no edit: nothing is written (a value read
// back through its formatter could differ from what was stored) and Undo keeps the user's last
// real change.
TEST_F(MouseFixture, AnEditLeftUnchangedWritesNothingAndAddsNoUndoStep)
{
    for (const qsizetype column : {qsizetype(0), qsizetype(1)}) {
        SCOPED_TRACE(column);
        const QVariant before = value(column, 2);
        doubleClick(cellPoint(column, 2));
        ASSERT_TRUE(view()->isEditingText());
        // Counted while the editor is open, so the comparison below measures what closing it adds.
        const int steps = stack.count();
        click(cellPoint(6, 5));
        EXPECT_FALSE(view()->isEditingText());
        EXPECT_EQ(stack.count(), steps);
        EXPECT_EQ(value(column, 2), before);
        EXPECT_TRUE(delegate->invalid.isEmpty()) << delegate->invalid.join(u';').toStdString();
    }
}

TEST_F(MouseFixture, ClickOnTheSelectedCellEditsOrTracksRatingDoubleClickOnRatingDoesNot)
{
    click(cellPoint(0, 1));
    EXPECT_FALSE(view()->isEditingText());
    // A second plain press on the selected cell, with no double-click event, is enough to open the
    // editor.
    click(cellPoint(0, 1));
    EXPECT_TRUE(view()->isEditingText());
    click(cellPoint(1, 1)); // ends that edit

    // A rating cell takes the value under the pointer while the mouse is down, one undo each.
    doubleClick(cellPoint(3, 1));
    EXPECT_FALSE(view()->isEditingText());
    // Counted after the double click, so only steps from the press and drag below matter. The
    // pointer goes from 0.99 to 0.01 of the cell's width, so the value under it changes on the
    // way.
    const int before = stack.count();
    send(QEvent::MouseButtonPress, cellPoint(3, 1, 0.99), Qt::LeftButton);
    send(QEvent::MouseMove, cellPoint(3, 1, 0.01), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, cellPoint(3, 1, 0.01), Qt::NoButton);
    EXPECT_GT(stack.count(), before);
    EXPECT_EQ(grid->contentView()->mouseDownRow(), kSGNotFound);
}

TEST_F(MouseFixture, EveryClickOnTheCheckBoxTogglesClicksBesideItOnlySelect)
{
    source->values.insert({2, 1}, 0);
    const QRectF frame = view()->mapFromContent(view()->frameOfCellAtColumn(2, 1));
    const QPointF box = frame.center();
    // Same height as the box but 3 pixels from the cell's left edge, so only the horizontal
    // position decides between toggling and selecting.
    const QPointF beside(frame.left() + 3, frame.center().y());

    click(beside);
    EXPECT_EQ(columns(), qv::IndexSet(2));
    EXPECT_EQ(value(2, 1).toInt(), 0);

    click(box);
    EXPECT_EQ(value(2, 1).toInt(), 1);
    const int steps = stack.count();
    doubleClick(box); // two more toggles, two more undo steps
    // The value goes 1, 0, 1, so it looks as if nothing had happened. The two extra undo steps are
    // what prove both toggles.
    EXPECT_EQ(value(2, 1).toInt(), 1);
    EXPECT_EQ(stack.count(), steps + 2);
}

TEST_F(MouseFixture, ShiftClickExtendsFromTheStickyAnchor)
{
    click(cellPoint(1, 1));
    click(cellPoint(3, 4), Qt::ShiftModifier);
    // withRange takes a start and a count: columns 1 to 3 and rows 1 to 4.
    EXPECT_EQ(columns(), qv::IndexSet::withRange(1, 3));
    EXPECT_EQ(rows(), qv::IndexSet::withRange(1, 4));

    // A drag up and to the left keeps its start (the bottom-right) as the anchor.
    drag(cellPoint(3, 3), cellPoint(1, 1));
    EXPECT_EQ(columns(), qv::IndexSet::withRange(1, 3));
    EXPECT_EQ(rows(), qv::IndexSet::withRange(1, 3));
    EXPECT_EQ(grid->_stickyColumn(), 1);
    EXPECT_EQ(grid->_stickyRow(), 4);
    // The result is columns 2 to 3 and rows 3 to 5, so the fixed corner is the drag's start at (3,
    // 3). Anchored at the drag's end (1, 1), it would have been columns 1 to 2 and rows 1 to 5.
    click(cellPoint(2, 5), Qt::ShiftModifier);
    EXPECT_EQ(columns(), qv::IndexSet::withRange(2, 2));
    EXPECT_EQ(rows(), qv::IndexSet::withRange(3, 3));
}

TEST_F(MouseFixture, FillHandleDragFillsOneUndoStep)
{
    click(cellPoint(0, 1));
    pressFillHandle();
    send(QEvent::MouseMove, cellPoint(0, 4), Qt::LeftButton);
    EXPECT_EQ(rows(), qv::IndexSet::withRange(1, 4));
    // The preview: the source value in every selected cell, the selection in the fill colour.
    const QImage preview = window.grab().toImage();
    // The picture is saved for looking at and is not compared with anything. QV_TEST_PNG_DIR
    // chooses the folder, otherwise one under the temp directory is used. QImage::save does not
    // create folders, hence the mkpath.
    QString dir = qEnvironmentVariable("QV_TEST_PNG_DIR");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("quorvel-grid-tests"));
    QDir().mkpath(dir);
    ASSERT_TRUE(preview.save(QDir(dir).filePath(QStringLiteral("grid-fill-gesture.png"))));
    EXPECT_EQ(source->values.size(), 0); // nothing written before the release
    // Cell (5, 5) lies outside the filled column: during the gesture the fill cursor applies there
    // too.
    EXPECT_EQ(view()->cursorForPoint(cellPoint(5, 5)).shape(),
              SGTableGridContentView::_cellFillCursor().shape());
    send(QEvent::MouseButtonRelease, cellPoint(0, 4), Qt::NoButton);
    EXPECT_FALSE(view()->isFilling());
    for (qsizetype row = 1; row <= 4; ++row)
        EXPECT_EQ(value(0, row), QVariant(QStringLiteral("A2"))) << row;
    // A single undo must bring back row 3's A4, which the fill had replaced with A2.
    stack.undo();
    EXPECT_EQ(value(0, 3), QVariant(QStringLiteral("A4")));

    // Two columns selected: no handle, and a press where it was selects instead.
    grid->setSelectedColumnIndexes(qv::IndexSet::withRange(0, 2));
    grid->setSelectedRowIndexes(qv::IndexSet(1));
    // Hovers over the same lower part that shows the handle for a single column, so the empty
    // rectangle comes from the selection and not from the pointer's place.
    send(QEvent::MouseMove, cellPoint(0, 1, 0.5, 0.9), Qt::NoButton);
    EXPECT_TRUE(view()->computeGrabHandleRect().isEmpty());
}

TEST_F(MouseFixture, FillFromTheBottomHandleOfSeveralRowsStartsAtTheLastSelectedRow)
{
    click(cellPoint(0, 2));
    click(cellPoint(0, 4), Qt::ShiftModifier);
    send(QEvent::MouseMove, cellPoint(0, 4, 0.5, 0.9), Qt::NoButton);
    const QRectF handle = view()->mapFromContent(view()->computeGrabHandleRect());
    // The handle's lower half lies over row 5, which is not selected: it is no source.
    const QPointF lowerHalf(handle.center().x(), handle.bottom() - 1);
    // A precondition for the test: the press point must really lie over the unselected row 5, or
    // the fill below would prove nothing about its source.
    ASSERT_EQ(view()->rowAtPoint(view()->mapToContent(lowerHalf)), 5);
    send(QEvent::MouseButtonPress, lowerHalf, Qt::LeftButton);
    ASSERT_TRUE(view()->isFilling());
    send(QEvent::MouseMove, cellPoint(0, 7), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, cellPoint(0, 7), Qt::NoButton);
    for (qsizetype row = 4; row <= 7; ++row)
        EXPECT_EQ(value(0, row), QVariant(QStringLiteral("A5"))) << row;
    // Row 3 was selected too but keeps its own text. Only row 4, the last selected one, is copied,
    // so rows 4 to 7 read A5.
    EXPECT_EQ(value(0, 3), QVariant(QStringLiteral("A4")));
}

TEST_F(MouseFixture, CtrlDragBelowTheEndAddsRowsAndComingBackRemovesOnlyThose)
{
    source->rows = 6;
    grid->reloadData();
    click(cellPoint(0, 4));
    pressFillHandle();
    const double rowHeight = grid->geometryModel().rowHeight();
    // The content's bottom edge: with rows 0 to 5, it lies 6 row heights down. A point 2.5 row
    // heights below it falls in the third new row, so 3 rows are requested and the count becomes
    // 9.
    const QPointF end = view()->mapFromContent(QRectF(0, 6 * rowHeight, 1, 1)).topLeft();
    send(QEvent::MouseMove, QPointF(cellPoint(0, 0).x(), end.y() + 2.5 * rowHeight),
         Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(source->addRequests, QList<qsizetype>{3});
    EXPECT_EQ(grid->numberOfRows(), 9);

    send(QEvent::MouseMove, cellPoint(0, 7), Qt::LeftButton, Qt::ControlModifier);
    send(QEvent::MouseMove, cellPoint(0, 2), Qt::LeftButton, Qt::ControlModifier);
    qv::IndexSet removed;
    // The rows may go in several calls, so the sets are merged before comparing. Together they
    // must be rows 6 to 8, the added ones, even though the pointer ends at row 2, well inside the
    // original six.
    for (const qv::IndexSet& set : source->removed)
        removed.addIndexes(set);
    EXPECT_EQ(removed, qv::IndexSet::withRange(6, 3));
    EXPECT_EQ(grid->numberOfRows(), 6);
    send(QEvent::MouseButtonRelease, cellPoint(0, 2), Qt::NoButton);
    // The fill also works upwards: row 2 takes the text of row 4, where the gesture began.
    EXPECT_EQ(value(0, 2), QVariant(QStringLiteral("A5")));
}

TEST_F(MouseFixture, AutoscrollTicksEveryTenthOfASecondWhileDraggingOutside)
{
    qv::ManualScheduler clock;
    // Must be in place before the drag starts its timer. From here time passes only through
    // advance(), so the 100 ms boundary can be tested exactly, at 99 ms and one more. Declared
    // after the clock, the override is also destroyed before it.
    qv::SchedulerOverride use(clock);
    source->rows = 200;
    grid->reloadData();
    send(QEvent::MouseButtonPress, cellPoint(0, 1), Qt::LeftButton);
    send(QEvent::MouseMove, QPointF(cellPoint(0, 1).x(), view()->height() + 40), Qt::LeftButton);
    const int before = grid->verticalScrollBar()->value();
    clock.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(grid->verticalScrollBar()->value(), before);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_GT(grid->verticalScrollBar()->value(), before);
    const int once = grid->verticalScrollBar()->value();
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_GT(grid->verticalScrollBar()->value(), once);
    // No move event was sent after the first one, so the ticks themselves extend the selection as
    // the grid scrolls.
    EXPECT_GT(rows().lastIndex(), 10);
    send(QEvent::MouseButtonRelease, QPointF(10, view()->height() + 40), Qt::NoButton);
    EXPECT_FALSE(view()->isAutoscrolling());
    const int stopped = grid->verticalScrollBar()->value();
    // Long enough for five more ticks, had the release not stopped them.
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(grid->verticalScrollBar()->value(), stopped);
}

TEST_F(MouseFixture, CursorsFollowTheAreas)
{
    click(cellPoint(0, 1));
    EXPECT_EQ(view()->cursorForPoint(cellPoint(0, 1)).shape(), Qt::ArrowCursor);
    // Qt reports BitmapCursor as the shape of a cursor made from a custom image, here over a cell
    // that is not selected.
    EXPECT_EQ(view()->cursorForPoint(cellPoint(3, 5)).shape(), Qt::BitmapCursor);
    EXPECT_EQ(SGTableGridContentView::_cellSelectionCursor().hotSpot(), QPoint(8, 8));
    const QImage plus = SGTableGridContentView::_cellSelectionCursorImage();
    EXPECT_EQ(plus.size(), QSize(20, 20));
    EXPECT_EQ(QColor(plus.pixel(7, 4)), QColor(Qt::white));
    EXPECT_EQ(QColor(plus.pixel(6, 4)), QColor(Qt::black));
    // A QColor built from a QRgb ignores alpha, so the transparency of the corner is read with
    // qAlpha.
    EXPECT_EQ(qAlpha(plus.pixel(0, 0)), 0);
}

// The Edit menu's commands reach the focused grid through the window's responder chain.
TEST(GridCommandsTest, EditMenuReachesTheFocusedGridAndItsFieldEditor)
{
    qvtest::PinnedLocale locale;
    qvtest::ExpectWarning sizeHints{QStringLiteral("propagateSizeHints")};
    CommandRegistry::registerStandardCommands();
    QVWindow window;
    auto* grid = new SGTableGrid(&window);
    window.setCentralWidget(grid);
    auto source = std::make_shared<EditingSource>();
    auto delegate = std::make_shared<EditingDelegate>();
    QUndoStack undo;
    delegate->undoStack = &undo;
    grid->setDataSource(source);
    grid->setDelegate(delegate);
    grid->reloadData();
    window.resize(600, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    grid->setFocus();
    // Focus may arrive only once events are processed, so this polls until the grid has it.
    // Commands sent earlier might not reach the grid.
    QTRY_VERIFY(grid->hasFocus());

    // Nothing selected: copy and paste are off.
    grid->setSelectedColumnIndexes({});
    grid->setSelectedRowIndexes({});
    window.validateCommands();
    EXPECT_FALSE(window.actionForCommand(QVCommands::copy)->isEnabled());
    EXPECT_TRUE(window.actionForCommand(QVCommands::selectAll)->isEnabled());

    grid->setSelectedColumnIndexes(qv::IndexSet(1));
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(2, 3));
    EXPECT_TRUE(window.performCommand(QVCommands::copy));
    EXPECT_EQ(delegate->copied.first, qv::IndexSet(1));
    EXPECT_EQ(delegate->copied.second, qv::IndexSet::withRange(2, 3));
    EXPECT_TRUE(window.performCommand(QVCommands::paste));
    EXPECT_EQ(delegate->pasted.second, qv::IndexSet::withRange(2, 3));

    // Fill down through the menu: one step, the first selected row's value below it.
    source->values.insert({1, 2}, 7);
    EXPECT_TRUE(window.performCommand(QVCommands::fillDown));
    EXPECT_EQ(source->values.value({1, 4}), QVariant(7));
    EXPECT_EQ(undo.count(), 1);
    // A column that cannot be filled (the photo column) disables the fills.
    grid->setSelectedColumnIndexes(qv::IndexSet(5));
    window.validateCommands();
    EXPECT_FALSE(window.actionForCommand(QVCommands::fillDown)->isEnabled());
    EXPECT_FALSE(window.performCommand(QVCommands::fillUp));

    EXPECT_TRUE(window.performCommand(QVCommands::selectAll));
    EXPECT_EQ(grid->selectedColumnIndexes().count(), 7);
    EXPECT_EQ(grid->selectedRowIndexes().count(), 10);

    // While a cell's text is edited, select-all and copy belong to the field editor.
    grid->selectRow(1, 0);
    grid->contentView()->editSelectedCell(grid, QString());
    QLineEdit* editor = grid->contentView()->fieldEditor();
    ASSERT_TRUE(editor && editor->isVisible());
    // Clears what the earlier copy recorded. If it is still empty after the next copy, the command
    // went to the field editor and not to the grid's delegate.
    delegate->copied = {};
    EXPECT_TRUE(window.performCommand(QVCommands::selectAll));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("A2"));
    EXPECT_TRUE(window.performCommand(QVCommands::copy));
    EXPECT_TRUE(delegate->copied.first.isEmpty());
    // Column 0 can normally be filled, so here it is the open editor that disables the command.
    window.validateCommands();
    EXPECT_FALSE(window.actionForCommand(QVCommands::fillDown)->isEnabled());
}
