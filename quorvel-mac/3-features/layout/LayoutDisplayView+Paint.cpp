// The one painting path of a layout: the screen at any zoom, grab() and paper all come here.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutItemViewList.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QPen guidePen(const QColor& colour)
{
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

LayoutPaintContext LayoutDisplayView::paintContext(bool printing) const
{
    LayoutPaintContext context;
    context.designMode = m_designMode && !printing;
    context.printing = printing;
    context.showTabOrders = m_showTabOrders && !printing;
    context.palette = palette();
    context.record = m_record;
    return context;
}

void LayoutDisplayView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The page itself; a layout's own colour is painted over it by paintLayout.
    if (m_paintsPaper)
        painter.fillRect(event->rect(), Qt::white);
    painter.setTransform(m_transform.pageToWidget());
    paintLayout(painter, m_transform.pageRectForWidget(event->rect()), false);
}

void LayoutDisplayView::paintLayout(QPainter& painter, const QRectF& dirty, bool printing)
{
    const QRectF page(QPointF(0, 0), m_transform.pageSize());
    // 1. Background; a paper view under the canvas paints it on screen.
    if (m_layout && printing) {
        if (const QColor paper = m_layout->printedBackgroundColour(); paper.isValid())
            painter.fillRect(page.adjusted(0, 1, 0, -1), paper);
    } else if (m_layout && !m_layout->selectedTheme().isEmpty() && m_paintsPaper) {
        painter.fillRect(page.adjusted(0, 1, 0, -1), m_layout->selectedThemeColor());
    }

    // 2. Items, back to front, each clipped to its drawing bounds.
    QList<LayoutItemView*> handled;
    if (printing || m_carried.isEmpty() || !paintItemsFromDragLayers(painter, dirty, &handled)) {
        const LayoutPaintContext base = paintContext(printing);
        const QList<int> selected = printing ? QList<int>() : selectionIndexes();
        for (int i = m_items->count() - 1; i >= 0; --i) {
            // Kept up to date from the items' own change signals: no model reads per item here.
            const QRectF area = shownDrawingBounds(m_items->at(i));
            if (!area.intersects(dirty))
                continue;
            if (paintItemRow(painter, i, area, base, selected, true))
                handled.prepend(m_items->at(i));
        }
    }
    if (printing)
        return;

    // The item holding the keyboard where its widget shows no caret (a box, stars, a photo, a
    // pop-up): a ring round it, so the user sees where the keys go.
    if (m_focusRingItem && !m_designMode) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2 / std::max(zoom(), 0.1)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(m_focusRingItem->bounds().adjusted(-2.5, -2.5, 2.5, 2.5), 3, 3);
        painter.restore();
    }

    // 3. Rubber band.
    if (!m_marquee.isNull()) {
        painter.save();
        painter.setPen(guidePen(QColor(96, 96, 96)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_marquee);
        painter.restore();
    }

    // 4. Snap guides; the selection's extent is only wanted for a guide that is shown.
    const SnapGuides& g = m_guides;
    const QList<LayoutItemView*> selection = g.anyFlag() ? selectedItems() : QList<LayoutItemView*>();
    QRectF together;
    for (LayoutItemView* item : selection)
        together = together.isNull() ? displayedBounds(item) : together.united(displayedBounds(item));
    const QColor yellow(Qt::yellow);
    const QColor red = QColor::fromRgbF(0.8f, 0, 0, 1);
    auto line = [&painter](const QColor& colour, const QPointF& a, const QPointF& b) {
        painter.save();
        painter.setPen(guidePen(colour));
        painter.drawLine(a, b);
        painter.restore();
    };
    if (g.middleVertical)
        line(yellow, {0, page.height() / 2}, {page.width(), page.height() / 2});
    if (g.middleHorizontal)
        line(yellow, {page.width() / 2, 0}, {page.width() / 2, page.height()});
    if (g.baselineToOther && g.baselineItemView && !selection.isEmpty()) {
        LayoutItemView* last = selection.last();
        const double y = g.snappedToOriginY + (last->isFieldItem() ? 3 : 1);
        const QRectF a = displayedBounds(last), b = g.baselineItemView->bounds();
        line(red, {std::min(a.left(), b.left()), y}, {std::max(a.right(), b.right()), y});
    }
    if (g.leftEdgeToOther && g.snappedToItemView)
        line(red, {together.left(), 0}, {together.left(), page.height()});
    if (g.rightEdgeToOther && g.snappedToItemView)
        line(red, {together.right(), 0}, {together.right(), page.height()});
    if (g.topEdgeToOther && !g.baselineToOther)
        line(red, {0, together.top()}, {page.width(), together.top()});
    if (g.bottomEdgeToOther && !g.baselineToOther)
        line(red, {0, together.bottom()}, {page.width(), together.bottom()});

    // 5. Handles above every item, then the tab-order badges of field items.
    auto whereShown = [this, &painter](LayoutItemView* item, auto paintIt) {
        const auto carried = m_carried.isEmpty() ? m_carriedRows.constEnd() : m_carriedRows.constFind(item);
        if (carried == m_carriedRows.constEnd()) {
            paintIt();
            return;
        }
        painter.save();
        painter.setTransform(m_carried.at(*carried).shownFromStored(), true);
        paintIt();
        painter.restore();
    };
    for (LayoutItemView* item : handled)
        whereShown(item, [&painter, item] { item->paintHandles(painter); });
    paintCarriedHandlesFromDragLayers(painter);
    if (m_showTabOrders && m_designMode) {
        for (const auto& item : m_items->items()) {
            if (item->isFieldItem() && shownDrawingBounds(item.get()).intersects(dirty))
                whereShown(item.get(), [&painter, &item] { paintTabOrderBadge(painter, *item); });
        }
    }
}

bool LayoutDisplayView::paintItemRow(QPainter& painter, int row, const QRectF& area, const LayoutPaintContext& base,
                                     const QList<int>& selected, bool whereCarried)
{
    LayoutItemView* item = m_items->at(row);
    const bool printing = base.printing;
    LayoutPaintContext context = base;
    // The lock is read last: it is a stored lookup, and most items are not selected.
    context.selected = !printing && item != m_editingItem && selected.contains(row) && !item->isPositionLocked();
    context.edited = !printing && item == m_editingItem;
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    // An item a drag carries is painted where the pointer took it, unless asked where it started.
    const auto carried =
        m_carried.isEmpty() || !whereCarried ? m_carriedRows.constEnd() : m_carriedRows.constFind(item);
    if (carried != m_carriedRows.constEnd())
        painter.setTransform(m_carried.at(*carried).shownFromStored(), true);
    item->paint(painter, context);
    painter.restore();
    return context.selected;
}

QRectF LayoutDisplayView::storedDrawingBounds(const LayoutItemView* item) const
{
    const auto cached = m_lastDrawingBounds.constFind(item);
    return cached != m_lastDrawingBounds.constEnd() ? *cached : item->drawingBounds();
}

// --- The drag's layers ---

namespace {

// What the spare pictures may hold at most: a few pages' worth at an ordinary zoom.
constexpr int kMostSpareLayerImages = 4;
constexpr qint64 kMostSpareLayerPixels = qint64(8) * 1024 * 1024;

qint64 dragLayerPixels(const QImage& image)
{
    return qint64(image.width()) * image.height();
}

bool dragLayerIsWhole(double v)
{
    return std::fabs(v - std::round(v)) < 1e-9;
}

} // namespace

void LayoutDisplayView::forgetDragLayers()
{
    ++m_dragLayersGeneration;
    // A layer being drawn keeps its layers alive: its picture is not handed out meanwhile.
    if (m_dragLayers && m_dragLayers.use_count() == 1) {
        QList<QImage*> images{&m_dragLayers->behind.image, &m_dragLayers->inFront.image};
        for (DragLayer& layer : m_dragLayers->carried)
            images.append(&layer.image);
        for (DragLayer& layer : m_dragLayers->carriedHandles)
            images.append(&layer.image);
        qint64 pixels = 0;
        for (const QImage& spare : std::as_const(m_spareLayerImages))
            pixels += dragLayerPixels(spare);
        for (QImage* image : images) {
            // Only a picture nothing else shares is written to again without a copy.
            if (image->isNull() || !image->isDetached() || dragLayerPixels(*image) > kMostSpareLayerPixels)
                continue;
            // The oldest spares make room.
            while (m_spareLayerImages.size() >= kMostSpareLayerImages ||
                   pixels + dragLayerPixels(*image) > kMostSpareLayerPixels) {
                pixels -= dragLayerPixels(m_spareLayerImages.first());
                m_spareLayerImages.removeFirst();
            }
            pixels += dragLayerPixels(*image);
            m_spareLayerImages.append(std::exchange(*image, QImage()));
        }
    }
    m_dragLayers.reset();
}

// A picture to draw a layer on (cleared where it is drawn), or null where it would be
// unreasonably large (a deep zoom on a large page); the drag then paints its items one by one.
QImage LayoutDisplayView::takeLayerImage(const QSize& size)
{
    constexpr qint64 kMostPixels = qint64(6000) * 6000;
    if (size.isEmpty() || qint64(size.width()) * size.height() > kMostPixels)
        return {};
    for (qsizetype i = m_spareLayerImages.size() - 1; i >= 0; --i) {
        if (m_spareLayerImages.at(i).size() == size)
            return m_spareLayerImages.takeAt(i);
    }
    return QImage(size, QImage::Format_ARGB32_Premultiplied);
}

bool LayoutDisplayView::drawDragLayer(DragLayer& layer, const QRect& wanted)
{
    const QRegion missing = QRegion(wanted.intersected(layer.image.rect())).subtracted(layer.drawn);
    if (missing.isEmpty())
        return true;
    const quint64 generation = m_dragLayersGeneration;
    const std::shared_ptr<DragLayers> keep = m_dragLayers;
    const double scale = keep->scale;
    {
        QPainter painter(&layer.image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : missing)
            painter.fillRect(r, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Whole pixels clipped: what is drawn inside is what drawing everything would give.
        painter.setClipRegion(missing);
        QTransform t = QTransform::fromTranslate(layer.fraction.x() - layer.at.x(), layer.fraction.y() - layer.at.y());
        t.scale(scale, scale);
        painter.setTransform(t);
        const QRectF pageMissing = t.inverted().mapRect(QRectF(missing.boundingRect()));
        const LayoutPaintContext base = paintContext(false);
        const QList<int> selected = selectionIndexes();
        // Read before painting: an item asking for a repaint meanwhile drops the layers.
        const int back = std::min(layer.backRow, int(m_items->count()) - 1), front = layer.frontRow;
        const bool handles = layer.handles;
        if (handles) {
            // A handle's picture reaches a pixel or two past its half width.
            const double reach = QVSKTGraphicHandleHalfWidth + 4 / scale;
            for (int i = front; i <= back; ++i) {
                LayoutItemView* item = m_items->at(i);
                if (item->bounds().adjusted(-reach, -reach, reach, reach).intersects(pageMissing))
                    item->paintHandles(painter);
            }
        } else {
            for (int i = back; i >= front; --i) {
                const QRectF area = storedDrawingBounds(m_items->at(i));
                if (area.intersects(pageMissing))
                    paintItemRow(painter, i, area, base, selected, false);
            }
        }
    }
    if (generation != m_dragLayersGeneration)
        return false;
    layer.drawn += missing;
    return true;
}

bool LayoutDisplayView::paintItemsFromDragLayers(QPainter& painter, const QRectF& dirty,
                                                 QList<LayoutItemView*>* handled)
{
    // A blit gives what painting gives only where page points land on the same pixels: an
    // upright, evenly scaled painter whose page origin is on a whole device pixel.
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m11() != device.m22() ||
        !dragLayerIsWhole(device.dx()) || !dragLayerIsWhole(device.dy()))
        return false;
    const double scale = device.m11();

    // Every carried item moved by the same offset and kept its size.
    QPointF moved;
    bool first = true;
    // Asked at every step of every carried item: equal values, the usual answer, are told
    // apart first without the fuzzy comparison, which they would pass anyway.
    const auto sameSize = [](const QSizeF& a, const QSizeF& b) {
        return (a.width() == b.width() && a.height() == b.height()) || a == b;
    };
    const auto samePoint = [](const QPointF& a, const QPointF& b) {
        return (a.x() == b.x() && a.y() == b.y()) || a == b;
    };
    for (const CarriedItem& c : std::as_const(m_carried)) {
        if (!c.item || !sameSize(c.now.size(), c.start.size()))
            return false;
        const QPointF by = c.now.topLeft() - c.start.topLeft();
        if (!first && !samePoint(by, moved))
            return false;
        moved = by;
        first = false;
    }

    if (m_dragLayers && m_dragLayers->scale != scale)
        forgetDragLayers();
    if (!m_dragLayers) {
        auto layers = std::make_shared<DragLayers>();
        layers->scale = scale;
        int front = m_items->count(), back = -1;
        for (int i = 0; i < m_items->count(); ++i) {
            if (m_carriedRows.contains(m_items->at(i))) {
                front = std::min(front, i);
                back = std::max(back, i);
            }
        }
        for (int i = front; i <= back && layers->usable; ++i)
            layers->usable = m_carriedRows.contains(m_items->at(i));
        layers->frontRow = front;
        layers->backRow = back;
        const QSizeF page = m_transform.pageSize();
        const QSize pagePixels(int(std::ceil(page.width() * scale)), int(std::ceil(page.height() * scale)));
        if (layers->usable) {
            layers->behind.image = takeLayerImage(pagePixels);
            layers->behind.backRow = m_items->count() - 1;
            layers->behind.frontRow = back + 1;
            layers->usable = !layers->behind.image.isNull();
        }
        if (layers->usable && front > 0) {
            layers->inFront.image = takeLayerImage(pagePixels);
            layers->inFront.backRow = front - 1;
            layers->inFront.frontRow = 0;
            layers->usable = !layers->inFront.image.isNull();
        }
        QRectF carriedArea, carriedBounds;
        for (int i = front; i <= back && layers->usable; ++i) {
            carriedArea |= storedDrawingBounds(m_items->at(i));
            carriedBounds |= m_items->at(i)->bounds();
        }
        if (layers->usable) {
            // One pixel round for antialiased edges; a handle reaches its half width and a
            // pixel or two of its picture past the bounds.
            auto pixelsOf = [scale](const QRectF& r) {
                return QRectF(r.topLeft() * scale, r.size() * scale).toAlignedRect();
            };
            layers->carriedPixels = pixelsOf(carriedArea).adjusted(-1, -1, 1, 1);
            const int reach = int(std::ceil(QVSKTGraphicHandleHalfWidth * scale)) + 4;
            layers->handlePixels = pixelsOf(carriedBounds).adjusted(-reach, -reach, reach, reach);
            const QList<int> selected = selectionIndexes();
            for (int i : selected) {
                LayoutItemView* item = i >= 0 && i < m_items->count() ? m_items->at(i) : nullptr;
                if (item && (i < front || i > back) && item != m_editingItem && !item->isPositionLocked())
                    layers->handledRows.append(i);
            }
        }
        m_dragLayers = std::move(layers);
    }
    if (!m_dragLayers->usable)
        return false;

    // The carried items and their handles at the fraction of a pixel their offset gives.
    const QPointF shift = moved * scale;
    const QPoint whole(int(std::floor(shift.x())), int(std::floor(shift.y())));
    const QPointF fraction = shift - QPointF(whole);
    auto layerFor = [this, &fraction](QList<DragLayer>& phases, const QRect& pixels, bool handles) -> DragLayer* {
        auto found = std::find_if(phases.begin(), phases.end(),
                                  [&fraction](const DragLayer& l) { return l.fraction == fraction; });
        if (found != phases.end())
            return &*found;
        // A drag at an odd zoom may meet many fractions; the oldest is drawn again if needed.
        if (phases.size() >= 8)
            phases.removeFirst();
        DragLayer layer;
        layer.image = takeLayerImage(pixels.size() + QSize(1, 1));
        if (layer.image.isNull())
            return nullptr;
        layer.at = pixels.topLeft();
        layer.fraction = fraction;
        layer.backRow = m_dragLayers->backRow;
        layer.frontRow = m_dragLayers->frontRow;
        layer.handles = handles;
        phases.append(std::move(layer));
        return &phases.last();
    };
    DragLayer* carried = layerFor(m_dragLayers->carried, m_dragLayers->carriedPixels, false);
    DragLayer* carriedHandles = layerFor(m_dragLayers->carriedHandles, m_dragLayers->handlePixels, true);
    if (!carried || !carriedHandles)
        return false;

    // Blits in device pixels, limited to what is being repainted.
    const QRect wanted =
        QRectF(dirty.topLeft() * scale, dirty.size() * scale).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (!drawDragLayer(m_dragLayers->behind, wanted) || !drawDragLayer(*carried, wanted.translated(-carried->at - whole)) ||
        (!m_dragLayers->inFront.image.isNull() && !drawDragLayer(m_dragLayers->inFront, wanted)))
        return false;
    painter.save();
    painter.setWorldTransform(device.inverted() * painter.worldTransform());
    const bool blits = painter.deviceTransform().type() <= QTransform::TxTranslate &&
                       std::fabs(painter.deviceTransform().dx()) < 1e-6 &&
                       std::fabs(painter.deviceTransform().dy()) < 1e-6;
    if (!blits) {
        painter.restore();
        return false;
    }
    const QPoint origin(qRound(device.dx()), qRound(device.dy()));
    auto blit = [&painter, &origin, &wanted](const QImage& image, const QPoint& at) {
        const QRect source = wanted.translated(-at).intersected(image.rect());
        if (!source.isEmpty())
            painter.drawImage(source.topLeft() + at + origin, image, source);
    };
    blit(m_dragLayers->behind.image, QPoint(0, 0));
    blit(carried->image, carried->at + whole);
    if (!m_dragLayers->inFront.image.isNull())
        blit(m_dragLayers->inFront.image, QPoint(0, 0));
    painter.restore();
    m_dragLayers->origin = origin;
    m_dragLayers->whole = whole;
    m_dragLayers->fraction = fraction;
    m_dragLayers->wanted = wanted;
    m_dragLayers->painting = true;
    for (int row : std::as_const(m_dragLayers->handledRows)) {
        if (shownDrawingBounds(m_items->at(row)).intersects(dirty))
            handled->append(m_items->at(row));
    }
    return true;
}

void LayoutDisplayView::paintCarriedHandlesFromDragLayers(QPainter& painter)
{
    if (!m_dragLayers || !m_dragLayers->painting)
        return;
    m_dragLayers->painting = false;
    const QPoint whole = m_dragLayers->whole, origin = m_dragLayers->origin;
    const QRect wanted = m_dragLayers->wanted;
    DragLayer* layer = nullptr;
    for (DragLayer& l : m_dragLayers->carriedHandles) {
        if (l.fraction == m_dragLayers->fraction)
            layer = &l;
    }
    if (!layer || !drawDragLayer(*layer, wanted.translated(-layer->at - whole)))
        return;
    painter.save();
    painter.setWorldTransform(painter.deviceTransform().inverted() * painter.worldTransform());
    const QRect source = wanted.translated(-layer->at - whole).intersected(layer->image.rect());
    if (!source.isEmpty())
        painter.drawImage(source.topLeft() + layer->at + whole + origin, layer->image, source);
    painter.restore();
}

namespace {

QString tabOrderBadgeTitle(const LayoutItemView& item)
{
    const auto& model = item.layoutItem();
    const qint64 order = model ? model->tabOrder() : 0;
    // An item never given a place in the tab order shows 0.
    return order == std::numeric_limits<qint64>::max() || order == std::numeric_limits<int>::max()
               ? QStringLiteral("0")
               : QString::number(order);
}

QFont tabOrderBadgeFont()
{
    QFont font;
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

} // namespace

QRectF LayoutDisplayView::tabOrderBadgeRect(const LayoutItemView& item)
{
    const QFontMetricsF metrics(tabOrderBadgeFont());
    const double width = std::max(18.0, metrics.horizontalAdvance(tabOrderBadgeTitle(item)) + 8);
    const QRectF r = item.bounds();
    return QRectF(r.left() - 4, r.top() - 4, width, 16);
}

void LayoutDisplayView::paintTabOrderBadge(QPainter& painter, const LayoutItemView& item)
{
    const QString title = tabOrderBadgeTitle(item);
    const QFont font = tabOrderBadgeFont();
    const QRectF badge = tabOrderBadgeRect(item);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(20, 70, 160), 1));
    painter.setBrush(QColor(45, 110, 210));
    painter.drawRoundedRect(badge, 8, 8);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, title);
    painter.restore();
}

void LayoutDisplayView::paintForPrinting(QPainter& painter)
{
    // Live controls and selection belong to the screen: printing paints the stored look.
    for (const auto& item : m_items->items())
        item->setIsPrinting(true);
    paintLayout(painter, QRectF(QPointF(0, 0), m_transform.pageSize()), true);
    for (const auto& item : m_items->items())
        item->setIsPrinting(false);
}

QImage LayoutDisplayView::renderPage(double zoom, bool printing)
{
    const QSizeF page = m_transform.pageSize();
    QImage image(QSize(int(std::ceil(page.width() * zoom)), int(std::ceil(page.height() * zoom))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setTransform(QTransform::fromScale(zoom, zoom));
    if (printing)
        paintForPrinting(painter);
    else
        paintLayout(painter, QRectF(QPointF(0, 0), page), false);
    return image;
}

void LayoutDisplayView::setSnapGuides(const SnapGuides& guides)
{
    // The item snapped to by its baseline draws that baseline itself.
    if ((guides.baselineToOther || m_guides.baselineToOther) &&
        (guides.baselineToOther != m_guides.baselineToOther || guides.baselineItemView != m_guides.baselineItemView))
        forgetDragLayers();
    m_guides = guides;
    update();
}

void LayoutDisplayView::setMarqueeSelectionBounds(const QRectF& bounds)
{
    invalidatePageRect(m_marquee.adjusted(-1, -1, 1, 1));
    m_marquee = bounds;
    invalidatePageRect(m_marquee.adjusted(-1, -1, 1, 1));
}

void LayoutDisplayView::setEditingItem(LayoutItemView* item)
{
    if (m_editingItem)
        invalidatePageRect(m_editingItem->drawingBounds());
    m_editingItem = item;
    if (item)
        invalidatePageRect(item->drawingBounds());
}
