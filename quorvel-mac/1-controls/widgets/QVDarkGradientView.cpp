/*
 * Paints a vertical grey gradient with a darker line along the bottom edge.
 */
#include "widgets/QVDarkGradientView.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

QVDarkGradientView::QVDarkGradientView(QWidget* parent) : QWidget(parent) {}

void QVDarkGradientView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF r = rect();
    QLinearGradient gradient(r.bottomLeft(), r.topLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.6f, 0.6f, 0.6f));
    gradient.setColorAt(1, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    painter.fillRect(r, gradient);
    // QRectF::bottom() is top plus height, so a 24-high bar has its line from 23 to 24.
    painter.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1),
                     QColor::fromRgbF(0.5f, 0.5f, 0.5f));
}
