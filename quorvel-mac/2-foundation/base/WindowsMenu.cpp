/*
 * Keeps one process-wide list of windows in the order they were added, and rebuilds a menu's
 * window items from it. Entries hold their windows weakly, so adding, removing and listing each
 * sweep out those already destroyed. A filled menu is a snapshot: it has to be filled again to
 * show later changes.
 */
#include "base/WindowsMenu.h"

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

QList<WindowsMenu::Entry>& windowsMenuEntries()
{
    static QList<WindowsMenu::Entry> entries;
    return entries;
}

void pruneWindowsMenuEntries()
{
    windowsMenuEntries().removeIf([](const WindowsMenu::Entry& e) { return e.window.isNull(); });
}

// Marks the actions `fill` made, so that the next fill replaces only those.
const char* const kWindowsMenuItemProperty = "qvWindowsMenuItem";

} // namespace

void WindowsMenu::addWindow(QWidget* window, const QString& title)
{
    if (!window)
        return;
    pruneWindowsMenuEntries();
    for (Entry& entry : windowsMenuEntries())
        if (entry.window == window) {
            entry.title = title;
            return;
        }
    windowsMenuEntries().append({window, title});
}

void WindowsMenu::removeWindow(QWidget* window)
{
    windowsMenuEntries().removeIf(
        [window](const Entry& e) { return e.window.isNull() || e.window == window; });
}

QList<WindowsMenu::Entry> WindowsMenu::entries()
{
    pruneWindowsMenuEntries();
    QList<Entry> listed;
    for (const Entry& entry : std::as_const(windowsMenuEntries())) {
        QWidget* window = entry.window;
        // A hidden window is skipped but stays registered, so it is listed again once shown. The
        // prune above leaves no null pointer to follow here.
        if (!window->isVisible() && !window->isMinimized())
            continue;
        QString title = entry.title;
        if (title.isEmpty()) {
            // Qt keeps its modified marker in the title text, so "Invoices[*]" is listed as
            // "Invoices".
            title = window->windowTitle();
            title.remove(QStringLiteral("[*]"));
        }
        listed.append({window, title});
    }
    return listed;
}

void WindowsMenu::fill(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions())
        if (action->property(kWindowsMenuItemProperty).toBool()) {
            // Deletion waits for the event loop; without removal first, old and new items would
            // stand side by side until then.
            menu->removeAction(action);
            action->deleteLater();
        }
    const QList<Entry> listed = entries();
    if (listed.isEmpty())
        return;
    QWidget* active = QApplication::activeWindow();
    QAction* separator = menu->addSeparator();
    // The separator is marked like the items, or each refill would leave another one behind.
    separator->setProperty(kWindowsMenuItemProperty, true);
    for (const Entry& entry : listed) {
        QAction* item = menu->addAction(entry.title);
        item->setProperty(kWindowsMenuItemProperty, true);
        item->setObjectName(QStringLiteral("windowsMenuItem"));
        item->setCheckable(true);
        item->setChecked(entry.window == active);
        // The window may be destroyed while the menu still shows it; the weak pointer is then null
        // and bringToFront returns at once.
        QPointer<QWidget> window = entry.window;
        QObject::connect(item, &QAction::triggered, menu, [window] { bringToFront(window); });
    }
}

void WindowsMenu::bringToFront(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
