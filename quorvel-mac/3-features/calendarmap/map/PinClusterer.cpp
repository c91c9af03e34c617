/*
 * Groups pins whose images would overlap at a zoom. New coordinates only mark the old groups
 * stale; groupsAtZoom recomputes them when next asked, or when the zoom differs. The pass projects
 * each pin to pixels and either joins it to a nearby seed or makes it the seed of a new group.
 */
#include "calendarmap/map/PinClusterer.h"

#include <QtCore/QHash>

#include <cmath>

void PinClusterer::setCoordinates(QList<MapCoordinate> coordinates)
{
    m_coordinates = std::move(coordinates);
    m_valid = false;
}

// The reference is to m_groups, which the next recompute clears and refills.
const QList<PinClusterer::Group>& PinClusterer::groupsAtZoom(double zoom)
{
    if (!m_valid || zoom != m_zoom)
        compute(zoom);
    return m_groups;
}

void PinClusterer::compute(double zoom)
{
    m_zoom = zoom;
    m_valid = true;
    ++m_computeCount;
    m_groups.clear();
    const double world = MapViewport::kTileSize * std::exp2(zoom);
    // Seeds by grid cell of one image side: a pin overlapping a seed lies in one of the nine
    // cells around its own.
    QHash<quint64, QList<int>> seedsByCell;
    QList<QPointF> seedPoints;
    QList<double> sumLat, sumLon;
    // The casts through quint32 keep a negative cy from spilling sign bits into cx's half of the
    // key.
    const auto cellKey = [](qint64 cx, qint64 cy) {
        return (quint64(quint32(qint32(cx))) << 32) | quint64(quint32(qint32(cy)));
    };
    // Pins are compared with seeds, not with other members. With a side of 30 and pins at x = 0,
    // 25 and 50 on one row, 25 joins 0, but 50 starts its own group.
    for (int i = 0; i < m_coordinates.size(); ++i) {
        const QPointF p = MapViewport::project(m_coordinates[i], world);
        const qint64 cx = qint64(std::floor(p.x() / m_side));
        const qint64 cy = qint64(std::floor(p.y() / m_side));
        int joined = -1;
        for (qint64 dy = -1; dy <= 1 && joined < 0; ++dy)
            for (qint64 dx = -1; dx <= 1 && joined < 0; ++dx) {
                const auto it = seedsByCell.constFind(cellKey(cx + dx, cy + dy));
                if (it == seedsByCell.cend())
                    continue;
                for (int group : it.value()) {
                    const QPointF s = seedPoints[group];
                    if (std::abs(s.x() - p.x()) < m_side && std::abs(s.y() - p.y()) < m_side) {
                        if (joined < 0 || group < joined)
                            joined = group;
                    }
                }
            }
        if (joined < 0) {
            joined = int(m_groups.size());
            m_groups.append(Group{});
            seedPoints.append(p);
            sumLat.append(0);
            sumLon.append(0);
            seedsByCell[cellKey(cx, cy)].append(joined);
        }
        m_groups[joined].members.append(i);
        sumLat[joined] += m_coordinates[i].latitude;
        sumLon[joined] += m_coordinates[i].longitude;
    }
    // Each group got its seed pin as a member, so n is at least 1.
    for (int g = 0; g < m_groups.size(); ++g) {
        const double n = double(m_groups[g].members.size());
        m_groups[g].coordinate = {sumLat[g] / n, sumLon[g] / n};
    }
}
