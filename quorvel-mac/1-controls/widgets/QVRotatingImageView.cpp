/*
 * Draws a pixmap centred and turned by an angle that an endless animation drives. Each animation
 * step stores the new angle and schedules a repaint; paintEvent() only reads it.
 */
#include "widgets/QVRotatingImageView.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

QVRotatingImageView::QVRotatingImageView(QWidget* parent) : QWidget(parent) {}

void QVRotatingImageView::setPixmap(const QPixmap& pixmap)
{
    m_pixmap = pixmap;
    update();
}

void QVRotatingImageView::spinClockwise(double secondsPerTurn)
{
    // Created on the first spin and reused afterwards, so the signal is connected only once. The
    // widget owns it as its parent.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(360.0);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_angle = v.toDouble();
            update();
        });
    }
    // Stopping first makes a new call start again from angle 0 at the new speed; 1.5 seconds
    // become 1500 ms.
    m_animation->stop();
    m_animation->setDuration(int(secondsPerTurn * 1000));
    m_animation->start();
}

void QVRotatingImageView::stopAnimations()
{
    if (m_animation)
        m_animation->stop();
    m_angle = 0;
    update();
}

bool QVRotatingImageView::isTurning() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void QVRotatingImageView::paintEvent(QPaintEvent*)
{
    if (m_pixmap.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the widget's centre, so the rotation turns about it and the image is
    // drawn from minus half its size.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_angle);
    const QSizeF target =
        m_pixmap.deviceIndependentSize().scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    p.drawPixmap(QRectF(-target.width() / 2, -target.height() / 2, target.width(), target.height()),
                 m_pixmap, QRectF(m_pixmap.rect()));
}
