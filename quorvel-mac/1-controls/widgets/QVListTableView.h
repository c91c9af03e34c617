#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QTableView>

#include <functional>

class QMenu;

// The list table of editors and pickers: no grid, and context menus only on selected rows
// that are not group rows (the same rule as QVTableView and the sidebar).
class QVListTableView : public QTableView
{
    Q_OBJECT
public:
    explicit QVListTableView(QWidget* parent = nullptr);

    // Kept for users; the table's own drawing does not read them.
    QColor groupRowColour() const { return m_groupRowColour; }
    void setGroupRowColour(const QColor& colour) { m_groupRowColour = colour; }
    QColor borderColour() const { return m_borderColour; }
    void setBorderColour(const QColor& colour) { m_borderColour = colour; }

    std::function<QMenu*(const QModelIndex&)> rowMenu;
    std::function<QMenu*()> viewMenu;
    std::function<bool(const QModelIndex&)> isGroupRow;

    // The bottom of the last row in the viewport, 0 without rows.
    int yPositionPastLastRow() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QColor m_groupRowColour;
    QColor m_borderColour;
};
