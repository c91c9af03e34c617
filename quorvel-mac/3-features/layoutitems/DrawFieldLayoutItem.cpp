/*
 * Shows the one picture a field's value names, painted on the page or held in a live QVImageView,
 * and deletes or previews it on request. The value gives an attachment name and the attachment's
 * bytes give the image; painting and the live view both read them through pictureName() and
 * photoImage(). Once newEditingView() has made the view, on-screen painting leaves the spot to it
 * while it is visible. A deletion passes from the confirmation alert to deletePhoto(), then to the
 * base class's single save, and last to the redraw and change notice.
 */
#include "layoutitems/DrawFieldLayoutItem.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "layoutitems/PhotoFieldLayoutItem.h"
#include "media/PhotoPreviewWindowController.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"

#include <QtGui/QPainter>

namespace {

const QString kDrawItemDeleteSuppressKey = QStringLiteral("DeleteDrawingsAlertSuppress");

} // namespace

DrawFieldLayoutItem::DrawFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setDefaultWidth(150);
    setDefaultHeight(150);
    setMinimumWidth(32);
    setMinimumHeight(32);
}

DrawFieldLayoutItem::~DrawFieldLayoutItem()
{
    // The view must go here, while m_photoView still exists; the base destructor then clears its
    // own slots again, which does nothing to pointers already null.
    setParentViewController(nullptr);
    DrawFieldLayoutItem::discardEditingViews();
}

QString DrawFieldLayoutItem::pictureName() const
{
    const QVariant value = fieldValue();
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        return list.isEmpty() ? QString() : list.constFirst().toString();
    }
    return value.toString();
}

QImage DrawFieldLayoutItem::photoImage() const
{
    const auto record = formEntry();
    const QString name = pictureName();
    // A missing record, name or attachment gives a null image, and so do bytes that Qt cannot
    // decode. paintPictureFrame() then shows the field's name on screen instead.
    if (!record || name.isEmpty() || !record->hasAttachment(name))
        return {};
    return QImage::fromData(record->attachmentContent(name));
}

bool DrawFieldLayoutItem::isRequiredAndEmpty() const
{
    const auto field = this->field();
    const QVariant value = fieldValue();
    // Only the value counts, not the picture: a name whose attachment is missing still counts as
    // filled. Without a record fieldValue() is invalid, so a required field then counts as empty.
    return field && field->isRequired() && (!value.isValid() || value.isNull());
}

bool DrawFieldLayoutItem::drawsStroke() const
{
    const auto& model = layoutItem();
    // A required field left empty asks for a border even when the item's own stroke is off;
    // strokeColour() puts the required colour first for the same case.
    return (model && model->isDrawingStroke()) || isRequiredAndEmpty();
}

QColor DrawFieldLayoutItem::strokeColour() const
{
    if (isRequiredAndEmpty())
        return PhotoFieldLayoutItem::requiredColour();
    const auto& model = layoutItem();
    return model ? model->strokeColor() : QColor(Qt::black);
}

void DrawFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // On screen the visible view already shows the picture, so painting would double it. Printing
    // always paints.
    if (!context.printing && m_photoView && m_photoView->isVisible())
        return;
    // Shrunk to fit, never enlarged: a signature keeps its stroke width.
    paintPictureFrame(painter, context, [this](QPainter&, const QRectF&) { return photoImage(); }, false,
                      drawsStroke(), strokeColour());
}

void DrawFieldLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    applyLookToView();
}

QWidget* DrawFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    if (!host)
        return nullptr;
    // Asking again only moves the existing view, so an item has at most one. The QPointer turns
    // null if the host deletes the view, and the next call then makes a new one.
    if (m_photoView) {
        placeEditingViews(pageToHost);
        return m_photoView;
    }
    auto* view = new QVImageView(host, false, false, false);
    view->setObjectName(QStringLiteral("layoutDrawingView"));
    view->setImageViewDelegate(this);
    view->setAllowDrop(false);
    view->setAllowDrag(false);
    view->setDrawBorder(!isPrinting());
    if (const auto field = this->field())
        view->setAccessibleName(field->name());
    // Set before placing and styling, because placeEditingViews() and applyLookToView() do nothing
    // while m_photoView is null.
    m_photoView = view;
    setPrimaryControl(view);
    placeEditingViews(pageToHost);
    applyLookToView();
    view->show();
    return view;
}

void DrawFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    // The same rounding and 4-point inset as paintPictureFrame(), so the picture does not jump
    // when the view takes over. Bounds 150 points wide starting at 10.3 round out to 10 to 161,
    // and the inset leaves 14 to 157.
    if (m_photoView)
        m_photoView->setGeometry(
            pageToHost.mapRect(integralBounds(bounds()).adjusted(4, 4, -4, -4)).toAlignedRect());
}

void DrawFieldLayoutItem::applyLookToView()
{
    if (!m_photoView)
        return;
    // Deleting is an edit; looking at the picture is not.
    m_photoView->setEditable(true);
    m_photoView->setAllowDrop(false);
    applyPictureFrameLook(*m_photoView, drawsStroke(), strokeColour());
    m_photoView->setImageName(pictureName());
    m_photoView->setImage(photoImage());
    m_photoView->update();
    emit needsDisplay(this);
}

QWidget* DrawFieldLayoutItem::windowForSheets() const
{
    if (QWidget* window = documentWindow())
        return window;
    return m_photoView ? m_photoView->window() : nullptr;
}

bool DrawFieldLayoutItem::deletePhoto()
{
    const auto record = formEntry();
    const auto field = this->field();
    // Read before the save, since the value no longer names the picture afterwards and the
    // thumbnail still has to be found by that name.
    const QString name = pictureName();
    if (!record || !field || name.isEmpty())
        return false;
    record->setGridPreviewImage(QImage());
    // The value goes with its picture, so the drawing does not come back with the record.
    if (!saveValueDroppingAttachment(
            QVariant(), name, qv::localized("The drawing could not be deleted.")))
        return false;
    // Only reached after a successful save, so a failed one leaves the stored thumbnail alone.
    if (QVDatabaseDocument* document = databaseDocument())
        document->deleteThumbnailForRecord(QVariant::fromValue(docstore::ModelPtr(record)), field, name, 0);
    applyLookToView();
    // Emitted here as well because applyLookToView() returns before its own signal when there is
    // no live view.
    emit needsDisplay(this);
    postFieldValueChangedLater();
    return true;
}

void DrawFieldLayoutItem::didTapDelete(QWidget* sender)
{
    Q_UNUSED(sender);
    if (!isEditable() || pictureName().isEmpty())
        return;
    QVDatabaseDocument* document = databaseDocument();
    const auto field = this->field();
    // Any field type other than "draw" gets the signature wording.
    const bool drawing = field && field->fieldType() == u"draw";
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = drawing ? qv::localized("Delete Drawing?") : qv::localized("Delete Signature?");
    request.informativeText = drawing ? qv::localized("Deleted drawings cannot be restored.")
                                      : qv::localized("Deleted signatures cannot be restored.");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = windowForSheets();
    // The item may be gone by the time the user answers, so the callback holds a guarded pointer
    // and returns false if it has been destroyed.
    QPointer<DrawFieldLayoutItem> self(this);
    AlertPresenter::confirmUnlessSuppressed(
        request, document ? document->documentDefaults() : nullptr, kDrawItemDeleteSuppressKey,
        [self] {
            if (!self)
                return false;
            self->deletePhoto();
            return true;
        });
}

QRect DrawFieldLayoutItem::sourceFrameOnScreen() const
{
    if (!m_photoView)
        return {};
    return QRect(m_photoView->mapToGlobal(QPoint(0, 0)), m_photoView->size());
}

void DrawFieldLayoutItem::didTapQuickLook(QWidget*)
{
    const auto record = formEntry();
    const QString name = pictureName();
    // The preview needs the attachment's bytes. didTapDelete() asks only for a name, so a value
    // whose attachment is missing can still be cleared.
    if (!record || name.isEmpty() || !record->hasAttachment(name))
        return;
    // The program's photo preview, grown from the item's spot on the screen.
    PhotoPreviewWindowController::showPreview({}, record->attachmentContent(name), name, record, field(),
                                              sourceFrameOnScreen(), windowForSheets());
}

void DrawFieldLayoutItem::discardEditingViews()
{
    // Deleting through the QPointer leaves it null, so a repeated call is harmless. The base
    // version then clears the primary control, which newEditingView() had set to this view.
    delete m_photoView.data();
    FieldLayoutItem::discardEditingViews();
}
