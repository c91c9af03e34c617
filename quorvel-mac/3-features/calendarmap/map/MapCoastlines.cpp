#include "calendarmap/map/MapCoastlines.h"

#include "calendarmap/map/MapViewport.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>

#include <cmath>

namespace {

// Whether the edge from `a` to `b` runs along the world's border: a ring reaching a pole or
// the date line (Antarctica, the seam of Chukotka) is closed along it, and that edge is no
// shore.
bool mapCoastlinesAlongBorder(const QPointF& a, const QPointF& b)
{
    const double world = MapViewport::kTileSize;
    const double near = world * 1e-4;
    const auto at = [near](double v, double edge) { return std::abs(v - edge) <= near; };
    return (at(a.x(), 0) && at(b.x(), 0)) || (at(a.x(), world) && at(b.x(), world)) ||
           (at(a.y(), 0) && at(b.y(), 0)) || (at(a.y(), world) && at(b.y(), world));
}

// The shore of a closed ring as open lines, broken where the ring runs along the border.
void addShore(QPainterPath& coast, const QPolygonF& ring)
{
    bool drawing = false;
    const qsizetype n = ring.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF& from = ring[i];
        const QPointF& to = ring[(i + 1) % n];
        if (mapCoastlinesAlongBorder(from, to)) {
            drawing = false;
            continue;
        }
        if (!drawing) {
            coast.moveTo(from);
            drawing = true;
        }
        coast.lineTo(to);
    }
}

} // namespace

const MapCoastlines& MapCoastlines::shared()
{
    static const MapCoastlines coastlines = [] {
        QFile file(QStringLiteral(":/map/coastlines.bin"));
        return file.open(QIODevice::ReadOnly) ? fromData(file.readAll()) : MapCoastlines();
    }();
    return coastlines;
}

MapCoastlines MapCoastlines::fromData(const QByteArray& data)
{
    MapCoastlines result;
    QDataStream in(data);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    QByteArray magic(4, '\0');
    if (in.readRawData(magic.data(), 4) != 4 || magic != "QVCL")
        return {};
    quint32 rings = 0;
    in >> rings;
    QPainterPath land;
    land.setFillRule(Qt::OddEvenFill);
    QPainterPath coast;
    for (quint32 r = 0; r < rings && in.status() == QDataStream::Ok; ++r) {
        quint8 level = 0;
        quint32 count = 0;
        in >> level >> count;
        if (in.status() != QDataStream::Ok || count > quint32(data.size()))
            return {};
        QPolygonF ring;
        ring.reserve(qsizetype(count));
        double latitudes = 0, firstLon = 0, lastLon = 0;
        for (quint32 i = 0; i < count; ++i) {
            float lon = 0, lat = 0;
            in >> lon >> lat;
            ring.append(MapViewport::project({lat, lon}, MapViewport::kTileSize));
            firstLon = i == 0 ? lon : firstLon;
            lastLon = lon;
            latitudes += lat;
        }
        if (in.status() != QDataStream::Ok)
            return {};
        // Lakes cut holes into land and islands in lakes fill them again: with the odd-even
        // rule every ring simply toggles.
        if (level >= 1 && level <= 4 && ring.size() >= 3) {
            if (std::abs(lastLon - firstLon) >= 359.0) {
                // A ring ending a world west or east of where it began has gone once round the
                // world (Antarctica) and encloses its pole: closed straight back it would leave
                // the land beyond its shore as sea. It is closed over the pole instead, and its
                // shore is the ring as it came.
                const double pole = latitudes < 0 ? -90 : 90;
                coast.addPolygon(ring);
                ring.append(MapViewport::project({pole, lastLon}, MapViewport::kTileSize));
                ring.append(MapViewport::project({pole, firstLon}, MapViewport::kTileSize));
            } else {
                addShore(coast, ring);
            }
            land.addPolygon(ring);
            land.closeSubpath();
            ++result.m_rings;
        }
    }
    result.m_land = land;
    result.m_coast = coast;
    return result;
}
