/*
 * Draws a white page with a soft shadow, inset to leave the shadow room. A widget too small for a
 * page draws nothing.
 */
#include "widgets/QVShadowedScrollView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

QVShadowedScrollView::QVShadowedScrollView(QWidget* parent) : QWidget(parent) {}

QRect QVShadowedScrollView::pageRect(const QSize& size)
{
    // Leaves 10 at each side, 15 above and 25 below, where the shadow falls.
    return {10, 15, size.width() - 20, size.height() - 40};
}

void QVShadowedScrollView::paintEvent(QPaintEvent*)
{
    const QRect page = pageRect(size());
    if (page.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A shadow of blur 10 falling 5 down, as rings that fade outwards.
    constexpr int blur = 10;
    const QRectF shadow = QRectF(page).translated(0, 5);
    painter.setPen(Qt::NoPen);
    for (int ring = blur; ring >= 1; --ring) {
        QColor grey = QColor::fromRgbF(0.499f, 0.499f, 0.499f);
        // The filled shapes overlap, so the shadow builds up inwards: alpha is about 0.015 for
        // ring 10 and 0.15 for ring 1.
        grey.setAlphaF(0.5f * (1.0f - float(ring) / (blur + 1)) / 3.0f);
        QPainterPath path;
        path.addRoundedRect(shadow.adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                            ring / 2.0, ring / 2.0);
        painter.fillPath(path, grey);
    }
    painter.fillRect(page, Qt::white);
}
