/*
 * Paints its own background and then lets QLineEdit draw the text over it, which is why the frame
 * is off and the base colour transparent in every palette group. One path from backgroundPath
 * serves as the fill, the clip of the shadow and the outline.
 */
#include "widgets/ITSearchFieldCell.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

ITSearchFieldCell::ITSearchFieldCell(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setClearButtonEnabled(true);
    // The field is always white, so its text is always dark.
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, Qt::transparent);
        colours.setColor(group, QPalette::Text, QColor(20, 20, 20));
        colours.setColor(group, QPalette::PlaceholderText, QColor(128, 128, 128));
    }
    colours.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
    setPalette(colours);
    setTextMargins(6, 0, 4, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

QPainterPath ITSearchFieldCell::backgroundPath(const QRectF& bounds)
{
    const QRectF r = bounds.adjusted(1, 0.5, -1, -0.5);
    const double radius = 10;
    QPainterPath path;
    path.moveTo(r.topLeft());
    // Top right and bottom right quarter circles, square on the left.
    path.lineTo(r.right() - radius, r.top());
    // Bounds of 100 by 22 put the right edge at 99, so this arc runs clockwise from (89, 0.5) to
    // (99, 10.5).
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom() - radius);
    path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0,
               -90);
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
}

void ITSearchFieldCell::drawBackgroundInRect(QPainter& painter, const QRectF& bounds)
{
    const QPainterPath shape = backgroundPath(bounds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, Qt::white);

    // The inner shadow: the band outside the shape, blurred by layering strokes and moved
    // down a point, seen through the shape.
    painter.setClipPath(shape);
    const QPainterPath shifted = shape.translated(0.1, 1.1);
    // The strokes are 6, 4 and 2 wide, each at alpha 18. All three overlap next to the line and
    // only the widest reaches 3 points from it, so the shadow fades inwards.
    for (int step = 0; step < 3; ++step) {
        const double width = 2.0 * (3 - step);
        painter.strokePath(shifted, QPen(QColor(0, 0, 0, int(255 * 0.22 / 3)), width));
    }
    // With the clip still on, the outline would lose its outer half.
    painter.setClipping(false);

    painter.strokePath(shape, QPen(QColor::fromRgbF(0.29f, 0.29f, 0.29f), kOutlineWidth));
    painter.restore();
}

void ITSearchFieldCell::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before QLineEdit opens its own, as a widget can have
        // only one active painter.
        QPainter painter(this);
        drawBackgroundInRect(painter, QRectF(rect()));
    }
    QLineEdit::paintEvent(event);
}
