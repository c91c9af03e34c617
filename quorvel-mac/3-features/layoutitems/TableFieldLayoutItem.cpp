/*
 * Shows the records that belong to a field through one grid controller, made on first need and
 * kept by the item afterwards. The grid's view is either parented to a host widget for live use or
 * rendered off-screen into the painter; field kinds that print as rows bypass it on paper.
 * setFormEntry refills an existing grid, and join notifications take the same path. m_residentHost
 * remembers the widget the view was lent to, and placing, hiding and discarding touch the view
 * only while that is still its parent.
 */
#include "layoutitems/TableFieldLayoutItem.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "grid/SGTableGrid.h" // the grid controller keeps its grid in a QPointer
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "recordlist/RecordListNotifications.h"

#include "foundation/NotificationCenter.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLayout>

namespace {

// Gives null when there is no document or no selection stack, so callers must test the result
// before observing it.
std::shared_ptr<QVSelection> tableItemCurrentSelection(QVDatabaseDocument* document)
{
    return document && document->selectionStack() ? document->selectionStack()->lastObject() : nullptr;
}

} // namespace

TableFieldLayoutItem::TableFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setDefaultWidth(350);
    setDefaultHeight(150);
    setMinimumWidth(150);
    setMinimumHeight(100);
}

TableFieldLayoutItem::~TableFieldLayoutItem()
{
    // The registered callbacks capture this, so they have to go before the item does.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // The rows this item had the record read are not kept past it.
    if (const auto record = formEntry())
        record->clearLinkedRecordsByFieldMap();
    // Takes the view out of the host, which would otherwise go on owning it as a child after the
    // item is gone.
    TableFieldLayoutItem::discardEditingViews();
}

QRectF TableFieldLayoutItem::embeddedFrame(const QRectF& bounds)
{
    // Leaves 4 free on each side: an item at x 10 and 350 wide gives x 14 and width 342 before
    // integralBounds.
    return integralBounds(QRectF(bounds.x() + 4, bounds.y(), bounds.width() - 8, bounds.height()));
}

// Fills the grid with the item's state only when it is created. Later calls return it unchanged,
// so new state must be passed on by the setters; code that must not create a grid tests m_grid
// instead.
TableFieldViewController& TableFieldLayoutItem::gridController()
{
    if (!m_grid) {
        m_grid = std::make_shared<TableFieldViewController>();
        auto* document = databaseDocument();
        if (document)
            m_grid->setDatabaseDocument(document->weak_from_this());
        m_grid->setField(field());
        m_grid->setLayoutItem(layoutItem());
        m_grid->setRecords(rowRecords(field(), formEntry()));
        m_grid->setRecord(formEntry());
        m_grid->setIsPrinting(isPrinting());
        m_grid->setParentViewController(parentViewController());
        m_grid->setSelection(tableItemCurrentSelection(document));
    }
    return *m_grid;
}

void TableFieldLayoutItem::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    FieldLayoutItem::setFormEntry(record);
    // Without a grid no rows are read here; gridController() reads them when it makes one.
    if (!m_grid)
        return;
    m_grid->setField(field());
    m_grid->setLayoutItem(layoutItem());
    m_grid->setRecords(rowRecords(field(), record));
    m_grid->setRecord(record);
}

void TableFieldLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    if (m_grid)
        m_grid->setIsEditable(editable);
}

void TableFieldLayoutItem::setDatabaseDocument(QVDatabaseDocument* document)
{
    FieldLayoutItem::setDatabaseDocument(document);
    // Cleared before observeJoinChanges(), which would otherwise return early and leave the item
    // with no observers.
    m_observing = false;
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    observeJoinChanges();
}

// Registers at most once per document. When a condition is not met m_observing stays false, so the
// call from showResidentViews() can still succeed later.
void TableFieldLayoutItem::observeJoinChanges()
{
    const auto field = this->field();
    auto* document = databaseDocument();
    if (m_observing || !field || !document || isPrinting() || field->fieldType() != u"form" ||
        field->storedValue(QStringLiteral("joinFromField")).toString().isEmpty())
        return;
    m_observing = true;
    auto& center = qv::NotificationCenter::defaultCenter();
    // The record editor announces changes with the selection, layout items with the document.
    if (const auto selection = tableItemCurrentSelection(document))
        center.addObserver(this, RecordListNotifications::fieldValueChanged, selection.get(),
                           [this](const qv::Notification&) { updateLayoutItem(); });
    center.addObserver(this, RecordListNotifications::fieldValueChanged, static_cast<QObject*>(document),
                       [this](const qv::Notification&) { updateLayoutItem(); });
}

void TableFieldLayoutItem::updateLayoutItem()
{
    // Setting the same record again is deliberate: it makes setFormEntry() read the rows anew.
    setFormEntry(formEntry());
    emit needsDisplay(this);
}

void TableFieldLayoutItem::refresh()
{
    refreshTableView();
}

void TableFieldLayoutItem::refreshTableView()
{
    if (m_grid && m_grid->isViewLoaded())
        m_grid->refreshTableView();
}

void TableFieldLayoutItem::showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown)
{
    if (!shown || isPrinting() || !host) {
        if (m_grid && m_grid->isViewLoaded() && m_grid->view()->parentWidget() == m_residentHost)
            m_grid->view()->hide();
        return;
    }
    QWidget* view = gridController().view();
    if (view->parentWidget() != host) {
        view->setParent(host);
        // Must be set before placeEditingViews(), which ignores a view whose parent is not
        // m_residentHost.
        m_residentHost = host;
    }
    observeJoinChanges();
    setPrimaryControl(view);
    placeEditingViews(pageToHost);
    m_grid->setIsEditable(isEditable());
    // Qt hides a widget when its parent changes, so it has to be shown explicitly.
    view->show();
}

void TableFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    if (m_grid && m_grid->isViewLoaded() && m_residentHost && m_grid->view()->parentWidget() == m_residentHost)
        m_grid->view()->setGeometry(pageToHost.mapRect(embeddedFrame(bounds())).toAlignedRect());
}

void TableFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    const auto field = this->field();
    if (!field)
        return;
    const QRectF frame = embeddedFrame(bounds());
    if (context.printing && printsAsTable(*field)) {
        PrintableTable table = printableTableInBounds(QRectF(0, 0, frame.width(), frame.height()));
        table.frame = frame;
        table.draw(painter);
        return;
    }
    // A live grid draws itself.
    if (!context.printing && m_grid && m_grid->isViewLoaded() && m_grid->view()->isVisible())
        return;
    // Elsewhere the grid is drawn off-screen.
    TableFieldViewController& grid = gridController();
    // Set at each draw because the same grid serves screen and paper.
    grid.setIsPrinting(context.printing);
    QWidget* view = grid.view();
    view->resize(frame.size().toSize());
    // A hidden widget does not lay itself out after a resize, so without this the children could
    // be rendered at their old size.
    if (view->layout())
        view->layout()->activate();
    painter.save();
    painter.translate(frame.topLeft());
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

void TableFieldLayoutItem::discardEditingViews()
{
    // The grid controller stays for the next draw; only its view leaves the host.
    if (m_grid && m_grid->isViewLoaded() && m_residentHost && m_grid->view()->parentWidget() == m_residentHost) {
        m_grid->view()->hide();
        // With no parent the view survives the host, and the next showResidentViews() sees a
        // different parent and embeds it again.
        m_grid->view()->setParent(nullptr);
    }
    m_residentHost = nullptr;
    setPrimaryControl(nullptr);
}
