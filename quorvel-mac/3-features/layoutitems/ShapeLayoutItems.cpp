/*
 * Draws the rectangle and the circle of a layout from their stored fill and stroke settings. Both
 * shapes take their geometry from RectangleLayoutItem::shapeRect(), so the area reported by
 * paintedParts() stays in step with what paint() draws. Hit testing works from the item's bounds
 * instead, and so also accepts points in the margin around the shape.
 */
#include "layoutitems/ShapeLayoutItems.h"

#include <cmath>

#include "layoutitems/LayoutToolIcons.h"
#include "model/QVLayoutItem.h"

#include "foundation/Localization.h"

#include <QtGui/QPainter>

namespace {

QColor shapeStrokeColour(const QVLayoutItem& item)
{
    return item.strokeColour().isEmpty() ? QColor(Qt::black) : item.strokeColor();
}

// Fills in a missing name in the model itself; a name already there is kept.
void nameShapeIfUnnamed(const std::shared_ptr<QVLayoutItem>& item, const QString& name)
{
    if (item && item->name().isEmpty())
        item->setName(name);
}

} // namespace

// --- Rectangle ---

RectangleLayoutItem::RectangleLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : LayoutItemView(std::move(layoutItem))
{
    // The accessor is called through this because the parameter of the same name hides it and is
    // null after the move.
    nameShapeIfUnnamed(this->layoutItem(), qv::localized("Rectangle"));
    setDefaultWidth(150);
    setDefaultHeight(28);
    setMinimumWidth(50);
    // A new rectangle may be drawn flat; a stored one keeps some height.
    setMinimumHeight(this->layoutItem() && this->layoutItem()->isNew() ? 2 : 10);
}

QIcon RectangleLayoutItem::icon() const
{
    return LayoutToolIcons::icon(LayoutToolIcons::Rectangle);
}

QRectF RectangleLayoutItem::shapeRect(const QRectF& bounds)
{
    // A default item of 150 by 28 gets a shape of 140 by 18.
    return bounds.adjusted(5, 5, -5, -5);
}

QList<QRectF> RectangleLayoutItem::paintedParts()
{
    const auto& model = layoutItem();
    if (!model)
        return {};
    const QRectF shape = shapeRect(bounds());
    // Half the stroke, rounded up to whole points, with widths below 1 counted as 1: a width of 3
    // gives 2, a width of 1 gives 1.
    const double half = model->isDrawingStroke() ? std::ceil(std::max(model->strokeWidth(), 1.0) / 2) : 0;
    const QRectF outer = shape.adjusted(-half, -half, half, half);
    // A visible fill covers everything inside, so one rectangle is enough. A fully transparent
    // fill counts as none.
    if (model->isDrawingFill() && model->fillColor().alpha() > 0)
        return {outer};
    if (half == 0)
        return {};
    // The four sides of the outline.
    const double w = 2 * half;
    // Each strip straddles an edge of the shape, reaching half a strip to either side; the strips
    // overlap at the corners.
    return {QRectF(outer.left(), outer.top(), outer.width(), w),
            QRectF(outer.left(), outer.bottom() - w, outer.width(), w),
            QRectF(outer.left(), outer.top(), w, outer.height()),
            QRectF(outer.right() - w, outer.top(), w, outer.height())};
}

void RectangleLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    Q_UNUSED(context);
    // The first paint raises the constructor's lower minimum to 12. The flag keeps later paints
    // from setting it again.
    if (!m_painted) {
        m_painted = true;
        setMinimumHeight(12);
    }
    const auto& model = layoutItem();
    if (!model)
        return;
    const QRectF shape = shapeRect(bounds());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (model->isDrawingFill())
        painter.fillRect(shape, model->fillColor());
    if (model->isDrawingStroke()) {
        // The pen is centred on the shape's edge, so half of it falls outside, within the 5 point
        // margin for widths up to 10. The miter join keeps the corners square, where Qt's default
        // would bevel them.
        QPen pen(shapeStrokeColour(*model), float(model->strokeWidth()));
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(shape);
    }
    painter.restore();
}

bool RectangleLayoutItem::isContentsUnderPoint(const QPointF& point) const
{
    QPainterPath path;
    path.addRect(bounds());
    return path.contains(point);
}

// --- Circle ---

CircleLayoutItem::CircleLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : LayoutItemView(std::move(layoutItem))
{
    nameShapeIfUnnamed(this->layoutItem(), qv::localized("Circle"));
    setDefaultWidth(50);
    setDefaultHeight(50);
    setMinimumWidth(50);
    setMinimumHeight(10);
}

QIcon CircleLayoutItem::icon() const
{
    return LayoutToolIcons::icon(LayoutToolIcons::Circle);
}

QList<QRectF> CircleLayoutItem::paintedParts()
{
    return {RectangleLayoutItem::shapeRect(bounds())};
}

void CircleLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    Q_UNUSED(context);
    const auto& model = layoutItem();
    if (!model)
        return;
    const QRectF shape = RectangleLayoutItem::shapeRect(bounds());
    QPainterPath oval;
    oval.addEllipse(shape);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Intersecting keeps the clip set by the caller, such as a page slice in print. It must
    // precede the stroke to cut off its outer half: a stored width of 3 gives a pen of 4, of which
    // 2 show.
    painter.setClipPath(oval, Qt::IntersectClip);
    if (model->isDrawingFill())
        painter.fillPath(oval, model->fillColor());
    if (model->isDrawingStroke()) {
        painter.setPen(QPen(shapeStrokeColour(*model), float(model->strokeWidth()) + 1.0f));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(shape);
    }
    painter.restore();
}

bool CircleLayoutItem::isContentsUnderPoint(const QPointF& point) const
{
    QPainterPath oval;
    // The hit area is larger than the painted oval: in a 50 by 50 item it is 48 across, the oval
    // 40. The corners of the bounds do not count.
    oval.addEllipse(bounds().adjusted(1, 1, -1, -1));
    return oval.contains(point);
}
