/*
 * Builds an offline geocoder from small zone and country files written on the spot and checks what
 * it finds in both directions. Forward searches go through one helper that turns the callback into
 * a returned list, while reverse searches take the name straight from their callback. Coordinate
 * parsing is a static step, tested alone against a table and then once more through a forward
 * search.
 */
#include "location/Geocoder.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The callback writes into locals by reference, so it has to run before geocodeAddressString
// returns, and the check on called holds the geocoder to that. An error must come exactly when the
// list is empty.
QList<qv::Placemark> geocoderTestForward(qv::Geocoder& geocoder, const QString& text)
{
    QList<qv::Placemark> found;
    bool called = false;
    geocoder.geocodeAddressString(text, [&](const QList<qv::Placemark>& places, const QVError* error) {
        called = true;
        EXPECT_EQ(places.isEmpty(), error != nullptr);
        found = places;
    });
    EXPECT_TRUE(called);
    return found;
}

} // namespace

TEST(OfflineGeocoder, TypedCoordinatesInTheirUsualForms)
{
    struct Case
    {
        const char* text;
        bool ok;
        double lat, lon;
    };
    // A letter sets the sign, so "33.87 S 70.6 W" gives -33.87 and -70.6, while a minus and a
    // letter together, as in "-10S", are refused. Latitude 91 and longitude 181 lie just out of
    // range.
    const Case cases[] = {
        {"48.2, 16.37", true, 48.2, 16.37},   {"48.2 16.37", true, 48.2, 16.37},
        {"-33.87,151.21", true, -33.87, 151.21}, {"48.2N, 16.37E", true, 48.2, 16.37},
        {"33.87 S 70.6 W", true, -33.87, -70.6}, {"12°N 5°W", true, 12, -5},
        {"91, 10", false, 0, 0},              {"10, 181", false, 0, 0},
        {"-10S, 5", false, 0, 0},             {"48.2", false, 0, 0},
        {"Main Street 5", false, 0, 0},
    };
    for (const Case& c : cases) {
        double lat = 0, lon = 0;
        EXPECT_EQ(qv::OfflineGeocoder::parseCoordinates(QString::fromUtf8(c.text), &lat, &lon), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(lat, c.lat) << c.text;
            EXPECT_DOUBLE_EQ(lon, c.lon) << c.text;
        }
    }
}

TEST(OfflineGeocoder, FindsZoneCitiesByNameAndTheNearestWithin25Kilometres)
{
    QTemporaryDir dir;
    const QString zones = dir.filePath("zone1970.tab");
    const QString legacy = dir.filePath("zone.tab");
    const QString countries = dir.filePath("countries.json");
    auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // Degrees, minutes and optional seconds are run together: +404251 is 40 + 42/60 + 51/3600 =
    // 40.714167, and -0740023 comes to -74.006389.
    write(zones, "# comment\nAT\t+4813+01620\tEurope/Vienna\nUS\t+404251-0740023\tAmerica/New_York\n"
                 "AR\t-3436-05827\tAmerica/Argentina/Buenos_Aires\nbroken line\n");
    write(legacy, "SJ\t+7800+01600\tArctic/Longyearbyen\nAT\t+4813+01620\tEurope/Vienna\n");
    write(countries, R"({"3166-1":[{"alpha_2":"AT","name":"Austria"},{"alpha_2":"US","name":"United States"}]})");
    qv::OfflineGeocoder geocoder({zones, legacy}, countries);
    // Three good rows of the first file plus Longyearbyen from the second make 4; Vienna stands in
    // both files and counts once.
    EXPECT_EQ(geocoder.cities().size(), 4) << "each zone once, broken lines skipped";

    auto found = geocoderTestForward(geocoder, QStringLiteral("new york"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_NEAR(found[0].latitude, 40.714167, 1e-5);
    EXPECT_NEAR(found[0].longitude, -74.006389, 1e-5);
    EXPECT_EQ(found[0].formattedAddressLines, (QStringList{"New York", "United States"}));
    EXPECT_EQ(geocoderTestForward(geocoder, QStringLiteral("Vienna, Austria")).size(), 1);
    EXPECT_TRUE(geocoderTestForward(geocoder, QStringLiteral("Vienna, Peru")).isEmpty());
    EXPECT_EQ(geocoderTestForward(geocoder, QStringLiteral("buenos aires")).value(0).country, QStringLiteral("AR"))
        << "an unknown country keeps its code";
    EXPECT_TRUE(geocoderTestForward(geocoder, QStringLiteral("Stephansplatz 1, Wien")).isEmpty());
    EXPECT_EQ(geocoderTestForward(geocoder, QStringLiteral("48.2, 16.37")).value(0).formattedAddressLines,
              QStringList()) << "typed coordinates are no address";

    struct Reverse
    {
        double lat, lon;
        QString city;
    };
    const Reverse reverse[] = {
        {48.30, 16.37, "Vienna"},  // about 9 km north
        {48.46, 16.37, ""},        // about 27 km north
        {40.7, -74.0, "New York"},
        {0.5, 0.5, ""},
    };
    for (const Reverse& r : reverse) {
        QString city;
        geocoder.reverseGeocodeLocation(r.lat, r.lon, [&](const QList<qv::Placemark>& places, const QVError*) {
            city = places.value(0).name;
        });
        EXPECT_EQ(city, r.city) << r.lat << "," << r.lon;
    }
}
