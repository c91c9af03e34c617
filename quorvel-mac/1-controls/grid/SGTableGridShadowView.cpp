/*
 * Paints a grey shade that is strongest at the top or left edge and fades to nothing at the
 * opposite one.
 */
#include "SGTableGridShadowView.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

SGTableGridShadowView::SGTableGridShadowView(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SGTableGridShadowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The fade runs across the shadow's thickness: down the height for a horizontal shadow, along
    // the width for a vertical one, always from the widget's origin.
    const QPointF end = m_orientation == Qt::Horizontal ? QPointF(0, height())
                                                        : QPointF(width(), 0);
    QLinearGradient gradient(QPointF(0, 0), end);
    // Mid grey, so the same shadow reads on light and dark cells.
    gradient.setColorAt(0.0, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.2f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.0f));
    painter.fillRect(rect(), gradient);
}
