/*
 * Paints a shadow that fades from translucent black to nothing, downwards for a horizontal one and
 * rightwards for a vertical one.
 */
#include "SGTableGridShadowView.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

SGTableGridShadowView::SGTableGridShadowView(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation)
{
    // Clicks and moves go to whatever lies underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a background fill, the content below shows through the gradient.
    setAttribute(Qt::WA_NoSystemBackground);
}

void SGTableGridShadowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPointF end = m_orientation == Qt::Horizontal ? QPointF(0, height())
                                                        : QPointF(width(), 0);
    QLinearGradient gradient(QPointF(0, 0), end);
    gradient.setColorAt(0.0, QColor(0, 0, 0, 60));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(rect(), gradient);
}
