#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

// A ruler beside the layout canvas, in points at the canvas's zoom, scrolled with it. While
// an item is moved or resized it shows marker lines where the item's edges and middle are
// (the canvas's echo). Horizontal rulers run along the top, vertical ones down the side.
class LayoutRuler : public QWidget
{
    Q_OBJECT
public:
    explicit LayoutRuler(Qt::Orientation orientation, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    // Pixels of the canvas scrolled out of view before the ruler's start.
    void setOffset(int offset);
    int offset() const { return m_offset; }

    // Moves a marker from `from` to `to` (page points; -1 is no place: -1 to x adds one, x to
    // -1 removes it).
    void moveRulerline(double from, double to);
    QList<double> markers() const { return m_markers; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
    double m_zoom = 1;
    int m_offset = 0;
    QList<double> m_markers;
};
