#pragma once

#include "calendarmap/map/MapViewport.h"

#include <QtCore/QList>

// Groups pins whose images would overlap at a zoom: a pin joins the first group (in the order
// the pins were given) whose first pin lies within one pin image's side on both axes, so a
// group never spreads further than twice that. Pins are handed over in one batch; the groups
// are computed again only when the pins or the zoom change.
class PinClusterer
{
public:
    struct Group
    {
        // Indices into the batch, in batch order.
        QList<int> members;
        // The mean of the members' coordinates (a single pin's own).
        MapCoordinate coordinate;
        bool isCluster() const { return members.size() > 1; }
    };

    explicit PinClusterer(double imageSide = 30) : m_side(imageSide) {}

    void setCoordinates(QList<MapCoordinate> coordinates);
    const QList<MapCoordinate>& coordinates() const { return m_coordinates; }
    const QList<Group>& groupsAtZoom(double zoom);
    // How many times the groups were computed (a pan reuses them).
    int computeCount() const { return m_computeCount; }

private:
    void compute(double zoom);

    double m_side;
    QList<MapCoordinate> m_coordinates;
    QList<Group> m_groups;
    double m_zoom = -1;
    bool m_valid = false;
    int m_computeCount = 0;
};
