/*
 * Drives the map pane and the location editor through their public calls and checks what reaches
 * the pins, the record list, the stored settings and the saved records. MapViewTest builds the
 * records and swaps the location manager and the geocoder for fakes; LocationEditorTest inherits
 * all of that and opens the editor dialog instead of the pane. Time comes from a manual scheduler,
 * so a region settling, a pin being redisplayed or locating timing out happens when a test
 * advances the clock. A test therefore makes a change, drains the Qt events or advances the
 * scheduler where the work is deferred, and then looks at the result.
 */
#include "../recordlist/RecordListFixture.h"

#include "DarkPalette.h"

#include "calendarmap/map/MapNotifications.h"
#include "calendarmap/map/MapViewController.h"
#include "calendarmap/map/MapWindowController.h"
#include "calendarmap/map/QVMapView.h"

#include "recordlist/FormEntrySingleColumnViewController.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Scheduler.h"
#include "location/Geocoder.h"
#include "location/LocationManager.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Both coordinates are variants, so a record can hold a number, numeric text or text that is no
// number at all.
QVariantMap mapViewTestPlace(const QVariant& lat, const QVariant& lon, const QString& title = {})
{
    QVariantMap value{{"lat", lat}, {"lon", lon}};
    // Without a title the key is left out altogether, rather than stored as an empty string.
    if (!title.isEmpty())
        value.insert("title", title);
    return value;
}

} // namespace

// A form "Fruit" whose records grow in Vienna, Graz and Sydney, one on the equator, one with a
// broken longitude and one nowhere; fakes for the position and the geocoder.
class MapViewTest : public RecordListFixture
{
protected:
    void SetUp() override
    {
        RecordListFixture::SetUp();
        // The code under test owns each fake through the returned unique_ptr, while the fixture
        // keeps a raw pointer to steer it. Nothing removes a pointer from the list when its owner
        // goes, so tests use the newest one and only while that owner lives. The lambda captures
        // this fixture, which is why TearDown() has to take it out again.
        qv::LocationManager::setFactory([this] {
            auto made = std::make_unique<qv::FakeLocationManager>();
            managers.append(made.get());
            return made;
        });
        qv::Geocoder::setFactory([this] {
            auto made = std::make_unique<qv::FakeGeocoder>();
            geocoders.append(made.get());
            return made;
        });
        name = field(QStringLiteral("text"), QStringLiteral("Name"));
        place = field(QStringLiteral("location"), QStringLiteral("Grown"));
        unnamed = field(QStringLiteral("location"), QStringLiteral("Other"));
        // The field is created with a name and emptied afterwards. It remains a usable location
        // field, which the editor tests rely on, but must not turn up in the arrange-by menu.
        unnamed->setName(QString());
        ASSERT_TRUE(unnamed->save());
        // Sorting by name is what lets the tests expect alphabetical lists such as Apple, Pear,
        // Plum.
        form->setToOne(QStringLiteral("sortField1"), name);
        ASSERT_TRUE(form->save());
        apple = record({{name->documentID(), "Apple"}, {place->documentID(), mapViewTestPlace(48.2, 16.37)}});
        // Coordinates kept as text must give a pin just as numbers do.
        pear = record({{name->documentID(), "Pear"}, {place->documentID(), mapViewTestPlace("47.07", "15.44")}});
        plum = record({{name->documentID(), "Plum"}, {place->documentID(), mapViewTestPlace(-33.87, 151.21)}});
        // Six records, three pins: a latitude of 0 counts as no place even though the longitude is
        // good, "east" is no number, and Lime has no value.
        record({{name->documentID(), "Fig"}, {place->documentID(), mapViewTestPlace(0, 16.37)}});
        record({{name->documentID(), "Kiwi"}, {place->documentID(), mapViewTestPlace(48.2, "east")}});
        record({{name->documentID(), "Lime"}});
    }
    void TearDown() override
    {
        // The controller goes first, while the fakes, the document and the notification centre it
        // may still use exist. The factories are cleared next because they would otherwise keep
        // pointing at a destroyed fixture.
        map.reset();
        qv::LocationManager::setFactory({});
        qv::Geocoder::setFactory({});
        RecordListFixture::TearDown();
    }

    // Settings and form changes that should count on opening must be made before this call. The
    // form is set before the selection, and the pane gets its size before it is shown, so the map
    // has a real area to lay out. Advancing by zero milliseconds runs work that was scheduled
    // without a delay, which draining the Qt events does not do.
    void open()
    {
        WorkspacePaneContext context;
        context.mode = QVViewMode::Map;
        context.document = document;
        map = std::make_shared<MapViewController>(context);
        selection = selectionFor(form);
        map->setSelectedForm(form);
        map->setSelection(selection);
        map->recordsListViewController()->setRecordPane(pane);
        map->paneView()->resize(1100, 700);
        map->paneView()->show();
        drainEvents();
        scheduler.advance(std::chrono::milliseconds(0));
    }
    // Reads the names in row order. A row that yields no record is skipped, so the result can be
    // shorter than the number of rows.
    QStringList listedNames()
    {
        QStringList names;
        auto& list = *map->recordsListViewController();
        for (qsizetype row = 0; row < list.sortedFormEntries().size(); ++row)
            if (const auto record = list.recordAtRow(row))
                names << record->valueForField(name).toString();
        return names;
    }
    // Moves the clock just far enough for a changed region to count as settled, after which the
    // list and the stored region are checked.
    void settle() { scheduler.advance(QVMapView::kRegionSettleDelay); }
    QVUserDefaults& settings() { return *document->documentDefaults(); }
    qv::FakeLocationManager& manager() { return *managers.last(); }
    // The timestamp is taken from the manual clock, so a fix has exactly the age asked for however
    // long the test really runs. An accuracy below zero stands for unknown.
    qv::Location fix(double lat, double lon, double accuracy, int secondsAgo = 0)
    {
        qv::Location location;
        location.latitude = lat;
        location.longitude = lon;
        location.horizontalAccuracy = accuracy;
        location.timestamp = scheduler.now().addSecs(-secondsAgo);
        return location;
    }

    // Declared before the override that refers to it, so it is built first and destroyed last.
    qv::ManualScheduler scheduler;
    qv::SchedulerOverride schedulerOverride{scheduler};
    QList<qv::FakeLocationManager*> managers;
    QList<qv::FakeGeocoder*> geocoders;
    std::shared_ptr<QVField> name, place, unnamed;
    std::shared_ptr<QVFormEntry> apple, pear, plum;
    std::shared_ptr<MapViewController> map;
    std::shared_ptr<QVSelection> selection;
};

TEST_F(MapViewTest, ChoosingAFieldPlacesPinsAndTheFilterFollowsTheVisibleArea)
{
    open();
    ASSERT_TRUE(map->mapViewLoaded());
    EXPECT_EQ(map->arrangeByPopupButton()->text(), QStringLiteral("Arrange by < Unspecified >"));
    EXPECT_EQ(map->arrangeByPopupButton()->menu()->actions().size(), 1) << "the unnamed field has no item";
    EXPECT_TRUE(map->mapView()->annotations().isEmpty());
    EXPECT_TRUE(map->isLocating()) << "no saved region: the map looks for the user";

    // The unnamed field has no item, so the first action is "Grown".
    map->arrangeByPopupButton()->menu()->actions().first()->trigger();
    EXPECT_EQ(map->arrangeByPopupButton()->text(), QStringLiteral("Arrange by Grown"));
    // Dropping unsaved changes first means the next check can pass only if choosing the field also
    // saved the form.
    form->discardChanges();
    EXPECT_EQ(form->arrangeByLocationField(), place) << "the choice is saved";
    ASSERT_EQ(map->mapView()->annotations().size(), 3) << "the equator, a broken number and no value give none";

    // The filter keeps only what is in sight, in list order.
    map->mapView()->setRegion({{47.6, 15.9}, {3, 3}});
    // The region reaches 1.5 degrees each way from its centre: latitudes 46.1 to 49.1 and
    // longitudes 14.4 to 17.4. Vienna and Graz lie inside, Sydney does not. Switching the filter
    // on works at once, so no settling is needed here.
    map->filterRecordsByArea(true);
    EXPECT_TRUE(settings().boolForKey(QStringLiteral("filter-records-by-area")));
    EXPECT_EQ(listedNames(), (QStringList{"Apple", "Pear"}));
    EXPECT_EQ(selection->recordCount(), 2);

    // Zoomed out, Vienna and Graz merge: the cluster gives each member once.
    map->zoomMapSliderAction();
    EXPECT_NEAR(map->mapView()->centerCoordinate().longitude, -50, 1e-9) << "the overview";
    map->mapView()->setRegion({{47.6, 15.9}, {60, 60}});
    settle();
    bool sawCluster = false;
    // An item standing for several pins carries them as members. Two members here can only be a
    // merged pair out of the three pins.
    for (const auto& item : map->mapView()->itemsInVisibleMapRect())
        sawCluster = sawCluster || item.memberAnnotations.size() == 2;
    EXPECT_TRUE(sawCluster);
    // This region takes in the whole world, so all three pins are in sight. Fig, Kiwi and Lime
    // stay out of the list because they have no pin.
    map->mapView()->setRegion({{0, 100}, {180, 360}});
    settle();
    EXPECT_EQ(listedNames(), (QStringList{"Apple", "Pear", "Plum"}));

    // Nothing in sight: an empty list, and the record pane is told.
    posted.clear();
    map->mapView()->setRegion({{-40, -130}, {1, 1}});
    settle();
    EXPECT_TRUE(listedNames().isEmpty());
    EXPECT_EQ(selection->recordCount(), 0);
    EXPECT_TRUE(postedNames().contains(QStringLiteral("QVNoRecordSelected")));
    // The key ends in the form's ID, which is how each form gets a region of its own.
    EXPECT_EQ(settings().doubleForKey(QStringLiteral("region-lat-center-") + form->documentID()), -40)
        << "the region is kept for the form";

    // Off again: the whole list.
    map->filterRecordsByArea(false);
    EXPECT_EQ(listedNames().size(), 6);

    // A location saved elsewhere reloads the pins.
    apple->setValue(QVariant(), place);
    ASSERT_TRUE(apple->save());
    // On this notification the map reads the places again. Apple has just lost its value, which
    // leaves Pear and Plum.
    center.post(MapNotifications::updateMapPins, nullptr);
    EXPECT_EQ(map->mapView()->annotations().size(), 2);
}

TEST_F(MapViewTest, PinsKeepRecordsNobodyElseHolds)
{
    // With the field already saved on the form, open() places the pins without a menu choice.
    form->setToOne(QStringLiteral("arrangeByLocationField"), place);
    ASSERT_TRUE(form->save());
    // The fixture's own pointers would keep the three records alive and hide a pin that fails to
    // hold its record, so they are dropped before the map opens.
    apple.reset();
    pear.reset();
    plum.reset();
    open();
    // A long list keeps only the records of the rows it showed last.
    map->recordsListViewController()->recordCache().clear();
    ASSERT_EQ(map->mapView()->annotations().size(), 3);
    for (const auto& annotation : map->mapView()->annotations())
        EXPECT_TRUE(annotation->record()) << "a pin whose record was freed can be neither listed nor opened";

    map->mapView()->setRegion({{47.6, 15.9}, {3, 3}});
    map->filterRecordsByArea(true);
    EXPECT_EQ(listedNames(), (QStringList{"Apple", "Pear"}));
}

TEST_F(MapViewTest, TheFilterWithoutPinsKeepsTheListAndEachFormKeepsItsRegion)
{
    // These are written before open() because the stored filter, region and list state are applied
    // while the form is being shown. Only the centre is stored: the missing span reads as 0, and
    // the map then uses 0.015 degrees.
    settings().setBool(true, QStringLiteral("filter-records-by-area"));
    settings().setDouble(47.0, QStringLiteral("region-lat-center-") + form->documentID());
    settings().setDouble(15.0, QStringLiteral("region-lon-center-") + form->documentID());
    settings().setBool(true, QStringLiteral("map-acc-state-") + form->documentID());
    open();
    // A stored region takes the place of looking for the user.
    EXPECT_FALSE(map->isLocating());
    EXPECT_NEAR(map->mapView()->centerCoordinate().latitude, 47.0, 1e-6);
    EXPECT_NEAR(map->mapView()->region().span.latitudeDelta, 0.015, 1e-3) << "a span of 0 reads as 0.015";
    EXPECT_EQ(map->recordsListViewController()->recordsWithoutSections().size(), 6)
        << "no pins: the filter leaves the list alone";
    EXPECT_FALSE(map->recordsViewContainer()->isVisibleTo(map->paneView())) << "the stored hidden list is applied";
    EXPECT_FALSE(map->toggleRecordsListButton()->isChecked());

    auto other = newForm(document, QStringLiteral("Trees"));
    // Trees gets a centre but no hidden-list flag, so switching to it must move the map and also
    // bring the list back. A state carried over from the first form would fail one of the two
    // checks.
    settings().setDouble(-33.0, QStringLiteral("region-lat-center-") + other->documentID());
    settings().setDouble(151.0, QStringLiteral("region-lon-center-") + other->documentID());
    auto trees = selectionFor(other);
    map->setSelectedForm(other);
    map->setSelection(trees);
    EXPECT_NEAR(map->mapView()->centerCoordinate().latitude, -33.0, 1e-6) << "another form, its own region";
    EXPECT_TRUE(map->recordsViewContainer()->isVisibleTo(map->paneView()));
    map->toggleRecordsListView();
    // True means hidden, and it is written under the ID of the form now shown.
    EXPECT_TRUE(settings().boolForKey(QStringLiteral("map-acc-state-") + other->documentID()));
    EXPECT_FALSE(map->recordsViewContainer()->isVisibleTo(map->paneView()));
}

TEST_F(MapViewTest, LocatingStopsOnAGoodFixATimeoutOrASecondPress)
{
    open();
    ASSERT_TRUE(map->isLocating());
    ASSERT_TRUE(manager().isUpdating());
    // A six-second-old fix is ignored.
    manager().deliver(fix(10, 10, 5, 6));
    // Its accuracy of 5 m would be good enough, so age alone must be what rules this fix out.
    EXPECT_FALSE(map->currentLocation());
    // An unknown accuracy centres but keeps looking.
    manager().deliver(fix(48.2, 16.37, -1));
    // A plain "at most 70" comparison would accept -1 and stop too early. A negative accuracy has
    // to be told apart from a good one.
    EXPECT_TRUE(map->isLocating());
    EXPECT_NEAR(map->mapView()->centerCoordinate().latitude, 48.2, 1e-6);
    // Exactly 70 m is good enough.
    manager().deliver(fix(48.21, 16.37, 70));
    EXPECT_FALSE(map->isLocating());
    EXPECT_FALSE(manager().isUpdating());
    EXPECT_NEAR(map->mapView()->centerCoordinate().latitude, 48.21, 1e-6);

    // Pressing again while locating stops; otherwise 15 s end it.
    map->locateMe();
    EXPECT_TRUE(manager().isUpdating());
    map->locateMe();
    EXPECT_FALSE(manager().isUpdating());
    map->locateMe();
    scheduler.advance(std::chrono::seconds(15));
    EXPECT_FALSE(map->isLocating());
    EXPECT_FALSE(manager().isUpdating());
    // A failure ends it as well.
    map->locateMe();
    // The error arrives without any time passing, so it is not the timeout that ends the locating
    // here.
    manager().fail(QVError(QStringLiteral("test"), 1, QStringLiteral("no")));
    EXPECT_FALSE(map->isLocating());
}

// Zoomed all the way out the world is narrower than the map: it is drawn once, half a world
// either side of the centre where the pins are, with the grid on it and nothing beside it.
TEST_F(MapViewTest, TheWidestZoomDrawsTheWorldOnce)
{
    open();
    QVMapView* view = map->mapView();
    // Thirty presses are meant to be more than enough. The zoom check below confirms that the
    // lower limit was reached and that further presses did not go past it.
    for (int i = 0; i < 30; ++i)
        view->zoomOutButton()->click();
    settle();
    drainEvents();
    ASSERT_EQ(view->viewport().zoom(), MapViewport::kMinZoom);
    const QImage image = view->grab().toImage();
    const double world = view->viewport().worldSize();
    // With the world under half the image wide, more than a quarter of the image is left free on
    // each side. The probes beside the world depend on that room.
    ASSERT_LT(world, image.width() / 2.0);
    const QColor window = view->palette().color(QPalette::Window);
    const int middle = image.height() / 2;
    // The world is centred in the image. For an image 800 wide and a world of 256, the edges would
    // be at 400 - 128 = 272 and 400 + 128 = 528.
    const int left = int(image.width() / 2.0 - world / 2);
    const int right = int(image.width() / 2.0 + world / 2);
    // The casts to int move an edge by less than a pixel, so probes four pixels outside and four
    // pixels inside stay clearly on their own side of it.
    for (const int x : {5, left - 4, right + 4, image.width() - 60})
        EXPECT_EQ(image.pixelColor(x, middle), window) << "nothing drawn beside the world at x " << x;
    EXPECT_NE(image.pixelColor(left + 4, middle), window);
    EXPECT_NE(image.pixelColor(right - 4, middle), window);
    saveLightAndDarkScreenshots(map->paneView(), QStringLiteral("map-widest-zoom"));
}

// The location editor over Apple's place.
class LocationEditorTest : public MapViewTest
{
protected:
    // Opens the dialog without blocking, so the test goes on while it is shown. With no field
    // given it edits "Grown". The caller owns the editor and must hold it for as long as it uses
    // the fakes the editor created.
    std::unique_ptr<MapWindowController> edit(const std::shared_ptr<QVFormEntry>& r,
                                              const std::shared_ptr<QVField>& f = nullptr)
    {
        auto editor = std::make_unique<MapWindowController>(document, r, f ? f : place);
        editor->show();
        drainEvents();
        scheduler.advance(std::chrono::milliseconds(0));
        return editor;
    }
    qv::FakeGeocoder& geocoder() { return *geocoders.last(); }
    // The title under test is made by joining the address lines with a comma, as in "Vienna,
    // Austria".
    static qv::Placemark city(const QString& name, double lat, double lon)
    {
        qv::Placemark found;
        found.latitude = lat;
        found.longitude = lon;
        found.name = name;
        found.formattedAddressLines = {name, QStringLiteral("Austria")};
        return found;
    }
};

TEST_F(LocationEditorTest, AValueWithoutPlaceIsLocatedTitledAndSavedWithTheCamera)
{
    auto lime = record({{name->documentID(), "Lime"}});
    auto editor = edit(lime);
    int code = -1;
    // The code starts at -1 so that a dialog that never finished can be told from one that did.
    QObject::connect(editor.get(), &QDialog::finished, [&](int c) { code = c; });
    EXPECT_TRUE(editor->mapView()->annotations().isEmpty());
    drainEvents();
    ASSERT_FALSE(managers.isEmpty()) << "the first render starts locating";
    EXPECT_TRUE(manager().isUpdating());
    // The answer has to be in place before the fix is delivered, since the fix is what sets off
    // the address lookup.
    geocoder().reverseResults = {city(QStringLiteral("Vienna"), 48.2083, 16.3731)};
    manager().deliver(fix(48.2, 16.37, 50));
    EXPECT_FALSE(manager().isUpdating()) << "50 m is good enough";
    scheduler.advance(MapWindowController::kRedisplayDelay);
    ASSERT_EQ(editor->mapView()->annotations().size(), 1);
    EXPECT_EQ(editor->mapAnnotation()->title(), QStringLiteral("Vienna, Austria"));
    // The pin keeps the position of the fix, 48.2, and not the geocoder's 48.2083. The lookup
    // contributes the title alone.
    EXPECT_EQ(editor->latitudeTextField()->text(), QStringLiteral("48.200000"));

    int reloads = 0;
    center.addObserver(&observer, MapNotifications::updateMapPins, nullptr,
                       [&](const qv::Notification&) { ++reloads; });
    editor->saveAction();
    drainEvents();
    EXPECT_EQ(code, MapWindowController::kSaved);
    EXPECT_EQ(reloads, 1);
    const QVariantMap stored = lime->valueForField(place).toMap();
    // Coordinates are written as text with six decimals, while the camera values below are stored
    // as real doubles.
    EXPECT_EQ(stored.value("lat"), QVariant(QStringLiteral("48.200000")));
    EXPECT_EQ(stored.value("lon"), QVariant(QStringLiteral("16.370000")));
    EXPECT_EQ(stored.value("title"), QVariant(QStringLiteral("Vienna, Austria")));
    for (const char* key : {"altitude", "pitch", "heading"})
        EXPECT_EQ(stored.value(key).typeId(), QMetaType::Double) << key;
    EXPECT_GT(stored.value("altitude").toDouble(), 0);
}

// The locating a value without a place starts on its own is an ordinary locate: it gives up
// after 15 seconds, and the first press of "Stop Locating" stops it.
TEST_F(LocationEditorTest, LocatingAValueWithoutPlaceTimesOutAndStopsAtOnePress)
{
    for (const bool press : {true, false}) {
        SCOPED_TRACE(press ? "pressed" : "timed out");
        auto editor = edit(record({{name->documentID(), "Lime"}}));
        drainEvents();
        ASSERT_FALSE(managers.isEmpty());
        EXPECT_TRUE(editor->isLocating());
        EXPECT_TRUE(manager().isUpdating());
        EXPECT_EQ(editor->locateMeButton()->text(), QStringLiteral("Stop Locating"));
        if (press)
            editor->locateMeButton()->click();
        else
            scheduler.advance(std::chrono::seconds(15));
        EXPECT_FALSE(editor->isLocating());
        EXPECT_FALSE(manager().isUpdating());
        EXPECT_EQ(editor->locateMeButton()->text(), QStringLiteral("Locate Me"));
        // Waiting twice the timeout would bring out a locate that restarts itself because the
        // value still has no place.
        scheduler.advance(std::chrono::seconds(30));
        EXPECT_FALSE(manager().isUpdating()) << "nothing started again";
        editor->cancelAction();
        drainEvents();
    }
}

TEST_F(LocationEditorTest, TypingDraggingAndRefusedValues)
{
    apple->setValue(mapViewTestPlace("48.200000", "16.370000", QStringLiteral("Vienna")), place);
    // The additional key "kept" means nothing to the editor and is there to show, further down,
    // that a save leaves it in the value.
    apple->setValue(QVariantMap{{"lat", "48.200000"}, {"lon", "16.370000"}, {"title", "Vienna"}, {"kept", 1}}, place);
    ASSERT_TRUE(apple->save());
    auto editor = edit(apple);
    ASSERT_EQ(editor->mapView()->annotations().size(), 1) << "the pin shows at once";
    EXPECT_EQ(editor->mapView()->selectedAnnotations().size(), 1);
    EXPECT_EQ(editor->latitudeTextField()->text(), QStringLiteral("48.200000"));

    // A refused value puts the pin's back.
    for (const char* typed : {"91", "north", "nan"}) {
        editor->latitudeTextField()->setText(QString::fromLatin1(typed));
        // Setting the text from code does not emit editingFinished, so the end of editing is
        // reported by hand. 91 is beyond the last latitude, "north" is no number, and "nan" can be
        // parsed as a number yet fails every range comparison, so it needs to be refused as well.
        editor->controlTextDidEndEditing(editor->latitudeTextField());
        EXPECT_EQ(editor->latitudeTextField()->text(), QStringLiteral("48.200000")) << typed;
    }
    // A typed latitude where nothing is found: the pin moves and loses the old title.
    editor->latitudeTextField()->setText(QStringLiteral("47.5"));
    editor->controlTextDidEndEditing(editor->latitudeTextField());
    // The latitude is new and the longitude is the pin's old one. With no address found, the title
    // falls back to the coordinates, since "Vienna" would now be wrong.
    EXPECT_EQ(editor->mapAnnotation()->coordinate(), (MapCoordinate{47.5, 16.37}));
    EXPECT_EQ(editor->mapAnnotation()->title(), QStringLiteral("47.500000, 16.370000"));

    // A drag to a found place takes its address.
    geocoder().reverseResults = {city(QStringLiteral("Graz"), 47.07, 15.44)};
    auto* view = editor->mapView();
    // The place goes to a point in the view and back again, so the position is compared with a
    // tolerance instead of exactly.
    view->dragAnnotationTo(editor->mapAnnotation(), view->viewport().pointForCoordinate({47.07, 15.44}));
    scheduler.advance(MapWindowController::kRedisplayDelay);
    EXPECT_EQ(editor->mapAnnotation()->title(), QStringLiteral("Graz, Austria"));
    EXPECT_NEAR(editor->mapAnnotation()->coordinate().latitude, 47.07, 1e-3);

    // Cancel writes nothing.
    editor->cancelAction();
    EXPECT_EQ(editor->result(), MapWindowController::kCancelled);
    // The edits lived on the pin; the record still has the title it was saved with.
    EXPECT_EQ(apple->valueForField(place).toMap().value("title"), QVariant(QStringLiteral("Vienna")));

    // Clear removes the value; unknown keys survive a save.
    auto again = edit(apple);
    again->saveAction();
    drainEvents();
    EXPECT_EQ(apple->valueForField(place).toMap().value("kept"), QVariant(1));
    auto cleared = edit(apple);
    // Clearing closes the editor as saved, without a separate call to saveAction().
    cleared->clearLocation();
    drainEvents();
    EXPECT_EQ(cleared->result(), MapWindowController::kSaved);
    EXPECT_FALSE(apple->valueForField(place).isValid());
}

TEST_F(LocationEditorTest, AFailedSaveKeepsTheSheetOpenAndEachFieldKeepsItsRegion)
{
    auto editor = edit(apple);
    editor->mapView()->setRegion({{48.0, 16.0}, {0.5, 0.5}});
    settle();
    EXPECT_EQ(settings().doubleForKey(QStringLiteral("region-lat-center-") + place->documentID()), 48.0);
    // A double that was never stored reads as 0, so 0 here means that nothing was written for this
    // field.
    EXPECT_EQ(settings().doubleForKey(QStringLiteral("region-lat-center-") + unnamed->documentID()), 0)
        << "another field keeps its own";
    editor->cancelAction();
    // Same record, different field: the region belongs to the field being edited and not to the
    // record.
    auto other = edit(apple, unnamed);
    other->mapView()->setRegion({{-10.0, 20.0}, {1, 1}});
    settle();
    EXPECT_EQ(settings().doubleForKey(QStringLiteral("region-lat-center-") + place->documentID()), 48.0);
    EXPECT_EQ(settings().doubleForKey(QStringLiteral("region-lat-center-") + unnamed->documentID()), -10.0);

    // A place typed in, then the store goes away.
    other->latitudeTextField()->setText(QStringLiteral("-10.5"));
    other->controlTextDidEndEditing(other->latitudeTextField());
    other->longitudeTextField()->setText(QStringLiteral("20.5"));
    other->controlTextDidEndEditing(other->longitudeTextField());
    EXPECT_EQ(other->mapAnnotation()->coordinate(), (MapCoordinate{-10.5, 20.5}));
    // Closed only after the place has been entered, so that the save is the step that fails.
    document->currentDatabase()->close();
    int code = -1;
    QObject::connect(other.get(), &QDialog::finished, [&](int c) { code = c; });
    other->saveAction();
    drainEvents();
    // Neither saved nor cancelled: the finished signal never came, so what was typed is still
    // there to try again.
    EXPECT_EQ(code, -1) << "the sheet stays open";
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The location could not be saved.")});
}
