#include "widgets/QVNoVerticalScrollScrollView.h"

#include <QtGui/QWheelEvent>

#include <cmath>

QVNoVerticalScrollScrollView::QVNoVerticalScrollScrollView(QWidget* parent)
    : QScrollArea(parent)
{
}

void QVNoVerticalScrollScrollView::wheelEvent(QWheelEvent* event)
{
    QScrollArea::wheelEvent(event);
    // Pixel deltas where the device gives them, else the wheel's angle in degrees.
    const double dy = !event->pixelDelta().isNull() ? event->pixelDelta().y()
                                                    : event->angleDelta().y() / 8.0;
    if (std::abs(dy) > 1)
        event->ignore(); // unaccepted, Qt hands the same event to the parent
}
