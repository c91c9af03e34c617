#include "widgets/QVForwardingComboBox.h"

#include <QtGui/QMouseEvent>

void QVForwardingComboBox::mousePressEvent(QMouseEvent* event)
{
    if (m_selectable) {
        QVComboBox::mousePressEvent(event);
        return;
    }
    event->ignore(); // Qt hands an ignored press on to the parent
}
