/*
 * Common ground for items bound to a field: it reads the value from the item's record, writes
 * changes back through FieldValueCodec and disposes of the editing controls. Reading and writing
 * both need a record and a field; without them a read gives an empty QVariant and a write returns
 * false.
 */
#include "layoutitems/FieldLayoutItem.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "utilities/FieldValueCodec.h"
#include "widgets/QVPopupButton.h"
#include "widgets/QVTextField.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>

#include <cmath>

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
    // A virtual call from a destructor does not reach subclasses, so a subclass with controls of
    // its own has to discard them in its own destructor.
    FieldLayoutItem::discardEditingViews();
}

QIcon FieldLayoutItem::icon() const
{
    const auto field = this->field();
    if (!field)
        return {};
    const QImage image = field->fieldTypeIcon();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

std::shared_ptr<QVField> FieldLayoutItem::field() const
{
    const auto& model = layoutItem();
    return model ? model->field() : nullptr;
}

QVariant FieldLayoutItem::fieldValue() const
{
    const auto record = formEntry();
    const auto field = this->field();
    return record && field ? record->valueForField(field) : QVariant();
}

// Rounds the edges outwards, not the size, so the result always covers what was asked for. Bounds
// of (10.3, 5.5, 20.4, 10) run to 30.7 and 15.5 and become (10, 5, 21, 11).
QRectF FieldLayoutItem::integralBounds(const QRectF& bounds)
{
    const double left = std::floor(bounds.left());
    const double top = std::floor(bounds.top());
    const double right = std::ceil(bounds.right());
    const double bottom = std::ceil(bounds.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

void FieldLayoutItem::setBounds(const QRectF& bounds)
{
    LayoutItemView::setBounds(integralBounds(bounds));
}

void FieldLayoutItem::nameAfterFieldIfUnnamed()
{
    if (m_namedChecked)
        return;
    // Set before the checks, so there is one attempt per view even if the field was absent. A name
    // cleared later is not filled in again.
    m_namedChecked = true;
    const auto& model = layoutItem();
    const auto field = this->field();
    // Kept in memory: the next save of the item stores it.
    if (model && field && model->name().isEmpty())
        model->setName(field->name());
}

// False means that nothing was saved, and a failed write is also reported to the user. A contact
// returns true without a write, so that the caller does not take it for a failure.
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

void FieldLayoutItem::discardEditingViews()
{
    delete m_textField.data();
    delete m_combobox.data();
    delete m_popup.data();
    // The primary control may be one of those just deleted, so the pointer to it is dropped last.
    setPrimaryControl(nullptr);
}
