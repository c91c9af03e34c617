/*
 * Keeps a straight line as a bounds rectangle plus two direction flags and derives both end points
 * from them on demand. Every change of an end point goes through boundsWithBeginPoint, which
 * updates the flags, and then through setBounds, which stores the rectangle and rewrites the point
 * texts in the model. Painting, hit testing and handle dragging all read the derived end points,
 * so the flags must be right before the bounds are set.
 */
#include "layoutitems/LineLayoutItem.h"

#include "layoutitems/LayoutToolIcons.h"
#include "model/QVLayoutItem.h"

#include "foundation/Localization.h"

#include <QtGui/QPainter>

#include <cmath>

LineLayoutItem::LineLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : LayoutItemView(std::move(layoutItem))
{
    setDefaultWidth(20);
    setDefaultHeight(0);
    // Zero minimums let a line be exactly horizontal or vertical, which means a rectangle without
    // height or width.
    setMinimumWidth(0);
    setMinimumHeight(0);
    const auto& model = this->layoutItem();
    if (!model)
        return;
    if (model->name().isEmpty())
        model->setName(qv::localized("Line"));
    // The stored points say which way the line runs; the bounds alone cannot.
    const QString begin = model->lineBeginPoint();
    const QString end = model->lineEndPoint();
    // Only the flags are taken here; the returned rectangle is ignored. If either text is empty
    // both flags stay false, and the line runs from the bottom right to the top left corner.
    if (!begin.isEmpty() && !end.isEmpty())
        boundsWithBeginPoint(QVLayoutItem::pointFromString(begin), QVLayoutItem::pointFromString(end),
                             &m_pointsRight, &m_pointsDown);
}

QIcon LineLayoutItem::icon() const
{
    return LayoutToolIcons::icon(LayoutToolIcons::Line);
}

// With bounds at (10, 20), 30 wide and 40 tall, pointsRight true and pointsDown false, the line
// begins at (10, 60) and ends at (40, 20).
QPointF LineLayoutItem::beginPoint() const
{
    const QRectF r = bounds();
    return {m_pointsRight ? r.x() : r.x() + r.width(), m_pointsDown ? r.y() : r.y() + r.height()};
}

QPointF LineLayoutItem::endPoint() const
{
    const QRectF r = bounds();
    return {m_pointsRight ? r.x() + r.width() : r.x(), m_pointsDown ? r.y() + r.height() : r.y()};
}

// Either flag pointer may be null. Equal coordinates give false, which does no harm because that
// side of the rectangle is then zero and both corners coincide.
QRectF LineLayoutItem::boundsWithBeginPoint(const QPointF& begin, const QPointF& end, bool* right,
                                            bool* down)
{
    if (right)
        *right = begin.x() < end.x();
    if (down)
        *down = begin.y() < end.y();
    return {std::min(begin.x(), end.x()), std::min(begin.y(), end.y()),
            std::abs(begin.x() - end.x()), std::abs(begin.y() - end.y())};
}

void LineLayoutItem::setBounds(const QRectF& bounds)
{
    // The base must take the new bounds first, because the end points written below are computed
    // from them. The flags are untouched, so moving or resizing the rectangle keeps the line's
    // direction.
    LayoutItemView::setBounds(bounds);
    if (const auto& model = layoutItem()) {
        model->setLineBeginPoint(QVLayoutItem::stringFromPoint(beginPoint()));
        model->setLineEndPoint(QVLayoutItem::stringFromPoint(endPoint()));
    }
}

void LineLayoutItem::setInitialBounds(const QPointF& begin, const QPointF& end)
{
    // The argument is evaluated before setBounds runs, so the flags are already new when the point
    // texts are written.
    setBounds(boundsWithBeginPoint(begin, end, &m_pointsRight, &m_pointsDown));
}

void LineLayoutItem::setBeginPoint(const QPointF& point)
{
    // Copied before the call, since the end point is derived from the very bounds and flags that
    // are about to change.
    const QPointF end = endPoint();
    setBounds(boundsWithBeginPoint(point, end, &m_pointsRight, &m_pointsDown));
}

void LineLayoutItem::setEndPoint(const QPointF& point)
{
    const QPointF begin = beginPoint();
    setBounds(boundsWithBeginPoint(begin, point, &m_pointsRight, &m_pointsDown));
}

QPainterPath LineLayoutItem::bezierPathForDrawing() const
{
    QPainterPath path(beginPoint());
    path.lineTo(endPoint());
    return path;
}

void LineLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    Q_UNUSED(context);
    const auto& model = layoutItem();
    // A line is nothing but its stroke: with the stroke switched off nothing is drawn.
    if (!model || !model->isDrawingStroke())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Without a stroke colour the line is black, as the other shapes are; otherwise it could
    // not be seen at all.
    const QColor colour = model->strokeColour().isEmpty() ? QColor(Qt::black) : model->strokeColor();
    QPen pen(colour, float(model->strokeWidth()));
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(beginPoint(), endPoint());
    painter.restore();
}

// Tests the vertical distance to the line, not the perpendicular one, within half the stroke plus
// 8. With stroke width 2 the tolerance is 9: on a line from (0, 0) to (100, 50), the point (40,
// 25) is 5 below the line's y of 20 and hits.
bool LineLayoutItem::isContentsUnderPoint(const QPointF& p) const
{
    const float sw = float(layoutItem() ? layoutItem()->strokeWidth() : 1);
    const QRectF r = bounds();
    const float tolerance = sw * 0.5f + 8.0f;
    const QPointF b = beginPoint();
    const QPointF e = endPoint();
    // A line whose ends meet is a point: hit within the tolerance of it.
    if (r.width() == 0 && r.height() == 0)
        return std::abs(p.x() - b.x()) <= tolerance && std::abs(p.y() - b.y()) <= tolerance;
    // A flat rectangle would accept no point at all, so a horizontal or vertical line gets a band
    // around it. The tolerance checks further down still narrow that band.
    QRectF hit = r;
    if (r.height() == 0)
        hit = QRectF(r.x(), r.y() - (sw + 10), r.width(), sw + 20);
    else if (r.width() == 0)
        hit = QRectF(r.x() - (sw + 10), r.y(), sw + 20, r.height());
    if (!(p.x() >= hit.left() && p.x() <= hit.right() && p.y() >= hit.top() && p.y() < hit.bottom()))
        return false;
    const double dx = e.x() - b.x();
    // A vertical line has no slope, and this also keeps the division below from dividing by zero.
    if (dx == 0)
        return std::abs(p.x() - b.x()) <= tolerance;
    return std::abs((p.x() - b.x()) * (e.y() - b.y()) / dx - (p.y() - b.y())) <= tolerance;
}

// Returns 0 when neither end is hit. Where both ends are within reach the begin point wins.
int LineLayoutItem::handleUnderPoint(const QPointF& point) const
{
    if (isHandleAtPoint(beginPoint(), point))
        return 1;
    if (isHandleAtPoint(endPoint(), point))
        return 2;
    return 0;
}

int LineLayoutItem::resizeByMovingHandle(int handle, Qt::KeyboardModifiers modifiers,
                                         const QPointF& point)
{
    if (handle != 1 && handle != 2)
        return handle;
    const QPointF begin = beginPoint();
    const QPointF end = endPoint();
    // Shift straightens the line against the end that stays.
    const QPointF fixed = handle == 2 ? begin : end;
    QPointF p = point;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        // The extents are those before the move. Dragging handle 2 of a line from (0, 0) to (50,
        // 30) to (60, 40) with Shift gives the end (60, 0). A line of at most 10 points both ways
        // follows the pointer freely.
        if (std::abs(begin.x() - end.x()) > 10)
            p.setY(fixed.y());
        else if (std::abs(begin.y() - end.y()) > 10)
            p.setX(fixed.x());
    }
    if (handle == 2)
        setEndPoint(p);
    else
        setBeginPoint(p);
    // The number stays valid even when one end is dragged past the other, because the flags turn
    // over instead of the handles swapping.
    return handle;
}

void LineLayoutItem::paintHandles(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintHandle(painter, beginPoint());
    paintHandle(painter, endPoint());
    painter.restore();
}
