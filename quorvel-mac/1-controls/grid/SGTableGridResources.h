#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPalette>

// The grid's named colours and images, looked up through qv::Bundle with drawn fallbacks.
//
// A named colour is a bundle resource "<name>.colour": a text file whose first line is the colour
// for light palettes ("#rrggbb" or "#aarrggbb") and whose optional second line is the colour for
// dark palettes. Lookups are cached per name and palette kind; main thread only.
namespace SGTableGridResources {

QColor namedColour(const QString& name, const QColor& fallback, const QPalette& palette);

// "grid-line": the separator lines every cell draws on its right and bottom edges.
QColor gridLineColour(const QPalette& palette);
// "fill-background": the selection while a fill is in progress.
QColor fillBackgroundColour(const QPalette& palette);
// The fill handle's oval ("fill-background" with its own fallback, and "fill-handle-stroke").
QColor fillHandleFillColour(const QPalette& palette);
QColor fillHandleStrokeColour(const QPalette& palette);

// "popup-indicator" / "popup-indicator-white": the arrow of a pick-list cell, 7 x 11 points.
QImage popupIndicatorImage(bool white);
// "VerticalResizeCursor": the cursor image of a fill drag.
QImage verticalResizeCursorImage();
// The fill handle drawn into the 10 x 10 square at the selection's edge.
QImage grabHandleImage(const QPalette& palette);

// Whether text on this colour should be dark: (299 R + 587 G + 114 B) / 1000 >= 0.5. An invalid
// colour counts as dark.
bool isLightColour(const QColor& colour);
bool isDarkPalette(const QPalette& palette);

} // namespace SGTableGridResources
