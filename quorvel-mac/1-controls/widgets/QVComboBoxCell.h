#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>

class QComboBox;
class QFont;
class QPainter;

// How a styled combo box looks: the platform's box 26 points high at the top, a rounded fill
// over its text area that leaves the arrow button alone, a border rounded on the left only,
// and the baseline guide. Holds the layout drawing properties under the names the combo box
// passes them on with.
class QVComboBoxCell
{
public:
    static constexpr double kControlHeight = 26;
    static constexpr double kArrowWidth = 21;

    QColor borderColour; // invalid: the painter's current pen colour
    QColor theFillColour;
    bool isDrawingStroke = false;
    bool isDrawingFill = false;
    bool isPrinting = false;
    double cornerRadius = 0;
    double theStrokeWidth = 1.0;
    bool isDrawingBaseline = false;
    double baseline = 0; // 0: not computed yet

    // Where the platform's combo box is drawn: always 26 high, at the top of the frame.
    static QRectF controlRect(const QRectF& frame);
    // The fill over the text area.
    static QRectF fillRect(const QRectF& frame);
    // The border around `fill`, rounded by `radius` on its left corners only.
    static QPainterPath borderPath(const QRectF& fill, double radius);
    // Where the text goes.
    static QRectF textRect(const QRectF& frame);
    // The outer edge of the 1-point focus band; it leaves out the arrow button.
    static QRectF focusBandRect(const QRectF& bounds);
    // Height of a drop-down row for a font of `pointSize`.
    static double itemHeight(double pointSize) { return pointSize + 6; }

    // Fill, border and guide, drawn over the platform's combo box. `background` fills when
    // the cell has no fill of its own.
    void drawWithFrame(QPainter& painter, const QRectF& frame, const QColor& background) const;
    // Computed once for `font` unless set; 0 recomputes.
    double computedBaseline(const QFont& font);

    // Gives every drop-down row of `comboBox` `font` and a height of its size plus 6.
    static void installRowLook(QComboBox* comboBox, const QFont& font, bool fixedHeight = true);
};
