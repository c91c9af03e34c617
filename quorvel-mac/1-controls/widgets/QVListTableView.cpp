/*
 * A grid-less table that builds its context menu on demand from the functions its user has set.
 */
#include "widgets/QVListTableView.h"

#include "widgets/QVContextMenu.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

QVListTableView::QVListTableView(QWidget* parent) : QTableView(parent)
{
    setShowGrid(false);
}

int QVListTableView::yPositionPastLastRow() const
{
    if (!model() || model()->rowCount(rootIndex()) == 0)
        return 0;
    // The position is relative to the viewport and moves with scrolling: three rows of 20 scrolled
    // down by 10 end at 50, not 60.
    const int last = model()->rowCount(rootIndex()) - 1;
    return rowViewportPosition(last) + rowHeight(last);
}

void QVListTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = QVContextMenu::menuFor(this, event->pos(), rowMenu, viewMenu, isGroupRow);
    if (!menu)
        return;
    // exec() blocks until the menu closes, so it can be deleted right after.
    menu->exec(event->globalPos());
    delete menu; // the menu functions hand over what they make
}
