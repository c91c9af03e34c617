/*
 * Takes Tab and Shift-Tab in event(), before QCheckBox handles them, and moves the focus itself.
 */
#include "widgets/QVCheckboxButton.h"

#include <QtGui/QKeyEvent>

QVCheckboxButton::QVCheckboxButton(QWidget* parent) : QCheckBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

bool QVCheckboxButton::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift-Tab may arrive as Key_Backtab or as Key_Tab with Shift held; both move back.
            const bool back = key->key() == Qt::Key_Backtab
                              || key->modifiers().testFlag(Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
    }
    return QCheckBox::event(event);
}
