#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>

// The pictures of map pins: a record's pin is a 30-point disc of its marker colour with a white
// outline and a soft shadow; a cluster is a blue badge with its member count, larger for more
// members. Pictures are drawn once per colour (or count) and device pixel ratio and kept.
class QVAnnotationView
{
public:
    static constexpr int kPinSide = 30;
    static constexpr int kPinInset = 6;

    struct BadgeMetrics
    {
        int side = 30;
        int fontSize = 12;
    };
    static BadgeMetrics badgeMetrics(qsizetype members);

    static QImage pinImage(const QColor& fill, qreal devicePixelRatio = 1);
    static QImage clusterImage(qsizetype members, qreal devicePixelRatio = 1);
    // The registered default pin colour.
    static QColor defaultPinColour();
    // Drops the kept pictures (a theme change).
    static void clearCache();
};
