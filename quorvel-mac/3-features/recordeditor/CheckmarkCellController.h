#pragma once

#include "recordeditor/QVBaseCellController.h"

// The row of check-mark fields: a check box that writes true or false at once, in one
// transaction with the recomputed calculations and the parent record.
class CheckmarkCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    using QVBaseCellController::QVBaseCellController;

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override { return m_isEditing; }
    QVariant fieldValue() const { return m_fieldValue; }
    // Writes the box's state; false when the save failed (reported).
    bool checkmarkButtonAction();

private:
    QVariant m_fieldValue;
};
