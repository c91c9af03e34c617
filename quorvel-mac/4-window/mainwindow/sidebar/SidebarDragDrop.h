#pragma once

#include "mainwindow/sidebar/SourceListItem.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <functional>

// The sidebar's drag-and-drop decisions as pure functions over row values, so every rule and
// every index can be checked without a view or a database.
namespace SidebarDragDrop {

enum class Operation
{
    None,
    Copy,
    Move,
};

struct DropProposal
{
    // The rows dragged from this sidebar, first one first; empty for a drag from elsewhere.
    QList<const SourceListItem*> dragged;
    const SourceListItem* proposed = nullptr; // the parent the drop lands in; null: the root
    int childIndex = -1;                     // -1: onto the proposed row itself
    bool local = false;                       // started in this sidebar
    bool hasFormTemplate = false;             // carries a form template
    // True when folder `ancestorId` encloses search `searchId`.
    std::function<bool(const QString& ancestorId, const QString& searchId)> isAncestor;
};

// Which operation a drop would perform; the first matching rule decides. A form dragged in
// from another window is copied into the category it is dropped on; without form template
// data there is nothing to copy and the drop is refused.
Operation validateDrop(const DropProposal& proposal);

// The position a form moved from position `from` lands at when dropped at `proposedIndex` of
// the list it left (`sameList`) or of another list.
int formDestinationIndex(int from, int proposedIndex, bool sameList);

// Saved searches moved into `targetParent`'s list at `proposedIndex` (-1 appends). `lists`
// maps each parent (a form or folder identifier) to its ordered search identifiers and is
// changed in place; `moved` gives each moved search with the parent it leaves.
struct SearchMove
{
    QString searchId;
    QString fromParentId;
};
void moveSearches(QHash<QString, QStringList>& lists, const QString& targetParent,
                  int proposedIndex, const QList<SearchMove>& moved);

} // namespace SidebarDragDrop
