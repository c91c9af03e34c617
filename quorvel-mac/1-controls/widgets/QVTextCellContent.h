#pragma once

#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QFont>

class QPainter;
class QRectF;

// What a text cell painter shows and how: the value and the settings a cell keeps (font,
// colour, alignment, line mode), and the state of the row it is drawn in.
struct QVTextCellContent
{
    QVariant value; // a text, or a number drawn as its text
    QFont font;
    QColor textColour; // invalid: the palette's text colour
    Qt::Alignment alignment = Qt::AlignLeft;
    bool bordered = false;
    bool singleLine = true;
    bool truncatesLastVisibleLine = false;
    bool highlighted = false; // the row is selected
    bool emphasized = false;  // ... in a focused list, on a dark selection

    QString text() const { return value.toString(); }
    // White on an emphasized selection, else the cell's own colour (or `fallback`).
    QColor effectiveTextColour(const QColor& fallback) const;
    // The height the text needs in a rectangle `width` wide.
    double naturalHeight(double width) const;
    // Draws `text` in `rect` with the cell's font, colour and line mode.
    void drawText(QPainter& painter, const QRectF& rect, const QString& text, bool underline,
                  const QColor& fallbackColour) const;
};
