/*
 * Lays out and paints the footer row and handles its clicks, keeping no footer values of its own:
 * cells and values are asked of the grid for each paint, tooltip and click, and changes go back
 * through `_setFooterValue`. Painting and hit testing both follow the grid's column geometry and
 * horizontal scroll, with frozen columns exempt from the scroll. A click first stores its column
 * in `m_editedColumn`, then runs the menu, and the choice is written to that stored column.
 */
#include "SGTableGridFooterView.h"

#include "SGFooterPopupButtonCell.h"
#include "SGFooterTextCell.h"
#include "SGLevelIndicatorCell.h"
#include "SGTableGrid.h"
#include "SGTableGridContentView.h"
#include "SGTableGridResources.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

SGTableGridFooterView::SGTableGridFooterView(SGTableGrid* grid, QWidget* parent)
    : QWidget(parent), m_grid(grid), m_defaultCell(new SGFooterTextCell(QString()))
{
    // Qt then skips its own background fill, so `paintEvent` must cover the whole dirty rectangle,
    // which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Defined here because the header only forward declares `SGFooterTextCell`, and the `unique_ptr`
// needs the complete type to delete it.
SGTableGridFooterView::~SGTableGridFooterView() = default;

QRectF SGTableGridFooterView::footerRectOfColumn(qsizetype column) const
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    if (column < 0 || column >= geometry.numberOfColumns())
        return QRectF(0, 0, 0, SGTableGrid::kFooterHeight);
    // The left edge of the cells in this view's coordinates. With `left` 40 and a scroll of 120, a
    // column at 300 starts at 220, or at 340 if it is frozen.
    const double left = m_grid->viewport()->geometry().x() - x();
    const double scroll = m_grid->isFrozenColumn(column) ? 0.0 : m_grid->contentOffset().x();
    return QRectF(left + geometry.columnX(column) - scroll, 0, geometry.columnWidth(column),
                  SGTableGrid::kFooterHeight);
}

qsizetype SGTableGridFooterView::footerColumnAtPoint(const QPointF& point) const
{
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    const double x = point.x() - (m_grid->viewport()->geometry().x() - this->x());
    if (x < 0)
        return kSGNotFound;
    // Frozen columns cover the scrolled ones, so they are tried first and without the scroll. With
    // a frozen width of 100 and a scroll of 250, x 60 is looked up at 60, but x 150 at 400.
    if (x < m_grid->frozenColumnsWidth()) {
        const qsizetype column = geometry.columnAtX(x);
        if (column != kSGNotFound && m_grid->isFrozenColumn(column))
            return column;
    }
    return geometry.columnAtX(x + m_grid->contentOffset().x());
}

bool SGTableGridFooterView::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const qsizetype column = footerColumnAtPoint(help->pos());
    QString whole;
    if (column != kSGNotFound && column < m_grid->numberOfColumns()) {
        const auto cell = m_grid->_footerCellForColumn(column);
        // Only pop-up cells get a tooltip, and only when the title fitted to the column differs
        // from the full one; otherwise `whole` stays empty and a tooltip already showing is
        // hidden.
        if (const auto* popup = dynamic_cast<SGFooterPopupButtonCell*>(cell.get())) {
            const QString title = m_grid->_footerValueForColumn(column).toString();
            if (popup->shownTitle(title, footerRectOfColumn(column)) != title)
                whole = title;
        }
    }
    if (whole.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), whole, this);
    }
    return true;
}

void SGTableGridFooterView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    const QColor line = SGTableGridResources::gridLineColour(palette());
    painter.fillRect(dirty, palette().color(QPalette::Window));
    const SGTableGridGeometry& geometry = m_grid->geometryModel();
    const double left = m_grid->viewport()->geometry().x() - x();
    // The scrolling columns stay right of the row headers' corner and the frozen columns.
    painter.save();
    painter.setClipRect(QRectF(left + m_grid->frozenColumnsWidth(), 0, width(), height()));
    const double scroll = m_grid->contentOffset().x();
    // Turns the dirty span into content positions, so only columns in it are drawn: a span of 0 to
    // 200 with `left` 40 and scroll 120 asks for 80 to 280.
    const auto [first, last] =
        geometry.visibleColumns(dirty.left() - left + scroll, dirty.right() - left + scroll);
    if (first != kSGNotFound)
        for (qsizetype c = first; c <= last; ++c)
            if (!m_grid->isFrozenColumn(c))
                paintColumn(&painter, c, footerRectOfColumn(c));
    painter.restore();
    if (m_grid->frozenColumnsWidth() > 0) {
        // Drawn after the clip is lifted, since it shuts out the frozen area. The minimum keeps
        // the loop within the existing columns when the frozen count is larger.
        const qsizetype frozen =
            std::min(m_grid->numberOfFrozenColumns(), geometry.numberOfColumns());
        for (qsizetype c = 0; c < frozen; ++c)
            if (footerRectOfColumn(c).intersects(dirty))
                paintColumn(&painter, c, footerRectOfColumn(c));
    }
    painter.fillRect(QRectF(dirty.x(), 0, dirty.width(), 1), line);
    // The corner under the row headers.
    painter.fillRect(QRectF(left - 1, 0, 1, height()), line);
}

void SGTableGridFooterView::paintColumn(QPainter* painter, qsizetype column, const QRectF& rect)
{
    const QPalette pal = palette();
    const QColor background = pal.color(QPalette::Window);
    const auto provided = m_grid->_footerCellForColumn(column);
    // `provided` keeps the cell alive while the bare pointer is in use. The default cell serves
    // many columns, so the value is set anew before each draw.
    SGTableGridCell* cell = provided ? provided.get() : m_defaultCell.get();
    const QVariant value = m_grid->_footerValueForColumn(column);
    if (auto* popup = dynamic_cast<SGFooterPopupButtonCell*>(cell)) {
        // A pop-up cell takes an item index as its value, so the footer value's text is first
        // looked up among the item titles.
        popup->setObjectValue(popup->indexOfItemWithTitle(value.toString()));
        popup->drawWithFrame(painter, rect, this, background);
    } else if (auto* level = dynamic_cast<SGLevelIndicatorCell*>(cell)) {
        level->setObjectValue(value);
        level->setAction([this](const QVariant& v) { updateLevelIndicator(v); });
        level->drawWithFrame(painter, rect, m_grid, background);
    } else {
        cell->setObjectValue(value);
        cell->drawWithFrame(painter, rect, this, background, pal.color(QPalette::WindowText));
    }
    // Paint over the cell's own edges: this row has its own.
    painter->fillRect(QRectF(rect.x(), rect.y(), 1, rect.height()), background);
    painter->fillRect(QRectF(rect.x() + rect.width() - 2, rect.y(), 1, rect.height()), background);
    painter->fillRect(QRectF(rect.x() + rect.width() - 1, rect.y(), 1, rect.height()),
                      SGTableGridResources::gridLineColour(pal));
}

void SGTableGridFooterView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || isHidden()) {
        event->ignore();
        return;
    }
    const qsizetype column = footerColumnAtPoint(event->position());
    m_grid->mouseDown();
    // Stored before the menu runs, because `cellPopupMenuItemSelected` receives only the chosen
    // item's data and reads the column from here.
    m_editedColumn = column;
    if (column == kSGNotFound || column >= m_grid->numberOfColumns()) {
        update();
        return;
    }
    const auto cell = m_grid->_footerCellForColumn(column);
    auto* popup = dynamic_cast<SGFooterPopupButtonCell*>(cell.get());
    if (!popup) {
        update();
        return;
    }
    const QString value = m_grid->_footerValueForColumn(column).toString();
    const QRectF rect = footerRectOfColumn(column);
    QMenu menu(this);
    if (popup->menuFont() != QFont())
        menu.setFont(popup->menuFont());
    QAction* current = nullptr;
    for (const SGFooterPopupButtonCell::Item& item : popup->items()) {
        QAction* action = menu.addAction(item.title);
        action->setData(item.representedObject);
        action->setCheckable(true);
        if (item.title == value)
            current = action; // the last of equal titles
    }
    if (current)
        current->setChecked(true);
    // The menu's right edge on the column's right edge, measured before the smaller font.
    const double menuWidth = menu.sizeHint().width();
    QFont small = QGuiApplication::font();
    // A font sized in pixels reports -1 points and is left as it is. Otherwise 13 points become
    // 11.05, while 8 would give 6.8 and is held at 7.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(std::max(7.0, small.pointSizeF() * 0.85));
    menu.setFont(small);
    const QPoint origin =
        mapToGlobal(QPointF(rect.x() + rect.width() - menuWidth, rect.y()).toPoint());
    QAction* chosen = SGTableGridContentView::runMenu(&menu, origin, current);
    if (chosen)
        cellPopupMenuItemSelected(chosen->data());
    update();
}

void SGTableGridFooterView::cellPopupMenuItemSelected(const QVariant& representedObject)
{
    const qsizetype column = m_editedColumn;
    if (column == kSGNotFound)
        return;
    m_grid->_setFooterValue(representedObject, column);
    // Rounds outwards to whole pixels, so a column with fractional edges is repainted completely.
    update(footerRectOfColumn(column).toAlignedRect());
    // Cleared after the write, so a second call without a new click does nothing.
    m_editedColumn = kSGNotFound;
}

void SGTableGridFooterView::updateLevelIndicator(const QVariant& value)
{
    // The conversion serves only as a test: text that is no number is dropped, and a value that
    // passes is written in its original type. The empty selection check must come before
    // `firstIndex()`; with columns 2 and 5 selected, column 2 is written.
    bool number = false;
    value.toDouble(&number);
    if (!number || m_grid->selectedColumnIndexes().isEmpty())
        return;
    const qsizetype column = m_grid->selectedColumnIndexes().firstIndex();
    m_grid->_setFooterValue(value, column);
    update(footerRectOfColumn(column).toAlignedRect());
}
