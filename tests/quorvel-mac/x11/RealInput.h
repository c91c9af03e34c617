#pragma once

// A user's hands on the X server the program is shown on. The XTest extension moves the
// pointer and presses buttons and keys in the server; the events reach the program through
// its xcb connection exactly as a person's do, so pop-ups close on a click outside, focus
// moves as the window manager and Qt decide, and shortcuts go through the key maps.
//
// A click that starts a nested event loop (a context menu, a modal dialog) does not return
// until that loop ends: `clickThen` and `keyThen` run the next steps inside that loop.

#include <QtCore/QPoint>
#include <QtCore/QString>
#include <Qt>

#include <functional>

class QWidget;

class RealInput
{
public:
    // Opens its own connection to the display the program uses.
    static RealInput& shared();

    bool isAvailable() const { return m_display != nullptr; }

    void moveTo(QPoint global);
    void click(QPoint global, Qt::MouseButton button = Qt::LeftButton);
    // At a person's pace: the program handles the first click before the second comes. Two
    // clicks sent back to back can lose the second on the X server.
    void doubleClick(QPoint global);
    // `local` in the widget's coordinates; its centre when not given.
    void click(const QWidget* widget, QPoint local = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton);
    void doubleClick(const QWidget* widget, QPoint local = QPoint(-1, -1));
    // `notches` turns of the wheel over `global`: down the page when positive, up when negative.
    void wheel(QPoint global, int notches);
    // A press here, a drag through the points, a release at the last.
    void drag(QPoint from, QPoint to);
    // A drag that starts Qt's own drag loop (a field dragged from a list onto a page): the
    // press and first moves come from here, the rest of the gesture and the release from
    // timers that loop runs, so the drop lands as a person's does. Returns after the release.
    // `brisk`: fewer, quicker moves, as a practised hand makes many drops in a row.
    void dragAcrossDragLoop(QPoint from, QPoint to, bool brisk = false);

    // A key with modifiers held (Qt::Key_A, Qt::Key_Return, Qt::Key_F10, …).
    void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Printable ASCII, typed key by key with Shift where the key map needs it.
    void type(const QString& text);
    // A fast typist's keys: sent back to back, all on the server before the program reads the
    // first, which it does at the next `settle`. "\t" in `text` is the Tab key.
    void keyAtOnce(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void typeAtOnce(const QString& text);

    // Clicks (or presses the key), then runs `during` inside whatever event loop the click
    // started, and returns once `during` has run and the loop, if any, has ended.
    void clickThen(QPoint global, const std::function<void()>& during, Qt::MouseButton button = Qt::LeftButton);
    void keyThen(int qtKey, Qt::KeyboardModifiers modifiers, const std::function<void()>& during);

    // Lets the program take the events sent so far: the server has them, then Qt handles
    // them for `ms`.
    void settle(int ms = 80);

    // The window manager holds a click on a window (to focus and raise it) and gives it back
    // when it has had its turn, while keys go straight to the focused window: on a busy
    // machine, keys typed after a click can reach the program before the click. A person sees
    // the click take (the caret in the field) before typing; these let a test wait for that.
    // The button releases the program has read from its connection so far, and a wait until
    // it has read `count` more than `since`, when `global` lies on one of its windows.
    static quint64 buttonReleasesTaken();
    void awaitButtonReleases(QPoint global, quint64 since, int count = 1);

    static QPoint centreOf(const QWidget* widget);

private:
    RealInput();
    void button(Qt::MouseButton button, bool down);
    // The pointer to `from`, then the left button held there.
    void pressToDrag(QPoint from);
    void keyCode(unsigned long keysym, bool down);
    // One key press and release, sent to the server; false when the key map has no such key.
    bool sendKey(int qtKey, Qt::KeyboardModifiers modifiers);
    bool sendCharacter(QChar c);
    void modifiers(Qt::KeyboardModifiers modifiers, bool down);

    struct _XDisplay* m_display = nullptr;
};
