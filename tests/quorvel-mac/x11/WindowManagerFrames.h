#pragma once

// Windows as the window manager shows them, read from the X server rather than from Qt: the
// frame it drew around a client (title bar and borders included), the screen's free area it
// announces, and the client windows a process has on the screen. Qt learns a frame only once
// the window manager reports it, and then only as much as it reports; the server knows what
// is drawn.

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

namespace WindowManagerFrames {

// The frame around the client window `xWindow` on the screen; the client's own rectangle
// where no window manager reparents it; empty when the window is not mapped.
QRect frameOf(unsigned long xWindow);
QRect frameOf(const QWidget* top);

// The free area the window manager announces (_NET_WORKAREA of the first desktop); the whole
// screen when it announces none.
QRect workArea();

// The mapped client windows of the window manager's list (_NET_CLIENT_LIST) that belong to the
// process `pid` (_NET_WM_PID), in the order the window manager lists them.
QList<unsigned long> clientWindowsOfProcess(qint64 pid);
QString titleOf(unsigned long xWindow);

// The process of the window manager of this display: the one named as it names itself
// (_NET_WM_NAME of its check window) whose DISPLAY is this one; 0 when none is found.
qint64 windowManagerProcess();

// "W×H at (x, y)".
QString describe(const QRect& rect);

// The frames of `windows` that do not lie inside the free area, described with their titles.
QStringList framesBeyondWorkArea(const QList<unsigned long>& windows);

} // namespace WindowManagerFrames
