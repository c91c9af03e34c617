#include "widgets/HeldKeystrokes.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

QPointer<HeldKeystrokes> HeldKeystrokes::hold(QWidget* window, int longest)
{
    QWidget* top = window ? window->window() : nullptr;
    if (!top)
        return nullptr;
    auto* holder = new HeldKeystrokes(top);
    QPointer<HeldKeystrokes> guard(holder);
    QTimer::singleShot(longest, holder, [guard] {
        if (guard)
            guard->release();
    });
    return guard;
}

HeldKeystrokes::HeldKeystrokes(QWidget* window) : QObject(window), m_window(window)
{
    qApp->installEventFilter(this);
}

HeldKeystrokes::~HeldKeystrokes()
{
    qApp->removeEventFilter(this);
}

bool HeldKeystrokes::eventFilter(QObject* watched, QEvent* event)
{
    if (m_released)
        return false;
    // The user choosing a place to type (a click, or a focus moved the way a user moves it)
    // ends the wait: from then on the keys go where the user put them.
    const bool userMovedFocus =
        event->type() == QEvent::FocusIn &&
        (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason ||
         static_cast<QFocusEvent*>(event)->reason() == Qt::TabFocusReason ||
         static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason ||
         static_cast<QFocusEvent*>(event)->reason() == Qt::ShortcutFocusReason);
    if (userMovedFocus || event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && m_window && widget->window() == m_window)
            release();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_window || widget->window() != m_window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Modifier keys alone type nothing; Shift is carried by the keys it changes.
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
        return false;
    default:
        break;
    }
    m_held.push_back(std::make_unique<QKeyEvent>(
        key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
        key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count()));
    key->accept();
    return true;
}

void HeldKeystrokes::release()
{
    if (m_released)
        return;
    m_released = true;
    qApp->removeEventFilter(this);
    auto held = std::move(m_held);
    m_held.clear();
    for (const auto& key : held) {
        if (!m_window)
            break;
        // Each key goes where the focus is by then: a held Tab moves on, as it would have.
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != m_window)
            target = m_window;
        QCoreApplication::sendEvent(target, key.get());
    }
    deleteLater();
}
