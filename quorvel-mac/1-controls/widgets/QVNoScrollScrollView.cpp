#include "widgets/QVNoScrollScrollView.h"

#include <QtGui/QWheelEvent>

QVNoScrollScrollView::QVNoScrollScrollView(QWidget* parent) : QScrollArea(parent) {}

void QVNoScrollScrollView::wheelEvent(QWheelEvent* event)
{
    event->ignore(); // unaccepted, Qt hands it to the parent
}
