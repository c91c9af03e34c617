// The selection outline, the handles and their cursors. Painted by the host after the item,
// never for paper.
#include "layoutitems/LayoutItemView.h"

#include "model/QVLayoutConstants.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

namespace {

QColor outlineColour()
{
    return QColor::fromRgbF(0.488f, 0.618f, 1.0f, 1.0f);
}

} // namespace

void LayoutItemView::paintHandle(QPainter& painter, const QPointF& centre)
{
    const double half = QVSKTGraphicHandleHalfWidth;
    const QRectF square(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    const QRectF oval = square.adjusted(0.5, 0.5, -0.5, -0.5);
    // Light at the bottom, lighter at the top: readable on white paper and on a dark theme.
    QLinearGradient gradient(oval.bottomLeft(), oval.topLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.795f, 0.795f, 0.795f));
    gradient.setColorAt(1, Qt::white);
    painter.setBrush(gradient);
    QPen pen(Qt::black, 1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawEllipse(oval);
}

void LayoutItemView::paintHandles(QPainter& painter) const
{
    const QRectF r = bounds();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen outline(outlineColour(), 1);
    outline.setCosmetic(true);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    for (int handle : handles())
        paintHandle(painter, handleCentre(r, handle));
    painter.restore();
}

Qt::CursorShape LayoutItemView::cursorForHandle(int handle)
{
    switch (handle) {
    case 1:
    case 8: return Qt::SizeFDiagCursor;
    case 3:
    case 6: return Qt::SizeBDiagCursor;
    case 2:
    case 7: return Qt::SizeVerCursor;
    case 4:
    case 5: return Qt::SizeHorCursor;
    default: return Qt::ArrowCursor;
    }
}
