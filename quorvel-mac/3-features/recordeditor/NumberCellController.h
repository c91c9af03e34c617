#pragma once

#include "recordeditor/QVBaseCellController.h"

// The row of number fields and of calculation and script fields whose result is not a date.
// Numbers show through the field's display format (a duration or byte-count transformer, else
// the field's number formatter), negatives in red when the field asks; calculations and
// scripts are read-only and recompute whenever another value of the document changes.
class NumberCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    explicit NumberCellController(const RowControllerArguments& arguments);

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override;
    // Stores the value and saves the record alone; on success updates the parent record and
    // shows the row again. A failure is reported and nothing more happens.
    bool updateFieldValueForText(const QVariant& value) override;

    QVariant fieldValue() const { return m_fieldValue; }
    // The text `value` shows as in this row.
    QString displayText(const QVariant& value) const;
    bool isReadOnly() const;

    // Reads the typed text back (through the transformer or the formatter) and writes it when
    // the user typed. Text that cannot be read is refused with an alert and the field keeps its
    // value.
    void controlTextDidEndEditing();
    void updateCell(const qv::Notification& notification);

private:
    QVariant m_fieldValue;
};
