#pragma once

#include <QtWidgets/QWidget>

class SGTableGrid;

// The band of column titles above the cells (horizontal) or of row titles beside them
// (vertical), following the grid's scroll offset; frozen columns keep their place at the left.
// It draws titles only: selecting, resizing, sorting and dragging from the headers are hooks for
// the header's own mouse handling.
class SGTableGridHeaderView : public QWidget
{
    Q_OBJECT

public:
    SGTableGridHeaderView(SGTableGrid* grid, Qt::Orientation orientation, QWidget* parent);
    Qt::Orientation orientation() const { return m_orientation; }
    bool isEditable() const { return m_isEditable; }
    void setIsEditable(bool on) { m_isEditable = on; }

    // The header rectangle of a column (horizontal) or row (vertical) in this view.
    QRectF headerRectOfColumn(qsizetype column) const;
    QRectF headerRectOfRow(qsizetype row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintColumns(QPainter* painter, const QRectF& dirty);
    void paintRows(QPainter* painter, const QRectF& dirty);
    void paintColumn(QPainter* painter, qsizetype column, const QRectF& rect);

    SGTableGrid* m_grid;
    Qt::Orientation m_orientation;
    bool m_isEditable = true;
};
