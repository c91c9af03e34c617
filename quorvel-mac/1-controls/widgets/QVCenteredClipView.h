#pragma once

#include <QtCore/QMarginsF>
#include <QtCore/QRectF>

// Where the visible area of a centring scroll view may lie: content smaller than the view is
// centred in it, larger content keeps its edges from moving inside the view. Widget-free; the
// media view calls it whenever it lays out or zooms.
class QVCenteredClipView
{
public:
    QVCenteredClipView() = delete;

    // `proposed`: the visible rectangle asked for, in content coordinates (top-down);
    // `documentFrame`: the content's frame; `insets`: content insets at the current width,
    // scaled to the proposed width; the result's edges are rounded to device pixels.
    static QRectF constrainBoundsRect(const QRectF& proposed, const QRectF& documentFrame,
                                      const QMarginsF& insets, double currentBoundsWidth,
                                      double devicePixelRatio = 1);
};
