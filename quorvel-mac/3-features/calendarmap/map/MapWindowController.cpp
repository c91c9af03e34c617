/*
 * Runs the sheet in which the user sets the location stored in one field of a record. Searching,
 * typing degrees, dragging the pin and locating the user all change one working annotation, and
 * mostly pass through a geocoder lookup that supplies the title before the pin is shown again. The
 * record is written only on saving, while the map region and style go to the document's settings
 * along the way. Lookups, timers and queued calls finish later, so they check that the sheet still
 * exists and that m_finished is not set.
 */
#include "calendarmap/map/MapWindowController.h"
#include "calendarmap/map/MapLocating.h"
#include "calendarmap/map/MapToolbarControls.h"

#include "calendarmap/map/MapNotifications.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/DocumentWindow.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/MapCellController.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QLocale>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

constexpr double kMapWindowDefaultSpan = 0.015;
constexpr double kMapWindowLocateSpan = 0.005;
// A fix with a horizontalAccuracy from 0 to 70 ends locating at once; others wait for a better one
// or for the timer.
constexpr double kMapWindowGoodAccuracy = 70;
constexpr qint64 kMapWindowStaleFixMs = 5000;

// A stored span of 0 counts as not saved, since no region can be shown with it.
double mapWindowSpanOrDefault(double span)
{
    return span == 0 ? kMapWindowDefaultSpan : span;
}

// A typed degree: a finite number within ±limit, read in the user's locale or with a dot.
std::optional<double> mapWindowTypedDegrees(const QString& text, double limit)
{
    // The user's locale comes first, so 48,2082 is read where the comma is the decimal sign; the C
    // locale is tried only if that fails. The test for a finite number is needed because a NaN
    // would pass the comparison with the limit.
    bool ok = false;
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > limit)
        return std::nullopt;
    return value;
}

} // namespace

// The callback is called with false at once if the record or the field is missing, otherwise when
// the dialog finishes, with true only for kSaved. The function itself returns while the sheet is
// still open.
void MapWindowController::openLocationSheet(const MapCellController::LocationSheetRequest& request,
                                            std::function<void(bool accepted)> finished)
{
    if (!request.record || !request.field) {
        if (finished)
            finished(false);
        return;
    }
    auto* sheet = new MapWindowController(request.document, request.record, request.field, request.window);
    sheet->setLinkFromField(request.linkFromField);
    sheet->setLinkFromFormEntry(request.linkFromFormEntry);
    // Nobody else keeps the sheet, so it deletes itself when it closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet, &QDialog::finished, sheet, [finished](int code) {
        if (finished)
            finished(code == kSaved);
    });
    sheet->open();
}

// The widgets must exist before windowDidLoad, which fills them from the settings and the record.
MapWindowController::MapWindowController(const std::shared_ptr<QVDatabaseDocument>& document,
                                         const std::shared_ptr<QVFormEntry>& formEntry,
                                         const std::shared_ptr<QVField>& field, QWidget* parent)
    : QDialog(parent), m_document(document), m_formEntry(formEntry), m_field(field)
{
    setObjectName(QStringLiteral("MapWindowController"));
    setWindowTitle(qv::localized("Location"));
    setWindowModality(Qt::WindowModal);
    buildInterface();
    windowDidLoad();
}

// The timers and the delegates call back into this object, so they are cut off before its members
// go.
MapWindowController::~MapWindowController()
{
    m_locationUpdateTimer.cancel();
    m_redisplayTask.cancel();
    if (m_locationManager) {
        m_locationManager->stopUpdatingLocation();
        m_locationManager->setDelegate({});
    }
    if (m_mapView)
        m_mapView->setDelegate({});
}

// Null once the document is gone, so callers test the result. They use the pointer within their
// own call and don't store it.
QVUserDefaults* MapWindowController::defaults() const
{
    const auto document = m_document.lock();
    return document ? document->documentDefaults().get() : nullptr;
}

// Gives an empty string for a field without an ID. Callers pass an empty prefix to ask just that:
// the result is then the bare ID, empty if nothing can be saved for the field.
QString MapWindowController::fieldKey(const QString& prefix, const std::shared_ptr<QVField>& field)
{
    return field && !field->documentID().isEmpty() ? prefix + field->documentID() : QString();
}

void MapWindowController::buildInterface()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    m_fieldNameTextField = new QLabel(this);
    m_fieldNameTextField->setObjectName(QStringLiteral("fieldNameTextField"));
    QFont bold = m_fieldNameTextField->font();
    bold.setBold(true);
    m_fieldNameTextField->setFont(bold);
    top->addWidget(m_fieldNameTextField);
    const MapToolbarControls shared = MapToolbarControls::addTo(
        this, top, {qv::localized("Place the pin at your position"), 200, false});
    m_mapStyle = shared.mapStyle;
    m_pointsOfInterestButton = shared.pointsOfInterestButton;
    m_searchField = shared.searchField;
    m_locateMeButton = shared.locateMeButton;
    shared.connectTo(this);
    layout->addLayout(top);

    m_mapView = new QVMapView(this);
    m_mapView->setMinimumSize(560, 360);
    layout->addWidget(m_mapView, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    auto* latitudeLabel = new QLabel(qv::localized("Latitude:"), this);
    m_latitudeTextField = new QLineEdit(this);
    m_latitudeTextField->setObjectName(QStringLiteral("latitudeTextField"));
    m_latitudeTextField->setPlaceholderText(QStringLiteral("48.208200"));
    m_latitudeTextField->setFixedWidth(110);
    latitudeLabel->setBuddy(m_latitudeTextField);
    auto* longitudeLabel = new QLabel(qv::localized("Longitude:"), this);
    m_longitudeTextField = new QLineEdit(this);
    m_longitudeTextField->setObjectName(QStringLiteral("longitudeTextField"));
    m_longitudeTextField->setPlaceholderText(QStringLiteral("16.373800"));
    m_longitudeTextField->setFixedWidth(110);
    longitudeLabel->setBuddy(m_longitudeTextField);
    for (QLineEdit* edit : {m_latitudeTextField.data(), m_longitudeTextField.data()})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
            // Only a real change: leaving an untouched field looks nothing up.
            if (edit->isModified()) {
                // Cleared before the lookup, because editingFinished comes on Return and again
                // when the field loses focus; the second one then does nothing.
                edit->setModified(false);
                controlTextDidEndEditing(edit);
            }
        });
    bottom->addWidget(latitudeLabel);
    bottom->addWidget(m_latitudeTextField);
    bottom->addSpacing(8);
    bottom->addWidget(longitudeLabel);
    bottom->addWidget(m_longitudeTextField);
    bottom->addStretch(1);
    m_clearButton = new QPushButton(qv::localized("Clear"), this);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return in a text field
    // could then press one of these three.
    m_clearButton->setAutoDefault(false);
    m_cancelButton = new QPushButton(qv::localized("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    m_saveButton = new QPushButton(qv::localized("Save"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setAutoDefault(false);
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clearLocation(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveAction(); });
    bottom->addWidget(m_clearButton);
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_saveButton);
    layout->addLayout(bottom);
    resize(760, 560);
}

// Fills the sheet once, from the settings and then from the stored value. The pin itself is not
// put on the map here: that waits for mapViewWillStartRenderingMap, which reads the annotation
// prepared below.
void MapWindowController::windowDidLoad()
{
    QVMapView::Delegate delegate;
    delegate.willStartRenderingMap = [this] { mapViewWillStartRenderingMap(); };
    delegate.regionDidChange = [this](bool) { regionDidChange(); };
    delegate.didEndDragging = [this](const QVMapAnnotationPtr& annotation) { didEndDragging(annotation); };
    m_mapView->setDelegate(std::move(delegate));
    m_mapView->setAnnotationsDraggable(true);
    m_mapView->setClusteringEnabled(false);
    auto* settings = defaults();
    if (settings) {
        const bool poi = settings->boolForKey(QStringLiteral("display-field-points-of-interest"));
        // Showing the stored state must not look like a click of the user, so the button emits
        // nothing meanwhile.
        const QSignalBlocker block(m_pointsOfInterestButton);
        m_pointsOfInterestButton->setChecked(poi);
        m_mapView->setShowsPointsOfInterest(poi);
    }
    m_geocoder = qv::Geocoder::make();
    if (settings) {
        const int type = int(settings->integerForKey(QStringLiteral("field-map-type")));
        // A stored type for which there is no segment gives a null button, and the selection stays
        // as it is.
        if (auto* segment = m_mapStyle->button(type))
            segment->setChecked(true);
        m_mapView->setMapType(type);
    }
    // The working copy: unknown keys of the stored value are written back as they were.
    const QVariant value = m_formEntry && m_field ? m_formEntry->valueForField(m_field) : QVariant();
    m_mapAnnotation = std::make_shared<QVMapAnnotation>();
    m_mapAnnotation->setRecord(m_formEntry);
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap copy = value.toMap();
        m_mapAnnotation->setLocationData(copy);
        // Missing keys and values that are not numbers become 0, and 0/0 is later taken for a
        // place still to be found.
        const auto number = [&copy](const char* key) {
            return QVMapAnnotation::numericValue(copy.value(QString::fromLatin1(key))).value_or(0);
        };
        m_mapAnnotation->setCoordinate({number("lat"), number("lon")});
        m_mapAnnotation->setAltitude(number("altitude"));
        m_mapAnnotation->setHeading(number("heading"));
        m_mapAnnotation->setPitch(number("pitch"));
        QVMapView::Camera camera;
        camera.centerCoordinate = m_mapAnnotation->coordinate();
        camera.altitude = m_mapAnnotation->altitude();
        camera.pitch = m_mapAnnotation->pitch();
        camera.heading = m_mapAnnotation->heading();
        // Without a usable pin in the stored value the camera would point at the zeros filled in
        // above, so the map keeps its own view.
        if (QVMapAnnotation::pinCoordinateForValue(m_mapAnnotation->locationData()))
            m_mapView->setCamera(camera);
    }
    if (m_field && !m_field->name().isEmpty())
        m_fieldNameTextField->setText(m_field->name());
    if (settings)
        m_mapView->setDefaultPinColour(
            AppKitUtilities::colorFromHex(settings->objectForKey(QStringLiteral("default-pin-colour")).toString()));
    const QVariantMap& data = m_mapAnnotation->locationData();
    m_latitudeTextField->setText(data.value(QStringLiteral("lat")).toString());
    m_longitudeTextField->setText(data.value(QStringLiteral("lon")).toString());
    const MapCoordinate coordinate = m_mapAnnotation->coordinate();
    const QString title = data.value(QStringLiteral("title")).toString();
    // An address without a full coordinate is looked up like a typed search. The text has to be
    // set first, as searchAction reads it from the search field.
    if ((coordinate.latitude == 0 || coordinate.longitude == 0) && !title.trimmed().isEmpty()) {
        m_searchField->setText(title);
        searchAction();
    }
}

// --- Rendering and regions ---

void MapWindowController::mapViewWillStartRenderingMap()
{
    // Despite its name, m_firstMapLoad is true once the first load has happened.
    // restoreRegionFromDefaults sets it, so later renderings return here and leave the user's view
    // alone.
    if (m_firstMapLoad)
        return;
    restoreRegionFromDefaults();
    const MapCoordinate coordinate = m_mapAnnotation->coordinate();
    if (coordinate.latitude == 0 && coordinate.longitude == 0) {
        // Queued, so that locating starts after this rendering callback has returned. The sheet
        // may be closed or deleted by then, hence the two checks.
        const QPointer<MapWindowController> alive(this);
        qv::DispatchQueue::main().async([alive] {
            // Timed like a press of "Locate Me", so the button's "Stop Locating" stops it.
            if (alive && !alive->m_finished)
                alive->startTimedLocating();
        });
    } else {
        displayAnnotation();
    }
    // displayAnnotation has set m_currentLocation, so a record with a pin comes through here. The
    // region restored above is replaced, because it belongs to the field and may show the place of
    // another record.
    if (m_currentLocation) {
        // The pin in the middle, at the field's saved scale.
        auto* settings = defaults();
        double latDelta = kMapWindowDefaultSpan, lonDelta = kMapWindowDefaultSpan;
        if (settings && !fieldKey({}, m_field).isEmpty()) {
            latDelta = mapWindowSpanOrDefault(settings->doubleForKey(fieldKey(QStringLiteral("region-lat-delta-"), m_field)));
            lonDelta = mapWindowSpanOrDefault(settings->doubleForKey(fieldKey(QStringLiteral("region-lon-delta-"), m_field)));
        }
        // Moving the map from code would otherwise reach regionDidChange and overwrite the saved
        // region.
        m_isRestoringZoomLevel = true;
        m_mapView->setRegion({{m_currentLocation->latitude, m_currentLocation->longitude}, {latDelta, lonDelta}});
        // The camera is read after the region is set, so it keeps the new position and scale, and
        // only pitch and heading come from the pin.
        QVMapView::Camera camera = m_mapView->camera();
        camera.pitch = m_mapAnnotation->pitch();
        camera.heading = m_mapAnnotation->heading();
        m_mapView->setCamera(camera);
        m_isRestoringZoomLevel = false;
    }
}

// Shows the region last saved for the field, on the first load only. A centre with a zero part
// counts as not saved, and the map then stays where it is.
void MapWindowController::restoreRegionFromDefaults()
{
    m_isRestoringZoomLevel = true;
    if (!m_firstMapLoad) {
        m_firstMapLoad = true;
        auto* settings = defaults();
        if (settings && !fieldKey({}, m_field).isEmpty()) {
            const double lat = settings->doubleForKey(fieldKey(QStringLiteral("region-lat-center-"), m_field));
            const double lon = settings->doubleForKey(fieldKey(QStringLiteral("region-lon-center-"), m_field));
            if (lat != 0 && lon != 0) {
                const double latDelta =
                    mapWindowSpanOrDefault(settings->doubleForKey(fieldKey(QStringLiteral("region-lat-delta-"), m_field)));
                const double lonDelta =
                    mapWindowSpanOrDefault(settings->doubleForKey(fieldKey(QStringLiteral("region-lon-delta-"), m_field)));
                m_mapView->setRegion({{lat, lon}, {latDelta, lonDelta}});
            }
        }
    }
    m_isRestoringZoomLevel = false;
}

// The keys carry the field's ID and not the record's, so the records of a table share the last
// region seen for a field. Without an ID nothing is saved, as fields would share the bare prefix
// as their key.
void MapWindowController::saveRegionDefaults()
{
    auto* settings = defaults();
    if (!settings || fieldKey({}, m_field).isEmpty() || !m_mapView)
        return;
    const MapRegion region = m_mapView->region();
    settings->setDouble(region.center.latitude, fieldKey(QStringLiteral("region-lat-center-"), m_field));
    settings->setDouble(region.center.longitude, fieldKey(QStringLiteral("region-lon-center-"), m_field));
    settings->setDouble(region.span.latitudeDelta, fieldKey(QStringLiteral("region-lat-delta-"), m_field));
    settings->setDouble(region.span.longitudeDelta, fieldKey(QStringLiteral("region-lon-delta-"), m_field));
}

void MapWindowController::regionDidChange()
{
    // Only movements outside a restore are saved; the flag is set around regions applied by the
    // code above.
    if (!m_isRestoringZoomLevel)
        saveRegionDefaults();
}

void MapWindowController::mapViewDidFailLoadingMap()
{
    stopLocationUpdateTimer();
}

// --- The pin ---

void MapWindowController::showCoordinateTexts()
{
    const QVariantMap& data = m_mapAnnotation->locationData();
    m_latitudeTextField->setText(data.value(QStringLiteral("lat")).toString());
    m_longitudeTextField->setText(data.value(QStringLiteral("lon")).toString());
    // These texts come from the pin, so leaving the fields afterwards must not count as an edit
    // and start a lookup.
    m_latitudeTextField->setModified(false);
    m_longitudeTextField->setModified(false);
}

// Makes map, text fields and m_currentLocation agree with the working annotation. It can be called
// again at will, because the old annotations are removed before the pin is added.
void MapWindowController::displayAnnotation()
{
    const MapCoordinate coordinate = m_mapAnnotation->coordinate();
    qv::Location location;
    location.latitude = coordinate.latitude;
    location.longitude = coordinate.longitude;
    m_currentLocation = location;
    m_mapView->removeAllAnnotations();
    m_mapView->addAnnotation(m_mapAnnotation);
    m_mapView->selectAnnotation(m_mapAnnotation, true);
    // The map moves only if the pin would be out of sight, so a small drag doesn't shift the
    // user's view.
    if (!m_mapView->viewport().isVisible(coordinate))
        m_mapView->setCenterCoordinate(coordinate);
    showCoordinateTexts();
}

// Takes the result of both lookups. A search passes 0/0 and so gets the place's coordinate, while
// a moved pin passes its own and stays exactly there: dropped at 48.2082, 16.3738, it takes only
// the title from the place found nearby.
void MapWindowController::didFindPlacemark(const qv::Placemark& place, double latitude, double longitude)
{
    // 1. A coordinate with a zero part is no coordinate: the place's own is taken.
    if (latitude == 0 || longitude == 0) {
        latitude = place.latitude;
        longitude = place.longitude;
    }
    // 2.
    if (latitude == 0 && longitude == 0)
        return;
    // 3.
    if (!m_searchField->text().trimmed().isEmpty()) {
        qv::Location location;
        location.latitude = latitude;
        location.longitude = longitude;
        m_currentLocation = location;
    }
    // 4.-6.
    m_mapAnnotation->setCoordinate({latitude, longitude});
    // The address lines become a title such as "Street 1, City". One of blanks only is replaced by
    // a null string.
    m_mapAnnotation->setTitle(place.formattedAddressLines.join(QStringLiteral(", ")));
    if (m_mapAnnotation->title().trimmed().isEmpty())
        m_mapAnnotation->setTitle(QString());
    m_latitudeTextField->setText(QString::number(latitude, 'f', 6));
    m_longitudeTextField->setText(QString::number(longitude, 'f', 6));
    // 7. The pin leaves and comes back at its new place, selected.
    m_mapView->removeAllAnnotations();
    // If two results come shortly after each other, only the later one brings the pin back.
    m_redisplayTask.cancel();
    m_redisplayTask = qv::after(kRedisplayDelay, this, [this] { displayAnnotation(); });
}

// Asks for the place at a coordinate and ends in didFindPlacemark, or in displayAnnotation if
// there is none. Either way the pin is shown again, so callers may take it off the map before.
void MapWindowController::lookUpMovedPin(double latitude, double longitude)
{
    if (!m_geocoder)
        return;
    const QPointer<MapWindowController> alive(this);
    m_geocoder->reverseGeocodeLocation(
        latitude, longitude, [alive, latitude, longitude](const QList<qv::Placemark>& places, const QVError* error) {
            // After saving, the sheet lives on until its queued finish runs, so a live pointer
            // alone is not enough; m_finished covers that gap.
            if (!alive || alive->m_finished)
                return;
            if (!error && !places.isEmpty()) {
                alive->didFindPlacemark(places.first(), latitude, longitude);
                return;
            }
            // The old place's name no longer fits: the coordinates stand for the place.
            alive->m_mapAnnotation->setTitle(QString());
            alive->displayAnnotation();
        });
}

void MapWindowController::searchAction()
{
    const QString text = m_searchField->text();
    if (text.trimmed().isEmpty() || !m_geocoder)
        return;
    const QPointer<MapWindowController> alive(this);
    m_geocoder->geocodeAddressString(text, [alive](const QList<qv::Placemark>& places, const QVError* error) {
        if (!alive || alive->m_finished || error || places.isEmpty())
            return;
        // The zeros tell didFindPlacemark to use the place's own coordinate. An error or an empty
        // result never gets here and leaves the pin as it was.
        alive->didFindPlacemark(places.first(), 0, 0);
    });
}

void MapWindowController::controlTextDidEndEditing(QLineEdit* field)
{
    const MapCoordinate pin = m_mapAnnotation->coordinate();
    // Starts from the pin, so typing one part keeps the other: with the pin at 48.2082, 16.3738, a
    // typed latitude of 47 gives 47, 16.3738.
    MapCoordinate typed = pin;
    if (field == m_latitudeTextField || field == m_longitudeTextField) {
        const bool latitude = field == m_latitudeTextField;
        // Latitudes are accepted within 90 degrees and longitudes within 180, both ends included.
        const auto value = mapWindowTypedDegrees(field->text(), latitude ? 90 : 180);
        if (!value) {
            // Not a place on the earth: the field shows the pin's value again.
            showCoordinateTexts();
            return;
        }
        (latitude ? typed.latitude : typed.longitude) = *value;
        m_mapAnnotation->setCoordinate(typed);
        qv::Location location;
        location.latitude = typed.latitude;
        location.longitude = typed.longitude;
        m_currentLocation = location;
        lookUpMovedPin(typed.latitude, typed.longitude);
        return;
    }
    // For any other field the place is looked up again at the last known location, if there is
    // one.
    if (m_currentLocation)
        lookUpMovedPin(m_currentLocation->latitude, m_currentLocation->longitude);
}

// A pin placed by hand wins over locating. Timer and manager are stopped directly and the fix is
// dropped, because stopLocationUpdateTimer would move the pin to a fix already received.
void MapWindowController::didEndDragging(const QVMapAnnotationPtr& annotation)
{
    if (annotation != m_mapAnnotation)
        return;
    const MapCoordinate moved = m_mapAnnotation->coordinate();
    qv::Location location;
    location.latitude = moved.latitude;
    location.longitude = moved.longitude;
    m_currentLocation = location;
    showCoordinateTexts();
    m_locationUpdateTimer.cancel();
    if (m_locationManager)
        m_locationManager->stopUpdatingLocation();
    m_locationUpdateTimerRunning = false;
    m_hasFreshFix = false;
    lookUpMovedPin(moved.latitude, moved.longitude);
}

// --- Locating ---

void MapWindowController::startUpdatingLocation()
{
    // The manager is made on first use and kept for later runs; saving and cancelling release it.
    if (!m_locationManager)
        m_locationManager = makeMapLocationManager(this);
    // A fix from an earlier run must not move the pin when this one ends without any.
    m_hasFreshFix = false;
    if (m_locateMeButton)
        m_locateMeButton->setText(qv::localized("Stop Locating"));
    m_locationManager->startUpdatingLocation();
}

void MapWindowController::startTimedLocating()
{
    // With the flag set, the first fix doesn't replace these 15 seconds with the 10 seconds that
    // locationManagerDidUpdateLocations would start.
    m_locationUpdateTimerRunning = true;
    m_locationUpdateTimer = qv::after(std::chrono::seconds(15), this, [this] { stopLocationUpdateTimer(); });
    startUpdatingLocation();
}

// Works as a switch: a pending timer means that locating is under way, so a second press ends it.
// While locating, the pin is off the map, and stopLocationUpdateTimer sees to its return.
void MapWindowController::locateMe()
{
    if (m_locationUpdateTimer.isPending()) {
        stopLocationUpdateTimer();
    } else {
        m_mapView->removeAnnotation(m_mapAnnotation);
        startTimedLocating();
    }
    // Both ways zoom in around the present centre, not around the position, which may not be known
    // yet.
    m_mapView->setRegion({m_mapView->centerCoordinate(), {kMapWindowLocateSpan, kMapWindowLocateSpan}});
}

void MapWindowController::locationManagerDidUpdateLocations(const QList<qv::Location>& locations)
{
    if (locations.isEmpty())
        return;
    const qv::Location fix = locations.first();
    // A fix older than 5 seconds is skipped, so one of 6 seconds is dropped and one of exactly 5
    // is used. A fix without a valid time is accepted.
    if (fix.timestamp.isValid() && fix.timestamp.msecsTo(qv::Scheduler::current().now()) > kMapWindowStaleFixMs)
        return;
    // Updates that arrive with no timer running get 10 seconds to improve.
    if (!m_locationUpdateTimerRunning) {
        m_locationUpdateTimerRunning = true;
        m_locationUpdateTimer = qv::after(std::chrono::seconds(10), this, [this] { stopLocationUpdateTimer(); });
    }
    // The fix is only remembered here, and a later one replaces it. It must be stored before the
    // call below, which takes the pin's new place from it.
    m_currentLocation = fix;
    m_hasFreshFix = true;
    // An accuracy of 40 stops at once, while 200 or a negative value lets locating go on until the
    // timer ends.
    if (fix.horizontalAccuracy >= 0 && fix.horizontalAccuracy <= kMapWindowGoodAccuracy)
        stopLocationUpdateTimer();
    m_isRestoringZoomLevel = true;
}

// A fix received before the failure is still used, as stopLocationUpdateTimer places the pin
// there.
void MapWindowController::locationManagerDidFail()
{
    stopLocationUpdateTimer();
}

// The common end of locating, whether by timeout, a good fix, a failure or the button. With a
// fresh fix the pin goes there by way of a lookup; without one it returns to its old place.
void MapWindowController::stopLocationUpdateTimer()
{
    m_locationUpdateTimer.cancel();
    m_locationUpdateTimer = {};
    // Worked out before the flag is reset below, since the last step needs to know whether
    // locating was under way.
    const bool wasLocating = m_locationUpdateTimerRunning || (m_locationManager && m_hasFreshFix);
    if (m_locationManager)
        m_locationManager->stopUpdatingLocation();
    m_locationUpdateTimerRunning = false;
    if (m_locateMeButton)
        m_locateMeButton->setText(qv::localized("Locate Me"));
    // Once the sheet is ending, only the cleaning up above is wanted and the pin stays as it is.
    if (m_finished)
        return;
    if (m_hasFreshFix && m_currentLocation) {
        // The pin goes to the fix, titled only from a place found there.
        m_hasFreshFix = false;
        m_mapAnnotation->setCoordinate({m_currentLocation->latitude, m_currentLocation->longitude});
        lookUpMovedPin(m_currentLocation->latitude, m_currentLocation->longitude);
        return;
    }
    // No fix: the pin comes back where it was.
    const MapCoordinate pin = m_mapAnnotation->coordinate();
    // Only a pin that is missing from the map is put back. At 0/0 there is no place to show, so
    // nothing is.
    if (wasLocating && (pin.latitude != 0 || pin.longitude != 0) && !m_mapView->annotations().contains(m_mapAnnotation))
        displayAnnotation();
}

// --- Style ---

void MapWindowController::setMapType(int segment)
{
    // A segment outside the known types is neither shown nor stored. The key has no field ID, so
    // the choice holds for the location sheets of all fields in the document.
    if (segment < 0 || segment >= QVMapView::kMapTypeCount)
        return;
    m_mapView->setMapType(segment);
    if (auto* settings = defaults())
        settings->setInteger(segment, QStringLiteral("field-map-type"));
}

// Stored for the whole document like the map type; windowDidLoad reads it back. If the document is
// gone, the map still changes.
void MapWindowController::displayPointsOfInterest(bool on)
{
    if (auto* settings = defaults())
        settings->setBool(on, QStringLiteral("display-field-points-of-interest"));
    m_mapView->setShowsPointsOfInterest(on);
}

// --- Ending ---

void MapWindowController::saveAction()
{
    // m_finished also stops a second press while the queued finish is still waiting.
    if (m_finished || !m_formEntry || !m_field)
        return;
    // 1.
    m_locationUpdateTimer.cancel();
    // Locating is ended here without stopLocationUpdateTimer, which could still move the pin to a
    // fix: what gets saved is the pin as it stands.
    m_locationUpdateTimerRunning = false;
    if (m_locationManager) {
        m_locationManager->stopUpdatingLocation();
        m_locationManager->setDelegate({});
        m_locationManager.reset();
    }
    // 2.-4.
    if (m_mapAnnotation->hasLocationData()) {
        // The view at the moment of saving goes into the value, and windowDidLoad sets the camera
        // from it the next time.
        const QVMapView::Camera camera = m_mapView->camera();
        m_mapAnnotation->setAltitude(camera.altitude);
        m_mapAnnotation->setHeading(camera.heading);
        m_mapAnnotation->setPitch(camera.pitch);
        m_formEntry->setValue(m_mapAnnotation->locationData(), m_field);
    } else {
        // An empty value clears the field; this is the way clearLocation takes.
        m_formEntry->setValue(QVariant(), m_field);
    }
    // Has to follow the new value, and come before the save so that the result is saved with it.
    m_formEntry->updateCalculationResultForField(m_field);
    // 5. A failed save keeps the sheet open with the user's place, and says so.
    QVError error;
    if (!m_formEntry->save(&error)) {
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.messageText = qv::localized("The location could not be saved.");
        request.informativeText = error.description();
        request.sheetParent = this;
        AlertPresenter::shared()->present(request, {});
        // m_finished is still false here, so the user can press Save again or cancel.
        return;
    }
    // 7.
    m_searchField->clear();
    m_currentLocation.reset();
    // Called directly, so the region is saved even while m_isRestoringZoomLevel holds
    // regionDidChange back.
    saveRegionDefaults();
    // 8.
    m_finished = true;
    const QPointer<MapWindowController> alive(this);
    const std::weak_ptr<QVDatabaseDocument> document = m_document;
    // Runs after the click has been handled. The notification goes out even if the sheet has been
    // deleted meanwhile, with a null window if the document is gone, and before finish lets the
    // caller go on.
    qv::DispatchQueue::main().async([alive, document] {
        const auto doc = document.lock();
        QObject* window = doc ? static_cast<QObject*>(doc->mainWindowController()) : nullptr;
        qv::NotificationCenter::defaultCenter().post(MapNotifications::updateMapPins, window);
        if (alive)
            alive->finish(kSaved);
    });
}

// Saves at once and, if that succeeds, closes the sheet; there is no separate confirmation by
// Save.
void MapWindowController::clearLocation()
{
    m_mapAnnotation->clearLocationData();
    saveAction();
}

// The record needs no undoing, since only saveAction writes to it. Region and style changes made
// in the meantime stay in the settings.
void MapWindowController::cancelAction()
{
    if (m_finished)
        return;
    // Set before the cleaning up, so that a callback arriving from here on finds the sheet
    // finished.
    m_finished = true;
    m_searchField->clear();
    m_currentLocation.reset();
    m_locationUpdateTimer.cancel();
    m_redisplayTask.cancel();
    if (m_locationManager) {
        m_locationManager->stopUpdatingLocation();
        m_locationManager->setDelegate({});
        m_locationManager.reset();
    }
    finish(kCancelled);
}

void MapWindowController::finish(int code)
{
    // After a save a redisplay may still be pending; cancelAction has already cancelled its own.
    m_redisplayTask.cancel();
    // Emits QDialog::finished, through which openLocationSheet reports the result, and lets the
    // sheet delete itself.
    done(code);
}
