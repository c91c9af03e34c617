#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <algorithm>

// Moves of the designer's selection kept on the page.
namespace PageEdges {

// `delta` cut so that `selection` moved by it goes no further past an edge of `page` than it
// already is: a move towards an edge stops there, a move back from beyond it is whole.
inline QPointF deltaKeptOnPage(const QRectF& selection, const QPointF& delta, const QRectF& page)
{
    const auto kept = [](double d, double low, double high, double pageLow, double pageHigh) {
        if (d < 0)
            return std::max(d, std::min(0.0, pageLow - low));
        if (d > 0)
            return std::min(d, std::max(0.0, pageHigh - high));
        return d;
    };
    return {kept(delta.x(), selection.left(), selection.right(), page.left(), page.right()),
            kept(delta.y(), selection.top(), selection.bottom(), page.top(), page.bottom())};
}

} // namespace PageEdges
