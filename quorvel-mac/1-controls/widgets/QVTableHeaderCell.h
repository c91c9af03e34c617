#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

class QPainter;

// Paints one column header section: a vertical two-colour gradient (a separate pair while
// highlighted), then the bold title with a soft light shadow, cut at the end when too long.
// When printing the title is black and no gradient is drawn. A header view calls it from its
// section painting.
class QVTableHeaderCell
{
public:
    struct Gradient
    {
        QColor from; // bottom
        QColor to;   // top
    };
    struct Shadow
    {
        QPointF offset; // y down
        QColor colour;
    };

    QVTableHeaderCell();

    Gradient gradient() const { return m_gradient; }
    void setGradient(const Gradient& gradient) { m_gradient = gradient; }
    Gradient highlightedGradient() const { return m_highlightedGradient; }
    void setHighlightedGradient(const Gradient& gradient) { m_highlightedGradient = gradient; }
    Shadow interiorShadow() const { return m_interiorShadow; }
    void setInteriorShadow(const Shadow& shadow) { m_interiorShadow = shadow; }
    // Moves the title down.
    double topCellPadding() const { return m_topCellPadding; }
    void setTopCellPadding(double padding) { m_topCellPadding = padding; }
    bool isPrinting() const { return m_isPrinting; }
    void setIsPrinting(bool printing) { m_isPrinting = printing; }
    QColor textColour() const { return m_textColour; }
    void setTextColour(const QColor& colour) { m_textColour = colour; }
    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }

    void draw(QPainter* painter, const QRectF& frame, const QString& title, bool highlighted,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) const;
    // The title's rectangle inside a cell frame: 4 in from the left, 2 short of the right.
    static QRectF interiorRect(const QRectF& frame);
    // Where the sort arrow goes: a square as tall as the bounds, 25 in from the right edge.
    static QRectF sortIndicatorRectForBounds(const QRectF& bounds);

    // Tiles a grey noise texture over `rect` from the painter's origin with the screen blend,
    // at `opacity`. The 124 x 124 texture is made once per process.
    static void drawNoiseWithOpacity(QPainter* painter, const QRectF& rect, double opacity);
    static const QImage& noiseImage();

private:
    Gradient m_gradient;
    Gradient m_highlightedGradient;
    Shadow m_interiorShadow;
    double m_topCellPadding = 0;
    bool m_isPrinting = false;
    QColor m_textColour;
    QFont m_font;
};
