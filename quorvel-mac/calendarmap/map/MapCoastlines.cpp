/*
 * Turns the bundled coastline resource into one filled land path in projected map coordinates. The
 * shared instance hands the file's bytes to the parser, which checks a signature, then reads rings
 * of points and adds the usable ones as closed subpaths.
 */
#include "calendarmap/map/MapCoastlines.h"

#include "calendarmap/map/MapViewport.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>

const MapCoastlines& MapCoastlines::shared()
{
    // The lambda runs on the first call only, so a resource that fails to open leaves the map
    // without land for the whole run.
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
    for (quint32 r = 0; r < rings && in.status() == QDataStream::Ok; ++r) {
        quint8 level = 0;
        quint32 count = 0;
        in >> level >> count;
        // A point takes eight bytes, so a count above the whole data size cannot be genuine.
        // Stopping here keeps reserve() from requesting a huge block.
        if (in.status() != QDataStream::Ok || count > quint32(data.size()))
            return {};
        QPolygonF ring;
        ring.reserve(qsizetype(count));
        for (quint32 i = 0; i < count; ++i) {
            float lon = 0, lat = 0;
            in >> lon >> lat;
            // The stream holds longitude first, but project() is given latitude first.
            ring.append(MapViewport::project({lat, lon}, MapViewport::kTileSize));
        }
        // A truncated ring discards the rings already collected too, so a partial map is not
        // returned.
        if (in.status() != QDataStream::Ok)
            return {};
        // Lakes cut holes into land and islands in lakes fill them again: with the odd-even
        // rule every ring simply toggles.
        if (level >= 1 && level <= 4 && ring.size() >= 3) {
            land.addPolygon(ring);
            land.closeSubpath();
            ++result.m_rings;
        }
    }
    result.m_land = land;
    return result;
}
