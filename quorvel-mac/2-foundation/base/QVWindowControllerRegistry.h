#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

// The live window controllers of the application: any QObject that owns a top-level window
// registers itself with its window here, and is forgotten when either dies. Lookups walk the
// controllers in the order of the application's top-level windows (windows not yet shown come
// last, in the order they were registered), one controller per window. Main thread only.
class QVWindowControllerRegistry
{
public:
    // A controller may register one window; registering again replaces it. Several controllers
    // may share a window (a window's delegate and its controller): the first registered is asked
    // first.
    static void registerController(QObject* controller, QWidget* window);
    static void unregisterController(QObject* controller);

    // The window a controller registered; null when none (or it has died).
    static QWidget* windowForController(const QObject* controller);

    // Per window, in window order: the controllers registered for it.
    static QList<QList<QObject*>> controllersByWindow();

    // Per window, the first of its controllers that is a T; possibly empty.
    template <class T>
    static QList<T*> existingControllersForClass()
    {
        QList<T*> found;
        for (const QList<QObject*>& controllers : controllersByWindow())
            for (QObject* controller : controllers)
                if (T* match = dynamic_cast<T*>(controller)) {
                    found.append(match);
                    break;
                }
        return found;
    }

    // The first of `existingControllersForClass<T>()`, or null. With more than one it logs a
    // warning naming the class (T's meta-object name) and the number found.
    template <class T>
    static T* existingControllerForClass()
    {
        const QList<T*> found = existingControllersForClass<T>();
        if (found.size() > 1)
            warnAboutSeveral(QString::fromLatin1(T::staticMetaObject.className()),
                             found.size());
        return found.isEmpty() ? nullptr : found.first();
    }

private:
    static void warnAboutSeveral(const QString& className, qsizetype count);
};
