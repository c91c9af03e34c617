#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include <optional>

class LayoutItemView;

// What the canvas shows while a move or resize snaps: the yellow page-centre guides and the red
// guides to the item snapped to.
struct LayoutSnapGuides
{
    bool middleHorizontal = false;
    bool middleVertical = false;
    bool baselineToOther = false;
    bool leftEdgeToOther = false;
    bool rightEdgeToOther = false;
    bool topEdgeToOther = false;
    bool bottomEdgeToOther = false;
    QPointer<LayoutItemView> snappedToItemView;
    // The item whose text line the moved item is lined up with; it draws its baseline until
    // the snap lets go. Kept apart from `snappedToItemView`, which an edge snap may take over.
    QPointer<LayoutItemView> baselineItemView;
    double snappedToOriginY = 0;

    // The seven flags off; the item snapped to stays.
    void clearFlags();
    bool anyFlag() const;
};

// The geometry of the designer's pointer and key gestures, free of widgets so every rule is
// tested without a display: hit tests, the rubber band, the grid, snapping while moving and
// resizing, and nudges. Page points, y down. The canvas feeds it press, move and release and
// applies what it answers; a gesture never touches the store.
namespace LayoutGesture {

inline constexpr double kGridStep = 10;
inline constexpr double kDragThreshold = 2;
inline constexpr double kSnapDistance = 6;
inline constexpr double kNudge = 1;
inline constexpr double kShiftNudgeFactor = 10;

// Each coordinate taken as a single-precision number and rounded towards positive infinity: the
// whole points every pointer position is reduced to.
QPointF roundedUp(const QPointF& point);
// The nearest point of the 10-point grid, a half rounding up, in single precision.
QPointF constrainedPoint(const QPointF& point);

struct Hit
{
    LayoutItemView* item = nullptr;
    int index = -1;        // only for a contents hit
    bool isSelected = false; // only for a contents hit
    int handle = 0;        // 0: on no handle
};
// The item under `point` in list order (front-most first): a handle of a selected item first,
// then contents. With `wantHandle` the first handle hit is answered; without it the last.
// `drawingBounds`, when given, are the items' drawing bounds in list order (a host's cache),
// read instead of asking every item.
Hit itemUnderPoint(const QList<LayoutItemView*>& items, const QList<int>& selection,
                   const QPointF& point, bool wantHandle = true,
                   const QList<QRectF>* drawingBounds = nullptr);
// The unlocked items whose drawing bounds meet `rect`.
QList<int> indexesOfGraphicsIntersectingRect(const QList<LayoutItemView*>& items, const QRectF& rect);
// The rubber band's selection: `base` with every index of `hits` toggled, sorted.
QList<int> toggledSelection(const QList<int>& base, const QList<int>& hits);
// A press's change of the selection on a contents hit (shift toggles; a plain press on an
// unselected item selects it alone). `keepsTracking` is false when a shift-press deselected it.
QList<int> selectionAfterPress(const QList<int>& selection, int hitIndex, bool shift,
                               bool* keepsTracking = nullptr);
// The arrow-key step: ×10 with shift, rounded up to whole points.
QPointF nudgeDelta(double dx, double dy, bool shift);

// The items a gesture snaps to: those not selected, in list order, with their bounds taken at
// the press (they do not move while it runs).
struct SnapTarget
{
    LayoutItemView* item = nullptr;
    QRectF bounds;
    double baseline = -1; // measured on first use
};
QList<SnapTarget> snapTargets(const QList<LayoutItemView*>& all, const QList<LayoutItemView*>& selected);

// Dragging the selection. Made at the press with the selected items (combined bounds taken
// once) and every item of the layout in list order for snapping.
class Move
{
public:
    Move(const QList<LayoutItemView*>& allItems, const QList<LayoutItemView*>& selectedItems,
         const QPointF& pressPoint, bool snapToGrid, bool snapToOthers);

    // The pointer moved to `pointer`; `canvas` is the page's bounds now. Answers the translation
    // to apply to the selection, or none when the target did not change (or the drag has not
    // started).
    std::optional<QPointF> dragTo(const QPointF& pointer, const QRectF& canvas);

    bool hasStarted() const { return m_started; }
    bool hasMoved() const { return m_moved; }
    const LayoutSnapGuides& guides() const { return m_guides; }
    // The selection's bounds at the last target, for the ruler echo.
    QRectF targetBounds() const { return QRectF(m_lastTarget - m_grab, m_selectionBounds.size()); }
    QRectF selectionBounds() const { return m_selectionBounds; }
    // Ends the drag: flags off and the baseline mark taken from the item lined up with.
    void finish();

private:
    QList<SnapTarget> m_others;
    QList<LayoutItemView*> m_selected;
    QPointF m_press;
    QRectF m_selectionBounds;
    QPointF m_grab;
    QPointF m_lastTarget;
    LayoutSnapGuides m_guides;
    bool m_snapToGrid;
    bool m_snapToOthers;
    bool m_started = false;
    bool m_moved = false;
};

// Dragging one handle of one item; items snap the pointer itself, by their edges only.
class Resize
{
public:
    Resize(const QList<LayoutItemView*>& allItems, const QList<LayoutItemView*>& selectedItems,
           const QPointF& pressPoint, bool snapToGrid, bool snapToOthers);

    // The target of the handle for a pointer at `pointer`, or none when unchanged or not started.
    std::optional<QPointF> dragTo(const QPointF& pointer);

    bool hasStarted() const { return m_started; }
    bool hasChanged() const { return m_changed; }
    const LayoutSnapGuides& guides() const { return m_guides; }
    void finish() { m_guides.clearFlags(); }

private:
    QList<SnapTarget> m_others;
    QPointF m_press;
    QPointF m_lastTarget;
    LayoutSnapGuides m_guides;
    bool m_snapToGrid;
    bool m_snapToOthers;
    bool m_started = false;
    bool m_changed = false;
};

} // namespace LayoutGesture
