#pragma once

#include <QtWidgets/QListView>

// A one-column table of rows of differing heights. Built on QListView rather than QTableView:
// QListView lays its rows out in batches between paints, so a list of 100,000 rows paints its
// first screen before every row was measured, where QTableView's vertical header needs every
// height up front. It tells its owner when its width or palette changed (row heights and
// colours then need measuring and choosing again) and when a row's context menu is asked for.
class QVBatchedTableView : public QListView
{
    Q_OBJECT
public:
    explicit QVBatchedTableView(QWidget* parent = nullptr);

    // Lays all rows out again (after the owner dropped its row heights).
    void relayoutRows() { scheduleDelayedItemsLayout(); }

signals:
    void widthChanged(int width);
    void paletteChanged();
    // `row` is -1 when the pointer is below the rows.
    void contextMenuRequestedForRow(int row, const QPoint& globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int m_lastWidth = -1;
};
