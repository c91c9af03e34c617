#pragma once

#include "widgets/LayoutDrawingProperties.h"
#include "widgets/QVTextCellContent.h"

#include <QtCore/QRectF>

class QPainter;

// A text cell painter that centres its text vertically in a frame taller than the text and
// draws no bezel or background; it can underline the text (the record editor marks the label
// of an empty required field so). It keeps the layout drawing properties only to hand them
// on; it draws none of them.
class VXVerticallyCenteredTextFieldCell
{
public:
    QVTextCellContent content;
    bool shouldUnderline = false;
    LayoutDrawingProperties properties;

    // `rect` moved down by half of what it has beyond `naturalHeight` and cut to that height;
    // a rectangle no taller than the text is returned as it is.
    static QRectF centredRect(const QRectF& rect, double naturalHeight);

    // The centred rectangle for `bounds`; unchanged while the text is being edited, whose
    // editor is placed already.
    QRectF drawingRectForBounds(const QRectF& bounds, bool editing = false) const;
    // Where the text is drawn inside the drawing rectangle: 4 points in from the left.
    static QRectF titleRect(const QRectF& drawingRect);
    // Where an editor goes when the text is selected / edited in place.
    QRectF selectRect(const QRectF& frame) const;
    QRectF editRect(const QRectF& frame) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame, const QColor& textColour) const;
};
