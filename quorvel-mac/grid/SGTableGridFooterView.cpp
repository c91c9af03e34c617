/*
 * Paints the footer band's background, its top line and the short vertical line that ends the row
 * header corner.
 */
#include "SGTableGridFooterView.h"

#include "SGTableGrid.h"
#include "SGTableGridResources.h"

#include <QtGui/QPainter>

SGTableGridFooterView::SGTableGridFooterView(SGTableGrid* grid, QWidget* parent)
    : QWidget(parent), m_grid(grid)
{
    // Qt no longer clears the widget first, so paintEvent() has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SGTableGridFooterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor line = SGTableGridResources::gridLineColour(palette());
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(QRectF(0, 0, width(), 1), line);
    // The corner under the row headers.
    painter.fillRect(QRectF(SGTableGrid::kRowHeaderWidth - 1, 0, 1, height()), line);
}
