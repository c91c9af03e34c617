#pragma once

#include <QtCore/QRect>
#include <QtGui/QColor>

class QPainter;
class QPalette;

// Paints the rows of the record editor's and pickers' tables: group rows white with grid-coloured
// edge lines, other rows in their own background colour, a selection that covers the whole row,
// and a one-pixel grid-coloured separator under ordinary rows. A table's item delegate or
// view calls it for each row rectangle; the grid colour is the palette's Mid.
class QVCustomTableRowView
{
public:
    // Group rows also draw a line along their top edge.
    bool showTopLine() const { return m_showTopLine; }
    void setShowTopLine(bool show) { m_showTopLine = show; }
    // Kept for users.
    qint64 selectedRow() const { return m_selectedRow; }
    void setSelectedRow(qint64 row) { m_selectedRow = row; }
    qint64 selectedColumn() const { return m_selectedColumn; }
    void setSelectedColumn(qint64 column) { m_selectedColumn = column; }
    // Invalid: the palette's Base (the control background).
    QColor backgroundColour() const { return m_backgroundColour; }
    void setBackgroundColour(const QColor& colour) { m_backgroundColour = colour; }

    // The selection looks emphasised exactly while the application is active, whichever
    // widget has focus.
    static bool isEmphasized();

    void drawBackground(QPainter* painter, const QRect& bounds, bool groupRow,
                        const QPalette& palette) const;
    // Fills the whole row with the selection colour of the palette (active or inactive group
    // by isEmphasized()).
    void drawSelection(QPainter* painter, const QRect& bounds, const QPalette& palette) const;
    // A one-pixel line along the top of `separator`; none for group rows.
    void drawSeparator(QPainter* painter, const QRect& separator, bool groupRow,
                       const QPalette& palette) const;
    // Background, then selection when selected, then the separator along the row's bottom.
    void drawRow(QPainter* painter, const QRect& bounds, bool groupRow, bool selected,
                 const QPalette& palette) const;

private:
    bool m_showTopLine = false;
    qint64 m_selectedRow = -1;
    qint64 m_selectedColumn = -1;
    QColor m_backgroundColour;
};
