/*
 * Draws a field's pick list as a grid of buttons, using up to two grid controllers: a live one
 * placed on the host widget and an off-screen one rendered into the painter. Both are set up by
 * the same configure call and then given the record, which keeps their look alike. Changes reach
 * the live grid at once, whereas the off-screen grid is only marked stale and rebuilt at the next
 * paint that needs it. The last page-to-host transform is remembered, so the live grid can be put
 * back in place whenever its buttons are rebuilt.
 */
#include "layoutitems/PickListGridLayoutItem.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVStack.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/PickListGridViewController.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

PickListGridLayoutItem::PickListGridLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setDefaultWidth(200);
    setDefaultHeight(100);
    setMinimumWidth(50);
    setMinimumHeight(50);
}

PickListGridLayoutItem::~PickListGridLayoutItem()
{
    PickListGridLayoutItem::discardEditingViews();
    if (m_paperGrid) {
        // The view is reached through its controller, so it has to be deleted first.
        delete m_paperGrid->view();
        delete m_paperGrid.data();
    }
}

// An item at (10, 20) of 200x100 gives a grid at (14, 24) of 200x92, ending at x 214 where the
// item ends at 210. Items less than 8 high get height 0, not a negative one.
QRectF PickListGridLayoutItem::gridRect(const QRectF& bounds)
{
    // Leading and top 4 in; trailing 4 beyond the item's edge; bottom 4 above.
    return QRectF(bounds.x() + 4, bounds.y() + 4, bounds.width(), std::max(0.0, bounds.height() - 8));
}

// Callers run this before setRecord, so that the buttons are built with the field, look and
// document already known.
void PickListGridLayoutItem::configure(PickListGridViewController* grid, bool printing) const
{
    grid->setField(field());
    grid->setLayoutItem(layoutItem());
    auto* document = databaseDocument();
    // Handed over as a weak pointer, so the grid does not keep the document alive.
    grid->setDatabaseDocument(document ? document->weak_from_this() : std::weak_ptr<QVDatabaseDocument>());
    // Without a selection stack the grid keeps the selection it had.
    if (document && document->selectionStack())
        grid->setSelection(document->selectionStack()->lastObject());
    grid->setIsEditable(isEditable() && !printing);
}

void PickListGridLayoutItem::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    FieldLayoutItem::setFormEntry(record);
    // Only marked here: going through many records costs no off-screen rebuild until one is
    // painted.
    m_paperGridStale = true;
    // During printing the records pass through this item, and the live grid stays on the one it
    // was showing.
    if (m_gridViewController && !isPrinting()) {
        configure(m_gridViewController, false);
        m_gridViewController->setRecord(record);
        keepLiveGridInPlace();
    }
}

void PickListGridLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    if (!context.printing && m_gridViewController && m_gridViewController->view()->isVisible())
        return;
    const QRectF rect = gridRect(bounds());
    if (!m_paperGrid) {
        m_paperGrid = new PickListGridViewController(const_cast<PickListGridLayoutItem*>(this));
        // Lets the view be laid out and rendered without a window ever appearing on screen.
        m_paperGrid->view()->setAttribute(Qt::WA_DontShowOnScreen, true);
    }
    if (m_paperGridStale) {
        configure(m_paperGrid, context.printing);
        m_paperGrid->setRecord(formEntry());
        m_paperGridStale = false;
    }
    QWidget* view = m_paperGrid->view();
    // A window's layout keeps it at least as large as its contents, and a widget never shown
    // has its layouts applied by no one: the boxes would be drawn where their natural sizes
    // put them, not where the live grid of the item's size puts them, which is where a click
    // lands. The paper grid takes the item's size and is laid out here as the live one is.
    if (QLayout* layout = view->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    view->setMinimumSize(0, 0);
    view->resize(rect.size().toSize());
    // Outer widgets first: each layout places its widgets in the room the one around it gave.
    QList<QWidget*> laidOut{view};
    laidOut.append(view->findChildren<QWidget*>());
    // Setting a layout's geometry resizes its widgets at once, so the rect() read for an inner
    // widget later in the loop is already its new one.
    for (QWidget* widget : std::as_const(laidOut)) {
        if (QLayout* layout = widget->layout())
            layout->setGeometry(widget->rect());
    }
    painter.save();
    painter.translate(rect.topLeft());
    // Without the DrawWindowBackground flag the view's own background is left out and the page
    // shows through between the buttons.
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

void PickListGridLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    m_paperGridStale = true;
    // The live grid only gets its editable state here; refreshButtons is what rebuilds its
    // buttons.
    if (m_gridViewController)
        m_gridViewController->setIsEditable(isEditable());
}

QWidget* PickListGridLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    if (!host || isPrinting())
        return nullptr;
    if (!m_gridViewController) {
        m_gridViewController = new PickListGridViewController(this);
        QWidget* view = m_gridViewController->view();
        view->setParent(host);
        view->setObjectName(QStringLiteral("layoutFieldControl"));
        configure(m_gridViewController, false);
        m_gridViewController->setRecord(formEntry());
        setPrimaryControl(view);
    }
    // Placed after setRecord, because building the buttons changes the view's size.
    placeEditingViews(pageToHost);
    // setParent hides a widget, so the view has to be shown explicitly.
    m_gridViewController->view()->show();
    return m_gridViewController->view();
}

void PickListGridLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    // Kept for setFormEntry and refreshButtons, which must place the grid again but are given no
    // transform.
    m_placedPageToHost = pageToHost;
    keepLiveGridInPlace();
}

void PickListGridLayoutItem::keepLiveGridInPlace()
{
    if (m_gridViewController)
        m_gridViewController->view()->setGeometry(
            m_placedPageToHost.mapRect(gridRect(bounds())).toAlignedRect());
}

void PickListGridLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    // The off-screen grid carries the editable state too, so it has to be configured again.
    m_paperGridStale = true;
    if (m_gridViewController)
        m_gridViewController->setIsEditable(editable);
}

void PickListGridLayoutItem::refreshButtons()
{
    m_paperGridStale = true;
    if (m_gridViewController) {
        // Giving the grid its record again rebuilds the buttons, even though the record is the
        // same.
        m_gridViewController->setRecord(formEntry());
        keepLiveGridInPlace();
    }
    emit needsDisplay(this);
}

void PickListGridLayoutItem::discardEditingViews()
{
    if (m_gridViewController) {
        // Same order as in the destructor; both pointers to the live grid's controller and view
        // are then gone, and paint draws the off-screen grid again.
        delete m_gridViewController->view();
        delete m_gridViewController.data();
    }
    FieldLayoutItem::discardEditingViews();
}
