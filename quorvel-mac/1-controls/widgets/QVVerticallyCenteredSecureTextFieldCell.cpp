/*
 * Paints bullets in place of a text and works out where they and an in-place editor go. Drawing,
 * selecting and editing all start from drawingRectForBounds, which centres by the natural height
 * of the unmasked content; the text turns into bullets only in drawWithFrame, just before
 * painting.
 */
#include "widgets/QVVerticallyCenteredSecureTextFieldCell.h"

#include "widgets/VXVerticallyCenteredTextFieldCell.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QPainter>

QRectF QVVerticallyCenteredSecureTextFieldCell::drawingRectForBounds(const QRectF& bounds,
                                                                     bool editing) const
{
    if (editing)
        return bounds;
    return VXVerticallyCenteredTextFieldCell::centredRect(bounds,
                                                          content.naturalHeight(bounds.width()));
}

QRectF QVVerticallyCenteredSecureTextFieldCell::selectRect(const QRectF& frame) const
{
    // Moves 2 right and 2 up and narrows by 6: x 10, width 100 becomes x 12, width 94.
    return drawingRectForBounds(frame).translated(2, -2).adjusted(0, 0, -6, 0);
}

QRectF QVVerticallyCenteredSecureTextFieldCell::editRect(const QRectF& frame) const
{
    return drawingRectForBounds(frame).translated(2, 0);
}

QString QVVerticallyCenteredSecureTextFieldCell::maskedText(const QString& text)
{
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Counting graphemes rather than QChars makes an "e" with a combining accent one bullet. The
    // finder returns -1 past the end, so an empty text gives none.
    while (finder.toNextBoundary() > 0)
        ++count;
    return QString(count, QChar(0x2022));
}

void QVVerticallyCenteredSecureTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                                            const QColor& textColour) const
{
    painter.save();
    if (content.bordered)
        properties.drawBorderAndFill(painter, frame, true);
    // A number set as the value is shown (masked) as its text.
    const QRectF interior(frame.x() + 2, frame.y() + 2, frame.width() - 4, frame.height());
    content.drawText(painter, drawingRectForBounds(interior), maskedText(content.text()), false,
                     textColour);
    painter.restore();
}
