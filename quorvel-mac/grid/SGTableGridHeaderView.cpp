/*
 * Paints the column titles or the row titles of a grid, depending on the orientation. A paint adds
 * the scroll offset to the dirty rectangle to get content coordinates, asks the grid's geometry
 * which columns or rows it meets, and draws them at header rectangles from which the offset is
 * subtracted again. Frozen columns ignore the horizontal offset and are painted last, over the
 * scrolling ones.
 */
#include "SGTableGridHeaderView.h"

#include "SGTableGrid.h"
#include "SGTableGridContentView.h"
#include "SGTableGridResources.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

SGTableGridHeaderView::SGTableGridHeaderView(SGTableGrid* grid, Qt::Orientation orientation,
                                             QWidget* parent)
    : QWidget(parent), m_grid(grid), m_orientation(orientation)
{
    // Qt skips clearing the widget, so paintEvent() must fill the dirty area before any title is
    // drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRectF SGTableGridHeaderView::headerRectOfColumn(qsizetype column) const
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    if (column < 0 || column >= geometry.numberOfColumns())
        return {};
    // With a horizontal offset of 120, a scrolling column at content x 300 lands at 180, while a
    // frozen column at 40 stays at 40.
    const double x = geometry.columnX(column) -
                     (m_grid->isFrozenColumn(column) ? 0.0 : m_grid->contentOffset().x());
    return QRectF(x, 0, geometry.columnWidth(column), height());
}

QRectF SGTableGridHeaderView::headerRectOfRow(qsizetype row) const
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    if (row < 0 || row >= geometry.numberOfRows())
        return {};
    // Rows share one height, so the position is a product: row 10 at height 20 with an offset of
    // 50 starts at 150.
    return QRectF(0, geometry.rowHeight() * double(row) - m_grid->contentOffset().y(), width(),
                  geometry.rowHeight());
}

void SGTableGridHeaderView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    if (m_orientation == Qt::Horizontal)
        paintColumns(&painter, event->rect());
    else
        paintRows(&painter, event->rect());
}

void SGTableGridHeaderView::paintColumn(QPainter* painter, qsizetype column, const QRectF& rect)
{
    const QColor line = SGTableGridResources::gridLineColour(palette());
    // This opaque fill is what lets a frozen header hide the scrolling title already painted
    // beneath it.
    painter->fillRect(rect, palette().color(QPalette::Window));
    painter->fillRect(QRectF(rect.right() - 1, rect.top(), 1, rect.height()), line);
    painter->fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), line);
    const QString title = m_grid->_headerStringForColumn(column);
    const QRectF textRect = rect.adjusted(4, 0, -4, -1);
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight,
                                                        int(textRect.width())));
}

void SGTableGridHeaderView::paintColumns(QPainter* painter, const QRectF& dirty)
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    const QColor line = SGTableGridResources::gridLineColour(palette());
    painter->fillRect(QRectF(0, height() - 1, width(), 1), line);
    // A grid font equal to a default-constructed QFont leaves the painter with the widget's own
    // font.
    if (m_grid->defaultCellFont() != QFont())
        painter->setFont(m_grid->defaultCellFont());
    const double xOffset = m_grid->contentOffset().x();
    const auto [first, last] =
        geometry.visibleColumns(dirty.left() + xOffset, dirty.right() + xOffset);
    if (first != kSGNotFound)
        for (qsizetype c = first; c <= last; ++c)
            if (!m_grid->isFrozenColumn(c))
                paintColumn(painter, c, headerRectOfColumn(c));
    // The frozen columns' headers stay put over the scrolling ones.
    const qsizetype frozen = std::min(m_grid->numberOfFrozenColumns(), geometry.numberOfColumns());
    // Frozen headers are redrawn whatever part is dirty, since a scrolling header may just have
    // been painted over them. The count is capped above at the number of columns, so a larger
    // frozen setting does not run past the end.
    if (m_grid->frozenColumnsWidth() > 0)
        for (qsizetype c = 0; c < frozen; ++c)
            paintColumn(painter, c, headerRectOfColumn(c));
}

void SGTableGridHeaderView::paintRows(QPainter* painter, const QRectF& dirty)
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    const QColor line = SGTableGridResources::gridLineColour(palette());
    painter->fillRect(QRectF(width() - 1, 0, 1, height()), line);
    const double yOffset = m_grid->contentOffset().y();
    const auto [first, last] = geometry.visibleRows(dirty.top() + yOffset,
                                                    dirty.bottom() + yOffset);
    if (first == kSGNotFound)
        return;
    QFont font = painter->font();
    // One point smaller than the widget's font but at least 8: 13 becomes 12 and 8.5 becomes 8. A
    // font sized in pixels reports -1 points and so also gets 8.
    font.setPointSizeF(std::max(8.0, font.pointSizeF() - 1.0));
    painter->setFont(font);
    for (qsizetype r = first; r <= last; ++r) {
        const QRectF rect = headerRectOfRow(r);
        painter->fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width() - 1, 1), line);
        const QColor tag = m_grid->_tagColorForRow(r);
        // An invalid colour means the row has no tag. In a row 20 high the bar is 13 high,
        // starting 3 below the top and ending 4 above the bottom.
        if (tag.isValid())
            painter->fillRect(QRectF(rect.left() + 2, rect.top() + 3, 4, rect.height() - 7), tag);
        painter->setPen(palette().color(QPalette::WindowText));
        painter->drawText(rect.adjusted(4, 0, -6, -1), Qt::AlignRight | Qt::AlignVCenter,
                          m_grid->_headerStringForRow(r));
    }
}
