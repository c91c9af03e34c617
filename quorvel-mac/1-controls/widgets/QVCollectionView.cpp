/*
 * Adds two layers to an icon list: a highlight painted under the items while a drag from elsewhere
 * is over it, and a dashed placeholder painted over the empty list. The drag handlers switch
 * m_shouldDrawBorder, and paintEvent reads it.
 */
#include "widgets/QVCollectionView.h"

#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

QVCollectionView::QVCollectionView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setAcceptDrops(true);
}

bool QVCollectionView::isEmpty() const
{
    return !model() || model()->rowCount(rootIndex()) == 0;
}

QRectF QVCollectionView::placeholderRect(const QSize& size)
{
    // Inset by 2 so the 2-wide outline, half of it outside the path, stays in view: 100 by 60
    // gives 96 by 56 at (2, 2).
    return {2, 2, size.width() - 4.0, size.height() - 4.0};
}

void QVCollectionView::setShouldDrawBorder(bool draw)
{
    if (m_shouldDrawBorder == draw)
        return;
    m_shouldDrawBorder = draw;
    viewport()->update();
}

void QVCollectionView::paintEvent(QPaintEvent* event)
{
    // The highlight lies under the items, as a background would.
    if (m_shouldDrawBorder) {
        // This painter must end with its block: QListView::paintEvent opens its own on the
        // viewport, which takes one painter at a time.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(viewport()->rect()), 4, 4);
        painter.fillPath(path, QColor::fromRgbF(0.793f, 0.866f, 0.965f));
    }
    QListView::paintEvent(event);
    if (!isEmpty())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(placeholderRect(viewport()->size()), 4, 4);
    painter.fillPath(path, QColor::fromRgbF(0.973f, 0.973f, 0.973f));
    QPen dashes(QColor::fromRgbF(0.047f, 0.349f, 0.6f, 0.4f), 2);
    dashes.setDashPattern({3, 1, 3, 1}); // 6, 2 points at a 2-point width
    painter.setPen(dashes);
    painter.drawPath(path);
}

void QVCollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    QListView::dragEnterEvent(event);
    // Moving its own items about is not a drop from outside: no highlight for those.
    setShouldDrawBorder(event->source() != this);
    // Set after the base call, so it replaces whatever answer that gave.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void QVCollectionView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QListView::dragLeaveEvent(event);
    setShouldDrawBorder(false);
}

void QVCollectionView::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the highlight has to go here as well.
    setShouldDrawBorder(false);
    QListView::dropEvent(event);
}
