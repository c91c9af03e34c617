/*
 * Adapts the record list controllers to the list pane interface the workspace talks to. The view
 * mode picks one concrete controller when the pane is made, and from then on nearly every call is
 * forwarded to it. Handing over a selection is more than a setter: it also brings up the list's
 * view and announces the selection. The record pane arrives separately, through a cast to the
 * interface the list understands.
 */
#include "mainwindow/workspace/WorkspaceRecordListPane.h"

#include "base/QVSelection.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "model/QVFormEntry.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRows.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "recordlist/PhotoGridViewController.h"

namespace {

class RecordListPane : public WorkspaceListPane
{
public:
    explicit RecordListPane(const WorkspacePaneContext& context)
        : m_list(makeList(context.mode))
    {
        m_list->setDatabaseDocument(context.document);
        m_list->setWorkspaceObject(context.workspace);
        m_list->setShowColumnTableView(context.mode == QVViewMode::MultiColumn);
        m_list->setScopeBarShownAbove(true);
    }

    QWidget* paneView() override { return m_list->view(); }
    QObject* paneController() override { return m_list.get(); }
    void setSelectedForm(const std::shared_ptr<QVForm>& form) override { m_list->setSelectedForm(form); }
    void setSearchPredicate(const std::optional<QVPredicate>& predicate) override
    {
        m_list->setSearchPredicate(predicate);
    }
    void setSelection(const std::shared_ptr<QVSelection>& selection) override
    {
        // The list loads its rows for the selection it is made with.
        if (auto photos = std::dynamic_pointer_cast<PhotoGridViewController>(m_list)) {
            // The photo grid takes the selection in this one call, so the return keeps the general
            // steps below from running for it as well.
            photos->setUpWithSelection(selection);
            return;
        }
        // The order matters: the selection is in place before the view is asked for, and the
        // change is announced last. The widget view() returns is dropped here; the call is made
        // for its effect.
        m_list->setSelection(selection);
        m_list->view();
        m_list->formSelectionChanged(selection);
    }
    void setFormStructureChanged(bool changed) override { m_list->setFormStructureChangedFlag(changed); }
    void formSelectionChanged(const std::shared_ptr<QVSelection>& selection) override
    {
        m_list->formSelectionChanged(selection);
    }
    bool showColumnTableView() const override { return m_list->showColumnTableView(); }
    FrozenColumns frozenColumns() const override
    {
        // The grid is asked for only while the column table shows. Other modes, or a list without
        // a grid, report a default FrozenColumns. With 12 fields and 2 frozen columns the result
        // starts true, 12, 2.
        const SGTableGrid* grid = m_list->showColumnTableView() ? m_list->theTableGrid() : nullptr;
        if (!grid)
            return {};
        return {true, int(m_list->fieldsWithoutSections().size()),
                int(grid->numberOfFrozenColumns()), grid->freezeColumns()};
    }
    qsizetype indexOfRecord(const std::shared_ptr<QVFormEntry>& record) const override
    {
        // Matches by document ID rather than by object, and counts positions without section rows.
        // The null test must come first because the ID is read from the record.
        return record ? FormEntryRowList::indexOfRecord(m_list->recordsWithoutSections(), record->documentID())
                      : -1;
    }
    std::shared_ptr<QVFormEntry> linkedFromFormEntry() const override
    {
        return m_list->linkedFromFormEntry();
    }
    // The list shows its selected record in the record editor beside it.
    void setRecordPane(const std::shared_ptr<WorkspaceRecordPane>& pane) override
    {
        m_list->setRecordPane(std::dynamic_pointer_cast<FormEntryRecordPane>(pane));
    }
    void setRecordEditViewController(WorkspaceRecordPane* pane) override
    {
        // Only null has an effect, clearing the list's pane. A raw pointer can't share ownership,
        // so a real pane has to come through setRecordPane.
        if (!pane)
            m_list->setRecordPane({});
    }

private:
    // The grid for the multi-column mode, the photo grid for the photo mode, the single-column
    // list for the others (the calendar and the map show it beside them).
    static std::shared_ptr<FormEntryListViewController> makeList(QVViewMode mode)
    {
        if (mode == QVViewMode::MultiColumn)
            return FormEntryListViewController::create();
        if (mode == QVViewMode::PhotoGrid)
            return PhotoGridViewController::create();
        return FormEntrySingleColumnViewController::create();
    }

    std::shared_ptr<FormEntryListViewController> m_list;
};

} // namespace

std::shared_ptr<WorkspaceListPane> makeRecordListPane(const WorkspacePaneContext& context)
{
    return std::make_shared<RecordListPane>(context);
}
