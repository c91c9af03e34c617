#include "widgets/QVDraggingTableView.h"

#include <QtCore/QItemSelection>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>

QVDraggingTableView::QVDraggingTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    verticalHeader()->hide();
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(24);
}

qv::IndexSet QVDraggingTableView::selectedRowIndexes() const
{
    qv::IndexSet rows;
    if (selectionModel())
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.addIndex(index.row());
    return rows;
}

void QVDraggingTableView::selectRowIndexes(const qv::IndexSet& rows)
{
    if (!model() || !selectionModel())
        return;
    QItemSelection selection;
    const int columns = std::max(1, model()->columnCount());
    for (const qsizetype row : rows.toList())
        if (row >= 0 && row < model()->rowCount())
            selection.select(model()->index(int(row), 0), model()->index(int(row), columns - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty() && rows.firstIndex() < model()->rowCount())
        selectionModel()->setCurrentIndex(model()->index(int(rows.firstIndex()), 0), QItemSelectionModel::NoUpdate);
}

void QVDraggingTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Up) {
            emit didMoveRowsUp(selectedRowIndexes());
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Down) {
            emit didMoveRowsDown(selectedRowIndexes());
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void QVDraggingTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTableView::dragEnterEvent(event);
}

void QVDraggingTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTableView::dragMoveEvent(event);
}

void QVDraggingTableView::dropEvent(QDropEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTableView::dropEvent(event);
}
