// The canvas's pointer: picking items, the rubber band, moving with snapping and ruler echo,
// resizing by a handle. Each gesture runs over press, move and release; what it changes is one
// undo step, saved when the button goes up. The geometry is LayoutGesture's.
#include "layout/LayoutDisplayView.h"

#include <QtWidgets/QAbstractButton>

#include "base/QVDatabaseDocument.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutRuler.h"
#include "layout/LayoutUndoRecorder.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/ButtonLayoutItem.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVStarRating.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractButton>

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <chrono>

namespace LG = LayoutGesture;

LG::Hit LayoutDisplayView::itemUnderPoint(const QPointF& page, bool wantHandle) const
{
    // The drawing bounds the canvas keeps up to date from the items' changes, not asked afresh.
    const QList<LayoutItemView*> items = m_items->rawItems();
    // One area for each item, in the order of items, because both lists go on together and are
    // matched by position. An item without a cached area is asked for its own, so the lists keep
    // the same length.
    QList<QRectF> areas;
    areas.reserve(items.size());
    for (LayoutItemView* item : items) {
        const auto cached = m_lastDrawingBounds.constFind(item);
        areas.append(cached != m_lastDrawingBounds.constEnd() ? *cached : item->drawingBounds());
    }
    return LG::itemUnderPoint(items, selectionIndexes(), page, wantHandle, &areas);
}

// The answer holds positions in rawItems(), the same numbering the marquee base uses, so trackTo
// can combine the two lists directly.
QList<int> LayoutDisplayView::indexesOfGraphicsIntersectingRect(const QRectF& rect) const
{
    return LG::indexesOfGraphicsIntersectingRect(m_items->rawItems(), rect);
}

bool LayoutDisplayView::readSnapSetting(const QString& key, bool fallback) const
{
    const auto defaults = m_document ? m_document->documentDefaults() : nullptr;
    // A stored false must stay apart from a missing value. With fallback true, as for snapping to
    // other items, a stored false gives false, while no document, no defaults or no stored value
    // gives true.
    if (!defaults || !defaults->objectForKey(key).isValid())
        return fallback;
    return defaults->boolForKey(key);
}

void LayoutDisplayView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF page = m_transform.widgetToPage(event->position());
    if (!m_designMode && event->button() == Qt::LeftButton) {
        // Record mode: a click on a field puts the keyboard in it; elsewhere it is the paper's.
        for (int i = 0; i < m_items->count(); ++i) {
            // The first item in list order whose contents hold the point decides. If it can't take
            // the click, the loop ends and the event is ignored; items after it are not tried.
            if (m_items->at(i)->isContentsUnderPoint(page)) {
                // A button runs its script while the record may be edited.
                if (auto* button = qobject_cast<ButtonLayoutItem*>(m_items->at(i))) {
                    if (button->isEditable()) {
                        // The open editor is closed before the script starts, and the handler
                        // returns right after it, so nothing here touches an item once the script
                        // has run.
                        stopEditing();
                        button->runScript();
                        return;
                    }
                    break;
                }
                if (focusFieldItem(m_items->at(i))) {
                    // A control made by this click (a check box, stars, a button) takes the
                    // click too.
                    QWidget* control = m_items->at(i)->primaryControl();
                    // The control is asked for only after focusFieldItem() has succeeded, since
                    // that call may be what creates it. Its geometry is in canvas coordinates, as
                    // is this point.
                    const QPoint at = event->position().toPoint();
                    if (control && control->geometry().contains(at)) {
                        // childAt() is null when the point lies on the control itself and not on
                        // one of its children, hence the fallback to the control on the next line.
                        QWidget* under = control->childAt(control->mapFrom(this, at));
                        if (auto* button = qobject_cast<QAbstractButton*>(under ? under : control)) {
                            button->click();
                        } else if (auto* popup = qobject_cast<QComboBox*>(control);
                                   qobject_cast<QVStarRating*>(control) || (popup && !popup->isEditable())) {
                            // Stars take the whole click; a pop-up opens its list on the press,
                            // and the list then takes the button's release itself.
                            const QPointF local = control->mapFrom(this, event->position());
                            // The position is in the control's own coordinates, while the global
                            // one stays as it came. The second button argument is the state after
                            // the event: left held for the press, none for the release below.
                            QMouseEvent press(QEvent::MouseButtonPress, local, event->globalPosition(),
                                              Qt::LeftButton, Qt::LeftButton, event->modifiers());
                            // sendEvent() delivers at once and doesn't take ownership, so the
                            // event may live on the stack.
                            QCoreApplication::sendEvent(control, &press);
                            if (!popup) {
                                QMouseEvent release(QEvent::MouseButtonRelease, local, event->globalPosition(),
                                                    Qt::LeftButton, Qt::NoButton, event->modifiers());
                                QCoreApplication::sendEvent(control, &release);
                            }
                        }
                    } else if (auto* button = qobject_cast<QAbstractButton*>(childAt(at));
                               button && button->isEnabled()) {
                        button->click();
                    }
                    return;
                }
                break;
            }
        }
        // Ignoring the press lets Qt offer it to the parent widget; the returns above leave it
        // accepted.
        event->ignore();
        return;
    }
    // Left presses in record mode have all returned by now, so this passes on the other buttons,
    // and also a left press that comes while a gesture is still running, which must not start a
    // second one.
    if (!m_designMode || event->button() != Qt::LeftButton || isTracking()) {
        QVBaseView::mousePressEvent(event);
        return;
    }
    stopEditing();
    setFocus(Qt::MouseFocusReason);
    // A tab-order badge opens its popover.
    if (m_showTabOrders) {
        for (const auto& item : m_items->items()) {
            auto* field = qobject_cast<TextFieldLayoutItem*>(item.get());
            // Badges are tested before the creation tool and before picking, so a press on one
            // neither draws a new item nor changes the selection. Badge rectangles are in page
            // coordinates, like the point.
            if (field && tabOrderBadgeRect(*field).contains(page)) {
                field->tabButtonAction(this, event->globalPosition().toPoint());
                return;
            }
        }
    }
    if (!m_selectedGraphicClass.isEmpty()) {
        // The release handler compares its position with this one. Recording the press here lets a
        // click without movement finish without an extra tracking step.
        m_lastWidgetPoint = event->position();
        m_lastModifiers = event->modifiers();
        beginCreatingItem(m_selectedGraphicClass, page);
        return;
    }
    selectAndTrackMouse(event);
}

void LayoutDisplayView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press. Passing it on as a press keeps quick
    // clicks working in record mode, for instance two in a row on a check box.
    if (!m_designMode || event->button() != Qt::LeftButton || isTracking()) {
        mousePressEvent(event);
        return;
    }
    stopEditing();
    setFocus(Qt::MouseFocusReason);
    const QPointF page = m_transform.widgetToPage(event->position());
    // Handles are left out of the search: a double click that lands on one still opens the item
    // for editing and doesn't start a resize.
    if (LayoutItemView* item = itemUnderPoint(page, false).item) {
        startEditingItem(item);
        return;
    }
    selectAndTrackMouse(event);
}

// Turns a press into one of four gestures: marquee, resize, move or consume. Moves then go through
// trackTo() and the release through finishGesture(). Resize and move open an undo group here, so
// each way out of them has to end it.
void LayoutDisplayView::selectAndTrackMouse(QMouseEvent* event)
{
    const QPointF page = m_transform.widgetToPage(event->position());
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    m_pressPage = page;
    m_lastWidgetPoint = event->position();
    m_lastModifiers = event->modifiers();
    const LG::Hit hit = itemUnderPoint(page, true);
    if (!hit.item || hit.item->isPositionLocked()) {
        // Empty space or a locked item: the rubber band, against the selection left now.
        if (!shift)
            changeSelectionIndexes({});
        // This base stays fixed for the whole drag. Each step works out the selection from it and
        // the current band, not from the step before, so a band that shrinks lets go of the items
        // it had reached.
        m_marqueeBase = selectionIndexes();
        m_gesture = GestureKind::Marquee;
        return;
    }
    const QList<LayoutItemView*> all = m_items->rawItems();
    // A handle of 0 means none was hit. This test comes before the selection is changed, so
    // pressing a handle leaves the selection as it is.
    if (hit.handle) {
        m_resizeItem = hit.item;
        m_resizeHandle = hit.handle;
        m_resize = std::make_unique<LG::Resize>(all, selectedItems(), page,
                                                readSnapSetting(QStringLiteral("snap-to-grid-enabled"), false),
                                                readSnapSetting(QStringLiteral("snap-to-others-enabled"), true));
        hit.item->setOldMousePoint(QPointF(0, 0));
        // The group has to be open before the first drag step, because a resize changes the item's
        // bounds while the pointer moves. finishResize() closes it.
        m_undo->beginGesture();
        if (m_horizontalRuler && m_horizontalRuler->isVisible())
            beginEchoingMoveToRulers(hit.item->bounds());
        setSnapGuides(m_resize->guides());
        m_gesture = GestureKind::Resize;
        return;
    }
    bool tracking = true;
    changeSelectionIndexes(LG::selectionAfterPress(selectionIndexes(), hit.index, shift, &tracking));
    if (!tracking) {
        // The press has done its work by changing the selection. Consume takes the following moves
        // and the release without dragging anything.
        m_gesture = GestureKind::Consume;
        return;
    }
    // Read after the selection change, so an item picked by this very press is carried too.
    const QList<LayoutItemView*> selected = selectedItems();
    m_move = std::make_unique<LG::Move>(all, selected, page,
                                        readSnapSetting(QStringLiteral("snap-to-grid-enabled"), false),
                                        readSnapSetting(QStringLiteral("snap-to-others-enabled"), true));
    m_undo->beginGesture();
    // From here to the release the items keep their old bounds, and only the carried copies move.
    // The undo group opened above gets its changes when putDownCarried() sets the new bounds.
    beginCarrying(selected);
    if (m_horizontalRuler && m_horizontalRuler->isVisible())
        beginEchoingMoveToRulers(m_move->selectionBounds());
    SnapGuides cleared = m_move->guides();
    setSnapGuides(cleared);
    m_gesture = GestureKind::Move;
}

void LayoutDisplayView::mouseMoveEvent(QMouseEvent* event)
{
    if (isTracking()) {
        m_lastWidgetPoint = event->position();
        m_lastModifiers = event->modifiers();
        trackTo(event->position(), event->modifiers());
        return;
    }
    Qt::CursorShape shape = m_designMode ? m_toolCursor : Qt::ArrowCursor;
    if (m_designMode && m_selectedGraphicClass.isEmpty()) {
        const QPointF page = m_transform.widgetToPage(event->position());
        // Only selected, unlocked items offer a resize cursor. This matches the press, where a
        // locked item starts the rubber band even if one of its handles is hit.
        for (LayoutItemView* item : selectedItems()) {
            if (item->isPositionLocked())
                continue;
            if (const int handle = item->handleUnderPoint(page)) {
                shape = LayoutItemView::cursorForHandle(handle);
                break;
            }
        }
    }
    setCursor(shape);
    QVBaseView::mouseMoveEvent(event);
}

// One step of the running gesture. It is called for pointer moves, for a release at a new place
// and by the autoscroll timer, so it must not rely on a mouse event.
void LayoutDisplayView::trackTo(const QPointF& widgetPoint, Qt::KeyboardModifiers modifiers)
{
    autoscrollTo(widgetPoint);
    const QPointF page = m_transform.widgetToPage(widgetPoint);
    switch (m_gesture) {
    case GestureKind::Marquee: {
        // Dragging up or left would give a negative size. From a press at (100, 80) to (40, 30),
        // normalizing gives a band at (40, 30) that is 60 wide and 50 high.
        const QRectF band = QRectF(m_pressPage, page).normalized();
        if (band == m_marquee)
            return;
        setMarqueeSelectionBounds(band);
        changeSelectionIndexes(LG::toggledSelection(m_marqueeBase, indexesOfGraphicsIntersectingRect(band)));
        return;
    }
    case GestureKind::Move: {
        const auto delta = m_move->dragTo(page, QRectF(QPointF(0, 0), pageSize()));
        // The guides are passed on while one shows, as it may have shifted, and once more when the
        // last goes out. With none before and none now, there is nothing to redraw.
        if (m_move->guides().anyFlag() != m_guides.anyFlag() || m_move->guides().anyFlag())
            setSnapGuides(m_move->guides());
        if (!delta)
            return;
        // The delta is the step since the last one, not the distance from the press: carryBy()
        // adds it to the place already reached, so steps of 3 and 2 end 5 points away.
        carryBy(*delta);
        if (!m_rulerEchoedBounds.isNull())
            continueEchoingMoveToRulers(m_move->targetBounds());
        return;
    }
    case GestureKind::Resize: {
        const auto target = m_resize->dragTo(page);
        setSnapGuides(m_resize->guides());
        if (!target || !m_resizeItem)
            return;
        // The item answers with the handle that the next step has to continue from, so the result
        // replaces the stored one.
        m_resizeHandle = m_resizeItem->resizeByMovingHandle(m_resizeHandle, modifiers, *target);
        if (!m_rulerEchoedBounds.isNull())
            continueEchoingMoveToRulers(m_resizeItem->bounds());
        update();
        return;
    }
    case GestureKind::Consume:
    case GestureKind::None:
        return;
    }
}

void LayoutDisplayView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isTracking()) {
        QVBaseView::mouseReleaseEvent(event);
        return;
    }
    // The button can go up at a point no move event has reported. That last step is applied first,
    // so the items end where the pointer was released.
    if (event->position() != m_lastWidgetPoint)
        trackTo(event->position(), event->modifiers());
    finishGesture();
}

void LayoutDisplayView::finishGesture()
{
    m_autoscroll.cancel();
    const GestureKind kind = m_gesture;
    // The gesture is cleared before its finisher runs. Code that comes back to the canvas while
    // the finisher notifies, saves or reports then finds no drag under way.
    m_gesture = GestureKind::None;
    switch (kind) {
    case GestureKind::Marquee:
        setMarqueeSelectionBounds(QRectF());
        break;
    case GestureKind::Move:
        finishMove();
        break;
    case GestureKind::Resize:
        finishResize();
        break;
    case GestureKind::Consume:
    case GestureKind::None:
        break;
    }
    update();
}

void LayoutDisplayView::postItemsMovedIfScreenLayout()
{
    // The pane fits a screen layout's page to its items; paper does not follow them.
    if (m_layout && m_layout->layoutTarget() == u"screen" && m_document)
        qv::NotificationCenter::defaultCenter().post(QVLayoutNotifications::layoutItemsMoved,
                                                     static_cast<QObject*>(m_document.data()));
}

// --- Carrying the selection ---

QTransform LayoutDisplayView::CarriedItem::shownFromStored() const
{
    // The step written last acts first: to the origin, scale, then out to the new place. With
    // start (10, 20) sized 100 by 50 and now (30, 25) sized 110 by 50, the point (60, 45) becomes
    // (50, 25), then (55, 25), then (85, 50), the middle of both rectangles. A start without width
    // or height is only moved, which avoids dividing by zero.
    QTransform t = QTransform::fromTranslate(now.x(), now.y());
    // Whole-point fields may gain or lose a fraction of a point of size on the way.
    if (now.size() != start.size() && start.width() > 0 && start.height() > 0)
        t.scale(now.width() / start.width(), now.height() / start.height());
    t.translate(-start.x(), -start.y());
    return t;
}

// While a move is under way the item still reports its old bounds, and the place to show is in its
// carried row. A null item gives an empty rectangle.
QRectF LayoutDisplayView::displayedBounds(const LayoutItemView* item) const
{
    if (!m_carried.isEmpty()) {
        const auto row = m_carriedRows.constFind(item);
        if (row != m_carriedRows.constEnd())
            return m_carried.at(*row).now;
    }
    return item ? item->bounds() : QRectF();
}

QRectF LayoutDisplayView::shownDrawingBounds(const LayoutItemView* item) const
{
    const auto cached = m_lastDrawingBounds.constFind(item);
    const QRectF area = cached != m_lastDrawingBounds.constEnd() ? *cached : item->drawingBounds();
    if (m_carried.isEmpty())
        return area;
    const auto row = m_carriedRows.constFind(item);
    if (row == m_carriedRows.constEnd())
        return area;
    // Drawing bounds keep a fixed margin around the bounds: they follow the bounds' edges.
    const CarriedItem& carried = m_carried.at(*row);
    // With bounds (10, 20) sized 100 by 50 and a drawing area (8, 18) sized 104 by 54, carrying to
    // (30, 25) sized 110 by 50 gives (28, 23) sized 114 by 54: the margin of 2 stays.
    return QRectF(area.topLeft() + (carried.now.topLeft() - carried.start.topLeft()),
                  area.size() + (carried.now.size() - carried.start.size()));
}

void LayoutDisplayView::beginCarrying(const QList<LayoutItemView*>& items)
{
    forgetDragLayers();
    m_carried.clear();
    m_carriedRows.clear();
    for (LayoutItemView* item : items) {
        // Locked items stay where they are, selected or not.
        if (item->isPositionLocked())
            continue;
        const QRectF bounds = item->bounds();
        // The row number is taken before the append, so the size is the index the new entry is
        // about to get. Both containers have to be filled and cleared together.
        m_carriedRows.insert(item, m_carried.size());
        m_carried.append({item, bounds, bounds});
    }
}

void LayoutDisplayView::carryBy(const QPointF& delta)
{
    for (CarriedItem& carried : m_carried) {
        // A row whose item is null is skipped, not removed, since removing it would shift the row
        // numbers held in m_carriedRows.
        if (!carried.item)
            continue;
        // Taken before the carried place changes, so the repaint covers both the area left and the
        // area reached.
        const QRectF before = shownDrawingBounds(carried.item);
        carried.now = carried.item->boundsAfterSetting(carried.now.translated(delta));
        // The rest of the page is as it was: the drag's layers still hold.
        updatePageRect(before.united(shownDrawingBounds(carried.item)));
    }
}

void LayoutDisplayView::putDownCarried()
{
    // The carried state is emptied before the bounds are set. Whatever asks for displayed bounds
    // during setBounds() then gets the item's own, and the loop runs over a list nobody else can
    // change.
    const QList<CarriedItem> carried = std::exchange(m_carried, {});
    m_carriedRows.clear();
    forgetDragLayers();
    for (const CarriedItem& c : carried) {
        if (c.item && c.now != c.start)
            c.item->setBounds(c.now);
    }
}

void LayoutDisplayView::dropCarried()
{
    for (const CarriedItem& c : std::as_const(m_carried)) {
        // The areas have to be read before the rows are cleared; afterwards the lookup would give
        // the old place and not the one the item was last shown at.
        if (c.item)
            invalidatePageRect(shownDrawingBounds(c.item));
    }
    m_carried.clear();
    m_carriedRows.clear();
    forgetDragLayers();
}

void LayoutDisplayView::cancelMove()
{
    m_autoscroll.cancel();
    // No setBounds() was called during the drag, so dropping the carried copies is enough to bring
    // the items back, with nothing to undo.
    dropCarried();
    // m_move is empty from here on, and the Move case of trackTo() uses it unchecked. The gesture
    // therefore has to leave Move before this method returns.
    if (std::unique_ptr<LG::Move> move = std::move(m_move)) {
        move->finish();
        SnapGuides guides = move->guides();
        guides.clearFlags();
        setSnapGuides(guides);
    }
    if (!m_rulerEchoedBounds.isNull())
        stopEchoingMoveToRulers();
    m_undo->endGesture();
    // The button is still down: the rest of the drag does nothing.
    m_gesture = GestureKind::Consume;
    update();
}

void LayoutDisplayView::finishMove()
{
    std::unique_ptr<LG::Move> move = std::move(m_move);
    if (!m_rulerEchoedBounds.isNull())
        stopEchoingMoveToRulers();
    // The models hear of the move once, inside the gesture's undo group.
    putDownCarried();
    if (!move) {
        m_undo->endGesture();
        return;
    }
    const bool started = move->hasStarted();
    const bool moved = move->hasMoved();
    move->finish();
    setSnapGuides(move->guides());
    // A press that never became a drag ends the group without a name, a notification or a save.
    if (!started) {
        m_undo->endGesture();
        return;
    }
    postItemsMovedIfScreenLayout();
    if (!moved) {
        m_undo->endGesture();
        return;
    }
    m_undo->setActionName(qv::localized("Move", "UndoStrings"));
    // The moved items are stored together or not at all.
    QVError error;
    const bool saved = saveItems(selectedItems(), &error);
    // The group is closed before the failure is handled, because the undo below can only take back
    // a step that is already on the stack.
    m_undo->endGesture();
    if (saved)
        return;
    // The store kept the old places: the items go back there, so screen and store agree.
    reportFailure(qv::localized("The moved items could not be saved."), error);
    // The name is compared so that a step of another kind is left alone if this move put nothing
    // on the stack. Both sides go through the same localized text, so the test holds in every
    // language.
    if (QUndoStack* stack = undoStack(); stack && stack->canUndo() &&
                                         stack->undoText() == qv::localized("Move", "UndoStrings"))
        stack->undo();
}

void LayoutDisplayView::finishResize()
{
    // The release of an item being created ends up here as well. It returns before the clean-up
    // below, which is for resizing an existing item.
    if (m_creatingItem) {
        setSnapGuides({});
        finishCreatingItem();
        return;
    }
    std::unique_ptr<LG::Resize> resize = std::move(m_resize);
    setCursor(Qt::ArrowCursor);
    if (!m_rulerEchoedBounds.isNull())
        stopEchoingMoveToRulers();
    if (resize && resize->hasStarted()) {
        resize->finish();
        setSnapGuides(resize->guides());
        if (resize->hasChanged()) {
            postItemsMovedIfScreenLayout();
            m_undo->setActionName(qv::localized("Resize", "UndoStrings"));
            QVError error;
            if (!saveAllItems(&error))
                reportFailure(qv::localized("The resized item could not be saved."), error);
        }
    }
    m_resizeItem = nullptr;
    m_resizeHandle = 0;
    // Reached whether or not the drag started, changed something or could be saved, so the group
    // opened by the press on a handle is closed in each of these cases.
    m_undo->endGesture();
}

// --- Autoscroll ---

void LayoutDisplayView::autoscrollTo(const QPointF& widgetPoint)
{
    QScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    if (!area)
        return;
    QWidget* viewport = area->viewport();
    const QPoint inViewport = mapTo(viewport, widgetPoint.toPoint());
    // Back inside the visible part, a waiting scroll step is dropped, so the page stops at once.
    if (viewport->rect().contains(inViewport)) {
        m_autoscroll.cancel();
        return;
    }
    // ensureVisible() doesn't say whether it scrolled, so the scroll bars are compared before and
    // after. In a viewport 300 high at scroll value 0, a point at 320 with the margin of 10
    // scrolls to 30. At the end of the page the values stay equal and no further step is
    // scheduled.
    const int hBefore = area->horizontalScrollBar()->value();
    const int vBefore = area->verticalScrollBar()->value();
    const QPoint inContent = mapTo(area->widget(), widgetPoint.toPoint());
    area->ensureVisible(inContent.x(), inContent.y(), 10, 10);
    const bool scrolled = hBefore != area->horizontalScrollBar()->value() ||
                          vBefore != area->verticalScrollBar()->value();
    if (scrolled)
        scheduleAutoscroll();
}

void LayoutDisplayView::scheduleAutoscroll()
{
    if (m_autoscroll.isPending())
        return;
    // While the pointer rests outside, the page keeps scrolling under it.
    const QPoint global = mapToGlobal(m_lastWidgetPoint.toPoint());
    m_autoscroll = qv::after(std::chrono::milliseconds(50), this, [this, global] {
        if (!isTracking())
            return;
        // The point stays fixed on the screen while the page slides under it, so after a scroll of
        // 30 it lies 30 further along the canvas. trackTo() then scrolls and schedules again,
        // until the gesture ends, the point is inside the viewport or the page can't scroll
        // further.
        m_lastWidgetPoint = mapFromGlobal(QPointF(global));
        trackTo(m_lastWidgetPoint, m_lastModifiers);
    });
}
