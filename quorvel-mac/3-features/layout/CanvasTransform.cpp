/*
 * Scales page sizes and rectangles to canvas pixels and back, rounding outward only on the way to
 * pixels.
 */
#include "layout/CanvasTransform.h"

#include <QtCore/QRect>

#include <cmath>

void CanvasTransform::setZoom(double zoom)
{
    m_zoom = (std::isfinite(zoom) && zoom > 0) ? zoom : 1.0;
}

QSize CanvasTransform::widgetSize() const
{
    return {int(std::ceil(m_pageSize.width() * m_zoom)), int(std::ceil(m_pageSize.height() * m_zoom))};
}

QRect CanvasTransform::widgetRectForPage(const QRectF& page) const
{
    if (page.isEmpty())
        return {};
    const QRectF scaled(page.topLeft() * m_zoom, page.size() * m_zoom);
    // At zoom 1.5, a span from 10 to 15 scales to 15–22.5, aligns to 15–23 and grows to 14–24.
    return scaled.toAlignedRect().adjusted(-1, -1, 1, 1);
}

QRectF CanvasTransform::pageRectForWidget(const QRectF& widget) const
{
    return {widget.topLeft() / m_zoom, widget.size() / m_zoom};
}
