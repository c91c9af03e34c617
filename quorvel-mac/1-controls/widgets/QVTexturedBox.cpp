/*
 * Paints a panel from nine bundle images laid out as a three by three grid. The constructor loads
 * them by Part index, and setImage replaces one and schedules a repaint. Each paint checks the
 * whole set first: a single null image is enough to fall back to a plain rounded frame in palette
 * colours.
 */
#include "widgets/QVTexturedBox.h"

#include "foundation/Bundle.h"

#include <QtGui/QPainter>

#include <algorithm>

QVTexturedBox::QVTexturedBox(QWidget* parent) : QWidget(parent)
{
    for (int part = 0; part < PartCount; ++part)
        m_images[part] = qv::Bundle::imageNamed(QString::fromLatin1(imageNames()[part]));
}

const std::array<const char*, QVTexturedBox::PartCount>& QVTexturedBox::imageNames()
{
    static const std::array<const char*, PartCount> names = {
        "app-lock-top-left.png",    "app-lock-top.png",    "app-lock-top-right.png",
        "app-lock-left.png",        "qv-ipad-texture.png", "app-lock-right.png",
        "app-lock-bottom-left.png", "app-lock-bottom.png", "app-lock-bottom-right.png",
    };
    return names;
}

void QVTexturedBox::setImage(Part part, const QImage& image)
{
    m_images[part] = image;
    update();
}

bool QVTexturedBox::hasAllImages() const
{
    return std::none_of(m_images.begin(), m_images.end(),
                        [](const QImage& image) { return image.isNull(); });
}

void QVTexturedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF r = rect();
    if (!hasAllImages()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(palette().color(QPalette::Base));
        // The half-point inset keeps the 1-point outline, which is centred on its path, wholly
        // inside the widget.
        painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        return;
    }
    // Two opposite corners set the thickness of all four sides, and the other images are scaled to
    // fit. With both corners 10 by 10, a 100 by 60 box leaves a middle of 80 by 40; the clamp at 0
    // stops a smaller box from giving negative sizes.
    const QSizeF tl = m_images[TopLeft].deviceIndependentSize();
    const QSizeF br = m_images[BottomRight].deviceIndependentSize();
    const double left = tl.width(), top = tl.height();
    const double right = br.width(), bottom = br.height();
    const double midW = std::max(0.0, r.width() - left - right);
    const double midH = std::max(0.0, r.height() - top - bottom);
    const auto draw = [&](Part part, QRectF target) {
        painter.drawImage(target, m_images[part]);
    };
    draw(TopLeft, {0, 0, left, top});
    draw(TopCenter, {left, 0, midW, top});
    draw(TopRight, {left + midW, 0, right, top});
    draw(LeftFill, {0, top, left, midH});
    draw(CenterFill, {left, top, midW, midH});
    draw(RightFill, {left + midW, top, right, midH});
    draw(BottomLeft, {0, top + midH, left, bottom});
    draw(BottomCenter, {left, top + midH, midW, bottom});
    draw(BottomRight, {left + midW, top + midH, right, bottom});
}
