/*
 * Configures a batched list and keeps the row last scrolled to in view while layout goes on.
 * scrollTo() stores the row and its hint; reveal() scrolls there, or marks itself pending while
 * the row has no rectangle, and doItemsLayout() and timerEvent() call it again. Moving the scroll
 * bar or the wheel forgets the row.
 */
#include "widgets/QVBatchedTableView.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QResizeEvent>
#include <QtCore/QTimerEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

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
    // The user moving the list lets go of the row kept in view.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        // actionTriggered comes from user actions and not from setValue(), so the scrolls made by
        // reveal() do not clear the row.
        m_keptInView = QPersistentModelIndex();
        m_revealPending = false;
    });
}

void QVBatchedTableView::resizeEvent(QResizeEvent* event)
{
    const int width = viewport()->width();
    // Height changes alone send nothing; the first resize does, as m_lastWidth starts at -1.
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

void QVBatchedTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    m_keptInView = index;
    m_keptInViewHint = hint;
    reveal();
}

void QVBatchedTableView::reveal()
{
    m_revealPending = false;
    if (!m_keptInView.isValid())
        return;
    if (visualRect(m_keptInView).isEmpty()) {
        m_revealPending = true; // not laid out yet: a later batch reaches it
        return;
    }
    QListView::scrollTo(m_keptInView, m_keptInViewHint);
}

void QVBatchedTableView::doItemsLayout()
{
    QListView::doItemsLayout();
    reveal();
}

void QVBatchedTableView::timerEvent(QTimerEvent* event)
{
    // The batched layout goes on in timer events; each may have reached the kept row.
    QListView::timerEvent(event);
    // Other timers of the view pass through here too, so only a pending row is revealed, not one
    // already reached.
    if (m_revealPending)
        reveal();
}

void QVBatchedTableView::wheelEvent(QWheelEvent* event)
{
    // Let go before the base class scrolls, so that a layout on the way cannot pull the list back.
    m_keptInView = QPersistentModelIndex();
    m_revealPending = false;
    QListView::wheelEvent(event);
}
