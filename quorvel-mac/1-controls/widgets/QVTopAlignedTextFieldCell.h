#pragma once

#include "widgets/QVTextCellContent.h"

#include <QtCore/QRectF>

class QPainter;

// A text cell painter that draws its text at the top of its frame, 4 points in from the
// left, optionally underlined.
class QVTopAlignedTextFieldCell
{
public:
    QVTextCellContent content;
    bool shouldUnderline = false;

    static QRectF textRect(const QRectF& frame) { return frame.adjusted(4, 0, 0, 0); }
    void drawWithFrame(QPainter& painter, const QRectF& frame, const QColor& textColour) const;
};
