#pragma once

#include "layoutitems/LayoutItemView.h"

// The closed drawing objects of a layout. Both draw their shape 5 points inside their bounds
// (the room their handles need), filled and stroked with the stored settings; a missing
// stroke colour strokes in black.

// A rectangle with square corners. A new one may be drawn as flat as 2 points, a stored one
// is at least 10 points tall; once painted, at least 12.
class RectangleLayoutItem : public LayoutItemView
{
    Q_OBJECT
public:
    explicit RectangleLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);

    QString className() const override { return QStringLiteral("RectangleLayoutItem"); }
    QIcon icon() const override;
    // Where the shape is painted: the bounds less 5 points on every side.
    static QRectF shapeRect(const QRectF& bounds);
    // The shape, not the room around it for the handles; of a shape with no fill to see
    // (a new one's is clear), only its outline.
    QList<QRectF> paintedParts() override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    bool isContentsUnderPoint(const QPointF& point) const override;

private:
    bool m_painted = false;
};

// An oval inscribed in the rectangle's shape, clipped to itself, so only the inner half of
// its stroke (the stored width + 1) shows.
class CircleLayoutItem : public LayoutItemView
{
    Q_OBJECT
public:
    explicit CircleLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);

    QString className() const override { return QStringLiteral("CircleLayoutItem"); }
    QIcon icon() const override;
    // The oval's square inside the room for the handles.
    QList<QRectF> paintedParts() override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    bool isContentsUnderPoint(const QPointF& point) const override;
};
