// The live control of a text field item: made when the item takes the focus in record mode.
#include "layoutitems/TextFieldLayoutItem.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/QVWordCapsFormatter.h"
#include "widgets/QVComboBox.h"
#include "widgets/QVPopupButton.h"

#include "foundation/Localization.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

// Flattens a pick list into the texts a control offers. An entry may be a plain value or a map, of
// which only "value" is used: "Red" and {"value": "Red"} both give "Red". A missing list gives no
// values.
QStringList textFieldPickListValues(const std::shared_ptr<QVPickList>& pickList)
{
    QStringList values;
    if (!pickList)
        return values;
    // A list fed from another field's values reads them afresh.
    pickList->setFieldValues({});
    for (const QVariant& entry : pickList->mutableValues())
        values.append(entry.typeId() == QMetaType::QVariantMap
                          ? entry.toMap().value(QStringLiteral("value")).toString()
                          : entry.toString());
    return values;
}

QFont textFieldScaledFont(QFont font, double zoom)
{
    // Rounds to whole pixels and never goes below 1, since Qt rejects a pixel size of 0. A 13
    // pixel font at zoom 1.5 becomes 20; at zoom 0.03 it would round to 0 and is raised to 1.
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * zoom)));
    return font;
}

} // namespace

// Finds the line the user types in, whichever control is live. A popup button has none, so the
// result is null for it and the code that ends an edit has nothing to do.
QLineEdit* TextFieldLayoutItem::editorLine() const
{
    if (m_textField)
        return m_textField;
    if (m_combobox)
        return m_combobox->lineEdit();
    return nullptr;
}

// Builds the control that look() asks for, registers it as the primary control, then places it,
// applies the look and shows it, in that order. The widgets are children of the host, and
// discardEditingViews() takes them down. Returns null when the item does not edit values or has no
// host.
QWidget* TextFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    if (!m_editsValues || !host)
        return nullptr;
    // A live control is only moved, not rebuilt, so text being typed in it survives a second call.
    if (QWidget* existing = primaryControl()) {
        placeEditingViews(pageToHost);
        return existing;
    }
    m_hostTransform = pageToHost;
    const auto field = this->field();
    const Look l = look(false);
    const QString text = fieldValue().toString();
    QWidget* control = nullptr;
    switch (l.control) {
    case Control::ComboBox: {
        auto* box = new QVComboBox(host);
        // Needed before lineEdit() is used below: a combo box that is not editable has no line
        // edit.
        box->setEditable(true);
        box->setMaxVisibleItems(20);
        box->addItems(textFieldPickListValues(field ? field->pickList() : nullptr));
        box->setCurrentText(text);
        setMinimumHeight(10);
        // A choice changes the record in memory; the end of editing writes it.
        QObject::connect(box, &QComboBox::activated, this, [this, box](int) {
            if (const auto record = formEntry(); record && this->field())
                record->setValue(box->currentText(), this->field());
        });
        if (QLineEdit* edit = box->lineEdit())
            QObject::connect(edit, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
        m_combobox = box;
        control = box;
        break;
    }
    case Control::PopupButton: {
        auto* button = new QVPopupButton(host);
        const QStringList values = textFieldPickListValues(field ? field->pickList() : nullptr);
        button->addItems(values);
        // A stored value that the pick list lacks is added at the end so that it can still be
        // shown. With the values A and B and the stored text C, C becomes entry 2 and is selected;
        // an empty text selects nothing.
        if (!text.isEmpty() && !values.contains(text))
            button->addItem(text);
        button->setCurrentIndex(text.isEmpty() ? -1 : button->findText(text));
        setMinimumHeight(10);
        // A popup has no end of editing, so each choice is written at once.
        QObject::connect(button, &QComboBox::activated, this,
                         [this, button](int) { selectPickListValue(button->currentText()); });
        m_popup = button;
        control = button;
        break;
    }
    case Control::TextField: {
        auto* edit = new QVTextField(host);
        edit->setDelegate(this);
        edit->setBordered(showBorders());
        // Uses the same conversion that controlTextDidEndEditing() compares with, so a phone
        // number the user leaves untouched is not taken for a change.
        edit->setValueText(editingText(fieldValue()));
        edit->setCompletions(setupCompletions());
        if (l.masked) {
            edit->setShowsText(false);
            auto* reveal = new QToolButton(host);
            reveal->setObjectName(QStringLiteral("showTextButton"));
            reveal->setCheckable(true);
            reveal->setText(QStringLiteral("\u25C9"));
            reveal->setToolTip(qv::localized("Show masked text"));
            reveal->setAccessibleName(qv::localized("Show masked text"));
            // Without focus of its own the button leaves the cursor in the field. A click that
            // took the focus would end the edit, and the next refresh would mask the text again.
            reveal->setFocusPolicy(Qt::NoFocus);
            QObject::connect(reveal, &QToolButton::toggled, edit, &QVTextField::setShowsText);
            m_showTextButton = reveal;
        }
        if (l.accessory != Accessory::None) {
            auto* button = new QToolButton(host);
            button->setObjectName(QStringLiteral("accessoryButton"));
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            if (l.accessory == Accessory::Dial) {
                button->setText(QStringLiteral("\u260E"));
                button->setToolTip(qv::localized("Dial the phone number."));
                button->setAccessibleDescription(qv::localized("Dial the phone number."));
                button->setAccessibleName(qv::localized("Dial"));
            } else {
                button->setText(QStringLiteral("\u2630"));
                button->setAccessibleName(qv::localized("Pick list"));
            }
            QObject::connect(button, &QToolButton::clicked, this, [this] { accessoryClicked(); });
            m_accessoryButton = button;
        }
        // Capitals as the field asks, applied while typing.
        QObject::connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& typed) {
            const auto field = this->field();
            const QString caps = field ? field->autoCaps() : QString();
            if (caps != u"words" && caps != u"all")
                return;
            const QString converted = QVWordCapsFormatter::convert(typed, caps);
            if (converted != typed) {
                // setText() moves the cursor to the end, which would disturb typing in the middle
                // of a word, so the position is put back. It does not emit textEdited, so this
                // handler is not entered again.
                const int cursor = edit->cursorPosition();
                edit->setText(converted);
                edit->setCursorPosition(cursor);
            }
        });
        // Qt emits this on Return as well as on loss of focus, so one edit can end twice;
        // controlTextDidEndEditing() ignores text that matches the stored value.
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
        m_textField = edit;
        control = edit;
        break;
    }
    }
    control->setObjectName(QStringLiteral("layoutFieldControl"));
    control->setAccessibleName(field ? field->name() : QString());
    setPrimaryControl(control);
    placeEditingViews(pageToHost);
    applyLookToControls();
    // Children added to a host that is already visible stay hidden until shown. Showing them after
    // placement keeps them from appearing at a default position first; the two buttons may be
    // null.
    for (QWidget* widget : {control, static_cast<QWidget*>(m_showTextButton.data()),
                            static_cast<QWidget*>(m_accessoryButton.data())})
        if (widget)
            widget->show();
    return control;
}

QString TextFieldLayoutItem::editingText(const QVariant& value) const
{
    const auto field = this->field();
    // A phone shows its formatted form; other text is typed as stored.
    if (field && field->fieldType() == u"phone")
        return FieldValueCodec::displayText(*field, value);
    return value.toString();
}

void TextFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    m_hostTransform = pageToHost;
    const Look l = look(false);
    const double zoom = pageToHost.m11() > 0 ? pageToHost.m11() : 1;
    // The buttons take their room from the text, not from the item. In a control rectangle 200
    // wide, the reveal button takes 18 on the left and the accessory button 21 on the right, which
    // leaves 161 for the text. All of this is in page units and is mapped to the host afterwards.
    QRectF controlRect = l.controlRect;
    if (m_showTextButton) {
        const QRectF box(l.controlRect.left(), l.controlRect.top(), 18, l.controlRect.height());
        m_showTextButton->setGeometry(pageToHost.mapRect(box).toAlignedRect());
        controlRect.setLeft(controlRect.left() + 18);
    }
    if (m_accessoryButton) {
        const QRectF button(l.controlRect.right() - 21, l.controlRect.top(), 21, l.controlRect.height());
        m_accessoryButton->setGeometry(pageToHost.mapRect(button).toAlignedRect());
        controlRect.setRight(controlRect.right() - 21);
    }
    if (QWidget* control = primaryControl()) {
        control->setGeometry(pageToHost.mapRect(controlRect).toAlignedRect());
        control->setFont(textFieldScaledFont(l.font, zoom));
    }
}

// Brings the live control in line with the field, the record and the look. It runs after each
// write and on change notifications, possibly in the middle of an edit, so it must not replace
// text the user is still typing.
void TextFieldLayoutItem::applyLookToControls()
{
    if (!primaryControl())
        return;
    const Look l = look(false);
    const auto field = this->field();
    const bool required = field && field->isRequired();
    const QString toolTip = field ? field->fieldDescription() : QString();
    const QVariant value = fieldValue();
    // Compared before m_shownRecord is updated on the next line. When the item has moved to
    // another record, the text is replaced even in a focused field, because what stands there
    // belongs to the previous record. The first call for a record counts as a change too.
    const bool recordChanged = m_shownRecord.lock() != formEntry();
    m_shownRecord = formEntry();
    if (m_textField) {
        m_textField->setIsDrawingFill(l.fill.has_value());
        if (l.fill)
            m_textField->setFillColour(*l.fill);
        m_textField->setIsDrawingStroke(l.drawsBorder);
        m_textField->setBorderColour(l.borderColour);
        m_textField->setStrokeWidth(l.borderWidth);
        // The required mark shows only while the value is empty.
        m_textField->setIsRequired(required && FieldValueCodec::isEmptyValue(value));
        // A single line cannot be justified, so it is set to the left.
        m_textField->setAlignment(l.alignment == Qt::AlignJustify ? Qt::AlignLeft : l.alignment);
        m_textField->setPlaceholderString(l.placeholder);
        m_textField->setToolTip(toolTip);
        QPalette palette = m_textField->palette();
        palette.setColor(QPalette::Text, l.textColour.value_or(QColor(20, 20, 20)));
        // The field paints its own fill and border under the text; an opaque base would be
        // painted over them and hide the border once the edit ends.
        palette.setColor(QPalette::Base, Qt::transparent);
        m_textField->setPalette(palette);
        if (!m_textField->hasFocus() || recordChanged) {
            const QString text = editingText(value);
            // Setting equal text again would needlessly reset the cursor and the selection.
            if (m_textField->valueText() != text)
                m_textField->setValueText(text);
        }
        // Masked again at every refresh, even right after the user revealed it.
        if (l.masked && !m_textField->hasFocus()) {
            // Set directly as well, because unchecking a button that is already unchecked emits no
            // signal.
            m_textField->setShowsText(false);
            if (m_showTextButton)
                m_showTextButton->setChecked(false);
        }
        m_textField->update();
    }
    if (m_combobox) {
        m_combobox->setToolTip(toolTip);
        if ((!m_combobox->hasFocus() || recordChanged) && m_combobox->currentText() != value.toString())
            m_combobox->setCurrentText(value.toString());
    }
    if (m_popup) {
        m_popup->setToolTip(toolTip);
        m_popup->setCurrentIndex(value.toString().isEmpty() ? -1 : m_popup->findText(value.toString()));
    }
    // Passes the current state on to controls that were made after it was last set.
    setIsEditable(isEditable());
}

void TextFieldLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    const auto field = this->field();
    const bool computed = field && (field->fieldType() == u"calc" || field->fieldType() == u"script");
    if (m_textField) {
        // For a calculation or script the read-only state is left as it is, whatever the flag
        // says; only the enabled state follows it.
        if (!computed)
            m_textField->setReadOnly(!editable);
        m_textField->setEnabled(editable);
    }
    if (m_combobox)
        m_combobox->setEnabled(editable);
    if (m_popup)
        m_popup->setEnabled(editable);
    if (m_showTextButton)
        m_showTextButton->setEnabled(editable);
    if (m_accessoryButton) {
        // Dialling needs no edit; choosing from the pick list here is not part of this build.
        const bool dial = accessoryKind(false) == Accessory::Dial;
        m_accessoryButton->setEnabled(dial);
        if (!dial)
            m_accessoryButton->setToolTip(
                qv::localized("Choosing from the pick list here is not available yet; type the value."));
    }
}

void TextFieldLayoutItem::finalizeEditingView(QWidget* editor)
{
    Q_UNUSED(editor);
    // The typed text is written when editing ends; the control stays until the host's cleanup.
    if (QLineEdit* line = editorLine(); line && line->hasFocus())
        controlTextDidEndEditing();
}

void TextFieldLayoutItem::discardEditingViews()
{
    // Done first, so that the field holds no pointer to this item while the rest is taken down.
    if (m_textField)
        m_textField->setDelegate(nullptr);
    // The buttons are children of the host, not of the text field, and would stay on screen
    // without it. Deleting a null pointer does nothing, so buttons that were never made need no
    // check.
    delete m_showTextButton.data();
    delete m_accessoryButton.data();
    delete m_tabOrderPopover.data();
    FieldLayoutItem::discardEditingViews();
}

// Places the text field in a frame chosen by the caller instead of the one from look(). Only the
// field moves: the reveal and accessory buttons keep their place and no room is set aside for
// them.
void TextFieldLayoutItem::placeResidentTextField(const QRectF& frame, const QTransform& pageToHost)
{
    if (!m_textField)
        return;
    m_textField->setGeometry(pageToHost.mapRect(frame).toAlignedRect());
    // A transform with no positive horizontal scale counts as zoom 1.
    const double zoom = pageToHost.m11() > 0 ? pageToHost.m11() : 1;
    QFont font = valueFont();
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * zoom)));
    m_textField->setFont(font);
}
