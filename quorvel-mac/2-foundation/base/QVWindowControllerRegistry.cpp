/*
 * Holds controller and window pairs in one process-wide list, in registration order, without
 * owning either side. Lookups first drop the pairs with a dead half, so the code after that can
 * dereference both pointers. Grouping by window takes the order of the groups from the
 * application's window list first, and the order inside each group from the registration list.
 */
#include "base/QVWindowControllerRegistry.h"

#include <QtCore/QPointer>
#include <QtCore/QtDebug>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

namespace {

struct Registration
{
    QPointer<QObject> controller;
    QPointer<QWidget> window;
};

QList<Registration>& registrations()
{
    static QList<Registration> list;
    return list;
}

void dropDead()
{
    registrations().removeIf(
        [](const Registration& r) { return r.controller.isNull() || r.window.isNull(); });
}

} // namespace

void QVWindowControllerRegistry::registerController(QObject* controller, QWidget* window)
{
    if (!controller || !window)
        return;
    // Dropping the old entry first keeps one per controller; the new one goes to the end, so
    // registering again also gives up the earlier place.
    unregisterController(controller);
    registrations().append({controller, window});
}

void QVWindowControllerRegistry::unregisterController(QObject* controller)
{
    registrations().removeIf([controller](const Registration& r) {
        return r.controller.isNull() || r.controller == controller;
    });
}

QWidget* QVWindowControllerRegistry::windowForController(const QObject* controller)
{
    dropDead();
    for (const Registration& r : std::as_const(registrations()))
        if (r.controller == controller)
            return r.window;
    return nullptr;
}

QList<QList<QObject*>> QVWindowControllerRegistry::controllersByWindow()
{
    dropDead();
    // Top-level windows first, in the application's order; then widgets not yet given a
    // window by the platform, in registration order.
    QList<QWidget*> windows;
    for (QWindow* handle : QGuiApplication::topLevelWindows())
        for (const Registration& r : std::as_const(registrations())) {
            QWidget* w = r.window->window();
            // A widget without a native window has a null handle, which matches nothing here and
            // leaves it to the second pass.
            if (w->windowHandle() == handle && !windows.contains(w))
                windows.append(w);
        }
    for (const Registration& r : std::as_const(registrations())) {
        QWidget* w = r.window->window();
        if (!windows.contains(w))
            windows.append(w);
    }

    QList<QList<QObject*>> result;
    // With A and B registered for window 1 and C for window 2, and window 2 first in order, the
    // result is [[C], [A, B]].
    for (QWidget* window : std::as_const(windows)) {
        QList<QObject*> controllers;
        for (const Registration& r : std::as_const(registrations()))
            if (r.window->window() == window)
                controllers.append(r.controller.data());
        result.append(controllers);
    }
    return result;
}

void QVWindowControllerRegistry::warnAboutSeveral(const QString& className, qsizetype count)
{
    qWarning().noquote()
        << QStringLiteral(
               "Warning.. expecting only a single controller for '%1' but found %2 instances.")
               .arg(className)
               .arg(count);
}
