/*
 * Decides which context menu a click in an item view gets. menuFor turns the click position into
 * an index, outcomeFor sorts that index into one of three outcomes, and menuFor then calls the
 * matching maker function.
 */
#include "widgets/QVContextMenu.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QMenu>

QVContextMenu::Outcome QVContextMenu::outcomeFor(
    const QAbstractItemView* view, const QModelIndex& index,
    const std::function<bool(const QModelIndex&)>& isGroupRow)
{
    if (!index.isValid())
        return Outcome::ViewMenu;
    if (isGroupRow && isGroupRow(index))
        return Outcome::NoMenu;
    const QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    // Without a view or selection model, the row counts as unselected. isRowSelected asks about
    // the whole row, so one selected cell among several is not enough.
    if (!selection || !selection->isRowSelected(index.row(), index.parent()))
        return Outcome::NoMenu;
    return Outcome::RowMenu;
}

QMenu* QVContextMenu::menuFor(const QAbstractItemView* view, const QPoint& viewportPos,
                              const std::function<QMenu*(const QModelIndex&)>& rowMenu,
                              const std::function<QMenu*()>& viewMenu,
                              const std::function<bool(const QModelIndex&)>& isGroupRow)
{
    if (!view)
        return nullptr;
    const QModelIndex index = view->indexAt(viewportPos);
    switch (outcomeFor(view, index, isGroupRow)) {
    case Outcome::ViewMenu:
        return viewMenu ? viewMenu() : nullptr;
    case Outcome::NoMenu:
        return nullptr;
    case Outcome::RowMenu:
        // A missing rowMenu, or one that returns null, falls back to the view's menu.
        if (QMenu* menu = rowMenu ? rowMenu(index) : nullptr)
            return menu;
        return viewMenu ? viewMenu() : nullptr;
    }
    return nullptr;
}
