/*
 * Paints a translucent vertical gradient, from black at 43% opacity to a pale tint at 23%, so what
 * lies behind shows through.
 */
#include "widgets/QVShadowBox.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

QVShadowBox::QVShadowBox(QWidget* parent) : QWidget(parent) {}

void QVShadowBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF r = rect();
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.43f));
    gradient.setColorAt(1, QColor::fromRgbF(0.933f, 0.929f, 0.918f, 0.23f));
    painter.fillRect(r, gradient);
}
