/*
 * Slides a widget by animating its geometry between the presenting widget's area and the same area
 * one width to the right. Each animation is a child of the sliding widget and deletes itself when
 * it stops, so callers must not keep the returned pointer beyond that.
 */
#include "widgets/GRPushAnimator.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QWidget>

QPropertyAnimation* GRPushAnimator::animatePresentation(QWidget* presented, QWidget* presenting)
{
    const QRect home(QPoint(0, 0), presenting->size());
    presented->setParent(presenting);
    // No start value is set, so the slide begins from this geometry: x 400 for a presenting widget
    // 400 wide.
    presented->setGeometry(home.translated(home.width(), 0));
    presented->show();
    auto* animation = new QPropertyAnimation(presented, "geometry", presented);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(home);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QPropertyAnimation* GRPushAnimator::animateDismissal(QWidget* presented, QWidget* presenting)
{
    const QRect away(QPoint(presenting->width(), 0), presenting->size());
    auto* animation = new QPropertyAnimation(presented, "geometry", presented);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InCubic);
    animation->setEndValue(away);
    QObject::connect(animation, &QPropertyAnimation::finished, presented, [presented] {
        presented->hide();
        presented->deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}
