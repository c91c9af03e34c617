/*
 * Shows a form's records as pins on a map beside the record list and keeps the two in step. A
 * selection change and the map's first load both lead to the same sequence: restore the form's
 * region, rebuild the pins from the list's rows, then narrow the list if the area filter is on.
 * Region changes save the region and filter again. Two flags stop selection from echoing between
 * map and list, and three others record whether the map is loaded, the pins are built and the
 * region is restored. Locating runs against a timer that ends it after a good fix, a failure, a
 * timeout or a second press.
 */
#include "calendarmap/map/MapViewController.h"
#include "calendarmap/map/MapLocating.h"
#include "calendarmap/map/MapToolbarControls.h"

#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRows.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVFlowLayout.h"

#include "calendarmap/map/MapNotifications.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QDebug>
#include <QtCore/QSet>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace RLN = RecordListNotifications;

namespace {

constexpr double kMapViewDefaultSpan = 0.015;
// The largest horizontalAccuracy at which locating stops early; a larger value still centres the
// map, but the search for a better fix goes on.
constexpr double kMapViewGoodAccuracy = 70;
// The limit for a run begun in locateMe; the shorter one below applies when a fix arrives while no
// run is marked as active.
constexpr auto kMapViewLocateTimeout = std::chrono::seconds(15);
constexpr auto kMapViewFixTimeout = std::chrono::seconds(10);
constexpr qint64 kMapViewStaleFixMs = 5000;

// A span of 0 counts as not stored: 0 gives 0.015, while a stored 0.4 is used as it is.
double mapViewSpanOrDefault(double span)
{
    return span == 0 ? kMapViewDefaultSpan : span;
}

} // namespace

void MapViewController::registerPane()
{
    WorkspacePanes::registerListPane(QVViewMode::Map, [](const WorkspacePaneContext& context) {
        return std::make_shared<MapViewController>(context);
    });
}

MapViewController::MapViewController(const WorkspacePaneContext& context)
    : SingleColumnListPane(context), m_mainWindowController(context.mainWindowController)
{
}

// The map's delegate and the observers hold lambdas that capture this object, so they are detached
// before the members go. The map view is a QPointer, which reads as null if its widget tree was
// destroyed first.
MapViewController::~MapViewController()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    m_locationUpdateTimer.cancel();
    if (m_locationManager) {
        m_locationManager->stopUpdatingLocation();
        m_locationManager->setDelegate({});
    }
    if (m_mapView) {
        m_mapView->setDelegate({});
        m_mapView->removeAllAnnotations();
    }
}

// Null without a document, so callers test the result. The pointer is borrowed and is fetched
// again in each method rather than kept.
QVUserDefaults* MapViewController::defaults() const
{
    const auto document = databaseDocument();
    return document ? document->documentDefaults().get() : nullptr;
}

// With the prefix "map-acc-state-" and a form whose identifier is F1, the key is
// "map-acc-state-F1". An empty result tells the list state methods to fall back on a value held in
// memory.
QString MapViewController::formKey(const QString& prefix, const std::shared_ptr<QVForm>& form)
{
    return form && !form->documentID().isEmpty() ? prefix + form->documentID() : QString();
}

// --- The view ---

QWidget* MapViewController::loadView()
{
    m_mapViewContainer = makePaneContainer(QStringLiteral("mapViewContainer"));
    // The cast is unchecked: it relies on makePaneContainer giving the container a QVBoxLayout.
    auto* mapLayout = static_cast<QVBoxLayout*>(m_mapViewContainer->layout());
    auto* bar = new QWidget(m_mapViewContainer);
    bar->setObjectName(QStringLiteral("mapToolbar"));
    // The tools go onto a second line where the map is narrower than they are (a laptop screen
    // with the forms list and the inspector open) rather than being cut or scrolled sideways.
    auto* row = new QVFlowLayout(bar, 6);
    row->setContentsMargins(8, 5, 8, 5);

    m_arrangeByPopupButton = MapToolbarControls::toolButton(bar, QString(), qv::localized("Arrange by"), "arrangeByPopupButton",
                                                            false, true, true);
    // The menu is made once and belongs to the button; rebuildArrangeByMenu empties and refills
    // this same object.
    m_arrangeByPopupButton->setMenu(new QMenu(m_arrangeByPopupButton));
    row->addWidget(m_arrangeByPopupButton);

    const MapToolbarControls shared = MapToolbarControls::addTo(
        bar, row, {qv::localized("Show your position"), 160, true});
    m_mapStyle = shared.mapStyle;
    m_pointsOfInterestButton = shared.pointsOfInterestButton;
    m_searchField = shared.searchField;
    m_locateMeButton = shared.locateMeButton;
    shared.connectTo(this);
    m_overviewButton = MapToolbarControls::toolButton(bar, qv::localized("World"), qv::localized("Zoom out to the world"),
                                                      "overviewButton", false, true);
    connect(m_overviewButton, &QToolButton::clicked, this, [this] { zoomMapSliderAction(); });
    row->addWidget(m_overviewButton);
    m_filterButton = MapToolbarControls::toolButton(bar, qv::localized("Only Visible"),
                                       qv::localized("List only the records shown on the map"),
                                                    "filterRecordsByStateButton", true, true);
    // The clicked signal is used because setChecked does not emit it: restoring the setting in
    // viewDidLoad, or setting the button inside filterRecordsByArea, does not run the filter a
    // second time.
    connect(m_filterButton, &QToolButton::clicked, this, [this](bool on) { filterRecordsByArea(on); });
    row->addWidget(m_filterButton);
    m_toggleRecordsListButton = MapToolbarControls::toolButton(bar, qv::localized("List"), qv::localized("Show or hide the list"),
                                                               "toggleRecordsListButton", true, true);
    // The button's new checked state is not passed on. toggleRecordsListView flips the stored
    // state, and applyListState then sets the button from it.
    connect(m_toggleRecordsListButton, &QToolButton::clicked, this, [this] { toggleRecordsListView(); });
    row->addWidget(m_toggleRecordsListButton);
    mapLayout->addWidget(bar);

    m_mapView = new QVMapView(m_mapViewContainer);
    // The stretch of 1 gives the map the height the bar leaves over.
    mapLayout->addWidget(m_mapView, 1);
    return makeSplitView(QStringLiteral("MapViewController"), m_mapViewContainer);
}

void MapViewController::viewDidLoad()
{
    // Until the map reports that it has loaded, applySelection leaves the region and pins alone,
    // and region changes are not saved.
    m_mapViewLoaded = false;
    m_regionRestored = false;
    m_isSelectingRecord = false;
    m_userSelectedAnnotation = false;
    QVMapView::Delegate delegate;
    delegate.didFinishLoadingMap = [this] { mapViewDidFinishLoadingMap(); };
    delegate.regionDidChange = [this](bool) { regionDidChange(); };
    delegate.didSelect = [this](const QVMapView::Item& item) { didSelectItem(item); };
    m_mapView->setDelegate(std::move(delegate));
    m_mapView->setAnnotationsDraggable(false);
    m_geocoder = qv::Geocoder::make();
    if (auto* settings = defaults()) {
        m_filterButton->setChecked(settings->boolForKey(QStringLiteral("filter-records-by-area")));
        const bool poi = settings->boolForKey(QStringLiteral("display-points-of-interest"));
        // This button is connected through toggled, which setChecked does emit. Without the
        // blocker, displayPointsOfInterest would write back the setting that was just read.
        const QSignalBlocker block(m_pointsOfInterestButton);
        m_pointsOfInterestButton->setChecked(poi);
        m_mapView->setShowsPointsOfInterest(poi);
        const int type = int(settings->integerForKey(QStringLiteral("map-type")));
        m_mapView->setMapType(type);
        // The group has no button for a type that is not offered as a segment, so the result may
        // be null.
        if (auto* segment = m_mapStyle->button(type))
            segment->setChecked(true);
    }
    auto& centre = qv::NotificationCenter::defaultCenter();
    centre.addObserver(this, MapNotifications::updateMapPins, m_mainWindowController,
                       [this](const qv::Notification&) { reloadPins(); });
    centre.addObserver(this, RLN::recordsNeedRefreshing, databaseDocument().get(),
                       [this](const qv::Notification&) { reloadPins(); });
    centre.addObserver(this, RLN::formEntrySelectionDidDoubleClick, databaseDocument().get(),
                       [this](const qv::Notification&) { selectAnnotationForSelectedRecord(); });
    if (m_list)
        setRecordsListViewController(m_list);
}

// --- Selection ---

void MapViewController::applySelection(const std::shared_ptr<QVSelection>& selection)
{
    view();
    // 1. A new form, or on the same form another saved search.
    bool sourceChanged = false;
    const auto newForm = selection ? selection->selectedForm() : nullptr;
    const auto newSearch = selection ? selection->selectedSearch() : nullptr;
    // Decides whether the pins must be rebuilt. Another saved search on the same form counts,
    // because the list then holds other records even though the form is unchanged.
    if (newForm && newForm != m_appliedForm)
        sourceChanged = true;
    else if (newSearch && newSearch != m_appliedSearch)
        sourceChanged = true;
    // Kept apart from sourceChanged because the region belongs to the form: a new search on the
    // same form brings new pins but leaves the map where the user put it.
    const bool formChanged = newForm != m_appliedForm;
    // 2.
    m_selection = selection;
    m_appliedForm = newForm;
    m_appliedSearch = newSearch;
    // 3. The stored list state is shown and applied.
    applyListState();
    // 4. and 5.
    m_selectedField = newForm ? newForm->arrangeByLocationField() : nullptr;
    rebuildArrangeByMenu();
    // 6. Each form has its own region: it is restored whenever the form changes, not only
    // for the first form shown.
    if (formChanged)
        m_regionRestored = false;
    // If the map is not loaded yet, the fields set above are enough: mapViewDidFinishLoadingMap
    // restores the region and loads the pins from them later.
    if (m_mapViewLoaded) {
        restoreRegionFromDefaults();
        if (sourceChanged) {
            m_pinsLoaded = false;
            loadPins();
            filterRecords();
        }
    }
}

// Rebuilds the menu from the form's location fields, leaving out those without a name. If none
// remain the button is disabled and its tip says why.
void MapViewController::rebuildArrangeByMenu()
{
    if (!m_arrangeByPopupButton)
        return;
    QMenu* menu = m_arrangeByPopupButton->menu();
    menu->clear();
    const auto form = selectedForm();
    if (form) {
        for (const auto& field : form->locationFields()) {
            if (field->name().isEmpty())
                continue;
            QAction* item = menu->addAction(field->name());
            item->setCheckable(true);
            item->setChecked(field == m_selectedField);
            // The action holds its field weakly, so an open menu does not keep a field alive, and
            // choosing one that has gone does nothing.
            connect(item, &QAction::triggered, this, [this, weak = std::weak_ptr<QVField>(field)] {
                if (const auto chosen = weak.lock())
                    selectArrangeByField(chosen);
            });
        }
    }
    const QString name = m_selectedField ? m_selectedField->name() : qv::localized("< Unspecified >");
    m_arrangeByPopupButton->setText(qv::localized("Arrange by %1").arg(name));
    m_arrangeByPopupButton->setEnabled(!menu->isEmpty());
    if (menu->isEmpty())
        m_arrangeByPopupButton->setToolTip(qv::localized("This form has no location field."));
    else
        m_arrangeByPopupButton->setToolTip(qv::localized("Arrange by"));
}

void MapViewController::selectArrangeByField(const std::shared_ptr<QVField>& field)
{
    const auto form = selectedForm();
    if (!form)
        return;
    m_selectedField = field;
    // The form must carry the new field before reloadPins runs, because loadPins reads it from the
    // form and not from m_selectedField.
    form->setToOne(QStringLiteral("arrangeByLocationField"), field);
    QVError error;
    // A failed save is only logged. The form in memory keeps the new field, so the menu and pins
    // below still follow the choice.
    if (!form->save(&error))
        qWarning().noquote() << "Map: the arrange-by field was not saved:" << error.description();
    // Defines the form's location view for the new field.
    if (field)
        QVFormQueries::recordsQueryForLocationField(*form, field);
    rebuildArrangeByMenu();
    reloadPins();
}

// --- Pins ---

void MapViewController::reloadPins()
{
    // loadPins returns at once while this flag is set, so it is cleared first. filterRecords has
    // to follow, because loading widens the list to its whole record set.
    m_pinsLoaded = false;
    loadPins();
    filterRecords();
}

// Replaces the pins with one for each listed record that has a usable position. The list is the
// source of both the records and their order, so pins cannot be built before it is there.
void MapViewController::loadPins()
{
    if (m_pinsLoaded || !m_mapView)
        return;
    // Set before the checks below, so a form without a location field also counts as loaded, with
    // an empty map, until something clears the flag.
    m_pinsLoaded = true;
    if (auto* settings = defaults()) {
        const QColor colour =
            AppKitUtilities::colorFromHex(settings->objectForKey(QStringLiteral("default-pin-colour")).toString());
        m_mapView->setDefaultPinColour(colour);
    }
    // The old pins go before the early return, so that a form without a location field does not
    // keep showing those of the form before it. The selected pin is dropped with them; otherwise
    // regionDidChange would try to select one that is no longer on the map.
    m_mapView->removeAllAnnotations();
    m_pinRecords.clear();
    m_selectedAnnotation.reset();
    const auto form = selectedForm();
    const auto document = databaseDocument();
    const auto field = form ? form->arrangeByLocationField() : nullptr;
    if (!form || !field || !m_list || !document || !document->modelFactory())
        return;
    // The list's whole record set, in its order (a narrowed list is widened first).
    m_list->setIsFilteringByDate(false);
    const FormEntryRows rows = m_list->refreshFormEntries();
    QList<QVMapAnnotationPtr> pins;
    for (const FormEntryRow& row : rows) {
        if (!row.isRecord())
            continue;
        const auto record = QVFormEntry::recordForDocumentID(*document->modelFactory(), row.text);
        if (!record)
            continue;
        const QVariant value = record->valueForField(field);
        // Records without a position get no pin. Of 10 records with 3 lacking one, 7 pins are
        // made, and those 3 also leave the list when the area filter is on, since it lists records
        // by their pins.
        if (!QVMapAnnotation::pinCoordinateForValue(value))
            continue;
        pins.append(std::make_shared<QVMapAnnotation>(value.toMap(), record));
        m_pinRecords.append(record);
    }
    // One batch, clustered once.
    m_mapView->addAnnotations(pins);
    if (m_list->presentation())
        m_list->presentation()->reloadData();
}

// With the filter on, rebuilds the list's rows from the pins in sight. With it off, or with no
// pins on the map, the rows stay as they are and only the selection is applied again.
void MapViewController::filterRecords()
{
    if (!m_list || !m_mapView)
        return;
    if (m_filterButton && m_filterButton->isChecked() && !m_mapView->annotations().isEmpty()) {
        // A cluster stands for its members, so these count as visible too: a cluster of A and B
        // beside a single pin C gives the rows A, B and C. The raw pointers are used only for
        // comparison within this call.
        QSet<QVMapAnnotation*> visible;
        for (const auto& item : m_mapView->itemsInVisibleMapRect()) {
            if (item.annotation)
                visible.insert(item.annotation.get());
            for (const auto& member : item.memberAnnotations)
                visible.insert(member.get());
        }
        // In the list's order, each record once.
        FormEntryRows rows;
        QSet<QString> seen;
        for (const auto& annotation : m_mapView->annotations()) {
            if (!visible.contains(annotation.get()))
                continue;
            const auto record = annotation->record();
            // An annotation can outlive its record, in which case there is nothing to list.
            if (!record || seen.contains(record->documentID()))
                continue;
            seen.insert(record->documentID());
            rows.append(FormEntryRow::record(record->documentID()));
        }
        // The date flag also marks a list narrowed by area. loadPins and filterRecordsByArea clear
        // it before they refresh, to get the full set back.
        m_list->setIsFilteringByDate(true);
        m_list->setSortedFormEntries(rows);
        m_list->setRecordsWithoutSections(rows);
        m_list->updateCalculationField();
        // The count is set on the selection before the list updates its own display of it.
        if (m_selection)
            m_selection->setRecordCount(rows.size());
        m_list->updateRecordCount();
        if (m_list->presentation())
            m_list->presentation()->reloadData();
        // With no row left no record can be shown as selected, and observers are told so.
        if (rows.isEmpty())
            qv::NotificationCenter::defaultCenter().post(RLN::noRecordSelected, databaseDocument().get());
    }
    m_list->selectSelectedRecord();
}

// Stores the choice and applies it. Switching on narrows the list from the pins already loaded;
// switching off fetches the full list again, without touching the pins.
void MapViewController::filterRecordsByArea(bool on)
{
    if (auto* settings = defaults())
        settings->setBool(on, QStringLiteral("filter-records-by-area"));
    if (m_filterButton)
        m_filterButton->setChecked(on);
    if (on) {
        filterRecords();
        return;
    }
    if (!m_list)
        return;
    // Read before the list is refreshed and put back afterwards, so that widening the list keeps
    // the user's record.
    const auto kept = m_selection ? m_selection->selectedFormEntry() : nullptr;
    m_list->setIsFilteringByDate(false);
    m_list->refreshFormEntries();
    if (m_list->presentation())
        m_list->presentation()->reloadData();
    if (m_selection && kept)
        m_selection->setSelectedFormEntry(kept);
    m_list->selectSelectedRecord();
}

// --- The map's events ---

void MapViewController::mapViewDidFinishLoadingMap()
{
    m_mapViewLoaded = true;
    // A selected pin means the map has already been moved to a record; restoring the stored region
    // would move it away again.
    if (m_selectedAnnotation)
        return;
    restoreRegionFromDefaults();
    loadPins();
    filterRecords();
}

// Follows a move or zoom: saves the region, filters the list again and brings the map's selection
// back into line with m_selectedAnnotation.
void MapViewController::regionDidChange()
{
    // Changes reported before loading are ignored, as saving them would overwrite the form's
    // stored region before it is read.
    if (!m_mapViewLoaded)
        return;
    saveRegionDefaults();
    filterRecords();
    const auto selected = m_mapView->selectedAnnotations();
    // Without a remembered pin, a selection still on the map is cleared. With one, the pin is
    // selected again if the map has lost it, for instance through new clustering.
    if (!m_selectedAnnotation) {
        if (!selected.isEmpty())
            m_mapView->deselectAnnotation(selected.first(), true);
    } else if (!selected.contains(m_selectedAnnotation)) {
        // Makes didSelectItem ignore a selection made by this code, which would otherwise open the
        // record as if the user had clicked the pin.
        m_isSelectingRecord = true;
        m_mapView->selectAnnotation(m_selectedAnnotation, true);
        m_isSelectingRecord = false;
    }
}

// Handles a click on a single pin: its record becomes the current selection's entry and is shown
// in the main window. Clusters have no single record and are ignored.
void MapViewController::didSelectItem(const QVMapView::Item& item)
{
    if (m_isSelectingRecord || item.isCluster())
        return;
    // While set, selectAnnotationForSelectedRecord returns at once, so the record change made here
    // does not move the map under the user's click.
    m_userSelectedAnnotation = true;
    const auto record = item.annotation->record();
    const auto document = databaseDocument();
    const auto form = selectedForm();
    if (record && document && form) {
        if (const auto stack = document->selectionStack())
            if (const auto current = stack->lastObject())
                current->setSelectedFormEntry(record);
        if (auto* window = document->mainWindowController())
            window->viewRecordWithID(record->documentID(), form->documentID());
    }
    m_userSelectedAnnotation = false;
}

// Brings the selected record's pin into view and selects it. If the pin is already visible on its
// own the map does not move; otherwise the map is centred on the record's position.
void MapViewController::selectAnnotationForSelectedRecord()
{
    if (!m_mapViewLoaded || m_userSelectedAnnotation || !m_selection || !m_mapView)
        return;
    const auto record = m_selection->selectedFormEntry();
    const auto form = selectedForm();
    const auto field = form ? form->arrangeByLocationField() : nullptr;
    if (!record || !field)
        return;
    QVMapAnnotationPtr found;
    // Records are matched by object identity, not by identifier. Without a match the map is still
    // centred below, but no pin is selected.
    for (const auto& annotation : m_mapView->annotations())
        if (annotation->record() == record) {
            found = annotation;
            break;
        }
    const auto coordinate = QVMapAnnotation::pinCoordinateForValue(record->valueForField(field));
    // A record without a position changes nothing, and the pin remembered before stays.
    if (!coordinate)
        return;
    m_selectedAnnotation = found;
    qv::Location location;
    location.latitude = coordinate->latitude;
    location.longitude = coordinate->longitude;
    m_currentLocation = location;
    bool visible = false;
    // The item holding the pin may be a cluster. Such a pin counts as not visible, even if the
    // cluster is on screen, so the branch below zooms in on it.
    if (found)
        if (const auto item = m_mapView->itemForAnnotation(found))
            visible = m_mapView->viewport().isVisible(item->coordinate) && !item->isCluster();
    if (visible) {
        m_isSelectingRecord = true;
        m_mapView->selectAnnotation(found, true);
        m_isSelectingRecord = false;
    } else {
        m_mapView->setCenterCoordinate(*coordinate);
        if (found) {
            // A pin hidden in a cluster is shown on its own.
            m_mapView->setRegion({*coordinate, {kMapViewDefaultSpan, kMapViewDefaultSpan}});
            m_isSelectingRecord = true;
            m_mapView->selectAnnotation(found, true);
            m_isSelectingRecord = false;
        }
    }
}

// --- Regions ---

void MapViewController::saveRegionDefaults()
{
    // Without a form identifier the keys would be empty, so nothing is saved. The spans stored
    // here also set the zoom used when centring on a located position.
    const auto form = selectedForm();
    auto* settings = defaults();
    if (!form || !settings || form->documentID().isEmpty() || !m_mapView)
        return;
    const MapRegion region = m_mapView->region();
    const QVMapView::Camera camera = m_mapView->camera();
    settings->setDouble(region.center.longitude, formKey(QStringLiteral("region-lon-center-"), form));
    settings->setDouble(region.center.latitude, formKey(QStringLiteral("region-lat-center-"), form));
    settings->setDouble(region.span.longitudeDelta, formKey(QStringLiteral("region-lon-delta-"), form));
    settings->setDouble(region.span.latitudeDelta, formKey(QStringLiteral("region-lat-delta-"), form));
    settings->setDouble(camera.pitch, formKey(QStringLiteral("camera-pitch-"), form));
    settings->setDouble(camera.altitude, formKey(QStringLiteral("camera-altitude-"), form));
    settings->setDouble(camera.heading, formKey(QStringLiteral("camera-heading-"), form));
}

// Applies the form's stored region and camera, once per form change. With no stored centre it
// starts locating instead.
void MapViewController::restoreRegionFromDefaults()
{
    if (m_regionRestored)
        return;
    // Set before the checks, so that one attempt is made and later calls do not undo the user's
    // own moves.
    m_regionRestored = true;
    const auto form = selectedForm();
    auto* settings = defaults();
    if (!form || !settings || form->documentID().isEmpty() || !m_mapView)
        return;
    const double latDelta = mapViewSpanOrDefault(settings->doubleForKey(formKey(QStringLiteral("region-lat-delta-"), form)));
    const double lonDelta = mapViewSpanOrDefault(settings->doubleForKey(formKey(QStringLiteral("region-lon-delta-"), form)));
    const double lat = settings->doubleForKey(formKey(QStringLiteral("region-lat-center-"), form));
    const double lon = settings->doubleForKey(formKey(QStringLiteral("region-lon-center-"), form));
    // A centre of exactly 0, 0 counts as not stored. Both must be zero: latitude 51.5 with
    // longitude 0 is restored normally.
    if (lat == 0 && lon == 0) {
        locateMe();
        return;
    }
    QVMapView::Camera camera;
    camera.pitch = settings->doubleForKey(formKey(QStringLiteral("camera-pitch-"), form));
    camera.heading = settings->doubleForKey(formKey(QStringLiteral("camera-heading-"), form));
    m_mapView->setRegion({{lat, lon}, {latDelta, lonDelta}});
    // The region decides the height seen; the camera adds what the map keeps besides.
    camera.centerCoordinate = m_mapView->centerCoordinate();
    m_mapView->setCamera(camera);
}

// Centres on the location with the form's stored zoom, or the default span. It needs a form, but
// not one with an identifier.
void MapViewController::centreMapOnCurrentLocation(const qv::Location& location)
{
    const auto form = selectedForm();
    auto* settings = defaults();
    if (!form || !m_mapView)
        return;
    double latDelta = kMapViewDefaultSpan, lonDelta = kMapViewDefaultSpan;
    if (settings && !form->documentID().isEmpty()) {
        latDelta = mapViewSpanOrDefault(settings->doubleForKey(formKey(QStringLiteral("region-lat-delta-"), form)));
        lonDelta = mapViewSpanOrDefault(settings->doubleForKey(formKey(QStringLiteral("region-lon-delta-"), form)));
    }
    m_mapView->setRegion({{location.latitude, location.longitude}, {latDelta, lonDelta}});
}

// Moves the centre without giving a span, unlike centreMapOnCurrentLocation.
void MapViewController::recentreMapOnCurrentLocation(const qv::Location& location)
{
    if (m_mapView)
        m_mapView->setCenterCoordinate({location.latitude, location.longitude});
}

void MapViewController::zoomMapSliderAction()
{
    // A fixed region, centre first and then spans: latitude 14 with a span of 100 asks for -36 to
    // 64, and longitude -50 with a span of 50 for -75 to -25.
    if (m_mapView)
        m_mapView->setRegion({{14, -50}, {100, 50}}, true);
}

// --- Locating ---

void MapViewController::locateMe()
{
    // The button works as a switch: a press during a run ends that run and does not start another.
    if (m_locationUpdateTimer.isPending()) {
        stopLocationUpdateTimer();
        return;
    }
    if (!m_locationManager)
        m_locationManager = makeMapLocationManager(this);
    // The flag, timer and button text are set before updates start, so a fix delivered during the
    // start call finds a run in progress and can end it properly.
    m_locationUpdateTimerRunning = true;
    m_locationUpdateTimer = qv::after(kMapViewLocateTimeout, this, [this] { stopLocationUpdateTimer(); });
    if (m_locateMeButton)
        m_locateMeButton->setText(qv::localized("Stop Locating"));
    m_locationManager->startUpdatingLocation();
}

// Takes the first location of the batch, centres the map on it and ends the run once it is
// accurate enough. Later fixes of the same run move the map again.
void MapViewController::locationManagerDidUpdateLocations(const QList<qv::Location>& locations)
{
    if (locations.isEmpty())
        return;
    const qv::Location fix = locations.first();
    // Drops old positions: one 6 seconds old is ignored, one exactly 5 seconds old is used. A fix
    // without a valid time cannot be judged and is accepted.
    if (fix.timestamp.isValid() && fix.timestamp.msecsTo(qv::Scheduler::current().now()) > kMapViewStaleFixMs)
        return;
    // A fix that arrives outside a run gets its own time limit, so updates do not go on without
    // end.
    if (!m_locationUpdateTimerRunning) {
        m_locationUpdateTimerRunning = true;
        m_locationUpdateTimer = qv::after(kMapViewFixTimeout, this, [this] { stopLocationUpdateTimer(); });
    }
    m_currentLocation = fix;
    // Accuracies from 0 to 70 end the run. At 71, or at a negative value, updates continue until a
    // better fix or the timeout, though the map is centred in either case.
    if (fix.horizontalAccuracy >= 0 && fix.horizontalAccuracy <= kMapViewGoodAccuracy)
        stopLocationUpdateTimer();
    centreMapOnCurrentLocation(fix);
}

void MapViewController::locationManagerDidFail()
{
    stopLocationUpdateTimer();
}

// The common end of a run, whether by timeout, button press, good fix or failure. It can be called
// when nothing is running.
void MapViewController::stopLocationUpdateTimer()
{
    if (m_locationManager)
        m_locationManager->stopUpdatingLocation();
    m_locationUpdateTimerRunning = false;
    m_locationUpdateTimer.cancel();
    m_locationUpdateTimer = {};
    if (m_locateMeButton)
        m_locateMeButton->setText(qv::localized("Locate Me"));
}

// --- Search, style, list ---

void MapViewController::searchAction()
{
    if (!m_searchField || !m_geocoder)
        return;
    const QString text = m_searchField->text();
    if (text.trimmed().isEmpty())
        return;
    // The answer may come after this pane is closed; the guarded pointer is then null and the
    // result is dropped.
    const QPointer<MapViewController> alive(this);
    m_geocoder->geocodeAddressString(text, [alive](const QList<qv::Placemark>& places, const QVError* error) {
        if (!alive || error || places.isEmpty() || !alive->m_mapView)
            return;
        const qv::Placemark& place = places.first();
        alive->m_mapView->setCenterCoordinate({place.latitude, place.longitude});
        qv::Location location;
        location.latitude = place.latitude;
        location.longitude = place.longitude;
        alive->recentreMapOnCurrentLocation(location);
    });
}

// Accepts 0 up to kMapTypeCount - 1; other values change neither the map nor the setting. The type
// is stored for the whole document, not per form.
void MapViewController::setMapType(int segment)
{
    if (segment < 0 || segment >= QVMapView::kMapTypeCount)
        return;
    if (m_mapView)
        m_mapView->setMapType(segment);
    if (auto* settings = defaults())
        settings->setInteger(segment, QStringLiteral("map-type"));
}

void MapViewController::displayPointsOfInterest(bool on)
{
    if (auto* settings = defaults())
        settings->setBool(on, QStringLiteral("display-points-of-interest"));
    if (m_mapView)
        m_mapView->setShowsPointsOfInterest(on);
}

// The hidden state is kept per form. Without a form identifier or settings it comes from a member
// that lasts as long as the pane.
bool MapViewController::listHidden() const
{
    const QString key = formKey(QStringLiteral("map-acc-state-"), selectedForm());
    auto* settings = defaults();
    if (key.isEmpty() || !settings)
        return m_unsavedListHidden;
    return settings->boolForKey(key);
}

// The button means "list shown", the opposite of the stored value: hidden true unchecks the button
// and hides the list's container.
void MapViewController::applyListState()
{
    const bool hidden = listHidden();
    if (m_toggleRecordsListButton)
        m_toggleRecordsListButton->setChecked(!hidden);
    if (m_recordsViewContainer)
        m_recordsViewContainer->setVisible(!hidden);
}

// Flips the state listHidden reports and writes it to the same place that method reads, so
// applyListState sees the new value.
void MapViewController::toggleRecordsListView()
{
    const bool hidden = !listHidden();
    const QString key = formKey(QStringLiteral("map-acc-state-"), selectedForm());
    auto* settings = defaults();
    if (key.isEmpty() || !settings)
        m_unsavedListHidden = hidden;
    else
        settings->setBool(hidden, key);
    applyListState();
}
