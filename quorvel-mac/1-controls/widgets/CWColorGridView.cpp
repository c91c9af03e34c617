/*
 * Lays out and paints a grid of colour swatches and turns a click on one into a colour for the
 * well. Counts and colours are fetched through the well's delegate at each use, so no palette is
 * cached here. frameForCell is the one source of cell geometry, shared by painting and hit
 * testing. A press records its cell, moves switch the selector ring off and on as the pointer
 * leaves and re-enters that cell, and a release in the same cell delivers the colour.
 */
#include "widgets/CWColorGridView.h"

#include "widgets/CWColorWell.h"
#include "widgets/CWColorWellDelegate.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>

#include <algorithm>

CWColorGridView::CWColorGridView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

unsigned CWColorGridView::columnCount() const
{
    // The QPointer turns null when the well is destroyed; the grid then counts 0 columns and
    // paints only its background.
    CWColorWellDelegate* delegate = m_colorWell ? m_colorWell->effectiveDelegate() : nullptr;
    return delegate ? delegate->numberOfColumnsInColorWell(m_colorWell) : 0;
}

unsigned CWColorGridView::rowCount() const
{
    CWColorWellDelegate* delegate = m_colorWell ? m_colorWell->effectiveDelegate() : nullptr;
    return delegate ? delegate->numberOfRowsInColorWell(m_colorWell) : 0;
}

QColor CWColorGridView::colorAtCell(unsigned column, unsigned row) const
{
    CWColorWellDelegate* delegate = m_colorWell ? m_colorWell->effectiveDelegate() : nullptr;
    // The delegate is asked only for cells inside its own counts; NotFound, the largest unsigned
    // value, fails this test too.
    if (!delegate || column >= columnCount() || row >= rowCount())
        return {};
    return delegate->colorAtColumn(m_colorWell, column, row);
}

QSizeF CWColorGridView::intrinsicContentSizeFor(unsigned columns, unsigned rows) const
{
    // Raising 0 to 1 also keeps the unsigned `columns - 1` below from wrapping round. A 6 by 5
    // palette gives 12 + 6 * 44 + 5 * 2 = 286 by 12 + 5 * 23 + 4 * 2 = 135.
    columns = std::max(columns, 1u);
    rows = std::max(rows, 1u);
    return {2 * m_borderPadding + columns * m_cellWidth + (columns - 1) * m_intercellSpacing,
            2 * m_borderPadding + rows * m_cellHeight + (rows - 1) * m_intercellSpacing};
}

QSizeF CWColorGridView::intrinsicContentSize() const
{
    return intrinsicContentSizeFor(columnCount(), rowCount());
}

QSize CWColorGridView::sizeHint() const
{
    return intrinsicContentSize().toSize();
}

QRectF CWColorGridView::frameForCell(unsigned column, unsigned row) const
{
    // One step is a cell plus its gap, 46 across and 25 down, so cell (2,1) starts at x = 6 + 92 =
    // 98 and y = 6 + 25 = 31.
    return {m_borderPadding + column * (m_cellWidth + m_intercellSpacing),
            m_borderPadding + row * (m_cellHeight + m_intercellSpacing), m_cellWidth,
            m_cellHeight};
}

bool CWColorGridView::cellAtPoint(QPointF point, unsigned* column, unsigned* row) const
{
    const unsigned columns = columnCount();
    const unsigned rows = rowCount();
    // The padding and the gaps between cells belong to no cell; for a point there the outputs are
    // left untouched, so callers preset them.
    for (unsigned c = 0; c < columns; ++c)
        for (unsigned r = 0; r < rows; ++r)
            if (frameForCell(c, r).contains(point)) {
                *column = c;
                *row = r;
                return true;
            }
    return false;
}

void CWColorGridView::drawColorSwatch(QPainter* painter, const QRectF& frame,
                                      const QColor& colour, bool shouldDrawBorder)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The order matters: black everywhere, white over the lower right half, the colour last. An
    // opaque colour hides both, a translucent one lets them show through.
    painter->fillRect(frame, Qt::black);
    const QPolygonF lowerRight{frame.bottomLeft(), frame.topRight(), frame.bottomRight()};
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawPolygon(lowerRight);
    painter->fillRect(frame, colour);
    if (shouldDrawBorder) {
        QColor border(Qt::darkGray);
        border.setAlphaF(0.5f);
        painter->setPen(QPen(border, 1));
        painter->setBrush(Qt::NoBrush);
        // The half-point inset keeps the 1-point line inside the frame instead of straddling its
        // edge.
        painter->drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter->restore();
}

void CWColorGridView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const unsigned columns = columnCount();
    const unsigned rows = rowCount();
    for (unsigned c = 0; c < columns; ++c)
        for (unsigned r = 0; r < rows; ++r) {
            const QColor colour = colorAtCell(c, r);
            if (colour.isValid())
                drawColorSwatch(&painter, frameForCell(c, r), colour, true);
        }
    // The ring comes after all swatches because it reaches 3 points beyond its cell while the gap
    // is 2, so a neighbour painted later would cover part of it.
    if (!m_shouldDrawSelectorRing || !m_mouseIsDown || m_mouseDownColumn == NotFound)
        return;
    const QColor colour = colorAtCell(m_mouseDownColumn, m_mouseDownRow);
    if (!colour.isValid())
        return;
    const QRectF cell = frameForCell(m_mouseDownColumn, m_mouseDownRow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkGray, 0.5));
    painter.setBrush(Qt::white);
    painter.drawRect(cell.adjusted(-3, -3, 3, 3));
    painter.setPen(QPen(Qt::lightGray, 0.5));
    painter.setBrush(colour);
    // Inset by 1 inside a white box grown by 3, the colour is left with a white frame about 4
    // points wide.
    painter.drawRect(cell.adjusted(1, 1, -1, -1));
}

void CWColorGridView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    unsigned column = NotFound, row = NotFound;
    if (!cellAtPoint(event->position(), &column, &row)) {
        // A press outside a popup's cells still belongs to the popup; it chooses nothing.
        m_mouseDownColumn = m_mouseDownRow = NotFound;
        return;
    }
    m_mouseDownColumn = column;
    m_mouseDownRow = row;
    m_mouseIsDown = true;
    m_shouldDrawSelectorRing = true;
    m_draggedOutside = false;
    update();
}

void CWColorGridView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseIsDown || m_mouseDownColumn == NotFound)
        return;
    const bool inside = frameForCell(m_mouseDownColumn, m_mouseDownRow).contains(event->position());
    // Nothing changed since the last move: the ring is switched and repainted only when the
    // pointer crosses the cell's edge.
    if (inside == !m_draggedOutside)
        return;
    m_draggedOutside = !inside;
    m_shouldDrawSelectorRing = inside;
    update();
}

void CWColorGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The state is read before it is cleared, and it is cleared for every left release, so no
    // outcome below can leave the ring on screen.
    const bool wasDown = m_mouseIsDown;
    m_mouseIsDown = false;
    update();
    if (!wasDown || m_mouseDownColumn == NotFound)
        return;
    unsigned column = NotFound, row = NotFound;
    // Releasing over another cell, a gap or the padding cancels the choice.
    if (!cellAtPoint(event->position(), &column, &row) || column != m_mouseDownColumn
        || row != m_mouseDownRow)
        return;
    const QColor colour = colorAtCell(column, row);
    // An empty cell has an invalid colour and chooses nothing, so the grid stays open.
    if (colour.isValid() && m_colorWell)
        m_colorWell->setColor(colour); // may close and hide this grid
}
