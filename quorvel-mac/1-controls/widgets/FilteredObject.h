#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

// Event filters go on seeing a widget's events while it is inside ~QWidget, after its derived
// part is gone (it hides, loses focus, deletes its children). By then the widget is no longer a
// T: reading a QPointer<T> to it downcasts, and calling it is undefined. These tests ask Qt's
// meta-object first, which already answers for the base class there, so a widget in teardown
// never matches and is never touched.
namespace qv {

// True when watched is the live T that tracked points to.
template <typename T>
bool isFilteredObject(const QObject* watched, const QPointer<T>& tracked)
{
    const T* live = qobject_cast<const T*>(watched);
    return live && live == tracked.data();
}

template <typename T>
bool isFilteredObject(const QObject* watched, const T* tracked)
{
    const T* live = qobject_cast<const T*>(watched);
    return live && live == tracked;
}

// True when watched is the viewport of the live scroll area T that area points to.
template <typename T>
bool isFilteredViewport(const QObject* watched, const T* area)
{
    const T* live = watched ? qobject_cast<const T*>(watched->parent()) : nullptr;
    return live && live == area && watched == live->viewport();
}

template <typename T>
bool isFilteredViewport(const QObject* watched, const QPointer<T>& area)
{
    const T* live = watched ? qobject_cast<const T*>(watched->parent()) : nullptr;
    return live && live == area.data() && watched == live->viewport();
}

} // namespace qv
