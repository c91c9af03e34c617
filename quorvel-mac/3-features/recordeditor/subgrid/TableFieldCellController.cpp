#include "recordeditor/subgrid/TableFieldCellController.h"

#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "recordeditor/subgrid/TableFieldViewLogic.h"
#include "recordlist/RecordListNotifications.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

namespace {

// The cell's holder of the row's one grid. The table deletes a cell it no longer shows; the
// grid is taken out first, so that it moves to the next cell rather than being made again.
class TableFieldViewContainer : public QWidget
{
public:
    using QWidget::QWidget;
    ~TableFieldViewContainer() override
    {
        if (m_hosted && m_hosted->parentWidget() == this) {
            m_hosted->hide();
            m_hosted->setParent(nullptr);
        }
    }
    void host(QWidget* view) { m_hosted = view; }
    // The row is as tall as its controller says (from the number of rows), whether its cell is
    // made or not: were the grid's own wish for height counted, the row would change height
    // as it scrolls in and out of view, and everything below it would jump.
    QSize sizeHint() const override { return {m_hosted ? m_hosted->sizeHint().width() : 0, 0}; }

private:
    QPointer<QWidget> m_hosted;
};

} // namespace

TableFieldCellController::TableFieldCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
    m_scrollerHeight = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setFormEntry(arguments.formEntry);
    // A table's rows and a join's matches follow the selected record's values; other links
    // change only through their own commands.
    const bool join = m_field && m_field->fieldType() == u"form" &&
                      m_field->toOne(QStringLiteral("joinFromField"));
    const bool table = m_field && m_field->fieldType() == u"table";
    if ((join || table) && m_parentViewController) {
        m_observesValueChanges = true;
        const QPointer<TableFieldCellController> guard(this);
        qv::NotificationCenter::defaultCenter().addObserver(
            this, RecordListNotifications::fieldValueChanged,
            m_parentViewController->selection().get(), [guard](const qv::Notification&) {
                if (guard)
                    guard->updateCell();
            });
    }
}

TableFieldCellController::~TableFieldCellController()
{
    releaseCellViews();
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

void TableFieldCellController::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    QVBaseCellController::setFormEntry(record);
    if (!m_tableFieldViewController) {
        m_tableFieldViewController = std::make_shared<TableFieldViewController>();
        m_tableFieldViewController->setField(m_field);
        m_tableFieldViewController->setParentViewController(m_parentViewController);
        m_tableFieldViewController->setCurrentCellController(this);
        m_tableFieldViewController->setDatabaseDocument(m_databaseDocument);
        const QPointer<TableFieldCellController> guard(this);
        m_tableFieldViewController->setRowsChangedHandler([guard] {
            if (guard)
                guard->resizeHostRow();
        });
    }
    if (m_parentViewController)
        m_tableFieldViewController->setSelection(m_parentViewController->selection());
    loadRecords();
    m_tableFieldViewController->setRecords(m_records);
    m_tableFieldViewController->setRecord(record);
}

void TableFieldCellController::loadRecords()
{
    m_records = TableFieldViewController::recordsForField(m_field, m_formEntry);
}

void TableFieldCellController::reloadRecords()
{
    loadRecords();
    resizeHostRow();
}

void TableFieldCellController::resizeHostRow()
{
    if (m_parentViewController)
        m_parentViewController->resizeRows();
}

QWidget* TableFieldCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field || !m_tableFieldViewController)
        return nullptr;
    if (m_tableFieldViewController->parentTableView() != table)
        m_tableFieldViewController->setParentTableView(table);
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    m_tableFieldViewController->setParentTableCellIndex(row);
    auto* cell = makeDataCell(QStringLiteral("TableDataCell"));
    // The grid starts 4 points below the cell's top edge.
    cell->layout()->setContentsMargins(cell->layout()->contentsMargins().left(), 4,
                                       cell->layout()->contentsMargins().right(), 2);
    auto* container = new TableFieldViewContainer(cell);
    container->setObjectName(QStringLiteral("tableFieldViewContainer"));
    auto* pin = new QVBoxLayout(container);
    pin->setContentsMargins(0, 0, 0, 0);
    cell->layout()->addWidget(container);
    cell->tableFieldViewContainer = container;
    // The one grid moves between cells; it is never made twice.
    QWidget* grid = m_tableFieldViewController->view();
    if (grid->parentWidget() != container) {
        grid->setParent(container);
        pin->addWidget(grid);
    }
    container->host(grid);
    grid->show();
    container->show();
    m_tableFieldViewController->setCurrentCellView(cell);
    m_tableFieldViewController->setIsEditable(true);
    cell->setAccessibleName(m_field->name());
    return cell;
}

std::optional<double> TableFieldCellController::heightOfRow(QTableView*, int)
{
    return TableFieldViewLogic::rowHeight(m_records.size(), m_scrollerHeight);
}

void TableFieldCellController::updateCell()
{
    if (!m_tableFieldViewController)
        return;
    loadRecords();
    m_tableFieldViewController->setRecords(m_records);
    m_tableFieldViewController->setRecord(m_formEntry);
    // After the change that is being posted has finished: only while this row exists.
    const QPointer<TableFieldCellController> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard)
            guard->resizeHostRow();
    });
}
