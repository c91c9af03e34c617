/*
 * Sets the text as the widget's description, then raises an alert, which itself carries no text.
 */
#include "widgets/QVAnnouncement.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>

void QVAnnounce(QWidget* widget, const QString& text)
{
    if (!widget)
        return;
    widget->setAccessibleDescription(text);
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}
