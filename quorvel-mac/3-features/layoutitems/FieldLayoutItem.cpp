/*
 * Gives field-bound layout items their common groundwork: reading the record's value, writing it
 * back, announcing the change, and drawing a picture frame. The field comes from the item model
 * and the value from the form entry, both asked for on each call, so a missing one gives a null or
 * invalid result. Writes go through FieldValueCodec, or through one save that also drops an
 * attachment; a failed write is reported and returns false. Live controls sit in QPointer slots
 * that discardEditingViews() empties.
 */
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/LayoutToolIcons.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVStack.h"
#include "media/QVImageView.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FieldValueCodec.h"
#include "widgets/QVPopupButton.h"
#include "widgets/QVTextField.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>

#include <cmath>

// Starting sizes only: a derived constructor runs later and can replace them, as the drawing item
// does with 150 by 150.
FieldLayoutItem::FieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : LayoutItemView(std::move(layoutItem))
{
    setDefaultWidth(150);
    setDefaultHeight(30);
    setMinimumWidth(20);
    setMinimumHeight(20);
}

FieldLayoutItem::~FieldLayoutItem()
{
    // Overrides in derived classes can no longer run at this point, so a kind with views of its
    // own has to release them in its own destructor.
    FieldLayoutItem::discardEditingViews();
}

QIcon FieldLayoutItem::icon() const
{
    const auto field = this->field();
    if (!field)
        return {};
    // Every kind shows some icon in the layers list, also where its type has no image.
    const QImage image = field->fieldTypeIcon();
    return image.isNull() ? LayoutToolIcons::icon(LayoutToolIcons::Text) : QIcon(QPixmap::fromImage(image));
}

std::shared_ptr<QVField> FieldLayoutItem::field() const
{
    // The item model keeps it until its relation changes or the field is deleted.
    const auto& model = layoutItem();
    return model ? model->field() : nullptr;
}

QVariant FieldLayoutItem::fieldValue() const
{
    const auto record = formEntry();
    const auto field = this->field();
    return record && field ? record->valueForField(field) : QVariant();
}

std::optional<QColor> FieldLayoutItem::textColourToDraw(const QString& stored)
{
    // Blank text, text that gives no valid colour and a fully transparent colour all mean the
    // default; a partly transparent colour is kept.
    if (stored.trimmed().isEmpty())
        return std::nullopt;
    const QColor colour = AppKitUtilities::colorFromHex(stored);
    if (!colour.isValid() || colour.alpha() == 0)
        return std::nullopt;
    return colour;
}

QRectF FieldLayoutItem::integralBounds(const QRectF& bounds)
{
    // The edges are rounded, not the size. A left edge of 10.6 with width 20.6 ends at 31.2, so
    // the result runs from 10 to 32, 22 wide; rounding the width alone would give 21 and cut off
    // the end. Whole-number bounds come back unchanged, so applying this twice is harmless.
    const double left = std::floor(bounds.left());
    const double top = std::floor(bounds.top());
    const double right = std::ceil(bounds.right());
    const double bottom = std::ceil(bounds.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

void FieldLayoutItem::setBounds(const QRectF& bounds)
{
    // constrainedBounds() is virtual, so a kind that overrides it changes what is stored here too.
    LayoutItemView::setBounds(constrainedBounds(bounds));
}

void FieldLayoutItem::nameAfterFieldIfUnnamed()
{
    if (m_namedChecked)
        return;
    // Set before the lookup, so the check runs once per item even if no field was found. A name
    // the user clears later is not filled in again by this item.
    m_namedChecked = true;
    const auto& model = layoutItem();
    const auto field = this->field();
    // Kept in memory: the next save of the item stores it.
    if (model && field && model->name().isEmpty())
        model->setName(field->name());
}

bool FieldLayoutItem::updateFieldValueForText(const QVariant& value)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return false;
    // A contact is written through its own picker.
    if (field->fieldType() == u"contact")
        return true;
    QVError error;
    if (!FieldValueCodec::writeValue(*record, field, value, &error)) {
        reportSaveFailure(qv::localized("The value of “%1” could not be saved.").arg(field->name()), error);
        return false;
    }
    return true;
}

bool FieldLayoutItem::saveValueDroppingAttachment(const QVariant& value, const QString& attachment,
                                                  const QString& failure)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return false;
    // Must be read before setValue() replaces it, as it is the only copy to go back to.
    const QVariant before = record->valueForField(field);
    // One save, one revision: the value and its attachment go together or not at all.
    record->setValue(value, field);
    // Remembered because the record is changed next: the rollback may restore the attachment only
    // if it was really taken out here.
    const bool dropping = !attachment.isEmpty() && record->hasAttachment(attachment);
    if (dropping)
        record->removeAttachment(attachment);
    QVError error;
    if (!record->save(&error)) {
        // Nothing is lost: the value is put back and the attachment stays.
        record->setValue(before, field);
        if (dropping)
            record->keepStoredAttachment(attachment);
        reportSaveFailure(failure, error);
        return false;
    }
    return true;
}

QVTextField* FieldLayoutItem::newResidentTextField(QWidget* host, const QString& objectName,
                                                  QVTextFieldDelegate* delegate)
{
    auto* edit = new QVTextField(host);
    edit->setObjectName(objectName);
    edit->setDelegate(delegate);
    edit->setBordered(showBorders());
    const auto field = this->field();
    edit->setAccessibleName(field ? field->name() : QString());
    // The page is paper-white in both appearances: values are dark on white.
    QPalette paper = edit->palette();
    paper.setColor(QPalette::Text, QColor(20, 20, 20));
    paper.setColor(QPalette::Base, Qt::white);
    edit->setPalette(paper);
    return edit;
}

void FieldLayoutItem::postFieldValueChangedLater()
{
    // Only the document is captured, through a guarded pointer, and the selection is looked up
    // when the queued call runs. The notice therefore carries the object selected by then, or
    // null. With this item as the context, Qt drops the call if the item is destroyed first.
    QPointer<QVDatabaseDocument> document = databaseDocument();
    QMetaObject::invokeMethod(
        this,
        [document] {
            const auto stack = document ? document->selectionStack() : nullptr;
            const auto selection = stack ? stack->lastObject() : nullptr;
            qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged,
                                                         selection.get());
        },
        Qt::QueuedConnection);
}

void FieldLayoutItem::postFieldValueStored()
{
    // Posted at once, with the document as sender and the record's ID in the info, unlike
    // postFieldValueChangedLater(), which sends the selection. Without a record the info stays
    // empty.
    auto* document = databaseDocument();
    if (!document)
        return;
    QVariantMap info;
    if (const auto record = formEntry())
        info.insert(RecordListNotifications::recordKey, record->documentID());
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged,
                                                 static_cast<QObject*>(document), info);
}

void FieldLayoutItem::discardEditingViews()
{
    // Each delete leaves its QPointer null, so this can run repeatedly. The primary control is
    // reset as well, so that it does not go on naming a deleted widget.
    delete m_textField.data();
    delete m_combobox.data();
    delete m_popup.data();
    setPrimaryControl(nullptr);
}

void FieldLayoutItem::paintPictureFrame(QPainter& painter, const LayoutPaintContext& context,
                                        const std::function<QImage(QPainter&, const QRectF&)>& pictureFor,
                                        bool enlarge, bool stroke, const QColor& strokeColour)
{
    const auto& model = layoutItem();
    const QRectF frame = integralBounds(bounds()).adjusted(4, 4, -4, -4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Filled before the picture, so the colour shows through transparent parts and around a
    // picture smaller than the frame.
    if (model && model->isDrawingFill())
        painter.fillRect(frame, model->fillColor());
    const QImage picture = pictureFor(painter, frame);
    if (!picture.isNull()) {
        QSizeF shown = picture.size();
        // A 150 by 150 item leaves a frame of 142 by 142. A 284 by 100 picture is halved to 142 by
        // 50; a 60 by 40 one keeps its size unless `enlarge` is set, which makes it 142 wide and
        // about 95 high. Either way it is centred.
        if (enlarge || shown.width() > frame.width() || shown.height() > frame.height())
            shown = shown.scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
        // On paper an empty field prints no name, only the fill and border if it has them.
        painter.drawImage(target, picture);
    } else if (!context.printing) {
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(QColor(140, 140, 140));
        const auto field = this->field();
        painter.drawText(frame, Qt::AlignCenter | Qt::TextWordWrap, field ? field->name() : QString());
    }
    if (showBorders() && stroke) {
        const double width = model && model->strokeWidth() > 0 ? model->strokeWidth() : 1;
        painter.setPen(QPen(strokeColour, width));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the line it follows, so the rectangle moves in by half the width:
        // a 4-point stroke is inset by 2 and stays inside the frame.
        painter.drawRect(frame.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
    painter.restore();
}

void FieldLayoutItem::hideWidgets(std::initializer_list<QWidget*> widgets)
{
    // Null entries are allowed, so callers can list views that have not been made yet.
    for (QWidget* widget : widgets)
        if (widget)
            widget->hide();
}

void FieldLayoutItem::applyPictureFrameLook(QVImageView& view, bool stroke,
                                            const QColor& strokeColour) const
{
    const auto& model = layoutItem();
    view.setDrawingFill(model && model->isDrawingFill());
    // Without a model the fill is switched off and the view keeps its previous fill colour.
    if (model)
        view.setFillColour(model->fillColor());
    // The same fallback to 1 as in paintPictureFrame(), so the live and painted borders are given
    // the same width.
    view.setStrokeWidth(model && model->strokeWidth() > 0 ? model->strokeWidth() : 1);
    view.setDrawingStroke(stroke);
    view.setBorderColour(strokeColour);
}
