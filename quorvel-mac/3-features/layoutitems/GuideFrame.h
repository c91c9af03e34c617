#pragma once

#include <QtGui/QPainter>
#include <QtGui/QPen>

// A frame that only guides the eye on screen (where a picture or text will go): drawn one
// device pixel wide at any zoom, never filled.
inline void drawGuideFrame(QPainter& painter, const QRectF& frame, QPen pen)
{
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}
