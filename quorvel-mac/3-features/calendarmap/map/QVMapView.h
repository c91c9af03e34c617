#pragma once

#include "calendarmap/map/MapViewport.h"
#include "calendarmap/map/PinClusterer.h"
#include "calendarmap/map/QVMapAnnotation.h"

#include "foundation/Scheduler.h"

#include <QtCore/QPointer>
#include <QtGui/QPainterPath>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <functional>


// Our own map: a Web-Mercator drawing of the sea, the land's coastlines and a graticule, with
// record pins that merge into counted clusters where they would overlap. The user pans by
// dragging, zooms with the wheel, a pinch, a double click, the keys + and −, or the buttons in
// the corner. A region change is reported once the gesture has settled; the first showing
// reports a finished load. No picture is fetched from anywhere.
class QVMapView : public QWidget
{
    Q_OBJECT
public:
    // A pin or a cluster as drawn: a cluster has no annotation of its own, only members.
    struct Item
    {
        QVMapAnnotationPtr annotation;
        QList<QVMapAnnotationPtr> memberAnnotations;
        MapCoordinate coordinate;
        bool isCluster() const { return !annotation; }
    };

    // What the camera keeps besides the region. Pitch and heading are kept, the map is drawn flat.
    struct Camera
    {
        MapCoordinate centerCoordinate;
        double altitude = 0;
        double pitch = 0;
        double heading = 0;
    };

    struct Delegate
    {
        std::function<void()> willStartRenderingMap;
        std::function<void()> didFinishLoadingMap;
        std::function<void(bool animated)> regionDidChange;
        std::function<void(const Item& item)> didSelect;
        std::function<void(const QVMapAnnotationPtr& annotation)> didEndDragging;
    };

    // How long the map waits after the last change of a gesture before it reports the region.
    static constexpr std::chrono::milliseconds kRegionSettleDelay{250};
    // Map styles: 0 the standard style; 1 and 2 need imagery and are drawn as 0.
    static constexpr int kMapTypeCount = 3;

    explicit QVMapView(QWidget* parent = nullptr);
    ~QVMapView() override;

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    const MapViewport& viewport() const { return m_viewport; }
    MapRegion region() const { return m_viewport.region(); }
    void setRegion(const MapRegion& region, bool animated = false);
    MapCoordinate centerCoordinate() const { return m_viewport.center(); }
    void setCenterCoordinate(const MapCoordinate& center, bool animated = false);
    Camera camera() const;
    // Centres on the camera's centre; an altitude above 0 gives the height of the visible area.
    void setCamera(const Camera& camera, bool animated = false);
    void zoomIn();
    void zoomOut();

    // Pins.
    void addAnnotations(const QList<QVMapAnnotationPtr>& annotations);
    void addAnnotation(const QVMapAnnotationPtr& annotation) { addAnnotations({annotation}); }
    void removeAnnotation(const QVMapAnnotationPtr& annotation);
    void removeAllAnnotations();
    const QList<QVMapAnnotationPtr>& annotations() const { return m_annotations; }
    // The pins and clusters at the present zoom.
    QList<Item> items();
    // Those whose place is inside the visible rectangle, in no particular order.
    QList<Item> itemsInVisibleMapRect();
    // The item a pin is drawn in: itself, or the cluster holding it.
    std::optional<Item> itemForAnnotation(const QVMapAnnotationPtr& annotation);
    // Called after a pin's place was changed from outside.
    void annotationsMoved();

    void selectAnnotation(const QVMapAnnotationPtr& annotation, bool animated = false);
    void deselectAnnotation(const QVMapAnnotationPtr& annotation, bool animated = false);
    QList<QVMapAnnotationPtr> selectedAnnotations() const;

    void setClusteringEnabled(bool enabled);
    void setAnnotationsDraggable(bool draggable) { m_draggable = draggable; }
    void setDefaultPinColour(const QColor& colour);
    QColor defaultPinColour() const { return m_defaultPinColour; }
    // Kept as given; every style is drawn as the standard one.
    void setMapType(int type) { m_mapType = type; }
    int mapType() const { return m_mapType; }
    void setShowsPointsOfInterest(bool shows) { m_showsPointsOfInterest = shows; }
    bool showsPointsOfInterest() const { return m_showsPointsOfInterest; }
    bool hasCoastlines() const;

    QToolButton* zoomInButton() const { return m_zoomInButton; }
    QToolButton* zoomOutButton() const { return m_zoomOutButton; }

    // The item under a point of the view, topmost first; nothing on bare map.
    std::optional<Item> itemAtPoint(const QPointF& point);
    // Ends a pin's drag at a point of the view, as a released mouse does.
    void dragAnnotationTo(const QVMapAnnotationPtr& annotation, const QPointF& point);

    QSize sizeHint() const override { return {640, 480}; }
    QSize minimumSizeHint() const override { return {200, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void regionChanged();
    void reclusterPins();
    void layoutButtons();
    // Where the world lies in the view: its height, and half a world either side of the
    // centre when it is narrower than the view, else the view's width.
    QRectF worldSpan() const;
    void drawBackground(QPainter& painter);
    void drawGraticule(QPainter& painter);
    void drawCallout(QPainter& painter, const QVMapAnnotationPtr& annotation, const QPointF& anchor);
    QColor pinColour(const QVMapAnnotationPtr& annotation) const;
    bool isDark() const;

    Delegate m_delegate;
    MapViewport m_viewport;
    PinClusterer m_clusterer;
    QList<QVMapAnnotationPtr> m_annotations;
    QVMapAnnotationPtr m_selected;
    bool m_clustering = true;
    bool m_draggable = false;
    QColor m_defaultPinColour;
    int m_mapType = 0;
    double m_cameraPitch = 0;
    double m_cameraHeading = 0;
    bool m_showsPointsOfInterest = false;
    bool m_loadReported = false;
    qv::ScheduledTask m_regionTask;
    // Pointer gestures.
    QPointF m_pressPoint;
    QPointF m_lastPoint;
    bool m_pressed = false;
    bool m_moved = false;
    QVMapAnnotationPtr m_dragging;
    QPointF m_dragPoint;
    QPointer<QToolButton> m_zoomInButton;
    QPointer<QToolButton> m_zoomOutButton;
};
