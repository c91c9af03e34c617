// The cell area's mouse handling: selecting, extending, the fill gesture, clicks that edit,
// cursors, the fill handle's hover and autoscroll.

#include "SGTableGridContentView.h"

#include "SGLevelIndicatorCell.h"
#include "SGTableGrid.h"
#include "SGTableGridCell.h"
#include "SGTableGridEditable.h"
#include "SGTableGridResources.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QMenu>

#include <chrono>
#include <cmath>

namespace {

// Turns mouse events over the cells into selecting, filling, rating and editing. mouseDownAt
// records the pressed cell and decides which gesture has begun; mouseDraggedTo extends it from
// that cell, and mouseUpAt finishes it and clears the record. From press to release a timer
// scrolls while the pointer is outside the view and replays the last drag point, so a pointer held
// still goes on extending. With no button down, moves only update the fill handle and the cursor.
constexpr std::chrono::milliseconds kAutoscrollInterval{100};

// False for a null cell and for cells that do not implement the editable interface, so callers
// need no check of their own.
bool editsOnFirstClick(const SGTableGridCell* cell)
{
    const auto* editable = dynamic_cast<const SGTableGridEditable*>(cell);
    return editable && editable->implementsEditOnFirstClick() && editable->editOnFirstClick();
}

// Takes the ends in either order and includes both: 5 and 2 give start 2 and length 4, the indexes
// 2 to 5. Neither end may be kSGNotFound.
qv::IndexSet rangeBetween(qsizetype a, qsizetype b)
{
    return qv::IndexSet::withRange(std::min(a, b), std::abs(a - b) + 1);
}

} // namespace

// Mouse down

void SGTableGridContentView::mousePressEvent(QMouseEvent* event)
{
    if (!m_isEditable || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Marks a press this view accepted. Moves without it count as hovering, and the autoscroll
    // timer stops renewing itself once it is cleared.
    m_leftButtonDown = true;
    mouseDownAt(event->position(), 1, event->modifiers());
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so mouseDownAt
// sees one call with count 1 and then one with count 2.
void SGTableGridContentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_isEditable || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_leftButtonDown = true;
    mouseDownAt(event->position(), 2, event->modifiers());
}

void SGTableGridContentView::mouseDownAt(const QPointF& viewPoint, int clickCount,
                                         Qt::KeyboardModifiers modifiers)
{
    SGTableGrid* grid = m_grid;
    closeCompletions();
    startAutoscroll();
    m_lastDragPoint = viewPoint;

    const QPointF point = mapToContent(viewPoint);
    qsizetype column = columnAtPoint(point);
    qsizetype row = rowAtPoint(point);
    // Set before the early returns: a press outside the cells leaves kSGNotFound here, and
    // mouseDraggedTo then ignores the whole drag.
    setMouseDownCell(column, row);
    if (column == kSGNotFound || row == kSGNotFound)
        return;
    // Group rows are not selectable here.
    if (grid->_isGroupRow(row)) {
        // Without a pressed row, a drag that starts on a group row selects nothing.
        m_mouseDownRow = kSGNotFound;
        return;
    }

    const auto cell = grid->_cellForColumn(column);
    const bool firstClickEdits = editsOnFirstClick(cell.get());
    const bool rating = dynamic_cast<SGLevelIndicatorCell*>(cell.get()) != nullptr;
    m_isFilling = false;

    // A double click edits what both of its clicks pressed on. When the list moved its rows in
    // between (a reload, a sort, a search), the second lands on another record than the first:
    // it is taken as a click of its own, which selects the cell under the pointer.
    const bool movedUnderDoubleClick =
        clickCount == 2 && (column != m_firstClickColumn || row != m_firstClickRow ||
                            grid->_undoIdentityForColumn(column, row) != m_firstClickIdentity);
    if (movedUnderDoubleClick)
        clickCount = 1;
    if (clickCount == 1) {
        m_firstClickColumn = column;
        m_firstClickRow = row;
        m_firstClickIdentity = grid->_undoIdentityForColumn(column, row);
        grid->mouseDown();
        const qsizetype firstColumn = grid->selectedColumnIndexes().firstIndex();
        const qsizetype firstRow = grid->selectedRowIndexes().firstIndex();
        const QRectF handle = computeGrabHandleRect();
        if (!handle.isEmpty() && handle.contains(point)) {
            m_isFilling = true;
            // Kept so that dragging back removes only rows the fill itself added; it is also
            // handed to the grid when the fill ends.
            m_numberOfRowsWhenStartingFilling = grid->numberOfRows();
            // The handle straddles the selection's edge: the fill starts from the selected row
            // at that edge, never from the unselected row under the handle's other half.
            row = m_shouldDrawFillPart == 1 ? firstRow : grid->selectedRowIndexes().lastIndex();
            // Drag and release both start from the recorded row, so it must follow the change.
            // With rows 3 to 5 selected, the upper handle fills from 3 and the lower from 5.
            m_mouseDownRow = row;
        }

        // A click on the cell that already leads the selection acts on it: its accessory button,
        // its rating or its editor. Elsewhere a click selects, so editing takes a second click.
        if (column == firstColumn && row == firstRow && !firstClickEdits && !m_isFilling &&
            !movedUnderDoubleClick) {
            const QRectF frame = frameOfCellAtColumn(column, row);
            if (cell && !grid->_accessoryButtonImageForColumn(column, row).isNull() &&
                cell->hitTest(point, frame, this) != 0) {
                grid->_accessoryButtonClicked(column, row);
            } else if (rating) {
                auto* level = static_cast<SGLevelIndicatorCell*>(cell.get());
                // The shared pointer keeps the cell alive until the button is released, even if
                // the grid lets go of it during the drag.
                m_trackedRatingCell = cell;
                level->setAction([this](const QVariant& value) { updateLevelIndicator(value); });
                // The cell object serves other rows too, so it is given this row's value before
                // tracking starts.
                level->setObjectValue(grid->_objectValueForColumn(column, row));
                level->startTrackingAt(point, this, frame);
            } else {
                editSelectedCell(this, QString());
            }
        } else if (modifiers.testFlag(Qt::ShiftModifier) && grid->allowsMultipleSelection() &&
                   !m_isFilling && firstColumn != kSGNotFound && firstRow != kSGNotFound) {
            // Shift extends from the edge that stays put: sticky column 1 means the last column,
            // sticky row 4 the last row, other values the first. With columns 2 to 5 anchored at
            // 5, a Shift-click on 3 selects 3 to 5 and leaves the anchor at 5.
            const qsizetype anchorColumn = grid->_stickyColumn() == 1
                                               ? grid->selectedColumnIndexes().lastIndex()
                                               : firstColumn;
            const qsizetype anchorRow =
                grid->_stickyRow() == 4 ? grid->selectedRowIndexes().lastIndex() : firstRow;
            grid->setSelectedColumnIndexes(rangeBetween(anchorColumn, column));
            grid->setSelectedRowIndexes(rangeBetween(anchorRow, row));
            grid->_setStickyColumn(column < anchorColumn ? 1 : 0, row < anchorRow ? 4 : 3);
        } else {
            grid->setSelectedColumnIndexes(qv::IndexSet(column));
            const qv::IndexSet& rows = grid->selectedRowIndexes();
            if (!(rows.count() == 1 && rows.firstIndex() == row))
                grid->setSelectedRowIndexes(qv::IndexSet(row));
            // A fresh selection is anchored at its left and top, so a later Shift-click extends
            // from there.
            grid->_setStickyColumn(0, 3);
        }
    } else if (clickCount == 2) {
        // The editor opens on the selected cell. The list may have selected another one since
        // the first click (a record selected again after a reload or a duplicate): the cell
        // both clicks pressed on is selected again first, so the keys that follow go into it.
        if (!firstClickEdits && !rating) {
            const qv::IndexSet& columns = grid->selectedColumnIndexes();
            const qv::IndexSet& rows = grid->selectedRowIndexes();
            if (!(columns.count() == 1 && columns.firstIndex() == column))
                grid->setSelectedColumnIndexes(qv::IndexSet(column));
            if (!(rows.count() == 1 && rows.firstIndex() == row))
                grid->setSelectedRowIndexes(qv::IndexSet(row));
            editSelectedCell(this, QString());
        }
    }

    // Comes after the selection has been set, because editSelectedCell works on the selected cell.
    // It runs for either click of a double click, so two hits on a check box switch it twice.
    if (firstClickEdits && cell) {
        // A check box changes only when the click hits the box itself.
        const QRectF frame = frameOfCellAtColumn(column, row);
        if (cell->hitTest(point, frame, this) == 1)
            editSelectedCell(this, QString());
    }
    update();
}

// Drag

void SGTableGridContentView::mouseMoveEvent(QMouseEvent* event)
{
    // No accepted press: the pointer is only hovering, so nothing is selected or scrolled.
    if (!(event->buttons() & Qt::LeftButton) || !m_leftButtonDown) {
        updateFillPartForPoint(event->position());
        setCursor(cursorForPoint(event->position()));
        return;
    }
    if (m_trackedRatingCell) {
        auto* level = static_cast<SGLevelIndicatorCell*>(m_trackedRatingCell.get());
        level->continueTracking(m_lastDragPoint, mapToContent(event->position()), this);
        m_lastDragPoint = event->position();
        return;
    }
    mouseDraggedTo(event->position(), event->modifiers());
}

// Also called by the autoscroll timer with the saved point, which may lie outside the view. The
// selection is rebuilt from the pressed cell at each call, so dragging back shrinks it again.
void SGTableGridContentView::mouseDraggedTo(const QPointF& viewPoint,
                                            Qt::KeyboardModifiers modifiers)
{
    m_lastDragPoint = viewPoint;
    m_lastDragModifiers = modifiers;
    SGTableGrid* grid = m_grid;
    if (m_mouseDownColumn == kSGNotFound || m_mouseDownRow == kSGNotFound ||
        !grid->allowsMultipleSelection())
        return;
    const QPointF point = mapToContent(viewPoint);
    const qsizetype column = columnAtPoint(point);
    qsizetype row = rowAtPoint(point);
    // The count before rows are added. A row found after adding lies at or beyond it, so the
    // removal further down passes over rows just created.
    const qsizetype rows = grid->numberOfRows();
    const auto source = grid->dataSource();
    const double rowHeight = grid->geometryModel().rowHeight();

    // Ctrl-dragging a fill below the last row asks for the rows the pointer has passed.
    if (modifiers.testFlag(Qt::ControlModifier) && m_isFilling && viewPoint.y() > 0 &&
        row == kSGNotFound && source && source->implements(SGTableGridDataSource::AddRows) &&
        rowHeight > 0) {
        const double endY = double(rows) * rowHeight;
        // Counts the row under the pointer too: with 10 rows of height 20, the rows end at 200,
        // and a pointer at 245 gives 3.25, so 3 rows are added and the pointer is on the last of
        // them.
        const double wanted = std::trunc((point.y() - endY) / rowHeight + 1.0);
        if (wanted >= 1.0) {
            if (source->addRows(grid, qsizetype(wanted))) {
                grid->reloadData();
                row = rowAtPoint(point);
            } else {
                row = kSGNotFound;
            }
        }
    }
    // Coming back above rows this fill added removes them; rows that existed before stay.
    if (m_isFilling && row != kSGNotFound && row < rows && source &&
        source->implements(SGTableGridDataSource::RemoveRows)) {
        // Never below the count at the start of the fill. If the fill began with 10 rows and there
        // are now 13, a pointer on row 10 removes 11 and 12, and one on row 4 removes 10 to 12.
        const qsizetype from = std::max(row + 1, m_numberOfRowsWhenStartingFilling);
        if (from < rows) {
            source->removeRows(grid, qv::IndexSet::withRange(from, rows - from));
            grid->reloadData();
        }
    }

    // Starts from the present anchors, so a direction in which the pointer is over no cell keeps
    // its own.
    int stickyColumn = grid->_stickyColumn();
    int stickyRow = grid->_stickyRow();
    // A fill runs along its column only: the selected column stays, however far sideways the
    // pointer goes.
    if (!m_isFilling && column != kSGNotFound) {
        grid->setSelectedColumnIndexes(rangeBetween(m_mouseDownColumn, column));
        stickyColumn = column < m_mouseDownColumn ? 1 : 0;
    } else if (m_isFilling) {
        stickyColumn = 0;
    }
    // The count is asked for again, since rows may have been added or removed above.
    if (row != kSGNotFound && row < grid->numberOfRows()) {
        grid->setSelectedRowIndexes(rangeBetween(m_mouseDownRow, row));
        stickyRow = row < m_mouseDownRow ? 4 : 3;
    }
    grid->_setStickyColumn(stickyColumn, stickyRow);

    // Passes the neighbour of the pointer's column on the side the drag came from; the flag is
    // true when moving right.
    if (column != kSGNotFound && column > m_mouseDownColumn)
        grid->scrollForFrozenColumnsFromColumn(column - 1, true);
    else if (column != kSGNotFound && column < m_mouseDownColumn)
        grid->scrollForFrozenColumnsFromColumn(column + 1, false);
    update();
}

// Mouse up

void SGTableGridContentView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    mouseUpAt(event->position());
}

void SGTableGridContentView::mouseUpAt(const QPointF& viewPoint)
{
    m_leftButtonDown = false;
    stopAutoscroll();
    if (m_trackedRatingCell) {
        auto* level = static_cast<SGLevelIndicatorCell*>(m_trackedRatingCell.get());
        level->stopTracking(m_lastDragPoint, mapToContent(viewPoint), this, true);
        // Taken off only after stopTracking, so a value reported while tracking stops still
        // reaches updateLevelIndicator. The cell is shared, so the action must not stay on it for
        // later use.
        level->setAction(nullptr);
        m_trackedRatingCell.reset();
    }
    if (m_isFilling) {
        // Read here because the pressed cell is cleared at the end of this method.
        const qsizetype column = m_mouseDownColumn;
        const qsizetype row = m_mouseDownRow;
        m_isFilling = false;
        m_grid->_fillInColumn(column, row, m_numberOfRowsWhenStartingFilling);
        m_grid->viewport()->update();
        m_grid->update();
    }
    setMouseDownCell(kSGNotFound, kSGNotFound);
    update();
}

void SGTableGridContentView::wheelEvent(QWheelEvent* event)
{
    // The frozen columns' wheel scrolls the grid; either way the completion list closes.
    m_grid->contentView()->closeCompletions();
    m_grid->frozenContentView()->closeCompletions();
    // An ignored wheel event goes on to the parent widget.
    event->ignore();
}

void SGTableGridContentView::leaveEvent(QEvent* event)
{
    // During a drag the handle stays, although the pointer may be outside the view.
    if (m_shouldDrawFillPart != 0 && !m_leftButtonDown)
        setShouldDrawFillPart(0);
    QWidget::leaveEvent(event);
}

// Autoscroll

void SGTableGridContentView::startAutoscroll()
{
    // Each timer fires once and sets up the next, about ten times a second while the button is
    // down. Cancelling first leaves one pending timer, even when two presses follow closely.
    m_autoscrollTask.cancel();
    m_autoscrollTask = qv::after(kAutoscrollInterval, this, [this] {
        _timerAutoscrollCallback();
        if (m_leftButtonDown)
            startAutoscroll();
    });
}

void SGTableGridContentView::stopAutoscroll()
{
    m_autoscrollTask.cancel();
    m_autoscrollTask = {};
}

void SGTableGridContentView::_timerAutoscrollCallback()
{
    if (!m_leftButtonDown || m_trackedRatingCell)
        return;
    const QRectF bounds = rect();
    // Nothing to scroll yet, but the timer keeps running, so scrolling begins as soon as the
    // pointer leaves the view.
    if (bounds.contains(m_lastDragPoint))
        return;
    // The step is the distance beyond the edge: 30 pixels below the bottom scrolls by 30 at each
    // tick, so pulling further out scrolls faster.
    double dx = 0.0;
    double dy = 0.0;
    if (m_lastDragPoint.x() < bounds.left())
        dx = m_lastDragPoint.x() - bounds.left();
    else if (m_lastDragPoint.x() >= bounds.right())
        dx = m_lastDragPoint.x() - bounds.right();
    if (m_lastDragPoint.y() < bounds.top())
        dy = m_lastDragPoint.y() - bounds.top();
    else if (m_lastDragPoint.y() >= bounds.bottom())
        dy = m_lastDragPoint.y() - bounds.bottom();
    // The frozen columns do not move sideways, so a drag there scrolls only up and down.
    if (m_frozen)
        dx = 0.0;
    const QPointF before = m_grid->contentOffset();
    m_grid->setContentOffset(before + QPointF(dx, dy));
    // The view point is the same, but after scrolling it maps to other content, so the selection
    // or fill reaches the cells that have come into view.
    mouseDraggedTo(m_lastDragPoint, m_lastDragModifiers);
}

// Fill handle and cursors

void SGTableGridContentView::updateFillPartForPoint(const QPointF& viewPoint)
{
    // 0 draws no handle, 1 the upper one and 2 the lower. mouseDownAt reads the same number to
    // choose the row a fill starts from.
    int part = 0;
    const qv::IndexSet& columns = m_grid->selectedColumnIndexes();
    const qv::IndexSet& rows = m_grid->selectedRowIndexes();
    // A handle needs a single selected column and a first selected cell the grid allows to be
    // filled.
    if (columns.count() == 1 && !rows.isEmpty() &&
        m_grid->_canFillCellAtColumn(columns.firstIndex(), rows.firstIndex())) {
        const QPointF point = mapToContent(viewPoint);
        const QRectF column = rectOfColumn(columns.firstIndex());
        // The selection's middle divides the two: above it the upper handle shows, from it
        // downwards the lower. The pointer need only be in the column, not over the selection.
        if (point.x() >= column.left() && point.x() < column.right())
            part = point.y() < selectionRect().center().y() ? 1 : 2;
    }
    if (part != m_shouldDrawFillPart)
        setShouldDrawFillPart(part);
}

QCursor SGTableGridContentView::cursorForPoint(const QPointF& viewPoint) const
{
    // While filling, the cursor stays the same wherever the pointer goes. The handle is tested
    // next, before the selection, because it overlaps the selection's edge and would otherwise
    // show the arrow on its inner half.
    if (m_isFilling)
        return _cellFillCursor();
    const QPointF point = mapToContent(viewPoint);
    const QRectF handle = computeGrabHandleRect();
    if (!handle.isEmpty() && handle.contains(point))
        return _cellFillCursor();
    if (selectionRect().contains(point))
        return QCursor(Qt::ArrowCursor);
    // Only the height matters here: a group row shows the arrow at any horizontal position.
    const qsizetype row = m_grid->geometryModel().rowAtY(point.y());
    if (row != kSGNotFound && m_grid->_isGroupRow(row))
        return QCursor(Qt::ArrowCursor);
    return _cellSelectionCursor();
}

QImage SGTableGridContentView::_cellSelectionCursorImage()
{
    // Drawn at the first call and kept, so later cursor changes reuse the same image.
    static const QImage image = [] {
        QImage out(20, 20, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        // Both bars are 12 long and 2 thick and cross at (8, 8), the hot spot _cellSelectionCursor
        // uses. Move the two together, or clicks land beside the cross.
        const QRectF vertical(7, 2, 2, 12);
        const QRectF horizontal(2, 7, 12, 2);
        const QRectF outlines[] = {vertical.adjusted(-1, -1, 1, 1),
                                   horizontal.adjusted(-1, -1, 1, 1)};
        // A soft shadow one point below, then the black outline, then the white bars.
        for (const QRectF& r : outlines)
            painter.fillRect(r.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5),
                             QColor(0, 0, 0, 90));
        for (const QRectF& r : outlines)
            painter.fillRect(r, Qt::black);
        painter.fillRect(vertical, Qt::white);
        painter.fillRect(horizontal, Qt::white);
        return out;
    }();
    return image;
}

QCursor SGTableGridContentView::_cellSelectionCursor()
{
    return QCursor(QPixmap::fromImage(_cellSelectionCursorImage()), 8, 8);
}

QCursor SGTableGridContentView::_cellFillCursor()
{
    const QImage image = SGTableGridResources::verticalResizeCursorImage();
    // Without the image, the platform's vertical resize cursor stands in. Otherwise the hot spot
    // is the image's centre.
    if (image.isNull())
        return QCursor(Qt::SizeVerCursor);
    return QCursor(QPixmap::fromImage(image), image.width() / 2, image.height() / 2);
}
