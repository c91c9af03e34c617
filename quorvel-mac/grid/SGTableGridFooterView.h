#pragma once

#include <QtWidgets/QWidget>

class SGTableGrid;

// The footer row's band below the cells. Drawing the per-column footer cells and their pop-ups
// belongs to the footer's own implementation; this view draws the band and its corner.
class SGTableGridFooterView : public QWidget
{
    Q_OBJECT

public:
    SGTableGridFooterView(SGTableGrid* grid, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SGTableGrid* m_grid;
};
