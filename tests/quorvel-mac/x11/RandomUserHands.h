#pragma once

// The random user's raw input (RandomUser+Hands.cpp): each call has the X server hold the
// events when it returns, and waits for nothing else.

#include <Qt>
#include <QtCore/QPoint>

class QString;

namespace randomhands {

bool available();
void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Printable ASCII, with Shift where the key map needs it.
void type(const QString& text);
void moveTo(QPoint global);
// `times` presses and releases of the button where the pointer is.
void press(Qt::MouseButton button, int times = 1);

} // namespace randomhands
