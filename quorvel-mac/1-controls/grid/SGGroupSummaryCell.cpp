/*
 * Draws a summary row's lines, then its text in a frame 6 narrower, without the accessory image
 * that the footer text cell draws.
 */
#include "SGGroupSummaryCell.h"

void SGGroupSummaryCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    if (isLastColumn())
        drawRightLine(painter, frame, view);
    drawBottomLine(painter, frame, view);
    drawInteriorWithFrame(painter, QRectF(frame.left(), frame.top(), frame.width() - 6.0,
                                          frame.height()),
                          view);
}
