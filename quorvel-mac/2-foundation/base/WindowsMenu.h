#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QMenu;

// The list of open windows at the foot of every document window's Window menu. Document
// windows (QVWindow) add themselves and are listed by their live title; other windows, such as
// a note editor, are added under a title of their own. A window is listed while it is shown
// (or minimised) and forgotten when it goes. Choosing an item brings that window to the front.
// Main thread only.
class WindowsMenu
{
public:
    struct Entry
    {
        QPointer<QWidget> window;
        QString title;
    };

    // Adds `window`, or renames it when already there. An empty title follows the window's own.
    static void addWindow(QWidget* window, const QString& title = {});
    static void removeWindow(QWidget* window);

    // The windows listed now, in the order they were added.
    static QList<Entry> entries();

    // Replaces the window items at the end of `menu` with `entries()`, the active window ticked.
    static void fill(QMenu* menu);
    // Brings `window` to the front, restoring it when minimised.
    static void bringToFront(QWidget* window);
};
