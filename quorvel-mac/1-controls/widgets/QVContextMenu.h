#pragma once

#include <QtCore/QModelIndex>
#include <QtCore/QPoint>

#include <functional>

class QAbstractItemView;
class QMenu;

// The context-menu rule shared by the program's tables and the sidebar's outline: a right
// click shows a menu only on a row that is already selected and is not a group row. Below the
// last row the view's own menu (if any) is shown. Views ask this helper from their
// contextMenuEvent and show what it returns.
class QVContextMenu
{
public:
    enum class Outcome
    {
        ViewMenu, // no row there: the view's own menu
        NoMenu,   // a group row or a row that is not selected
        RowMenu,  // the row's menu
    };

    // The decision for a click at `index` (invalid: below the rows).
    static Outcome outcomeFor(const QAbstractItemView* view, const QModelIndex& index,
                              const std::function<bool(const QModelIndex&)>& isGroupRow = {});

    // The menu to show for a click at `viewportPos`: the row's (from `rowMenu`), the view's
    // (from `viewMenu`), or none. The caller owns what the functions make.
    static QMenu* menuFor(const QAbstractItemView* view, const QPoint& viewportPos,
                          const std::function<QMenu*(const QModelIndex&)>& rowMenu,
                          const std::function<QMenu*()>& viewMenu = {},
                          const std::function<bool(const QModelIndex&)>& isGroupRow = {});
};
