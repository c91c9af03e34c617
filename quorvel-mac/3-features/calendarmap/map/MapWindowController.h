#pragma once

#include "calendarmap/map/QVMapView.h"
#include "recordeditor/MapCellController.h"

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
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>

class QVDatabaseDocument;
class QVField;
class QVFormEntry;

// The location editor: a window-modal sheet that edits one location value of one record as a
// single draggable pin. The place can be searched (a city or typed coordinates), typed as a
// latitude and a longitude, dragged, or taken from the user's position; each new place is
// looked up and titled with its address when one is found. Save writes the value with the
// map's camera into the record and ends with 1, Clear removes the value and ends with 1, Cancel
// writes nothing and ends with 0. The region is kept per field ("region-…-<field id>").
class MapWindowController : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kSaved = 1;
    static constexpr int kCancelled = 0;
    // How long a found place's pin stays off the map before it reappears there.
    static constexpr std::chrono::milliseconds kRedisplayDelay{300};

    // The record editor's location sheet (MapCellController::setLocationSheetFactory): opens
    // this editor for the request as a sheet; `finished` hears whether it was saved.
    static void openLocationSheet(const MapCellController::LocationSheetRequest& request,
                                  std::function<void(bool accepted)> finished);

    MapWindowController(const std::shared_ptr<QVDatabaseDocument>& document,
                        const std::shared_ptr<QVFormEntry>& formEntry, const std::shared_ptr<QVField>& field,
                        QWidget* parent = nullptr);
    ~MapWindowController() override;

    std::shared_ptr<QVFormEntry> formEntry() const { return m_formEntry; }
    std::shared_ptr<QVField> field() const { return m_field; }
    void setLinkFromFormEntry(const std::shared_ptr<QVFormEntry>& record) { m_linkFromFormEntry = record; }
    void setLinkFromField(const std::shared_ptr<QVField>& field) { m_linkFromField = field; }

    // --- Parts ---
    QVMapView* mapView() const { return m_mapView; }
    QLineEdit* searchField() const { return m_searchField; }
    QLabel* fieldNameTextField() const { return m_fieldNameTextField; }
    QLineEdit* latitudeTextField() const { return m_latitudeTextField; }
    QLineEdit* longitudeTextField() const { return m_longitudeTextField; }
    QToolButton* locateMeButton() const { return m_locateMeButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* clearButton() const { return m_clearButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QButtonGroup* mapStyleSegmentedControl() const { return m_mapStyle; }

    // --- State ---
    const QVMapAnnotationPtr& mapAnnotation() const { return m_mapAnnotation; }
    std::optional<qv::Location> currentLocation() const { return m_currentLocation; }
    qv::LocationManager* locationManager() const { return m_locationManager.get(); }
    bool isLocating() const { return m_locationUpdateTimer.isPending(); }
    static QString fieldKey(const QString& prefix, const std::shared_ptr<QVField>& field);

    // --- Actions ---
    void saveAction();
    void cancelAction();
    void clearLocation();
    void locateMe();
    void searchAction();
    void setMapType(int segment);
    void displayPointsOfInterest(bool on);
    // The end of typing in the latitude (or longitude) field.
    void controlTextDidEndEditing(QLineEdit* field);

    // --- Map and location events ---
    void mapViewWillStartRenderingMap();
    void mapViewDidFailLoadingMap();
    void regionDidChange();
    void didEndDragging(const QVMapAnnotationPtr& annotation);
    void locationManagerDidUpdateLocations(const QList<qv::Location>& locations);
    void locationManagerDidFail();

protected:
    void reject() override { cancelAction(); }

private:
    void buildInterface();
    void windowDidLoad();
    void restoreRegionFromDefaults();
    void saveRegionDefaults();
    void displayAnnotation();
    void didFindPlacemark(const qv::Placemark& place, double latitude, double longitude);
    // Looks the pin's new place up: titles it with the address found, else clears the title so
    // the coordinates show; then shows the pin there.
    void lookUpMovedPin(double latitude, double longitude);
    // Locating that gives up after 15 seconds, as a press of "Locate Me" starts it.
    void startTimedLocating();
    void startUpdatingLocation();
    void stopLocationUpdateTimer();
    void showCoordinateTexts();
    void finish(int code);
    class QVUserDefaults* defaults() const;

    std::weak_ptr<QVDatabaseDocument> m_document;
    std::shared_ptr<QVFormEntry> m_formEntry;
    std::shared_ptr<QVField> m_field;
    std::shared_ptr<QVFormEntry> m_linkFromFormEntry;
    std::shared_ptr<QVField> m_linkFromField;

    QPointer<QVMapView> m_mapView;
    QPointer<QButtonGroup> m_mapStyle;
    QPointer<QLineEdit> m_searchField;
    QPointer<QLabel> m_fieldNameTextField;
    QPointer<QLineEdit> m_latitudeTextField;
    QPointer<QLineEdit> m_longitudeTextField;
    QPointer<QToolButton> m_pointsOfInterestButton;
    QPointer<QToolButton> m_locateMeButton;
    QPointer<QPushButton> m_saveButton;
    QPointer<QPushButton> m_clearButton;
    QPointer<QPushButton> m_cancelButton;

    QVMapAnnotationPtr m_mapAnnotation;
    std::unique_ptr<qv::Geocoder> m_geocoder;
    std::unique_ptr<qv::LocationManager> m_locationManager;
    qv::ScheduledTask m_locationUpdateTimer;
    qv::ScheduledTask m_redisplayTask;
    bool m_locationUpdateTimerRunning = false;
    // A fix taken since locating started; only such a fix moves the pin when locating stops.
    bool m_hasFreshFix = false;
    std::optional<qv::Location> m_currentLocation;
    bool m_firstMapLoad = false;
    bool m_isRestoringZoomLevel = false;
    bool m_finished = false;
};
