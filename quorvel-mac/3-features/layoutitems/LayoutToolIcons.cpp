/*
 * Draws the drawing tools' glyphs as vector shapes and packs them into a QIcon. The icon function
 * reads the application palette and pixel ratio once per call, then has one helper draw the same
 * shape in three sizes and three ink colours. The result holds finished pixmaps, so a later
 * palette change shows only in an icon requested afterwards. The resource name lookup shares
 * nothing with the drawing.
 */
#include "layoutitems/LayoutToolIcons.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>

namespace {

// All shapes use a 16 by 16 grid that is scaled to the wanted side. With side 24 the scale is 1.5,
// so the 1.4 pen comes out 2.1 units wide; at dpr 2 the pixmap holds 48 by 48 pixels.
QPixmap drawToolPixmap(LayoutToolIcons::Tool tool, int side, qreal dpr, const QColor& ink)
{
    QPixmap pixmap(QSize(side, side) * dpr);
    // The ratio must be set before the painter opens, so that it works in logical units. The fill
    // is needed because a new pixmap's contents are undefined.
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(side / 16.0, side / 16.0);
    QPen pen(ink, 1.4);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (tool) {
    case LayoutToolIcons::Arrow: {
        QPainterPath arrow;
        arrow.moveTo(4, 2);
        arrow.lineTo(4, 13);
        arrow.lineTo(7, 10.5);
        arrow.lineTo(9.5, 14.5);
        arrow.lineTo(11, 13.5);
        arrow.lineTo(8.7, 9.7);
        arrow.lineTo(12.5, 9.5);
        arrow.closeSubpath();
        painter.setBrush(ink);
        painter.drawPath(arrow);
        break;
    }
    case LayoutToolIcons::Line: painter.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5)); break;
    case LayoutToolIcons::Circle: painter.drawEllipse(QRectF(2.5, 2.5, 11, 11)); break;
    case LayoutToolIcons::Rectangle: painter.drawRect(QRectF(2.5, 3.5, 11, 9)); break;
    case LayoutToolIcons::Text: {
        QFont font = painter.font();
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case LayoutToolIcons::Image: {
        painter.drawRect(QRectF(1.5, 3.5, 13, 10));
        QPainterPath hills;
        hills.moveTo(2, 13);
        hills.lineTo(6, 8);
        hills.lineTo(9, 11);
        hills.lineTo(11, 9);
        hills.lineTo(14, 13);
        hills.closeSubpath();
        // Set only after the frame is drawn, so the frame stays hollow while the hills and the
        // small disc are filled.
        painter.setBrush(ink);
        painter.drawPath(hills);
        painter.drawEllipse(QPointF(11, 6.5), 1, 1);
        break;
    }
    case LayoutToolIcons::Button: {
        painter.drawRoundedRect(QRectF(1.5, 4.5, 13, 7), 3, 3);
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
        break;
    }
    }
    return pixmap;
}

} // namespace

QIcon LayoutToolIcons::icon(Tool tool)
{
    const QPalette palette = QGuiApplication::palette();
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QIcon icon;
    for (int side : {16, 24, 32}) {
        // Each mode gets its own ink, since the shape is baked into the pixmap and cannot be
        // recoloured later.
        icon.addPixmap(drawToolPixmap(tool, side, dpr, palette.color(QPalette::Active, QPalette::WindowText)),
                       QIcon::Normal);
        icon.addPixmap(drawToolPixmap(tool, side, dpr, palette.color(QPalette::Active, QPalette::HighlightedText)),
                       QIcon::Selected);
        icon.addPixmap(drawToolPixmap(tool, side, dpr, palette.color(QPalette::Disabled, QPalette::WindowText)),
                       QIcon::Disabled);
    }
    return icon;
}

QString LayoutToolIcons::resourceName(Tool tool)
{
    switch (tool) {
    case Arrow: return QStringLiteral("tool-arrowTemplate");
    case Line: return QStringLiteral("tool-lineTemplate");
    case Circle: return QStringLiteral("tool-circleTemplate");
    case Rectangle: return QStringLiteral("tool-squareTemplate");
    case Text: return QStringLiteral("tool-textTemplate");
    case Image: return QStringLiteral("tool-imageTemplate");
    case Button: return QStringLiteral("tool-button");
    }
    // Reached only by a value outside the enum; the result is a null string.
    return {};
}
