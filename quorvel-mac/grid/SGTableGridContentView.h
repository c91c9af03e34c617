#pragma once

#include "SGAutoSelectDelegate.h"
#include "SGTableGridTypes.h"

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <memory>

class SGTableGrid;
class SGTableGridCell;

// A cell area of the grid: the scrolling one (the grid's viewport) or the frozen columns laid
// over its left edge. It draws the cells of the rows and columns its dirty rectangle meets, the
// group rows, the selection with its fill handle and the drop indicators, reading everything
// through the grid's wrappers. Its coordinates are the grid's content coordinates moved by the
// grid's scroll offset (the frozen view only follows the vertical offset).
//
// Mouse handling, editing and dragging set the state below (`isFilling`, `shouldDrawFillPart`,
// the edited and drop cells) and this view draws it.
class SGTableGridContentView : public QWidget, public SGAutoSelectDelegate
{
    Q_OBJECT

public:
    SGTableGridContentView(SGTableGrid* grid, bool frozen, QWidget* parent = nullptr);
    ~SGTableGridContentView() override;

    SGTableGrid* tableGrid() const { return m_grid; }
    bool isFrozen() const { return m_frozen; }

    void setDefaultCellFont(const QFont& font);
    QFont defaultCellFont() const { return m_defaultCellFont; }
    bool hasDefaultCellFont() const { return m_hasDefaultCellFont; }
    double cellRowHeight() const { return m_cellRowHeight; }
    // The row height of a font: the height of "ABCWjxyz1230" rounded up, plus 4.
    static double rowHeightForFont(const QFont& font);
    QFont groupRowFont() const { return m_groupRowFont; }
    bool isEditable() const { return m_isEditable; }
    void setIsEditable(bool on) { m_isEditable = on; }

    // The view's scroll offset: content point drawn at the view's (0, 0).
    QPointF offset() const;
    // Content coordinates of this view (frozen: no horizontal offset).
    QPointF mapToContent(const QPointF& viewPoint) const;
    QRectF mapFromContent(const QRectF& contentRect) const;

    // Geometry in content coordinates.
    QRectF rectOfColumn(qsizetype column) const;
    QRectF rectOfRow(qsizetype row) const;
    QRectF frameOfCellAtColumn(qsizetype column, qsizetype row) const;
    qsizetype columnAtPoint(const QPointF& contentPoint) const;
    qsizetype rowAtPoint(const QPointF& contentPoint) const;
    QRectF selectionRect() const;

    // State set by mouse handling, editing and dragging.
    qsizetype mouseDownColumn() const { return m_mouseDownColumn; }
    qsizetype mouseDownRow() const { return m_mouseDownRow; }
    void setMouseDownCell(qsizetype column, qsizetype row);
    void setEditedCell(qsizetype column, qsizetype row);
    qsizetype editedColumn() const { return m_editedColumn; }
    qsizetype editedRow() const { return m_editedRow; }
    bool isFilling() const { return m_isFilling; }
    void setFilling(bool on);
    // 0 no fill handle, 1 on the selection's top edge, 2 on its bottom edge.
    int shouldDrawFillPart() const { return m_shouldDrawFillPart; }
    void setShouldDrawFillPart(int part);
    QRectF grabHandleRect() const { return m_grabHandleRect; }
    void _setDraggingColumnOrRow(bool on);
    void _setDropColumn(qsizetype column);
    void _setDropRow(qsizetype row);

    // The text cell that draws group heading rows and columns without a cell of their own.
    SGTableGridCell* defaultCell() const { return m_defaultCell.get(); }

    void didSelectValue(const QString& value) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawCell(QPainter* painter, const QRectF& dirty, qsizetype column, qsizetype row,
                  bool summaryRow, qsizetype lastColumnDrawn);
    void drawSelection(QPainter* painter, const QRectF& selectionPath);
    void drawDropIndicators(QPainter* painter);

    SGTableGrid* m_grid;
    bool m_frozen;
    QFont m_defaultCellFont;
    bool m_hasDefaultCellFont = false;
    double m_cellRowHeight = 20.0;
    QFont m_groupRowFont;
    bool m_isEditable = true;
    std::unique_ptr<SGTableGridCell> m_defaultCell;

    qsizetype m_mouseDownColumn = kSGNotFound;
    qsizetype m_mouseDownRow = kSGNotFound;
    qsizetype m_editedColumn = kSGNotFound;
    qsizetype m_editedRow = kSGNotFound;
    qsizetype m_dropColumn = kSGNotFound;
    qsizetype m_dropRow = kSGNotFound;
    bool m_isDraggingColumnOrRow = false;
    bool m_isFilling = false;
    int m_shouldDrawFillPart = 0;
    QRectF m_grabHandleRect;
    QImage m_grabHandleImage;
    QImage m_cursorFillImage;
};
