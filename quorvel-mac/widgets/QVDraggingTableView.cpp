/*
 * Turns Ctrl+Up and Ctrl+Down into calls on the drag delegate with the selected rows; other keys
 * go to QVTableView.
 */
#include "widgets/QVDraggingTableView.h"

#include "widgets/QVDraggingTableDelegate.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QKeyEvent>

#include <algorithm>

QVDraggingTableView::QVDraggingTableView(QWidget* parent) : QVTableView(parent) {}

QList<int> QVDraggingTableView::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no row order, so the rows are sorted here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void QVDraggingTableView::keyPressEvent(QKeyEvent* event)
{
    // On macOS, Qt by default reports the Command key as ControlModifier.
    const bool command = event->modifiers().testFlag(Qt::ControlModifier);
    if (command && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        if (m_dragDelegate) {
            if (event->key() == Qt::Key_Up)
                m_dragDelegate->didMoveRowsUp(this, selectedRows());
            else
                m_dragDelegate->didMoveRowsDown(this, selectedRows());
        }
        // Accepted even without a delegate, so these keys never reach the base class.
        event->accept();
        return;
    }
    QVTableView::keyPressEvent(event);
}
