#pragma once

#include "recordeditor/PickListGridViewController.h"
#include "recordeditor/QVBaseCellController.h"

#include <memory>

// The record editor's row of a text field whose pick list shows as check boxes or radio
// buttons: the field's name, and the pick-list grid (made once and kept on the shown record)
// in the value column. The row is as tall as the grid's rows.
class PickListGridCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    explicit PickListGridCellController(const RowControllerArguments& arguments);
    ~PickListGridCellController() override;

    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool acceptsTabFocus() const override { return m_isEditing; }

    PickListGridViewController* gridViewController() const { return m_gridViewController.get(); }

private:
    std::unique_ptr<PickListGridViewController> m_gridViewController;
};
