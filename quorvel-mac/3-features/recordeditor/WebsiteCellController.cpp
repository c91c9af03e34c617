/*
 * Shows a web address in a text field with a button that opens it. Typed text reaches the record
 * when editing ends or when the button is pressed, whichever comes first, and is written only if
 * it differs from the stored value. The button then builds the address from the record and not
 * from the field, so storing has to come before opening.
 */
#include "recordeditor/WebsiteCellController.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/FieldValueCodec.h"
#include "widgets/QVButton.h"

#include "foundation/Localization.h"
#include "foundation/Workspace.h"

#include <QtWidgets/QLineEdit>

QWidget* WebsiteCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    // The argument is fixed at false, so this row's label is not marked as required.
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("WebsiteCell"));
    QVTextField* field = addTextField(cell);
    const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    field->setValueText(value.toString());
    QObject::connect(field, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
    addAccessoryButton(cell, QStringLiteral("\u2192"), qv::localized("Open the web address"));
    cell->accessoryButton->setButtonCursor(QCursor(Qt::PointingHandCursor));
    cell->accessoryButton->show();
    QObject::connect(cell->accessoryButton.data(), &QAbstractButton::clicked, this,
                     [this] { accessoryButtonAction(); });
    return cell;
}

std::optional<double> WebsiteCellController::heightOfRow(QTableView* table, int row)
{
    // Adds 10 points to the base height, so 34 becomes 44. When the base gives no height, none is
    // passed on and not 10.
    const auto base = QVBaseCellController::heightOfRow(table, row);
    return base ? std::optional<double>(*base + 10) : base;
}

void WebsiteCellController::controlTextDidEndEditing()
{
    if (!m_isEditing || !m_currentCellView || !m_currentCellView->textField || !m_formEntry)
        return;
    const QString text = QVTextField::valueTextOf(m_currentCellView->textField);
    // editingFinished can come twice for one edit, on Return and on loss of focus, and also when
    // nothing was typed; the comparison avoids a needless write.
    if (m_formEntry->valueForField(m_field).toString() != text)
        updateFieldValueForText(text);
}

QUrl WebsiteCellController::addressToOpen()
{
    if (!m_formEntry || !m_field)
        return {};
    // A value that is not text, including a missing one, opens nothing.
    const QVariant stored = m_formEntry->valueForField(m_field);
    if (stored.typeId() != QMetaType::QString)
        return {};
    const auto form = m_formEntry->form();
    const QString merged = form ? form->mergeString(stored.toString(), form->fields(), m_formEntry)
                                : stored.toString();
    // Trimmed after the merge, because the replaced references can bring spaces or leave nothing
    // at all.
    const QString text = merged.trimmed();
    if (text.isEmpty())
        return {};
    // Text with a colon is taken to name its scheme already and is left as it stands; the prefix
    // goes on text that has no colon and does not begin with "http". webURLFromValue makes the
    // final decision.
    const QString address =
        text.contains(u':') || text.startsWith(QStringLiteral("http")) ? text
                                                                       : QStringLiteral("http://") + text;
    return FieldValueCodec::webURLFromValue(address);
}

void WebsiteCellController::accessoryButtonAction()
{
    // Pressing the button need not end the edit first, so the typed text is stored here; otherwise
    // the address stored before would open.
    if (m_isEditing && m_currentCellView && m_currentCellView->textField && m_formEntry &&
        m_formEntry->valueForField(m_field).toString() != QVTextField::valueTextOf(m_currentCellView->textField))
        updateFieldValueForText(QVTextField::valueTextOf(m_currentCellView->textField));
    const QUrl url = addressToOpen();
    // An invalid address ends here without a message.
    if (url.isValid())
        qv::Workspace::shared()->openURL(url);
}
