/*
 * Converts between degrees and the pixels of a Web-Mercator view, and keeps the view's centre and
 * zoom within their limits. Points are converted by way of world pixels: project and unproject
 * work at a given world size, and the view functions add the offset between the projected centre
 * and the middle of the view. Panning, zooming and setting a region end in setCenter and setZoom,
 * where the limits are applied.
 */
#include "calendarmap/map/MapViewport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The clamp keeps the tangent and the logarithm finite at the poles. At the largest latitude the
// result is about pi, which project turns into y = 0.
double mapViewportMercatorY(double latitude)
{
    const double radians = MapViewport::clampLatitude(latitude) * std::numbers::pi / 180.0;
    return std::log(std::tan(std::numbers::pi / 4 + radians / 2));
}

} // namespace

double MapViewport::clampLatitude(double latitude)
{
    // std::clamp would hand a NaN through, since its comparisons with it are false.
    if (std::isnan(latitude))
        return 0;
    return std::clamp(latitude, -kMaxLatitude, kMaxLatitude);
}

double MapViewport::wrapLongitude(double longitude)
{
    if (!std::isfinite(longitude))
        return 0;
    if (longitude >= -180 && longitude <= 180)
        return longitude;
    // fmod keeps the sign of its first operand, so a negative remainder gets one more turn: -190
    // gives -10, then 350, then 170.
    double wrapped = std::fmod(longitude + 180, 360);
    if (wrapped < 0)
        wrapped += 360;
    return wrapped - 180;
}

void MapViewport::setCenter(const MapCoordinate& center)
{
    m_center = {clampLatitude(center.latitude), wrapLongitude(center.longitude)};
}

void MapViewport::setZoom(double zoom)
{
    m_zoom = std::isfinite(zoom) ? std::clamp(zoom, kMinZoom, kMaxZoom) : m_zoom;
}

double MapViewport::worldSize() const
{
    return kTileSize * std::exp2(m_zoom);
}

QPointF MapViewport::project(const MapCoordinate& coordinate, double worldSize)
{
    const double x = (coordinate.longitude + 180.0) / 360.0 * worldSize;
    const double y = (1.0 - mapViewportMercatorY(coordinate.latitude) / std::numbers::pi) / 2.0 * worldSize;
    return {x, y};
}

MapCoordinate MapViewport::unproject(const QPointF& point, double worldSize)
{
    const double longitude = point.x() / worldSize * 360.0 - 180.0;
    const double n = std::numbers::pi * (1.0 - 2.0 * point.y() / worldSize);
    const double latitude = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {clampLatitude(latitude), longitude};
}

QPointF MapViewport::pointForCoordinate(const MapCoordinate& coordinate) const
{
    const double world = worldSize();
    const QPointF c = project(m_center, world);
    const QPointF p = project(coordinate, world);
    double dx = p.x() - c.x();
    // Takes the shorter way round the earth: with the centre at 170 and the point at -170, dx is
    // -340/360 of the world and becomes +20/360, just right of the centre.
    if (dx > world / 2)
        dx -= world;
    else if (dx < -world / 2)
        dx += world;
    return {m_size.width() / 2 + dx, m_size.height() / 2 + (p.y() - c.y())};
}

MapCoordinate MapViewport::coordinateForPoint(const QPointF& point) const
{
    const double world = worldSize();
    const QPointF c = project(m_center, world);
    const QPointF p(c.x() + point.x() - m_size.width() / 2, c.y() + point.y() - m_size.height() / 2);
    MapCoordinate coordinate = unproject(p, world);
    coordinate.longitude = wrapLongitude(coordinate.longitude);
    return coordinate;
}

bool MapViewport::isVisible(const MapCoordinate& coordinate, double margin) const
{
    const QPointF p = pointForCoordinate(coordinate);
    return p.x() >= -margin && p.y() >= -margin && p.x() <= m_size.width() + margin &&
           p.y() <= m_size.height() + margin;
}

MapRegion MapViewport::region() const
{
    MapRegion region;
    region.center = m_center;
    const double world = worldSize();
    // At low zooms the view can be wider than the world: 512 pixels at zoom 0 would give 720
    // degrees.
    region.span.longitudeDelta = std::min(360.0, m_size.width() / world * 360.0);
    const double top = coordinateForPoint({m_size.width() / 2, 0}).latitude;
    const double bottom = coordinateForPoint({m_size.width() / 2, m_size.height()}).latitude;
    region.span.latitudeDelta = top - bottom;
    return region;
}

double MapViewport::zoomForRegion(const MapRegion& region, const QSizeF& size)
{
    const double lonDelta = std::min(360.0, std::abs(region.span.longitudeDelta));
    const double latDelta = std::abs(region.span.latitudeDelta);
    if (!(lonDelta > 0) || !(latDelta > 0) || size.isEmpty())
        return kMaxZoom;
    // A width of 512 pixels and a span of 360 degrees give log2(2), so zoom 1.
    const double zoomLon = std::log2(size.width() * 360.0 / (kTileSize * lonDelta));
    const double lat = clampLatitude(region.center.latitude);
    const double top = clampLatitude(lat + latDelta / 2);
    const double bottom = clampLatitude(lat - latDelta / 2);
    // The view is centred on the region's centre, so the larger half decides.
    const double middle = mapViewportMercatorY(lat);
    const double half = std::max(mapViewportMercatorY(top) - middle, middle - mapViewportMercatorY(bottom));
    const double fraction = 2 * half / (2 * std::numbers::pi);
    const double zoomLat = fraction > 0 ? std::log2(size.height() / (kTileSize * fraction)) : kMaxZoom;
    // The smaller zoom shows more of the map, so both spans fit.
    return std::clamp(std::min(zoomLon, zoomLat), kMinZoom, kMaxZoom);
}

void MapViewport::setRegion(const MapRegion& region)
{
    setCenter(region.center);
    setZoom(zoomForRegion(region, m_size));
}

void MapViewport::panBy(const QPointF& pixels)
{
    const double world = worldSize();
    const QPointF c = project(m_center, world) + pixels;
    // World y grows southwards, so the largest latitude has the smallest y and is the lower bound
    // of the clamp.
    const double maxY = project({kMaxLatitude, 0}, world).y();
    const double minY = project({-kMaxLatitude, 0}, world).y();
    MapCoordinate moved = unproject({c.x(), std::clamp(c.y(), maxY, minY)}, world);
    setCenter(moved);
}

void MapViewport::zoomBy(double steps, const QPointF& anchor)
{
    // Read before the zoom changes, while the old scale still tells what lies under the anchor. If
    // that coordinate ends up 30 pixels right of the anchor, panBy moves the centre 30 pixels
    // right, which brings it back.
    const MapCoordinate under = coordinateForPoint(anchor);
    setZoom(m_zoom + steps);
    // Move the centre so that the same coordinate is under the anchor again.
    const QPointF now = pointForCoordinate(under);
    panBy(now - anchor);
}
