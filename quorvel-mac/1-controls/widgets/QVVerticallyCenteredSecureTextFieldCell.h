#pragma once

#include "widgets/LayoutDrawingProperties.h"
#include "widgets/QVTextCellContent.h"

#include <QtCore/QRectF>

class QPainter;

// The masked twin of the centred cell: bullets instead of the text, centred vertically, with
// the layout item's border and fill when the cell is bordered.
class QVVerticallyCenteredSecureTextFieldCell
{
public:
    QVTextCellContent content;
    LayoutDrawingProperties properties;

    QRectF drawingRectForBounds(const QRectF& bounds, bool editing = false) const;
    QRectF selectRect(const QRectF& frame) const;
    QRectF editRect(const QRectF& frame) const;
    // One bullet per character the user sees.
    static QString maskedText(const QString& text);

    void drawWithFrame(QPainter& painter, const QRectF& frame, const QColor& textColour) const;
};
