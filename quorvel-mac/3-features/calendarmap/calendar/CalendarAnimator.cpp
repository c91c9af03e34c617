/*
 * Drives a progress value from 0 to 1 on a Qt animation and hands it to callbacks, or jumps
 * straight to the end. The choice rests on one flag shared by the whole process, read when animate
 * is called, so changing it does not affect animations already running.
 */
#include "calendarmap/calendar/CalendarAnimator.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>

namespace {
bool calendarAnimatorAtOnce = false;
}

void CalendarAnimator::setFinishesAtOnce(bool on)
{
    calendarAnimatorAtOnce = on;
}

bool CalendarAnimator::finishesAtOnce()
{
    return calendarAnimatorAtOnce;
}

void CalendarAnimator::animate(QObject* guard, double seconds, std::function<void(double)> step,
                               std::function<void()> done)
{
    if (calendarAnimatorAtOnce || seconds <= 0 || !guard) {
        if (step)
            step(1.0);
        if (done)
            done();
        return;
    }
    // The guard is both parent and connection context: destroying it deletes the animation and
    // drops both callbacks, so neither runs on a dead object.
    auto* animation = new QVariantAnimation(guard);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(seconds * 1000));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation, &QVariantAnimation::valueChanged, guard,
                     [step](const QVariant& value) {
                         if (step)
                             step(value.toDouble());
                     });
    QObject::connect(animation, &QVariantAnimation::finished, guard, [done] {
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
