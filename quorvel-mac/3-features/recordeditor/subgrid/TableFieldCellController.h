#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <memory>

class TableFieldViewController;

// The record editor's row of a field whose value is a set of records: a table field, a link
// of kind to-many, many-to-many or join, or the reverse side of a many-to-many or join link.
// It hosts one sub-grid (made once, its view moved into whichever cell the table shows), loads
// the records the row shows, sizes the row to them (70 points, 20 per record and the
// scroller, between 100 and 350) and reloads them when the selected record's values change.
//
// Main thread only.
class TableFieldCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    explicit TableFieldCellController(const RowControllerArguments& arguments);
    ~TableFieldCellController() override;

    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool acceptsTabFocus() const override { return false; }

    // The rows of `formEntry`, read afresh.
    void loadRecords();
    // Loads the rows again and resizes the row (after records were linked, unlinked or
    // deleted).
    void reloadRecords();
    // The selected record's values changed: a table's rows or a join's match may differ.
    void updateCell();
    // Whether this row follows value changes of the selected record.
    bool observesValueChanges() const { return m_observesValueChanges; }

    TableFieldViewController* tableFieldViewController() const { return m_tableFieldViewController.get(); }
    const QList<std::shared_ptr<QVFormEntry>>& records() const { return m_records; }
    double scrollerHeight() const { return m_scrollerHeight; }

private:
    void resizeHostRow();

    std::shared_ptr<TableFieldViewController> m_tableFieldViewController;
    QList<std::shared_ptr<QVFormEntry>> m_records;
    double m_scrollerHeight = 0;
    bool m_observesValueChanges = false;
};
