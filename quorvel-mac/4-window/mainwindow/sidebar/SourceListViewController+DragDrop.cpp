/*
 * Decides whether a drag may land in the sidebar outline, carries the drop out, and keeps the
 * outline in step with the store afterwards. A drop is checked first, then goes to one of three
 * paths: reordering a form, moving searches, or copying in a form from template data. Each path
 * changes the model objects, saves, and only then queues a row rebuild on the main queue, which
 * also restores the selection. Expansion changes go to the user defaults unless m_rebuilding is
 * set. Rebuilds prompted by form changes are skipped when the store's sequence numbers and the
 * recorded form keys show that no row could look different.
 */
#include "mainwindow/sidebar/SourceListViewController.h"

#include "base/MainWindowNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formats/QVRecordSerializer.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SidebarDocumentSource.h"
#include "mainwindow/sidebar/SidebarDragDrop.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPasteboard.h"
#include "model/QVPasteboardIdentifiers.h"
#include "model/QVPasteboardTypes.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QMimeData>

#include <algorithm>

namespace MWN = QVMainWindowNotifications;

namespace {

// Forms are read through the pasteboard helper, while other types are taken as UTF-8 text with one
// ID per line. Blank lines are dropped, so "a\n\nb" gives a and b, and missing data gives an empty
// list.
QStringList idsIn(const QMimeData* data, const QString& type)
{
    if (type == SourceListModel::kFormMimeType)
        return QVPasteboardIdentifiers::forType(*data, QVFormPasteboardType);
    const QString text = QString::fromUtf8(data->data(type));
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Collects what is known about the drag into a proposal and lets validateDrop judge it. It changes
// nothing, so it can be called repeatedly while a drag hovers, and acceptDrop calls it again
// before acting.
bool SourceListViewController::canDrop(const QMimeData* data, const QModelIndex& parent, int row) const
{
    if (!data)
        return false;
    SidebarDragDrop::DropProposal proposal;
    // Both row types are joined because a drag carries either form rows or search rows, and the
    // comparison below needs the whole set. Comparing as sets makes order irrelevant: dragged rows
    // a, b match data listing b, a.
    QStringList ids = idsIn(data, SourceListModel::kFormMimeType) + idsIn(data, SourceListModel::kSearchMimeType);
    // A drag counts as ours only when it started in this outline with these very rows.
    proposal.local = !m_draggedIds.isEmpty()
                     && QSet<QString>(ids.begin(), ids.end())
                            == QSet<QString>(m_draggedIds.begin(), m_draggedIds.end());
    // Items are looked up afresh by ID, and IDs that no longer have a row are skipped. The
    // pointers belong to the model and serve only for the validation below.
    if (proposal.local)
        for (const QString& id : m_draggedIds)
            if (const SourceListItem* item = m_model->itemForId(id))
                proposal.dragged.append(item);
    proposal.proposed = m_model->itemForIndex(parent);
    // Qt passes row -1 when the drop is on the parent item itself and not between its children.
    proposal.childIndex = row;
    proposal.hasFormTemplate = data->hasFormat(SourceListModel::kFormTemplateMimeType)
                               && !data->data(SourceListModel::kFormTemplateMimeType).isEmpty();
    // Walks up from the search's parent to the root, so a search is not its own ancestor. With
    // search s inside folder f inside form q, both f and q answer true for s. This is what lets
    // the check recognise a folder being dropped into its own subtree.
    proposal.isAncestor = [this](const QString& ancestor, const QString& search) {
        for (QModelIndex i = m_model->parentIndexForId(search); i.isValid(); i = i.parent())
            if (m_model->itemForIndex(i)->id == ancestor)
                return true;
        return false;
    };
    return SidebarDragDrop::validateDrop(proposal) != SidebarDragDrop::Operation::None;
}

bool SourceListViewController::acceptDrop(const QMimeData* data, const QModelIndex& parent, int row)
{
    if (!canDrop(data, parent, row))
        return false;
    const bool local = !m_draggedIds.isEmpty();
    // The move and copy methods need a row to drop on, so a drop on the empty area ends here even
    // if the check let it through.
    const SourceListItem* target = m_model->itemForIndex(parent);
    if (!target)
        return false;
    if (!local)
        return copyFormIn(data->data(SourceListModel::kFormTemplateMimeType), parent);
    // The first dragged row decides the path for the whole drag. For a form, only that first row
    // is moved; searches are passed on as a full list.
    const SourceListItem* first = m_model->itemForId(m_draggedIds.first());
    if (!first)
        return false;
    if (first->kind == SourceListItem::Kind::Form)
        return moveForm(std::dynamic_pointer_cast<QVForm>(first->object), parent, row);
    return moveSearches(m_draggedIds, parent, row);
}

// Moves a form within its category or into another one, renumbers the target category, and saves.
// Returns false without touching either category when the form, its present category or the target
// category cannot be resolved, or when the position would not change.
bool SourceListViewController::moveForm(const std::shared_ptr<QVForm>& form, const QModelIndex& parent, int row)
{
    const SourceListItem* target = m_model->itemForIndex(parent);
    auto to = target ? std::dynamic_pointer_cast<QVCategory>(target->object) : nullptr;
    // The present category is taken from the row the form sits under, so the special uncategorized
    // row works as a source like any other category.
    const QModelIndex fromIndex = form ? m_model->parentIndexForId(form->documentID()) : QModelIndex();
    const SourceListItem* fromItem = m_model->itemForIndex(fromIndex);
    auto from = fromItem ? std::dynamic_pointer_cast<QVCategory>(fromItem->object) : nullptr;
    if (!form || !to || !from)
        return false;
    // The position has to be looked up in the list the outline is showing, since row numbers refer
    // to that list: all forms, or just those with entries.
    auto list = m_displayAllForms ? from->forms() : from->formsWithEntries();
    const int i = int(list.indexOf(form));
    if (i < 0)
        return false; // not in its category's current list: nothing moves
    const bool same = from == to;
    // A negative row means the drop was on the category itself, which is treated as the end of the
    // list: with 4 forms listed, row -1 is passed on as 4.
    const int j = SidebarDragDrop::formDestinationIndex(i, row < 0 ? int(list.size()) : row, same);
    if (same && i == j)
        return false;
    // Both lists of each category change together, so neither view goes stale.
    from->removeForm(form);
    from->removeFormsWithEntriesObject(form);
    // This must be read after removeForm above. Within one category, an earlier copy would still
    // contain the form and the insert would list it twice.
    auto targetList = to->forms();
    // The clamp keeps the insert in bounds, as the target category can hold fewer forms than the
    // list j was worked out from. With 2 forms in the target and j at 5, the form goes in at 2,
    // the end.
    targetList.insert(std::clamp<qsizetype>(j, 0, targetList.size()), form);
    // Sort orders are rewritten as 0, 1, 2 and so on for the whole list, so the stored order
    // matches the list exactly and no two forms share a value.
    for (qsizetype k = 0; k < targetList.size(); ++k)
        targetList[k]->setSortOrder(double(k));
    to->setForms(targetList);
    to->setFormsWithEntries(std::nullopt);
    from->setFormsWithEntries(std::nullopt);
    // The uncategorized row stands for having no category, so a form dropped there gets a null
    // category and not a reference to that placeholder.
    if (!same)
        form->setFormCategory(to->documentID() == SourceListItem::kUncategorizedID ? nullptr : to);
    const QString id = form->documentID();
    if (!commitChanges(qv::localized("The form could not be moved.")))
        return false;
    // The queued block may run after the controller is gone. The QPointer turns null in that case,
    // and the block returns before touching it.
    QPointer<SourceListViewController> self(this);
    // The view finishes its drag before the rows are rebuilt under it.
    qv::DispatchQueue::main().async([self, id] {
        if (!self)
            return;
        // The order matters: the source is read first, then the rows are rebuilt, then expansion
        // is restored, and the form is selected last, once its new row exists.
        self->m_source->reload();
        self->m_model->reload();
        self->resetExpandedOutlineItems();
        self->selectObjectInOutlineViewWithId(id);
    });
    return true;
}

// Works in two stages. The child lists of the target and of each present owner are first copied as
// plain ID lists and rearranged by SidebarDragDrop::moveSearches; the results are then written
// back to the model objects. The target must be a form or a search acting as a folder.
bool SourceListViewController::moveSearches(const QStringList& ids, const QModelIndex& parent, int row)
{
    const SourceListItem* target = m_model->itemForIndex(parent);
    if (!target)
        return false;
    auto targetForm = std::dynamic_pointer_cast<QVForm>(target->object);
    auto targetFolder = std::dynamic_pointer_cast<QVSearch>(target->object);
    if (!targetForm && !targetFolder)
        return false;
    auto listOf = [](const std::shared_ptr<QVBaseModel>& owner) {
        QVSearch::SearchList list;
        if (auto form = std::dynamic_pointer_cast<QVForm>(owner))
            list = form->formSearches();
        else if (auto folder = std::dynamic_pointer_cast<QVSearch>(owner))
            list = folder->formSearches();
        return list;
    };
    QHash<QString, std::shared_ptr<QVBaseModel>> owners;
    QHash<QString, std::shared_ptr<QVSearch>> searches;
    QHash<QString, QStringList> lists;
    QList<SidebarDragDrop::SearchMove> moves;
    // Records an owner once, with its child list as it stood before the move. The early return
    // matters when several dragged searches share an owner or already sit in the target. The
    // searches map also keeps the objects alive while their owners' lists are replaced.
    auto remember = [&](const std::shared_ptr<QVBaseModel>& owner) {
        if (!owner || owners.contains(owner->documentID()))
            return;
        owners.insert(owner->documentID(), owner);
        QStringList idsInList;
        for (const auto& s : listOf(owner)) {
            idsInList << s->documentID();
            searches.insert(s->documentID(), s);
        }
        lists.insert(owner->documentID(), idsInList);
    };
    // The target is recorded even if no dragged search comes from it, because its list has to
    // receive them.
    remember(target->object);
    for (const QString& id : ids) {
        auto search = searchForId(id);
        if (!search)
            continue;
        // A nested search belongs to the folder above it; only a search without a parent search is
        // owned by the form directly. Asking the form first would look for a nested search in the
        // wrong list.
        std::shared_ptr<QVBaseModel> owner = search->parentSearch();
        if (!owner)
            owner = search->form();
        remember(owner);
        searches.insert(id, search);
        moves.append({id, owner ? owner->documentID() : QString()});
    }
    const QString targetId = target->id;
    // On a form, a negative row becomes 0, so the searches go to the top. On a folder the row is
    // passed unchanged, leaving -1 for the helper to interpret. The lists are looked up by
    // targetId, so the row's ID must equal its object's document ID, the key used above.
    SidebarDragDrop::moveSearches(lists, targetId, targetFolder ? row : std::max(row, 0), moves);
    // Write the new lists back, the moved searches under their new parent.
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        QVSearch::SearchList list;
        for (const QString& id : it.value())
            if (auto s = searches.value(id))
                list.append(s);
        const auto owner = owners.value(it.key());
        if (auto form = std::dynamic_pointer_cast<QVForm>(owner))
            form->setFormSearches(list);
        else if (auto folder = std::dynamic_pointer_cast<QVSearch>(owner))
            folder->setFormSearches(list);
    }
    // targetFolder is null when the drop was on a form, which makes the moved searches top-level
    // again.
    for (const auto& move : moves)
        if (auto s = searches.value(move.searchId))
            s->setParentSearch(targetFolder);
    // Only the target list is renumbered. Lists that lost a search keep their old sort orders, and
    // a gap such as 0, 2 still sorts correctly.
    const QStringList finalList = lists.value(targetId);
    for (qsizetype k = 0; k < finalList.size(); ++k)
        if (auto s = searches.value(finalList[k]))
            s->setSortOrder(double(k));
    if (!commitChanges(qv::localized("The searches could not be moved.")))
        return false;
    const QString selectId = ids.first();
    QPointer<SourceListViewController> self(this);
    qv::DispatchQueue::main().async([self, selectId, targetId] {
        if (!self)
            return;
        self->m_model->reload();
        self->resetExpandedOutlineItems();
        // The index is looked up after the reload, since indexes from before it no longer describe
        // the rebuilt rows. The target is opened so that the moved search is visible when
        // selected.
        const QModelIndex index = self->m_model->indexForId(targetId);
        self->expandParentsOf(index);
        self->m_outline->expand(index);
        self->selectObjectInOutlineViewWithId(selectId);
    });
    return true;
}

// Creates a new form from the template data in a drop, with one empty record, and places it in the
// category dropped on. On failure it reports the error and returns false; on success the rows are
// rebuilt later and the copy is selected.
bool SourceListViewController::copyFormIn(const QByteArray& templateData, const QModelIndex& parent)
{
    auto document = m_document.lock();
    auto factory = document ? document->modelFactory() : nullptr;
    auto db = database();
    if (templateData.isEmpty() || !factory || !db)
        return false;
    const SourceListItem* target = m_model->itemForIndex(parent);
    auto category = target ? std::dynamic_pointer_cast<QVCategory>(target->object) : nullptr;
    // Pseudo rows and the uncategorized row cannot own a form, so a drop there, or on a row that
    // is no category, creates the form without a category.
    if (category && (target->isPseudo() || category->documentID() == SourceListItem::kUncategorizedID))
        category = nullptr;
    // The form, its record and its place are written together or not at all: a copy that
    // cannot be finished leaves nothing behind.
    std::shared_ptr<QVForm> form;
    QVError error;
    QString failure;
    // Returning false from the block abandons the transaction. The message in failure tells which
    // step went wrong; if it is still empty afterwards, the block itself succeeded and the commit
    // did not, and the general message is used.
    const bool committed = db->inTransaction(
        [&] {
            form = QVRecordSerializer::createFormFromData(templateData, db, &error);
            if (!form) {
                failure = qv::localized("The form could not be copied.");
                return false;
            }
            form->setDocumentDefaults(document->documentDefaults());
            // One empty record, as a new form gets.
            if (auto record = factory->newModel<QVFormEntry>()) {
                record->setType(form->documentID());
                record->setForm(form);
                form->setRecords({QVariant::fromValue(record)});
                form->setRecordsWithoutSections({QVariant::fromValue(record)});
                form->setRecordCount(1);
            }
            if (category) {
                // Last in the category it was dropped on.
                double last = -1;
                // The new form is left out of the search for the highest order in case the
                // category already lists it. Starting from -1 gives 0 in an empty category, while
                // existing orders 0, 1 and 4 give 5.
                for (const auto& listed : category->forms())
                    if (listed != form)
                        last = std::max(last, listed->sortOrder());
                form->setSortOrder(last + 1);
                form->setFormCategory(category);
                category->addForm(form);
                category->addFormsWithEntriesObject(form);
            } else {
                form->setFormCategory(nullptr);
            }
            if (!saveChanges(&error)) {
                failure = qv::localized("The copied form could not be saved.");
                return false;
            }
            return true;
        },
        &error);
    if (!committed || !form) {
        // The rolled-back saves are put back on the models at their next read: let that
        // happen now, so the roll-back below sees everything the copy made.
        if (form)
            form->isNew();
        reportFailedCommit(failure.isEmpty() ? qv::localized("The copied form could not be saved.") : failure,
                           error);
        return false;
    }
    const QString id = form->documentID();
    QPointer<SourceListViewController> self(this);
    // The view finishes its drop before the rows are rebuilt under it.
    qv::DispatchQueue::main().async([self, id] {
        if (!self)
            return;
        self->refreshOutlineFromSync();
        const QModelIndex index = self->m_model->indexForId(id);
        self->expandParentsOf(index);
        self->selectObjectInOutlineViewWithId(id);
    });
    return true;
}

// --- Expansion ---

void SourceListViewController::outlineViewItemDidExpand(const QModelIndex& index)
{
    const SourceListItem* item = m_model->itemForIndex(index);
    auto settings = defaults();
    if (!item || !settings || m_rebuilding)
        return;
    const QString string = SourceListModel::persistentString(*item);
    if (string.isEmpty())
        return;
    QVariantList list = settings->arrayForKey(kExpandedItems);
    if (list.contains(string))
        return;
    list.append(string);
    settings->setArray(list, kExpandedItems);
}

// Forgets a closed row, under the same m_rebuilding rule as expansion.
void SourceListViewController::outlineViewItemDidCollapse(const QModelIndex& index)
{
    const SourceListItem* item = m_model->itemForIndex(index);
    auto settings = defaults();
    if (!item || !settings || m_rebuilding)
        return;
    // If no list was ever stored, the key stays unset. Writing an empty list here would make
    // "nothing stored yet" look like "everything closed".
    if (!settings->objectForKey(kExpandedItems).isValid())
        return;
    QVariantList list = settings->arrayForKey(kExpandedItems);
    list.removeAll(SourceListModel::persistentString(*item));
    settings->setArray(list, kExpandedItems);
}

// --- Counts and rebuilds ---

void SourceListViewController::refreshFavourites()
{
    const qint64 count = m_source ? m_source->favouritesCount() : 0;
    if (m_favouritesForm)
        m_favouritesForm->setRecordCount(count);
    if (!m_displayAllForms)
        m_model->setRecordCount(SourceListItem::kFavouritesID, count);
}

void SourceListViewController::refreshAlerts()
{
    const qint64 count = m_source ? m_source->alertsCount() : 0;
    if (m_alertsForm)
        m_alertsForm->setRecordCount(count);
    if (!m_displayAllForms)
        m_model->setRecordCount(SourceListItem::kAlertsID, count);
}

// Compares objects, not IDs: if a reload produced a new object for the same document, the answer
// is false and the caller selects it anew. A form counts as showing only while no search is
// selected, since a selected search is what the window shows then.
bool SourceListViewController::isShowingItemWithId(const QString& id) const
{
    const SourceListItem* item = m_model->itemForId(id);
    if (!item || !m_selection || !item->object)
        return false;
    if (item->kind == SourceListItem::Kind::Form)
        return !m_selection->selectedSearch() && item->object == m_selection->originalSelectedForm();
    if (item->kind == SourceListItem::Kind::Search)
        return item->object == m_selection->selectedSearch();
    return false;
}

namespace {

// The form's properties that order and group its records, and the list columns it keeps in
// memory (dropped by the record list as it reloads): no sidebar row shows them.
bool sidebarRowIgnoresFormKey(const QString& key)
{
    // Keys not listed here count as visible, so a newly added form property causes a full rebuild
    // until it is entered. Add a key only if no sidebar row depends on it.
    static const QSet<QString> keys{
        QStringLiteral("listViewFields"),
        QStringLiteral("groupField"),          QStringLiteral("groupFieldId"),
        QStringLiteral("groupFieldDirection"), QStringLiteral("groupRecordsIntoSections"),
        QStringLiteral("sortField1"),          QStringLiteral("sortField1Id"),
        QStringLiteral("sortField1Direction"), QStringLiteral("sortField2"),
        QStringLiteral("sortField2Id"),        QStringLiteral("sortField2Direction"),
        QStringLiteral("sortField3"),          QStringLiteral("sortField3Id"),
        QStringLiteral("sortField3Direction")};
    return keys.contains(key);
}

} // namespace

// Sets the baseline for storeChangedOnlyOutsideRows: the store, its latest sequence number, and an
// empty record of changed keys. All three must be reset together, or old keys could excuse later
// changes. Without an open store the sequence is -1, which forces the next check to fail.
void SourceListViewController::noteRowsRead()
{
    const auto db = database();
    m_rowsReadAtSequence = db && db->isOpen() ? db->lastSequenceNumber() : -1;
    m_rowsReadFrom = db;
    m_formKeysChangedSinceRead.clear();
}

// Returns true only if each document changed since the last read has recorded keys and all of them
// are ones no row shows. A form with only sortField1 changed passes; one further key outside the
// list fails it. When in doubt it returns false, which costs a rebuild but never leaves rows
// stale.
bool SourceListViewController::storeChangedOnlyOutsideRows()
{
    // Sequences count within one store: another store (a restored or reopened file) is read.
    const auto db = database();
    if (m_rowsReadAtSequence < 0 || !db || !db->isOpen() || db != m_rowsReadFrom.lock())
        return false;
    // Any other document changed (a record, a field, a search, a category, another form),
    // or more changes than a form's save makes, and the rows are read again.
    constexpr int kMostChanges = 16;
    const QList<docstore::DatabaseChange> changes =
        db->changesSince(m_rowsReadAtSequence, kMostChanges);
    // The query is capped at the same number, so a full result may have been cut short. 15 changes
    // are examined one by one; 16 cause a new read.
    if (changes.size() >= kMostChanges)
        return false;
    for (const docstore::DatabaseChange& change : changes) {
        // A changed document without recorded keys is one whose change cannot be explained here,
        // so the rows must be read again.
        const auto keys = m_formKeysChangedSinceRead.constFind(change.documentID);
        if (keys == m_formKeysChangedSinceRead.cend() || keys->isEmpty())
            return false;
        for (const QString& key : *keys)
            if (!sidebarRowIgnoresFormKey(key))
                return false;
    }
    return true;
}

void SourceListViewController::formCustomized(const QVariantMap& userInfo)
{
    // A new form, or a change that came from elsewhere, is always read again.
    if (userInfo.isEmpty() && storeChangedOnlyOutsideRows()) {
        // Moves the baseline forward past the harmless changes, so that a run of such saves does
        // not add up to the limit and force a rebuild.
        noteRowsRead();
        return;
    }
    refreshOutlineFromSync(userInfo.value(QStringLiteral("newForm")).toString());
}

// Rebuilds the whole outline from the store. The IDs of the selected form and search are noted
// first, cached form data is dropped, source and model are reloaded, and the selection is then
// restored by ID. A non-empty newFormId replaces the current selection with that form.
void SourceListViewController::refreshOutlineFromSync(const QString& newFormId)
{
    QString target;
    if (!newFormId.isEmpty()) {
        target = newFormId;
        // Clearing the search here also leaves the search ID below empty, so the new form is
        // selected and not the search that was showing.
        if (m_selection)
            m_selection->setSelectedSearch(nullptr);
    } else if (m_selection && m_selection->selectedForm()) {
        target = m_selection->selectedForm()->documentID();
    }
    const QString search = m_selection && m_selection->selectedSearch()
                               ? m_selection->selectedSearch()->documentID()
                               : QString();
    // This has to precede the reload: form objects that survive it would otherwise go on serving
    // their old records, sections, searches and fields.
    if (m_source)
        for (const auto& form : m_source->forms()) {
            form->setRecords({});
            form->setRecordsWithoutSections({});
            form->setRecordSectionTitles({});
            form->setRecordSectionSideIndexes({});
            form->setRecordSectionSideIndexSectionNumbers({});
            form->clearFormSearches();
            form->clearFields();
        }
    if (m_source)
        m_source->reload();
    // Everything is read again from the store.
    m_rowValues.clear();
    m_rebuilding = true;
    m_model->reload();
    resetExpandedOutlineItems();
    m_rebuilding = false;
    // The baseline is taken once the rows have been rebuilt, so later checks compare against what
    // the outline now shows.
    noteRowsRead();
    if (!target.isEmpty()) {
        const QModelIndex index = m_model->indexForId(target);
        if (index.isValid() && index.parent().isValid())
            m_outline->expand(index.parent());
    }
    updateFormsCount();
    // The search is preferred if its row still exists; if it was deleted, the selection falls back
    // to its form.
    const QString select = !search.isEmpty() && m_model->indexForId(search).isValid() ? search : target;
    if (!select.isEmpty() && newFormId.isEmpty() && isShowingItemWithId(select)) {
        // The form or search showing is still there, the very same object: its row is marked
        // again, but nothing was chosen anew. The window keeps its selection, record and back
        // history; views showing the form hear of its changes from the form's own notices.
        m_rebuilding = true;
        selectObjectInOutlineViewWithId(select);
        m_rebuilding = false;
        // The row number is stored again because rows added or removed above can have shifted the
        // same item to another position.
        m_selectedOutlineRow = selectedRow();
        updateButtons(selectedItem());
        return;
    }
    if (!select.isEmpty())
        selectObjectInOutlineViewWithId(select);
    // With no form to return to, or its row gone, the outline selection and m_selection are
    // dropped and the rest of the window is told that no form is selected.
    if (target.isEmpty() || !m_model->indexForId(target).isValid()) {
        m_outline->selectionModel()->clearSelection();
        m_selection.reset();
        postNoFormSelected();
    }
}
