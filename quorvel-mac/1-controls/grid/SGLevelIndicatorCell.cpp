/*
 * Draws a number as stars and dots or as a filled bar, and turns mouse positions into such
 * numbers. startTrackingAt stores the cell frame in g_trackingFrame, which continueTracking and
 * stopTracking then rely on; all three change the value through updateValueForPoint, which also
 * calls the action. The action can therefore run many times in one drag. Drawing and tracking both
 * take their extent from drawingRectForBounds, so they work over the same width.
 */
#include "SGLevelIndicatorCell.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMarkWidth = 13.0;
// Starts out empty, which gives updateValueForPoint a width of 0, so points are ignored until a
// frame has been set.
QRectF g_trackingFrame;

QPainterPath starPath(const QRectF& box)
{
    QPainterPath path;
    const QPointF c = box.center();
    const double outer = std::min(box.width(), box.height()) / 2.0;
    const double inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        // The ten corners lie 36 degrees apart and begin at the top, since y grows downwards. Even
        // corners are the tips, odd ones the notches between them.
        const double angle = -M_PI / 2.0 + i * M_PI / 5.0;
        const double r = (i % 2) ? inner : outer;
        const QPointF p(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace

SGLevelIndicatorCell::SGLevelIndicatorCell(Style style) : m_style(style) {}

double SGLevelIndicatorCell::doubleValue() const
{
    bool ok = false;
    const double v = objectValue().toDouble(&ok);
    // Text that is no number, NaN and infinity all read as the minimum. The inner max keeps the
    // upper bound from falling below the lower, for which std::clamp is undefined: a minimum of 5
    // with a maximum of 3 gives 5.
    return ok && std::isfinite(v) ? std::clamp(v, m_minimum, std::max(m_minimum, m_maximum))
                                  : m_minimum;
}

QRectF SGLevelIndicatorCell::drawingRectForBounds(const QRectF& frame) const
{
    QRectF rect = frame.translated(4.0, -2.0);
    if (m_style == Style::Rating || m_style == Style::DiscreteCapacity) {
        // The default range of 0 to 5 gives 5 marks and a width of 65. A frame 50 wide allows only
        // 42, so each mark shrinks to 8.4. A range without extent still gets one mark.
        const double marks = std::max(1.0, std::ceil(m_maximum - m_minimum));
        rect.setWidth(std::min(marks * kMarkWidth, std::max(0.0, frame.width() - 8.0)));
    } else {
        rect.setWidth(std::max(0.0, frame.width() - 8.0));
    }
    return rect;
}

void SGLevelIndicatorCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    const QRectF rect = drawingRectForBounds(frame);
    const QPalette palette = view ? view->palette() : QApplication::palette();
    const double span = m_maximum - m_minimum;
    // A range without extent shows an empty bar instead of dividing by zero.
    const double level = span > 0 ? (doubleValue() - m_minimum) / span : 0.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_style == Style::Rating) {
        const int marks = int(std::max(1.0, std::ceil(span)));
        const double width = rect.width() / marks;
        const double value = doubleValue() - m_minimum;
        for (int i = 0; i < marks; ++i) {
            const QRectF box(rect.left() + i * width, rect.center().y() - width / 2.0 + 1.0,
                             width, width);
            const QPainterPath star = starPath(box.adjusted(1, 1, -1, -1));
            // Marks count from 0, so a value of 3 fills marks 0, 1 and 2. No mark is filled in
            // part: 2.5 fills the same three.
            if (i < value) {
                painter->fillPath(star, palette.color(QPalette::Text));
            } else {
                // Empty marks show as small dots, as a rating does.
                painter->setBrush(palette.color(QPalette::PlaceholderText));
                painter->setPen(Qt::NoPen);
                painter->drawEllipse(box.center(), 1.5, 1.5);
            }
        }
    } else {
        const QRectF bar(rect.left(), rect.center().y() - 4.0, rect.width(), 8.0);
        painter->setPen(palette.color(QPalette::Mid));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(bar);
        painter->fillRect(QRectF(bar.left(), bar.top(), bar.width() * level, bar.height()),
                          palette.color(QPalette::Highlight));
    }
    painter->restore();
    drawRightLine(painter, frame, view);
    drawBottomLine(painter, frame, view);
}

QRectF SGLevelIndicatorCell::trackingFrame()
{
    return g_trackingFrame;
}

void SGLevelIndicatorCell::setTrackingFrame(const QRectF& frame)
{
    g_trackingFrame = frame;
}

bool SGLevelIndicatorCell::startTrackingAt(const QPointF& point, QWidget* view,
                                           const QRectF& frame)
{
    // The view and the frame are kept even when the cell is not editable; the value and the action
    // are then left alone, and false tells the caller so.
    m_controlView = view;
    g_trackingFrame = frame;
    if (!m_editable)
        return false;
    updateValueForPoint(point);
    return true;
}

bool SGLevelIndicatorCell::continueTracking(const QPointF&, const QPointF& point, QWidget*)
{
    updateValueForPoint(point);
    return true;
}

void SGLevelIndicatorCell::stopTracking(const QPointF&, const QPointF& point, QWidget*, bool)
{
    updateValueForPoint(point);
}

void SGLevelIndicatorCell::updateValueForPoint(const QPointF& point)
{
    // The frame is the shared one, but the style and range that shape the rectangle are this
    // cell's own.
    const QRectF rect = drawingRectForBounds(g_trackingFrame);
    if (rect.width() <= 0)
        return;
    // Right to left, the distance is measured from the right edge. A drag beyond either end gives
    // a fraction below 0 or above 1, which the clamp below brings back into range.
    const double fraction = m_direction == Qt::RightToLeft
                                ? (rect.right() - point.x()) / rect.width()
                                : (point.x() - rect.left()) / rect.width();
    double value = m_minimum + (m_maximum - m_minimum) * fraction;
    // Rounding up picks the mark under the pointer. With 5 marks from 4 to 69, a point at 35 gives
    // 2.38 and so 3; a point on the left edge gives 0, which is how a drag empties the rating.
    if (m_style == Style::DiscreteCapacity || m_style == Style::Rating)
        value = std::ceil(value);
    value = std::clamp(value, m_minimum, std::max(m_minimum, m_maximum));
    // Stored before the action is called, so an action that reads the cell finds the new value.
    setObjectValue(value);
    if (m_action)
        m_action(QVariant(value));
}
