/*
 * Checks the arithmetic and the drawing data behind a map without opening a map window: projection
 * and zoom, the values that count as a pin, the text a pin keeps for its place, badge sizes, the
 * grouping of pins, and coastlines read from bytes. The viewport tests rest on a world 256 pixels
 * wide at zoom 0 that doubles with each level, with latitude cut off at a limit and longitude
 * wrapped. The coastline test uses the same projection at a world size of one tile.
 */
#include "calendarmap/map/MapCoastlines.h"
#include "calendarmap/map/MapViewport.h"
#include "calendarmap/map/PinClusterer.h"
#include "calendarmap/map/QVAnnotationView.h"
#include "calendarmap/map/QVMapAnnotation.h"

#include <QtCore/QDataStream>
#include <QtCore/QLocale>
#include <QtGui/QPainterPath>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

TEST(MapViewport, ProjectionRoundTripsAndClampsLatitude)
{
    struct Case
    {
        MapCoordinate in;
        MapCoordinate out;
    };
    // 85.05 lies just inside the limit and must come back unchanged, while 89.9 and -90 come back
    // as the limit itself. Their longitude is not touched by the cut.
    const Case cases[] = {
        {{0, 0}, {0, 0}},
        {{48.2, 16.37}, {48.2, 16.37}},
        {{-33.87, 151.21}, {-33.87, 151.21}},
        {{85.05, -179.9}, {85.05, -179.9}},
        {{89.9, 10}, {MapViewport::kMaxLatitude, 10}},
        {{-90, 10}, {-MapViewport::kMaxLatitude, 10}},
    };
    for (const Case& c : cases) {
        // At zoom 0 the world is narrower than the 1280 pixel window, and at 17 it is many
        // thousand times wider. The way there and back has to hold at both ends.
        for (double zoom : {0.0, 3.5, 17.0}) {
            MapViewport viewport;
            viewport.setSize({1280, 800});
            viewport.setZoom(zoom);
            viewport.setCenter({40, -70});
            const MapCoordinate back = viewport.coordinateForPoint(viewport.pointForCoordinate(c.in));
            EXPECT_NEAR(back.latitude, c.out.latitude, 1e-6) << c.in.latitude << " at " << zoom;
            EXPECT_NEAR(back.longitude, c.out.longitude, 1e-6) << c.in.longitude << " at " << zoom;
        }
    }
    MapViewport viewport;
    viewport.setCenter({120, 540});
    EXPECT_DOUBLE_EQ(viewport.center().latitude, MapViewport::kMaxLatitude);
    // 540 - 360 is 180, which is the same meridian as -180. The viewport keeps the negative form.
    EXPECT_DOUBLE_EQ(viewport.center().longitude, -180);
    // Each part is mended on its own: the latitude that is not a number becomes 0, and 200 is
    // still wrapped to 200 - 360 = -160.
    viewport.setCenter({std::nan(""), 200});
    EXPECT_DOUBLE_EQ(viewport.center().latitude, 0);
    EXPECT_DOUBLE_EQ(viewport.center().longitude, -160);
    // Panning far north stops at the edge of the projection.
    viewport.setZoom(2);
    // At zoom 2 the world is 256 · 4 = 1024 pixels high, so this distance goes far past its
    // northern edge.
    viewport.panBy({0, -100000});
    EXPECT_NEAR(viewport.center().latitude, MapViewport::kMaxLatitude, 1e-6);
}

TEST(MapViewport, RegionsGiveTheZoomThatShowsThemWhole)
{
    struct Case
    {
        MapRegion region;
        // A value of -1 means that no exact zoom is expected and only the checks on the visible
        // region apply.
        double zoom;
    };
    // 1280 × 800: a span of 360° fits 1280 pixels at log2(5) ≈ 2.32.
    const Case cases[] = {
        {{{0, 0}, {100, 360}}, std::log2(1280.0 / 256)},
        {{{48.2, 16.37}, {0.015, 0.015}}, -1},
        {{{14, -50}, {100, 50}}, -1},
        {{{0, 0}, {0, 0}}, MapViewport::kMaxZoom},
    };
    for (const Case& c : cases) {
        MapViewport viewport;
        viewport.setSize({1280, 800});
        viewport.setRegion(c.region);
        if (c.zoom >= 0) {
            EXPECT_NEAR(viewport.zoom(), c.zoom, 1e-9);
        }
        // A region without extent gives the largest zoom. It has no edges to compare, so the
        // remaining checks would mean nothing.
        if (c.region.span.latitudeDelta <= 0)
            continue;
        // The region is visible whole and fills one of the two axes.
        const MapRegion shown = viewport.region();
        EXPECT_NEAR(shown.center.latitude, c.region.center.latitude, 1e-9);
        EXPECT_GE(shown.span.longitudeDelta + 1e-9, std::min(360.0, c.region.span.longitudeDelta));
        EXPECT_GE(shown.span.latitudeDelta + 1e-5, c.region.span.latitudeDelta);
        // And no closer zoom would show it whole.
        MapViewport closer = viewport;
        // 0.05 of a level enlarges the map by about 3.5 percent, enough to push an edge out of
        // view if the first fit was tight.
        closer.setZoom(viewport.zoom() + 0.05);
        const MapRegion tight = closer.region();
        // Top and bottom are checked separately because Mercator stretches towards the poles. The
        // region around latitude 14 reaches from -36 to 64, and its northern half takes more
        // pixels than its southern half, so the top edge leaves the view first.
        EXPECT_TRUE(tight.span.longitudeDelta < c.region.span.longitudeDelta ||
                    closer.coordinateForPoint({640, 0}).latitude < c.region.center.latitude + c.region.span.latitudeDelta / 2 ||
                    closer.coordinateForPoint({640, 800}).latitude > c.region.center.latitude - c.region.span.latitudeDelta / 2);
    }
    // Zooming around a point keeps that point under the pointer.
    MapViewport viewport;
    viewport.setSize({800, 600});
    viewport.setRegion({{48.2, 16.37}, {2, 2}});
    // Away from the centre at (400, 300), because a zoom around the centre would pass with an
    // anchor placed there.
    const QPointF anchor(600, 150);
    const MapCoordinate before = viewport.coordinateForPoint(anchor);
    viewport.zoomBy(1, anchor);
    const MapCoordinate after = viewport.coordinateForPoint(anchor);
    EXPECT_NEAR(before.latitude, after.latitude, 1e-6);
    EXPECT_NEAR(before.longitude, after.longitude, 1e-6);
}

TEST(QVMapAnnotation, ThePinRuleTakesOnlyPlacesOnTheMap)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        QVariant value;
        bool pin;
    };
    // Numbers and numeric text are both accepted, and the limits of 90 and 180 degrees belong to
    // the range. A zero in either part is refused, even written as "0.000000", so a real place on
    // the equator or the prime meridian gets no pin.
    const Case cases[] = {
        {"numbers", QVariantMap{{"lat", 48.2}, {"lon", 16.37}}, true},
        {"texts", QVariantMap{{"lat", "48.200000"}, {"lon", "-16.370000"}}, true},
        {"zero latitude (the equator)", QVariantMap{{"lat", 0}, {"lon", 16.37}}, false},
        {"zero longitude as text", QVariantMap{{"lat", "51.5"}, {"lon", "0.000000"}}, false},
        {"missing longitude", QVariantMap{{"lat", 48.2}}, false},
        {"longitude not a number", QVariantMap{{"lat", 48.2}, {"lon", "east"}}, false},
        {"NaN", QVariantMap{{"lat", nan}, {"lon", 16.37}}, false},
        {"latitude out of range", QVariantMap{{"lat", 91}, {"lon", 16.37}}, false},
        {"longitude out of range", QVariantMap{{"lat", 48.2}, {"lon", "-180.5"}}, false},
        {"edges", QVariantMap{{"lat", -90}, {"lon", 180}}, true},
        {"not a dictionary", QVariant(QStringLiteral("48.2, 16.37")), false},
        {"no value", QVariant(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVMapAnnotation::pinCoordinateForValue(c.value).has_value(), c.pin) << c.name;
}

TEST(QVMapAnnotation, CoordinatesAreWrittenWithADotWhateverTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale() call may overwrite the text behind the
    // returned pointer.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    // Qt's default locale and the C library's are both switched, since either could turn the point
    // into a comma, as in "37,500000". Both are put back before the checks.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QVMapAnnotation pin(QVariantMap{{"title", "  "}, {"extra", 7}});
    pin.setCoordinate({37.5, -122.25});
    std::setlocale(LC_ALL, oldC.c_str());
    QLocale::setDefault(previous);
    EXPECT_EQ(pin.locationData().value("lat"), QVariant(QStringLiteral("37.500000")));
    EXPECT_EQ(pin.locationData().value("lon"), QVariant(QStringLiteral("-122.250000")));
    EXPECT_EQ(pin.locationData().value("extra"), QVariant(7)) << "other entries are kept";
    EXPECT_EQ(pin.title(), QStringLiteral("37.500000, -122.250000")) << "a blank title shows the place";
    EXPECT_EQ(pin.coordinate().latitude, 37.5);
    pin.setAltitude(1200);
    // Altitude stays a number, even when set from a whole one, unlike latitude and longitude,
    // which are kept as text with six decimals.
    EXPECT_EQ(pin.locationData().value("altitude").typeId(), QMetaType::Double);
    pin.setTitle(QStringLiteral("Home"));
    EXPECT_EQ(pin.title(), QStringLiteral("Home"));
    // Once the pin has a title of its own, the place moves to the subtitle.
    EXPECT_EQ(pin.subtitle(), QStringLiteral("37.500000, -122.250000"));
    // With only a latitude there is no place to show, and the title is a single space instead of
    // an empty text.
    EXPECT_EQ(QVMapAnnotation(QVariantMap{{"lat", "1"}}).title(), QStringLiteral(" "));
    EXPECT_EQ(QVMapAnnotation().coordinate(), (MapCoordinate{0, 0}));
}

TEST(QVAnnotationView, BadgesGrowWithTheirMembers)
{
    const struct
    {
        int members, side, font;
    } cases[] = {{9, 30, 12},  {10, 35, 12}, {29, 35, 12}, {30, 40, 13},
                 {49, 45, 13}, {50, 50, 14}, {59, 50, 14}, {60, 55, 16}};
    for (const auto& c : cases) {
        const auto metrics = QVAnnotationView::badgeMetrics(c.members);
        EXPECT_EQ(metrics.side, c.side) << c.members;
        EXPECT_EQ(metrics.fontSize, c.font) << c.members;
        EXPECT_EQ(QVAnnotationView::clusterImage(c.members).width(), c.side);
    }
    // The pin is the colour's disc inside a white ring, transparent in the corners.
    const QImage pin = QVAnnotationView::pinImage(QVAnnotationView::defaultPinColour());
    EXPECT_EQ(pin.size(), QSize(30, 30));
    // Pixel (15, 15) is the middle of the 30 pixel image, inside the disc. The outline is sampled
    // further down about 9 pixels above it, where the ring must be pure white.
    EXPECT_EQ(QColor(pin.pixel(15, 15)), QColor(0xD7, 0x1D, 0x00));
    EXPECT_EQ(qAlpha(pin.pixel(0, 0)), 0);
    EXPECT_EQ(QColor(pin.pixel(15, 6)).lightness(), 255) << "the outline";
}

TEST(PinClusterer, OverlappingPinsMergeAndSeparateWhenZoomedIn)
{
    PinClusterer clusterer;
    // Two pins 0.001° apart in Vienna, one in Graz (~145 km away), one in Sydney.
    clusterer.setCoordinates({{48.2, 16.37}, {48.201, 16.371}, {47.07, 15.44}, {-33.87, 151.21}});
    // At zoom 4 the world is 4096 pixels wide, and Graz lies only some 20 pixels from the Vienna
    // pins, less than the 30 pixels of a pin image. Members are indexes into the list given above.
    const auto& far = clusterer.groupsAtZoom(4);
    ASSERT_EQ(far.size(), 2);
    EXPECT_EQ(far[0].members, (QList<int>{0, 1, 2}));
    EXPECT_EQ(far[1].members, (QList<int>{3}));
    EXPECT_FALSE(far[1].isCluster());
    const int computed = clusterer.computeCount();
    clusterer.groupsAtZoom(4);
    EXPECT_EQ(clusterer.computeCount(), computed) << "the same zoom reuses the groups";
    // At zoom 12 the Vienna pins are still only about 5 pixels apart, while Graz is thousands of
    // pixels away and stands alone.
    const auto& near = clusterer.groupsAtZoom(12);
    ASSERT_EQ(near.size(), 3);
    EXPECT_EQ(near[0].members, (QList<int>{0, 1}));
    // The group sits at the mean of its members: (48.2 + 48.201) / 2.
    EXPECT_NEAR(near[0].coordinate.latitude, 48.2005, 1e-9);
    // Six levels closer, the 5 pixels have become more than 300, so each pin is its own group.
    EXPECT_EQ(clusterer.groupsAtZoom(18).size(), 4);
}

namespace {

// Writes the bytes that MapCoastlines::fromData() reads: four raw letters and the ring count, then
// for each ring a byte, the point count and the points as longitude and latitude. The island's
// four points take 1 + 4 + 4 · 8 = 37 bytes.
QByteArray mapCoreCoastlineData(const QList<QList<QPointF>>& rings)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // QDataStream writes big-endian numbers and 8-byte floating point values by default, even for
    // a float, so both settings are needed before the first number goes out.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    // Written raw because the stream operator for a C string would put a length in front and add
    // the closing zero.
    out.writeRawData("QVCL", 4);
    out << quint32(rings.size());
    for (const auto& ring : rings) {
        out << quint8(1) << quint32(ring.size());
        for (const QPointF& p : ring)
            out << float(p.x()) << float(p.y());
    }
    return data;
}

} // namespace

// A ring closed along the world's border, or going once round the world (as Antarctica's
// does), is land down to the pole, with no shore drawn along the border or across the pole;
// an island keeps its whole outline.
TEST(MapCoastlines, RingsReachingThePoleAreLandThereWithoutAShoreAlongTheBorder)
{
    const QList<QPointF> island{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    const QList<QList<QPointF>> poles{
        // Closed along the date line and the pole.
        {{-180, -70}, {-90, -65}, {0, -70}, {90, -66}, {180, -70}, {180, -90}, {-180, -90}},
        // Once round the world, ending where it began a world further west.
        {{20, -70}, {-70, -65}, {-160, -78}, {-250, -70}, {-340, -70}},
    };
    const double world = MapViewport::kTileSize;
    for (const auto& pole : poles) {
        // The two rings have 7 and 5 points, so the number in a failure tells which one was used.
        SCOPED_TRACE(pole.size());
        const MapCoastlines coastlines = MapCoastlines::fromData(mapCoreCoastlineData({pole, island}));
        ASSERT_EQ(coastlines.ringCount(), 2);
        // The map draws the world's copies side by side: land in any of them is land.
        const auto landAt = [&](double lat, double lon) {
            const QPointF p = MapViewport::project({lat, lon}, world);
            return coastlines.land().contains(p) || coastlines.land().contains(p - QPointF(world, 0)) ||
                   coastlines.land().contains(p + QPointF(world, 0));
        };
        // Latitude -84 is south of every shore point of both rings, the lowest being -78, and
        // still inside the projection's limit.
        for (const double lon : {-150.0, -100.0, 0.0, 60.0, 170.0})
            EXPECT_TRUE(landAt(-84, lon)) << lon;
        EXPECT_FALSE(landAt(-40, 0));
        EXPECT_TRUE(landAt(15, 15));

        const QPainterPath& coast = coastlines.coast();
        int segments = 0;
        // Starts at 1 because a line runs from the element before it. Elements that only move the
        // pen are skipped, so separate outlines are not joined.
        for (int i = 1; i < coast.elementCount(); ++i) {
            const QPainterPath::Element to = coast.elementAt(i);
            if (!to.isLineTo())
                continue;
            ++segments;
            const QPointF a = coast.elementAt(i - 1), b = to;
            const auto edge = [](double v, double at) { return std::abs(v - at) < 0.01; };
            // A shore may end at the left or right border, so a line is wrong there only if both
            // its ends lie on the same side. At the bottom edge one end is enough, because no
            // shore point reaches that far south.
            EXPECT_FALSE((edge(a.x(), 0) && edge(b.x(), 0)) || (edge(a.x(), world) && edge(b.x(), world)) ||
                         (edge(a.y(), world) || edge(b.y(), world)))
                << a.x() << "," << a.y() << " to " << b.x() << "," << b.y();
        }
        // The pole ring's four shore edges and the island's four sides, closing edge included.
        EXPECT_EQ(segments, 8);
    }
}
