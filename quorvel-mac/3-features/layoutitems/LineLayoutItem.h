#pragma once

#include "layoutitems/LayoutItemView.h"

// A straight line drawn on a layout, also the look of a form's section fields. Its bounds
// alone lose which way it runs, so two flags keep that (pointsRight: the begin point has the
// smaller x; pointsDown: the smaller y) and the stored item keeps both end points as point
// texts, rewritten whenever the bounds change. It is stroked only, never filled; its two
// handles are its end points. Main thread only.
class LineLayoutItem : public LayoutItemView
{
    Q_OBJECT
public:
    explicit LineLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);

    QString className() const override { return QStringLiteral("LineLayoutItem"); }
    QIcon icon() const override;
    bool canSetDrawingFill() const override { return false; }
    bool canSetDrawingStroke() const override { return true; }

    bool pointsRight() const { return m_pointsRight; }
    bool pointsDown() const { return m_pointsDown; }
    QPointF beginPoint() const;
    QPointF endPoint() const;
    // The bounds spanned by two points, and which way the line runs between them (strictly
    // smaller coordinates at the begin point).
    static QRectF boundsWithBeginPoint(const QPointF& begin, const QPointF& end, bool* right,
                                       bool* down);

    // The base's bounds, then both stored point texts from the new end points.
    void setBounds(const QRectF& bounds) override;
    void setInitialBounds(const QPointF& begin, const QPointF& end);
    void setBeginPoint(const QPointF& point);
    void setEndPoint(const QPointF& point);

    QPainterPath bezierPathForDrawing() const override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    int creationSizingHandle() const override { return 2; }
    bool isContentsUnderPoint(const QPointF& point) const override;
    QList<int> handles() const override { return {1, 2}; }
    int handleUnderPoint(const QPointF& point) const override;
    // Moves one end; with Shift a line more than 10 points wide turns horizontal, else one
    // more than 10 points tall turns vertical. No minimum size.
    int resizeByMovingHandle(int handle, Qt::KeyboardModifiers modifiers,
                             const QPointF& point) override;
    void paintHandles(QPainter& painter) const override;

private:
    bool m_pointsRight = false;
    bool m_pointsDown = false;
};
