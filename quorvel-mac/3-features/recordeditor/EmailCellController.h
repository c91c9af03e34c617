#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <QtCore/QStringList>

// The row of e-mail fields: the addresses, completed from the field's earlier values, and a
// button that writes a message to them.
class EmailCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    using QVBaseCellController::QVBaseCellController;

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override { return m_isEditing; }
    QStringList completions() const { return m_completions; }
    void setupCompletions();
    void controlTextDidEndEditing();
    // Opens a message to the stored addresses (blanks or commas between them).
    void accessoryButtonAction();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList m_completions;
    bool m_completionsRead = false;
};
