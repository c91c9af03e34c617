#pragma once

#include "foundation/IndexSet.h"

#include <QtWidgets/QTableView>

// A table whose rows the user reorders: by dragging them within the table, and with
// Ctrl+Up and Ctrl+Down, which it reports as requests to move the selected rows. Drops that
// come from anywhere but this table are refused. The model does the moving.
class QVDraggingTableView : public QTableView
{
    Q_OBJECT
public:
    explicit QVDraggingTableView(QWidget* parent = nullptr);

    qv::IndexSet selectedRowIndexes() const;
    // Selects exactly `rows`.
    void selectRowIndexes(const qv::IndexSet& rows);

signals:
    void didMoveRowsUp(const qv::IndexSet& rows);
    void didMoveRowsDown(const qv::IndexSet& rows);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
