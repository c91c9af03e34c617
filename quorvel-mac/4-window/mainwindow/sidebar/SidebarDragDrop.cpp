/*
 * Decides what a drop in the sidebar would do and works out where moved rows end up. validateDrop
 * tries its rules in order, and later ones rely on earlier ones having refused their cases. The
 * other two functions do the index arithmetic of a move, correcting for the places that shift when
 * a row leaves its list; moveSearches also changes the lists it is given.
 */
#include "mainwindow/sidebar/SidebarDragDrop.h"

namespace SidebarDragDrop {

Operation validateDrop(const DropProposal& p)
{
    const SourceListItem* d = p.dragged.isEmpty() ? nullptr : p.dragged.first();
    const SourceListItem* item = p.proposed;
    const bool onItem = p.childIndex < 0;

    if (!p.local) {
        // Only a form template can come in from elsewhere, and it lands in a real category.
        if (!p.hasFormTemplate || !item)
            return Operation::None;
        if (item->kind == SourceListItem::Kind::Category && !item->isPseudo())
            return Operation::Copy;
        return Operation::None;
    }
    if (!d)
        return Operation::None;
    for (const SourceListItem* dragged : p.dragged)
        if (dragged->isPseudo() || dragged->kind == SourceListItem::Kind::Category)
            return Operation::None;

    if (onItem && (!item || item->kind != SourceListItem::Kind::Folder))
        return Operation::None; // 1
    if (!item || item->id == d->id)
        return Operation::None; // 2
    if (d->kind == SourceListItem::Kind::Form && item->isSearch())
        return Operation::None; // 3
    if (d->isSearch() && item->isSearch()) {
        if (d->formId != item->formId)
            return Operation::None; // 4
        // A folder may not go into itself or a folder it encloses, which would close a loop.
        // Without isAncestor only the identifiers are compared.
        for (const SourceListItem* dragged : p.dragged)
            if (dragged->id == item->id || (p.isAncestor && p.isAncestor(dragged->id, item->id)))
                return Operation::None; // 5
    }
    // Only drops between the form's rows get this far; one onto the form itself was refused by
    // rule 1.
    if (item->kind == SourceListItem::Kind::Form) {
        if (!d->isSearch())
            return Operation::None;
        for (const SourceListItem* dragged : p.dragged)
            if (!dragged->isSearch() || dragged->formId != item->id)
                return Operation::None;
        return Operation::Move; // 6
    }
    if (item->kind == SourceListItem::Kind::Category) {
        if (d->kind != SourceListItem::Kind::Form || item->isPseudo())
            return Operation::None;
        // A form moves alone; several forms at once are not reordered.
        return Operation::Move; // 7
    }
    if (item->kind == SourceListItem::Kind::Folder) {
        for (const SourceListItem* dragged : p.dragged)
            if (!dragged->isSearch())
                return Operation::None;
        return Operation::Move; // 8
    }
    return Operation::None; // 9
}

int formDestinationIndex(int from, int proposedIndex, bool sameList)
{
    // Within one list, moving from 1 to 3 gives 2, as removal shifts what follows; moving from 3
    // to 1 stays 1.
    if (sameList && from < proposedIndex)
        return proposedIndex - 1;
    return proposedIndex;
}

void moveSearches(QHash<QString, QStringList>& lists, const QString& targetParent,
                  int proposedIndex, const QList<SearchMove>& moved)
{
    // Moving a and c to 3 in a, b, c, d: a leaves, j drops to 2, giving b, c, a, d, and j becomes
    // 3; c leaves, j drops to 2 again, giving b, a, c, d.
    int j = proposedIndex;
    for (const SearchMove& move : moved) {
        QStringList& source = lists[move.fromParentId];
        const int i = int(source.indexOf(move.searchId));
        if (i >= 0)
            source.removeAt(i);
        if (move.fromParentId == targetParent && i >= 0 && proposedIndex >= 0 && i < proposedIndex)
            --j;
        // Looked up only when source is done with, as adding a key to the hash can invalidate that
        // reference.
        QStringList& target = lists[targetParent];
        if (j < 0 || j >= target.size()) {
            target.append(move.searchId);
            j = int(target.size()) - 1;
        } else {
            target.insert(j, move.searchId);
        }
        ++j;
    }
}

} // namespace SidebarDragDrop
