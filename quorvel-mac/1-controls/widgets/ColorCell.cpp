/*
 * Paints an item view's cell in two layers: the style's item panel, then a square swatch in the
 * colour read from the display role. paint() passes the cell rectangle to drawSwatch(), which
 * takes its geometry from swatchRect().
 */
#include "widgets/ColorCell.h"

#include "widgets/CWColorGridView.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <algorithm>

ColorCell::ColorCell(QObject* parent) : QStyledItemDelegate(parent) {}

QRectF ColorCell::swatchRect(const QRectF& cellFrame)
{
    const QRectF inset = cellFrame.adjusted(3, 3, -3, -3);
    // A 40 x 18 cell leaves 34 x 12, so the side is 12. A cell under 6 wide or high would give a
    // negative side; 0 makes drawSwatch() stop early.
    const double side = std::max(0.0, std::min(inset.width(), inset.height()));
    QRectF square(0, 0, side, side);
    square.moveCenter(cellFrame.center());
    return square;
}

void ColorCell::drawSwatch(QPainter* painter, const QRectF& cellFrame, const QColor& colour)
{
    const QRectF square = swatchRect(cellFrame);
    if (square.isEmpty())
        return;
    painter->save();
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-wide pen within the square's outermost pixels instead of
    // straddling its edge.
    painter->drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor fill = colour.isValid() ? colour : QColor(Qt::black);
    if (colour.isValid())
        CWColorGridView::drawColorSwatch(painter, square.adjusted(1, 1, -1, -1), colour, false);
    painter->fillRect(square.adjusted(2, 2, -2, -2), fill);
    painter->restore();
}

void ColorCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const
{
    // The row's background and selection as usual, then the swatch instead of any text.
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    drawSwatch(painter, option.rect, index.data(Qt::DisplayRole).value<QColor>());
}
