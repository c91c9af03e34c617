/*
 * Draws a field's value on the layout page and decides how its controls look there. Everything
 * starts from look, which gathers the control kind, accessory, rectangles, font, colours and text
 * for the screen or for paper; paint then only draws what it says. look is virtual, so a subclass
 * can change the geometry and still use this paint. While an editing control is visible on screen,
 * it shows the value and paint draws nothing. refresh passes a changed look on to the controls.
 */
#include "layoutitems/TextFieldLayoutItem.h"

#include <QtWidgets/QDialog> // MGPreferencePanel keeps its window in a QPointer

#include "app/preferences/MGPreferencePanel.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/NotificationCenter.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QComboBox>

namespace {

// The dial and pick-list buttons' width; the text leaves it free.
constexpr double kTextFieldAccessoryWidth = 21;
// The masked-text check box's room at the left.
constexpr double kTextFieldCheckBoxWidth = 18;
// The system's regular control text size, in points.
constexpr double kTextFieldRegularControlSize = 13;

} // namespace

// With editsValues false the item only displays: controlKind then answers TextField and
// accessoryKind None, whatever the field's type or pick list.
TextFieldLayoutItem::TextFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem, bool editsValues,
                                         QString kindName)
    : FieldLayoutItem(std::move(layoutItem)), m_editsValues(editsValues), m_kindName(std::move(kindName))
{
    setDefaultHeight(31);
}

// The observer goes first, so no notification can reach an item whose controls are already gone.
// The class name is spelled out because a virtual call in a destructor never reaches a subclass;
// each subclass must discard its own views in its own destructor.
TextFieldLayoutItem::~TextFieldLayoutItem()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    TextFieldLayoutItem::discardEditingViews();
}

Qt::Alignment TextFieldLayoutItem::alignmentForValue(const QString& alignment)
{
    if (alignment.isEmpty() || alignment == u"left")
        return Qt::AlignLeft;
    if (alignment == u"center")
        return Qt::AlignHCenter;
    if (alignment == u"right")
        return Qt::AlignRight;
    // Any other stored word means justified. paint draws that as left-aligned, because it keeps
    // the value on a single line.
    return Qt::AlignJustify;
}

// Paper, a display-only item and a field without a pick list get the plain text field. A pick list
// that is neither a combo box nor a pop-up button gets it too, and accessoryKind may then offer a
// button beside it.
TextFieldLayoutItem::Control TextFieldLayoutItem::controlKind(bool printing) const
{
    const auto field = this->field();
    const auto pickList = field ? field->pickList() : nullptr;
    if (!m_editsValues || printing || !pickList)
        return Control::TextField;
    if (pickList->isComboBox())
        return Control::ComboBox;
    if (pickList->isPopupButton())
        return Control::PopupButton;
    return Control::TextField;
}

// An accessory needs an editing item on screen, a layout that shows accessory controls, and a
// plain text field, since a combo box or pop-up already has its own arrow. The phone test comes
// first, so a phone field with a pick list gets the dial button.
TextFieldLayoutItem::Accessory TextFieldLayoutItem::accessoryKind(bool printing) const
{
    const auto field = this->field();
    const auto layout = this->layout();
    if (!m_editsValues || printing || !field || !layout || !layout->showAccessoryControls() ||
        controlKind(printing) != Control::TextField)
        return Accessory::None;
    if (field->fieldType() == u"phone")
        return Accessory::Dial;
    const auto pickList = field->pickList();
    if (pickList && (pickList->isMultiSelect() || pickList->isSingleSelect()))
        return Accessory::PickList;
    return Accessory::None;
}

QFont TextFieldLayoutItem::valueFont() const
{
    const auto& model = layoutItem();
    const QVariant storedName = model ? model->valueForKey(QStringLiteral("valueFontStyle")) : QVariant();
    const QVariant storedSize = model ? model->valueForKey(QStringLiteral("valueFontSize")) : QVariant();
    // A missing, zero or negative stored size falls back to 13.
    const double size = storedSize.isValid() && storedSize.toDouble() > 0 ? storedSize.toDouble()
                                                                        : kTextFieldRegularControlSize;
    QFont font = QGuiApplication::font();
    if (const QString name = storedName.toString(); !name.isEmpty()) {
        // A name no installed font carries leaves the standard font.
        if (const auto named = MGPreferencePanel::fontWithPostScriptName(name, size))
            font = *named;
    }
    // One page point is one unit of the painter, on screen and on paper alike.
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

// The required colour wins over the item's own stroke colour, but only while the value is empty.
// Without a stored item the border is black.
QColor TextFieldLayoutItem::borderColourForValue(const QVariant& value) const
{
    const auto field = this->field();
    if (field && field->isRequired() && FieldValueCodec::isEmptyValue(value))
        return requiredColour();
    const auto& model = layoutItem();
    return model ? model->strokeColor() : QColor(Qt::black);
}

// Works from the outside in: the control rectangle is the bounds less 4 on each side, and the text
// rectangle is what the check box and buttons leave of it. For bounds of 200 by 31 the control is
// 192 by 23 at (4, 4); with an accessory the text ends at 196 - 21 - 3 = 172 and starts at 7, or
// at 25 when a check box takes its 18.
TextFieldLayoutItem::Look TextFieldLayoutItem::look(bool printing) const
{
    Look l;
    const auto& model = layoutItem();
    const auto field = this->field();
    l.control = controlKind(printing);
    l.accessory = accessoryKind(printing);
    l.controlRect = bounds().adjusted(4, 4, -4, -4);
    QRectF text = l.controlRect;
    // On paper a phone's text keeps the dial button's room, so it lines up with the screen.
    if (printing && field && field->fieldType() == u"phone")
        text.setRight(text.right() - kTextFieldAccessoryWidth);
    l.masked = field && field->isMasked();
    l.showsCheckBox = l.masked && !printing && l.control == Control::TextField && m_editsValues;
    if (l.showsCheckBox)
        text.setLeft(text.left() + kTextFieldCheckBoxWidth);
    // This cannot take the room a second time from a printed phone field, because on paper the
    // accessory is None and the control is a text field.
    if (l.accessory != Accessory::None || l.control != Control::TextField)
        text.setRight(text.right() - kTextFieldAccessoryWidth);
    l.textRect = text.adjusted(3, 0, -3, 0);
    l.font = valueFont();
    l.alignment = model ? alignmentForValue(model->valueForKey(QStringLiteral("valueAlignment")).toString())
                        : Qt::AlignLeft;
    if (model && !model->valueColour().isEmpty())
        l.textColour = AppKitUtilities::colorFromHex(model->valueColour());
    if (model && model->isDrawingFill())
        l.fill = model->fillColor();
    const QVariant value = fieldValue();
    const bool required = field && field->isRequired();
    // A required text field always shows its border, so the red of a missing value is seen.
    l.drawsBorder = showBorders() && model &&
                    (model->isDrawingStroke() || (required && l.control == Control::TextField));
    l.borderColour = borderColourForValue(value);
    // A width of zero or less becomes 1, so a border that is to be drawn never vanishes.
    l.borderWidth = model && model->strokeWidth() > 0 ? model->strokeWidth() : 1;
    l.text = field ? FieldValueCodec::displayText(*field, value) : QString();
    if (model && field && model->showFieldTitleAsPlaceholder())
        l.placeholder = field->name();
    return l;
}

// The printing flag reaches look unchanged, so paper gets no buttons or check box. On paper the
// value is also drawn when a live control is open, as that control is not part of the page.
void TextFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // A live control shows the value itself.
    if (!context.printing) {
        // The three pointers may be null, as a control exists only after editing has begun; one
        // that exists but is hidden does not stop the painting.
        for (QWidget* control : {static_cast<QWidget*>(m_textField.data()),
                                 static_cast<QWidget*>(m_combobox.data()),
                                 static_cast<QWidget*>(m_popup.data())}) {
            if (control && control->isVisible())
                return;
        }
    }
    const Look l = look(context.printing);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (l.fill)
        painter.fillRect(l.controlRect, *l.fill);
    if (l.control != Control::TextField) {
        // A pick list's button: a rounded frame with its arrow at the right.
        painter.setPen(QPen(l.drawsBorder ? l.borderColour : QColor(150, 150, 150), 1));
        painter.setBrush(l.fill ? QBrush(*l.fill) : QBrush(QColor(255, 255, 255)));
        painter.drawRoundedRect(l.controlRect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        // The arrow is centred in the 21 units that look kept free of text at the right. A pop-up
        // gets an up and a down chevron, a combo box a single one pointing down.
        const QPointF c(l.controlRect.right() - kTextFieldAccessoryWidth / 2, l.controlRect.center().y());
        QPainterPath arrow;
        if (l.control == Control::PopupButton) {
            arrow.moveTo(c + QPointF(-3.5, -1.5));
            arrow.lineTo(c + QPointF(0, -5));
            arrow.lineTo(c + QPointF(3.5, -1.5));
            arrow.moveTo(c + QPointF(-3.5, 1.5));
            arrow.lineTo(c + QPointF(0, 5));
            arrow.lineTo(c + QPointF(3.5, 1.5));
        } else {
            arrow.moveTo(c + QPointF(-4, -2));
            arrow.lineTo(c + QPointF(0, 2.5));
            arrow.lineTo(c + QPointF(4, -2));
        }
        painter.setPen(QPen(QColor(70, 70, 70), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arrow);
    } else if (l.drawsBorder) {
        painter.setPen(QPen(l.borderColour, l.borderWidth));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the rectangle moves in by half the width: a border
        // of 2 moves in by 1 and stays inside the control rectangle.
        const double half = l.borderWidth / 2;
        painter.drawRect(l.controlRect.adjusted(half, half, -half, -half));
    }
    if (l.showsCheckBox) {
        const QRectF box(l.controlRect.left() + 3, l.controlRect.center().y() - 6, 12, 12);
        painter.setPen(QPen(QColor(120, 120, 120), 1));
        painter.setBrush(QColor(255, 255, 255));
        painter.drawRoundedRect(box, 2, 2);
    }
    if (l.accessory != Accessory::None) {
        const QRectF button(l.controlRect.right() - kTextFieldAccessoryWidth, l.controlRect.top(),
                            kTextFieldAccessoryWidth, l.controlRect.height());
        QFont glyphFont = QGuiApplication::font();
        glyphFont.setPixelSize(13);
        painter.setFont(glyphFont);
        painter.setPen(QColor(60, 60, 60));
        painter.drawText(button, Qt::AlignCenter,
                         l.accessory == Accessory::Dial ? QStringLiteral("\u260E") : QStringLiteral("\u2630"));
    }
    painter.setFont(l.font);
    // The placeholder stands in only for an empty display text, and is always grey, even if the
    // item has its own text colour.
    const QString shown = l.text.isEmpty() ? l.placeholder : l.text;
    // The page is paper-white in both appearances: values are dark unless coloured.
    const QColor textColour = l.text.isEmpty() ? QColor(140, 140, 140) : l.textColour.value_or(QColor(20, 20, 20));
    painter.setPen(textColour);
    const QFontMetricsF metrics(l.font);
    const Qt::Alignment horizontal = l.alignment == Qt::AlignJustify ? Qt::AlignLeft : l.alignment;
    // Text too long for its rectangle ends in an ellipsis, so it does not run under the buttons.
    painter.drawText(l.textRect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(shown, Qt::ElideRight, l.textRect.width()));
    painter.restore();
}

void TextFieldLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    applyLookToControls();
}
