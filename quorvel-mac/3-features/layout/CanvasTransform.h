#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QTransform>

// Page points (top left origin, y down) to canvas pixels at a zoom, and back. Widget-free.
class CanvasTransform
{
public:
    CanvasTransform() = default;
    CanvasTransform(QSizeF pageSize, double zoom) : m_pageSize(pageSize), m_zoom(zoom) {}

    double zoom() const { return m_zoom; }
    // Zooms that are not positive and finite count as 1.
    void setZoom(double zoom);
    QSizeF pageSize() const { return m_pageSize; }
    void setPageSize(QSizeF size) { m_pageSize = size; }

    // The canvas's size in pixels: the page times the zoom, rounded up.
    QSize widgetSize() const;
    QTransform pageToWidget() const { return QTransform::fromScale(m_zoom, m_zoom); }
    QPointF pageToWidget(const QPointF& p) const { return p * m_zoom; }
    QPointF widgetToPage(const QPointF& p) const { return p / m_zoom; }
    // The pixels to repaint for a rectangle of the page: grown to whole pixels, plus one for
    // antialiased edges.
    QRect widgetRectForPage(const QRectF& page) const;
    // The page rectangle that pixels of `widget` cover.
    QRectF pageRectForWidget(const QRectF& widget) const;

private:
    QSizeF m_pageSize{612, 792};
    double m_zoom = 1;
};
