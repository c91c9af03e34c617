/*
 * Draws a world map with a degree grid and pins, and turns mouse, wheel, pinch and key input into
 * changes of one viewport. Setters and gestures alter m_viewport and then call regionChanged,
 * which repaints and reports once the view has settled. Pins live in m_annotations; reclusterPins
 * hands their coordinates to the clusterer, and items() turns the groups into the list that
 * painting and hit testing share. Code that moves a pin from outside has to call annotationsMoved
 * afterwards.
 */
#include "calendarmap/map/QVMapView.h"

#include "calendarmap/map/MapCoastlines.h"
#include "calendarmap/map/QVAnnotationView.h"

#include "model/QVFormEntry.h"

#include "foundation/Localization.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace {

// How far the pointer may wander before a press becomes a pan.
constexpr double kMapViewClickSlop = 4;
// Metres of visible height per degree of latitude, for the camera's altitude.
constexpr double kMapViewMetresPerDegree = 111320.0;

// The step shrinks as the zoom grows, because fewer degrees are in view and a coarse grid would
// leave no line on screen. Bounds are exclusive: zoom 5.9 gives 5 degrees, zoom 6 gives 1.
double mapViewGraticuleStep(double zoom)
{
    if (zoom < 2)
        return 30;
    if (zoom < 4)
        return 10;
    if (zoom < 6)
        return 5;
    if (zoom < 8)
        return 1;
    if (zoom < 11)
        return 0.25;
    if (zoom < 14)
        return 0.05;
    return 0.01;
}

} // namespace

QVMapView::QVMapView(QWidget* parent) : QWidget(parent), m_defaultPinColour(QVAnnotationView::defaultPinColour())
{
    setObjectName(QStringLiteral("mapView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAccessibleName(qv::localized("Map"));
    // Without tracking, move events arrive only while a button is held.
    setMouseTracking(false);
    const auto makeButton = [this](const QString& text, const QString& tip, const char* name) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(false);
        button->setFixedSize(28, 28);
        // Tab reaches the buttons but a click does not focus them, so the map keeps the keyboard
        // after a click on a zoom button.
        button->setFocusPolicy(Qt::TabFocus);
        return button;
    };
    m_zoomInButton = makeButton(QStringLiteral("+"), qv::localized("Zoom In"), "zoomInButton");
    m_zoomOutButton = makeButton(QStringLiteral("\u2212"), qv::localized("Zoom Out"), "zoomOutButton");
    connect(m_zoomInButton, &QToolButton::clicked, this, &QVMapView::zoomIn);
    connect(m_zoomOutButton, &QToolButton::clicked, this, &QVMapView::zoomOut);
    m_viewport.setSize(size());
    // Starts centred on 20 degrees north, 0 east, spanning 120 by 360 degrees. Setting the
    // viewport directly, not through setRegion, means no regionDidChange is scheduled for it.
    m_viewport.setRegion({{20, 0}, {120, 360}});
}

QVMapView::~QVMapView()
{
    // A settle notice still waiting must not reach the delegate once the view is going away.
    m_regionTask.cancel();
}

bool QVMapView::hasCoastlines() const
{
    return !MapCoastlines::shared().isEmpty();
}

// Computed from the palette at each call (lightness runs from 0 to 255), so a theme change needs
// only a repaint.
bool QVMapView::isDark() const
{
    return palette().color(QPalette::Window).lightness() < 128;
}

// --- Region ---

void QVMapView::setRegion(const MapRegion& region, bool animated)
{
    (void)animated;
    // The view jumps at once whatever the animated flag says, as in the other methods that take
    // one.
    m_viewport.setRegion(region);
    regionChanged();
}

void QVMapView::setCenterCoordinate(const MapCoordinate& center, bool animated)
{
    (void)animated;
    m_viewport.setCenter(center);
    regionChanged();
}

QVMapView::Camera QVMapView::camera() const
{
    Camera camera;
    camera.centerCoordinate = m_viewport.center();
    // Altitude here means the height of visible ground in metres: a span of 0.5 degrees gives
    // 55,660.
    camera.altitude = m_viewport.region().span.latitudeDelta * kMapViewMetresPerDegree;
    camera.pitch = m_cameraPitch;
    camera.heading = m_cameraHeading;
    return camera;
}

void QVMapView::setCamera(const Camera& camera, bool animated)
{
    (void)animated;
    // Pitch and heading are only kept for camera() to return; the drawing code does not tilt or
    // turn the map.
    m_cameraPitch = camera.pitch;
    m_cameraHeading = camera.heading;
    // The inverse of camera(): 55,660 m gives 0.5 degrees of latitude, and the longitude span
    // keeps the present proportion, so a view of 10 by 20 degrees becomes 0.5 by 1. With an
    // altitude of 0 or less just the centre moves and the zoom stays.
    if (camera.altitude > 0) {
        const MapSpan span = m_viewport.region().span;
        const double latDelta = camera.altitude / kMapViewMetresPerDegree;
        const double ratio = span.latitudeDelta > 0 ? span.longitudeDelta / span.latitudeDelta : 1;
        m_viewport.setRegion({camera.centerCoordinate, {latDelta, latDelta * ratio}});
    } else {
        m_viewport.setCenter(camera.centerCoordinate);
    }
    regionChanged();
}

void QVMapView::zoomIn()
{
    m_viewport.zoomBy(1, QPointF(width() / 2.0, height() / 2.0));
    regionChanged();
}

void QVMapView::zoomOut()
{
    m_viewport.zoomBy(-1, QPointF(width() / 2.0, height() / 2.0));
    regionChanged();
}

// The repaint is requested at once, but the notice waits. Each call cancels the one pending, so a
// long pan ends in a single regionDidChange, sent kRegionSettleDelay after the last change.
// Changes made by code are reported in the same way as gestures.
void QVMapView::regionChanged()
{
    update();
    m_regionTask.cancel();
    m_regionTask = qv::after(kRegionSettleDelay, this, [this] {
        if (m_delegate.regionDidChange)
            m_delegate.regionDidChange(false);
    });
}

// --- Pins ---

void QVMapView::addAnnotations(const QList<QVMapAnnotationPtr>& annotations)
{
    // Null entries are dropped here, which lets later code dereference the list's entries
    // unchecked. Duplicates are told by pointer, so two different pins at one place both stay.
    for (const auto& annotation : annotations)
        if (annotation && !m_annotations.contains(annotation))
            m_annotations.append(annotation);
    reclusterPins();
}

void QVMapView::removeAnnotation(const QVMapAnnotationPtr& annotation)
{
    if (m_annotations.removeAll(annotation) == 0)
        return;
    // The selection and the drag hold their own references; paintEvent would go on drawing a
    // dragged pin that is no longer in the list.
    if (m_selected == annotation)
        m_selected.reset();
    if (m_dragging == annotation)
        m_dragging.reset();
    reclusterPins();
}

void QVMapView::removeAllAnnotations()
{
    m_annotations.clear();
    m_selected.reset();
    m_dragging.reset();
    reclusterPins();
}

// The clusterer works on copies of the coordinates, so it does not notice when a pin's own
// coordinate is changed.
void QVMapView::annotationsMoved()
{
    reclusterPins();
}

void QVMapView::reclusterPins()
{
    // The batch has the order of m_annotations, because the groups come back as indices that
    // items() uses on that list. Any change to the list must therefore pass through here before
    // items() runs. The grouping itself waits until items() asks for it.
    QList<MapCoordinate> coordinates;
    coordinates.reserve(m_annotations.size());
    for (const auto& annotation : m_annotations)
        coordinates.append(annotation->coordinate());
    m_clusterer.setCoordinates(std::move(coordinates));
    update();
}

// No regrouping is needed: the clusterer is kept up to date even while clustering is off, and
// items() picks the path at each call.
void QVMapView::setClusteringEnabled(bool enabled)
{
    m_clustering = enabled;
    update();
}

void QVMapView::setDefaultPinColour(const QColor& colour)
{
    // An invalid colour restores the built-in default.
    m_defaultPinColour = colour.isValid() ? colour : QVAnnotationView::defaultPinColour();
    update();
}

// A single pin becomes an item with its annotation and no members; a cluster has members and a
// null annotation. Callers rely on that null to tell that there is no one pin to drag, select or
// colour. Items come in drawing order.
QList<QVMapView::Item> QVMapView::items()
{
    QList<Item> result;
    if (!m_clustering) {
        for (const auto& annotation : m_annotations)
            result.append(Item{annotation, {}, annotation->coordinate()});
        return result;
    }
    const auto& groups = m_clusterer.groupsAtZoom(m_viewport.zoom());
    result.reserve(groups.size());
    for (const auto& group : groups) {
        if (!group.isCluster()) {
            const auto& annotation = m_annotations[group.members.first()];
            result.append(Item{annotation, {}, annotation->coordinate()});
            continue;
        }
        Item cluster;
        cluster.coordinate = group.coordinate;
        cluster.memberAnnotations.reserve(group.members.size());
        for (int index : group.members)
            cluster.memberAnnotations.append(m_annotations[index]);
        result.append(cluster);
    }
    return result;
}

QList<QVMapView::Item> QVMapView::itemsInVisibleMapRect()
{
    QList<Item> visible;
    // A cluster is judged by its mean position, so it can be left out although one of its members
    // lies inside the view. The list is a temporary, so its items can be moved out.
    for (Item& item : items())
        if (m_viewport.isVisible(item.coordinate))
            visible.append(std::move(item));
    return visible;
}

std::optional<QVMapView::Item> QVMapView::itemForAnnotation(const QVMapAnnotationPtr& annotation)
{
    if (!annotation)
        return std::nullopt;
    // A pin that is grouped at the present zoom is answered with its whole cluster.
    for (Item& item : items())
        if (item.annotation == annotation || item.memberAnnotations.contains(annotation))
            return std::move(item);
    return std::nullopt;
}

void QVMapView::selectAnnotation(const QVMapAnnotationPtr& annotation, bool animated)
{
    (void)animated;
    // A pin that is not on the map clears the selection. The delegate's didSelect is not called
    // here; it reports clicks only.
    m_selected = m_annotations.contains(annotation) ? annotation : nullptr;
    update();
}

void QVMapView::deselectAnnotation(const QVMapAnnotationPtr& annotation, bool animated)
{
    (void)animated;
    if (m_selected == annotation) {
        m_selected.reset();
        update();
    }
}

QList<QVMapAnnotationPtr> QVMapView::selectedAnnotations() const
{
    return m_selected ? QList<QVMapAnnotationPtr>{m_selected} : QList<QVMapAnnotationPtr>{};
}

std::optional<QVMapView::Item> QVMapView::itemAtPoint(const QPointF& point)
{
    const QList<Item> all = items();
    // Drawn in order, so the last one is on top.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        // The target is a square: a single pin gets 30 - 12 + 4 = 22 points, so a click up to 11
        // from the centre on both axes hits its 18-point disc with a little slack. A badge of 12
        // members gets its full 35.
        const double side = it->isCluster() ? QVAnnotationView::badgeMetrics(it->memberAnnotations.size()).side
                                            : QVAnnotationView::kPinSide - 2 * QVAnnotationView::kPinInset + 4;
        const QPointF centre = m_viewport.pointForCoordinate(it->coordinate);
        if (std::abs(point.x() - centre.x()) <= side / 2 && std::abs(point.y() - centre.y()) <= side / 2)
            return *it;
    }
    return std::nullopt;
}

// Ends a drag at a point of the view. The coordinate is written, the drag state dropped and the
// pins regrouped before the delegate is told, so its handler sees the map in its final state and
// may change pins itself.
void QVMapView::dragAnnotationTo(const QVMapAnnotationPtr& annotation, const QPointF& point)
{
    if (!annotation || !m_annotations.contains(annotation))
        return;
    MapCoordinate coordinate = m_viewport.coordinateForPoint(point);
    annotation->setCoordinate(coordinate);
    m_dragging.reset();
    reclusterPins();
    if (m_delegate.didEndDragging)
        m_delegate.didEndDragging(annotation);
}

QColor QVMapView::pinColour(const QVMapAnnotationPtr& annotation) const
{
    // The record may be gone, or may have no valid marker colour; both cases fall to the default.
    if (const auto record = annotation->record())
        if (const auto marker = record->markerColor(); marker && marker->isValid())
            return *marker;
    return m_defaultPinColour;
}

// --- Drawing ---

QRectF QVMapView::worldSpan() const
{
    // Pins sit within half a world of the centre; when the whole world fits across, that is
    // the one span where it is drawn, so every place shows once.
    const double world = m_viewport.worldSize();
    const QPointF centre = MapViewport::project(m_viewport.center(), world);
    const double top = height() / 2.0 - centre.y();
    // A world of 512 in a view 800 wide is drawn from x = 144 to 656; a world wider than the view
    // fills it from edge to edge.
    if (world <= width())
        return QRectF(width() / 2.0 - world / 2, top, world, world);
    return QRectF(0, top, width(), world);
}

void QVMapView::drawBackground(QPainter& painter)
{
    const bool dark = isDark();
    const QColor sea = dark ? QColor(0x1E, 0x2B, 0x38) : QColor(0xC6, 0xDC, 0xEC);
    const QColor land = dark ? QColor(0x3B, 0x3D, 0x38) : QColor(0xF1, 0xEE, 0xE4);
    const QColor coast = dark ? QColor(0x6B, 0x78, 0x84) : QColor(0x9A, 0xB4, 0xC8);
    // Beyond the world's edges is no sea: the window's own colour shows where it ends.
    const QRectF span = worldSpan();
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(span, sea);
    const MapCoastlines& coastlines = MapCoastlines::shared();
    // Without coastline data the map is plain sea, and grid and pins are still drawn over it.
    if (coastlines.isEmpty())
        return;
    const double world = m_viewport.worldSize();
    const QPointF centre = MapViewport::project(m_viewport.center(), world);
    // The coastline paths are in the units of a world one tile wide, so this factor brings them to
    // the present zoom.
    const double scale = world / MapViewport::kTileSize;
    // The world repeats sideways: draw each copy that reaches into the world's span.
    for (int copy = -1; copy <= 1; ++copy) {
        // With a world of 1000, a view of 600 and the centre at 100, copy 0 starts at 200, copy -1
        // covers -800 to 200 and fills the gap on the left, and copy 1 would start at 1200 and is
        // skipped.
        const double left = width() / 2.0 - centre.x() + copy * world;
        if (left > span.right() || left + world < span.left())
            continue;
        painter.save();
        painter.setClipRect(span, Qt::IntersectClip);
        painter.translate(left, height() / 2.0 - centre.y());
        painter.scale(scale, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(land);
        painter.drawPath(coastlines.land());
        QPen pen(coast, 1);
        // A cosmetic pen ignores the painter's scale; at a scale of 32 the coast would otherwise
        // be 32 wide.
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(coastlines.coast());
        painter.restore();
    }
}

void QVMapView::drawGraticule(QPainter& painter)
{
    const double step = mapViewGraticuleStep(m_viewport.zoom());
    const MapCoordinate topLeft = m_viewport.coordinateForPoint({0, 0});
    const MapCoordinate bottomRight = m_viewport.coordinateForPoint({double(width()), double(height())});
    // The grid lies on the world only, never beside, above or below it.
    const QRectF onWorld = worldSpan() & QRectF(rect());
    if (onWorld.isEmpty())
        return;
    painter.save();
    painter.setClipRect(onWorld, Qt::IntersectClip);
    QColor line = isDark() ? QColor(255, 255, 255, 28) : QColor(40, 70, 110, 34);
    painter.setPen(QPen(line, 1));
    // Latitudes.
    for (double lat = std::floor(bottomRight.latitude / step) * step; lat <= topLeft.latitude; lat += step) {
        const double y = m_viewport.pointForCoordinate({lat, m_viewport.center().longitude}).y();
        painter.drawLine(QPointF(onWorld.left(), y), QPointF(onWorld.right(), y));
    }
    // Longitudes, across the view's width (which may pass the date line).
    const double spanLon = std::min(360.0, m_viewport.region().span.longitudeDelta);
    const double startLon = m_viewport.center().longitude - spanLon / 2;
    // Starting from a multiple of the step ties lines to fixed degrees, so they move with the map
    // during a pan: with a step of 10 and a left edge at 37, the first is 30. The sum can pass
    // 180, hence the wrapping before projection.
    for (double lon = std::floor(startLon / step) * step; lon <= startLon + spanLon + step; lon += step) {
        const double x = m_viewport.pointForCoordinate({0, MapViewport::wrapLongitude(lon)}).x();
        painter.drawLine(QPointF(x, onWorld.top()), QPointF(x, onWorld.bottom()));
    }
    painter.restore();
}

void QVMapView::drawCallout(QPainter& painter, const QVMapAnnotationPtr& annotation, const QPointF& anchor)
{
    // title() answers a lone space when it has nothing to show, which is why the test trims.
    const QString title = annotation->title().trimmed().isEmpty() ? annotation->subtitle() : annotation->title();
    const QString subtitle = annotation->subtitle();
    QFont titleFont = font();
    titleFont.setBold(true);
    QFont subFont = font();
    // The floor of 7 also covers a font sized in pixels, for which pointSizeF() is -1.
    subFont.setPointSizeF(std::max(7.0, font().pointSizeF() - 1.5));
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF sm(subFont);
    const double maxWidth = std::max(120.0, width() * 0.6);
    const QString shownTitle = tm.elidedText(title, Qt::ElideRight, maxWidth);
    const QString shownSub = sm.elidedText(subtitle, Qt::ElideRight, maxWidth);
    const double textWidth = std::max(tm.horizontalAdvance(shownTitle), sm.horizontalAdvance(shownSub));
    // The 20 is a margin of 10 on each side; the 14 is 6 above, 2 between the lines and 6 below.
    const QSizeF box(textWidth + 20, tm.height() + sm.height() + 14);
    // The box sits 20 above the anchor: 12 for the ring that paintEvent draws and 8 for the tail.
    // The inner max in the sideways clamp matters when the box is wider than the view, since
    // std::clamp needs its upper bound not to be below the lower one.
    QRectF frame(anchor.x() - box.width() / 2, anchor.y() - 12 - 8 - box.height(), box.width(), box.height());
    // Keep the callout inside the view.
    frame.moveLeft(std::clamp(frame.left(), 4.0, std::max(4.0, width() - frame.width() - 4)));
    // Too close to the top, the callout flips below the pin: with the anchor at y = 40 and a box
    // 44 high the top would be -24, so it moves to 60.
    if (frame.top() < 4)
        frame.moveTop(anchor.y() + 12 + 8);
    const bool dark = isDark();
    const QColor fill = dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(Qt::white);
    const QColor text = dark ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x1C, 0x1C, 0x1E);
    const QColor dim = dark ? QColor(0xA8, 0xA8, 0xAE) : QColor(0x6E, 0x6E, 0x73);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    QPolygonF tail;
    // The tail points at the anchor but stays 12 from the box's sides, so its half width of 8 does
    // not stick out.
    const double tx = std::clamp(anchor.x(), frame.left() + 12, frame.right() - 12);
    if (frame.bottom() < anchor.y())
        tail << QPointF(tx - 8, frame.bottom() - 1) << QPointF(tx + 8, frame.bottom() - 1)
             << QPointF(tx, frame.bottom() + 8);
    else
        tail << QPointF(tx - 8, frame.top() + 1) << QPointF(tx + 8, frame.top() + 1) << QPointF(tx, frame.top() - 8);
    QPainterPath tailPath;
    tailPath.addPolygon(tail);
    // The tail's base reaches 1 point into the box, so the union is one shape and the outline
    // shows no seam between them.
    shape = shape.united(tailPath);
    painter.setPen(QPen(QColor(0, 0, 0, dark ? 120 : 50), 1));
    painter.setBrush(fill);
    painter.drawPath(shape);
    painter.setFont(titleFont);
    painter.setPen(text);
    painter.drawText(QRectF(frame.left() + 10, frame.top() + 6, textWidth, tm.height()), Qt::AlignLeft, shownTitle);
    painter.setFont(subFont);
    painter.setPen(dim);
    painter.drawText(QRectF(frame.left() + 10, frame.top() + 6 + tm.height() + 2, textWidth, sm.height()),
                     Qt::AlignLeft, shownSub);
}

// Paints from back to front: land and sea, grid, pins, the dragged pin, the selected pin's ring
// and callout, and last the focus frame.
void QVMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBackground(painter);
    drawGraticule(painter);
    const qreal dpr = devicePixelRatioF();
    QVMapAnnotationPtr calloutPin;
    QPointF calloutAnchor;
    for (const Item& item : items()) {
        // The dragged pin is drawn later at the pointer. Skipping it here also hides its callout
        // while it moves.
        if (item.annotation && item.annotation == m_dragging)
            continue;
        const QPointF at = m_viewport.pointForCoordinate(item.coordinate);
        const double side = item.isCluster() ? QVAnnotationView::badgeMetrics(item.memberAnnotations.size()).side
                                             : QVAnnotationView::kPinSide;
        // The margin of one full side keeps pins that are partly over the edge.
        if (at.x() < -side || at.y() < -side || at.x() > width() + side || at.y() > height() + side)
            continue;
        const QImage image = item.isCluster() ? QVAnnotationView::clusterImage(item.memberAnnotations.size(), dpr)
                                              : QVAnnotationView::pinImage(pinColour(item.annotation), dpr);
        painter.drawImage(QPointF(at.x() - side / 2, at.y() - side / 2), image);
        if (item.annotation && item.annotation == m_selected) {
            // Only remembered here; drawn inside the loop, the callout would be covered by later
            // pins. A selected pin inside a cluster matches no item and shows none.
            calloutPin = item.annotation;
            calloutAnchor = at;
        }
    }
    if (m_dragging) {
        const QImage image = QVAnnotationView::pinImage(pinColour(m_dragging), dpr);
        painter.drawImage(m_dragPoint - QPointF(QVAnnotationView::kPinSide / 2.0, QVAnnotationView::kPinSide / 2.0),
                          image);
    }
    if (calloutPin) {
        // The selected pin is drawn again on top, ringed, with its callout.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(calloutAnchor, 12, 12);
        drawCallout(painter, calloutPin, calloutAnchor);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void QVMapView::layoutButtons()
{
    // The two 28-point buttons stand in the lower right corner, 10 from the edges and 2 apart: in
    // a view of 400 by 300 they lie at (362, 232) and (362, 262).
    const int x = width() - 28 - 10;
    const int y = height() - 2 * 28 - 2 - 10;
    m_zoomInButton->move(x, y);
    m_zoomOutButton->move(x, y + 28 + 2);
}

void QVMapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keep the region's centre and widen or narrow what is seen.
    m_viewport.setSize(size());
    layoutButtons();
}

void QVMapView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_viewport.setSize(size());
    layoutButtons();
    if (m_loadReported)
        return;
    // Set before the callbacks run, so hiding and showing the view again cannot report the load
    // twice.
    m_loadReported = true;
    // On the next turn, once whoever showed the map has finished setting it up.
    qv::after(std::chrono::milliseconds(0), this, [this] {
        if (m_delegate.willStartRenderingMap)
            m_delegate.willStartRenderingMap();
        if (m_delegate.didFinishLoadingMap)
            m_delegate.didFinishLoadingMap();
    });
}

// --- Gestures ---

void QVMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_moved = false;
    m_pressPoint = m_lastPoint = event->position();
    // Only a single pin can be picked up; over a cluster the annotation is null and the press
    // becomes a pan. Whether this is a drag or a click is settled by m_moved at the release.
    if (m_draggable)
        if (const auto item = itemAtPoint(event->position()); item && item->annotation) {
            m_dragging = item->annotation;
            m_dragPoint = event->position();
        }
}

void QVMapView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPointF point = event->position();
    // The distance is the sum of both axes: 2 right and 1 down is still a click, 2 and 2 starts a
    // move. Once m_moved is set the slop no longer applies, so slow movements count too.
    if (!m_moved && (point - m_pressPoint).manhattanLength() < kMapViewClickSlop)
        return;
    m_moved = true;
    if (m_dragging) {
        m_dragPoint = point;
        update();
    } else {
        // Last minus current: a pointer going 10 to the right pans by -10, so the map follows it.
        // m_lastPoint is not updated within the slop, so the first pan makes up that distance.
        m_viewport.panBy(m_lastPoint - point);
        regionChanged();
    }
    m_lastPoint = point;
}

void QVMapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_dragging) {
        // A copy is needed because dragAnnotationTo takes a reference and resets m_dragging before
        // it passes the pin to the delegate.
        const auto dragged = m_dragging;
        if (m_moved) {
            dragAnnotationTo(dragged, event->position());
            return;
        }
        // Pressed but not moved: the drag is dropped and the release goes on as a click on the
        // pin.
        m_dragging.reset();
    }
    if (m_moved)
        return;
    const auto item = itemAtPoint(event->position());
    if (!item) {
        if (m_selected) {
            m_selected.reset();
            update();
        }
        return;
    }
    if (item->isCluster()) {
        // A cluster opens up: zoom in on it.
        m_viewport.setCenter(item->coordinate);
        // Two levels make distances four times as large, so pins 20 points apart end up 80 apart
        // and no longer overlap.
        m_viewport.setZoom(m_viewport.zoom() + 2);
        regionChanged();
    } else {
        m_selected = item->annotation;
        update();
    }
    // Called for pins and clusters alike, after the map has changed. A click on empty map returns
    // earlier and is not reported.
    if (m_delegate.didSelect)
        m_delegate.didSelect(*item);
}

void QVMapView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a pin or badge does not zoom. m_pressed stays false here, so the release
    // that follows is ignored.
    if (itemAtPoint(event->position()))
        return;
    m_viewport.zoomBy(event->modifiers() & Qt::AltModifier ? -1 : 1, event->position());
    regionChanged();
}

void QVMapView::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 units and zooms half a level; finer devices send less, so 30 units
    // give 0.125. Purely sideways scrolling gives 0 and is left to the parent widget.
    const double steps = event->angleDelta().y() / 120.0 * 0.5;
    if (steps == 0) {
        event->ignore();
        return;
    }
    m_viewport.zoomBy(steps, event->position());
    regionChanged();
    event->accept();
}

void QVMapView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    // The equals key counts as plus because many keyboards have both on one key. The zoom methods
    // call regionChanged themselves, so these cases return, while the arrows break to the shared
    // call below.
    case Qt::Key_Equal: zoomIn(); return;
    case Qt::Key_Minus: zoomOut(); return;
    case Qt::Key_Left: m_viewport.panBy({-60, 0}); break;
    case Qt::Key_Right: m_viewport.panBy({60, 0}); break;
    case Qt::Key_Up: m_viewport.panBy({0, -60}); break;
    case Qt::Key_Down: m_viewport.panBy({0, 60}); break;
    default: QWidget::keyPressEvent(event); return;
    }
    regionChanged();
}

bool QVMapView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a relative change of scale, and log2 turns it into levels:
            // 0.1 gives about 0.14. The floor of 0.1 keeps the logarithm away from zero and
            // negative numbers.
            m_viewport.zoomBy(std::log2(std::max(0.1, 1.0 + gesture->value())), gesture->position());
            regionChanged();
            return true;
        }
    }
    // The base class must still see this event, so it is not consumed.
    if (event->type() == QEvent::PaletteChange)
        update();
    return QWidget::event(event);
}
