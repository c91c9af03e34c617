#pragma once

#include <QtGui/QColor>

#include <optional>

class QPainter;
class QRectF;

// The look a layout item gives the styled control that shows its field: border stroke, fill,
// corner radius and the baseline guide the layout designer snaps to. One value, copied whole
// between a control and whatever draws it.
struct LayoutDrawingProperties
{
    QColor borderColour; // invalid: grey
    QColor fillColour;   // invalid: white
    bool isDrawingStroke = false;
    bool isDrawingFill = false;
    std::optional<double> strokeWidth;        // none: the thinnest line
    std::optional<double> borderCornerRadius; // none: square corners
    bool isDrawingBaseline = false;
    double baseline = 0; // from the top to the text's baseline; 0 means not computed yet
    bool isPrinting = false;

    double strokeWidthValue() const { return strokeWidth.value_or(0.0); }
    double cornerRadiusValue() const { return borderCornerRadius.value_or(0.0); }
    QColor effectiveBorderColour() const;
    QColor effectiveFillColour() const;

    // Border inset 1 point (only when `bordered`), then the fill clipped to the frame inset by
    // 2 points with radius |r - 1|. The fill's clip is left on the painter on purpose: what the
    // caller draws next stays inside the rounded fill.
    void drawBorderAndFill(QPainter& painter, const QRectF& frame, bool bordered) const;

    static QColor guideColour();
    // The dashed guide the layout designer aligns items on: 6 on, 3 off, 1 point wide.
    static void drawBaselineGuide(QPainter& painter, double width, double y);
    // Distance from the top of a cell `cellHeight` high to the baseline of text whose lowest
    // descender is `descender` (zero or negative, as fonts report it), rounded up.
    static double baselineFor(double cellHeight, double descender);
};
