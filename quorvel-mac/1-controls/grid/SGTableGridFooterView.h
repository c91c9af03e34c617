#pragma once

#include "SGTableGridTypes.h"

#include <QtWidgets/QWidget>

#include <memory>

class SGFooterPopupButtonCell;
class SGFooterTextCell;
class SGTableGrid;

// The footer row below the cells: each column's footer cell from the data source (a text, a
// calculation pop-up or a level indicator) showing the data source's footer value; frozen columns
// keep their place at the left. A click on a pop-up footer opens its menu with the current item
// checked and the menu's right edge on the column's; a choice writes the item's represented
// object back through the grid.
class SGTableGridFooterView : public QWidget
{
    Q_OBJECT

public:
    SGTableGridFooterView(SGTableGrid* grid, QWidget* parent);
    ~SGTableGridFooterView() override;

    SGTableGrid* tableGrid() const { return m_grid; }
    // The footer of a column in this view's coordinates.
    QRectF footerRectOfColumn(qsizetype column) const;
    qsizetype footerColumnAtPoint(const QPointF& point) const;
    // A footer level indicator's new level: stored for the first selected column.
    void updateLevelIndicator(const QVariant& value);
    // A menu choice: writes the item's represented object for the column whose menu is open.
    void cellPopupMenuItemSelected(const QVariant& representedObject);
    qsizetype editedColumn() const { return m_editedColumn; }

protected:
    // A tooltip gives a footer's whole title where the column shows it shortened.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paintColumn(QPainter* painter, qsizetype column, const QRectF& rect);

    SGTableGrid* m_grid;
    std::unique_ptr<SGFooterTextCell> m_defaultCell;
    qsizetype m_editedColumn = kSGNotFound;
};
