/*
 * Draws a footer cell's right line, its accessory image if it has one, then its title. An empty
 * title leaves out the text but not the line or the image.
 */
#include "SGFooterTextCell.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

void SGFooterTextCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    drawRightLine(painter, frame, view);
    if (!accessoryButtonImage().isNull())
        drawAccessoryImage(painter, accessoryRect(frame));
    drawInteriorWithFrame(painter, textFrame(frame), view);
}

QRectF SGFooterTextCell::titleRect(const QRectF& interior, double titleHeight)
{
    // In an interior 20 high, a title 14 high starts 2 below the top: 3 to centre it, less 1. The
    // width loses the same 6 as the left edge gains, so the right edge stays put.
    return QRectF(interior.left() + 6.0,
                  interior.top() + (interior.height() - titleHeight) * 0.5 - 1.0,
                  interior.width() - 6.0, titleHeight);
}

void SGFooterTextCell::drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget*)
{
    const QString title = attributedTitle();
    if (title.isEmpty())
        return;
    painter->save();
    const double height = QFontMetricsF(effectiveFont()).height();
    drawText(painter, titleRect(frame, height), title);
    painter->restore();
}
