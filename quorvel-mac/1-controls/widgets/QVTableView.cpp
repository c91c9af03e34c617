/*
 * Extends the Qt table with a painted label strip, Space handling and context menus built by
 * callbacks. Painting puts the strip on the viewport first and lets the base class draw the cells
 * over it. Key presses go the other way: the base class handles them first, then Space acts on the
 * row that is current afterwards.
 */
#include "widgets/QVTableView.h"

#include "widgets/QVContextMenu.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

QVTableView::QVTableView(QWidget* parent) : QTableView(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVTableView::setShowCustomLeftColumnDivider(bool show)
{
    m_showCustomLeftColumnDivider = show;
    viewport()->update();
}

// Columns A B C become B C A, then C B A. Just the visual order changes; the model's column
// numbers stay the same.
void QVTableView::reverseColumnOrder()
{
    QHeaderView* header = horizontalHeader();
    const int n = header->count();
    if (n < 2)
        return;
    // Each turn takes the column now first and puts it behind those already moved.
    for (int target = n - 1; target >= 1; --target)
        header->moveSection(0, target);
}

// With a first column 100 wide in a viewport of 500, the range is 0 to 103, or 397 to 500 from
// right to left.
QPair<int, int> QVTableView::labelStripRange(int width) const
{
    const int w = columnWidth(0) + 3;
    if (layoutDirection() == Qt::RightToLeft)
        return {width - w, width};
    return {0, w};
}

void QVTableView::paintEvent(QPaintEvent* event)
{
    if (m_showCustomLeftColumnDivider && model() && model()->columnCount() > 0) {
        // Lives in this block so that it is finished before the base class opens its own painter
        // on the same viewport.
        QPainter painter(viewport());
        const int width = viewport()->width(), height = viewport()->height();
        const auto [from, to] = labelStripRange(width);
        painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
        painter.fillRect(QRect(from, 0, to - from, height), QColor::fromRgbF(0.98f, 0.98f, 0.98f));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The first line is the strip's inner edge and the second lies 32 further into the table:
        // x = 102 and 134 for a strip of 0 to 103, or 397 and 365 when mirrored in a width of 500.
        const int first = rtl ? from : to - 1;
        const int second = rtl ? from - 32 : to + 31;
        painter.drawLine(first, 0, first, height);
        painter.drawLine(second, 0, second, height);
    }
    QTableView::paintEvent(event);
}

void QVTableView::keyPressEvent(QKeyEvent* event)
{
    QTableView::keyPressEvent(event);
    if (event->text() != QLatin1String(" ") || !model() || model()->columnCount() == 0)
        return;
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // The check box is looked up in the row's first column, whichever column is current.
    const QModelIndex first = model()->index(current.row(), 0, current.parent());
    if (model()->flags(first).testFlag(Qt::ItemIsUserCheckable)) {
        const auto state = Qt::CheckState(first.data(Qt::CheckStateRole).toInt());
        // A partly checked item counts as not checked, so Space makes it checked.
        model()->setData(first, state == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                         Qt::CheckStateRole);
    } else {
        emit doubleAction(current);
    }
    event->accept();
}

void QVTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = QVContextMenu::menuFor(this, event->pos(), rowMenu, viewMenu, isGroupRow);
    if (!menu)
        return;
    menu->exec(event->globalPos());
    // exec returns once the menu has closed, so deleting is possible here. A menu function must
    // return a new heap menu each time; one it kept would be left dangling.
    delete menu; // the menu functions hand over what they make
}
