// The headers' mouse: selecting whole columns and rows, resizing, sorting, double clicks,
// arming and starting drags, and the context menu.

#include "SGTableGridHeaderView.h"

#include "SGTableGrid.h"
#include "SGTableGridNotifications.h"

#include "foundation/NotificationCenter.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>

#include <cmath>

// Summary rows stay in; only headings are taken out.
qv::IndexSet SGTableGridHeaderView::nonHeadingRows() const
{
    qv::IndexSet rows = qv::IndexSet::withRange(0, m_grid->numberOfRows());
    for (qsizetype heading : m_grid->groupRows().headingRows())
        rows.removeIndex(heading);
    return rows;
}

qv::IndexSet SGTableGridHeaderView::allColumns() const
{
    return qv::IndexSet::withRange(0, m_grid->numberOfColumns());
}

// Returns the column whose right edge is under the point, which is the column a drag there would
// resize. Row headers have no such edges.
qsizetype SGTableGridHeaderView::resizeColumnAtPoint(const QPointF& point) const
{
    if (m_orientation != Qt::Horizontal)
        return kSGNotFound;
    const qsizetype columns = m_grid->geometryModel().numberOfColumns();
    const QRectF visible = rect();
    // Frozen columns lie over the others: their bands come first.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype c = 0; c < columns; ++c) {
            // Pass 0 looks at frozen columns only and pass 1 at the others. Within a pass the
            // first match wins, so where bands overlap the lower column number is taken.
            if (m_grid->isFrozenColumn(c) != (pass == 0))
                continue;
            const QRectF r = headerRectOfColumn(c);
            const QRectF band(r.x() + r.width() - 2.0, r.y(), kResizeBandWidth, r.height());
            // Skips columns scrolled out of the header.
            if (!band.intersects(visible))
                continue;
            if (point.x() >= band.left() && point.x() < band.right() && point.y() >= band.top() &&
                point.y() < band.bottom())
                return c;
        }
    }
    return kSGNotFound;
}

void SGTableGridHeaderView::mousePressEvent(QMouseEvent* event)
{
    // An ignored event goes on to the parent widget. m_pressed stays unset, so the moves that
    // follow select and resize nothing.
    if (!m_isEditable || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        event->ignore();
        return;
    }
    _mouseDown(event, event->button() == Qt::RightButton, 1);
}

void SGTableGridHeaderView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a double click here and not to mousePressEvent, so the first
    // click has already been handled as a single one.
    if (!m_isEditable || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        event->ignore();
        return;
    }
    _mouseDown(event, event->button() == Qt::RightButton, 2);
}

// Decides what a press means, in a fixed order: group rows, left double clicks, column edges,
// Shift extension, then plain clicks. It records the choice in m_isResizing, m_shouldDragItems and
// m_mouseDownItem, which dragged() and released() act on later.
void SGTableGridHeaderView::_mouseDown(QMouseEvent* event, bool right, int clickCount)
{
    SGTableGrid* grid = m_grid;
    const QPointF point = event->position();
    m_pressed = true;
    m_mouseDownLocation = point;
    // mapTo is given a whole-number point, so the lost fraction is added back: 10.6 is mapped as
    // 11 and then corrected by -0.4.
    const QPointF gridPoint = mapTo(grid, point.toPoint()) + (point - point.toPoint());
    const qsizetype column =
        m_orientation == Qt::Horizontal ? grid->columnAtPoint(gridPoint) : kSGNotFound;
    const qsizetype row = m_orientation == Qt::Vertical ? grid->rowAtPoint(gridPoint) : kSGNotFound;

    // A group row's title selects nothing. m_pressed is already set, so the release is still
    // handled and clears the state.
    if (m_orientation == Qt::Vertical && row != kSGNotFound && row < grid->numberOfRows() &&
        grid->_isGroupRow(row))
        return;
    if (!right && clickCount == 2) {
        doubleClick(point, column, row);
        return;
    }
    // Tested before any selecting, so pressing on a column edge leaves the selection alone.
    // released() needs both m_canResize and m_isResizing to finish the resize.
    m_canResize = resizeColumnAtPoint(point) != kSGNotFound;
    if (m_canResize) {
        m_draggingColumnIndex = resizeColumnAtPoint(point);
        // The starting point for the first distance that dragged() measures.
        m_lastMouseDraggingLocation = point;
        m_isResizing = true;
        setCursor(Qt::SplitHCursor);
        return;
    }

    if (clickCount == 1) {
        const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
        if (shift && grid->allowsMultipleSelection()) {
            // With nothing selected and no column under the pointer, there is neither an anchor
            // nor a target to extend to.
            if (m_orientation == Qt::Horizontal && column == kSGNotFound &&
                grid->selectedColumnIndexes().isEmpty())
                return;
            extendSelection(column, row);
        } else if (m_orientation == Qt::Vertical) {
            m_mouseDownItem = row;
            if (grid->selectedRowIndexes().contains(row) &&
                grid->selectedColumnIndexes().count() == grid->numberOfColumns()) {
                // The row is already wholly selected, so the selection is kept for now. Moving
                // past the threshold drags it, and releasing before that narrows the selection to
                // this row.
                m_shouldDragItems = true;
            } else {
                if (row != kSGNotFound && row < grid->numberOfRows())
                    grid->setSelectedRowIndexes(qv::IndexSet(row));
                else
                    m_mouseDownItem = -1;
                grid->setSelectedColumnIndexes(allColumns());
            }
        } else {
            if (column == kSGNotFound)
                return;
            // Set before the sort test, so dragging sideways can still select a range of columns
            // even where the click itself selects nothing.
            m_mouseDownItem = column;
            if (grid->_sortDirectionForColumn(column) == SGSortDirection::None) {
                // Not sortable: a plain click selects nothing.
            } else if (m_headerCell.hitTest(point, headerRectOfColumn(column)) != 0) {
                grid->sortButtonClickedOnColumn(column);
            } else if (grid->selectedColumnIndexes().contains(column) &&
                       grid->selectedRowIndexes().count() == grid->numberOfRows()) {
                m_shouldDragItems = true;
            } else {
                grid->setSelectedColumnIndexes(qv::IndexSet(column));
                grid->setSelectedRowIndexes(nonHeadingRows());
            }
        }
    } else if (clickCount == 2) {
        // Only a right double click gets here, as a left one has already returned through
        // doubleClick().
        if (m_orientation == Qt::Vertical) {
            m_mouseDownItem = row;
            grid->doubleClickRow(row);
        } else {
            m_mouseDownItem = column;
            grid->doubleClickColumn(column);
        }
    }
    // Skipped by each early return above, so column resizes and left double clicks do not reach
    // it.
    grid->mouseDown();
}

// Stretches the selection from a fixed end, the anchor, to the clicked item. The grid's sticky
// values remember which end is fixed, so a later Shift click can swing to the other side.
void SGTableGridHeaderView::extendSelection(qsizetype column, qsizetype row)
{
    SGTableGrid* grid = m_grid;
    if (m_orientation == Qt::Horizontal) {
        const qsizetype count = grid->numberOfColumns();
        const qv::IndexSet& selected = grid->selectedColumnIndexes();
        // A sticky column of 1 means that the last extension went left, so the right end is the
        // anchor. From column 5, Shift clicking 2 selects 2 to 5 and stores 1; Shift clicking 8
        // then anchors at 5 and selects 5 to 8.
        qsizetype anchor = grid->_stickyColumn() == 1 ? selected.lastIndex() : selected.firstIndex();
        if (anchor == kSGNotFound)
            anchor = column;
        const qsizetype start = std::min(column, anchor);
        // No column under the pointer means extending to the last column. This needs kSGNotFound
        // to be larger than any column number, so that the start above is the anchor: with anchor
        // 2 and 6 columns, the length becomes 4.
        qsizetype length = column == kSGNotFound ? kSGNotFound : std::abs(anchor - column) + 1;
        if (length == kSGNotFound || length > count)
            length = count - start;
        if (length <= 0 || start >= count)
            return;
        grid->setSelectedColumnIndexes(qv::IndexSet::withRange(start, length));
        grid->setSelectedRowIndexes(qv::IndexSet::withRange(0, grid->numberOfRows()));
        grid->_setStickyColumn(column < anchor ? 1 : 0, grid->_stickyRow());
    } else {
        const qsizetype count = grid->numberOfRows();
        if (row == kSGNotFound || count == 0)
            return;
        // A click below the last row counts as one on the last row.
        const qsizetype clicked = std::min(row, count - 1);
        const qv::IndexSet& selected = grid->selectedRowIndexes();
        // Rows use 4 where columns use 1, and 3 where columns use 0.
        qsizetype anchor = grid->_stickyRow() == 4 ? selected.lastIndex() : selected.firstIndex();
        if (anchor == kSGNotFound)
            anchor = clicked;
        const qsizetype start = std::min(clicked, anchor);
        const qsizetype length = std::min(std::abs(anchor - clicked) + 1, count - start);
        grid->setSelectedRowIndexes(qv::IndexSet::withRange(start, length));
        grid->setSelectedColumnIndexes(allColumns());
        // Only the row side changes; the column side is written back as it was.
        grid->_setStickyColumn(grid->_stickyColumn(), clicked < anchor ? 4 : 3);
    }
}

void SGTableGridHeaderView::doubleClick(const QPointF& point, qsizetype column, qsizetype row)
{
    SGTableGrid* grid = m_grid;
    const qsizetype separator = resizeColumnAtPoint(point);
    const auto delegate = grid->delegate();
    // Without a delegate that handles separators, a double click on an edge counts as one on the
    // column itself.
    if (separator != kSGNotFound && delegate &&
        delegate->implements(SGTableGridDelegate::DidDoubleClickSeparator)) {
        delegate->didDoubleClickSeparatorForColumn(grid, separator);
        return;
    }
    if (m_orientation == Qt::Vertical) {
        m_mouseDownItem = row;
        if (row != kSGNotFound && row < grid->numberOfRows())
            grid->doubleClickRow(row);
    } else {
        m_mouseDownItem = column;
        if (column != kSGNotFound)
            grid->doubleClickColumn(column);
    }
}

void SGTableGridHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & (Qt::LeftButton | Qt::RightButton))) {
        // With no button held, a move only updates the cursor to show whether a press here would
        // resize.
        if (!m_isResizing) {
            m_canResize = resizeColumnAtPoint(event->position()) != kSGNotFound;
            setCursor(m_canResize ? Qt::SplitHCursor : Qt::ArrowCursor);
        }
        return;
    }
    dragged(event->position());
}

// Carries on what the press began, tested in this order: a column resize, the drag of an already
// selected item, then selecting a range.
void SGTableGridHeaderView::dragged(const QPointF& point)
{
    SGTableGrid* grid = m_grid;
    if (m_isResizing) {
        // Measured from the previous move and not from the press, so each call passes on only the
        // newest step.
        const double distance = point.x() - m_lastMouseDraggingLocation.x();
        m_lastMouseDraggingLocation = point;
        if (m_draggingColumnIndex == kSGNotFound)
            return;
        // The grid works in content coordinates; frozen columns do not scroll.
        const double offset =
            grid->isFrozenColumn(m_draggingColumnIndex) ? 0.0 : grid->contentOffset().x();
        const double correction =
            grid->resizeColumnWithIndex(m_draggingColumnIndex, float(distance), point.x() + offset);
        const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
        // Moves the reference point by the part the grid did not apply. Going from 200 to 170 with
        // a correction of 10 sets it to 180, so a next move to 175 counts as -5 and not +5.
        m_lastMouseDraggingLocation.rx() += rightToLeft ? -correction : correction;
        // At the narrowest width the column can only grow.
        setCursor(correction != 0.0 ? Qt::SizeHorCursor : Qt::SplitHCursor);
        return;
    }
    if (m_shouldDragItems && m_mouseDownItem >= 0) {
        // Reaching the threshold on either axis is enough to start the drag.
        if (std::abs(point.x() - m_mouseDownLocation.x()) < kDragThreshold &&
            std::abs(point.y() - m_mouseDownLocation.y()) < kDragThreshold)
            return;
        // Both flags change before the grid is called, so a move that arrives during the drag
        // neither starts a second one nor alters the selection.
        m_shouldDragItems = false;
        m_isInDrag = true;
        if (m_orientation == Qt::Horizontal)
            grid->_dragColumnsWithEvent();
        else
            grid->_dragRowsWithEvent();
        // The drag consumed the mouse-up that ended it: the press is over.
        m_isInDrag = false;
        // Clears what released() would otherwise clear.
        m_mouseDownItem = -1;
        m_pressed = false;
        m_mouseDownLocation = QPointF();
        return;
    }
    if (m_mouseDownItem >= 0 && !m_isInDrag) {
        const QPointF gridPoint = mapTo(grid, point.toPoint()) + (point - point.toPoint());
        if (m_orientation == Qt::Horizontal) {
            const qsizetype column = grid->columnAtPoint(gridPoint);
            // Outside the columns the last selected range stays.
            if (column == kSGNotFound)
                return;
            // Works in both directions: pressing on 5 and moving to 2 gives start 2 and length 4,
            // so 2 to 5.
            const qsizetype start = std::min(column, m_mouseDownItem);
            const qsizetype length = std::abs(column - m_mouseDownItem) + 1;
            if (length <= grid->numberOfColumns())
                grid->setSelectedColumnIndexes(qv::IndexSet::withRange(start, length));
        } else {
            const qsizetype row = grid->rowAtPoint(gridPoint);
            if (row == kSGNotFound || row >= grid->numberOfRows())
                return;
            const qsizetype start = std::min(row, m_mouseDownItem);
            const qsizetype length = std::abs(row - m_mouseDownItem) + 1;
            if (length <= grid->numberOfRows())
                grid->setSelectedRowIndexes(qv::IndexSet::withRange(start, length));
        }
    }
}

void SGTableGridHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    // The press was refused, or a drag has already ended it, so there is nothing to finish.
    if (!m_pressed && !m_isResizing) {
        event->ignore();
        return;
    }
    released(event->button() == Qt::RightButton, event->globalPosition());
}

// Ends a resize, or settles a click that did not turn into a drag, and then clears the press
// state.
void SGTableGridHeaderView::released(bool right, const QPointF& globalPoint)
{
    SGTableGrid* grid = m_grid;
    m_pressed = false;
    if (m_canResize && m_isResizing) {
        // The width to report is read from the saved properties after this call, under a key such
        // as C-3 for column 3.
        autoSaveColumnProperties();
        const QVariantMap entry =
            m_columnAutoSaveProperties.value(QStringLiteral("C-%1").arg(m_draggingColumnIndex))
                .toMap();
        m_isResizing = false;
        const auto delegate = grid->delegate();
        // The delegate is not called here; its support for the method only decides whether the
        // notification is posted. Without a saved width the notification carries an empty map.
        if (delegate && delegate->implements(SGTableGridDelegate::DidResizeColumn)) {
            QVariantMap info;
            if (entry.contains(QStringLiteral("AutosavedColumnWidth"))) {
                info.insert(SGTableGridColumnIndexKey, qulonglong(m_draggingColumnIndex));
                info.insert(SGTableGridWidthKey, entry.value(QStringLiteral("AutosavedColumnWidth")));
            }
            qv::NotificationCenter::defaultCenter().post(SGTableGridDidResizeColumnNotification,
                                                         static_cast<const QObject*>(grid), info);
        }
        // The edge may no longer be under the pointer, for instance when the column stopped at its
        // narrowest, so the cursor is worked out again.
        m_canResize = resizeColumnAtPoint(mapFromGlobal(globalPoint)) != kSGNotFound;
        setCursor(m_canResize ? Qt::SplitHCursor : Qt::ArrowCursor);
        // Returning here means that a resize made with the right button opens no context menu.
        return;
    }
    if (m_shouldDragItems && !m_isInDrag && m_mouseDownItem >= 0) {
        // A click on a wholly selected item that did not become a drag narrows to it.
        if (m_orientation == Qt::Horizontal) {
            grid->setSelectedColumnIndexes(qv::IndexSet(m_mouseDownItem));
            grid->setSelectedRowIndexes(nonHeadingRows());
        } else {
            grid->setSelectedRowIndexes(qv::IndexSet(m_mouseDownItem));
            grid->setSelectedColumnIndexes(allColumns());
        }
    }
    m_mouseDownItem = -1;
    m_shouldDragItems = false;
    m_isInDrag = false;
    m_mouseDownLocation = QPointF();
    // Opened on release, once the press state is cleared; popup returns without waiting for a
    // choice.
    if (right && m_contextMenu)
        m_contextMenu->popup(globalPoint.toPoint());
}

void SGTableGridHeaderView::leaveEvent(QEvent* event)
{
    // During a resize the pointer may leave the header while Qt keeps sending it the moves, so the
    // resize state and cursor are kept.
    if (!m_isResizing) {
        m_canResize = false;
        unsetCursor();
    }
    QWidget::leaveEvent(event);
}
