/*
 * Paints a text cell in layers, an optional grey and white rounded frame and then the text over
 * it, and supplies the rounded outline for a focus ring.
 */
#include "widgets/QVTextFieldCell.h"

#include <QtGui/QPainter>

void QVTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                    const QColor& textColour) const
{
    if (content.bordered) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::gray));
        painter.drawRoundedRect(frame, 4, 4);
        // The white is clipped to a shape 1 point in, with radius 3 instead of 4, so a ring of the
        // grey stays visible.
        QPainterPath inside;
        inside.addRoundedRect(frame.adjusted(1, 1, -1, -1), 3, 3);
        painter.setClipPath(inside, Qt::IntersectClip);
        painter.fillRect(frame, Qt::white);
        painter.restore();
    }
    content.drawText(painter, frame, content.text(), false, textColour);
}

QPainterPath QVTextFieldCell::focusRingMask(const QRectF& frame)
{
    QPainterPath mask;
    mask.addRoundedRect(frame, 4, 4);
    return mask;
}
