/*
 * Switches off background filling and leaves the paint handler empty, so nothing is painted.
 */
#include "widgets/QVTransparentView.h"

QVTransparentView::QVTransparentView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void QVTransparentView::paintEvent(QPaintEvent*) {}
