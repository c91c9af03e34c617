#include "RealInput.h"

#include <cstdlib>

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <cstring>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Counts the releases of the pointer's buttons (not the wheel's) as the program reads them
// from the X server, through XInput 2 as Qt asks for them, or as core events.
class ButtonReleaseCounter : public QAbstractNativeEventFilter
{
public:
    int inputOpcode = -1;
    quint64 releases = 0;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* bytes = static_cast<const unsigned char*>(message);
        constexpr unsigned char kButtonRelease = 5, kGenericEvent = 35;
        const unsigned char response = bytes[0] & 0x7f;
        unsigned button = 0;
        if (response == kButtonRelease) {
            button = bytes[1];
        } else if (response == kGenericEvent && inputOpcode >= 0 && bytes[1] == inputOpcode) {
            // A device event: its type at byte 8, its device at 10, its button ("detail") at
            // 16 and the device it came from at 56. Qt also hears the pointing device itself,
            // whose events the window manager's hold does not stop; the click Qt acts on is
            // the master pointer's, which comes from another device than its own.
            std::uint16_t eventType = 0, device = 0, source = 0;
            std::uint32_t detail = 0;
            std::memcpy(&eventType, bytes + 8, sizeof eventType);
            std::memcpy(&device, bytes + 10, sizeof device);
            std::memcpy(&detail, bytes + 16, sizeof detail);
            std::memcpy(&source, bytes + 56, sizeof source);
            constexpr std::uint16_t kDeviceButtonRelease = 5;
            if (eventType == kDeviceButtonRelease && device != source)
                button = detail;
        }
        if (button >= 1 && button <= 3)
            ++releases;
        return false;
    }
};

ButtonReleaseCounter& releaseCounter(Display* display)
{
    static ButtonReleaseCounter* const counter = [display] {
        auto* made = new ButtonReleaseCounter;
        int event = 0, error = 0;
        if (!display ||
            !XQueryExtension(display, "XInputExtension", &made->inputOpcode, &event, &error))
            made->inputOpcode = -1;
        QCoreApplication::instance()->installNativeEventFilter(made);
        return made;
    }();
    return *counter;
}

} // namespace

quint64 RealInput::buttonReleasesTaken()
{
    return releaseCounter(shared().m_display).releases;
}

void RealInput::awaitButtonReleases(QPoint global, quint64 since, int count)
{
    if (!m_display)
        return;
    // A click on nothing of the program's (the desktop, another program) never reaches it.
    bool onOurs = false;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        onOurs = onOurs || (window->isVisible() && window->frameGeometry().contains(global));
    if (!onOurs)
        return;
    XSync(m_display, False);
    const ButtonReleaseCounter& counter = releaseCounter(m_display);
    QElapsedTimer timer;
    timer.start();
    // Long, as the window manager may wait its turn on a loaded machine; a click it keeps
    // (its own frame) ends the wait and the test goes on as before.
    while (counter.releases < since + quint64(count) && timer.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

RealInput& RealInput::shared()
{
    static RealInput input;
    return input;
}

RealInput::RealInput()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

void RealInput::settle(int ms)
{
    if (m_display)
        XSync(m_display, False);
    QElapsedTimer timer;
    timer.start();
    // processEvents returns at once when nothing is pending: a pause between rounds leaves the
    // processor to the window server and the window manager instead of spinning, which on a
    // machine of two cores took a core from them for every pause of every test.
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (timer.elapsed() >= ms)
            break;
        QThread::msleep(1);
    }
}

QPoint RealInput::centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

void RealInput::moveTo(QPoint global)
{
    if (!m_display)
        return;
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
    XSync(m_display, False);
}

void RealInput::button(Qt::MouseButton which, bool down)
{
    const unsigned int number = which == Qt::RightButton ? 3 : which == Qt::MiddleButton ? 2 : 1;
    XTestFakeButtonEvent(m_display, number, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void RealInput::click(QPoint global, Qt::MouseButton which)
{
    if (!m_display)
        return;
    moveTo(global);
    settle(30); // the program sees the pointer arrive before the press, as it would
    const quint64 released = buttonReleasesTaken();
    button(which, true);
    button(which, false);
    awaitButtonReleases(global, released);
    settle();
}

void RealInput::wheel(QPoint global, int notches)
{
    if (!m_display)
        return;
    moveTo(global);
    settle(30);
    // The X server's wheel: button 4 turns it up, button 5 down.
    const unsigned int number = notches < 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(m_display, number, True, CurrentTime);
        XTestFakeButtonEvent(m_display, number, False, CurrentTime);
    }
    XSync(m_display, False);
}

void RealInput::doubleClick(QPoint global)
{
    if (!m_display)
        return;
    moveTo(global);
    settle(30);
    const quint64 released = buttonReleasesTaken();
    button(Qt::LeftButton, true);
    button(Qt::LeftButton, false);
    settle(80); // well inside the double-click interval
    button(Qt::LeftButton, true);
    button(Qt::LeftButton, false);
    awaitButtonReleases(global, released, 2);
    settle();
}

void RealInput::click(const QWidget* widget, QPoint local, Qt::MouseButton which)
{
    click(local.x() < 0 ? centreOf(widget) : widget->mapToGlobal(local), which);
}

void RealInput::doubleClick(const QWidget* widget, QPoint local)
{
    doubleClick(local.x() < 0 ? centreOf(widget) : widget->mapToGlobal(local));
}

void RealInput::pressToDrag(QPoint from)
{
    moveTo(from);
    settle(30);
    button(Qt::LeftButton, true);
    settle(30);
}

void RealInput::drag(QPoint from, QPoint to)
{
    if (!m_display)
        return;
    pressToDrag(from);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        moveTo(from + (to - from) * i / steps);
        settle(20);
    }
    button(Qt::LeftButton, false);
    settle();
}

void RealInput::dragAcrossDragLoop(QPoint from, QPoint to, bool brisk)
{
    if (!m_display)
        return;
    pressToDrag(from);
    // Once the pointer has moved past the drag distance, the program sits in its drag loop
    // until the release: every later event is sent by this timer, which that loop runs.
    const int moves = brisk ? 6 : 12, lingering = brisk ? 3 : 6;
    int tick = 0;
    bool released = false;
    QTimer timer;
    timer.setInterval(40);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++tick;
        if (tick <= moves) {
            moveTo(from + (to - from) * tick / moves);
        } else if (tick <= moves + lingering) {
            // Small moves over the target: it answers each position with its status.
            moveTo(to + QPoint(tick % 2, 0));
        } else if (!released) {
            button(Qt::LeftButton, false);
            released = true;
        }
    });
    timer.start();
    QElapsedTimer spent;
    spent.start();
    while (!released && spent.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    timer.stop();
    if (!released)
        button(Qt::LeftButton, false);
    settle(brisk ? 100 : 200);
}

namespace {
unsigned long keysymOf(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return XK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backtab: return XK_ISO_Left_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Alt: return XK_Alt_L;
    case Qt::Key_Control: return XK_Control_L;
    case Qt::Key_Shift: return XK_Shift_L;
    case Qt::Key_Comma: return XK_comma;
    case Qt::Key_BracketLeft: return XK_bracketleft;
    default: break;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + (qtKey - Qt::Key_A);
    if (qtKey >= 0x20 && qtKey <= 0x7e)
        return static_cast<unsigned long>(qtKey);
    return NoSymbol;
}
} // namespace

void RealInput::keyCode(unsigned long keysym, bool down)
{
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void RealInput::modifiers(Qt::KeyboardModifiers held, bool down)
{
    const std::pair<Qt::KeyboardModifier, unsigned long> keys[] = {
        {Qt::ControlModifier, XK_Control_L}, {Qt::ShiftModifier, XK_Shift_L}, {Qt::AltModifier, XK_Alt_L}};
    for (const auto& [modifier, keysym] : keys)
        if (held & modifier)
            keyCode(keysym, down);
}

bool RealInput::sendKey(int qtKey, Qt::KeyboardModifiers held)
{
    const unsigned long keysym = keysymOf(qtKey);
    if (keysym == NoSymbol)
        return false;
    modifiers(held, true);
    keyCode(keysym, true);
    keyCode(keysym, false);
    modifiers(held, false);
    return true;
}

void RealInput::key(int qtKey, Qt::KeyboardModifiers held)
{
    if (!m_display)
        return;
    if (sendKey(qtKey, held))
        settle();
}

void RealInput::keyAtOnce(int qtKey, Qt::KeyboardModifiers held)
{
    if (m_display)
        sendKey(qtKey, held);
}

bool RealInput::sendCharacter(QChar c)
{
    const unsigned long keysym = c.unicode();
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0)
        return false;
    const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != keysym;
    if (shifted)
        keyCode(XK_Shift_L, true);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (shifted)
        keyCode(XK_Shift_L, false);
    XSync(m_display, False);
    return true;
}

void RealInput::type(const QString& text)
{
    if (!m_display)
        return;
    for (const QChar c : text)
        if (sendCharacter(c))
            settle(10);
    settle();
}

void RealInput::typeAtOnce(const QString& text)
{
    if (!m_display)
        return;
    for (const QChar c : text) {
        if (c == QLatin1Char('\t'))
            sendKey(Qt::Key_Tab, Qt::NoModifier);
        else
            sendCharacter(c);
    }
}

namespace {
void runInsideLoop(const std::function<void()>& send, const std::function<void()>& during)
{
    bool ran = false;
    QTimer::singleShot(250, [&] {
        during();
        ran = true;
    });
    send();
    QElapsedTimer timer;
    timer.start();
    while (!ran && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}
} // namespace

void RealInput::clickThen(QPoint global, const std::function<void()>& during, Qt::MouseButton which)
{
    runInsideLoop([&] { click(global, which); }, during);
}

void RealInput::keyThen(int qtKey, Qt::KeyboardModifiers held, const std::function<void()>& during)
{
    runInsideLoop([&] { key(qtKey, held); }, during);
}
