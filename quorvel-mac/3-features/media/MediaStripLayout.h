#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <optional>

// Where the photo preview strip puts its tiles, how wide it is and how each tile places its
// picture; no widgets, so the rules can be checked on their own.
namespace MediaStripLayout {

// The strip shows at most this many tiles; the rest are counted in the "… more..." line.
inline constexpr int kMaxTiles = 4;
// The area a single photo is fitted into, and the strip's usual width.
inline constexpr double kStripWidth = 400;
inline constexpr double kStripHeight = 300;

struct Tiles
{
    // One rectangle per shown tile, in item order; tiles beyond these are hidden.
    QList<QRectF> tiles;
    // The "… more..." line along the bottom, when there are more items than tiles.
    std::optional<QRectF> moreLine;
};

// The tiles of `count` items in a strip of `size`, touching each other and the edges: one
// filling the strip, two halves, one full-height tile beside two stacked, or two by two above
// a line of `moreLineHeight` when there are more than four.
Tiles tilesFor(int count, const QSizeF& size, double moreLineHeight);

// The strip's width for `count` items: a single item whose stored "dimensions" are known is
// fitted into 400 × 300 and the strip takes the fitted width; otherwise 400.
double stripWidth(int count, const std::optional<QSizeF>& firstItemDimensions);

// Reads the "{w, h}" text of a photo entry's "dimensions"; none for anything else.
std::optional<QSizeF> dimensionsFromText(const QString& text);
QString textForDimensions(const QSizeF& size);

// The text under the grid: "%ld more..." with the items beyond four, empty when all show.
QString moreText(int count);

enum class Placement { Fit, Fill, Center };
// How a tile draws its picture of `pointSize` (device-independent) backed by `pixelSize`
// pixels: a large picture fits when it is alone and fills among several; a small one fits when
// it carries more pixels than points (a high-resolution picture), else it is centred unscaled.
Placement placementFor(const QSizeF& pointSize, const QSizeF& pixelSize, int itemCount);

// The rectangle `placement` gives a picture of `imageSize` inside `bounds`.
QRectF placedRect(Placement placement, const QSizeF& imageSize, const QRectF& bounds);

// The rectangles of the plain photo list view, in a 500 × 300 area, by name ("one" …
// "four") as text "{{x, y}, {w, h}}"; empty with no photo or more than four.
QMap<QString, QString> photoListRects(int count);

} // namespace MediaStripLayout
