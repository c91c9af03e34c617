#pragma once

#include "foundation/QVError.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>

#include <functional>
#include <memory>

namespace qv {

// A position fix: where, how precisely (metres; negative when unknown) and when.
struct Location
{
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = -1;
    QDateTime timestamp;
};

// The source of the user's position. Fixes and failures go to the delegate on the main thread.
class LocationManager
{
public:
    struct Delegate
    {
        std::function<void(const QList<Location>& locations)> didUpdateLocations;
        std::function<void(const QVError& error)> didFailWithError;
    };

    virtual ~LocationManager();

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    const Delegate& delegate() const { return m_delegate; }

    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;

    using Factory = std::function<std::unique_ptr<LocationManager>()>;
    // Makes the process's manager: the installed factory's, else the desktop's positioning
    // service (unavailable without one: starting then fails at once).
    static std::unique_ptr<LocationManager> make();
    static void setFactory(Factory factory);

protected:
    void deliverLocations(const QList<Location>& locations);
    void deliverError(const QVError& error);

private:
    Delegate m_delegate;
};

// A manager whose fixes and failures the test hands in.
class FakeLocationManager final : public LocationManager
{
public:
    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;

    bool isUpdating() const { return m_updating; }
    int startCount() const { return m_starts; }
    int stopCount() const { return m_stops; }
    void deliver(const Location& location) { deliverLocations({location}); }
    void fail(const QVError& error) { deliverError(error); }

private:
    bool m_updating = false;
    int m_starts = 0;
    int m_stops = 0;
};

// The desktop's positioning service through Qt Positioning (GeoClue 2 on Linux).
class QtPositionLocationManager final : public LocationManager
{
public:
    QtPositionLocationManager();
    ~QtPositionLocationManager() override;
    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;
    bool isAvailable() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv
