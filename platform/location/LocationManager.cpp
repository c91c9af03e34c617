/*
 * Delivers the user's position to a delegate, taken from the desktop's positioning service or from
 * values a test hands in. make() asks the installed factory first and falls back to the Qt
 * manager. Both managers pass fixes and failures through deliverLocations and deliverError, which
 * skip a callback that is not set. The Qt manager creates its source on the first start, keeps it
 * until destruction and turns its signals into those two calls.
 */
#include "location/LocationManager.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtCore/QPointer>
#include <QtPositioning/QGeoPositionInfoSource>

namespace qv {

namespace {

// A function-local static is constructed at first use, whatever the order of static
// initialisation; until setFactory() runs it is empty and tests false.
LocationManager::Factory& locationManagerFactory()
{
    static LocationManager::Factory factory;
    return factory;
}

} // namespace

LocationManager::~LocationManager() = default;

std::unique_ptr<LocationManager> LocationManager::make()
{
    if (const auto& factory = locationManagerFactory())
        return factory();
    return std::make_unique<QtPositionLocationManager>();
}

void LocationManager::setFactory(Factory factory)
{
    // Affects later calls of make() only; an empty factory brings the Qt manager back.
    locationManagerFactory() = std::move(factory);
}

void LocationManager::deliverLocations(const QList<Location>& locations)
{
    if (m_delegate.didUpdateLocations && !locations.isEmpty())
        m_delegate.didUpdateLocations(locations);
}

void LocationManager::deliverError(const QVError& error)
{
    if (m_delegate.didFailWithError)
        m_delegate.didFailWithError(error);
}

void FakeLocationManager::startUpdatingLocation()
{
    m_updating = true;
    // Counts calls, not changes of state: two starts in a row give 2.
    ++m_starts;
}

void FakeLocationManager::stopUpdatingLocation()
{
    m_updating = false;
    ++m_stops;
}

struct QtPositionLocationManager::Impl
{
    // The source is made lazily: asking for it starts the GeoClue client.
    QGeoPositionInfoSource* source = nullptr;
    // Kept apart from `source` so that a creation that gave null is not tried again at each start.
    bool triedSource = false;
    // Started and not stopped since, by us or by a failure: a source stopped twice complains.
    bool running = false;
    // Receiver of the source's signals. It dies with Impl, which cuts the connections and tells a
    // queued failure that the manager is gone.
    QObject context;
};

QtPositionLocationManager::QtPositionLocationManager() : d(std::make_unique<Impl>()) {}

QtPositionLocationManager::~QtPositionLocationManager()
{
    stopUpdatingLocation();
    // The source was created without a parent, so nothing else deletes it.
    delete d->source;
}

bool QtPositionLocationManager::isAvailable() const
{
    return d->source != nullptr;
}

void QtPositionLocationManager::startUpdatingLocation()
{
    if (!d->triedSource) {
        d->triedSource = true;
        d->source = QGeoPositionInfoSource::createDefaultSource(nullptr);
        if (d->source) {
            d->source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
            QObject::connect(d->source, &QGeoPositionInfoSource::positionUpdated, &d->context,
                             [this](const QGeoPositionInfo& info) {
                                 Location fix;
                                 fix.latitude = info.coordinate().latitude();
                                 fix.longitude = info.coordinate().longitude();
                                 fix.timestamp = info.timestamp();
                                 fix.horizontalAccuracy =
                                     info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                         ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                         : -1;
                                 deliverLocations({fix});
                             });
            QObject::connect(d->source, &QGeoPositionInfoSource::errorOccurred, &d->context,
                             [this](QGeoPositionInfoSource::Error code) {
                                 // Cleared before the delegate hears of it, so that a stop from
                                 // its handler does nothing and a restart from it is not
                                 // overwritten.
                                 d->running = false;
                                 deliverError(QVError(QStringLiteral("qv.location"), int(code),
                                                      localized("Your position is not available.")));
                             });
        }
    }
    if (!d->source) {
        // No positioning service on this desktop: locating ends as on any other failure, on
        // the next turn so that the caller has finished starting.
        const QPointer<QObject> alive(&d->context);
        DispatchQueue::main().async([this, alive] {
            if (alive)
                deliverError(QVError(QStringLiteral("qv.location"), 1,
                                     localized("No positioning service is available on this computer.")));
        });
        return;
    }
    // Set before the call: an error raised inside startUpdates() clears it, and setting it
    // afterwards would undo that.
    d->running = true;
    d->source->startUpdates();
}

void QtPositionLocationManager::stopUpdatingLocation()
{
    if (d->source && d->running) {
        d->running = false;
        d->source->stopUpdates();
    }
}

} // namespace qv
