#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>

class QPainter;

// The line drawings of empty views and the sort arrows of column headers, in two colours: a
// fixed light grey for surfaces and the caller's accent colour for outlines and marks. Each
// operation draws at once into `painter` at `frame`; points sit at fixed offsets from the
// frame's top-left corner (the star alone scales with the frame). Stateless; safe on any
// thread with a painter on a QImage.
class AccentableVectorImages
{
public:
    AccentableVectorImages() = delete;

    // Opaque grey, red, green and blue 0.973 each.
    static QColor surfaceColour();

    // Made for 205 × 199.
    static void drawDocumentWithFrame(QPainter& painter, const QRectF& frame,
                                      const QColor& accentColour);
    static void drawMultiSelectRecordsWithFrame(QPainter& painter, const QRectF& frame,
                                                const QColor& accentColour);
    static void drawAlertsWithFrame(QPainter& painter, const QRectF& frame,
                                    const QColor& accentColour);
    // Any frame: the star spans it.
    static void drawNoFavouritesStarWithFrame(QPainter& painter, const QRectF& frame,
                                              const QColor& accentColour);
    // Made for 9 × 7.
    static void drawSortAscendingWithFrame(QPainter& painter, const QRectF& frame,
                                           const QColor& accentColour);
    static void drawSortDescendingWithFrame(QPainter& painter, const QRectF& frame,
                                            const QColor& accentColour);
};
