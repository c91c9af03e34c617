#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <QtCore/QUrl>

// The row of web address fields; its button opens the address (field references in square
// brackets replaced by the record's values) in the browser.
class WebsiteCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    using QVBaseCellController::QVBaseCellController;

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool acceptsTabFocus() const override { return m_isEditing; }
    void controlTextDidEndEditing();
    // The web address the stored value opens; invalid for none (nothing typed, or anything
    // that is not a web address: local files and paths are refused).
    QUrl addressToOpen();
    void accessoryButtonAction();
};
