/*
 * Draws a styled field's background and works out its height, baseline and placeholder colour from
 * the font and the layout properties. Nothing is stored between calls, and the baseline builds on
 * the same height that the cell is given.
 */
#include "widgets/QVTextEditFieldCell.h"

#include <QtCore/QRectF>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

void QVTextEditFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                        const LayoutDrawingProperties& properties, bool bordered,
                                        double baseline)
{
    properties.drawBorderAndFill(painter, frame, bordered);
    if (properties.isDrawingBaseline)
        LayoutDrawingProperties::drawBaselineGuide(painter, frame.width(), baseline);
}

double QVTextEditFieldCell::cellHeightForFont(const QFont& font)
{
    // A line height of 14.3 is rounded up to 15 and gives 21.
    return std::ceil(QFontMetricsF(font).height()) + 6;
}

double QVTextEditFieldCell::baselineForFont(const QFont& font)
{
    return LayoutDrawingProperties::baselineFor(cellHeightForFont(font),
                                                -QFontMetricsF(font).descent());
}

QColor QVTextEditFieldCell::placeholderColour(const LayoutDrawingProperties& properties)
{
    if (!properties.fillColour.isValid() || !properties.isDrawingFill)
        return {};
    const QColor fill = properties.fillColour.toRgb();
    const double luma = 0.299 * fill.redF() + 0.587 * fill.greenF() + 0.114 * fill.blueF();
    // Judged by weighted brightness: pure green (0.587) counts as light, pure red (0.299) as dark.
    // Exactly 0.5 goes to the dark branch below.
    if (1 - luma < 0.5)
        return QColor(0, 0, 0, 66); // a tertiary label: dark text at about a quarter strength
    // 40 % of the way to white.
    const auto toWhite = [](double c) { return c + (1.0 - c) * 0.4; };
    // A channel of 0.2 becomes 0.52, and 1 stays 1; the fill's own alpha is kept.
    return QColor::fromRgbF(toWhite(fill.redF()), toWhite(fill.greenF()), toWhite(fill.blueF()),
                            fill.alphaF());
}
