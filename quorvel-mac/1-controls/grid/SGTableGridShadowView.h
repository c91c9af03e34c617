#pragma once

#include <QtWidgets/QWidget>

// A soft shadow cast over the cells by the column headers (horizontal) or by the row headers and
// frozen columns (vertical) while the cells are scrolled under them. Lets the mouse through.
class SGTableGridShadowView : public QWidget
{
    Q_OBJECT

public:
    SGTableGridShadowView(Qt::Orientation orientation, QWidget* parent);
    Qt::Orientation orientation() const { return m_orientation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
};
