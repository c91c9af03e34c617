#include "layoutitems/TextFieldLayoutItem.h"

#include <QtWidgets/QDialog> // MGPreferencePanel keeps its window in a QPointer

#include "base/MGPreferencePanel.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FieldValueCodec.h"

#include "docstore/model/Model.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QHash>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QComboBox>

#include <algorithm>

namespace {

// The dial and pick-list buttons' width; the text leaves it free.
constexpr double kTextFieldAccessoryWidth = 21;
// The masked-text check box's room at the left.
constexpr double kTextFieldCheckBoxWidth = 18;
// The system's regular control text size, in points.
constexpr double kTextFieldRegularControlSize = 13;

// One line of text in `rect`, centred vertically and cut with an ellipsis when too wide. The
// text is shaped once: a layout of hundreds of fields paints every value on its first showing,
// and measuring the text before drawing it would shape each twice.
void textFieldDrawLine(QPainter& painter, const QRectF& rect, Qt::Alignment horizontal, QString text,
                       const QFont& font)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    // Of a value of megabytes only the start that could fill the line is laid out (no
    // character shown is narrower than a pixel; twice that leaves room for marks of no width).
    if (const qsizetype room = qsizetype(rect.width()) * 2 + 16; text.size() > room) {
        text.truncate(text.at(room - 1).isHighSurrogate() ? room - 1 : room);
        text += QChar(0x2026);
    }
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    QTextLayout layout(text, font, painter.device());
    // Laid out from the left; the alignment is applied below, where the line is placed.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setNumColumns(int(text.size()));
    layout.endLayout();
    const double width = line.naturalTextWidth();
    if (width > rect.width()) {
        // Too wide: the cut text is laid out afresh, as before.
        const QFontMetricsF metrics(font, painter.device());
        painter.drawText(rect, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                         metrics.elidedText(text, Qt::ElideRight, rect.width()));
        return;
    }
    double x = rect.left();
    if (horizontal & Qt::AlignRight)
        x = rect.right() - width;
    else if (horizontal & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    const double y = rect.top() + (rect.height() - line.height()) / 2;
    layout.draw(&painter, QPointF(x - line.x(), y - line.y()));
}

// The installed fonts do not change while the program runs, and asking the font library for a
// name scans every one of them: each name and size is looked up once.
std::optional<QFont> textFieldFontWithPostScriptName(const QString& name, double size)
{
    static QHash<QPair<QString, double>, std::optional<QFont>> found;
    const QPair<QString, double> key(name, size);
    const auto it = found.constFind(key);
    if (it != found.constEnd())
        return *it;
    std::optional<QFont> font = MGPreferencePanel::fontWithPostScriptName(name, size);
    found.insert(key, font);
    return font;
}

// The value's font from the stored name and size: the regular control size when no size is
// stored, the standard font when no installed font carries the name.
QFont textFieldValueFont(const QString& name, double storedSize)
{
    const double size = storedSize > 0 ? storedSize : kTextFieldRegularControlSize;
    QFont font = QGuiApplication::font();
    if (!name.isEmpty()) {
        if (const auto named = textFieldFontWithPostScriptName(name, size))
            font = *named;
    }
    // One page point is one unit of the painter, on screen and on paper alike.
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

} // namespace

TextFieldLayoutItem::TextFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem, bool editsValues,
                                         QString kindName)
    : FieldLayoutItem(std::move(layoutItem)), m_editsValues(editsValues), m_kindName(std::move(kindName))
{
    setDefaultHeight(31);
}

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
    return Qt::AlignJustify;
}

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
    if (!model)
        return textFieldValueFont(QString(), 0);
    return textFieldValueFont(model->valueFontStyle(), model->valueFontSize());
}

QColor TextFieldLayoutItem::borderColourForValue(const QVariant& value) const
{
    const auto field = this->field();
    if (field && field->isRequired() && FieldValueCodec::isEmptyValue(value))
        return requiredColour();
    const auto& model = layoutItem();
    return model ? model->strokeColor() : QColor(Qt::black);
}

TextFieldLayoutItem::KeptLook TextFieldLayoutItem::makeKeptLook(bool printing) const
{
    // Read once here: each read of the item, its field or pick list is a lookup in a stored
    // dictionary. The item's keys come in one walk of its stored values.
    KeptLook kept;
    Look& l = kept.look;
    const auto& model = layoutItem();
    const QVLayoutItem::ValueStyle style = model ? model->valueStyle() : QVLayoutItem::ValueStyle();
    const auto field = this->field();
    kept.field = field;
    const auto pickList = field && m_editsValues && !printing ? field->pickList() : nullptr;
    const QString fieldType = field ? field->fieldType() : QString();
    kept.fieldType = fieldType;
    if (pickList && pickList->isComboBox())
        l.control = Control::ComboBox;
    else if (pickList && pickList->isPopupButton())
        l.control = Control::PopupButton;
    const auto layout = this->layout();
    kept.layout = layout.get();
    if (l.control == Control::TextField && m_editsValues && !printing && field) {
        if (layout && layout->showAccessoryControls()) {
            if (fieldType == u"phone")
                l.accessory = Accessory::Dial;
            else if (pickList && (pickList->isMultiSelect() || pickList->isSingleSelect()))
                l.accessory = Accessory::PickList;
        }
    }
    l.controlRect = (model ? style.bounds : bounds()).adjusted(4, 4, -4, -4);
    QRectF text = l.controlRect;
    // On paper a phone's text keeps the dial button's room, so it lines up with the screen.
    if (printing && fieldType == u"phone")
        text.setRight(text.right() - kTextFieldAccessoryWidth);
    l.masked = field && field->isMasked();
    l.showsCheckBox = l.masked && !printing && l.control == Control::TextField && m_editsValues;
    if (l.showsCheckBox)
        text.setLeft(text.left() + kTextFieldCheckBoxWidth);
    if (l.accessory != Accessory::None || l.control != Control::TextField)
        text.setRight(text.right() - kTextFieldAccessoryWidth);
    l.textRect = text.adjusted(3, 0, -3, 0);
    kept.applicationFont = QGuiApplication::font();
    l.font = textFieldValueFont(style.valueFontStyle, style.valueFontSize);
    l.alignment = model ? alignmentForValue(style.valueAlignment) : Qt::AlignLeft;
    l.textColour = textColourToDraw(style.valueColour);
    if (model && style.isDrawingFill)
        l.fill = AppKitUtilities::colorFromHex(style.fillColour);
    kept.required = field && field->isRequired();
    kept.showBorders = showBorders();
    // A required text field always shows its border, so the red of a missing value is seen.
    l.drawsBorder = kept.showBorders && model &&
                    (style.isDrawingStroke || (kept.required && l.control == Control::TextField));
    l.borderColour = model ? AppKitUtilities::colorFromHex(style.strokeColour) : QColor(Qt::black);
    l.borderWidth = style.strokeWidth > 0 ? style.strokeWidth : 1;
    if (model && field && style.showFieldTitleAsPlaceholder)
        l.placeholder = field->name();

    QList<QObject*> sources;
    if (field)
        sources.append(field.get());
    if (pickList)
        sources.append(pickList.get());
    if (layout)
        sources.append(layout.get());
    watchLookSources(sources);
    return kept;
}

void TextFieldLayoutItem::watchLookSources(const QList<QObject*>& sources) const
{
    // One watch per source model until the next change; the item's own changes come through
    // layoutItemChanged.
    auto* self = const_cast<TextFieldLayoutItem*>(this);
    for (QObject* source : sources) {
        auto* model = qobject_cast<docstore::Model*>(source);
        if (!model || m_watchedSources.contains(model))
            continue;
        m_watchedSources.append(model);
        m_lookWatches.append(connect(model, &docstore::Model::propertyChanged, self,
                                     [self] { self->forgetKeptLooks(); }));
    }
}

void TextFieldLayoutItem::forgetKeptLooks() const
{
    m_keptLooks[0].reset();
    m_keptLooks[1].reset();
    for (const QMetaObject::Connection& watch : std::as_const(m_lookWatches))
        disconnect(watch);
    m_lookWatches.clear();
    m_watchedSources.clear();
}

void TextFieldLayoutItem::layoutItemChanged(const QString& key)
{
    FieldLayoutItem::layoutItemChanged(key);
    forgetKeptLooks();
}

const TextFieldLayoutItem::KeptLook& TextFieldLayoutItem::keptLook(bool printing) const
{
    std::optional<KeptLook>& slot = m_keptLooks[printing ? 1 : 0];
    // Without its field the item may find it later without a change of its own: not kept.
    if (slot && (!slot->field || slot->field->isDocumentDeleted() || slot->showBorders != showBorders() || slot->layout != layout().get() ||
                 slot->applicationFont != QGuiApplication::font()))
        slot.reset();
    if (!slot)
        slot = makeKeptLook(printing);
    return *slot;
}

TextFieldLayoutItem::Look TextFieldLayoutItem::look(bool printing) const
{
    const KeptLook& kept = keptLook(printing);
    Look l = kept.look;
    const auto& field = kept.field;
    const auto record = formEntry();
    const QVariant value = record && field ? record->valueForField(field) : QVariant();
    // The same colour as borderColourForValue gives, from what is kept.
    if (kept.required && FieldValueCodec::isEmptyValue(value))
        l.borderColour = requiredColour();
    l.text = field ? FieldValueCodec::displayText(*field, value) : QString();
    return l;
}

void TextFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // A live control shows the value itself.
    if (!context.printing) {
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
        // The frame as four filled bands inside the control's rectangle: what a stroke of
        // that width drawn half its width inside would cover, without the stroker's cost.
        const QRectF r = l.controlRect;
        const double w = std::min({l.borderWidth, r.width() / 2, r.height() / 2});
        if (w > 0) {
            painter.fillRect(QRectF(r.left(), r.top(), r.width(), w), l.borderColour);
            painter.fillRect(QRectF(r.left(), r.bottom() - w, r.width(), w), l.borderColour);
            painter.fillRect(QRectF(r.left(), r.top() + w, w, r.height() - 2 * w), l.borderColour);
            painter.fillRect(QRectF(r.right() - w, r.top() + w, w, r.height() - 2 * w), l.borderColour);
        }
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
    const QString shown = l.text.isEmpty() ? l.placeholder : l.text;
    // The page is paper-white in both appearances: values are dark unless coloured.
    const QColor textColour = l.text.isEmpty() ? QColor(140, 140, 140) : l.textColour.value_or(QColor(20, 20, 20));
    painter.setPen(textColour);
    const Qt::Alignment horizontal = l.alignment == Qt::AlignJustify ? Qt::AlignLeft : l.alignment;
    textFieldDrawLine(painter, l.textRect, horizontal, shown, l.font);
    painter.restore();
}

void TextFieldLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    applyLookToControls();
}

void TextFieldLayoutItem::paintValueLine(QPainter& painter, const QRectF& frame, const Look& l,
                                         const QString& text, const QColor& textColour)
{
    if (l.fill)
        painter.fillRect(frame, *l.fill);
    if (l.drawsBorder) {
        painter.setPen(QPen(l.borderColour, l.borderWidth));
        const double half = l.borderWidth / 2;
        painter.drawRect(frame.adjusted(half, half, -half, -half));
    }
    painter.setFont(l.font);
    painter.setPen(textColour);
    const QRectF textRect = frame.adjusted(3, 0, -3, 0);
    const QFontMetricsF metrics(l.font);
    const Qt::Alignment horizontal = l.alignment == Qt::AlignJustify ? Qt::AlignLeft : l.alignment;
    painter.drawText(textRect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, textRect.width()));
}
