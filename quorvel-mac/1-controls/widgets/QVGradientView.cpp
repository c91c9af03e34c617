/*
 * Paints a bar in layers: the gradient first, then the optional border lines, then the optional
 * shadow. The setters only store a value and schedule a repaint, so several changes in a row can
 * share one paint, and paintEvent() reads the whole state afresh.
 */
#include "widgets/QVGradientView.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

namespace {

QColor gridColour()
{
    return QColor::fromRgbF(0.8f, 0.8f, 0.8f);
}

} // namespace

// Both colours start out equal, so a new view looks flat until one of them is changed.
QVGradientView::QVGradientView(QWidget* parent)
    : QWidget(parent),
      m_startColour(QColor::fromRgbF(0.902f, 0.902f, 0.902f)),
      m_endColour(QColor::fromRgbF(0.902f, 0.902f, 0.902f))
{
}

void QVGradientView::setStartColour(const QColor& colour)
{
    m_startColour = colour;
    update();
}

void QVGradientView::setEndColour(const QColor& colour)
{
    m_endColour = colour;
    update();
}

void QVGradientView::setShowBottomBorder(bool show)
{
    m_showBottomBorder = show;
    update();
}

void QVGradientView::setShowTopBorder(bool show)
{
    m_showTopBorder = show;
    update();
}

void QVGradientView::setShowBottomShadow(bool show)
{
    m_showBottomShadow = show;
    update();
}

void QVGradientView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF r = rect();
    // The gradient runs upwards, so position 0 is the bottom edge.
    QLinearGradient gradient(r.bottomLeft(), r.topLeft());
    gradient.setColorAt(0, m_startColour);
    gradient.setColorAt(1, m_endColour);
    painter.fillRect(r, gradient);
    if (m_showBottomBorder)
        painter.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), gridColour());
    if (m_showTopBorder)
        painter.fillRect(QRectF(r.left(), 0, r.width(), 1), gridColour());
    // Drawn last and two pixels high, so it covers the bottom border when both are on: at height
    // 30 the border fills y 29 to 30 and the shadow y 28 to 30.
    if (m_showBottomShadow) {
        const QRectF shadow(r.left(), r.bottom() - 2, r.width(), 2);
        QLinearGradient fade(shadow.bottomLeft(), shadow.topLeft());
        fade.setColorAt(0, Qt::white);
        fade.setColorAt(1, QColor::fromRgbF(0.487f, 0.487f, 0.487f));
        painter.fillRect(shadow, fade);
    }
}
