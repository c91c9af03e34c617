#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

// A point on the earth in degrees.
struct MapCoordinate
{
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const MapCoordinate&, const MapCoordinate&) = default;
};

// The extent of a region in degrees.
struct MapSpan
{
    double latitudeDelta = 0;
    double longitudeDelta = 0;
};

// A part of the map as its centre and span, the way regions are stored in the settings.
struct MapRegion
{
    MapCoordinate center;
    MapSpan span;
};

// The visible part of a Web-Mercator map of `size` pixels: a centre and a fractional zoom
// (the world is 256 · 2^zoom pixels wide). Widget-free so that projection, regions and
// hit areas are tested on their own. Latitudes are clamped to the projection's limit; the
// longitude of the centre wraps.
class MapViewport
{
public:
    static constexpr double kMaxLatitude = 85.05112878;
    static constexpr double kTileSize = 256;
    static constexpr double kMinZoom = 0;
    static constexpr double kMaxZoom = 20;

    void setSize(const QSizeF& size) { m_size = size; }
    QSizeF size() const { return m_size; }

    MapCoordinate center() const { return m_center; }
    void setCenter(const MapCoordinate& center);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    double worldSize() const;

    static double clampLatitude(double latitude);
    static double wrapLongitude(double longitude);
    // World pixels of a coordinate at a world size, (0, 0) being 180° W at the top edge.
    static QPointF project(const MapCoordinate& coordinate, double worldSize);
    static MapCoordinate unproject(const QPointF& point, double worldSize);

    // View pixels; the copy of the world nearest the centre.
    QPointF pointForCoordinate(const MapCoordinate& coordinate) const;
    MapCoordinate coordinateForPoint(const QPointF& point) const;
    bool isVisible(const MapCoordinate& coordinate, double margin = 0) const;

    // The centre and the span of the visible rectangle.
    MapRegion region() const;
    // Centres on the region and takes the largest zoom at which its span is visible whole.
    void setRegion(const MapRegion& region);
    // That zoom, for a view of `size`; a span of 0 or less gives the largest zoom.
    static double zoomForRegion(const MapRegion& region, const QSizeF& size);

    void panBy(const QPointF& pixels);
    // Zooms by `steps` keeping the coordinate under `anchor` (view pixels) in place.
    void zoomBy(double steps, const QPointF& anchor);

private:
    QSizeF m_size{512, 512};
    MapCoordinate m_center;
    double m_zoom = 1;
};
