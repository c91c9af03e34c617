/*
 * Turns the outline's selected row into the document's current selection, and turns ids and
 * objects back into selected rows. On a selection change the previous choice's caches are dropped,
 * a fresh QVSelection is built from the chosen item and pushed on the document's selection stack,
 * and a notification is posted last so that listeners find the new state in place. The chosen ids
 * are also kept in members and in the user defaults. Programmatic selection first makes sure the
 * row exists and its parents are open, if need be by switching the sidebar to all forms and
 * reloading it.
 */
#include "mainwindow/sidebar/SourceListViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SidebarDocumentSource.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace MWN = QVMainWindowNotifications;

namespace {
// One hook serves every controller. It is a function-local static, so it is built on first use and
// cannot be reached before it exists. Callers test it before calling, so an empty hook turns
// reporting off.
SourceListViewController::CrashReporterHook& crashReporterHook()
{
    static SourceListViewController::CrashReporterHook hook;
    return hook;
}
} // namespace

void SourceListViewController::setCrashReporterHook(CrashReporterHook hook)
{
    crashReporterHook() = std::move(hook);
}

QList<const SourceListItem*> SourceListViewController::selectedItems() const
{
    QList<const SourceListItem*> items;
    if (!m_outline || !m_outline->selectionModel())
        return items;
    QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    // The selection model doesn't promise rows in screen order, so they are sorted by their top
    // edge. selectedItem() relies on this when it takes the last one.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_outline->visualRect(a).top() < m_outline->visualRect(b).top();
    });
    for (const QModelIndex& index : rows)
        if (const SourceListItem* item = m_model->itemForIndex(index))
            items.append(item);
    return items;
}

// With several rows selected, the lowest one on screen counts as the selected item.
const SourceListItem* SourceListViewController::selectedItem() const
{
    const auto items = selectedItems();
    return items.isEmpty() ? nullptr : items.last();
}

int SourceListViewController::selectedRow() const
{
    return visibleRowOf(selectedItem());
}

// Walks down the outline with indexBelow, which skips the children of collapsed rows. With A open
// over its child B and followed by C, the rows are 0, 1 and 2; once A is collapsed, C is row 1 and
// B gives -1.
int SourceListViewController::visibleRowOf(const SourceListItem* item) const
{
    if (!item)
        return -1;
    // The row in the outline's visible order.
    int row = 0;
    for (QModelIndex index = m_outline->model()->index(0, 0); index.isValid();
         index = m_outline->indexBelow(index), ++row)
        if (m_model->itemForIndex(index) == item)
            return row;
    return -1;
}

void SourceListViewController::updateButtons(const SourceListItem* item)
{
    // Only forms and searches that are not pseudo items can be edited or deleted. With no item the
    // buttons go off and the tooltips stay as they were.
    const bool real = item && !item->isPseudo()
                      && (item->kind == SourceListItem::Kind::Form || item->isSearch());
    m_editButton->setEnabled(real);
    m_deleteButton->setEnabled(real);
    if (item && item->isSearch()) {
        m_editButton->setToolTip(qv::localized("Edit Selected Search"));
        m_deleteButton->setToolTip(qv::localized("Delete Selected Search"));
    } else if (item) {
        m_editButton->setToolTip(qv::localized("Edit Selected Form"));
        m_deleteButton->setToolTip(qv::localized("Delete Selected Form"));
    }
}

void SourceListViewController::outlineViewSelectionIsAboutToChange()
{
    // The row that loses the selection is drawn again without it.
    if (m_selectedOutlineRow >= 0)
        m_outline->viewport()->update();
}

void SourceListViewController::outlineViewSelectionDidChange()
{
    // Selection changes that happen while the outline is being rebuilt are not the user's choice
    // and must not replace the selection or the stored ids.
    if (m_rebuilding)
        return;
    auto document = m_document.lock();
    auto settings = defaults();
    // 1. The previous choice's record caches go.
    if (m_previousSelectedForm) {
        m_previousSelectedForm->setRecords({});
        m_previousSelectedForm->setRecordsWithoutSections({});
        m_previousSelectedForm->setRecordSectionTitles({});
    }
    if (m_previouslySelectedSearch)
        m_previouslySelectedSearch->clearCachedSearchPredicate();
    // 2.
    if (m_selection) {
        // Others may still share the old selection object, so its record and search are emptied
        // before a new object takes its place.
        m_selection->setSelectedFormEntry(nullptr);
        m_selection->setSelectedSearch(nullptr);
    }
    // 3.–5.
    const SourceListItem* item = selectedItem();
    const int row = selectedRow();
    // Off until a usable item is confirmed, so the early returns below leave both buttons
    // disabled.
    m_editButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    auto stack = document ? document->selectionStack() : nullptr;
    auto& center = qv::NotificationCenter::defaultCenter();
    // 6. Nothing.
    if (!item) {
        // The stored defaults are left alone here, so they still name the last form or search
        // chosen.
        m_selectedSearchId.clear();
        if (m_selection) {
            m_selection->setSelectedForm(nullptr);
            m_selection->setOriginalSelectedForm(nullptr);
        }
        if (stack)
            stack->clear();
        center.post(MWN::noFormSelected, this);
        return;
    }
    // 7. Not a form or search.
    if (item->kind == SourceListItem::Kind::Category) {
        // A category is only a heading: its row is deselected, and this call neither builds a
        // selection nor posts anything.
        m_outline->selectionModel()->clearSelection();
        return;
    }
    // 8.
    updateButtons(item);
    // Emptied before the push further down, so the new selection doesn't land on top of an older
    // one.
    if (stack)
        stack->clear();
    auto selection = std::make_shared<QVSelection>();
    const auto form = std::dynamic_pointer_cast<QVForm>(item->object);
    const auto search = std::dynamic_pointer_cast<QVSearch>(item->object);
    if (item->kind == SourceListItem::Kind::Form) {
        selection->setSelectedForm(form);
        selection->setOriginalSelectedForm(form);
        // Writing one key removes the other, so the defaults name either a form or a search, not
        // both.
        if (settings) {
            settings->setObject(item->id, kSelectedFormId);
            settings->removeObjectForKey(kSelectedSearchId);
        }
        m_selectedSearchId.clear();
        if (crashReporterHook())
            crashReporterHook()(QStringLiteral("form"), item->name);
    } else if (item->kind == SourceListItem::Kind::Search && search) {
        // Choosing a search also selects the form it belongs to. If it has none, m_selectedFormId
        // ends up empty below.
        auto searchForm = search->form();
        selection->setSelectedForm(searchForm);
        selection->setOriginalSelectedForm(searchForm);
        selection->setSelectedSearch(search);
        if (settings) {
            settings->setObject(item->id, kSelectedSearchId);
            settings->removeObjectForKey(kSelectedFormId);
        }
        m_selectedSearchId = item->id;
        if (crashReporterHook())
            crashReporterHook()(QStringLiteral("search"), item->name);
    }
    // 9.
    m_selection = selection;
    m_selectedFormId = selection->selectedForm() ? selection->selectedForm()->documentID() : QString();
    // 10. The window takes the top of the stack when it hears the post, so push first.
    if (stack)
        stack->push(selection);
    m_previousSelectedForm = selection->selectedForm();
    m_previouslySelectedSearch = selection->selectedSearch();
    m_selectedOutlineRow = row;
    // 11.
    if (item->kind == SourceListItem::Kind::Folder) {
        // A folder matched neither branch above, so its selection was pushed unfilled. When a
        // search backs the folder, the same shared object is filled in now, after the push.
        if (search) {
            selection->setSelectedForm(search->form());
            selection->setSelectedSearch(search);
        }
        m_selectedSearchId = item->id;
        if (settings) {
            settings->setObject(item->id, kSelectedSearchId);
            settings->removeObjectForKey(kSelectedFormId);
        }
        center.post(MWN::noFormSelected, this);
        return;
    }
    center.post(MWN::formSelectionWillChange, this);
}

// Visible here means that no ancestor is collapsed; the row may still be scrolled out of sight. An
// invalid index gives false.
bool SourceListViewController::isRowVisible(const QModelIndex& index) const
{
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        if (!m_outline->isExpanded(p))
            return false;
    return index.isValid();
}

void SourceListViewController::expandParentsOf(const QModelIndex& index)
{
    QList<QModelIndex> parents;
    // Prepending puts the outermost parent first, so each level is opened before the one inside
    // it.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        parents.prepend(p);
    for (const QModelIndex& p : parents)
        if (!m_outline->isExpanded(p))
            m_outline->expand(p);
}

void SourceListViewController::selectRow(const QModelIndex& index)
{
    m_outline->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void SourceListViewController::scrollRowToCentre(const QModelIndex& index)
{
    // The row's middle in the middle of the visible area, never above the top.
    const QRect rect = m_outline->visualRect(index);
    QScrollBar* bar = m_outline->verticalScrollBar();
    // visualRect is relative to the viewport, so the scroll offset is added to get the position in
    // the content; this needs a scroll bar that counts pixels. A 20-pixel row at 600 with the bar
    // at 100 lies at 700. In a 400-pixel viewport the target is 700 - 190 = 510, which leaves 190
    // pixels above and below the row.
    const int contentY = rect.top() + bar->value();
    const int target = std::max(0, contentY + (rect.height() - m_outline->viewport()->height()) / 2);
    bar->setValue(target);
}

// Opens at most the direct parent, and only if that parent is itself visible. A row under two
// collapsed levels is left unselected, and the sidebar's mode is not changed.
void SourceListViewController::selectObjectInOutlineView(const std::shared_ptr<QVBaseModel>& object)
{
    if (!object)
        return;
    const bool isForm = bool(std::dynamic_pointer_cast<QVForm>(object));
    const bool isSearch = bool(std::dynamic_pointer_cast<QVSearch>(object));
    if (!isForm && !isSearch)
        return;
    const QModelIndex index = m_model->indexForId(object->documentID());
    if (!index.isValid())
        return;
    const QModelIndex parent = index.parent();
    if (parent.isValid() && !m_outline->isExpanded(parent) && isRowVisible(parent))
        m_outline->expand(parent);
    if (!isRowVisible(index))
        return; // inside a collapsed folder
    selectRow(index);
    m_outline->scrollTo(index);
}

void SourceListViewController::selectObjectInOutlineViewWithId(const QString& id)
{
    QModelIndex index = m_model->indexForId(id);
    // If the row can't be shown as things stand, the sidebar switches to all forms, and that
    // choice is saved. An empty id takes this path too and then selects nothing.
    if (id.isEmpty() || !index.isValid() || !isRowVisible(index)) {
        m_formsSelector->setCurrentIndex(0);
        m_displayAllForms = true;
        if (auto settings = defaults())
            settings->setBool(true, kDisplayAllForms);
        m_source->reload();
        m_model->reload();
        resetExpandedOutlineItems();
        updateFormsCount();
        // The reload may have invalidated the earlier index, so the row is looked up again by id.
        index = m_model->indexForId(id);
    }
    if (id.isEmpty() || !index.isValid() || !isRowVisible(index))
        return;
    selectRow(index);
    scrollRowToCentre(index);
}

// Returns true only when the record was found and its display was requested. On false the form's
// row may still have been selected.
bool SourceListViewController::viewRecordWithID(const QString& recordId, const QString& formId,
                                                const QString& listId)
{
    auto document = m_document.lock();
    auto factory = document ? document->modelFactory() : nullptr;
    if (!factory || !document->currentDatabase())
        return false;
    m_selectedFormId = formId;
    m_selectedSearchId = m_selection && m_selection->selectedSearch()
                             ? m_selection->selectedSearch()->documentID()
                             : QString();
    std::shared_ptr<QVFormEntry> record;
    // Identifiers come from links, alerts and scripts: only a stored record of that very
    // form is shown.
    if (!recordId.isEmpty() && recordId.startsWith(QLatin1String("rec-")))
        record = QVFormEntry::recordForDocumentID(*factory, recordId);
    // A record of another form, or a deleted one, is treated like a missing one.
    if (record && (record->type() != formId || record->isDocumentDeleted()))
        record.reset();
    if (!record) {
        selectObjectInOutlineViewWithId(m_selectedFormId);
        return false;
    }
    if (m_selection)
        m_selection->setSelectedFormEntry(record);
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    if (!listId.isEmpty()) {
        // The alerts and favourites are listed, folded or not, with the forms that have
        // records only.
        if (m_displayAllForms)
            viewMyForms();
        // Parents are opened first because selectObjectInOutlineViewWithId takes a row under a
        // collapsed parent as unavailable and would switch back to all forms.
        if (const QModelIndex index = m_model->indexForId(listId); index.isValid())
            expandParentsOf(index);
        selectObjectInOutlineViewWithId(listId);
    }
    else if (search && search->form() && search->form()->documentID() == formId)
        selectObjectInOutlineViewWithId(m_selectedSearchId);
    else
        selectObjectInOutlineViewWithId(m_selectedFormId);
    // The list hears its window controller; it takes the record as a model pointer.
    QPointer<SourceListViewController> self(this);
    // Posted from the main queue after this call has finished changing the selection. The lambda
    // holds the record alive, and the guarded pointer drops the post if the controller is gone by
    // then.
    qv::DispatchQueue::main().async([self, record] {
        if (self)
            qv::NotificationCenter::defaultCenter().post(
                MWN::showAlertRecord, self->windowController(),
                {{QStringLiteral("record"), QVariant::fromValue(docstore::ModelPtr(record))}});
    });
    return true;
}

void SourceListViewController::handleCategoryUpdated(const qv::Notification& note)
{
    // The form moved to another category: rebuild, keep its place and select it again.
    auto form = m_selection ? m_selection->selectedForm() : nullptr;
    // Both are held before the reload, which may change the selection they come from.
    auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    m_source->reload();
    m_model->reload();
    resetExpandedOutlineItems();
    // A notification without details only rebuilds the outline; nothing is selected again.
    if (note.userInfo.isEmpty())
        return;
    if (form) {
        const QModelIndex index = m_model->indexForId(form->documentID());
        if (index.isValid())
            m_outline->expand(index.parent());
    }
    // A selected search takes precedence over its form. Only when a form alone was selected is its
    // editor opened again.
    if (search)
        selectObjectInOutlineView(search);
    else if (form) {
        selectObjectInOutlineView(form);
        editForm();
    }
}
