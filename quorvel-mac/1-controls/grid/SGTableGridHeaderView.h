#pragma once

#include "SGTableGridHeaderCell.h"
#include "SGTableGridTypes.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

class SGTableGrid;

// The band of column titles above the cells (horizontal) or of row titles beside them
// (vertical), following the grid's scroll offset; frozen columns keep their place at the left.
// One SGTableGridHeaderCell draws every item.
//
// The mouse: a click selects a whole column (with every row that is not a group heading) or a
// whole row, Shift extends from the sticky edge, dragging across titles selects a range, the
// 16-point sort button of a sortable column asks the delegate to sort, the 5-point band at a
// column's right edge resizes it, a double click is reported, and a press on an item that is
// already wholly selected arms a drag that starts after 5 points. A right click selects as a
// left click does and then opens the context menu. A header that is not editable passes the
// mouse on.
class SGTableGridHeaderView : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kResizeBandWidth = 5.0;
    static constexpr double kDragThreshold = 5.0;

    SGTableGridHeaderView(SGTableGrid* grid, Qt::Orientation orientation, QWidget* parent);
    SGTableGrid* tableGrid() const { return m_grid; }
    Qt::Orientation orientation() const { return m_orientation; }
    bool isEditable() const { return m_isEditable; }
    void setIsEditable(bool on) { m_isEditable = on; }
    // The column titles' font: the bold variant of the grid's cell font.
    void setDefaultCellFont(const QFont& font);
    SGTableGridHeaderCell& headerCell() { return m_headerCell; }
    // Shown after a right click has selected; owned by the header's user.
    void setContextMenu(QMenu* menu) { m_contextMenu = menu; }
    QMenu* contextMenu() const { return m_contextMenu.data(); }

    // The header rectangle of a column (horizontal) or row (vertical) in this view.
    QRectF headerRectOfColumn(qsizetype column) const;
    QRectF headerRectOfRow(qsizetype row) const;
    // The title of a row: empty for group heading and summary rows, else the data source's title
    // for the row's number among the ordinary rows.
    QString titleForRow(qsizetype row) const;
    // The column whose resize band holds the point (view coordinates), or kSGNotFound.
    qsizetype resizeColumnAtPoint(const QPointF& point) const;

    // Column autosave: "C-<index>" -> {"AutosavedColumnWidth", "AutosavedColumnHidden": false}
    // for every laid-out column, seeded once from the delegate and handed to it while the grid
    // has an autosave name.
    void autoSaveColumnProperties();
    const QVariantMap& columnAutoSaveProperties() const { return m_columnAutoSaveProperties; }

    // Mouse state, for the grid and tests.
    qsizetype mouseDownItem() const { return m_mouseDownItem; }
    bool shouldDragItems() const { return m_shouldDragItems; }
    bool isInDrag() const { return m_isInDrag; }
    bool canResize() const { return m_canResize; }
    bool isResizing() const { return m_isResizing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintColumns(QPainter* painter, const QRectF& dirty);
    void paintRows(QPainter* painter, const QRectF& dirty);
    void paintColumn(QPainter* painter, qsizetype column, const QRectF& rect);
    void _mouseDown(QMouseEvent* event, bool right, int clickCount);
    void extendSelection(qsizetype column, qsizetype row);
    void doubleClick(const QPointF& point, qsizetype column, qsizetype row);
    void dragged(const QPointF& point);
    void released(bool right, const QPointF& globalPoint);
    qv::IndexSet nonHeadingRows() const;
    qv::IndexSet allColumns() const;

    SGTableGrid* m_grid;
    Qt::Orientation m_orientation;
    bool m_isEditable = true;
    SGTableGridHeaderCell m_headerCell;
    QPointer<QMenu> m_contextMenu;
    QVariantMap m_columnAutoSaveProperties;
    bool m_autoSaveSeeded = false;

    qsizetype m_mouseDownItem = -1;
    QPointF m_mouseDownLocation;
    QPointF m_lastMouseDraggingLocation;
    bool m_shouldDragItems = false;
    bool m_isInDrag = false;
    bool m_canResize = false;
    bool m_isResizing = false;
    qsizetype m_draggingColumnIndex = kSGNotFound;
    bool m_pressed = false;
};
