#pragma once

#include "location/LocationManager.h"

#include <memory>

// A location manager whose fixes and failures go to the map screen's
// locationManagerDidUpdateLocations and locationManagerDidFail (on the main thread, as the
// manager reports them). The screen owns the manager, so the calls never outlive it.
template <class Screen>
std::unique_ptr<qv::LocationManager> makeMapLocationManager(Screen* screen)
{
    auto manager = qv::LocationManager::make();
    qv::LocationManager::Delegate delegate;
    delegate.didUpdateLocations = [screen](const QList<qv::Location>& fixes) {
        screen->locationManagerDidUpdateLocations(fixes);
    };
    delegate.didFailWithError = [screen](const QVError&) { screen->locationManagerDidFail(); };
    manager->setDelegate(std::move(delegate));
    return manager;
}
