/*
 * Assembles the grid from a scrolling cell area, an overlaid strip for the frozen columns,
 * headers, a footer and shadows, and keeps them in step with the data source. Reloads run through
 * reloadDataKeeping(), which reads the counts, trims the selection, lays out the geometry and then
 * updates scroll bars, subviews and drawing, in that order. The scroll bars hold the content
 * offset, and a change of their values comes back through scrollContentsBy(). Selection changes
 * pass through two setters that trim, consult the delegate, store, redraw and notify. Row and
 * column counts are cached, so a change in the source takes effect only with a reload.
 */
#include "SGTableGrid.h"

#include "SGTableGridContentView.h"
#include "SGTableGridFooterView.h"
#include "SGTableGridHeaderView.h"
#include "SGTableGridNotifications.h"
#include "SGTableGridResources.h"
#include "SGTableGridShadowView.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <utility>

namespace {

// The square above the row headers.
class CornerView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor line = SGTableGridResources::gridLineColour(palette());
        painter.fillRect(rect(), palette().color(QPalette::Window));
        // The lines are filled as strips one point wide along the right and bottom edges, after
        // the background so that it does not cover them.
        painter.fillRect(QRectF(width() - 1, 0, 1, height()), line);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), line);
    }
};

} // namespace

// The order matters: setFooterHidden(), setIsEditable() and layOutSubviews() at the end use the
// child views through their pointers, so every view has to exist by then.
SGTableGrid::SGTableGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Created without a parent because setViewport() takes ownership; from then on viewport() and
    // m_contentView are the same widget.
    m_contentView = new SGTableGridContentView(this, false);
    setViewport(m_contentView);
    m_contentView->setAutoFillBackground(false);
    // Focus given to the cell area goes to the grid, so that keys arrive in keyPressEvent().
    m_contentView->setFocusProxy(this);

    // A child of the grid and not of the viewport, since QWidget::scroll() moves a widget's
    // children and would carry the strip along.
    m_frozenContentView = new SGTableGridContentView(this, true, this);
    m_frozenContentView->hide();
    m_columnHeaderView = new SGTableGridHeaderView(this, Qt::Horizontal, this);
    m_rowHeaderView = new SGTableGridHeaderView(this, Qt::Vertical, this);
    m_footerView = new SGTableGridFooterView(this, this);
    auto* corner = new CornerView(this);
    corner->setObjectName(QStringLiteral("SGTableGridCorner"));
    corner->setGeometry(0, 0, kRowHeaderWidth, kColumnHeaderHeight);
    m_columnShadowView = new SGTableGridShadowView(Qt::Horizontal, this);
    m_rowShadowView = new SGTableGridShadowView(Qt::Vertical, this);
    m_columnShadowView->hide();
    m_rowShadowView->hide();

    m_geometry.setRowHeight(m_contentView->cellRowHeight());
    // Column and row drags land on the grid itself; its cell areas and headers pass them up.
    m_dragToken = QRandomGenerator::global()->generate64() | 1;
    setAcceptDrops(true);
    setFooterHidden(false);
    setIsEditable(true);
    layOutSubviews();
}

// Both registrations are ended while the grid is still whole, so a notification posted later does
// not reach a destroyed object.
SGTableGrid::~SGTableGrid()
{
    unregisterDelegateObservers();
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<QObject*>(this));
}

// The two cell areas and the two headers keep their own copy of the flag, so it has to be changed
// here to stay the same everywhere.
void SGTableGrid::setIsEditable(bool on)
{
    m_isEditable = on;
    m_contentView->setIsEditable(on);
    m_frozenContentView->setIsEditable(on);
    m_columnHeaderView->setIsEditable(on);
    m_rowHeaderView->setIsEditable(on);
}

void SGTableGrid::setDefaultCellFont(const QFont& font)
{
    m_defaultCellFont = font;
    m_hasDefaultCellFont = true;
    m_contentView->setDefaultCellFont(font);
    m_frozenContentView->setDefaultCellFont(font);
    m_columnHeaderView->setDefaultCellFont(font);
    // Read only after the content view has the new font, because the row height is taken from that
    // view.
    m_geometry.setRowHeight(m_contentView->cellRowHeight());
    m_columnHeaderView->update();
    // A grid without columns has nothing to lay out again, so it is not reloaded.
    if (m_numberOfColumns != 0)
        reloadData();
}

// The margins reserve the room around the cells in which headers and footer lie. They are set
// before layOutSubviews(), which derives those positions from the viewport's rectangle.
void SGTableGrid::setFooterHidden(bool hidden)
{
    m_footerHidden = hidden;
    m_footerView->setVisible(!hidden);
    // Without the footer the cells reach to one point above the grid's bottom.
    setViewportMargins(kRowHeaderWidth, kColumnHeaderHeight, 0, hidden ? 1 : kFooterHeight);
    layOutSubviews();
    updateScrollBars();
}

// Negative counts become 0. Only the count is stored here; m_frozenWidth, and with it the strip,
// follows at the next reload.
void SGTableGrid::setNumberOfFrozenColumns(qsizetype count)
{
    m_numberOfFrozenColumns = std::max<qsizetype>(count, 0);
    update();
}

// As with the count, the width of the strip is worked out at the next reload.
void SGTableGrid::setFreezeColumns(bool on)
{
    m_freezeColumns = on;
    update();
}

void SGTableGrid::setIncludeGroupSummaryRows(bool on)
{
    if (m_includeGroupSummaryRows == on)
        return;
    m_includeGroupSummaryRows = on;
    // Dropping the cached list is enough: groupRows() builds it again, with the new setting, when
    // it is next asked.
    m_groupRows.reset();
    redrawAll();
}

// The positions are fixed: sortImage() looks the images up by index, and minimumColumnWidth()
// measures the one at 0.
void SGTableGrid::setSortAscendingImage(const QImage& ascending, const QImage& descending,
                                        const QImage& undetermined)
{
    m_sortImages[0] = ascending;
    m_sortImages[1] = descending;
    m_sortImages[2] = undetermined;
    m_columnHeaderView->update();
}

QImage SGTableGrid::sortImage(SGSortDirection direction) const
{
    switch (direction) {
    case SGSortDirection::Ascending: return m_sortImages[0];
    case SGSortDirection::Descending: return m_sortImages[1];
    case SGSortDirection::Undetermined: return m_sortImages[2];
    case SGSortDirection::None: break;
    }
    // No sort direction gives a null image.
    return {};
}

void SGTableGrid::reloadData()
{
    // Passing no group rows makes groupRows() ask the source for them anew.
    reloadDataKeeping(std::nullopt);
}

// A reload that keeps the known group rows and shifts them, so the source is asked only about the
// inserted rows. The source must already contain those rows when this is called.
void SGTableGrid::reloadDataInsertingRows(qsizetype row, qsizetype count)
{
    // m_numberOfRows still holds the old count here. With 10 rows known and 2 inserted at row 4,
    // the source has to report 12; any other number leads to a full reload. An insertion at row
    // 10, the end, is accepted.
    const auto source = dataSource();
    const qsizetype rows = source && source->implements(SGTableGridDataSource::NumberOfRows)
                               ? std::max<qsizetype>(source->numberOfRowsInTableGrid(this), 0)
                               : 0;
    const bool listOnly = source && source->implements(SGTableGridDataSource::GroupRowList) &&
                          !source->implements(SGTableGridDataSource::IsGroupRow);
    // A source that only lists its headings all at once cannot be asked about the new rows.
    if (!m_groupRows || listOnly || count <= 0 || row < 0 || row > m_numberOfRows ||
        rows != m_numberOfRows + count) {
        reloadDataKeeping(std::nullopt);
        return;
    }
    // These are row numbers after the insertion: in that example rows 4 and 5 are asked about.
    std::vector<qsizetype> insertedHeadings;
    if (source && source->implements(SGTableGridDataSource::IsGroupRow))
        for (qsizetype r = row; r < row + count; ++r)
            if (source->isGroupRow(this, r))
                insertedHeadings.push_back(r);
    // Leaves m_groupRows empty while the list is being changed; reloadDataKeeping() puts the
    // shifted list back.
    std::optional<SGTableGridGroupRows> shifted = std::exchange(m_groupRows, std::nullopt);
    shifted->insertRows(row, count, rows, m_includeGroupSummaryRows, insertedHeadings);
    reloadDataKeeping(std::move(shifted));
}

// Does the work for both kinds of reload. The given group rows must fit the new row count; with
// none given, they are built when first needed.
void SGTableGrid::reloadDataKeeping(std::optional<SGTableGridGroupRows> groupRows)
{
    const auto source = dataSource();
    // 1. Counts.
    m_numberOfColumns =
        source && source->implements(SGTableGridDataSource::NumberOfColumns)
            ? std::max<qsizetype>(source->numberOfColumnsInTableGrid(this), 0)
            : 0;
    m_numberOfRows = source && source->implements(SGTableGridDataSource::NumberOfRows)
                         ? std::max<qsizetype>(source->numberOfRowsInTableGrid(this), 0)
                         : 0;
    m_warnedMissingObjectValue = false;
    // Must follow the new row count, from which a missing list is built, and precede the trimming
    // of the selection, which asks for group rows.
    m_groupRows = std::move(groupRows);

    // 2-3. Selections stay inside the rows and columns and off group rows.
    setSelectedRowIndexes(SGTableGridSelectionRules::clampRowSelection(
        m_selectedRows, m_numberOfRows, [this](qsizetype row) { return _isGroupRow(row); }));
    setSelectedColumnIndexes(
        SGTableGridSelectionRules::clampColumnSelection(m_selectedColumns, m_numberOfColumns));

    // 4-6. Widths are asked again; keys only grow.
    m_geometry.clearWidthCache();
    // The widths cached earlier were dropped just before, so the layout below asks
    // _widthForColumn() for current ones. The row height is set ahead of the layout for the same
    // reason.
    m_geometry.populateColumnInfo(m_numberOfColumns);
    m_geometry.setRowHeight(m_contentView->cellRowHeight());
    m_geometry.layOut(m_numberOfColumns, m_numberOfRows,
                      [this](qsizetype column) { return _widthForColumn(column); });
    // Needs the finished layout, as it adds up the column widths and row heights.
    updateContentSize();
    // A frozen count above the column count freezes only the columns that exist.
    m_frozenWidth = m_freezeColumns && m_numberOfFrozenColumns != 0
                        ? m_geometry.widthOfFirstColumns(m_numberOfFrozenColumns)
                        : 0.0;

    // 7-11. Lay out, then redraw everything.
    updateScrollBars();
    layOutSubviews();
    updateShadows();
    // Comes after the layout so that the views find the edited cell at its new position.
    for (SGTableGridContentView* view : {m_contentView, m_frozenContentView})
        if (view)
            view->followEditedCell();
    redrawAll();
}

void SGTableGrid::updateContentSize()
{
    if (m_numberOfColumns != 0 && m_numberOfRows != 0) {
        // One more column's width past the last (the width rule makes it 100, or 60 without
        // widths) plus 40 leaves room to grab the last column's edge.
        const double extra = _widthForColumn(m_numberOfColumns);
        // Columns 300 wide in all with an extra width of 100 make the content 300 + 100 + 40 = 440
        // wide.
        m_contentSize = QSizeF(m_geometry.columnsWidth() + extra + 40.0, m_geometry.rowsHeight());
    } else {
        m_contentSize = QSizeF(viewport()->size());
    }
}

// update() only schedules painting and Qt merges the requests, so several calls in a row, as from
// both selection setters, do not paint several times.
void SGTableGrid::redrawAll()
{
    m_contentView->update();
    m_frozenContentView->update();
    m_columnHeaderView->update();
    m_rowHeaderView->update();
    m_footerView->update();
    update();
}

// Places everything relative to the viewport, which has to have its final rectangle by now. Safe
// to repeat is not assumed elsewhere; callers run it again whenever the viewport or the frozen
// width changes.
void SGTableGrid::layOutSubviews()
{
    const QRect vp = viewport()->geometry();
    m_columnHeaderView->setGeometry(vp.x(), vp.y() - kColumnHeaderHeight, vp.width(),
                                    kColumnHeaderHeight);
    m_rowHeaderView->setGeometry(vp.x() - kRowHeaderWidth, vp.y(), kRowHeaderWidth, vp.height());
    // QRect::bottom() is the last row inside: a viewport at y 20, 300 high, has its bottom at 319,
    // so the footer starts at 320.
    m_footerView->setGeometry(0, vp.bottom() + 1, vp.right() + 1, kFooterHeight);
    // The strip is never wider than the viewport, and a fraction is rounded up so that the last
    // frozen column is not cut off.
    const int frozen = int(std::ceil(std::min<double>(m_frozenWidth, vp.width())));
    m_frozenContentView->setGeometry(vp.x(), vp.y(), frozen, vp.height());
    m_frozenContentView->setVisible(frozen > 0);
    m_columnShadowView->setGeometry(vp.x(), vp.y(), vp.width(), kShadowThickness);
    m_rowShadowView->setGeometry(vp.x() + frozen, vp.y(), kShadowThickness, vp.height());
    // Raised in this order, the strip covers the scrolling cells and the shadows fall over both.
    m_frozenContentView->raise();
    m_columnShadowView->raise();
    m_rowShadowView->raise();
}

void SGTableGrid::updateScrollBars()
{
    const QSize view = viewport()->size();
    // Nothing to show: the content is as large as the cell area, so nothing scrolls.
    if (m_numberOfColumns == 0 || m_numberOfRows == 0)
        m_contentSize = QSizeF(view);
    const double rowHeight = m_geometry.rowHeight();
    auto setUp = [](QScrollBar* bar, double content, int page, int step) {
        // Rounding up keeps the last fraction reachable: content 440.5 wide on a page of 300 gives
        // a maximum of 141. Content smaller than the page gives 0, so the bar has nothing to
        // scroll.
        const int maximum = std::max(0, int(std::ceil(content)) - page);
        // setRange() also pulls the present value into the new range, so shrunken content can
        // scroll the view from here.
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(1, page));
        bar->setSingleStep(std::max(1, step));
    };
    setUp(horizontalScrollBar(), m_contentSize.width(), view.width(), 20);
    // One vertical step is one row.
    setUp(verticalScrollBar(), m_contentSize.height(), view.height(), int(rowHeight));
}

QPointF SGTableGrid::contentOffset() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Offsets are rounded to whole points and held within the bars' ranges, so callers may pass values
// beyond either end. When both axes change, scrollContentsBy() is called once for each.
void SGTableGrid::setContentOffset(const QPointF& offset)
{
    horizontalScrollBar()->setValue(int(std::lround(offset.x())));
    verticalScrollBar()->setValue(int(std::lround(offset.y())));
}

// Runs before the viewport sees its own event. Returning false lets the event go on to the cell
// area; the base class would take painting and mouse events for the scroll area instead.
bool SGTableGrid::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // The cell area paints itself.
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // The cell area handles its own mouse.
        return false;
    case QEvent::Wheel:
        // Closed before the scrolling starts, as the cells are about to move away from under them.
        m_contentView->closeCompletions();
        m_frozenContentView->closeCompletions();
        break;
    case QEvent::Resize:
        // An empty grid counts its viewport as content, so the stored size has to follow each
        // resize.
        if (m_numberOfColumns == 0 || m_numberOfRows == 0)
            m_contentSize = QSizeF(viewport()->size());
        updateScrollBars();
        layOutSubviews();
        return false;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Called by Qt after a scroll bar's value has changed, so contentOffset() is already the new one.
void SGTableGrid::scrollContentsBy(int dx, int dy)
{
    if (dx != 0 || dy != 0) {
        // Blit what stays visible; only the uncovered strip is painted.
        m_contentView->scroll(dx, dy);
        if (dy != 0) {
            // The frozen strip and the row headers take part in vertical scrolling only.
            m_frozenContentView->scroll(0, dy);
            m_rowHeaderView->scroll(0, dy);
        }
        if (dx != 0) {
            // The column header is redrawn whole instead of being shifted.
            m_columnHeaderView->update();
            if (frozenColumnsWidth() <= 0)
                m_contentView->redisplayHeadingRowsInView();
        }
    }
    updateShadows();
}

void SGTableGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layOutSubviews();
}

void SGTableGrid::changeEvent(QEvent* event)
{
    // isActive() can change with the window's activation, and colours come from the palette, so
    // either event calls for a full redraw.
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        redrawAll();
}

void SGTableGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    redrawAll();
}

void SGTableGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    redrawAll();
}

// Focus on a child, such as a field editor, counts too; the grid itself is tested separately
// because isAncestorOf() is false for the widget itself. An inactive window makes the answer false
// in any case.
bool SGTableGrid::isActive() const
{
    const QWidget* focus = QApplication::focusWidget();
    const bool focused = focus && (focus == this || isAncestorOf(focus));
    return focused && window()->isActiveWindow();
}

// Built on first use and cached. The reference is good only until the cache is replaced by a
// reload or dropped by setIncludeGroupSummaryRows(), so do not hold on to it.
const SGTableGridGroupRows& SGTableGrid::groupRows() const
{
    if (!m_groupRows) {
        const auto source = dataSource();
        // A full list of headings is preferred; only without one is the source asked row by row.
        // With neither, build() gets an empty function.
        if (source && source->implements(SGTableGridDataSource::GroupRowList)) {
            m_groupRows = SGTableGridGroupRows::fromHeadings(
                m_numberOfRows, m_includeGroupSummaryRows,
                source->groupRowsInTableGrid(const_cast<SGTableGrid*>(this)));
            return *m_groupRows;
        }
        SGTableGridGroupRows::IsHeading heading;
        if (source && source->implements(SGTableGridDataSource::IsGroupRow))
            heading = [this, source](qsizetype row) {
                return source->isGroupRow(const_cast<SGTableGrid*>(this), row);
            };
        m_groupRows = SGTableGridGroupRows::build(m_numberOfRows, m_includeGroupSummaryRows,
                                                  heading);
    }
    return *m_groupRows;
}

// Selection

void SGTableGrid::setSelectedColumnIndexes(const qv::IndexSet& columns)
{
    // Indexes at or past the column count are trimmed first. If the set then equals the present
    // one, the delegate is not asked and nothing is posted.
    qv::IndexSet proposed = columns;
    proposed.removeRange(m_numberOfColumns, kSGNotFound - m_numberOfColumns);
    if (proposed == m_selectedColumns)
        return;
    if (auto d = delegate(); d && d->implements(SGTableGridDelegate::WillSelectColumns)) {
        proposed = d->willSelectColumnsAtIndexPath(this, proposed);
        // The delegate's answer is trimmed as well, as it may name columns that do not exist.
        proposed.removeRange(m_numberOfColumns, kSGNotFound - m_numberOfColumns);
        if (proposed == m_selectedColumns)
            return;
    }
    // Stored before the notifications go out, so observers that ask the grid read the new
    // selection.
    m_selectedColumns = proposed;
    redrawAll();
    postSelectionNotifications(true, false);
}

void SGTableGrid::setSelectedRowIndexes(const qv::IndexSet& rows)
{
    qv::IndexSet proposed = rows;
    proposed.removeRange(m_numberOfRows, kSGNotFound - m_numberOfRows);
    if (proposed == m_selectedRows)
        return;
    if (auto d = delegate(); d && d->implements(SGTableGridDelegate::WillSelectRows)) {
        proposed = d->willSelectRowsAtIndexPath(this, proposed);
        proposed.removeRange(m_numberOfRows, kSGNotFound - m_numberOfRows);
        if (proposed == m_selectedRows)
            return;
    }
    m_selectedRows = proposed;
    // One single row becomes the new anchor; with several rows, or none, the earlier anchor stays.
    if (m_selectedRows.count() == 1)
        m_selectionState.setFirstSelectedRow(m_selectedRows.firstIndex());
    redrawAll();
    postSelectionNotifications(false, true);
}

// The general notification goes out first, then the one for the axis that changed.
void SGTableGrid::postSelectionNotifications(bool columnsChanged, bool rowsChanged)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    const QObject* self = this;
    center.post(SGTableGridDidChangeSelectionNotification, self);
    if (columnsChanged)
        center.post(SGTableGridDidChangeColumnSelectionNotification, self);
    if (rowsChanged)
        center.post(SGTableGridDidChangeRowSelectionNotification, self);
}

void SGTableGrid::selectRow(qsizetype row)
{
    if (row == kSGNotFound)
        return;
    // Selected before scrolling, though the scroll takes its column from the column selection,
    // which this call leaves alone.
    setSelectedRowIndexes(qv::IndexSet(row));
    scrollToRow(row, true);
}

// Scrolls to the first of the rows; an empty set clears the selection without scrolling.
void SGTableGrid::selectRowIndexes(const qv::IndexSet& rows)
{
    if (!rows.isEmpty())
        scrollToRow(rows.firstIndex(), true);
    setSelectedRowIndexes(rows);
}

// Geometry in the grid's coordinates

QRectF SGTableGrid::contentRectToGrid(const QRectF& rect, bool frozen) const
{
    // Content x 250 at offset 200, with the viewport at 40, becomes 90 in the grid. For a frozen
    // column the offset is left out, which gives 290.
    const QPointF offset = contentOffset();
    const QPointF origin = viewport()->geometry().topLeft();
    return rect.translated(origin.x() - (frozen ? 0.0 : offset.x()), origin.y() - offset.y());
}

// The rectangle starts at the grid's top, so it takes in the column's header, and it ends above a
// visible horizontal scroll bar. An unknown column's null rectangle stays empty.
QRectF SGTableGrid::rectOfColumn(qsizetype column) const
{
    SGTableGridContentView* view = contentViewForColumn(column);
    QRectF rect = contentRectToGrid(view->rectOfColumn(column), view->isFrozen());
    if (rect.isNull())
        return {};
    double height = rect.height() + kColumnHeaderHeight;
    rect.moveTop(0);
    double limit = this->height();
    if (horizontalScrollBar()->isVisible())
        limit -= horizontalScrollBar()->height();
    rect.setHeight(std::min(height, limit));
    return rect;
}

QRectF SGTableGrid::rectOfRow(qsizetype row) const
{
    QRectF rect = contentRectToGrid(m_contentView->rectOfRow(row), false);
    if (rect.isNull())
        return {};
    // Reaches from the grid's left edge over the row header and the width of all columns, however
    // far the cells are scrolled sideways.
    rect.setLeft(0);
    rect.setWidth(m_geometry.columnsWidth() + kRowHeaderWidth);
    return rect;
}

QRectF SGTableGrid::frameOfCellAtColumn(qsizetype column, qsizetype row) const
{
    SGTableGridContentView* view = contentViewForColumn(column);
    return contentRectToGrid(view->frameOfCellAtColumn(column, row), view->isFrozen());
}

QRectF SGTableGrid::headerRectOfColumn(qsizetype column) const
{
    // The header answers in its own coordinates; adding its position turns them into the grid's.
    return m_columnHeaderView->headerRectOfColumn(column).translated(
        m_columnHeaderView->pos());
}

QRectF SGTableGrid::headerRectOfRow(qsizetype row) const
{
    return m_rowHeaderView->headerRectOfRow(row).translated(m_rowHeaderView->pos());
}

QRectF SGTableGrid::headerRectOfCorner() const
{
    return QRectF(0, 0, kRowHeaderWidth, kColumnHeaderHeight);
}

QRectF SGTableGrid::footerRectOfCorner() const
{
    return QRectF(0, height() - kFooterHeight, kRowHeaderWidth, kFooterHeight);
}

// With the viewport at 40, an offset of 200 and 120 frozen, a point at x 100 is looked up at 60 in
// the frozen columns. Only if none is hit there does the search use 260. The point must also lie
// within the column's height.
qsizetype SGTableGrid::columnAtPoint(const QPointF& point) const
{
    const double left = viewport()->geometry().x();
    // The frozen columns lie over the others.
    if (m_frozenWidth > 0 && point.x() >= left && point.x() < left + m_frozenWidth) {
        const qsizetype column = m_geometry.columnAtX(point.x() - left);
        if (column != kSGNotFound && isFrozenColumn(column) &&
            SGTableGridGeometry::rectContainsPoint(rectOfColumn(column), point))
            return column;
    }
    const qsizetype column = m_geometry.columnAtX(point.x() - left + contentOffset().x());
    if (column == kSGNotFound || !SGTableGridGeometry::rectContainsPoint(rectOfColumn(column), point))
        return kSGNotFound;
    return column;
}

qsizetype SGTableGrid::rowAtPoint(const QPointF& point) const
{
    // Only the vertical position counts, so a point over the row header finds its row too.
    const double y = point.y() - viewport()->geometry().y() + contentOffset().y();
    return m_geometry.rowAtYIncludingEnd(y);
}

qsizetype SGTableGrid::groupHeadingRowForRow(qsizetype row) const
{
    if (row == kSGNotFound || row < 0)
        return kSGNotFound;
    // A row past the end is treated as the last one: in a table of 10 rows, position 10 gives the
    // heading of row 9.
    return groupRows().headingRowForRow(std::min(row, m_numberOfRows - 1));
}

// The grid sorts nothing itself; it reports the click and leaves the order of the rows to the
// delegate.
void SGTableGrid::sortButtonClickedOnColumn(qsizetype column)
{
    if (auto d = delegate(); d && d->implements(SGTableGridDelegate::DidSortColumn))
        d->didSortColumn(this, column);
}

void SGTableGrid::doubleClickColumn(qsizetype column)
{
    if (auto d = delegate(); d && d->implements(SGTableGridDelegate::DidDoubleClickColumn))
        d->didDoubleClickColumn(this, column);
}

void SGTableGrid::doubleClickRow(qsizetype row)
{
    if (auto d = delegate(); d && d->implements(SGTableGridDelegate::DidDoubleClickRow))
        d->didDoubleClickRow(this, row);
}
