#pragma once

#include <QtCore/QString>

class QWidget;

// Tells assistive technology `text` about `widget` ("Moved up", "Top of list" …). Qt 6.4 has
// no announcement request, so an alert event on the widget carries the text as its
// description. Nothing happens without a widget.
void QVAnnounce(QWidget* widget, const QString& text);
