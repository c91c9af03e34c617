/*
 * Adapts the record list's controller to the list pane interface, so that a workspace can use it
 * without knowing its type. Each pane creates one controller, sets its document and layout at
 * once, and then forwards calls to it. The class is local to this file and is reached through
 * makeRecordListPane().
 */
#include "mainwindow/workspace/WorkspaceRecordListPane.h"

#include "app/QVSelection.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "model/QVFormEntry.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRows.h"

namespace {

class RecordListPane : public WorkspaceListPane
{
public:
    explicit RecordListPane(const WorkspacePaneContext& context)
        : m_list(FormEntryListViewController::create())
    {
        m_list->setDatabaseDocument(context.document);
        // Only the multi-column mode turns the column table on; every other mode turns it off.
        m_list->setShowColumnTableView(context.mode == QVViewMode::MultiColumn);
    }

    QWidget* paneView() override { return m_list->view(); }
    QObject* paneController() override { return m_list.get(); }
    void setSelectedForm(const std::shared_ptr<QVForm>& form) override { m_list->setSelectedForm(form); }
    void setSelection(const std::shared_ptr<QVSelection>& selection) override
    {
        // The list loads its rows for the selection it is made with.
        m_list->setSelection(selection);
        // The returned widget is ignored. The call makes sure that the view is there, with the
        // selection already set, before formSelectionChanged() reaches the list.
        m_list->view();
        m_list->formSelectionChanged(selection);
    }
    void setFormStructureChanged(bool changed) override { m_list->setFormStructureChangedFlag(changed); }
    void formSelectionChanged(const std::shared_ptr<QVSelection>& selection) override
    {
        m_list->formSelectionChanged(selection);
    }
    bool showColumnTableView() const override { return m_list->showColumnTableView(); }
    qsizetype indexOfRecord(const std::shared_ptr<QVFormEntry>& record) const override
    {
        // Matched by document identifier, so another object for the same record is found too; a
        // null record gives -1.
        return record ? FormEntryRowList::indexOfRecord(m_list->recordsWithoutSections(), record->documentID())
                      : -1;
    }
    std::shared_ptr<QVFormEntry> linkedFromFormEntry() const override
    {
        return m_list->linkedFromFormEntry();
    }

private:
    std::shared_ptr<FormEntryListViewController> m_list;
};

} // namespace

std::shared_ptr<WorkspaceListPane> makeRecordListPane(const WorkspacePaneContext& context)
{
    return std::make_shared<RecordListPane>(context);
}
