// The random user's input without waits of its own: keys, text and buttons sent to the X
// server back to back on a connection of the walk's own, as a quick user sends them; the walk
// then waits for the program to have taken them (RandomUserFixture::quiet). The X headers stay
// in this file: their macros clash with the names of the walk's own types.
#include "RandomUserHands.h"

#include <QtCore/QString>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <utility>

namespace randomhands {
namespace {

Display* display()
{
    static Display* const opened = [] {
        Display* d = XOpenDisplay(nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (d && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
            XCloseDisplay(d);
            d = nullptr;
        }
        return d;
    }();
    return opened;
}

KeySym keysymOf(int qtKey)
{
    static const std::pair<int, KeySym> named[] = {
        {Qt::Key_Return, XK_Return},       {Qt::Key_Escape, XK_Escape}, {Qt::Key_Tab, XK_Tab},
        {Qt::Key_Backspace, XK_BackSpace}, {Qt::Key_Up, XK_Up},         {Qt::Key_Down, XK_Down},
        {Qt::Key_PageUp, XK_Prior},        {Qt::Key_PageDown, XK_Next}, {Qt::Key_Space, XK_space}};
    for (const auto& [key, sym] : named)
        if (key == qtKey)
            return sym;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + (qtKey - Qt::Key_A);
    if (qtKey >= 0x20 && qtKey <= 0x7e)
        return KeySym(qtKey);
    return NoSymbol;
}

void keyCode(KeySym sym, bool down)
{
    if (const KeyCode code = XKeysymToKeycode(display(), sym))
        XTestFakeKeyEvent(display(), code, down ? True : False, CurrentTime);
}

void modifiers(Qt::KeyboardModifiers held, bool down)
{
    const std::pair<Qt::KeyboardModifier, KeySym> keys[] = {{Qt::ControlModifier, XK_Control_L},
                                                            {Qt::ShiftModifier, XK_Shift_L},
                                                            {Qt::AltModifier, XK_Alt_L}};
    for (const auto& [modifier, sym] : keys)
        if (held & modifier)
            keyCode(sym, down);
}

} // namespace

bool available()
{
    return display() != nullptr;
}

void key(int qtKey, Qt::KeyboardModifiers held)
{
    const KeySym sym = keysymOf(qtKey);
    if (!display() || sym == NoSymbol)
        return;
    modifiers(held, true);
    keyCode(sym, true);
    keyCode(sym, false);
    modifiers(held, false);
    XSync(display(), False);
}

void type(const QString& text)
{
    if (!display())
        return;
    for (const QChar c : text) {
        const KeySym sym = c.unicode();
        const KeyCode code = XKeysymToKeycode(display(), sym);
        if (code == 0)
            continue;
        const bool shifted = XkbKeycodeToKeysym(display(), code, 0, 0) != sym;
        if (shifted)
            keyCode(XK_Shift_L, true);
        XTestFakeKeyEvent(display(), code, True, CurrentTime);
        XTestFakeKeyEvent(display(), code, False, CurrentTime);
        if (shifted)
            keyCode(XK_Shift_L, false);
    }
    XSync(display(), False);
}

void moveTo(QPoint global)
{
    if (!display())
        return;
    XTestFakeMotionEvent(display(), -1, global.x(), global.y(), CurrentTime);
    XSync(display(), False);
}

void press(Qt::MouseButton which, int times)
{
    if (!display())
        return;
    const unsigned int number = which == Qt::RightButton ? 3 : 1;
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(display(), number, True, CurrentTime);
        XTestFakeButtonEvent(display(), number, False, CurrentTime);
    }
    XSync(display(), False);
}

} // namespace randomhands
