/*
 * Draws a pick-list value as text with an arrow at its right. The arrow and the lines come first,
 * then the text in the part of the frame that interiorRect leaves beside the arrow.
 */
#include "SGPopupButtonCell.h"

#include "SGTableGridResources.h"

#include <QtGui/QPainter>

SGPopupButtonCell::SGPopupButtonCell(const QString& text) : SGTableGridCell(text) {}

QRectF SGPopupButtonCell::arrowRect(const QRectF& frame)
{
    // In a frame 100 by 20 the arrow spans 87 to 94 across and 4 to 15 down.
    // SGFooterPopupButtonCell places its title by this rectangle too.
    return QRectF(frame.right() - 13.0, frame.top() + frame.height() / 2.0 - 6.0, 7.0, 11.0);
}

QRectF SGPopupButtonCell::interiorRect(const QRectF& frame)
{
    // A frame 100 wide gives text from 4 to 82, which ends 5 before the arrow.
    return QRectF(frame.left() + 4.0, frame.top() + 1.0, frame.width() - 22.0,
                  frame.height() - 2.0);
}

void SGPopupButtonCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    const QImage arrow =
        m_arrowImage.isNull() ? SGTableGridResources::popupIndicatorImage(false) : m_arrowImage;
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(arrowRect(frame), arrow);
    painter->restore();
    drawRightLine(painter, frame, view);
    drawBottomLine(painter, frame, view);
    drawInteriorWithFrame(painter, interiorRect(frame), view);
}
