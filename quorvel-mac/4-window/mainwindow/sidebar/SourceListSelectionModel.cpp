/*
 * Filters what the view asks to select and gives notice before the selection really changes.
 * select() tests the requested rows with canSelect, works out the resulting set, calls
 * aboutToChange if that set differs, and only then lets Qt apply the rows that passed. The notice
 * has to come first so that its receiver still finds the old selection.
 */
#include "mainwindow/sidebar/SourceListSelectionModel.h"

#include "mainwindow/sidebar/SourceListModel.h"

#include <QtCore/QSet>

SourceListSelectionModel::SourceListSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent)
{}

bool SourceListSelectionModel::canSelect(const QList<const SourceListItem*>& selected,
                                         const SourceListItem& proposed, bool extending)
{
    if (proposed.kind == SourceListItem::Kind::Category)
        return false;
    if (!extending)
        return true;
    // The proposed row joins the list, so the loop holds it to the same rules as the rows already
    // selected. Two searches of form "f1" pass; one of "f1" with one of "f2" fails.
    QList<const SourceListItem*> all = selected;
    all.append(&proposed);
    QString form;
    bool sawForm = false, sawSearch = false;
    for (const SourceListItem* item : all) {
        if (item->kind == SourceListItem::Kind::Category)
            return false;
        if (item->kind == SourceListItem::Kind::Form)
            sawForm = true;
        else
            sawSearch = true;
        if (form.isEmpty())
            form = item->formId;
        else if (form != item->formId)
            return false;
    }
    // A form and its own search share a form id, so the loop lets them through and this test
    // refuses the mix.
    if (sawForm && sawSearch)
        return false;
    // Two forms are two different forms, refused above unless it is the same row twice.
    return true;
}

void SourceListSelectionModel::select(const QItemSelection& selection,
                                      QItemSelectionModel::SelectionFlags command)
{
    const auto* sourceModel = qobject_cast<const SourceListModel*>(model());
    QItemSelection wanted;
    // ClearAndSelect replaces the selection and does not count as extending.
    const bool extending = !(command & QItemSelectionModel::Clear)
                           && (command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle));
    QList<const SourceListItem*> current;
    if (sourceModel && extending)
        for (const QModelIndex& index : selectedRows())
            if (const SourceListItem* item = sourceModel->itemForIndex(index))
                current.append(item);
    for (const QItemSelectionRange& range : selection) {
        for (const QModelIndex& index : range.indexes()) {
            const SourceListItem* item = sourceModel ? sourceModel->itemForIndex(index) : nullptr;
            // Rows being taken out skip canSelect, since removing a row cannot break its rules.
            const bool deselecting = (command & QItemSelectionModel::Deselect)
                                     || ((command & QItemSelectionModel::Toggle) && isSelected(index));
            if (item && !deselecting && !canSelect(current, *item, extending))
                continue;
            wanted.select(index, index);
            // Accepted rows join the list at once, so later rows of the same request are checked
            // against them as well.
            if (item && extending)
                current.append(item);
        }
    }
    // Everything asked for was refused (a category, by a click or the arrow keys): the
    // selection stays as it is rather than emptying the window.
    if (!selection.isEmpty() && wanted.isEmpty()
        && (command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle))
        && !(command & QItemSelectionModel::Deselect))
        return;

    // Work out whether anything changes before announcing it.
    QSet<QModelIndex> before;
    // The flags are replayed on a copy. Clicking the only selected row again clears the set and
    // puts the same index back, so before equals after and no notice is sent.
    for (const QModelIndex& index : selectedIndexes())
        before.insert(index);
    QSet<QModelIndex> after = before;
    if (command & QItemSelectionModel::Clear)
        after.clear();
    for (const QItemSelectionRange& range : wanted)
        for (const QModelIndex& index : range.indexes()) {
            if (command & QItemSelectionModel::Select)
                after.insert(index);
            else if (command & QItemSelectionModel::Deselect)
                after.remove(index);
            else if (command & QItemSelectionModel::Toggle) {
                if (after.contains(index))
                    after.remove(index);
                else
                    after.insert(index);
            }
        }
    if (after != before && aboutToChange)
        aboutToChange();
    QItemSelectionModel::select(wanted, command);
}
