/*
 * Moves a proposed visible rectangle to where it may lie, treating both axes alike through
 * constrainAxis, then rounds its edges to device pixels. Its size stays as proposed but for that
 * rounding.
 */
#include "widgets/QVCenteredClipView.h"

#include <cmath>

namespace {

// One axis: the visible span [start, start + length) against content [from, from + size).
double constrainAxis(double start, double length, double from, double size)
{
    // A view of 100 over content from 0 to 60 starts at -20, leaving 20 free on both sides.
    if (length > size)
        return from - (length - size) / 2;
    if (start + length > from + size)
        return from + size - length;
    if (start < from)
        return from;
    return start;
}

double toPixel(double value, double ratio)
{
    return std::round(value * ratio) / ratio;
}

} // namespace

QRectF QVCenteredClipView::constrainBoundsRect(const QRectF& proposed, const QRectF& documentFrame,
                                               const QMarginsF& insets, double currentBoundsWidth,
                                               double devicePixelRatio)
{
    QRectF c = proposed;
    if (documentFrame.isNull())
        return c;
    // Zooming from a width of 100 to 50 halves the insets; a current width of 0 leaves them
    // unscaled.
    const double scale = currentBoundsWidth == 0 ? 1 : c.width() / currentBoundsWidth;
    const QMarginsF in = insets * scale;
    c.moveLeft(constrainAxis(c.left(), c.width(), documentFrame.left() - in.left(),
                             documentFrame.width() + in.left() + in.right()));
    c.moveTop(constrainAxis(c.top(), c.height(), documentFrame.top() - in.top(),
                            documentFrame.height() + in.top() + in.bottom()));
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Edges are rounded rather than sizes: at ratio 2, an edge at 10.3 moves to 10.5.
    const double left = toPixel(c.left(), ratio), top = toPixel(c.top(), ratio);
    const double right = toPixel(c.right(), ratio), bottom = toPixel(c.bottom(), ratio);
    return {left, top, right - left, bottom - top};
}
