#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <limits>

#include "widgets/CWColorWell.h"

// The grid of preset colours a well opens under its swatch. It asks the well's delegate for
// the palette each time it paints or is clicked, and hands the chosen colour to the well.
class CWColorGridView : public QWidget
{
    Q_OBJECT
public:
    static constexpr unsigned NotFound = std::numeric_limits<unsigned>::max();

    explicit CWColorGridView(QWidget* parent = nullptr);

    CWColorWell* colorWell() const { return m_colorWell; }
    void setColorWell(CWColorWell* well) { m_colorWell = well; }

    double borderPadding() const { return m_borderPadding; }
    double intercellSpacing() const { return m_intercellSpacing; }
    double cellWidth() const { return m_cellWidth; }
    double cellHeight() const { return m_cellHeight; }

    // The grid's size for a palette of that many columns and rows (0 counts as 1).
    QSizeF intrinsicContentSizeFor(unsigned columns, unsigned rows) const;
    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;
    // The frame of a cell, row 0 at the top.
    QRectF frameForCell(unsigned column, unsigned row) const;
    // The first cell whose frame holds the point (columns scanned first), or false.
    bool cellAtPoint(QPointF point, unsigned* column, unsigned* row) const;

    unsigned columnCount() const;
    unsigned rowCount() const;
    // The palette's colour, invalid for an empty cell or when there is no well.
    QColor colorAtCell(unsigned column, unsigned row) const;

    unsigned mouseDownInColumnIndex() const { return m_mouseDownColumn; }
    unsigned mouseDownInRowIndex() const { return m_mouseDownRow; }
    bool mouseIsDown() const { return m_mouseIsDown; }
    bool mouseDraggedOutsideMouseDownCell() const { return m_draggedOutside; }
    bool shouldDrawSelectorRing() const { return m_shouldDrawSelectorRing; }

    // Draws one swatch: a transparent colour shows black upper-left and white lower-right.
    static void drawColorSwatch(QPainter* painter, const QRectF& frame, const QColor& colour,
                                bool shouldDrawBorder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<CWColorWell> m_colorWell;
    double m_borderPadding = 6;
    double m_intercellSpacing = 2;
    double m_cellWidth = 44;
    double m_cellHeight = 23;
    unsigned m_mouseDownColumn = NotFound;
    unsigned m_mouseDownRow = NotFound;
    bool m_mouseIsDown = false;
    bool m_draggedOutside = false;
    bool m_shouldDrawSelectorRing = false;
};
