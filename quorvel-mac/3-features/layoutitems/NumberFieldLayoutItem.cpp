#include "layoutitems/NumberFieldLayoutItem.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/NumberFormatter.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtWidgets/QLineEdit>

#include <cmath>

NumberFieldLayoutItem::NumberFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : TextFieldLayoutItem(std::move(layoutItem), true, QStringLiteral("NumberFieldLayoutItem"))
{
}

bool NumberFieldLayoutItem::isComputed() const
{
    const auto field = this->field();
    return field && (field->fieldType() == u"calc" || field->fieldType() == u"script");
}

std::optional<QColor> NumberFieldLayoutItem::highlightColour(const QVField& field, const QVariant& value)
{
    if (!field.valueForKey(QStringLiteral("highlightNegativeNumbers")).toBool() || !FieldValueCodec::isNumber(value))
        return std::nullopt;
    if (value.toDouble() < 0)
        return negativeColour();
    return std::nullopt;
}

TextFieldLayoutItem::Look NumberFieldLayoutItem::look(bool printing) const
{
    Look l = TextFieldLayoutItem::look(printing);
    const auto field = this->field();
    // A calculation cannot be typed into, so it never gets a combo box's text.
    if (isComputed() && l.control == Control::ComboBox) {
        l.control = Control::TextField;
        l.textRect = l.controlRect.adjusted(3, 0, -3, 0);
    }
    if (field) {
        if (const auto red = highlightColour(*field, fieldValue()))
            l.textColour = red;
    }
    return l;
}

QString NumberFieldLayoutItem::editingText(const QVariant& value) const
{
    const auto field = this->field();
    // A duration or size is typed in the form it is shown in; a plain number without its
    // style's grouping and symbols.
    if (field && FieldValueCodec::durationTransformer(field->numberFormatter()))
        return FieldValueCodec::displayText(*field, value);
    if (FieldValueCodec::isNumber(value))
        return QLocale().toString(value.toDouble(), 'g', 15);
    return value.toString();
}

void NumberFieldLayoutItem::controlTextDidEndEditing()
{
    const auto field = this->field();
    QLineEdit* line = textField() ? static_cast<QLineEdit*>(textField())
                                  : combobox() ? combobox()->lineEdit() : nullptr;
    if (!field || !line || isComputed() || !isEditable())
        return;
    const QString typed = QVTextField::valueTextOf(line);
    const QVariant stored = fieldValue();
    const QString shownNow = editingText(stored);
    if (typed == shownNow && !(typed.trimmed().isEmpty() && stored.isValid() && !stored.isNull()))
        return;
    QVariant value;
    bool unreadable = false;
    if (!typed.trimmed().isEmpty()) {
        if (FieldValueCodec::durationTransformer(field->numberFormatter())) {
            const auto read = FieldValueCodec::valueFromTypedText(*field, typed);
            unreadable = read.unreadable;
            value = read.value;
        } else if (const auto number = field->fieldNumberFormatter().numberFromString(typed.trimmed())) {
            value = *number;
        } else {
            // Typed without the style's symbols (the editor shows the bare number): still one.
            bool ok = false;
            const double plain = QLocale().toDouble(typed.trimmed(), &ok);
            // A number too large to store reads as none: the field keeps its value.
            ok = ok && std::isfinite(plain);
            if (ok)
                value = plain;
            unreadable = !ok;
        }
    }
    if (unreadable) {
        // The stored number stays; the text goes back to it and the user is told once.
        line->setText(shownNow);
        reportUnreadableEntry(typed, field->name());
        return;
    }
    updateFieldValueForText(value);
    postFieldValueStored();
    refresh();
    emit needsDisplay(this);
}
