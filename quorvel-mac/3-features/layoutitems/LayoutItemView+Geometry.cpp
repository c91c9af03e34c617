// Hit tests, handles, resizing and the operations on groups of items. Page points, y down.
#include "layoutitems/LayoutItemView.h"

#include "model/QVLayoutConstants.h"
#include "utilities/Utilities+Media.h"

#include <QtCore/QSizeF>

bool LayoutItemView::isContentsUnderPoint(const QPointF& p) const
{
    // An item from x = 10 with width 100 holds x = 10 but not x = 110, so two items that share an
    // edge never both claim a point on it. An empty rectangle holds no point.
    const QRectF r = bounds();
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// Numbers run left to right and top to bottom: 1 to 3 on top, 4 and 5 at the sides, 6 to 8 below.
// resizeByMovingHandle() and cursorForHandle() rely on the same numbering. Any other number gives
// (0, 0), which is also a real page point.
QPointF LayoutItemView::handleCentre(const QRectF& r, int handle)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (handle) {
    case 1: return {x, y};
    case 2: return {x + w / 2, y};
    case 3: return {x + w, y};
    case 4: return {x, y + h / 2};
    case 5: return {x + w, y + h / 2};
    case 6: return {x, y + h};
    case 7: return {x + w / 2, y + h};
    case 8: return {x + w, y + h};
    default: return {};
    }
}

bool LayoutItemView::isHandleAtPoint(const QPointF& c, const QPointF& p)
{
    const double half = QVSKTGraphicHandleHalfWidth;
    return p.x() >= c.x() - half && p.x() < c.x() + half && p.y() >= c.y() - half &&
           p.y() < c.y() + half;
}

QList<int> LayoutItemView::handles() const
{
    if (m_horizontalResizeOnly)
        return {4, 5};
    return {1, 2, 3, 4, 5, 6, 7, 8};
}

int LayoutItemView::handleUnderPoint(const QPointF& point) const
{
    const QRectF r = bounds();
    // Each square is centred on the edge, so half of it lies outside the bounds: a point can hit a
    // handle where isContentsUnderPoint() answers false.
    for (int handle : handles()) {
        if (isHandleAtPoint(handleCentre(r, handle), point))
            return handle;
    }
    return 0;
}

int LayoutItemView::resizeByMovingHandle(int handle, Qt::KeyboardModifiers modifiers,
                                         const QPointF& p)
{
    const QRectF old = bounds();
    const double x = old.x(), y = old.y(), w = old.width(), h = old.height();
    double nx = x, ny = y, nw = w, nh = h;

    // 1. Only the sides of a horizontal-only item move.
    if (m_horizontalResizeOnly) {
        // A corner acts as the side it belongs to. The middle handles 2 and 7 leave before
        // anything is written, so bounds and baseline stay as they were.
        if (handle == 1 || handle == 6)
            handle = 4;
        else if (handle == 3 || handle == 8)
            handle = 5;
        else if (handle == 2 || handle == 7)
            return handle;
    }
    // 2.-3. Width; a left edge dragged past the right one keeps the minimum width and
    // follows the pointer, so the item never turns over.
    if (handle == 1 || handle == 4 || handle == 6) {
        // With x = 10 and width 100, dragging to 30 gives nx = 30 and nw = 80: the right edge
        // stays at 110.
        nx = p.x();
        nw = x + w - p.x();
    } else if (handle == 3 || handle == 5 || handle == 8) {
        nw = p.x() - x;
    }
    // Dragging that left edge on to 90 leaves a width of 20. With a minimum of 50 the item then
    // spans 90 to 140. The test runs for handles 2 and 7 too, so a narrower item widens on a
    // vertical drag.
    if (m_minimumWidth > nw)
        nw = m_minimumWidth;
    // 4.-5. Height.
    if (!m_horizontalResizeOnly) {
        if (handle == 1 || handle == 2 || handle == 3) {
            ny = p.y();
            nh = y + h - p.y();
        } else if (handle == 6 || handle == 7 || handle == 8) {
            nh = p.y() - y;
        }
        if (m_minimumHeight > nh)
            nh = m_minimumHeight;
    }
    // 6. Shift keeps a corner drag in proportion, the opposite corner fixed.
    if (modifiers.testFlag(Qt::ShiftModifier) &&
        (handle == 1 || handle == 3 || handle == 6 || handle == 8)) {
        const QSizeF scaled = UtilitiesMedia::scaleRect(old, QSizeF(nw, nh)).size();
        const double sw = scaled.width(), sh = scaled.height();
        // If 80 × 60 was asked for and 80 × 40 comes back, handle 1 moves ny down by 20 to hold
        // the bottom edge. Handle 8 needs no shift, as its fixed corner is the origin.
        if (handle == 1) {
            nx += nw - sw;
            ny += nh - sh;
        } else if (handle == 3) {
            ny += nh - sh;
        } else if (handle == 6) {
            nx += nw - sw;
        }
        nw = sw;
        nh = sh;
    }
    // 7. Items that show text measure their baseline again on demand.
    setBaseline(0);
    // 8.
    setBounds(QRectF(nx, ny, nw, nh));
    return handle;
}

QRectF LayoutItemView::boundsOfItems(const QList<LayoutItemView*>& items)
{
    if (items.isEmpty())
        return {};
    QRectF r = items.first()->bounds();
    // united() passes over a rectangle whose width and height are both zero, so such an item does
    // not stretch the result.
    for (LayoutItemView* item : items)
        r = r.united(item->bounds());
    return r;
}

QRectF LayoutItemView::drawingBoundsOfItems(const QList<LayoutItemView*>& items)
{
    if (items.isEmpty())
        return {};
    QRectF r = items.first()->drawingBounds();
    for (LayoutItemView* item : items)
        r = r.united(item->drawingBounds());
    return r;
}

void LayoutItemView::translateItems(const QList<LayoutItemView*>& items, double dx, double dy)
{
    for (LayoutItemView* item : items) {
        // Locked items stay put while the rest of the group moves. The virtual setBounds() lets
        // each kind apply its own limits.
        if (!item->isPositionLocked())
            item->setBounds(item->bounds().translated(dx, dy));
    }
}
