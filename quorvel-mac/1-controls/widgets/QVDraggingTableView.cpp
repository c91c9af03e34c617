/*
 * Passes Ctrl+Up and Ctrl+Down to a delegate with the selected rows, and runs row drags with a
 * picture. The keys are first claimed in event as a shortcut override, then acted on in
 * keyPressEvent. For a drag, startDrag has prepareDrag gather the draggable cells, their data and
 * the picture, runs the result, and removes the source rows after a move.
 */
#include "widgets/QVDraggingTableView.h"

#include "widgets/QVDraggingTableDelegate.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QDrag>
#include <QtGui/QKeyEvent>

#include <algorithm>

QVDraggingTableView::QVDraggingTableView(QWidget* parent) : QVTableView(parent) {}

// Counts only rows selected across all their columns; a row with just some cells selected is left
// out.
QList<int> QVDraggingTableView::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool QVDraggingTableView::event(QEvent* event)
{
    // Accepting the override makes Qt send the keys on as an ordinary key press instead of
    // triggering a shortcut.
    if (event->type() == QEvent::ShortcutOverride && m_dragDelegate) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers().testFlag(Qt::ControlModifier) && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            event->accept();
            return true;
        }
    }
    return QVTableView::event(event);
}

void QVDraggingTableView::keyPressEvent(QKeyEvent* event)
{
    const bool command = event->modifiers().testFlag(Qt::ControlModifier);
    if (command && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        if (m_dragDelegate) {
            if (event->key() == Qt::Key_Up)
                m_dragDelegate->didMoveRowsUp(this, selectedRows());
            else
                m_dragDelegate->didMoveRowsDown(this, selectedRows());
        }
        // Accepted even without a delegate, so the base table does not move its current cell.
        event->accept();
        return;
    }
    QVTableView::keyPressEvent(event);
}

QPixmap QVDraggingTableView::rowsPixmap(const QModelIndexList& indexes, QPoint* hotSpot)
{
    QRect area;
    for (const QModelIndex& index : indexes)
        area |= visualRect(index);
    // Only the visible part is pictured. If the dragged cells are all scrolled out of view, the
    // picture is null and the hot spot keeps the caller's value.
    area &= viewport()->rect();
    if (area.isEmpty())
        return {};
    // There is one index per cell, so each row is added once. The list must be filled before grab,
    // which paints the cells at once, and emptied right after.
    for (const QModelIndex& index : indexes)
        if (!m_draggedRows.contains(index.row()))
            m_draggedRows.append(index.row());
    std::sort(m_draggedRows.begin(), m_draggedRows.end());
    const QPixmap picture = viewport()->grab(area);
    m_draggedRows.clear();
    // Keeps the picture under the pointer where the rows were: pointer (50, 70) over an area
    // starting at (0, 60) gives (50, 10). A pointer outside the area gives the top left corner.
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    *hotSpot = area.contains(pointer) ? pointer - area.topLeft() : QPoint();
    return picture;
}

QDrag* QVDraggingTableView::prepareDrag()
{
    if (!model() || !selectionModel())
        return nullptr;
    QModelIndexList indexes;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (model()->flags(index).testFlag(Qt::ItemIsDragEnabled))
            indexes.append(index);
    if (indexes.isEmpty())
        return nullptr;
    // Asked for before the drag object is made, so a model that returns no data leaves nothing to
    // clean up.
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return nullptr;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!m_dragImage.isNull()) {
        // The picture sits half its width right of the pointer, clear of the rows under it.
        drag->setPixmap(m_dragImage);
        drag->setHotSpot(QPoint(-m_dragImage.width() / 2, 0));
    } else {
        QPoint hotSpot;
        drag->setPixmap(rowsPixmap(indexes, &hotSpot));
        drag->setHotSpot(hotSpot);
    }
    return drag;
}

void QVDraggingTableView::startDrag(Qt::DropActions supportedActions)
{
    QDrag* drag = prepareDrag();
    if (!drag)
        return;
    // The view's default action is used only if this drag supports it; otherwise copy, if offered.
    // A default of move with only copy supported becomes copy.
    Qt::DropAction fallback = defaultDropAction();
    if (fallback == Qt::IgnoreAction || !supportedActions.testFlag(fallback))
        fallback = supportedActions.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
    QPointer<QVDraggingTableView> self(this);
    const Qt::DropAction done = drag->exec(supportedActions, fallback);
    const bool toSelf = drag->target() == viewport();
    // Qt deletes the drag object itself once the drag is over.
    if (!self || done != Qt::MoveAction || dragDropOverwriteMode())
        return;
    // As the standard item views do: a finished move takes away the rows still selected, which
    // the drop has re-pointed when it put copies inside this table.
    if (dragDropMode() == InternalMove && !toSelf)
        return;
    const QList<int> rows = selectedRows();
    // Goes from the bottom up so that the remaining numbers stay valid: with rows 2 and 5,
    // removing 2 first would turn 5 into 4.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        model()->removeRow(*it, rootIndex());
}
