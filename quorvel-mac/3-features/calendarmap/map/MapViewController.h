#pragma once

#include "calendarmap/SingleColumnListPane.h"
#include "calendarmap/map/QVMapView.h"

#include "base/QVBaseViewController.h"
#include "base/WorkspacePanes.h"

#include "foundation/Scheduler.h"
#include "location/Geocoder.h"
#include "location/LocationManager.h"

#include <QtCore/QPointer>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>

#include <memory>
#include <optional>

class FormEntryListViewController;
class QVField;
class QVSearch;

// The map mode of the record list: the records of the selected form or saved search as pins
// at the form's arrange-by location field, beside the single-column list. The list can be
// narrowed to the records whose pins are in sight; a click on a pin shows its record, a double
// click on a record in the list selects its pin. The region is kept per form in the document's
// settings ("region-…-<form id>", "camera-…-<form id>").
//
// The workspace makes it through WorkspacePanes (registered by registerPane at start-up).
// Main thread only.
class MapViewController : public SingleColumnListPane
{
    Q_OBJECT
public:
    static void registerPane();

    explicit MapViewController(const WorkspacePaneContext& context = {});
    ~MapViewController() override;

    // --- Parts ---
    QVMapView* mapView() const { return m_mapView; }
    QToolButton* arrangeByPopupButton() const { return m_arrangeByPopupButton; }
    QButtonGroup* mapStyleSegmentedControl() const { return m_mapStyle; }
    QLineEdit* searchField() const { return m_searchField; }
    QToolButton* toggleRecordsListButton() const { return m_toggleRecordsListButton; }
    QToolButton* filterRecordsByStateButton() const { return m_filterButton; }
    QToolButton* pointsOfInterestButton() const { return m_pointsOfInterestButton; }
    QToolButton* locateMeButton() const { return m_locateMeButton; }
    QToolButton* overviewButton() const { return m_overviewButton; }

    // --- State ---
    std::shared_ptr<QVField> selectedField() const { return m_selectedField; }
    bool mapViewLoaded() const { return m_mapViewLoaded; }
    bool pinsLoaded() const { return m_pinsLoaded; }
    bool isLocating() const { return m_locationUpdateTimer.isPending(); }
    std::optional<qv::Location> currentLocation() const { return m_currentLocation; }
    qv::LocationManager* locationManager() const { return m_locationManager.get(); }
    QVMapAnnotationPtr selectedAnnotation() const { return m_selectedAnnotation; }

    // A setting key completed with the form's identifier; empty without one.
    static QString formKey(const QString& prefix, const std::shared_ptr<QVForm>& form);

    // --- Actions ---
    void selectArrangeByField(const std::shared_ptr<QVField>& field);
    void setMapType(int segment);
    void zoomMapSliderAction();
    void locateMe();
    void searchAction();
    void toggleRecordsListView();
    void filterRecordsByArea(bool on);
    void displayPointsOfInterest(bool on);

    // --- Map and location events ---
    void mapViewDidFinishLoadingMap();
    void regionDidChange();
    void didSelectItem(const QVMapView::Item& item);
    void selectAnnotationForSelectedRecord();
    void locationManagerDidUpdateLocations(const QList<qv::Location>& locations);
    void locationManagerDidFail();

    // Pins for the selection's records (does nothing while they are loaded).
    void loadPins();
    void reloadPins();
    // Narrows the list to the records in sight when the filter is on.
    void filterRecords();
    void restoreRegionFromDefaults();
    void saveRegionDefaults();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void applySelection(const std::shared_ptr<QVSelection>& selection) override;
    void rebuildArrangeByMenu();
    void applyListState();
    bool listHidden() const;
    void centreMapOnCurrentLocation(const qv::Location& location);
    void recentreMapOnCurrentLocation(const qv::Location& location);
    void stopLocationUpdateTimer();
    class QVUserDefaults* defaults() const;

    QObject* m_mainWindowController = nullptr;
    QPointer<QVMapView> m_mapView;
    QPointer<QWidget> m_mapViewContainer;
    QPointer<QToolButton> m_arrangeByPopupButton;
    QPointer<QButtonGroup> m_mapStyle;
    QPointer<QLineEdit> m_searchField;
    QPointer<QToolButton> m_toggleRecordsListButton;
    QPointer<QToolButton> m_filterButton;
    QPointer<QToolButton> m_pointsOfInterestButton;
    QPointer<QToolButton> m_locateMeButton;
    QPointer<QToolButton> m_overviewButton;

    std::shared_ptr<QVField> m_selectedField;
    std::unique_ptr<qv::Geocoder> m_geocoder;
    std::unique_ptr<qv::LocationManager> m_locationManager;
    qv::ScheduledTask m_locationUpdateTimer;
    bool m_locationUpdateTimerRunning = false;
    std::optional<qv::Location> m_currentLocation;
    QVMapAnnotationPtr m_selectedAnnotation;
    // A pin holds its record weakly and the store frees records nobody holds: without these the
    // area filter, a click on a pin and its marker colour would lose every record the list is
    // not showing at the moment.
    QList<std::shared_ptr<QVFormEntry>> m_pinRecords;
    bool m_mapViewLoaded = false;
    bool m_pinsLoaded = false;
    bool m_regionRestored = false;
    bool m_isSelectingRecord = false;
    bool m_userSelectedAnnotation = false;
};
