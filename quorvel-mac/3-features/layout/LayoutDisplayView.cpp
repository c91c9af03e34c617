#include "layout/LayoutDisplayView.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "layout/LayoutRuler.h"
#include "layout/LayoutUndoRecorder.h"
#include "layoutitems/LayoutNotifications.h"
#include "base/DocumentWindow.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"
#include "model/QVModelNotifications.h"
#include "model/QVPasteboard.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QUndoStack>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <algorithm>

namespace LN = QVLayoutNotifications;

LayoutDisplayView::LayoutDisplayView(QWidget* parent) : QVBaseView(parent)
{
    setObjectName(QStringLiteral("layoutDisplayView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent, m_paintsPaper);
    m_items = new LayoutItemViewList(this);
    m_selectionModel = new QItemSelectionModel(m_items, this);
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this,
            &LayoutDisplayView::selectionDidChange);
    // Rows that move or go change the selection without always saying so.
    const auto forgetSelectedRows = [this] { m_selectedRowsCurrent = false; };
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this, forgetSelectedRows);
    connect(m_selectionModel, &QItemSelectionModel::modelChanged, this, forgetSelectedRows);
    connect(m_items, &QAbstractItemModel::rowsInserted, this, forgetSelectedRows);
    connect(m_items, &QAbstractItemModel::rowsRemoved, this, forgetSelectedRows);
    connect(m_items, &QAbstractItemModel::rowsMoved, this, forgetSelectedRows);
    connect(m_items, &QAbstractItemModel::layoutChanged, this, forgetSelectedRows);
    connect(m_items, &QAbstractItemModel::modelReset, this, forgetSelectedRows);
    connect(m_items, &LayoutItemViewList::itemAdded, this, &LayoutDisplayView::observeItem);
    connect(m_items, &LayoutItemViewList::itemRemoved, this, &LayoutDisplayView::forgetItem);
    setupUndo();
    // Tab in any widget of an item reaches the canvas first (tabKeyFromItem).
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChangedTo(now); });
    setResponderForWidget(this, this);
    resize(m_transform.widgetSize());
}

LayoutDisplayView::~LayoutDisplayView()
{
    m_autoscroll.cancel();
    // An editor still open is taken off without handing its text back: the items may be gone.
    m_editingItem = nullptr;
    stopEditing();
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    m_undo->stopObservingAll();
    // The item list and its selection model are children, destroyed after this part of the view:
    // what they say as they go (the selection model loses its model) must not reach it.
    disconnect(m_selectionModel, nullptr, this, nullptr);
    disconnect(m_items, nullptr, this, nullptr);
}

QObject* LayoutDisplayView::mainWindowController() const
{
    return m_document ? m_document->mainWindowController() : nullptr;
}

// --- Set-up ---

void LayoutDisplayView::setTheLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    forgetDragLayers();
    m_layout = layout;
    subscribe();
    update();
}

void LayoutDisplayView::subscribe()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    // Window notifications are this document's window's only: another window's paper view or
    // fields must not reach this canvas. Without a window nothing is heard.
    QObject* window = mainWindowController();
    if (window) {
        center.addObserver(this, LN::fieldForwardTabKey, window, [this](const qv::Notification& n) {
            handleForwardTab(qobject_cast<LayoutItemView*>(n.userInfo.value(LN::layoutItemKey).value<QObject*>()));
        });
        center.addObserver(this, LN::fieldBackTabKey, window, [this](const qv::Notification& n) {
            handleBackTab(qobject_cast<LayoutItemView*>(n.userInfo.value(LN::layoutItemKey).value<QObject*>()));
        });
        center.addObserver(this, LN::layoutViewNeedsDisplay, window,
                           [this](const qv::Notification&) { refreshDisplay(); });
        center.addObserver(this, LN::clickedOutsideLayoutArea, window,
                           [this](const qv::Notification&) { changeSelectionIndexes({}); });
    }
    if (m_document)
        center.addObserver(this, QVFieldUpdatedNotification, static_cast<QObject*>(m_document.data()),
                           [this](const qv::Notification&) { refreshDisplay(); });
}

void LayoutDisplayView::setLayoutItemViews(QList<LayoutItemViewPtr> items)
{
    forgetDragLayers();
    m_selectionModel->clear();
    stopEditing();
    for (const auto& item : items) {
        item->setLayout(m_layout);
        item->setFormEntry(m_record);
        item->setParentViewController(viewController());
        repairFieldOfItem(item.get());
    }
    m_items->setItems(std::move(items));
    updateResidentViews();
    update();
}

void LayoutDisplayView::setRecord(const std::shared_ptr<QVFormEntry>& record)
{
    forgetDragLayers();
    m_record = record;
    for (const auto& item : m_items->items()) {
        item->setFormEntry(record);
        item->refresh();
    }
    updateResidentViews();
    update();
}

void LayoutDisplayView::setDesignMode(bool designing)
{
    if (m_designMode == designing)
        return;
    m_designMode = designing;
    forgetDragLayers();
    if (!designing) {
        // Nothing is dragged outside design mode: the pictures kept for drags go.
        m_spareLayerImages.clear();
        m_selectionModel->clear();
    } else {
        // The designer draws every item and edits no record: no live control stays up.
        for (const auto& item : m_items->items())
            item->releaseLiveViews();
    }
    updateResidentViews();
    update();
    emit designModeChanged(designing);
}

void LayoutDisplayView::setIsShowingTabOrders(bool showing)
{
    forgetDragLayers();
    m_showTabOrders = showing;
    for (const auto& item : m_items->items())
        item->setIsShowingTabOrders(showing);
    update();
}

void LayoutDisplayView::updateLayoutItemsEditState(bool editable)
{
    forgetDragLayers();
    for (const auto& item : m_items->items()) {
        item->setIsEditable(editable);
        item->refresh();
    }
    updateResidentViews();
    update();
}

void LayoutDisplayView::setZoom(double zoom)
{
    // Pictures kept for drags at the old size would only wait to be pushed out.
    m_spareLayerImages.clear();
    m_transform.setZoom(zoom);
    // The minimum first: the old one would keep a shrinking page at its old size.
    setMinimumSize(m_transform.widgetSize());
    resize(m_transform.widgetSize());
    placeLiveControls();
    update();
}

void LayoutDisplayView::placeLiveControls()
{
    for (const auto& item : m_items->items()) {
        if (auto* field = qobject_cast<FieldLayoutItem*>(item.get()); field && field->primaryControl())
            field->placeEditingViews(m_transform.pageToWidget());
    }
    updateResidentViews();
}

void LayoutDisplayView::updateResidentViews()
{
    for (const auto& item : m_items->items()) {
        if (auto* field = qobject_cast<FieldLayoutItem*>(item.get())) {
            const QList<QWidget*> before = childWidgets();
            field->showResidentViews(this, m_transform.pageToWidget(), !m_designMode);
            claimLiveWidgets(field, before);
        }
    }
    restackLiveControls();
}

QList<QWidget*> LayoutDisplayView::childWidgets() const
{
    QList<QWidget*> widgets;
    for (QObject* child : children()) {
        if (child->isWidgetType())
            widgets.append(static_cast<QWidget*>(child));
    }
    return widgets;
}

void LayoutDisplayView::claimLiveWidgets(LayoutItemView* item, const QList<QWidget*>& before)
{
    // Widgets that went, or whose item went, are forgotten.
    m_liveWidgetOwners.removeIf([](const auto& owned) { return !owned.first || !owned.second; });
    for (QWidget* widget : childWidgets()) {
        if (before.contains(widget))
            continue;
        const bool known =
            std::any_of(m_liveWidgetOwners.cbegin(), m_liveWidgetOwners.cend(),
                        [widget](const auto& owned) { return owned.first == widget; });
        if (!known)
            m_liveWidgetOwners.append({widget, item});
    }
}

void LayoutDisplayView::restackLiveControls()
{
    m_liveWidgetOwners.removeIf([](const auto& owned) { return !owned.first || !owned.second; });
    if (m_liveWidgetOwners.isEmpty())
        return;
    QHash<const LayoutItemView*, QList<QWidget*>> byItem;
    QSet<const QWidget*> owned;
    for (const auto& [widget, item] : std::as_const(m_liveWidgetOwners)) {
        byItem[item.data()].append(widget.data());
        owned.insert(widget.data());
    }
    // Front to back: each item's widgets give way to what lies in front of them.
    // Items behind the last one with widgets matter to none: a layout of hundreds of items
    // with one live control near the front costs a few rectangles.
    QRegion inFront;
    qsizetype withWidgetsLeft = byItem.size();
    const QList<LayoutItemView*> items = m_items->rawItems();
    for (LayoutItemView* item : items) {
        const QList<QWidget*> widgets = byItem.value(item);
        if (withWidgetsLeft == 0)
            break;
        if (!widgets.isEmpty())
            --withWidgetsLeft;
        // What the item paints, not the repaint rectangle around it (that one reaches past
        // flush neighbours to leave room for selection handles).
        QRegion taken;
        for (const QRectF& part : item->paintedParts())
            taken += m_transform.pageToWidget().mapRect(part).toRect();
        for (QWidget* widget : widgets) {
            const QRegion covered = inFront.intersected(widget->geometry());
            if (covered.isEmpty())
                widget->clearMask();
            else
                widget->setMask(
                    QRegion(widget->rect()).subtracted(covered.translated(-widget->pos())));
            if (widget->isVisible())
                taken += widget->geometry();
        }
        inFront += taken;
    }
    // Back to front: the front-most item's widgets end on top.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        for (QWidget* widget : byItem.value(*it))
            widget->raise();
    }
    // Widgets of no item (the designer's text editor) stay above them all.
    for (QWidget* widget : childWidgets()) {
        if (!owned.contains(widget))
            widget->raise();
    }
}

QWidget* LayoutDisplayView::keyTaker(QWidget* control)
{
    // The control itself, or where it sends its focus, or else the first widget inside it that
    // takes the focus by Tab: a container of boxes gives it to its first box, never keeps it
    // unseen.
    if (!control || !control->isEnabled())
        return nullptr;
    const auto takes = [control](QWidget* w) {
        return w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && (w == control || w->isVisibleTo(control));
    };
    if (QWidget* proxy = control->focusProxy(); proxy && takes(proxy))
        return proxy;
    if (takes(control))
        return control;
    for (QWidget* inside : control->findChildren<QWidget*>())
        if (!inside->isWindow() && takes(inside))
            return inside;
    return nullptr;
}

bool LayoutDisplayView::focusFieldItem(LayoutItemView* item, Qt::FocusReason reason)
{
    auto* field = qobject_cast<FieldLayoutItem*>(item);
    if (m_designMode || !field || !field->takesKeyboard() || !field->isEditable())
        return false;
    QWidget* control = field->primaryControl();
    if (!control) {
        const QList<QWidget*> before = childWidgets();
        control = field->newEditingView(this, m_transform.pageToWidget());
        claimLiveWidgets(field, before);
        restackLiveControls();
    }
    QWidget* taker = keyTaker(control);
    if (!taker)
        return false;
    invalidatePageRect(field->drawingBounds());
    taker->setFocus(reason);
    // The click is not passed on to a text field: its caret goes to the end of the value, for
    // what is typed to follow it.
    if (auto* line = qobject_cast<QLineEdit*>(control);
        line && reason == Qt::MouseFocusReason && !line->hasSelectedText())
        line->end(false);
    return true;
}

void LayoutDisplayView::setPageSize(QSizeF size)
{
    forgetDragLayers();
    m_spareLayerImages.clear();
    if (!(size.width() > 0 && size.height() > 0))
        size = QSizeF(612, 792);
    m_transform.setPageSize(size);
    // The minimum first: the old one would keep a shrinking page at its old size.
    setMinimumSize(m_transform.widgetSize());
    resize(m_transform.widgetSize());
    update();
}

// --- Items ---

void LayoutDisplayView::observeItem(LayoutItemView* item)
{
    item->setIsShowingTabOrders(m_showTabOrders);
    const QRectF drawn = item->drawingBounds();
    m_lastDrawingBounds.insert(item, drawn);
    connect(item, &LayoutItemView::needsDisplay, this,
            [this](LayoutItemView* changed) { invalidatePageRect(changed->drawingBounds()); });
    if (const auto& model = item->layoutItem()) {
        // One notice per change: a move changes ten keys of the item (the four parts and
        // what follows from them) and the canvas only asks about two of them.
        connect(model.get(), &QVLayoutItem::propertiesChanged, this,
                [this, item](const QStringList& keys) { itemPropertiesChanged(item, keys); });
        m_undo->startObserving(model);
    }
    invalidatePageRect(drawn);
}

void LayoutDisplayView::forgetItem(LayoutItemView* item)
{
    if (m_carriedRows.contains(item)) {
        // An item leaving the canvas mid-drag is not put down anywhere.
        invalidatePageRect(shownDrawingBounds(item));
        m_carried.removeAt(m_carriedRows.value(item));
        m_carriedRows.clear();
        for (qsizetype i = 0; i < m_carried.size(); ++i)
            m_carriedRows.insert(m_carried.at(i).item.data(), i);
    }
    disconnect(item, nullptr, this, nullptr);
    if (const auto& model = item->layoutItem()) {
        disconnect(model.get(), nullptr, this, nullptr);
        m_undo->stopObserving(model.get());
    }
    invalidatePageRect(m_lastDrawingBounds.take(item));
    if (m_editingItem == item) {
        // The item leaves the canvas: its editor goes without handing anything back.
        m_editingItem = nullptr;
        stopEditing();
    }
    // Its controls go with it, whoever still holds the item (an undo step does).
    item->releaseLiveViews();
}

void LayoutDisplayView::itemPropertiesChanged(LayoutItemView* item, const QStringList& keys)
{
    if (keys.contains(QVLayoutItemDrawingBoundsKey)) {
        const QRectF now = item->drawingBounds();
        invalidatePageRect(m_lastDrawingBounds.value(item));
        invalidatePageRect(now);
        m_lastDrawingBounds.insert(item, now);
    }
    if (keys.contains(QVLayoutItemDrawingContentsKey)) {
        // A look change is stored at once; a geometry change is saved by its gesture, and
        // what undo and redo set is saved by them, all together.
        QVError error;
        if (!m_undo->isApplying() && !item->layoutItem()->save(&error))
            reportFailure(qv::localized("The change to the item could not be saved."), error);
        invalidatePageRect(item->drawingBounds());
    }
}

void LayoutDisplayView::invalidatePageRect(const QRectF& rect)
{
    forgetDragLayers();
    updatePageRect(rect);
}

void LayoutDisplayView::updatePageRect(const QRectF& rect)
{
    if (!rect.isEmpty())
        update(m_transform.widgetRectForPage(rect));
}

void LayoutDisplayView::refreshDisplay()
{
    forgetDragLayers();
    for (const auto& item : m_items->items()) {
        if (QWidget* control = item->primaryControl())
            control->update();
    }
    update();
}

void LayoutDisplayView::repairFieldOfItem(LayoutItemView* item)
{
    const auto& model = item->layoutItem();
    if (!item->isFieldItem() || !model || !m_layout)
        return;
    // The item keeps its field, and the field whether it has its form: a layout of hundreds of
    // fields otherwise looks each one up again on its first showing.
    const auto field = model->field();
    if (!field || field->hasFormOrTableField())
        return;
    const QVariantMap stored = field->storedProperties();
    if (stored.isEmpty() || stored.contains(QStringLiteral("tableField")) ||
        stored.contains(QStringLiteral("form")))
        return;
    // A field stored without its form (older files) gets one from the layout it is on.
    field->setForm(m_layout->form());
    field->setType(QStringLiteral("QVField"));
    field->setName(model->name());
    const QString type = QVField::layoutObjectTypeFieldTypeMap().value(model->objectType());
    field->setFieldType(type.isEmpty() ? QStringLiteral("text") : type);
    QVError error;
    if (!field->save(&error))
        reportFailure(qv::localized("The field of a layout item could not be repaired."), error);
}

void LayoutDisplayView::reportFailure(const QString& message, const QVError& error)
{
    qWarning().noquote() << "LayoutDisplayView:" << message << error.message();
    // One alert per turn: one gesture's many failed saves are one problem to the user.
    if (m_failureReportedThisTurn)
        return;
    m_failureReportedThisTurn = true;
    QPointer<LayoutDisplayView> weak(this);
    qv::DispatchQueue::main().async([weak] {
        if (weak)
            weak->m_failureReportedThisTurn = false;
    });
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = error.message();
    // On this document's window, not whichever is in front.
    if (auto* controller = qobject_cast<DocumentWindow*>(mainWindowController()))
        request.sheetParent = controller->window();
    else
        request.sheetParent = window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// --- Commands ---

bool LayoutDisplayView::validateCommand(const QString& id, CommandState& state)
{
    QUndoStack* stack = undoStack();
    if (id == u"undo:" || id == u"redo:") {
        const bool undo = id == u"undo:";
        state.enabled = stack && (undo ? stack->canUndo() : stack->canRedo());
        const QString text = stack ? (undo ? stack->undoText() : stack->redoText()) : QString();
        const QString verb = undo ? qv::localized("Undo") : qv::localized("Redo");
        state.title = text.isEmpty() ? verb : QStringLiteral("%1 %2").arg(verb, text);
        return true;
    }
    if (id == u"selectAll:") {
        state.enabled = m_designMode && m_items->count() > 0;
        return true;
    }
    if (id == u"copy:") {
        state.enabled = m_designMode && !selectedItems().isEmpty();
        return true;
    }
    if (id == u"cut:" || id == u"delete:") {
        state.enabled = m_designMode && !selectedItems().isEmpty();
        return true;
    }
    if (id == u"paste:") {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        state.enabled = m_designMode && data &&
                        (data->hasFormat(QVPasteboard::mimeTypeForPasteboardType(QVLayoutDisplayViewPasteboardType)) ||
                         data->hasUrls() || data->hasImage());
        return true;
    }
    return false;
}

bool LayoutDisplayView::performCommand(const QString& id)
{
    CommandState state;
    if (!validateCommand(id, state) || !state.enabled)
        return false;
    if (id == u"undo:") {
        undoStack()->undo();
        return true;
    }
    if (id == u"redo:") {
        undoStack()->redo();
        return true;
    }
    if (id == u"selectAll:") {
        selectAll();
        return true;
    }
    if (id == u"copy:")
        return copySelection();
    if (id == u"cut:")
        return cutSelection();
    if (id == u"paste:")
        return paste();
    if (id == u"delete:")
        return deleteSelection(qv::localized("Delete", "UndoStrings"));
    return false;
}

// --- Ruler echo ---

void LayoutDisplayView::setRulers(LayoutRuler* horizontal, LayoutRuler* vertical)
{
    m_horizontalRuler = horizontal;
    m_verticalRuler = vertical;
}

void LayoutDisplayView::echoToRulers(const QRectF& r, bool remove)
{
    // Left, middle and right on the horizontal ruler; top, middle and bottom on the other.
    const double xs[] = {r.left(), r.center().x(), r.right()};
    const double ys[] = {r.top(), r.center().y(), r.bottom()};
    for (int i = 0; i < 3; ++i) {
        if (m_horizontalRuler)
            m_horizontalRuler->moveRulerline(remove ? xs[i] : -1, remove ? -1 : xs[i]);
        if (m_verticalRuler)
            m_verticalRuler->moveRulerline(remove ? ys[i] : -1, remove ? -1 : ys[i]);
    }
}

void LayoutDisplayView::beginEchoingMoveToRulers(const QRectF& rect)
{
    echoToRulers(rect, false);
    m_rulerEchoedBounds = rect;
}

void LayoutDisplayView::continueEchoingMoveToRulers(const QRectF& rect)
{
    echoToRulers(m_rulerEchoedBounds, true);
    echoToRulers(rect, false);
    m_rulerEchoedBounds = rect;
}

void LayoutDisplayView::stopEchoingMoveToRulers()
{
    echoToRulers(m_rulerEchoedBounds, true);
    m_rulerEchoedBounds = QRectF();
}
