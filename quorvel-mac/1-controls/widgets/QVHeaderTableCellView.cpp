/*
 * Fills its whole rectangle with one grey, as the opaque-paint attribute set in the constructor
 * requires.
 */
#include "widgets/QVHeaderTableCellView.h"

#include <QtGui/QPainter>

QVHeaderTableCellView::QVHeaderTableCellView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVHeaderTableCellView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor::fromRgbF(0.85f, 0.85f, 0.85f));
}
