#pragma once

#include <QtCore/QPersistentModelIndex>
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

    // A row the batched layout has not reached yet has no place to scroll to: the scroll is
    // kept and made as soon as a batch lays the row out (a record added at the end of a long
    // list), unless another scroll comes first. Rows measured as they are painted move the
    // rows below them, so every later layout brings the row scrolled to back into view, until
    // the user scrolls the list.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

signals:
    void widthChanged(int width);
    void paletteChanged();
    // `row` is -1 when the pointer is below the rows.
    void contextMenuRequestedForRow(int row, const QPoint& globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int m_lastWidth = -1;
    void reveal();

    QPersistentModelIndex m_keptInView;
    ScrollHint m_keptInViewHint = EnsureVisible;
    bool m_revealPending = false;
};
