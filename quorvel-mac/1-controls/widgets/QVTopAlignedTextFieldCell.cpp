/*
 * Draws the text through a copy of the content with its vertical alignment set to top, so the
 * stored alignment stays unchanged.
 */
#include "widgets/QVTopAlignedTextFieldCell.h"

#include <QtGui/QPainter>

void QVTopAlignedTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                              const QColor& textColour) const
{
    QVTextCellContent top = content;
    top.alignment = (content.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    top.drawText(painter, textRect(frame), content.text(), shouldUnderline, textColour);
}
