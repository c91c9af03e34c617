/*
 * A combo box that lets its delegate veto opening and reports when it gains focus. Without a
 * delegate it opens as usual.
 */
#include "widgets/QVPopupButton.h"

#include "widgets/QVPopupButtonDelegate.h"
#include "widgets/QVWidgetNotifications.h"

#include <QtGui/QMouseEvent>

QVPopupButton::QVPopupButton(QWidget* parent) : QComboBox(parent) {}

void QVPopupButton::mousePressEvent(QMouseEvent* event)
{
    if (m_delegate && !m_delegate->popupButtonShouldPopup(this)) {
        event->ignore(); // Qt hands an ignored press on to the parent
        return;
    }
    QComboBox::mousePressEvent(event);
}

void QVPopupButton::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // Only a button with a handles view reports its focus; others stay silent.
    if (!m_handlesView)
        return;
    // The view is stored as a QObject pointer, so receivers must read it back as that type.
    const qv::Notification note{
        QVWidgetNotifications::myControlDidBecomeFirstResponder,
        this,
        {{QVWidgetNotifications::handlesViewKey,
          QVariant::fromValue(static_cast<QObject*>(m_handlesView.data()))}}};
    if (m_delegate)
        m_delegate->controlDidBecomeFirstResponder(note);
    qv::NotificationCenter::defaultCenter().post(note);
}
