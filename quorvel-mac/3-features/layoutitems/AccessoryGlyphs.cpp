/*
 * Draws the small accessory symbols as vectors, scaled to the rectangle given. icon() runs the
 * same paint() on a transparent pixmap, so both ways of showing a symbol look alike.
 */
#include "layoutitems/AccessoryGlyphs.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>

#include <algorithm>

// The symbol sits centred in a square of 80% of the shorter side: a 22x22 rect gives 17.6, with a
// pen about 1.47 wide. An unknown name draws nothing.
void AccessoryGlyphs::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour)
{
    const double side = std::min(rect.width(), rect.height()) * 0.8;
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour, std::max(1.0, side / 12));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == u"acc-contact") {
        const double head = side * 0.36;
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(box.center().x() - head / 2, box.top() + side * 0.08, head, head));
        QPainterPath body;
        body.moveTo(box.left() + side * 0.15, box.bottom() - side * 0.05);
        // With both control points at half height, the shoulders peak at about 0.61 of the side,
        // just below the head, which ends at 0.44.
        body.cubicTo(box.left() + side * 0.15, box.top() + side * 0.5, box.right() - side * 0.15,
                     box.top() + side * 0.5, box.right() - side * 0.15, box.bottom() - side * 0.05);
        body.closeSubpath();
        painter.drawPath(body);
    } else if (name == u"acc-delete") {
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        const double in = side * 0.32;
        painter.drawLine(QPointF(box.left() + in, box.top() + in), QPointF(box.right() - in, box.bottom() - in));
        painter.drawLine(QPointF(box.right() - in, box.top() + in), QPointF(box.left() + in, box.bottom() - in));
    } else if (name == u"acc-location") {
        QPainterPath pin;
        const double r = side * 0.3;
        const QPointF c(box.center().x(), box.top() + r + 1);
        pin.moveTo(box.center().x(), box.bottom());
        // Starts at the lower right and sweeps 300 degrees counter-clockwise, leaving a 60 degree
        // gap at the bottom. The lines to the tip close it.
        pin.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -60, 300);
        pin.closeSubpath();
        painter.setBrush(colour);
        painter.drawPath(pin);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(c, r * 0.4, r * 0.4);
    } else if (name == u"acc-web") {
        const QRectF globe = box.adjusted(1, 1, -1, -1);
        painter.drawEllipse(globe);
        painter.drawEllipse(QRectF(globe.center().x() - globe.width() / 4, globe.top(), globe.width() / 2,
                                   globe.height()));
        painter.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
    }
    painter.restore();
}

QIcon AccessoryGlyphs::icon(const QString& name)
{
    QPixmap pixmap(44, 44);
    // 44 pixels at ratio 2 make 22 logical units, the size painted below.
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's content is undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The colour is fixed now; a later palette change needs a new icon.
    paint(painter, QRectF(0, 0, 22, 22), name, QGuiApplication::palette().color(QPalette::ButtonText));
    painter.end();
    return QIcon(pixmap);
}
