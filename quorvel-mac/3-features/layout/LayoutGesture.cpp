/*
 * Works out the geometry of mouse gestures on a layout: which item a press hits, how the selection
 * changes, and where a move or resize ends up. The free functions keep no state, while Move and
 * Resize each live for one gesture and copy the bounds of the unselected items when they are
 * built. Each drag event goes through dragTo, which waits for the drag threshold, rounds the
 * pointer, applies the grid and then lets nearby edges override it. An empty result means there is
 * nothing to apply. A Move must be closed with finish, because a baseline match switches on
 * drawing in another item.
 */
#include "layout/LayoutGesture.h"

#include "layoutitems/LayoutItemView.h"

#include <algorithm>
#include <cmath>

// Resets only the flags. The snapped item, the baseline item and the origin keep their values, so
// they mean something only alongside a set flag.
void LayoutSnapGuides::clearFlags()
{
    middleHorizontal = middleVertical = baselineToOther = false;
    leftEdgeToOther = rightEdgeToOther = topEdgeToOther = bottomEdgeToOther = false;
}

bool LayoutSnapGuides::anyFlag() const
{
    return middleHorizontal || middleVertical || baselineToOther || leftEdgeToOther ||
           rightEdgeToOther || topEdgeToOther || bottomEdgeToOther;
}

namespace LayoutGesture {

namespace {

double gestureCeil(double v)
{
    // Narrowing to float first drops tiny double noise, so 12.00000001 becomes 12 and not 13.
    return std::ceil(double(float(v)));
}

bool gestureNear(double a, double b)
{
    return std::fabs(a - b) <= kSnapDistance;
}

// Each axis is tested alone, so a diagonal drag starts when either axis reaches the threshold, not
// when the distance does.
bool gestureStarted(const QPointF& press, const QPointF& q)
{
    return std::fabs(q.x() - press.x()) >= kDragThreshold ||
           std::fabs(q.y() - press.y()) >= kDragThreshold;
}

// One snapping pass: the first target (in list order) that `matches`; null when none does.
template <class Matches>
const SnapTarget* gestureFirstMatch(const QList<SnapTarget>& targets, Matches matches)
{
    // The result points into the caller's list and is valid only while that list stays unchanged.
    for (const SnapTarget& target : targets) {
        if (matches(target.bounds))
            return &target;
    }
    return nullptr;
}

} // namespace

QPointF roundedUp(const QPointF& p)
{
    return {gestureCeil(p.x()), gestureCeil(p.y())};
}

QPointF constrainedPoint(const QPointF& p)
{
    const float step = float(kGridStep);
    auto onGrid = [step](double v) {
        // Halves go towards positive infinity: with a step of 8, 12 gives 16 and -12 gives -8.
        return double(step * std::floor(float(v) / step + 0.5f));
    };
    return {onGrid(p.x()), onGrid(p.y())};
}

// Tries the handles of selected items first, so a handle wins over the contents of an item that
// comes earlier in the list. Only then does it look for contents, where the first match in list
// order wins.
Hit itemUnderPoint(const QList<LayoutItemView*>& items, const QList<int>& selection,
                   const QPointF& point, bool wantHandle, const QList<QRectF>* drawingBounds)
{
    // Precomputed bounds are matched to items by index, so a list of another size is ignored and
    // each item is asked instead.
    const bool cached = drawingBounds && drawingBounds->size() == items.size();
    auto area = [&](int i) { return cached ? drawingBounds->at(i) : items.at(i)->drawingBounds(); };
    Hit last;
    for (int i = 0; i < items.size(); ++i) {
        LayoutItemView* item = items.at(i);
        if (!selection.contains(i) || !area(i).contains(point))
            continue;
        // With wantHandle the first handle in list order is returned; otherwise the last one found
        // is. Either way this pass fills in only the item and the handle, leaving the other
        // members of Hit at their defaults.
        if (const int handle = item->handleUnderPoint(point)) {
            Hit hit;
            hit.item = item;
            hit.handle = handle;
            if (wantHandle)
                return hit;
            last = hit;
        }
    }
    if (last.item)
        return last;
    for (int i = 0; i < items.size(); ++i) {
        if (!area(i).contains(point))
            continue;
        LayoutItemView* item = items.at(i);
        const bool selected = selection.contains(i);
        const int handle = selected ? item->handleUnderPoint(point) : 0;
        if (handle || item->isContentsUnderPoint(point))
            return {item, i, selected, handle};
    }
    return {};
}

// Position-locked items are left out. QRectF::intersects needs a shared area, so an item that only
// touches the rectangle is not picked, nor is anything when the rectangle has no width or height.
QList<int> indexesOfGraphicsIntersectingRect(const QList<LayoutItemView*>& items, const QRectF& rect)
{
    QList<int> indexes;
    for (int i = 0; i < items.size(); ++i) {
        if (!items.at(i)->isPositionLocked() && items.at(i)->drawingBounds().intersects(rect))
            indexes.append(i);
    }
    return indexes;
}

QList<int> toggledSelection(const QList<int>& base, const QList<int>& hits)
{
    QList<int> result = base;
    for (int index : hits) {
        // Membership is tested against base, not the changing result, so a repeated hit does not
        // toggle back: base {1, 2} with hits {2, 3, 3} gives {1, 3}.
        if (base.contains(index))
            result.removeAll(index);
        else if (!result.contains(index))
            result.append(index);
    }
    std::sort(result.begin(), result.end());
    return result;
}

// A plain press on an item already selected keeps the whole selection, so several items can be
// dragged together. On any other item it selects that item alone. The index is stored unchecked,
// so a miss has to be handled before calling.
QList<int> selectionAfterPress(const QList<int>& selection, int hitIndex, bool shift,
                               bool* keepsTracking)
{
    QList<int> result = selection;
    bool tracking = true;
    if (shift) {
        if (result.contains(hitIndex)) {
            result.removeAll(hitIndex);
            // The pressed item has just left the selection, so the caller is told not to go on
            // tracking a drag.
            tracking = false;
        } else {
            result.append(hitIndex);
        }
    } else if (!result.contains(hitIndex)) {
        result = {hitIndex};
    }
    std::sort(result.begin(), result.end());
    if (keepsTracking)
        *keepsTracking = tracking;
    return result;
}

QPointF nudgeDelta(double dx, double dy, bool shift)
{
    const double factor = shift ? kShiftNudgeFactor : 1;
    // Fractions go up, not away from zero: 0.5 becomes 1, but -0.5 becomes zero.
    return {std::ceil(dx * factor), std::ceil(dy * factor)};
}

QList<SnapTarget> snapTargets(const QList<LayoutItemView*>& all, const QList<LayoutItemView*>& selected)
{
    QList<SnapTarget> targets;
    targets.reserve(all.size());
    for (LayoutItemView* item : all) {
        // The -1 marks a baseline not yet asked for; Move::dragTo fills it in when it first needs
        // it.
        if (!selected.contains(item))
            targets.append({item, item->bounds(), -1});
    }
    return targets;
}

// --- Move ---

Move::Move(const QList<LayoutItemView*>& allItems, const QList<LayoutItemView*>& selectedItems,
           const QPointF& pressPoint, bool snapToGrid, bool snapToOthers)
    : m_others(snapTargets(allItems, selectedItems)), m_selected(selectedItems),
      m_press(roundedUp(pressPoint)), m_selectionBounds(LayoutItemView::boundsOfItems(selectedItems)), m_snapToGrid(snapToGrid),
      m_snapToOthers(snapToOthers)
{
    // The grab is the offset from the selection's top left to the press. It turns a pointer
    // position into a selection origin and back.
    m_grab = m_press - m_selectionBounds.topLeft();
    m_lastTarget = m_press;
    m_guides.clearFlags();
    m_guides.snappedToItemView = nullptr;
}

// Returns the step since the last reported target, not since the press, so the caller must apply
// every delta. With the selection's left at 100 and a press at 130, the grab is 30; a pointer at
// 150 puts the left at 120 and, without snapping, the first delta is 20.
std::optional<QPointF> Move::dragTo(const QPointF& pointer, const QRectF& v)
{
    const QPointF q = roundedUp(pointer);
    // Once started, the gesture stays started, even if the pointer returns to the press point.
    if (!m_started && !gestureStarted(m_press, q))
        return std::nullopt;
    m_started = true;
    const QSizeF s = m_selectionBounds.size();
    const QPointF g = m_grab;
    QPointF p = q - g;
    if (m_snapToGrid)
        p = roundedUp(constrainedPoint(p));

    // The page: its near edge, its centre (with a whole-point pointer), its far edge.
    QPointF t = p;
    bool verticalPageSnap = false;
    auto pageSnap = [](double pv, double extent, double grab, double minV, double midV, double maxV,
                       bool& middle, bool& snapped) {
        middle = false;
        snapped = true;
        if (gestureNear(minV, pv))
            return minV;
        const double half = std::ceil(extent / 2);
        if (std::fabs(midV - pv - half) <= kSnapDistance) {
            middle = true;
            // Rounding is done with the grab added, so the pointer target is whole even if the
            // origin is not. For a centre of 306, an extent of 101 and a grab of 10.5, half is 51
            // and 265.5 rounds to 266, giving an origin of 255.5.
            return std::ceil(midV + grab - half) - grab;
        }
        if (gestureNear(maxV, pv + extent))
            return maxV - extent;
        snapped = false;
        return pv;
    };
    bool horizontalPageSnap = false;
    t.setX(pageSnap(p.x(), s.width(), g.x(), v.left(), v.center().x(), v.right(),
                    m_guides.middleHorizontal, horizontalPageSnap));
    t.setY(pageSnap(p.y(), s.height(), g.y(), v.top(), v.center().y(), v.bottom(),
                    m_guides.middleVertical, verticalPageSnap));

    if (m_snapToOthers) {
        // Only the item lined up with shows its baseline, and only while it is.
        if (m_guides.baselineItemView)
            m_guides.baselineItemView->setIsDrawingBaseline(false);
        m_guides.baselineItemView = nullptr;
        // Baseline: one item alone, lined up with another's text.
        m_guides.baselineToOther = false;
        LayoutItemView* m = m_selected.size() == 1 ? m_selected.first() : nullptr;
        const double mBaseline = m ? m->baseline() : 0;
        // A vertical page snap takes precedence over baselines, and a baseline of zero or less
        // counts as none.
        if (!verticalPageSnap && m && mBaseline > 0) {
            for (SnapTarget& other : m_others) {
                // The loop takes targets by reference so that the baseline is stored and need not
                // be fetched again on later events.
                if (other.baseline < 0)
                    other.baseline = other.item->baseline();
                const double b = other.baseline;
                if (b <= 0 || !gestureNear(p.y() + mBaseline, other.bounds.y() + b))
                    continue;
                // Puts both baselines on one line: another item at 200 with baseline 15 and a
                // moving baseline of 12 give 203. The field shifts below cancel out when both
                // items are fields.
                double ty = other.bounds.y() + b - mBaseline;
                // Field values sit 5 points lower in their box than a text object's first line.
                if (other.item->isFieldItem())
                    ty -= 5;
                if (m->isFieldItem())
                    ty += 5;
                t.setY(ty);
                // The guide's origin is separate from the item's position, so these offsets do not
                // move the item. Two text objects with a top of 203 and a baseline of 12 give 203
                // + 12 + 8 = 223.
                double origin = ty + mBaseline;
                if (m->isFieldItem() && other.item->isFieldItem())
                    origin += 1;
                if (!m->isFieldItem())
                    origin += 8;
                m_guides.snappedToOriginY = origin;
                m_guides.baselineToOther = true;
                m_guides.snappedToItemView = other.item;
                m_guides.baselineItemView = other.item;
                other.item->setIsDrawingBaseline(true);
                break;
            }
        }
        // Edges: a later pass overrides an earlier one.
        if (const SnapTarget* i = gestureFirstMatch(m_others, [&](const QRectF& r) { return gestureNear(p.x(), r.left()); })) {
            t.setX(i->bounds.left());
            m_guides.snappedToItemView = i->item;
            m_guides.leftEdgeToOther = true;
        } else {
            m_guides.leftEdgeToOther = false;
        }
        // Tests the unsnapped p again, not t, so the left and right flags can both be set; x then
        // follows the right edge.
        if (const SnapTarget* i = gestureFirstMatch(m_others, [&](const QRectF& r) {
                return gestureNear(p.x() + s.width(), r.right());
            })) {
            t.setX(i->bounds.right() - s.width());
            m_guides.snappedToItemView = i->item;
            m_guides.rightEdgeToOther = true;
        } else {
            m_guides.rightEdgeToOther = false;
        }
        m_guides.topEdgeToOther = m_guides.bottomEdgeToOther = false;
        // A baseline match keeps its y, so the top and bottom edges are tried only without one.
        if (!m_guides.baselineToOther) {
            if (const SnapTarget* i = gestureFirstMatch(m_others, [&](const QRectF& r) { return gestureNear(p.y(), r.top()); })) {
                t.setY(i->bounds.top());
                m_guides.snappedToItemView = i->item;
                m_guides.topEdgeToOther = true;
            }
            if (const SnapTarget* i = gestureFirstMatch(m_others, [&](const QRectF& r) {
                    return gestureNear(p.y() + s.height(), r.bottom());
                })) {
                t.setY(i->bounds.bottom() - s.height());
                m_guides.snappedToItemView = i->item;
                m_guides.bottomEdgeToOther = true;
            }
        }
    }

    // The selection stops at the page's edges; one wider than the page keeps its near edge.
    t.setX(std::max(v.left(), std::min(t.x(), v.right() - s.width())));
    t.setY(std::max(v.top(), std::min(t.y(), v.bottom() - s.height())));

    // Back in pointer terms, to compare with the last target. While a snap holds the selection
    // still, the two are equal and nothing is reported.
    const QPointF target = t + g;
    if (target == m_lastTarget)
        return std::nullopt;
    const QPointF delta = target - m_lastTarget;
    m_lastTarget = target;
    m_moved = true;
    return delta;
}

void Move::finish()
{
    if (m_started)
        m_guides.clearFlags();
    // Runs even for a drag that never started. Without it the other item would go on drawing its
    // baseline after the gesture.
    if (m_guides.baselineItemView)
        m_guides.baselineItemView->setIsDrawingBaseline(false);
    m_guides.baselineItemView = nullptr;
}

// --- Resize ---

Resize::Resize(const QList<LayoutItemView*>& allItems, const QList<LayoutItemView*>& selectedItems,
               const QPointF& pressPoint, bool snapToGrid, bool snapToOthers)
    : m_others(snapTargets(allItems, selectedItems)), m_press(roundedUp(pressPoint)),
      m_lastTarget(m_press), m_snapToGrid(snapToGrid), m_snapToOthers(snapToOthers)
{
    m_guides.clearFlags();
}

// Unlike Move::dragTo, this returns the absolute point for the dragged handle, not a delta, and
// does not limit it to the page.
std::optional<QPointF> Resize::dragTo(const QPointF& pointer)
{
    QPointF q = roundedUp(pointer);
    if (!m_started && !gestureStarted(m_press, q))
        return std::nullopt;
    m_started = true;
    if (m_snapToGrid)
        q = roundedUp(constrainedPoint(q));
    QPointF target = q;
    if (m_snapToOthers) {
        double x = q.x(), y = q.y();
        struct Pass
        {
            double* value;
            bool* flag;
            bool leading; // the left or top edge; else the right or bottom
            bool horizontal;
        };
        // Passes on the same axis share one value, so a later pass tests what an earlier one left.
        // With a snap distance of 4, x = 100 snaps to a left edge at 103 and then to a right edge
        // at 105, which 100 alone would not reach.
        const Pass passes[] = {{&x, &m_guides.leftEdgeToOther, true, true},
                               {&x, &m_guides.rightEdgeToOther, false, true},
                               {&y, &m_guides.topEdgeToOther, true, false},
                               {&y, &m_guides.bottomEdgeToOther, false, false}};
        for (const Pass& pass : passes) {
            auto edge = [&pass](const QRectF& r) {
                return pass.horizontal ? (pass.leading ? r.left() : r.right())
                                       : (pass.leading ? r.top() : r.bottom());
            };
            const SnapTarget* match =
                gestureFirstMatch(m_others, [&](const QRectF& r) { return gestureNear(*pass.value, edge(r)); });
            *pass.flag = match != nullptr;
            if (match) {
                *pass.value = edge(match->bounds);
                m_guides.snappedToItemView = match->item;
            }
        }
        target = {x, y};
    }
    if (target == m_lastTarget)
        return std::nullopt;
    m_lastTarget = target;
    m_changed = true;
    return target;
}

} // namespace LayoutGesture
