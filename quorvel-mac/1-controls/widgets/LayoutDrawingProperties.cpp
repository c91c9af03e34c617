/*
 * Turns the stored look into painting, with defaults standing in for colours and measures that
 * were not set. The border and the guide restore the painter afterwards but the fill does not, so
 * a caller that wants its old clip back must save the painter first.
 */
#include "widgets/LayoutDrawingProperties.h"

#include <QtCore/QRectF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

QColor LayoutDrawingProperties::effectiveBorderColour() const
{
    return borderColour.isValid() ? borderColour : QColor(Qt::gray);
}

QColor LayoutDrawingProperties::effectiveFillColour() const
{
    return fillColour.isValid() ? fillColour : QColor(Qt::white);
}

void LayoutDrawingProperties::drawBorderAndFill(QPainter& painter, const QRectF& frame,
                                                bool bordered) const
{
    const double r = cornerRadiusValue();
    if (bordered && isDrawingStroke) {
        painter.save();
        // A width of 0 makes a cosmetic pen, one pixel wide at any scale.
        painter.setPen(QPen(effectiveBorderColour(), strokeWidthValue()));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), r, r);
        painter.restore();
    }
    if (isDrawingFill) {
        QPainterPath clip;
        // A border radius of 5 gives the fill 4; square corners give it |0 - 1| = 1.
        const double inner = std::abs(r - 1);
        clip.addRoundedRect(frame.adjusted(2, 2, -2, -2), inner, inner);
        // Intersecting keeps a clip the caller has already set.
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(frame, effectiveFillColour());
    }
}

QColor LayoutDrawingProperties::guideColour()
{
    return QColor::fromRgbF(0.104f, 0.386f, 0.901f, 1.0f);
}

void LayoutDrawingProperties::drawBaselineGuide(QPainter& painter, double width, double y)
{
    painter.save();
    QPen pen(guideColour(), 1.0);
    pen.setDashPattern({6.0, 3.0});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing, false); // one crisp row, not two faint ones
    painter.drawLine(QPointF(0, y), QPointF(width, y));
    painter.restore();
}

double LayoutDrawingProperties::baselineFor(double cellHeight, double descender)
{
    // A positive descender counts as zero. A cell 22 high with descender -4.2 gives 22 - 3 - 4.2 =
    // 14.8, rounded up to 15.
    const float d = std::min(0.0f, static_cast<float>(descender));
    return std::ceil(static_cast<float>(cellHeight) - 3.0f + d);
}
