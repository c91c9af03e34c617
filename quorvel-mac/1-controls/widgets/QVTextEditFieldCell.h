#pragma once

#include "widgets/LayoutDrawingProperties.h"

#include <QtGui/QColor>

class QFont;
class QPainter;
class QPalette;
class QRectF;

// How a styled text field looks in clear text: no bezel, the layout item's border and fill,
// the baseline guide, and text 2 points in from the left and 2 down from the top.
class QVTextEditFieldCell
{
public:
    // Border (bordered cells only), fill, then the guide at `baseline`. Leaves the fill's clip
    // on the painter.
    static void drawWithFrame(QPainter& painter, const QRectF& frame,
                              const LayoutDrawingProperties& properties, bool bordered,
                              double baseline);

    // The height the cell needs for one line of `font`: the text and 3 points above and below.
    static double cellHeightForFont(const QFont& font);
    // The cell's baseline for one line of `font`.
    static double baselineForFont(const QFont& font);

    // The placeholder's colour on the cell's own fill: a dimmed dark on light fills, the fill
    // lightened on dark ones. Invalid when the cell draws no fill of its own (the palette's
    // placeholder colour then applies).
    static QColor placeholderColour(const LayoutDrawingProperties& properties);
};
