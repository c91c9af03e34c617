/*
 * Filters the key events of a message box and its child widgets, letting some through and
 * swallowing the rest. isAnswerKey makes the choice; a swallowed press goes to refuse, which beeps
 * and adds its printable characters to a note below the box's informative text. The box owns the
 * guard, so both go away together.
 */
#include "base/AlertKeyGuard.h"

#include "foundation/Localization.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

// Keys that answer the alert or move between its buttons.
bool isAnswerKey(const QKeyEvent& key)
{
    // Shift is not in this mask, so a capital letter is still refused as typing.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

} // namespace

void AlertKeyGuard::guard(QMessageBox* box)
{
    auto* guard = new AlertKeyGuard(box);
    box->installEventFilter(guard);
    // Key events reach the focused widget first, often a button, so a filter on the box alone
    // would come too late.
    for (QWidget* child : box->findChildren<QWidget*>())
        child->installEventFilter(guard);
}

// The informative text is captured here, so it must be set on the box before guard is called.
AlertKeyGuard::AlertKeyGuard(QMessageBox* box) : QObject(box), m_box(box), m_informative(box->informativeText()) {}

bool AlertKeyGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (isAnswerKey(*key))
        return false;
    // Space would press the focused button; text would be dropped by the box without a word.
    if (type == QEvent::KeyPress)
        refuse(key->text());
    // Releases are swallowed without a call to refuse, so letting go of a refused key does not
    // beep again.
    return true;
}

void AlertKeyGuard::refuse(const QString& text)
{
    QApplication::beep();
    QString shown;
    for (const QChar c : text)
        if (c.isPrint())
            shown.append(c);
    if (shown.isEmpty())
        return;
    // Refused text accumulates: "a" and then "b" shows “ab”. The note is rebuilt from
    // m_informative each time, so it replaces the previous one.
    m_refused += shown;
    const QString note =
        qv::localized("Typed while this message was shown, and not entered: “%1”").arg(m_refused);
    m_box->setInformativeText(m_informative.isEmpty() ? note : m_informative + QStringLiteral("\n\n") + note);
}
