#pragma once

#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace qv {

// A found place: its coordinate and the lines of its address.
struct Placemark
{
    double latitude = 0;
    double longitude = 0;
    QString name;
    QString country;
    // The address as lines, most particular first ("FormattedAddressLines").
    QStringList formattedAddressLines;
};

// Looks places up by text and by coordinate. Completions run on the calling (main) thread,
// with the places found best first, or an error when nothing was found.
class Geocoder
{
public:
    using Completion = std::function<void(const QList<Placemark>& places, const QVError* error)>;

    virtual ~Geocoder();
    virtual void geocodeAddressString(const QString& text, Completion completion) = 0;
    virtual void reverseGeocodeLocation(double latitude, double longitude, Completion completion) = 0;

    // The process's geocoder: the installed factory's, else the offline one.
    using Factory = std::function<std::unique_ptr<Geocoder>()>;
    static std::unique_ptr<Geocoder> make();
    static void setFactory(Factory factory);

    static QVError notFoundError();
};

// A geocoder that calls no service: typed coordinates ("48.2, 16.37", "48.2N 16.37E") and the
// cities that name the system's time zones, with their countries; a coordinate finds the
// nearest such city within 25 km. Addresses and other places are not found.
class OfflineGeocoder final : public Geocoder
{
public:
    struct City
    {
        QString name;
        QString countryCode;
        double latitude = 0;
        double longitude = 0;
    };

    // The system's zone tables and country names by default.
    OfflineGeocoder();
    OfflineGeocoder(const QStringList& zoneTables, const QString& countriesJson);

    void geocodeAddressString(const QString& text, Completion completion) override;
    void reverseGeocodeLocation(double latitude, double longitude, Completion completion) override;

    // "48.2, 16.37", "48.2 16.37", "48.2N, 16.37E", "48.2 S 16.37 W"; nullopt for anything else
    // or a value outside ±90 / ±180.
    static bool parseCoordinates(const QString& text, double* latitude, double* longitude);
    const QList<City>& cities() const { return m_cities; }
    static constexpr double kNearestCityMetres = 25000;

private:
    Placemark placemarkForCity(const City& city) const;

    QList<City> m_cities;
    QHash<QString, QString> m_countryNames;
};

// A geocoder whose answers the test sets.
class FakeGeocoder final : public Geocoder
{
public:
    QList<Placemark> forwardResults;
    QList<Placemark> reverseResults;
    int forwardCount = 0;
    int reverseCount = 0;

    void geocodeAddressString(const QString& text, Completion completion) override;
    void reverseGeocodeLocation(double latitude, double longitude, Completion completion) override;
};

} // namespace qv
