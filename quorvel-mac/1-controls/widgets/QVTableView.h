#pragma once

#include <QtWidgets/QTableView>

#include <functional>

class QMenu;

// The program's table: grid lines only across its rows, an optional shaded label column
// (mirrored in right-to-left layouts), Space to act on the current row, and context menus
// only on selected rows that are not group rows.
class QVTableView : public QTableView
{
    Q_OBJECT
public:
    explicit QVTableView(QWidget* parent = nullptr);

    bool showCustomLeftColumnDivider() const { return m_showCustomLeftColumnDivider; }
    void setShowCustomLeftColumnDivider(bool show);
    // Kept for users; the table does not read it.
    bool didClickOnTextField() const { return m_didClickOnTextField; }
    void setDidClickOnTextField(bool clicked) { m_didClickOnTextField = clicked; }

    // The menu of a selected row, and of the area below the rows; the table owns neither
    // function's results beyond showing them.
    std::function<QMenu*(const QModelIndex&)> rowMenu;
    std::function<QMenu*()> viewMenu;
    std::function<bool(const QModelIndex&)> isGroupRow;

    // Moves the columns into the opposite order.
    void reverseColumnOrder();
    // The x-range of the shaded label strip in a viewport `width` wide (first column + 3).
    QPair<int, int> labelStripRange(int width) const;

signals:
    // Space on a table whose first column is not a check box: the double-click action.
    void doubleAction(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showCustomLeftColumnDivider = false;
    bool m_didClickOnTextField = false;
};
