/*
 * Keeps a child widget's geometry in step with its parent by filtering the parent's events and
 * recomputing the child's rectangle on each resize. The fitter is a QObject child of the fitted
 * widget, so the two go together. Horizontal and vertical placement follow the same rules, worked
 * out separately.
 */
#include "widgets/FitToParent.h"

#include <QtCore/QEvent>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

FitToParent::FitToParent(QWidget* widget, QMarginsF insets)
    : QObject(widget), m_widget(widget), m_insets(insets)
{
    widget->parentWidget()->installEventFilter(this);
}

int FitToParent::fitToParent(QWidget* widget, QMarginsF insets)
{
    if (!widget || !widget->parentWidget())
        return 0;
    auto* fitter = new FitToParent(widget, insets);
    fitter->apply();
    int pinned = 0;
    for (double inset : {insets.top(), insets.left(), insets.bottom(), insets.right()})
        pinned += inset != noMetric;
    return pinned;
}

QRectF FitToParent::frameInParent(QSizeF parentSize, QSizeF childSize, QMarginsF insets)
{
    const bool left = insets.left() != noMetric, right = insets.right() != noMetric;
    const bool top = insets.top() != noMetric, bottom = insets.bottom() != noMetric;
    double x = 0, w = childSize.width();
    // Both edges pinned stretch the child: a parent 200 wide with insets 10 and 20 gives x 10,
    // width 170. With neither pinned, it stays at 0 with its own width.
    if (left && right) {
        x = insets.left();
        w = parentSize.width() - insets.left() - insets.right();
    } else if (left) {
        x = insets.left();
    } else if (right) {
        x = parentSize.width() - insets.right() - w;
    }
    double y = 0, h = childSize.height();
    if (top && bottom) {
        y = insets.top();
        h = parentSize.height() - insets.top() - insets.bottom();
    } else if (top) {
        y = insets.top();
    } else if (bottom) {
        y = parentSize.height() - insets.bottom() - h;
    }
    // Insets larger than the parent would make a negative size, so it stops at zero.
    return {x, y, std::max(0.0, w), std::max(0.0, h)};
}

void FitToParent::apply()
{
    QWidget* parent = m_widget->parentWidget();
    if (!parent)
        return;
    QSizeF own = m_widget->size();
    // Either side at zero counts as empty.
    if (own.isEmpty())
        own = m_widget->sizeHint();
    m_widget->setGeometry(frameInParent(parent->size(), own, m_insets).toRect());
}

bool FitToParent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget->parentWidget() && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}
