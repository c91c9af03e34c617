// Typing into a text field item: write-back, pick lists, dialling, completions and Tab.
#include "layoutitems/TextFieldLayoutItem.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/TextCellController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include "widgets/QVTextField.h"
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

void TextFieldLayoutItem::controlTextDidEndEditing()
{
    const auto field = this->field();
    QLineEdit* line = editorLine();
    if (!field || !line || m_writing || !isEditable())
        return;
    // A field showing only the start of a long value still holds all of it.
    const auto* styled = qobject_cast<const QVTextField*>(line);
    const QString typed = styled ? styled->valueText() : line->text();
    const QVariant stored = fieldValue();
    // A phone shows its formatted form; unchanged text writes nothing.
    const QString shownNow = editingText(stored);
    if (typed == shownNow && !(typed.isEmpty() && stored.isValid() && !stored.isNull()))
        return;
    const FieldValueCodec::ReadResult read = FieldValueCodec::valueFromTypedText(*field, typed);
    m_writing = true;
    if (read.unreadable) {
        // The field keeps its value; the text goes back to it.
        line->setText(shownNow);
        reportUnreadableEntry(typed, field->name());
        m_writing = false;
        return;
    }
    updateFieldValueForText(read.value);
    postFieldValueStored();
    if (m_textField)
        m_textField->setCompletions(setupCompletions());
    applyLookToControls();
    emit needsDisplay(this);
    m_writing = false;
}

void TextFieldLayoutItem::selectPickListValue(const QString& text)
{
    if (!isEditable())
        return;
    updateFieldValueForText(text.isEmpty() ? QVariant() : QVariant(text));
    postFieldValueStored();
    applyLookToControls();
    emit needsDisplay(this);
}

void TextFieldLayoutItem::accessoryClicked()
{
    const auto field = this->field();
    if (!field)
        return;
    if (field->fieldType() == u"phone") {
        const QVariant value = fieldValue();
        if (!FieldValueCodec::isEmptyValue(value))
            AppKitUtilities::dialPhoneNumber(value.toString());
    }
    // The pick-list button stays disabled until the record view's pick-list picker exists.
}

QStringList TextFieldLayoutItem::setupCompletions()
{
    const auto field = this->field();
    const QString type = field ? field->fieldType() : QString();
    if (!field || (type != u"text" && type != u"email" && type != u"phone"))
        return m_completions;
    auto* document = databaseDocument();
    const auto selection = document && document->selectionStack() ? document->selectionStack()->lastObject()
                                                                   : nullptr;
    m_completions = recordEditorCompletions(field, selection);
    return m_completions;
}

bool TextFieldLayoutItem::doCommandBySelector(QVTextField* field, const QString& command)
{
    Q_UNUSED(field);
    // Tab leaves for the next field even while the completion list is open.
    return LayoutItemView::doCommandBySelector(command);
}

void TextFieldLayoutItem::controlDidBecomeFirstResponder(const qv::Notification& notification)
{
    Q_UNUSED(notification);
    if (auto* document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(QStringLiteral("QVTextSoppedEditing"),
                                                     static_cast<QObject*>(document));
}

void TextFieldLayoutItem::refreshDisplay()
{
    if (const auto record = formEntry(); record && field() && !field()->script().isEmpty())
        record->updateScriptField(field());
    applyLookToControls();
    emit needsDisplay(this);
}

void TextFieldLayoutItem::setDatabaseDocument(QVDatabaseDocument* document)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    FieldLayoutItem::setDatabaseDocument(document);
    if (!document || !m_editsValues)
        return;
    // A calculation or script shows a value made of others: whichever of them an edit changed
    // (a number, a text, a check box), the item shows the value computed anew.
    center.addObserver(this, RecordListNotifications::numberValueChanged,
                       static_cast<QObject*>(document),
                       [this](const qv::Notification&) { refreshDisplay(); });
    center.addObserver(
        this, RecordListNotifications::fieldValueChanged, nullptr,
        [this, document = QPointer<QVDatabaseDocument>(document)](const qv::Notification& n) {
            const auto stack = document ? document->selectionStack() : nullptr;
            const auto selection = stack ? stack->lastObject() : nullptr;
            if (!document || (n.object.identity() != document.data() &&
                              !(selection && n.object.identity() == selection.get())))
                return;
            // A computed value changes with the others. A typed one changes where it was typed
            // elsewhere (the grid beside the layout): the item shows what is stored, except
            // while the user is typing in it.
            const auto field = this->field();
            if (field && (field->fieldType() == u"calc" || field->fieldType() == u"script")) {
                refreshDisplay();
            } else {
                applyLookToControls();
                emit needsDisplay(this);
            }
        });
}
