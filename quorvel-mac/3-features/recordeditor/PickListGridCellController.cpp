/*
 * Places a pick list's button grid inside a record row. One PickListGridViewController is created
 * per row controller and reused: setFormEntry feeds it the record, viewForTableColumn moves its
 * view into the newest cell, and heightOfRow sizes the row from the pick list without needing the
 * view.
 */
#include "recordeditor/PickListGridCellController.h"

#include "model/QVField.h"
#include "model/QVPickList.h"
#include "recordeditor/PickListGridLogic.h"
#include "recordeditor/RecordEditViewController.h"

#include <QtWidgets/QLayout>

#include <algorithm>

PickListGridCellController::PickListGridCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
    // Creates the grid controller at once, since viewForTableColumn uses it without a null check.
    setFormEntry(arguments.formEntry);
}

PickListGridCellController::~PickListGridCellController()
{
    releaseCellViews();
    // The grid's view may sit in a cell the table still holds; it goes with its controller.
    if (m_gridViewController && m_gridViewController->isViewLoaded())
        m_gridViewController->view()->setParent(nullptr);
}

void PickListGridCellController::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    QVBaseCellController::setFormEntry(record);
    // Field, owner and document are set once, at creation. Selection, editability and record are
    // renewed on each call, with the record last.
    if (!m_gridViewController) {
        m_gridViewController = std::make_unique<PickListGridViewController>();
        m_gridViewController->setField(m_field);
        m_gridViewController->setCurrentCellController(this);
        m_gridViewController->setDatabaseDocument(m_databaseDocument);
    }
    if (m_parentViewController)
        m_gridViewController->setSelection(m_parentViewController->selection());
    m_gridViewController->setIsEditable(m_isEditing);
    m_gridViewController->setRecord(record);
}

QWidget* PickListGridCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("GridViewDataCell"));
    m_gridViewController->setParentTableCellIndex(row);
    m_gridViewController->setIsEditable(m_isEditing);
    QWidget* grid = m_gridViewController->view();
    if (!m_gridViewController->gridView())
        m_gridViewController->setRecord(m_formEntry);
    // The same widget moves from cell to cell, so it is laid out only when its parent changes.
    // setParent hides a widget, which is why show() follows.
    if (grid->parentWidget() != cell) {
        grid->setParent(cell);
        // The buttons start where the other rows' values do, past the band beside the labels.
        const QMargins margins = cell->layout()->contentsMargins();
        cell->layout()->setContentsMargins(margins.left(), 0, margins.right(), 2);
        cell->layout()->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        cell->layout()->addWidget(grid);
        grid->show();
    }
    cell->setAccessibleName(m_field->name());
    return cell;
}

std::optional<double> PickListGridCellController::heightOfRow(QTableView* table, int row)
{
    const auto pickList = m_field ? m_field->pickList() : nullptr;
    if (!pickList)
        return QVBaseCellController::heightOfRow(table, row);
    // An absent "pickListColumns" setting reads as 0 columns here, and rowHeight has to cope with
    // that.
    const double grid = PickListGridLogic::rowHeight(
        pickList->mutableValues().size(),
        m_field->valueForKey(QStringLiteral("pickListColumns")).toLongLong(), pickList->isCheckboxes());
    return grid;
}
