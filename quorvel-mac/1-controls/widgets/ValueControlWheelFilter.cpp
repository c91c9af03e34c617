/*
 * Watches the application's events and redirects wheel turns from value controls to the scroll
 * area around them. FocusIn events keep m_userFocused current; valueControlAt then matches each
 * wheel event to a control, and unless that control holds focus the user gave it, a copy of the
 * event goes to the scroll area's viewport.
 */
#include "widgets/ValueControlWheelFilter.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QScrollBar>

namespace {

bool stepsValueByWheel(const QWidget* widget)
{
    // QScrollBar is itself a QAbstractSlider, so it has to be ruled out before the slider test
    // below.
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

// The scrolling view around `widget` (not `widget` itself).
QAbstractScrollArea* scrollingAncestor(const QWidget* widget)
{
    for (QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up))
            return area;
    return nullptr;
}

} // namespace

ValueControlWheelFilter::ValueControlWheelFilter(QObject* parent) : QObject(parent)
{}

void ValueControlWheelFilter::installForApplication()
{
    // The application owns the filter, so this pointer turns null when the application is
    // destroyed.
    static QPointer<ValueControlWheelFilter> filter;
    if (filter || !qApp)
        return;
    filter = new ValueControlWheelFilter(qApp);
    qApp->installEventFilter(filter);
}

QWidget* ValueControlWheelFilter::valueControlAt(QWidget* widget)
{
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        // From a spin box's line edit the walk climbs to the spin box. A control with no scroll
        // area around it gives null, which leaves its wheel alone.
        if (stepsValueByWheel(w))
            return scrollingAncestor(w) ? w : nullptr;
        // A view of its own (a list, a text view) takes the wheel to scroll itself.
        if (qobject_cast<QAbstractScrollArea*>(w))
            return nullptr;
    }
    return nullptr;
}

bool ValueControlWheelFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        auto* widget = qobject_cast<QWidget*>(watched);
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
            m_userFocused = widget;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            // The focus coming back to where the user left it.
            break;
        default:
            // Focus set by code clears the record, unless it lands on the widget already recorded.
            if (widget != m_userFocused)
                m_userFocused = nullptr;
            break;
        }
        return false;
    }
    if (event->type() != QEvent::Wheel)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* control = widget ? valueControlAt(widget) : nullptr;
    if (!control)
        return false;
    QWidget* focused = QApplication::focusWidget();
    // Focus may sit on the control, on a child such as a spin box's line edit, or on its focus
    // proxy. It must also equal m_userFocused, since focus set by code does not count.
    const bool userFocused =
        focused && m_userFocused == focused &&
        (focused == control || control->isAncestorOf(focused) || control->focusProxy() == focused);
    if (userFocused)
        return false;
    QAbstractScrollArea* area = scrollingAncestor(control);
    if (!area)
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = area->viewport();
    const QPointF global = wheel->globalPosition();
    // The local position is recomputed for the viewport, because sendEvent does not translate
    // coordinates between widgets.
    QWheelEvent forwarded(viewport->mapFromGlobal(global), global, wheel->pixelDelta(),
                          wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                          wheel->inverted(), wheel->source());
    // The copy passes through this filter as well, but the walk up from the viewport meets the
    // scroll area and gives null, so it is delivered and does not loop.
    QCoreApplication::sendEvent(viewport, &forwarded);
    wheel->accept();
    // Stops the original event before the control can step its value.
    return true;
}
