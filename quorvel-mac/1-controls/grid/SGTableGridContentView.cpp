/*
 * Paints the grid's cells, headings, selection and drop marks, and converts between view points
 * and grid content. A paint shifts the painter by offset(), so the drawing helpers work in content
 * coordinates and can use rectangles from the grid's geometry model as they are. paintEvent goes
 * from back to front: base colour, rows, selection with its handle, then drop marks. Setters
 * record state that a later paint reads, and many of them request that paint. One default cell
 * serves both heading rows and columns without a cell of their own, so its font, formatter and
 * group flag are set again before each use.
 */
#include "SGTableGridContentView.h"

#include "SGButtonCell.h"
#include "SGGroupSummaryCell.h"
#include "SGImageCell.h"
#include "SGLevelIndicatorCell.h"
#include "SGPopupButtonCell.h"
#include "SGTableGrid.h"
#include "SGTableGridResources.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

SGTableGridContentView::SGTableGridContentView(SGTableGrid* grid, bool frozen, QWidget* parent)
    : QWidget(parent), m_grid(grid), m_frozen(frozen), m_defaultCell(new SGTableGridCell())
{
    // Qt does not erase an opaque widget before painting, so paintEvent must fill the whole dirty
    // rectangle before any early return; otherwise old pixels would stay on screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Hover moves the fill handle and sets the cursor.
    setMouseTracking(true);
    m_groupRowFont = QGuiApplication::font();
    m_groupRowFont.setBold(true);
    m_grabHandleImage = SGTableGridResources::grabHandleImage(palette());
    m_cursorFillImage = SGTableGridResources::verticalResizeCursorImage();
}



double SGTableGridContentView::rowHeightForFont(const QFont& font)
{
    const QFontMetricsF metrics(font);
    // The sample text's height competes with the font's own height and the larger wins: 16.3
    // against 15.0 gives 17 + 4 = 21. Narrowing to float also drops tiny excesses, so
    // 17.0000000001 rounds up to 17 rather than 18.
    const float height =
        float(metrics.boundingRect(QStringLiteral("ABCWjxyz1230")).height());
    return std::ceil(std::max(height, float(metrics.height()))) + 4.0;
}

void SGTableGridContentView::setDefaultCellFont(const QFont& font)
{
    m_defaultCellFont = font;
    m_hasDefaultCellFont = true;
    m_cellRowHeight = rowHeightForFont(font);
    m_groupRowFont = QGuiApplication::font();
    // A font sized in pixels reports a point size of -1. Headings then keep the application font's
    // size instead of being given a negative one.
    m_groupRowFont.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF()
                                                       : m_groupRowFont.pointSizeF());
    m_groupRowFont.setBold(true);
    update();
}

QPointF SGTableGridContentView::offset() const
{
    const QPointF o = m_grid->contentOffset();
    // The frozen view drops the horizontal part, so its columns stay put while its rows scroll in
    // step with the other view. Scrolled to (300, 100), it draws from (0, 100).
    return m_frozen ? QPointF(0.0, o.y()) : o;
}

QPointF SGTableGridContentView::mapToContent(const QPointF& viewPoint) const
{
    return viewPoint + offset();
}

QRectF SGTableGridContentView::mapFromContent(const QRectF& contentRect) const
{
    return contentRect.translated(-offset());
}

QRectF SGTableGridContentView::rectOfColumn(qsizetype column) const
{
    // The column reaches at least to the bottom of the grid, even where rows run out. With 200 of
    // content in a grid 600 high the rectangle is 600 high, so a point at y 450 still hits the
    // column.
    const double height = std::max<double>(m_grid->height(), m_grid->contentSize().height());
    return m_grid->geometryModel().rectOfColumn(column, height);
}

QRectF SGTableGridContentView::rectOfRow(qsizetype row) const
{
    return m_grid->geometryModel().rectOfRow(row);
}

QRectF SGTableGridContentView::frameOfCellAtColumn(qsizetype column, qsizetype row) const
{
    return m_grid->geometryModel().frameOfCell(column, row);
}

qsizetype SGTableGridContentView::columnAtPoint(const QPointF& contentPoint) const
{
    const qsizetype column = m_grid->geometryModel().columnAtX(contentPoint.x());
    // columnAtX looks at x alone; the rectangle test adds the vertical limits, so a point beyond
    // the column's height is reported as no column.
    if (column == kSGNotFound || !SGTableGridGeometry::rectContainsPoint(rectOfColumn(column), contentPoint))
        return kSGNotFound;
    return column;
}

qsizetype SGTableGridContentView::rowAtPoint(const QPointF& contentPoint) const
{
    // rowAtY knows nothing of x, so points beside the columns are rejected here. The right edge is
    // exclusive: with columns 500 wide, 499.9 is inside and 500 is outside.
    if (contentPoint.x() < 0.0 || contentPoint.x() >= m_grid->geometryModel().columnsWidth())
        return kSGNotFound;
    return m_grid->geometryModel().rowAtY(contentPoint.y());
}

QRectF SGTableGridContentView::selectionRect() const
{
    return m_grid->geometryModel().selectionRect(m_grid->selectedColumnIndexes(),
                                                 m_grid->selectedRowIndexes());
}

void SGTableGridContentView::setMouseDownCell(qsizetype column, qsizetype row)
{
    // This cell is also the source of the fill preview: while filling, drawCell shows its value
    // throughout the selection.
    m_mouseDownColumn = column;
    m_mouseDownRow = row;
}

void SGTableGridContentView::setEditedCell(qsizetype column, qsizetype row)
{
    m_editedColumn = column;
    m_editedRow = row;
    // The identity is taken now, while the position still names the right record; locateEditedCell
    // later searches by it. Clearing the edit with kSGNotFound also clears the identity, so none
    // is left from an earlier edit.
    m_editedIdentity = column != kSGNotFound && row != kSGNotFound
                           ? m_grid->_undoIdentityForColumn(column, row)
                           : QVariant();
    update();
}

bool SGTableGridContentView::locateEditedCell(qsizetype* column, qsizetype* row) const
{
    if (m_editedColumn == kSGNotFound || m_editedRow == kSGNotFound)
        return false;
    // A source without identities keeps its rows in place.
    if (!m_editedIdentity.isValid()) {
        *column = m_editedColumn;
        *row = m_editedRow;
        return true;
    }
    // The lookup writes to locals first, so when it fails the caller's column and row keep the
    // values they had.
    qsizetype nowColumn = kSGNotFound;
    qsizetype nowRow = kSGNotFound;
    if (!m_grid->_locateUndoIdentity(m_editedIdentity, &nowColumn, &nowRow) || nowColumn < 0 ||
        nowRow < 0)
        return false;
    *column = nowColumn;
    *row = nowRow;
    return true;
}

void SGTableGridContentView::setFilling(bool on)
{
    m_isFilling = on;
    update();
}

void SGTableGridContentView::setShouldDrawFillPart(int part)
{
    // Values outside the three known states are pulled to the nearest one: -1 becomes 0 and 5
    // becomes 2.
    m_shouldDrawFillPart = std::clamp(part, 0, 2);
    update();
}

void SGTableGridContentView::_setDraggingColumnOrRow(bool on)
{
    // This selects the kind of mark drawDropIndicators makes: a bar between columns or rows when
    // on, a frame around one cell when off. It requests no repaint; the two drop setters below do.
    m_isDraggingColumnOrRow = on;
}

void SGTableGridContentView::_setDropColumn(qsizetype column)
{
    m_dropColumn = column;
    update();
}

void SGTableGridContentView::_setDropRow(qsizetype row)
{
    m_dropRow = row;
    update();
}

void SGTableGridContentView::redisplayHeadingRowsInView()
{
    const qsizetype rows = m_grid->numberOfRows();
    if (rows == 0 || m_grid->numberOfColumns() == 0)
        return;
    const QPointF origin = offset();
    const auto [firstRow, lastRow] =
        m_grid->geometryModel().visibleRows(origin.y(), origin.y() + height());
    if (firstRow == kSGNotFound)
        return;
    const SGTableGridGroupRows& groupRows = m_grid->groupRows();
    for (qsizetype row = firstRow; row <= lastRow && row < rows; ++row)
        if (groupRows.isHeadingRow(row)) {
            const QRectF frame = mapFromContent(rectOfRow(row));
            // Rounding the top down can lose up to a pixel at the bottom, which the extra 1
            // restores. A heading at 10.4 and 20 high ends at 30.4; the update covers 10 to 31,
            // where without the 1 it would stop at 30.
            update(QRect(0, int(std::floor(frame.top())), width(),
                         int(std::ceil(frame.height())) + 1));
        }
}

void SGTableGridContentView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPointF origin = offset();
    painter.translate(-origin);
    // The dirty rectangle moves the opposite way to the painter, so both speak content
    // coordinates. With an offset of (300, 100), a dirty corner at view (0, 0) becomes content
    // (300, 100).
    const QRectF dirty = QRectF(event->rect()).translated(origin);
    const QPalette pal = palette();

    // 1. Background, one point wider so the right edge never shows a seam.
    painter.fillRect(dirty.adjusted(0, 0, 1, 0), pal.color(QPalette::Base));

    // 2. Nothing more without rows or columns.
    const qsizetype columns = m_grid->numberOfColumns();
    const qsizetype rows = m_grid->numberOfRows();
    if (columns == 0 || rows == 0)
        return;
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    const qv::IndexSet& selectedColumns = m_grid->selectedColumnIndexes();
    const qv::IndexSet& selectedRows = m_grid->selectedRowIndexes();

    // 3-4. The columns and rows the dirty rectangle meets: a binary search and a division.
    const auto [firstColumn, lastColumn] = geometry.visibleColumns(dirty.left(), dirty.right());
    const auto [firstRow, lastRow] = geometry.visibleRows(dirty.top(), dirty.bottom());
    const SGTableGridGroupRows& groupRows = m_grid->groupRows();

    // 5. The selection path.
    const bool hasSelection = !selectedColumns.isEmpty() && !selectedRows.isEmpty();
    QRectF selectionPath;
    if (hasSelection) {
        // The inset keeps the outline within the selected cells: a 100 by 20 selection at (0, 0)
        // becomes 98 by 18 at (0.5, 0.5). computeGrabHandleRect repeats this arithmetic and must
        // change with it, or the handle leaves the edge.
        selectionPath = selectionRect().adjusted(1, 1, -1, -1).translated(-0.5, -0.5);
        painter.fillRect(selectionPath, pal.color(QPalette::Base));
    }

    // 6. The rows.
    if (firstColumn != kSGNotFound && firstRow != kSGNotFound) {
        for (qsizetype row = firstRow; row <= lastRow; ++row) {
            if (groupRows.isHeadingRow(row)) {
                QRectF frame = rectOfRow(row);
                // A heading spans all columns, so its width is the last column's right edge: a
                // last column at x 300 and 80 wide gives 380.
                frame.setWidth(geometry.columnX(columns - 1) + geometry.columnWidth(columns - 1));
                if (m_frozen || (QGuiApplication::layoutDirection() == Qt::RightToLeft &&
                                 m_grid->frozenColumnsWidth() > 0))
                    frame.setWidth(frame.width() + geometry.columnWidth(columns - 1));
                // Scrolled to the right with no frozen columns to carry it, the title starts at
                // the visible left edge: drawn from the first column it would be out of view
                // and the row a blank band.
                if (!m_frozen && m_grid->frozenColumnsWidth() <= 0 &&
                    QGuiApplication::layoutDirection() == Qt::LeftToRight &&
                    origin.x() > frame.left() && origin.x() < frame.right())
                    frame.setLeft(origin.x());
                if (!frame.intersects(dirty))
                    continue;
                // The default cell may still hold the formatter and accessory image of an ordinary
                // cell drawn just before, so both are cleared before the heading is drawn.
                m_defaultCell->setFont(m_groupRowFont);
                m_defaultCell->setFormatter(nullptr);
                m_defaultCell->setAccessoryButtonImage({});
                m_defaultCell->setObjectValue(m_grid->_objectValueForColumn(0, row));
                m_defaultCell->setIsGroupRow(true);
                m_defaultCell->drawWithFrame(&painter, frame, this, pal.color(QPalette::Window),
                                             pal.color(QPalette::WindowText));
                continue;
            }
            // Undoes the flag a heading row above may have set, before drawCell uses the same cell
            // for ordinary or summary rows.
            m_defaultCell->setIsGroupRow(false);
            const bool summary = groupRows.isSummaryRow(row);
            for (qsizetype column = firstColumn; column <= lastColumn; ++column)
                drawCell(&painter, dirty, column, row, summary, lastColumn);
        }
    }

    // 7. The selection highlight and fill handle.
    if (hasSelection)
        drawSelection(&painter, selectionPath);

    // 8-9. Drop indicators.
    drawDropIndicators(&painter);
}

void SGTableGridContentView::drawCell(QPainter* painter, const QRectF& dirty, qsizetype column,
                                      qsizetype row, bool summaryRow, qsizetype lastColumnDrawn)
{
    const QRectF frame = frameOfCellAtColumn(column, row);
    if (!frame.intersects(dirty))
        return;
    if (column == m_editedColumn && row == m_editedRow)
        return;
    const bool frozenColumn = m_grid->isFrozenColumn(column);
    // The frozen view draws only frozen columns; the scrolling view draws them empty below it.
    if (m_frozen && !frozenColumn)
        return;
    const QPalette pal = palette();

    // Holding the shared pointer until the function returns keeps a provided cell alive while the
    // raw pointer below is in use.
    std::shared_ptr<SGTableGridCell> provided;
    if (summaryRow)
        provided = m_grid->_groupSummaryCellForColumn(column, row);
    else
        provided = m_grid->_cellForColumn(column, row);
    SGTableGridCell* cell = provided ? provided.get() : m_defaultCell.get();
    if (summaryRow) {
        QFont bold = QGuiApplication::font();
        const QFont current = m_defaultCell->hasFont() ? m_defaultCell->font() : bold;
        // Summary text is bold in the application's font but follows the default cell's point
        // size, when that font has one.
        if (current.pointSizeF() > 0)
            bold.setPointSizeF(current.pointSizeF());
        bold.setBold(true);
        cell->setFont(bold);
    } else if (m_hasDefaultCellFont) {
        cell->setFont(m_defaultCellFont);
    } else if (cell == m_defaultCell.get()) {
        // The default cell also draws heading rows: don't let their bold font carry over.
        cell->setFont(QGuiApplication::font());
    }

    QColor background;
    if (frozenColumn)
        background = m_grid->_frozenBackgroundColorForColumn(column, row);
    else if (summaryRow)
        background = m_grid->_groupSummaryBackgroundColorForColumn(column, row);
    else
        background = m_grid->_backgroundColorForColumn(column, row);
    // An invalid colour means the grid has no choice for this cell, so the palette decides, with a
    // different shade for frozen columns.
    if (!background.isValid())
        background = pal.color(frozenColumn ? QPalette::Window : QPalette::Base);

    cell->setFormatter(summaryRow ? m_grid->_formatterForColumn(column)
                                  : m_grid->_formatterForColumn(column, row));

    QVariant value;
    if (summaryRow) {
        value = m_grid->_groupSummaryValueForColumn(column, row);
    } else if (m_isFilling && m_grid->selectedColumnIndexes().contains(column) &&
               m_grid->selectedRowIndexes().contains(row) && m_mouseDownColumn != kSGNotFound &&
               m_mouseDownRow != kSGNotFound) {
        // Fill preview: the selected cells show the pressed cell's value without anything being
        // stored. Pressing row 3 and stretching to row 6 shows row 3's value in rows 3 to 6.
        // Summary rows keep their own values, as they are handled first.
        value = m_grid->_objectValueForColumn(m_mouseDownColumn, m_mouseDownRow);
    } else if (!(frozenColumn && !m_frozen)) {
        value = m_grid->_objectValueForColumn(column, row);
    }
    // The summary and fill branches do not look at frozen columns, so their values are dropped
    // here as well; the scrolling view paints just the background of such a cell.
    if (!m_frozen && frozenColumn)
        value = QVariant();
    if (dynamic_cast<SGImageCell*>(cell) && !SGImageCell::isImageValue(value))
        value = QVariant();
    cell->setObjectValue(value);

    // Text without a colour of its own is drawn black on a light background and white on a dark
    // one, and the popup arrow is picked by the same test.
    const bool light = SGTableGridResources::isLightColour(background);
    const QColor contrast = light ? QColor(Qt::black) : QColor(Qt::white);

    if (auto* popup = dynamic_cast<SGPopupButtonCell*>(cell)) {
        const QColor text = m_grid->_textColorForColumn(column, row);
        popup->setArrowImage(SGTableGridResources::popupIndicatorImage(!light));
        popup->drawWithFrame(painter, frame, this, background, text.isValid() ? text : contrast);
    } else if (auto* image = dynamic_cast<SGImageCell*>(cell)) {
        image->setAccessoryButtonImage(m_grid->_accessoryButtonImageForColumn(column, row));
        image->drawWithFrame(painter, frame, this, background);
    } else if (auto* level = dynamic_cast<SGLevelIndicatorCell*>(cell)) {
        level->drawWithFrame(painter, frame, m_grid, background);
    } else if (auto* button = dynamic_cast<SGButtonCell*>(cell)) {
        button->drawWithFrame(painter, frame, this, background);
    } else {
        const QColor text = m_grid->_textColorForColumn(column, row);
        if (summaryRow) {
            cell->setIsLastColumn(column == lastColumnDrawn);
            m_grid->_updateGroupSummaryCell(cell, column, row);
        } else {
            cell->setAccessoryButtonImage(m_grid->_accessoryButtonImageForColumn(column, row));
        }
        cell->drawWithFrame(painter, frame, this, background, text.isValid() ? text : contrast);
    }
}

void SGTableGridContentView::drawSelection(QPainter* painter, const QRectF& selectionPath)
{
    const QPalette pal = palette();
    const bool active = m_grid->isActive();
    QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    if (active && m_isFilling) {
        highlight = SGTableGridResources::fillBackgroundColour(pal);
    } else if (!active) {
        // An inactive grid shows the highlight as a grey of matching brightness, and this also
        // holds during a fill.
        const int grey = qGray(highlight.rgb());
        highlight = QColor(grey, grey, grey);
    }
    painter->save();
    painter->setPen(QPen(highlight, 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(selectionPath);
    QColor tint = highlight;
    tint.setAlphaF(0.2f);
    // The tint lies over cells already drawn, so it has to stay mostly transparent for their
    // contents to show through.
    painter->fillRect(selectionPath, tint);
    painter->restore();

    // Kept in content coordinates for grabHandleRect(); an inactive grid stores an empty rectangle
    // and draws no handle.
    m_grabHandleRect = active ? computeGrabHandleRect() : QRectF();
    if (m_grabHandleRect.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1.0);
    painter->drawImage(m_grabHandleRect, m_grabHandleImage);
    painter->restore();
}

QRectF SGTableGridContentView::computeGrabHandleRect() const
{
    // The handle needs exactly one selected column and at least one selected row.
    if (m_shouldDrawFillPart == 0 || m_grid->selectedColumnIndexes().count() != 1 ||
        m_grid->selectedRowIndexes().isEmpty())
        return {};
    const QRectF path = selectionRect().adjusted(1, 1, -1, -1).translated(-0.5, -0.5);
    const double y = m_shouldDrawFillPart == 1 ? path.top() : path.bottom();
    // A 10 by 10 square centred on the chosen edge. For the 98 by 18 outline at (0.5, 0.5) with
    // part 2, the centre is (49.5, 18.5) and the square starts at (44.5, 13.5).
    return QRectF(path.center().x() - 5.0, y - 5.0, 10.0, 10.0);
}

void SGTableGridContentView::drawDropIndicators(QPainter* painter)
{
    const qsizetype columns = m_grid->numberOfColumns();
    const qsizetype rows = m_grid->numberOfRows();
    const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    painter->save();
    painter->setPen(QPen(colour, 2.0));
    painter->setBrush(Qt::NoBrush);
    if (m_isDraggingColumnOrRow) {
        if (m_dropColumn != kSGNotFound && m_dropColumn <= columns && m_dropRow == kSGNotFound &&
            columns > 0) {
            // A drop index equal to the column count means after the last column. With 3 columns,
            // index 3 takes column 2's rectangle and moves it to start at its own right edge.
            QRectF rect = m_dropColumn < columns ? rectOfColumn(m_dropColumn)
                                                 : rectOfColumn(columns - 1);
            if (m_dropColumn == columns)
                rect.moveLeft(rect.right());
            // Makes a bar 4 wide centred on the boundary: an edge at x 200 gives 198 to 202.
            // setLeft alone would stretch the rectangle, so the width is set after it.
            rect.setLeft(rect.left() - 2.0);
            rect.setWidth(4.0);
            painter->drawRect(rect);
        } else if (m_dropRow != kSGNotFound && m_dropRow <= rows &&
                   m_dropColumn == kSGNotFound && rows > 0) {
            // Rows follow the same scheme: an index equal to the row count puts the bar below the
            // last row.
            QRectF rect = m_dropRow < rows ? rectOfRow(m_dropRow) : rectOfRow(rows - 1);
            if (m_dropRow == rows)
                rect.moveTop(rect.bottom());
            rect.setTop(rect.top() - 2.0);
            rect.setHeight(4.0);
            painter->drawRect(rect);
        }
    } else if (m_dropRow != kSGNotFound && m_dropRow <= rows && m_dropColumn != kSGNotFound &&
               m_dropColumn <= columns) {
        // An index one past the end is brought back to the last cell, so the frame surrounds an
        // existing one.
        QRectF rect = frameOfCellAtColumn(std::min(m_dropColumn, columns - 1),
                                          std::min(m_dropRow, rows - 1));
        rect.translate(-2.0, -2.0);
        rect.setSize(rect.size() + QSizeF(3.0, 3.0));
        // Together the three steps keep the cell's corner and take 1 off each side length: a cell
        // 80 by 20 at (100, 40) gets a frame 79 by 19 at (100, 40).
        painter->drawRect(rect.adjusted(2, 2, -2, -2));
    }
    painter->restore();
}
