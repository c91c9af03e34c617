/*
 * Builds the row of an e-mail field and keeps its text field, stored value and "@" button in step.
 * viewForTableColumn makes the cells, and the event filter installed there loads completions when
 * the field gains focus. When editing ends, controlTextDidEndEditing passes changed text to
 * updateFieldValueForText. The button works from the record's stored value, not from what the text
 * field shows.
 */
#include "recordeditor/EmailCellController.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/RecordEditorLogic.h"
#include "recordeditor/TextCellController.h"
#include "utilities/FieldValueCodec.h"
#include "widgets/QVButton.h"

#include "foundation/Localization.h"
#include "foundation/Workspace.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLineEdit>

QWidget* EmailCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    if (column == kLabelColumn)
        return makeLabelCell(RecordEditorLogic::showsRequiredMarker(*m_field, value));
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("EmailDataCell"));
    QVTextField* field = addTextField(cell);
    field->setValueText(value.toString());
    // A new row starts unmarked even if a required value is missing; controlTextDidEndEditing sets
    // the mark once an edit ends with no text.
    field->setIsRequired(false);
    field->installEventFilter(this);
    QObject::connect(field, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
    addAccessoryButton(cell, QStringLiteral("@"), qv::localized("Write a message to this address"));
    cell->accessoryButton->setEnabled(!FieldValueCodec::isEmptyValue(value));
    cell->accessoryButton->show();
    QObject::connect(cell->accessoryButton.data(), &QAbstractButton::clicked, this,
                     [this] { accessoryButtonAction(); });
    return cell;
}

bool EmailCellController::eventFilter(QObject* watched, QEvent* event)
{
    // Completions are read at the first focus rather than for every row built. m_completionsRead
    // is a flag of its own because an empty list is a valid result and must not cause another
    // read.
    if (event->type() == QEvent::FocusIn && m_isEditing && m_currentCellView &&
        watched == m_currentCellView->textField) {
        if (!m_completionsRead)
            setupCompletions();
        if (auto* field = qobject_cast<QVTextField*>(m_currentCellView->textField.data()))
            field->setCompletions(m_completions);
    }
    return QVBaseCellController::eventFilter(watched, event);
}

void EmailCellController::setupCompletions()
{
    m_completions = recordEditorCompletions(
        m_field, m_parentViewController ? m_parentViewController->selection() : nullptr);
    m_completionsRead = true;
}

void EmailCellController::controlTextDidEndEditing()
{
    auto* field = m_currentCellView ? qobject_cast<QVTextField*>(m_currentCellView->textField.data()) : nullptr;
    if (!field || !m_isEditing || !m_field)
        return;
    const QString text = field->valueText();
    const QVariant stored = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    // An unset value also reads as empty text, so the second test still passes an empty text on
    // when nothing was stored before.
    if (stored.toString() != text || !stored.isValid())
        updateFieldValueForText(text);
    field->setIsRequired(text.isEmpty() && m_field->isRequired());
    if (m_currentCellView->accessoryButton)
        m_currentCellView->accessoryButton->setEnabled(!text.trimmed().isEmpty());
}

void EmailCellController::accessoryButtonAction()
{
    const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    // Only text can name addresses; an unset value or one of another type ends here without a
    // message.
    if (value.typeId() != QMetaType::QString)
        return;
    const QUrl url = FieldValueCodec::mailURLFromValue(value.toString());
    if (url.isValid())
        qv::Workspace::shared()->openURL(url);
}
