/*
 * Shows a layout's items on a canvas inside a scroll area with two rulers, and keeps them in step
 * with the selected record and the document's defaults. setTheLayout builds the item views through
 * LayoutItemFactory, and recordSelected reuses them, making only the ones that are absent.
 * readDesignMode is the path for mode changes: it rereads the defaults, then updates the canvas,
 * the items' editability, the rulers and the page size. The edit state in m_isEditing outlives a
 * single record, so the methods that change it also have to push it to the items.
 */
#include "layout/LayoutViewPane.h"

#include "app/QVDatabaseDocument.h"
#include "app/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutRuler.h"
#include "layout/QVBorderView.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/LayoutItemFactory.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/workspace/WorkspaceNotifications.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace W = QVWorkspaceNotifications;

namespace {

// Keys into the document's own defaults. They are read again at each use rather than cached, so a
// value changed elsewhere takes effect the next time one of the read methods runs.
const QString kLayoutInspectorVisible = QStringLiteral("layout-inspector-visible");
const QString kRulersVisible = QStringLiteral("layout-rulers-visible");
const QString kTabOrdersVisible = QStringLiteral("tab-orders-visible");
const QString kShowEditButton = QStringLiteral("show-edit-button");
const QString kFormInspectorVisible = QStringLiteral("form-inspector-visible");

} // namespace

// Fills the factory's maker table before the pane itself is registered, so that the first pane
// made can already turn layout items into views.
void LayoutViewPane::registerPane()
{
    LayoutItemFactory::registerDrawingObjects();
    LayoutItemFactory::registerFieldItems();
    WorkspacePanes::registerLayoutPane(
        [](const WorkspacePaneContext& context) { return std::make_shared<LayoutViewPane>(context); });
}

LayoutViewPane::LayoutViewPane(const WorkspacePaneContext& context)
    : m_document(context.document), m_windowController(context.mainWindowController)
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("layoutViewPane"));
    auto* grid = new QGridLayout(m_view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_horizontalRuler = new LayoutRuler(Qt::Horizontal);
    m_verticalRuler = new LayoutRuler(Qt::Vertical);
    m_scrollArea = new QScrollArea;
    m_scrollArea->setObjectName(QStringLiteral("layoutScrollView"));
    m_scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scrollArea->setBackgroundRole(QPalette::Dark);
    m_canvas = new LayoutDisplayView;
    m_canvas->setViewController(this);
    // The canvas gets a raw pointer and the pane holds only a weak one, so showing a layout does
    // not keep the document alive.
    if (const auto document = m_document.lock())
        m_canvas->setDatabaseDocument(document.get());
    // The window's one undo stack, shared with the grid and the record editor.
    if (auto* controller = qobject_cast<MainWindowController*>(m_windowController.data())) {
        // The stack travels as a dynamic property holding a QObject pointer. A window without that
        // property gives null through both conversions, and the canvas is then handed a null
        // stack.
        if (QWidget* window = controller->window())
            m_canvas->setUndoStack(qobject_cast<QUndoStack*>(window->property("undoStack").value<QObject*>()));
    }
    m_canvas->setRulers(m_horizontalRuler, m_verticalRuler);
    // The paper view is the page; the canvas lies on it and lets its fill show through.
    m_borderView = new QVBorderView;
    m_borderView->setWindowController(m_windowController.data());
    m_canvas->setParent(m_borderView);
    m_canvas->setPaintsPaper(false);
    m_scrollArea->setWidget(m_borderView);
    // The page must keep the size applyPageSize gives it. A resizable widget would be stretched to
    // the viewport, and the centring set above would have nothing to centre.
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->viewport()->installEventFilter(this);
    grid->addWidget(m_horizontalRuler, 0, 1);
    grid->addWidget(m_verticalRuler, 1, 0);
    grid->addWidget(m_scrollArea, 1, 1);
    // The rulers start where the page does, wherever scrolling or centring puts it.
    m_canvas->installEventFilter(this);

    // The notification's content is ignored and the handler rereads the defaults, so the new
    // visibility has to be stored by the time it runs.
    if (m_windowController)
        qv::NotificationCenter::defaultCenter().addObserver(
            this, W::toggleLayoutInspector, m_windowController.data(),
            [this](const qv::Notification&) { readDesignMode(); });
    if (const auto document = m_document.lock())
        qv::NotificationCenter::defaultCenter().addObserver(
            this, QVLayoutNotifications::layoutItemsMoved, static_cast<QObject*>(document.get()),
            [this](const qv::Notification&) { adjustLayoutAreaForItems(); });
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    // Without an Edit button a record through a layout is always editable.
    m_isEditing = !(defaults && defaults->boolForKey(kShowEditButton));
    // There is no layout yet, so adjustLayoutAreaForItems returns at once and the page is first
    // sized in setTheLayout.
    readDesignMode();
    readRulers();
}

LayoutViewPane::~LayoutViewPane()
{
    // The observer callbacks capture this pane, so they have to be gone before it is.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // m_view is a QPointer: if a parent widget has already destroyed the view, this deletes null
    // and does nothing.
    delete m_view.data();
}

// Turns the weak pointer into a strong one for the length of the caller's work. The result is null
// once the document is gone.
std::shared_ptr<QVDatabaseDocument> LayoutViewPane::document() const
{
    return m_document.lock();
}

QWidget* LayoutViewPane::paneView()
{
    return m_view;
}

QWidget* LayoutViewPane::layoutDisplayView()
{
    return m_canvas;
}

// Brings the pane in line with the stored mode. It may be called when nothing has changed: the
// steps for leaving the designer depend on the previous mode, the rest are simply applied again.
void LayoutViewPane::readDesignMode()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool designing = defaults && defaults->boolForKey(kLayoutInspectorVisible);
    // True only for the call that sees the change. With m_wasDesigning true and the default now
    // off it is true; a second call finds m_wasDesigning false and does not clear the selection
    // again.
    const bool leaving = m_wasDesigning && !designing;
    m_wasDesigning = designing;
    if (leaving) {
        stopEditing();
        m_canvas->changeSelectionIndexes({});
        // Tab orders are a designer's aid: they are off when the designer is next opened.
        defaults->setBool(false, kTabOrdersVisible);
        // Coming back to the record drops an earlier Edit: with the button shown, the user has to
        // press it again. This has to be set before updateLayoutItemsEditState below, which reads
        // it through itemIsEditable.
        m_isEditing = !defaults->boolForKey(kShowEditButton);
    }
    if (designing)
        stopEditing();
    // Has to come before the item and ruler updates, because itemIsEditable and readRulers both
    // ask the canvas for the mode.
    m_canvas->setDesignMode(designing);
    // The defaults can be used here without a check of their own, since designing is true only
    // when they exist.
    m_canvas->setIsShowingTabOrders(designing && defaults->integerForKey(kTabOrdersVisible) != 0);
    // Leaving the designer gives the items the editability of a shown record, never more.
    updateLayoutItemsEditState(!designing);
    readRulers();
    // The fit of a screen layout depends on whether an inspector is open, and that may be what has
    // just changed.
    adjustLayoutAreaForItems();
}

// Rulers belong to the designer: the stored preference is kept in record mode but has no effect
// there.
void LayoutViewPane::readRulers()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool visible = m_canvas->isDesignMode() && defaults && defaults->boolForKey(kRulersVisible);
    m_horizontalRuler->setVisible(visible);
    m_verticalRuler->setVisible(visible);
}

// Replaces the layout and its item views. Passing the layout already held does nothing, so items
// added to it since then are picked up by recordSelected and not here. A null layout leaves the
// pane without items.
void LayoutViewPane::setTheLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    if (layout == m_layout)
        return;
    // Must run before the new layout is stored, because it ends editing on the old views and
    // resets m_layout.
    cleanupLayoutItems();
    m_layout = layout;
    m_canvas->setTheLayout(layout);
    m_page.setLayout(layout);
    if (!layout)
        return;
    m_page.load();
    const auto document = this->document();
    // The views start without links or a parent controller; recordSelected supplies those along
    // with the record.
    QList<LayoutItemViewPtr> views;
    // Item views are made once per layout; a class without a maker shows nothing yet.
    for (const auto& item : layout->layoutItems()) {
        if (auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, document.get()))
            views.append(std::move(view));
    }
    m_canvas->setLayoutItemViews(std::move(views));
    m_borderView->setViewShape(m_page.viewShape());
    // The layout's own colour is its paper's.
    m_borderView->setBackgroundColour(layout->selectedTheme().isEmpty()
                                          ? QColor::fromRgbF(0.98f, 0.98f, 0.98f, 1.0f)
                                          : layout->selectedThemeColor());
    adjustLayoutAreaForItems();
}

// The canvas works out its own widget size from the page, so the paper can only be resized after
// it. The paper is the scroll area's widget, and its size therefore sets how far the pane scrolls.
void LayoutViewPane::applyPageSize(const QSizeF& page)
{
    m_canvas->setPageSize(page);
    m_canvas->move(0, 0);
    m_borderView->resize(m_canvas->size());
}

void LayoutViewPane::adjustLayoutAreaForItems()
{
    if (!m_layout)
        return;
    // Only a screen layout follows the pane and its items. Other layouts have a fixed page,
    // whatever the viewport's size.
    if (!m_page.isScreen()) {
        applyPageSize(m_page.pageSize());
        return;
    }
    QList<LayoutItemView*> items;
    for (const auto& item : m_canvas->layoutItemViews()->items())
        items.append(item.get());
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    const bool inspector = defaults && (defaults->boolForKey(kFormInspectorVisible) ||
                                        defaults->boolForKey(kLayoutInspectorVisible));
    // The pane in page points; the frame's own 2 points are the page's extra width.
    const double zoom = m_canvas->zoom() > 0 ? m_canvas->zoom() : 1;
    // The viewport is divided by the zoom to get page points: 802 x 600 pixels at zoom 2 gives
    // (802 - 2) / 2 = 400 by 300.
    const QSize viewport = m_scrollArea->viewport()->size();
    const QSizeF view((viewport.width() - 2) / zoom, viewport.height() / zoom);
    const LayoutPage::Fit fit =
        LayoutPage::fitScreenLayout(view, LayoutItemView::drawingBoundsOfItems(items), inspector, 0);
    applyPageSize(fit.size);
}

// Hands the selection on without touching item views, links or edit state; recordSelected does the
// full update.
void LayoutViewPane::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    m_selection = selection;
    m_canvas->setSelection(selection);
}

// Design mode is tested first, so it also locks the kinds that otherwise edit without the Edit
// button. With m_isEditing false in record mode, a FormFieldLayoutItem is editable and a
// TextFieldLayoutItem is not.
bool LayoutViewPane::itemIsEditable(const LayoutItemView& item) const
{
    if (m_canvas->isDesignMode())
        return false;
    // Linked records and check-box grids edit without the Edit button.
    const QString kind = item.className();
    if (kind == u"FormFieldLayoutItem" || kind == u"PickListGridLayoutItem")
        return true;
    return m_isEditing;
}

void LayoutViewPane::recordSelected(const std::shared_ptr<QVSelection>& selection)
{
    m_selection = selection;
    m_canvas->setSelection(selection);
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    // Without the Edit button a record is editable as soon as it is shown. With the button, the
    // edit state of the previous record carries over.
    if (!(defaults && defaults->boolForKey(kShowEditButton)))
        m_isEditing = true;
    const auto record = selection ? selection->selectedFormEntry() : nullptr;
    if (record)
        record->updateAlertStatusIfNeeded();
    if (!m_layout) {
        m_canvas->setRecord(record);
        return;
    }
    // Each layout item's view, the last one for it winning; views are kept across records and
    // only an item the canvas has no view for yet gets one.
    QList<LayoutItemViewPtr> views = m_canvas->layoutItemViews()->items();
    // Keyed by the address of the layout item, so two items with equal content stay apart. The raw
    // view pointers stay valid because the views list shares ownership until the method returns.
    QHash<const QVLayoutItem*, LayoutItemView*> byItem;
    for (const auto& view : views)
        byItem.insert(view->layoutItem().get(), view.get());
    bool added = false;
    const auto document = this->document();
    for (const auto& item : m_layout->layoutItems()) {
        if (byItem.contains(item.get()))
            continue;
        if (auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, document.get())) {
            // The raw pointer is taken before the move on the next line empties view.
            byItem.insert(item.get(), view.get());
            views.append(std::move(view));
            added = true;
        }
    }
    // The canvas's list is replaced only when it has grown; an ordinary change of record leaves it
    // alone.
    if (added)
        m_canvas->setLayoutItemViews(views);
    for (const auto& item : m_layout->layoutItems()) {
        // Null for an item whose class has no maker. Such an item is passed over here as it was in
        // setTheLayout.
        LayoutItemView* view = byItem.value(item.get());
        if (!view)
            continue;
        if (view->isFieldItem()) {
            // Without a selection the links are set to null, so those of the previous record do
            // not linger.
            view->setLinkFromField(selection ? selection->linkFromField() : nullptr);
            view->setLinkFromFormEntry(selection ? selection->linkFromFormEntry() : nullptr);
        }
        view->setIsEditable(itemIsEditable(*view));
        view->setParentViewController(this);
    }
    // The record comes last, when the views already have their links and editability.
    m_canvas->setRecord(record);
}

// Turning editing off works only while the Edit button is shown. With "show-edit-button" off, a
// call with false gives false || !false, so m_isEditing stays true.
void LayoutViewPane::setIsEditing(bool editing)
{
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    m_isEditing = editing || !(defaults && defaults->boolForKey(kShowEditButton));
    updateLayoutItemsEditState(true);
}

void LayoutViewPane::stopEditing()
{
    if (LayoutItemView* item = m_canvas->editingItem()) {
        // The item finishes with its control while the canvas still counts it as the editing item;
        // only then is the canvas told that none is.
        item->finalizeEditingView(item->primaryControl());
        m_canvas->setEditingItem(nullptr);
    }
}

// Passing false locks all items; passing true leaves the decision for each one to itemIsEditable.
void LayoutViewPane::updateLayoutItemsEditState(bool editable)
{
    // Never more than showing a record allows: with "show-edit-button" on, only Edit opens it.
    for (const auto& item : m_canvas->layoutItemViews()->items()) {
        item->setIsEditable(editable && itemIsEditable(*item));
        item->refresh();
    }
    m_canvas->update();
}

void LayoutViewPane::cleanupLayoutItems()
{
    // An open editor belongs to one of the views dropped next, so it has to be finished first.
    stopEditing();
    m_canvas->setLayoutItemViews({});
    // With m_layout empty, setTheLayout no longer takes the same layout for the current one and
    // builds its views again.
    m_layout.reset();
}

void LayoutViewPane::setMagnification(double factor)
{
    // A factor of zero or less would give a page without size, so it falls back to 1.0.
    m_canvas->setZoom(factor > 0 ? factor : 1.0);
    adjustLayoutAreaForItems();
    // adjustLayoutAreaForItems returns early when there is no layout, so the paper is matched to
    // the zoomed canvas here as well.
    m_borderView->resize(m_canvas->size());
    m_horizontalRuler->setZoom(m_canvas->zoom());
    m_verticalRuler->setZoom(m_canvas->zoom());
}

void LayoutViewPane::toggleRulers()
{
    readRulers();
}

// Goes through readDesignMode because that is where the tab-order default reaches the canvas. In
// the designer this also ends an open edit.
void LayoutViewPane::toggleTabOrders()
{
    readDesignMode();
}

bool LayoutViewPane::canPerformItemCommand(const QString& action) const
{
    Q_UNUSED(action);
    return false;
}

bool LayoutViewPane::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport is also resized when scroll bars come or go, so a screen layout is fitted again
    // then too.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize && m_page.isScreen())
        adjustLayoutAreaForItems();
    if (watched == m_canvas && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // The offset is the ruler's start measured from the page's edge: a ruler at x = 20 with
        // the page at x = 50 gets 20 - 50 = -30.
        const QPoint origin = m_canvas->mapTo(m_view, QPoint(0, 0));
        m_horizontalRuler->setOffset(m_horizontalRuler->x() - origin.x());
        m_verticalRuler->setOffset(m_verticalRuler->y() - origin.y());
    }
    // The base class returns false, so the watched widgets still handle their events themselves.
    return QObject::eventFilter(watched, event);
}
