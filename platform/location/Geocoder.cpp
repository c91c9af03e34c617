/*
 * Finds places from typed coordinates or from city names taken out of the system's time zone
 * tables, without a network. The OfflineGeocoder constructor loads cities and country names once,
 * and both lookups then scan that list and turn matches into placemarks. Completions are called
 * before the lookup returns, and the error they receive is a local object, so its pointer must not
 * be kept. Geocoder::make() gives out this geocoder unless a factory is installed.
 */
#include "location/Geocoder.h"

#include "foundation/Localization.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <cmath>
#include <numbers>

namespace qv {

namespace {

// A function-local static is built on first use, so a factory can be installed even while other
// static objects are being initialised.
Geocoder::Factory& geocoderFactory()
{
    static Geocoder::Factory factory;
    return factory;
}

// ISO 6709 "+DDMM[SS]" / "+DDDMM[SS]" as degrees.
bool geocoderIso6709Part(const QString& text, int degreeDigits, double* degrees)
{
    // The shortest valid text is a sign, the degrees and two minute digits: 5 characters for a
    // latitude, 6 for a longitude.
    if (text.size() < 1 + degreeDigits + 2)
        return false;
    // The sign is taken from the character, not from the degrees, because "-0030" has 0 degrees
    // and must still give -0.5.
    const int sign = text[0] == u'-' ? -1 : 1;
    bool ok1 = false, ok2 = false, ok3 = true;
    const double d = text.mid(1, degreeDigits).toDouble(&ok1);
    const double m = text.mid(1 + degreeDigits, 2).toDouble(&ok2);
    double s = 0;
    if (text.size() >= 1 + degreeDigits + 4)
        s = text.mid(1 + degreeDigits + 2, 2).toDouble(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return false;
    *degrees = sign * (d + m / 60.0 + s / 3600.0);
    return true;
}

// Haversine great-circle distance on a sphere; one degree of latitude comes to about 111,195 m.
// The min() stops rounding from pushing the asin() argument above 1, which would give NaN.
double geocoderDistanceMetres(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadius = 6371000.0;
    const double rad = std::numbers::pi / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

// Decomposing first splits an accented letter into its base and a combining mark, which the
// pattern then removes: "São_Paulo" becomes "sao paulo". Both sides of a comparison must be
// folded.
QString geocoderFoldedName(const QString& text)
{
    QString folded = text.normalized(QString::NormalizationForm_KD).toCaseFolded();
    folded.remove(QRegularExpression(QStringLiteral("\\p{Mn}")));
    folded.replace(u'_', u' ');
    return folded.simplified();
}

} // namespace

Geocoder::~Geocoder() = default;

// Every call builds a new geocoder, and the offline one reads its tables again each time, so
// callers with many lookups should keep the object.
std::unique_ptr<Geocoder> Geocoder::make()
{
    if (const auto& factory = geocoderFactory())
        return factory();
    return std::make_unique<OfflineGeocoder>();
}

// An empty factory brings back the offline geocoder; geocoders already made are unaffected.
void Geocoder::setFactory(Factory factory)
{
    geocoderFactory() = std::move(factory);
}

QVError Geocoder::notFoundError()
{
    return QVError(QStringLiteral("qv.geocoder"), 8, localized("No place was found."));
}

OfflineGeocoder::OfflineGeocoder()
    : OfflineGeocoder({QStringLiteral("/usr/share/zoneinfo/zone1970.tab"),
                       QStringLiteral("/usr/share/zoneinfo/zone.tab")},
                      QStringLiteral("/usr/share/iso-codes/json/iso_3166-1.json"))
{}

// Files that cannot be opened are skipped: without zone tables only typed coordinates can be
// found, and without the country file the country codes stand in for names.
OfflineGeocoder::OfflineGeocoder(const QStringList& zoneTables, const QString& countriesJson)
{
    QSet<QString> seen;
    for (const QString& path : zoneTables) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const QStringList columns = line.split(u'\t');
            if (columns.size() < 3)
                continue;
            // In "+4813+01620" the search starts at index 1 to pass the latitude's own sign and
            // stops at 5, giving "+4813" and "+01620", or about 48.217 and 16.333.
            const QString coordinates = columns[1];
            // The longitude starts at the second sign.
            const qsizetype split = coordinates.indexOf(QRegularExpression(QStringLiteral("[+-]")), 1);
            if (split < 0)
                continue;
            double lat = 0, lon = 0;
            if (!geocoderIso6709Part(coordinates.left(split), 2, &lat) ||
                !geocoderIso6709Part(coordinates.mid(split), 3, &lon))
                continue;
            const QString zone = columns[2];
            // Only the last part of the zone names the city: "America/Argentina/Buenos_Aires"
            // becomes "Buenos Aires".
            QString name = zone.section(u'/', -1);
            name.replace(u'_', u' ');
            // A zone listed in both tables keeps its entry from the table read first; a second one
            // would make a city search return it twice.
            if (seen.contains(zone))
                continue;
            seen.insert(zone);
            // The first column may list several country codes separated by commas; the city is
            // filed under the first.
            m_cities.append(City{name, columns[0].section(u',', 0, 0), lat, lon});
        }
    }
    QFile countries(countriesJson);
    if (countries.open(QIODevice::ReadOnly)) {
        const QJsonArray list = QJsonDocument::fromJson(countries.readAll()).object().value(u"3166-1").toArray();
        for (const QJsonValue& entry : list) {
            const QJsonObject object = entry.toObject();
            // The common name wins where there is one, with the plain name as fallback.
            const QString name = object.value(u"common_name").toString(object.value(u"name").toString());
            m_countryNames.insert(object.value(u"alpha_2").toString(), name);
        }
    }
}

// Both outputs are written only when true is returned, so a caller's values survive a failed
// parse.
bool OfflineGeocoder::parseCoordinates(const QString& text, double* latitude, double* longitude)
{
    // A comma separates the two numbers and is not a decimal mark: "48,2" reads as latitude 48,
    // longitude 2.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*([+-]?\\d+(?:\\.\\d+)?)\\s*°?\\s*([NSns])?\\s*[,;\\s]\\s*([+-]?\\d+(?:\\.\\d+)?)\\s*°?\\s*([EWOewo])?\\s*$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    bool ok1 = false, ok2 = false;
    // The C locale keeps the point as decimal mark whatever the user's locale is.
    double lat = QLocale::c().toDouble(match.captured(1), &ok1);
    double lon = QLocale::c().toDouble(match.captured(3), &ok2);
    if (!ok1 || !ok2)
        return false;
    const QString ns = match.captured(2).toUpper();
    const QString ew = match.captured(4).toUpper();
    // A hemisphere letter with a signed number would say the same thing twice.
    if ((!ns.isEmpty() && lat < 0) || (!ew.isEmpty() && lon < 0))
        return false;
    // Only S and W flip the sign, so "48.2 S 16.37 W" gives -48.2 and -16.37.
    if (ns == u"S")
        lat = -lat;
    if (ew == u"W")
        lon = -lon;
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 || std::abs(lon) > 180)
        return false;
    *latitude = lat;
    *longitude = lon;
    return true;
}

Placemark OfflineGeocoder::placemarkForCity(const City& city) const
{
    Placemark place;
    place.latitude = city.latitude;
    place.longitude = city.longitude;
    place.name = city.name;
    // An unknown code is shown as it is, since value() falls back to its second argument.
    place.country = m_countryNames.value(city.countryCode, city.countryCode);
    place.formattedAddressLines = {city.name};
    if (!place.country.isEmpty())
        place.formattedAddressLines.append(place.country);
    return place;
}

void OfflineGeocoder::geocodeAddressString(const QString& text, Completion completion)
{
    if (!completion)
        return;
    double lat = 0, lon = 0;
    // Coordinates are tried first and returned as typed, with no name or country filled in.
    if (parseCoordinates(text, &lat, &lon)) {
        Placemark place;
        place.latitude = lat;
        place.longitude = lon;
        completion({place}, nullptr);
        return;
    }
    // "Vienna" or "Vienna, Austria".
    const QString wanted = geocoderFoldedName(text.section(u',', 0, 0));
    // Everything after the first comma; without a comma it is empty and the country check below is
    // skipped.
    const QString country = geocoderFoldedName(text.section(u',', 1));
    QList<Placemark> found;
    if (!wanted.isEmpty())
        for (const City& city : m_cities) {
            if (geocoderFoldedName(city.name) != wanted)
                continue;
            const Placemark place = placemarkForCity(city);
            // The country may be given by name or by code, so "Vienna, AT" matches as well as
            // "Vienna, Austria".
            if (!country.isEmpty() && geocoderFoldedName(place.country) != country &&
                geocoderFoldedName(city.countryCode) != country)
                continue;
            found.append(place);
        }
    if (found.isEmpty()) {
        const QVError error = notFoundError();
        completion({}, &error);
        return;
    }
    completion(found, nullptr);
}

void OfflineGeocoder::reverseGeocodeLocation(double latitude, double longitude, Completion completion)
{
    if (!completion)
        return;
    const City* nearest = nullptr;
    // Starting at the limit makes it the cut-off: a city exactly 25,000 m away still counts
    // through <=, and of two equally near cities the later one wins.
    double best = kNearestCityMetres;
    for (const City& city : m_cities) {
        const double d = geocoderDistanceMetres(latitude, longitude, city.latitude, city.longitude);
        if (d <= best) {
            best = d;
            // The pointer stays valid because m_cities is not changed during the lookup.
            nearest = &city;
        }
    }
    if (!nearest) {
        const QVError error = notFoundError();
        completion({}, &error);
        return;
    }
    completion({placemarkForCity(*nearest)}, nullptr);
}

void FakeGeocoder::geocodeAddressString(const QString&, Completion completion)
{
    // Counted before the completion is checked, so a call without one is still recorded.
    ++forwardCount;
    if (!completion)
        return;
    if (forwardResults.isEmpty()) {
        const QVError error = notFoundError();
        completion({}, &error);
        return;
    }
    completion(forwardResults, nullptr);
}

void FakeGeocoder::reverseGeocodeLocation(double, double, Completion completion)
{
    ++reverseCount;
    if (!completion)
        return;
    // An empty result list is how a test asks for the not-found error.
    if (reverseResults.isEmpty()) {
        const QVError error = notFoundError();
        completion({}, &error);
        return;
    }
    completion(reverseResults, nullptr);
}

} // namespace qv
