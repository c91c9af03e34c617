#include "layoutitems/ShapeLayoutItems.h"

#include "layoutitems/LayoutToolIcons.h"
#include "model/QVLayoutItem.h"

#include "foundation/Localization.h"

#include <QtGui/QPainter>

namespace {

QColor shapeStrokeColour(const QVLayoutItem& item)
{
    return item.strokeColour().isEmpty() ? QColor(Qt::black) : item.strokeColor();
}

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
    return bounds.adjusted(5, 5, -5, -5);
}

void RectangleLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    Q_UNUSED(context);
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
    oval.addEllipse(bounds().adjusted(1, 1, -1, -1));
    return oval.contains(point);
}
