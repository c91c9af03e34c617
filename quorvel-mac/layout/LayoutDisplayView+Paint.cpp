// The one painting path of a layout: the screen at any zoom, grab() and paper all come here.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutItemViewList.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <limits>

namespace {

// A cosmetic pen keeps its width of one pixel at any zoom, instead of being scaled by the page
// transform.
QPen guidePen(const QColor& colour)
{
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

// Printing overrides the view's design mode and tab order settings. The selected and edited flags
// are left for paintLayout() to set item by item.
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
    // The paper fill above uses widget coordinates, so the page transform is set only after it.
    // From here on the painter and the dirty rectangle are both in page coordinates.
    painter.setTransform(m_transform.pageToWidget());
    paintLayout(painter, m_transform.pageRectForWidget(event->rect()), false);
}

// Expects a painter already mapped to page coordinates. The steps are in stacking order, so moving
// one changes what covers what. Printing stops after the items, which keeps the marquee, guides,
// handles and badges off paper.
void LayoutDisplayView::paintLayout(QPainter& painter, const QRectF& dirty, bool printing)
{
    const QRectF page(QPointF(0, 0), m_transform.pageSize());
    // 1. Background; a paper view under the canvas paints it on screen.
    if (m_layout && !m_layout->selectedTheme().isEmpty() && (m_paintsPaper || printing))
        painter.fillRect(page.adjusted(0, 1, 0, -1), m_layout->selectedThemeColor());

    // 2. Items, back to front, each clipped to its drawing bounds.
    const LayoutPaintContext base = paintContext(printing);
    const QList<int> selected = printing ? QList<int>() : selectionIndexes();
    QList<LayoutItemView*> handled;
    // Row 0 is the front item, so the walk starts at the last row and paints row 0 on top.
    for (int i = m_items->count() - 1; i >= 0; --i) {
        LayoutItemView* item = m_items->at(i);
        // Kept up to date from the items' own change signals: no model reads per item here.
        const QRectF area = shownDrawingBounds(item);
        if (!area.intersects(dirty))
            continue;
        // A fresh copy for each item, so the selected and edited flags of one do not carry over to
        // the next.
        LayoutPaintContext context = base;
        // The lock is read last: it is a stored lookup, and most items are not selected.
        context.selected = !printing && item != m_editingItem && selected.contains(i) &&
                           !item->isPositionLocked();
        context.edited = !printing && item == m_editingItem;
        painter.save();
        // The area is in page coordinates, as the dirty test shows, so the clip is set before a
        // carried item's transform. Set after it, the clip would be shifted together with the
        // item.
        painter.setClipRect(area, Qt::IntersectClip);
        // An item a drag carries is painted where the pointer took it.
        const auto carried = m_carried.isEmpty() ? m_carriedRows.constEnd() : m_carriedRows.constFind(item);
        // The hash gives the item's position in m_carried. Passing true combines the drag's
        // transform with the page transform instead of replacing it.
        if (carried != m_carriedRows.constEnd())
            painter.setTransform(m_carried.at(*carried).shownFromStored(), true);
        item->paint(painter, context);
        painter.restore();
        // Rows are visited from high to low, so prepending restores rising order: selected rows 5
        // and 2 end up as 2, 5. An item outside the dirty area was skipped above and gets no
        // handles in this pass.
        if (context.selected)
            handled.prepend(item);
    }
    if (printing)
        return;

    // 3. Rubber band.
    if (!m_marquee.isNull()) {
        painter.save();
        painter.setPen(guidePen(QColor(96, 96, 96)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_marquee);
        painter.restore();
    }

    // 4. Snap guides.
    const QList<LayoutItemView*> selection = selectedItems();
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
    const SnapGuides& g = m_guides;
    // The middle of the page's height, so the line runs across: on a page 600 by 800 it lies at y
    // 400. The next guide is its counterpart at x 300.
    if (g.middleVertical)
        line(yellow, {0, page.height() / 2}, {page.width(), page.height() / 2});
    if (g.middleHorizontal)
        line(yellow, {page.width() / 2, 0}, {page.width() / 2, page.height()});
    if (g.baselineToOther && g.snappedToItemView && !selection.isEmpty()) {
        LayoutItemView* last = selection.last();
        // The line sits a little below the snapped origin, by 3 for a field and 1 for other items:
        // an origin of 200 gives 203 or 201.
        const double y = g.snappedToOriginY + (last->isFieldItem() ? 3 : 1);
        const QRectF a = displayedBounds(last), b = g.snappedToItemView->bounds();
        // Spans both items: with one from 40 to 120 and the other from 200 to 260, the line runs
        // from 40 to 260.
        line(red, {std::min(a.left(), b.left()), y}, {std::max(a.right(), b.right()), y});
    }
    if (g.leftEdgeToOther && g.snappedToItemView)
        line(red, {together.left(), 0}, {together.left(), page.height()});
    if (g.rightEdgeToOther && g.snappedToItemView)
        line(red, {together.right(), 0}, {together.right(), page.height()});
    // The top and bottom guides give way to a baseline snap, so the two kinds of horizontal red
    // line do not appear together.
    if (g.topEdgeToOther && !g.baselineToOther)
        line(red, {0, together.top()}, {page.width(), together.top()});
    if (g.bottomEdgeToOther && !g.baselineToOther)
        line(red, {0, together.bottom()}, {page.width(), together.bottom()});

    // 5. Handles above every item, then the tab-order badges of field items.
    auto whereShown = [this, &painter](LayoutItemView* item, auto paintIt) {
        // The same lookup as in the item pass, so handles and badges follow an item that is being
        // dragged.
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
    if (m_showTabOrders && m_designMode) {
        for (const auto& item : m_items->items()) {
            if (item->isFieldItem() && shownDrawingBounds(item.get()).intersects(dirty))
                whereShown(item.get(), [&painter, &item] { paintTabOrderBadge(painter, *item); });
        }
    }
}

namespace {

// An item without a model counts as order 0, and the 32-bit and the 64-bit maximum both mean that
// no place was given.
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

// The badge widens with its number but not below 18: text 7 wide gives 18, text 20 wide gives 28.
// It overhangs the item's corner by 4, so an item at (100, 50) has its badge at (96, 46). A drag's
// shift is applied by the painter, not here.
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
    // The radius is half the badge's height of 16, which makes the ends fully round.
    painter.drawRoundedRect(badge, 8, 8);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, title);
    painter.restore();
}

// Two switches work together: the flag on each item changes how the item paints itself, and the
// true passed to paintLayout() drops the selection and the guides. The flags are cleared
// afterwards so that the next screen paint shows live items again.
void LayoutDisplayView::paintForPrinting(QPainter& painter)
{
    // Live controls and selection belong to the screen: printing paints the stored look.
    for (const auto& item : m_items->items())
        item->setIsPrinting(true);
    paintLayout(painter, QRectF(QPointF(0, 0), m_transform.pageSize()), true);
    for (const auto& item : m_items->items())
        item->setIsPrinting(false);
}

// Draws at its own zoom, independent of the canvas's. Without printing, the image includes the
// current selection handles and guides, as on screen.
QImage LayoutDisplayView::renderPage(double zoom, bool printing)
{
    const QSizeF page = m_transform.pageSize();
    // Rounded up so that a fraction of a pixel at the edge is kept: 595.5 at zoom 1.5 is 893.25
    // and gives 894.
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
    m_guides = guides;
    // Guides can cross the whole page, so the full view is repainted rather than the selection's
    // area.
    update();
}

void LayoutDisplayView::setMarqueeSelectionBounds(const QRectF& bounds)
{
    // Must run while m_marquee still holds the old bounds, or the previous outline would stay on
    // screen. The margin of 1 covers the outline's pen.
    invalidatePageRect(m_marquee.adjusted(-1, -1, 1, 1));
    m_marquee = bounds;
    invalidatePageRect(m_marquee.adjusted(-1, -1, 1, 1));
}

void LayoutDisplayView::setEditingItem(LayoutItemView* item)
{
    // Both the old and the new item need a repaint, since paintLayout() shows an edited item
    // without its selection handles.
    if (m_editingItem)
        invalidatePageRect(m_editingItem->drawingBounds());
    m_editingItem = item;
    if (item)
        invalidatePageRect(item->drawingBounds());
}
