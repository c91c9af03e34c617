#pragma once

#include <QtGui/QPainterPath>

// The land of the world as outlines in world units of a 256-pixel Web-Mercator world: the
// build turns the shoreline database of the system's coastline package into the resource
// ":/map/coastlines.bin" (rings of longitude/latitude pairs by level: 1 land, 2 lake, 3 island
// in a lake, 4 pond). Without that resource the map shows no land.
class MapCoastlines
{
public:
    static const MapCoastlines& shared();

    bool isEmpty() const { return m_land.isEmpty(); }
    // Land less lakes plus islands, filled odd-even.
    const QPainterPath& land() const { return m_land; }
    // The shores as open lines: the outlines of the land without the edges along which rings
    // reaching a pole or the date line are closed.
    const QPainterPath& coast() const { return m_coast; }
    int ringCount() const { return m_rings; }

    // Reads the resource format; an empty set for anything malformed.
    static MapCoastlines fromData(const QByteArray& data);

private:
    QPainterPath m_land;
    QPainterPath m_coast;
    int m_rings = 0;
};
