#pragma once

#include "widgets/QVTextCellContent.h"

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

class QPainter;

// A text cell painter with a 1-point grey rounded border around a white inside (bordered cells
// only); the text fills the whole frame.
class QVTextFieldCell
{
public:
    QVTextCellContent content;

    void drawWithFrame(QPainter& painter, const QRectF& frame, const QColor& textColour) const;
    // The focus ring follows the rounded border.
    static QPainterPath focusRingMask(const QRectF& frame);
};
