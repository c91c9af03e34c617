/*
 * Draws the title band above a grid's columns or beside its rows, and gathers the column settings
 * to be autosaved. A paint event fills the dirty area and passes it to the column or row painter,
 * which adds the grid's scroll offset to find the visible items. Each item's title and state are
 * loaded into one shared header cell just before it is drawn. Item rectangles come from the grid's
 * geometry with the offset taken off again, so layout, selection and titles are read from the grid
 * at paint time and not kept here.
 */
#include "SGTableGridHeaderView.h"

#include "SGTableGrid.h"
#include "SGTableGridContentView.h"
#include "SGTableGridResources.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

SGTableGridHeaderView::SGTableGridHeaderView(SGTableGrid* grid, Qt::Orientation orientation,
                                             QWidget* parent)
    : QWidget(parent), m_grid(grid), m_orientation(orientation)
{
    // Qt does not erase the background of an opaque widget, so paintEvent has to cover the whole
    // dirty rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hover shows the resize cursor over column edges.
    setMouseTracking(orientation == Qt::Horizontal);
    m_headerCell.setOrientation(orientation);
}

void SGTableGridHeaderView::setDefaultCellFont(const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    m_headerCell.setDefaultCellFont(bold);
    update();
}

QRectF SGTableGridHeaderView::headerRectOfColumn(qsizetype column) const
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    if (column < 0 || column >= geometry.numberOfColumns())
        return {};
    // Geometry is in content coordinates. With the content scrolled by 120, a column at x 300
    // lands at 180, while a frozen one stays at 300.
    const double x = geometry.columnX(column) -
                     (m_grid->isFrozenColumn(column) ? 0.0 : m_grid->contentOffset().x());
    return QRectF(x, 0, geometry.columnWidth(column), height());
}

QRectF SGTableGridHeaderView::headerRectOfRow(qsizetype row) const
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    if (row < 0 || row >= geometry.numberOfRows())
        return {};
    // Rows share one height, so the position is a plain product: row 10 at height 20, scrolled by
    // 50, starts at y 150.
    return QRectF(0, geometry.rowHeight() * double(row) - m_grid->contentOffset().y(), width(),
                  geometry.rowHeight());
}

QString SGTableGridHeaderView::titleForRow(qsizetype row) const
{
    const SGTableGridGroupRows& groups = m_grid->groupRows();
    if (groups.isGroupRow(row))
        return {};
    // Group rows take no number. If row 0 is the sole group row, row 3 has two ordinary rows
    // before it and asks for title 2.
    return m_grid->_headerStringForRow(groups.ordinaryRowsBefore(row));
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
    // The cell still holds the values of the column drawn before, so state, sort image and title
    // are all set again ahead of drawing.
    m_headerCell.setState(m_grid->selectedColumnIndexes().contains(column) ? 1 : 0);
    m_headerCell.setSortIndicatorImage(m_grid->sortImage(m_grid->_sortDirectionForColumn(column)));
    m_headerCell.setStringValue(m_grid->_headerStringForColumn(column));
    m_headerCell.drawWithFrame(painter, rect, this);
}

void SGTableGridHeaderView::paintColumns(QPainter* painter, const QRectF& dirty)
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    const QColor line = SGTableGridResources::gridLineColour(palette());
    // The bottom line goes down first and the titles are painted after it, the reverse of
    // paintRows, which adds its edge line last.
    painter->fillRect(QRectF(dirty.x(), height() - 1, dirty.width(), 1), line);
    m_headerCell.setOrientation(m_orientation);
    const double xOffset = m_grid->contentOffset().x();
    // The dirty rectangle is in view coordinates and is shifted into content coordinates for the
    // lookup: 0 to 200 scrolled by 300 asks for 300 to 500.
    const auto [first, last] =
        geometry.visibleColumns(dirty.left() + xOffset, dirty.right() + xOffset);
    if (first != kSGNotFound)
        for (qsizetype c = first; c <= last; ++c)
            if (!m_grid->isFrozenColumn(c))
                paintColumn(painter, c, headerRectOfColumn(c));
    // The frozen columns' titles stay put over the scrolling ones.
    const qsizetype frozen = std::min(m_grid->numberOfFrozenColumns(), geometry.numberOfColumns());
    // The lookup above works on the scrolled range, which can miss a frozen column altogether, so
    // the frozen ones get their own loop and are tested against the dirty rectangle in view
    // coordinates.
    if (m_grid->frozenColumnsWidth() > 0)
        for (qsizetype c = 0; c < frozen; ++c)
            if (headerRectOfColumn(c).intersects(dirty))
                paintColumn(painter, c, headerRectOfColumn(c));
}

void SGTableGridHeaderView::paintRows(QPainter* painter, const QRectF& dirty)
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    const QColor line = SGTableGridResources::gridLineColour(palette());
    m_headerCell.setOrientation(m_orientation);
    const double yOffset = m_grid->contentOffset().y();
    const auto [first, last] = geometry.visibleRows(dirty.top() + yOffset,
                                                    dirty.bottom() + yOffset);
    if (first != kSGNotFound) {
        const SGTableGridGroupRows& groups = m_grid->groupRows();
        const qv::IndexSet& selected = m_grid->selectedRowIndexes();
        // Only the visible rows are drawn; their numbers come from the group-row index.
        for (qsizetype r = first; r <= last; ++r) {
            const bool heading = groups.isHeadingRow(r);
            const bool summary = groups.isSummaryRow(r);
            // Both flags are written for ordinary rows too, otherwise a row after a heading or
            // summary would inherit its look from the shared cell.
            m_headerCell.setIsGroupRow(heading);
            m_headerCell.setIsGroupSummaryRow(summary);
            m_headerCell.setState(selected.contains(r) ? 1 : 0);
            m_headerCell.setStringValue(heading || summary
                                            ? QString()
                                            : m_grid->_headerStringForRow(
                                                  groups.ordinaryRowsBefore(r)));
            m_headerCell.setRowTagColor(m_grid->_tagColorForRow(r));
            m_headerCell.setSortIndicatorImage({});
            m_headerCell.drawWithFrame(painter, headerRectOfRow(r), this);
        }
    }
    painter->fillRect(QRectF(width() - 1, dirty.y(), 1, dirty.height()), line);
}

// Column autosave

void SGTableGridHeaderView::autoSaveColumnProperties()
{
    const auto delegate = m_grid->delegate();
    // The flag is set before the delegate is checked, so the seed is requested on the first call
    // alone. Asking again later would overwrite the widths collected since.
    if (!m_autoSaveSeeded) {
        m_autoSaveSeeded = true;
        if (delegate && delegate->implements(SGTableGridDelegate::AutosavedColumnProperties))
            m_columnAutoSaveProperties = delegate->tableGridAutosavedColumnProperties(m_grid);
    }
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    for (qsizetype column = 0; column < geometry.numberOfColumns(); ++column) {
        // Laid-out columns replace their seeded entries and other entries stay. A seed with C-0 to
        // C-4 on a grid of three columns keeps C-3 and C-4 as they were.
        m_columnAutoSaveProperties.insert(
            QStringLiteral("C-%1").arg(column),
            QVariantMap{{QStringLiteral("AutosavedColumnWidth"), geometry.columnWidth(column)},
                        {QStringLiteral("AutosavedColumnHidden"), false}});
    }
    // The map is brought up to date even without an autosave name; the name decides just whether
    // the delegate receives it.
    if (!m_grid->autosaveName().isEmpty() && delegate &&
        delegate->implements(SGTableGridDelegate::DidAutosaveColumnProperties))
        delegate->didAutosaveColumnProperties(m_grid, m_columnAutoSaveProperties);
}
