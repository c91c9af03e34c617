/*
 * Builds the cells of a text, phone or section row and carries edits between their widgets and the
 * record. Text typed in the plain field is announced through controlTextDidChange and stored when
 * editing ends, while a choice from a pop-up or combo box is stored at once by
 * selectPickListValue. Both paths then refresh the label and post a change notification; changes
 * to other fields arrive in updateCell, which reads the record again. m_fieldValue holds the value
 * last shown or stored, and a valid m_valueChanged tells the end of editing that there is
 * something to store.
 */
#include "recordeditor/TextCellController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "model/QVSearch.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/RecordEditorLogic.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/PhoneNumberFormatter.h"
#include "utilities/QVWordCapsFormatter.h"
#include "widgets/QVButton.h"
#include "widgets/QVComboBox.h"
#include "widgets/QVPopupButton.h"

#include "docstore/Database.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace RLN = RecordListNotifications;

// The search narrows the values only when it yields at least one identifier. With no selection, no
// selected search or a search that lists nothing, the last line offers the field's values without
// that limit, so an empty search does not leave the user without completions.
QStringList recordEditorCompletions(const std::shared_ptr<QVField>& field,
                                    const std::shared_ptr<QVSelection>& selection)
{
    if (!field)
        return {};
    // Limited to the saved search's records when one is shown and listed.
    if (const auto search = selection ? selection->selectedSearch() : nullptr) {
        QSet<QString> listed;
        // The record list reads a search by rules from its index and builds no list of
        // models: its records are then the identifiers the index holds.
        if (!search->records())
            if (const auto ids = search->recordIDsMatchingRules())
                listed = QSet<QString>(ids->cbegin(), ids->cend());
        // An entry is either a model or a map that carries the identifier under "id"; other
        // entries are passed over. The set keeps an identifier once even if the index and this
        // list both give it.
        for (const QVariant& entry : search->recordsWithoutSections()) {
            if (entry.canConvert<docstore::ModelPtr>()) {
                if (const auto model = entry.value<docstore::ModelPtr>())
                    listed.insert(model->documentID());
            }
            else if (entry.typeId() == QMetaType::QVariantMap)
                listed.insert(entry.toMap().value(QStringLiteral("id")).toString());
        }
        if (!listed.isEmpty())
            return FieldValueCodec::completionValues(*field, &listed);
    }
    return FieldValueCodec::completionValues(*field);
}

TextCellController::TextCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    const auto document = databaseDocument();
    if (document) {
        // The sender given here filters the posts: number changes are heard for this document and
        // field changes for its database, so another open document does not touch this row.
        // Without a document the row observes nothing.
        center.addObserver(static_cast<const QObject*>(this), RLN::numberValueChanged, document.get(),
                           [this](const qv::Notification& n) { updateCell(n); });
        if (const auto database = document->couchDatabase())
            center.addObserver(static_cast<const QObject*>(this), RLN::fieldValueChanged,
                               static_cast<const void*>(database.get()),
                               [this](const qv::Notification& n) { updateCell(n); });
    }
}

// The text names what a click will do, not the present state: a collapsed section offers to show
// its fields.
QString TextCellController::sectionToolTip(const QString& name, bool collapsed)
{
    return collapsed ? qv::localized("Show fields within %1").arg(name)
                     : qv::localized("Hide fields within %1").arg(name);
}

bool TextCellController::acceptsTabFocus() const
{
    return m_isEditing && m_field && m_field->fieldType() != u"section";
}

// The section test comes before the column tests, so a heading is returned whichever column is
// asked for. For other fields a column that is neither label nor data gets null.
QWidget* TextCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (m_field->fieldType() == u"section")
        return makeSectionCell();
    if (column == kLabelColumn) {
        // Without a record the value is invalid, which the marker test treats as empty, so a
        // required field is then marked.
        const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
        return makeLabelCell(RecordEditorLogic::showsRequiredMarker(*m_field, value));
    }
    if (column == kDataColumn)
        return makeValueCell();
    return nullptr;
}

QWidget* TextCellController::makeSectionCell()
{
    auto* cell = makeDataCell(QStringLiteral("SectionCell"));
    // A heading spans both columns and starts at the table's edge.
    cell->layout()->setContentsMargins(8, 2, 8, 2);
    auto* label = new QLabel(m_field->name(), cell);
    QFont font = m_labelFont;
    font.setBold(true);
    label->setFont(font);
    // Text that gives no valid colour leaves the label with its normal palette colour.
    if (const QColor colour = colourFromText(m_field->labelColour()); colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    auto* toggle = new QToolButton(cell);
    toggle->setObjectName(QStringLiteral("collapseButton"));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    const bool collapsed = m_field->isCollapsed();
    // Checked means expanded, the opposite of isCollapsed(); the arrow and the tooltip follow the
    // same state.
    toggle->setChecked(!collapsed);
    toggle->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    toggle->setToolTip(sectionToolTip(m_field->name(), collapsed));
    toggle->setAccessibleDescription(toggle->toolTip());
    // Clicking the arrow must not take the keyboard from a field that is being edited.
    toggle->setFocusPolicy(Qt::NoFocus);
    QObject::connect(toggle, &QToolButton::clicked, this, [this, toggle] { toggleSectionHeader(toggle); });
    cell->collapseButton = toggle;
    cell->layout()->addWidget(toggle);
    cell->layout()->addWidget(label);
    static_cast<QHBoxLayout*>(cell->layout())->addStretch(1);
    return cell;
}

// Picks one of three widgets: a pop-up wins over a combo box, and everything else gets a plain
// text field. That includes single-select and multi-select pick lists that are neither; they get
// an extra button further down. The widget is filled before its signals are connected, so filling
// it stores nothing.
QWidget* TextCellController::makeValueCell()
{
    auto* cell = makeDataCell(m_cellIdentifier);
    const auto pickList = m_field->pickList();
    m_fieldValue = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    const QString text = m_fieldValue.toString();
    const bool popup = pickList && pickList->isPopupButton();
    const bool combo = pickList && pickList->isComboBox();
    QStringList values;
    if (popup || combo) {
        // A pick list fed from a field's values fetches them again.
        pickList->setFieldValues({});
        // An entry is either a map with its text under "value" or the plain value itself.
        for (const QVariant& entry : pickList->mutableValues())
            values.append(entry.typeId() == QMetaType::QVariantMap
                              ? entry.toMap().value(QStringLiteral("value")).toString()
                              : entry.toString());
    }
    if (popup) {
        auto* button = new QVPopupButton(cell);
        button->setAccessibleName(m_field->name());
        button->addItems(values);
        // A stored value that is no longer in the list gets an item of its own; otherwise findText
        // would return -1 and the button would look empty. With the list Red, Green and the stored
        // value Blue, Blue becomes the third item and index 2 is selected.
        if (!text.isEmpty() && !values.contains(text))
            button->addItem(text);
        // Index -1 shows no choice, so an empty value is not mistaken for the first item.
        button->setCurrentIndex(text.isEmpty() ? -1 : button->findText(text));
        button->setEnabled(m_isEditing);
        // activated comes from the user's choice and not from setCurrentIndex, so showing a value
        // here or in updateCell does not write it back to the record.
        QObject::connect(button, &QComboBox::activated, this,
                         [this, button](int) { selectPickListValue(button->currentText()); });
        cell->popupButton = button;
        cell->layout()->addWidget(button);
    } else if (combo) {
        auto* box = new QVComboBox(cell);
        box->setEditable(true);
        box->setAccessibleName(m_field->name());
        box->addItems(values);
        box->setCurrentText(text);
        box->setEnabled(m_isEditing);
        QObject::connect(box, &QComboBox::activated, this,
                         [this, box](int) { selectPickListValue(box->currentText()); });
        // editingFinished also comes when the box loses the keyboard with nothing typed. The
        // comparison with m_fieldValue skips that case, and also a list choice that activated has
        // already stored.
        if (QLineEdit* edit = box->lineEdit())
            QObject::connect(edit, &QLineEdit::editingFinished, this, [this, box] {
                if (box->currentText() != m_fieldValue.toString())
                    selectPickListValue(box->currentText());
            });
        cell->comboBox = box;
        cell->layout()->addWidget(box);
    } else {
        QVTextField* field = addTextField(cell);
        field->setValueText(text);
        field->setIsRequired(false);
        if (m_field->isMasked())
            addShowTextButton(cell, field, qv::localized("Show the text"));
        // The filter is what notices the field taking the keyboard; eventFilter then loads the
        // completions.
        field->installEventFilter(this);
        // textEdited is sent for typing and not for setText, so replacing the text with its
        // capitalised form below does not call this handler again.
        QObject::connect(field, &QLineEdit::textEdited, this, [this, field](const QString& typed) {
            const QString caps = m_field->autoCaps();
            if (caps == u"words" || caps == u"all") {
                const QString converted = QVWordCapsFormatter::convert(typed, caps);
                if (converted != typed) {
                    // setText moves the cursor to the end. Putting it back lets the user go on
                    // typing in the middle of a word.
                    const int cursor = field->cursorPosition();
                    field->setText(converted);
                    field->setCursorPosition(cursor);
                }
            }
            // Passes the field's text and not `typed`, which may lack the capitals just applied.
            controlTextDidChange(field->text());
        });
        QObject::connect(field, &QLineEdit::editingFinished, this,
                         [this] { controlTextDidEndEditing(); });
    }
    if (pickList && (pickList->isMultiSelect() || pickList->isSingleSelect())) {
        addPickListAccessory(cell);
    }
    if (m_field->fieldType() == u"phone") {
        addAccessoryButton(cell, QStringLiteral("\u260E"), qv::localized("Dial the phone number."));
        cell->accessoryButton->setAccessibleName(qv::localized("Dial"));
        // Set here for the stored value and again in controlTextDidEndEditing for the typed one.
        // Blank text counts as no number.
        cell->accessoryButton->setEnabled(!text.trimmed().isEmpty());
        QObject::connect(cell->accessoryButton.data(), &QAbstractButton::clicked, this,
                         [this] { accessoryButtonAction(); });
        cell->accessoryButton->show();
    }
    // The colours are looked up by the exact value text; a value with no entry, or one whose entry
    // is not text, leaves the cell's colour alone.
    if (pickList && !text.isEmpty()) {
        const QVariant colour = pickList->valuesColourMap().value(text);
        if (colour.typeId() == QMetaType::QString)
            cell->setValueColour(colour.toString());
    }
    return cell;
}

bool TextCellController::eventFilter(QObject* watched, QEvent* event)
{
    // Compares with the current cell's field, so focus in another watched widget loads nothing.
    // The event is still passed to the base class and is not swallowed here.
    if (event->type() == QEvent::FocusIn && m_currentCellView && watched == m_currentCellView->textField)
        controlTextDidBeginEditing();
    return QVBaseCellController::eventFilter(watched, event);
}

void TextCellController::setupCompletions()
{
    m_completions = recordEditorCompletions(m_field, m_parentViewController
                                                         ? m_parentViewController->selection()
                                                         : nullptr);
    // Set even when the list came back empty, so a field without earlier values is not searched
    // for again each time it takes the keyboard.
    m_completionsRead = true;
}

void TextCellController::controlTextDidBeginEditing()
{
    if (!m_isEditing)
        return;
    if (!m_completionsRead)
        setupCompletions();
    // The list is read once per controller but given to the field on each focus, because the cell
    // and its field may have been rebuilt since the last time.
    if (auto* field = m_currentCellView ? qobject_cast<QVTextField*>(m_currentCellView->textField.data()) : nullptr)
        field->setCompletions(m_completions);
}

// Runs in a fixed order: format the phone, store the text, then refresh the label, which reads the
// record and would otherwise judge the old value.
void TextCellController::controlTextDidEndEditing()
{
    auto* field = m_currentCellView ? qobject_cast<QVTextField*>(m_currentCellView->textField.data()) : nullptr;
    if (!field || !m_isEditing)
        return;
    QString text = field->valueText();
    // The formatted text replaces `text` itself, so what is stored is what the field shows. Blank
    // input is not formatted.
    if (m_field->fieldType() == u"phone" && !text.trimmed().isEmpty()) {
        text = PhoneNumberFormatter::sharedFormatter().format(text);
        if (text != field->valueText())
            field->setValueText(text);
    }
    // Ending an edit without typing stores nothing. Clearing m_valueChanged afterwards matters
    // because Return and the later loss of focus can both end the same edit; the second finds
    // nothing left to store.
    if (m_valueChanged.isValid()) {
        m_fieldValue = text;
        updateFieldValueForText(text);
        m_valueChanged = QVariant();
    }
    field->setIsRequired(text.isEmpty() && m_field->isRequired());
    field->update();
    refreshLabel();
    if (m_field->fieldType() == u"phone" && m_currentCellView->accessoryButton)
        m_currentCellView->accessoryButton->setEnabled(!text.trimmed().isEmpty());
    postNumberValueChanged(true);
}

// Reads the record and not m_fieldValue, so callers store first. A row whose label cell has not
// been made is left alone.
void TextCellController::refreshLabel()
{
    if (!m_labelText || !m_formEntry)
        return;
    // The marker changes both colour and underline, so the two have to be set together, also when
    // it goes away.
    const bool marker = RecordEditorLogic::showsRequiredMarker(*m_field, m_formEntry->valueForField(m_field));
    applyLabelColour(m_labelText, marker);
    QFont font = m_labelFont;
    font.setUnderline(marker);
    m_labelText->setFont(font);
}

// A choice is complete in itself, so it is stored without the m_valueChanged test that typed text
// goes through.
void TextCellController::selectPickListValue(const QString& text)
{
    m_fieldValue = text;
    updateFieldValueForText(text);
    refreshLabel();
    postNumberValueChanged(true);
}

void TextCellController::toggleSectionHeader(QAbstractButton* sender)
{
    if (!m_field || m_field->fieldType() != u"section")
        return;
    // The old state is kept because the lines below describe the new one. An open heading has
    // wasCollapsed false: the field becomes collapsed, the tooltip offers to show the fields and
    // the arrow points right.
    const bool wasCollapsed = m_field->isCollapsed();
    m_field->setIsCollapsed(!wasCollapsed);
    if (sender) {
        sender->setToolTip(sectionToolTip(m_field->name(), !wasCollapsed));
        sender->setAccessibleDescription(sender->toolTip());
        if (auto* tool = qobject_cast<QToolButton*>(sender))
            tool->setArrowType(wasCollapsed ? Qt::DownArrow : Qt::RightArrow);
    }
    // Later: the click's own handling is still running in this row's button.
    const QPointer<TextCellController> weak(this);
    // The copy keeps the field alive until the task runs, while the weak pointer turns null if the
    // row is destroyed first; the task then does nothing.
    const auto field = m_field;
    qv::DispatchQueue::main().async([weak, field] {
        if (weak && weak->m_parentViewController)
            weak->m_parentViewController->toggleSectionField(field);
    });
}

void TextCellController::accessoryButtonAction()
{
    if (m_field->fieldType() == u"phone") {
        // Dials the number stored in the record, not text still being typed, and an empty value
        // dials nothing.
        const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
        if (!FieldValueCodec::isEmptyValue(value))
            AppKitUtilities::dialPhoneNumber(value.toString());
    }
}

void TextCellController::updateCell(const qv::Notification& notification)
{
    // A post about this row's own field is skipped, since the row already shows what it has just
    // stored.
    if (notificationIsAboutOwnField(notification) || !m_formEntry || !m_field)
        return;
    // The value is kept up to date even while the row has no cell.
    m_fieldValue = m_formEntry->valueForField(m_field);
    if (!m_currentCellView)
        return;
    const QString text = m_fieldValue.toString();
    // A field that has the keyboard is left alone; otherwise a change in another row would
    // overwrite what the user is typing.
    if (auto* field = m_currentCellView->textField.data(); field && !field->hasFocus()) {
        if (auto* styled = qobject_cast<QVTextField*>(field))
            styled->setValueText(text);
        else
            field->setText(text);
    }
    // A pick list's pop-up or combo box shows the stored value the same way, a value outside
    // the list as an item of its own.
    if (auto* button = m_currentCellView->popupButton.data()) {
        if (!text.isEmpty() && button->findText(text) < 0)
            button->addItem(text);
        button->setCurrentIndex(text.isEmpty() ? -1 : button->findText(text));
    }
    // In an editable combo box the keyboard may be with the inner line edit and not the box, so
    // both are asked before the text is replaced.
    if (auto* box = m_currentCellView->comboBox.data(); box && !box->hasFocus()
                                                        && !(box->lineEdit() && box->lineEdit()->hasFocus()))
        box->setCurrentText(text);
    if (const auto pickList = m_field->pickList(); pickList && (m_currentCellView->popupButton || m_currentCellView->comboBox)) {
        // Unlike the first build, a value without a colour is passed on too, as an empty text,
        // because the cell may still carry the colour of the previous value.
        const QVariant colour = text.isEmpty() ? QVariant() : pickList->valuesColourMap().value(text);
        m_currentCellView->setValueColour(colour.typeId() == QMetaType::QString ? colour.toString() : QString());
    }
    refreshLabel();
}
