/*
 * Announces focus changes of layout controls and translates key presses into editing command
 * names. The two functions are independent and keep no state between calls.
 */
#include "widgets/QVControlSupport.h"

#include "widgets/QVWidgetNotifications.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

namespace QVControlSupport {

void announceFirstResponder(const qv::NotificationObject& object, QWidget* handlesView,
                            QVControlDelegate* delegate, const QVariantMap& extraUserInfo)
{
    if (!handlesView)
        return;
    // Works on a copy, into which the view is inserted last, so it replaces an entry the caller
    // may have passed under the same key.
    QVariantMap info = extraUserInfo;
    info.insert(QVWidgetNotifications::handlesViewKey,
                QVariant::fromValue(static_cast<QObject*>(handlesView)));
    const qv::Notification note{QVWidgetNotifications::myControlDidBecomeFirstResponder, object,
                                info};
    // The delegate hears of the focus before the observers of the notification center do.
    if (delegate)
        delegate->controlDidBecomeFirstResponder(note);
    qv::NotificationCenter::defaultCenter().post(note);
}

QString commandForKey(const QKeyEvent& event)
{
    // Keypad and Shift are left out of the test, so keypad Enter and Shift+Tab still count as
    // commands. Another modifier, as in Ctrl+Up, gives an empty text.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::NoModifier)
        return {};
    switch (event.key()) {
    case Qt::Key_Up:
        return QStringLiteral("moveUp:");
    case Qt::Key_Down:
        return QStringLiteral("moveDown:");
    case Qt::Key_Tab:
        return event.modifiers() & Qt::ShiftModifier ? QStringLiteral("insertBacktab:")
                                                     : QStringLiteral("insertTab:");
    case Qt::Key_Backtab:
        return QStringLiteral("insertBacktab:");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("insertNewline:");
    case Qt::Key_Escape:
        return QStringLiteral("cancelOperation:");
    default:
        return {};
    }
}

} // namespace QVControlSupport
