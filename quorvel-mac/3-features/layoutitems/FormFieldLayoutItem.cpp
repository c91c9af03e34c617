/*
 * Embeds the linked-record view of a link field in a page item. One controller, made when first
 * needed, serves both uses: its view is either placed in a host widget and shown live, or rendered
 * off-screen by paint. m_residentHost records which host the view was placed in, and placing and
 * discarding act on the view just while it is still there. The linked records are read once per
 * record and shared with the controller, so a change of record must drop them first.
 */
#include "layoutitems/FormFieldLayoutItem.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/links/FormCellController.h" // the view keeps its row in a QPointer
#include "recordeditor/links/LinkedFormViewController.h"
#include "recordlist/RecordListNotifications.h"

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QTableView>

FormFieldLayoutItem::FormFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setDefaultWidth(350);
    setDefaultHeight(150);
    setMinimumWidth(150);
    setMinimumHeight(100);
}

FormFieldLayoutItem::~FormFieldLayoutItem()
{
    // The observer's callback holds a bare pointer to this item, so it is removed before anything
    // is torn down.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    FormFieldLayoutItem::discardEditingViews();
    // A controller still here was not placed in a host, for example one used for painting alone.
    // It is told of its end before the member is destroyed.
    if (m_controller)
        m_controller->setIsDeallocating(true);
}

QRectF FormFieldLayoutItem::embeddedFrame(const QRectF& bounds)
{
    return integralBounds(QRectF(bounds.x() + 4, bounds.y(), bounds.width() - 8, bounds.height()));
}

std::shared_ptr<const FormFieldLayoutItem::RecordList> FormFieldLayoutItem::linkedRecords()
{
    const auto record = formEntry();
    const auto field = this->field();
    // The list is read once and kept until setFormEntry drops it. A null result is not remembered,
    // so the next call asks the record again.
    if (!m_linkedRecords && record && field)
        m_linkedRecords = record->linkedRecordsForField(field);
    return m_linkedRecords;
}

// Makes the controller on first use and gives it the document, field, record and links before its
// view is asked for. Later calls return the same one, so changes of record or editing state must
// be passed on by the setters.
LinkedFormViewController& FormFieldLayoutItem::controller()
{
    if (!m_controller) {
        m_controller = std::make_unique<LinkedFormViewController>();
        auto* document = databaseDocument();
        if (document)
            m_controller->setDatabaseDocument(document->weak_from_this());
        m_controller->setField(field());
        m_controller->setFormEntry(formEntry());
        m_controller->setLinkedFormEntries(linkedRecords());
        m_controller->setIsPrinting(isPrinting());
        // The cast gives null when the parent is not a record editor, and the controller is then
        // set up without one.
        m_controller->setParentViewController(qobject_cast<RecordEditViewController*>(parentViewController()));
        if (document && document->selectionStack())
            m_controller->setSelection(document->selectionStack()->lastObject());
        QWidget* view = m_controller->view();
        view->resize(embeddedFrame(bounds()).size().toSize());
        if (isPrinting() && m_controller->linkFromTextView()) {
            // On paper the parent's text takes the item's whole height.
            QLabel* text = m_controller->linkFromTextView();
            text->setGeometry(text->x(), 0, text->width(), int(sizeHeight()));
        }
        applyEditable();
        const auto field = this->field();
        // This kind of field may be made smaller than the 150 by 100 set in the constructor. The
        // lower limit takes effect once the controller has been made.
        if (field && field->fieldType() == u"from_form") {
            setMinimumWidth(80);
            setMinimumHeight(80);
        }
    }
    return *m_controller;
}

void FormFieldLayoutItem::applyEditable()
{
    // Stops here if the view is not loaded, so that a change of state does not load it. Both
    // controller() and paint apply the state again later.
    if (!m_controller || !m_controller->isViewLoaded())
        return;
    if (QTableView* table = m_controller->tableView()) {
        // A printed table stays enabled so that its rows are not drawn greyed.
        table->setEnabled(isEditable() || isPrinting());
        table->setAlternatingRowColors(m_alternatingRowBackground);
    }
    if (QLabel* text = m_controller->linkFromTextView())
        text->setTextInteractionFlags(isEditable() ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

void FormFieldLayoutItem::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    // The old list goes first and the base class takes the new record next, because linkedRecords
    // reads through formEntry. In another order the controller would be given the previous
    // record's links.
    m_linkedRecords.reset();
    FieldLayoutItem::setFormEntry(record);
    if (!m_controller)
        return;
    m_controller->setLinkedFormEntries(linkedRecords());
    m_controller->setFormEntry(record);
}

void FormFieldLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    applyEditable();
}

void FormFieldLayoutItem::setDatabaseDocument(QVDatabaseDocument* document)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // Earlier registrations are dropped before the document changes, so the item does not go on
    // answering for the old document or answer twice for the same one. A printed item does not
    // listen at all.
    center.removeObserver(this);
    FieldLayoutItem::setDatabaseDocument(document);
    if (!document || isPrinting())
        return;
    center.addObserver(this, RecordListNotifications::selectedLinkedRecord, static_cast<QObject*>(document),
                       [this](const qv::Notification&) { handleSelectLinkedRecord(); });
}

void FormFieldLayoutItem::handleSelectLinkedRecord()
{
    // The chooser that sent this is still closing: the text follows once it is done.
    const QPointer<FormFieldLayoutItem> weak(this);
    qv::DispatchQueue::main().async([weak] {
        if (weak && weak->m_controller)
            weak->m_controller->populateToOneRelationship();
    });
}

void FormFieldLayoutItem::refresh()
{
    if (m_controller && m_controller->isViewLoaded())
        m_controller->refreshTable();
    applyEditable();
}

void FormFieldLayoutItem::showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown)
{
    if (!shown || isPrinting() || !host) {
        if (m_controller && m_controller->isViewLoaded() && m_controller->view()->parentWidget() == m_residentHost)
            m_controller->view()->hide();
        return;
    }
    QWidget* view = controller().view();
    // Moving a widget to a new parent hides it, which is why the view is shown again at the end.
    // The host must be recorded before placeEditingViews, which ignores a view that is not in its
    // recorded host.
    if (view->parentWidget() != host) {
        view->setParent(host);
        m_residentHost = host;
    }
    setPrimaryControl(view);
    placeEditingViews(pageToHost);
    applyEditable();
    view->show();
}

void FormFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    // A view used for off-screen drawing is left alone here; paint gives it its size.
    if (m_controller && m_controller->isViewLoaded() && m_residentHost &&
        m_controller->view()->parentWidget() == m_residentHost)
        m_controller->view()->setGeometry(pageToHost.mapRect(embeddedFrame(bounds())).toAlignedRect());
}

void FormFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    if (!context.printing && m_controller && m_controller->isViewLoaded() && m_controller->view()->isVisible())
        return;
    if (!field())
        return;
    // Stored before applyEditable runs below, which passes it on to the table.
    m_alternatingRowBackground = context.alternatingRows;
    LinkedFormViewController& linked = controller();
    const QRectF frame = embeddedFrame(bounds());
    QWidget* view = linked.view();
    view->resize(frame.size().toSize());
    // Lays out the hidden view at its new size. This comes before the text is stretched for paper,
    // since the layout would otherwise set the label's geometry again.
    if (view->layout())
        view->layout()->activate();
    if (context.printing && linked.linkFromTextView()) {
        // On paper the parent's text takes the item's whole height, whatever its layout says.
        QLabel* text = linked.linkFromTextView();
        text->setFixedHeight(int(sizeHeight()));
        text->setGeometry(text->x(), 0, text->width(), int(sizeHeight()));
    }
    applyEditable();
    painter.save();
    painter.translate(frame.topLeft());
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

void FormFieldLayoutItem::discardEditingViews()
{
    // After the host's clean-up the next draw makes a new controller.
    if (m_controller && m_controller->isViewLoaded() && m_residentHost &&
        m_controller->view()->parentWidget() == m_residentHost) {
        m_controller->setIsDeallocating(true);
        m_controller->view()->hide();
        m_controller->view()->setParent(nullptr);
        m_controller.reset();
    }
    m_residentHost = nullptr;
    setPrimaryControl(nullptr);
}
