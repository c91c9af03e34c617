#include "widgets/QVBatchedTableView.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QResizeEvent>

QVBatchedTableView::QVBatchedTableView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setUniformItemSizes(false);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(false);
    setSpacing(0);
}

void QVBatchedTableView::resizeEvent(QResizeEvent* event)
{
    const int width = viewport()->width();
    if (width != m_lastWidth) {
        m_lastWidth = width;
        emit widthChanged(width);
    }
    QListView::resizeEvent(event);
}

void QVBatchedTableView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        emit paletteChanged();
        viewport()->update();
    }
}

void QVBatchedTableView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    emit contextMenuRequestedForRow(index.isValid() ? index.row() : -1, event->globalPos());
    event->accept();
}
