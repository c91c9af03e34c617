/*
 * Centres a text in its frame and derives the drawing and editor rectangles from that one result.
 * drawingRectForBounds measures the content and hands its height to centredRect; selectRect,
 * editRect and drawWithFrame then shift or inset what comes back.
 */
#include "widgets/VXVerticallyCenteredTextFieldCell.h"

#include <QtGui/QPainter>

QRectF VXVerticallyCenteredTextFieldCell::centredRect(const QRectF& rect, double naturalHeight)
{
    const float d = static_cast<float>(rect.height() - naturalHeight);
    // Written as a negation so that a NaN difference also returns the rectangle unchanged.
    if (!(d > 0))
        return rect;
    // With y 10, height 30 and natural height 20, d is 10, so the result has height 20 and y 15.
    QRectF centred = rect;
    centred.setHeight(rect.height() - d);
    centred.moveTop(rect.y() + static_cast<float>(d * 0.5f));
    return centred;
}

QRectF VXVerticallyCenteredTextFieldCell::drawingRectForBounds(const QRectF& bounds,
                                                               bool editing) const
{
    if (editing)
        return bounds;
    // Measured at the title's width, 4 less than the bounds, because that is the width the text is
    // drawn in.
    return centredRect(bounds, content.naturalHeight(titleRect(bounds).width()));
}

QRectF VXVerticallyCenteredTextFieldCell::titleRect(const QRectF& drawingRect)
{
    return drawingRect.adjusted(4, 0, 0, 0);
}

QRectF VXVerticallyCenteredTextFieldCell::selectRect(const QRectF& frame) const
{
    return drawingRectForBounds(frame).adjusted(2, 0, -4, 0);
}

QRectF VXVerticallyCenteredTextFieldCell::editRect(const QRectF& frame) const
{
    return drawingRectForBounds(frame).translated(2, 0);
}

void VXVerticallyCenteredTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                                      const QColor& textColour) const
{
    const QRectF rect = titleRect(drawingRectForBounds(frame));
    content.drawText(painter, rect, content.text(), shouldUnderline, textColour);
}
