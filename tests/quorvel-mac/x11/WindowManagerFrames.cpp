/*
 * Asks the X server where top-level windows stand on the screen, with whatever frame surrounds
 * them, and which process manages them. The queries share one lazily opened connection and give an
 * empty or zero result when it cannot be opened. Window ids come from the root window's client
 * list or from a QWidget; frameOf turns an id into a screen rectangle, which framesBeyondWorkArea
 * compares with the free area and puts into words. An empty rectangle means not viewable, and
 * clientWindowsOfProcess relies on that to leave such windows out.
 */
#include "WindowManagerFrames.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace WindowManagerFrames {

namespace {

// Opened on the first call and kept until the program ends. A failed opening is kept too, as null,
// so callers test the result before using it.
Display* display()
{
    // A connection of its own: what the server holds, not what Qt's connection has queued.
    static Display* opened = XOpenDisplay(nullptr);
    return opened;
}

// The items of a property of 32-bit format (Xlib hands them as longs).
QList<unsigned long> longsOf(Window window, const char* name, Atom type)
{
    Display* dpy = display();
    QList<unsigned long> values;
    if (!dpy)
        return values;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 items are read. A property that is missing
    // or of another type still returns Success, but with no items, and the list stays empty.
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 4096, False, type, &actualType,
                           &format, &count, &remaining, &data) == Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            values.append(items[i]);
    }
    if (data)
        XFree(data);
    return values;
}

} // namespace

QRect frameOf(unsigned long xWindow)
{
    Display* dpy = display();
    if (!dpy || !xWindow)
        return {};
    XSync(dpy, False);
    XWindowAttributes client;
    if (!XGetWindowAttributes(dpy, xWindow, &client) || client.map_state != IsViewable)
        return {};
    // Up the tree to the child of the root: the window manager's frame, or the client itself.
    Window window = xWindow;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        // With root 1, frame 20 and client 30, the walk starts at 30, moves to its parent 20 and
        // stops there because 20's parent is the root; 20 is then measured. A parent of 0 means
        // the window is itself a root.
        if (parent == root || parent == 0)
            break;
        window = parent;
    }
    XWindowAttributes frame;
    if (!XGetWindowAttributes(dpy, window, &frame))
        return {};
    // X gives width and height without the border, while x and y are the border's outer corner:
    // 800 wide with a border of 2 makes 804.
    return {frame.x, frame.y, frame.width + 2 * frame.border_width, frame.height + 2 * frame.border_width};
}

QRect frameOf(const QWidget* top)
{
    // Visibility is tested first because winId() would create a native window for a widget that
    // has none yet.
    return top && top->isVisible() ? frameOf(static_cast<unsigned long>(top->winId())) : QRect();
}

QRect workArea()
{
    Display* dpy = display();
    if (!dpy)
        return {};
    // The property holds x, y, width and height for each desktop in turn; the first four are the
    // first desktop's. Without them the whole screen counts as free.
    const QList<unsigned long> area = longsOf(DefaultRootWindow(dpy), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() >= 4)
        return {int(area[0]), int(area[1]), int(area[2]), int(area[3])};
    const int screen = DefaultScreen(dpy);
    return {0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
}

QList<unsigned long> clientWindowsOfProcess(qint64 pid)
{
    Display* dpy = display();
    QList<unsigned long> windows;
    if (!dpy)
        return windows;
    XSync(dpy, False);
    for (unsigned long window : longsOf(DefaultRootWindow(dpy), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const QList<unsigned long> owner = longsOf(window, "_NET_WM_PID", XA_CARDINAL);
        // A window that does not state its process id is left out.
        if (!owner.isEmpty() && qint64(owner.first()) == pid && !frameOf(window).isEmpty())
            windows.append(window);
    }
    return windows;
}

QString titleOf(unsigned long xWindow)
{
    Display* dpy = display();
    if (!dpy)
        return {};
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    QString title;
    // The length of 1024 is in 32-bit units, so up to 4096 bytes of title are read; count is in
    // bytes here, as the format is 8.
    if (XGetWindowProperty(dpy, xWindow, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &actualType, &format, &count, &remaining,
                           &data) == Success &&
        data && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    if (data)
        XFree(data);
    return title;
}

qint64 windowManagerProcess()
{
    Display* dpy = display();
    if (!dpy)
        return 0;
    const QList<unsigned long> check =
        longsOf(DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.isEmpty())
        return 0;
    // The window named by the check property carries the window manager's own name, which is
    // matched below against process names without regard to case.
    const QString name = titleOf(check.first()).toLower();
    const QByteArray ours = "DISPLAY=" + qgetenv("DISPLAY");
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : processes) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (name.isEmpty() || !comm.open(QIODevice::ReadOnly) ||
            QString::fromUtf8(comm.readAll()).trimmed().toLower() != name)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Another display may run a manager of the same name, so the process must also have our
        // DISPLAY. Whole entries are compared: ":1" does not match ":10".
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(ours))
            return pid.toLongLong();
    }
    return 0;
}

QString describe(const QRect& rect)
{
    return QStringLiteral("%1×%2 at (%3, %4)").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

QStringList framesBeyondWorkArea(const QList<unsigned long>& windows)
{
    QStringList problems;
    const QRect area = workArea();
    for (unsigned long window : windows) {
        const QRect frame = frameOf(window);
        // A frame flush with the edge is inside: in an area 1366 wide from 0, one 800 wide fits at
        // x 566 but not at 567. An empty frame is never contained, so a window that is not
        // viewable is reported as well, as 0×0 at (0, 0).
        if (!area.contains(frame))
            problems << QStringLiteral("“%1” has its frame %2 beyond the free area %3")
                            .arg(titleOf(window), describe(frame), describe(area));
    }
    return problems;
}

} // namespace WindowManagerFrames
