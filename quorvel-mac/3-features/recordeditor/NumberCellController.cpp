/*
 * Shows one number, calculation or script field as a table row and writes typed numbers back to
 * the record. Building the data cell keeps the raw value in m_fieldValue and shows it through
 * displayText. Typing only marks the row as changed; the end of editing reads the text, and
 * updateFieldValueForText then stores, recalculates and saves. Notices about changed numbers in
 * the same document arrive at updateCell, which recomputes calculation and script rows and shows
 * the value again.
 */
#include "recordeditor/NumberCellController.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/NumberFormatter.h"
#include "widgets/QVButton.h"

#include "foundation/Localization.h"

#include <QtCore/QLocale>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableView>

#include <cmath>

namespace RLN = RecordListNotifications;

NumberCellController::NumberCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
    // Without a document nothing is observed, so such a row is not recomputed by later notices.
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().addObserver(
            static_cast<const QObject*>(this), RLN::numberValueChanged, document.get(),
            [this](const qv::Notification& n) { updateCell(n); });
}

// Auto-increment fields count as read-only along with calculations and scripts. With no field the
// type is empty and the answer is false, so callers test m_field themselves.
bool NumberCellController::isReadOnly() const
{
    const QString type = m_field ? m_field->fieldType() : QString();
    return type == u"calc" || type == u"script" || (m_field && m_field->autoIncrement());
}

bool NumberCellController::acceptsTabFocus() const
{
    return m_isEditing && !isReadOnly();
}

// Gives an empty text for a missing field or a null value. Calculations and scripts with return
// type 1 or 3 and masked fields skip the codec and show the value's plain string; the rest goes
// through FieldValueCodec.
QString NumberCellController::displayText(const QVariant& value) const
{
    if (!m_field || !value.isValid() || value.isNull())
        return {};
    const QString type = m_field->fieldType();
    if ((type == u"calc" || type == u"script") && m_field->formulaReturnType() == 1)
        return value.toString();
    if ((type == u"calc" || type == u"script") && m_field->formulaReturnType() == 3)
        return value.toString();
    if (m_field->isMasked())
        return value.toString();
    return FieldValueCodec::displayValue(*m_field, value).toString();
}

QWidget* NumberCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("NumberCell"));
    QVTextField* field = addTextField(cell);
    QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    const QString type = m_field->fieldType();
    // A result that does not fit its declared return type shows as empty: with type 0 the text
    // "abc" is dropped, with type 1 the number 5 is dropped. Other return types pass unchecked.
    // This runs before m_fieldValue is set, so the dropped result is not kept there either.
    if (type == u"calc" || type == u"script") {
        const qint64 result = m_field->formulaReturnType();
        if (result == 0 && !FieldValueCodec::isNumber(value))
            value = QVariant();
        else if (result == 1 && value.typeId() != QMetaType::QString)
            value = QVariant();
    }
    m_fieldValue = value;
    field->setText(displayText(value));
    if (m_field->isMasked())
        addShowTextButton(cell, field, qv::localized("Show the number"));
    // Needs all three: a numeric value, below zero, and the field's own setting. With the setting
    // on, -5 is coloured and 0 is not.
    const bool negative = FieldValueCodec::isNumber(value) && value.toDouble() < 0 &&
                          m_field->valueForKey(QStringLiteral("highlightNegativeNumbers")).toBool();
    if (negative) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, requiredColour());
        field->setPalette(palette);
    }
    const bool editable = m_isEditing && !isReadOnly();
    field->setReadOnly(!editable);
    field->setFrame(editable);
    if (isReadOnly())
        field->setDelegate(nullptr);
    field->setAlignment(isReadOnly() ? Qt::AlignLeading | Qt::AlignVCenter
                                     : Qt::AlignLeading | Qt::AlignVCenter);
    if (editable) {
        // textEdited fires for the user's typing but not for setText, so values shown again by the
        // code do not count as typed.
        QObject::connect(field, &QLineEdit::textEdited, this,
                         [this](const QString& text) { controlTextDidChange(text); });
        QObject::connect(field, &QLineEdit::editingFinished, this,
                         [this] { controlTextDidEndEditing(); });
    }
    if (m_field->pickList() && !isReadOnly())
        addPickListAccessory(cell);
    return cell;
}

// Parses and saves only when m_valueChanged is valid, which means something was typed; leaving an
// untouched field writes nothing. The flag is cleared first, so a second end of editing during the
// alert or the save does not store again.
void NumberCellController::controlTextDidEndEditing()
{
    auto* field = m_currentCellView ? m_currentCellView->textField.data() : nullptr;
    if (!field || !m_field)
        return;
    if (m_valueChanged.isValid()) {
        m_valueChanged = QVariant();
        const QString text = QVTextField::valueTextOf(field).trimmed();
        QVariant number;
        bool unreadable = false;
        // Empty text is not an error: number stays an invalid QVariant, which is stored and so
        // clears the field.
        if (!text.isEmpty()) {
            // Duration formats are read by the codec alone. Other fields try their own formatter
            // first and then the C locale, so "1234.5" still reads as 1234.5 where the formatter
            // refuses the point.
            if (FieldValueCodec::isDurationFormat(m_field->numberFormatter())) {
                const auto read = FieldValueCodec::valueFromTypedText(*m_field, text);
                number = read.value;
                unreadable = read.unreadable;
            } else if (const auto parsed = m_field->fieldNumberFormatter().numberFromString(text)) {
                number = *parsed;
            } else {
                bool ok = false;
                const double plain = QLocale::c().toDouble(text, &ok);
                // A number too large to store reads as none: the field keeps its value.
                ok = ok && std::isfinite(plain);
                if (ok)
                    number = plain;
                unreadable = !ok;
            }
        }
        if (unreadable) {
            // The value shows again before the alert: the field, read again while the alert is
            // up, finds nothing new to tell.
            field->setText(displayText(m_fieldValue));
            reportUnreadableEntry(text);
        } else {
            m_fieldValue = number;
            // The notices go out only once the record is saved; a refused save returns false and
            // other rows hear nothing.
            if (updateFieldValueForText(number)) {
                postFieldValueChanged();
                postNumberValueChanged(true);
            }
        }
    }
    if (auto* styled = qobject_cast<QVTextField*>(field)) {
        // Runs even when nothing was typed, so the required mark matches the text now in the
        // field, including one just put back.
        styled->setIsRequired(styled->valueSize() == 0 && m_field->isRequired());
        styled->update();
    }
}

// Returns true only when this row's own record was saved. The field's dependent results are
// updated between setting the value and saving, so both go into the same save.
bool NumberCellController::updateFieldValueForText(const QVariant& value)
{
    if (!m_formEntry || !m_field || reportsDeletedRecord())
        return false;
    m_formEntry->setValue(value, m_field);
    m_formEntry->updateCalculationResultForField(m_field);
    if (!saveRecordReportingFailure())
        return false;
    // The record this one was opened from may calculate over it, so it is recalculated after the
    // save. Its own save failure is reported but does not turn the result to false, since the
    // typed value is already stored.
    if (m_linkFromField && m_linkFromFormEntry) {
        m_linkFromFormEntry->updateCalculationResultForField(m_linkFromField);
        QVError error;
        if (!m_linkFromFormEntry->save(&error))
            reportSaveFailure(error);
    }
    // The stored value may read differently (rounded, a transformer's form).
    if (m_currentCellView && m_currentCellView->textField && !m_currentCellView->textField->hasFocus())
        m_currentCellView->textField->setText(displayText(m_formEntry->valueForField(m_field)));
    return true;
}

// Recomputes first and checks the sender second: a notice about this row's own field still
// refreshes the result but does not reload the row.
void NumberCellController::updateCell(const qv::Notification& notification)
{
    if (!m_formEntry || !m_field)
        return;
    const QString type = m_field->fieldType();
    if (type == u"calc")
        m_formEntry->updateCalculationField(m_field);
    else if (type == u"script")
        m_formEntry->updateScriptResultsForField(m_field);
    if (notificationIsAboutOwnField(notification))
        return;
    // Shows the value again, unless the user is typing in this row.
    if (m_currentCellView && m_currentCellView->textField &&
        !m_currentCellView->textField->hasFocus() && m_parentViewController)
        m_parentViewController->reloadDataForRow(m_tableCellIndex);
}
