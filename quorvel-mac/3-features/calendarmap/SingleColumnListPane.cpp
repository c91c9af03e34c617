/*
 * Keeps a single-column record list beside a view supplied by a subclass and passes the
 * workspace's calls on to that list. makeSplitView has to run before setRecordsListViewController,
 * which places the list's view only once the container exists. A selection travels two ways: to
 * the list directly, and through applySelection to the subclass's own view. With no list, the
 * forwarding calls do nothing and the queries answer null or -1.
 */
#include "calendarmap/SingleColumnListPane.h"

#include "base/QVSelection.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRecordPane.h"
#include "recordlist/FormEntryRows.h"
#include "recordlist/FormEntrySingleColumnViewController.h"

#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

SingleColumnListPane::SingleColumnListPane(const WorkspacePaneContext& context)
{
    setDatabaseDocument(context.document);
    auto list = FormEntrySingleColumnViewController::create();
    list->setDatabaseDocument(context.document);
    list->setWorkspaceObject(context.workspace);
    list->setShowColumnTableView(false);
    list->setScopeBarShownAbove(true);
    m_list = list;
}

// Qt deletes child widgets with their parent, so a list view left in the container would be
// destroyed while its controller still refers to it.
SingleColumnListPane::~SingleColumnListPane()
{
    // The list's view belongs to its controller, which may outlive this pane.
    if (m_list && m_list->isViewLoaded())
        m_list->view()->setParent(nullptr);
}

std::shared_ptr<QVForm> SingleColumnListPane::selectedForm() const
{
    return m_selection ? m_selection->selectedForm() : nullptr;
}

// --- The view ---

QWidget* SingleColumnListPane::makePaneContainer(const QString& objectName)
{
    // Made without a parent: the splitter takes ownership when makeSplitView adds it. The layout
    // is needed too, since setRecordsListViewController adds the list's view through layout().
    auto* pane = new QWidget;
    pane->setObjectName(objectName);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return pane;
}

QSplitter* SingleColumnListPane::makeSplitView(const QString& objectName, QWidget* ownPane)
{
    m_splitView = new QSplitter(Qt::Horizontal);
    m_splitView->setObjectName(objectName);
    m_splitView->setChildrenCollapsible(false);
    m_recordsViewContainer = makePaneContainer(QStringLiteral("recordsViewContainer"));
    m_splitView->addWidget(ownPane);
    m_splitView->addWidget(m_recordsViewContainer);
    // Overrides the splitter-wide setting above per index, so both panes must be added first, and
    // m_recordsViewContainer assigned, for canCollapseSubview to tell them apart.
    m_splitView->setCollapsible(0, canCollapseSubview(ownPane));
    m_splitView->setCollapsible(1, canCollapseSubview(m_recordsViewContainer));
    m_splitView->setStretchFactor(0, 3);
    m_splitView->setStretchFactor(1, 1);
    // Sizes act as proportions once the splitter has a real width: at 1500 points, 720 and 280
    // become about 1080 and 420, minimum sizes permitting.
    m_splitView->setSizes({720, 280});
    return m_splitView;
}

void SingleColumnListPane::setRecordsListViewController(const std::shared_ptr<FormEntryListViewController>& list)
{
    m_list = list;
    if (list && m_recordsViewContainer)
        m_recordsViewContainer->layout()->addWidget(list->view());
}

bool SingleColumnListPane::canCollapseSubview(QWidget* pane) const
{
    // Without the null test, a null pane would equal the still empty container pointer before the
    // split view is made, and count as collapsible.
    return pane && pane == m_recordsViewContainer;
}

// --- WorkspaceListPane ---

QObject* SingleColumnListPane::paneController()
{
    return m_list.get();
}

void SingleColumnListPane::setSelectedForm(const std::shared_ptr<QVForm>& form)
{
    if (m_list)
        m_list->setSelectedForm(form);
}

void SingleColumnListPane::setSearchPredicate(const std::optional<QVPredicate>& predicate)
{
    if (m_list)
        m_list->setSearchPredicate(predicate);
}

void SingleColumnListPane::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    // The local copy keeps the list alive through the three calls. view() is called for its effect
    // alone, before the list is told of the change.
    if (auto list = m_list) {
        list->setSelection(selection);
        list->view();
        list->formSelectionChanged(selection);
    }
    applySelection(selection);
}

void SingleColumnListPane::setFormStructureChanged(bool changed)
{
    if (m_list)
        m_list->setFormStructureChangedFlag(changed);
}

void SingleColumnListPane::formSelectionChanged(const std::shared_ptr<QVSelection>& selection)
{
    // Another form or search (or the same one chosen again): its list is whole.
    if (auto list = m_list) {
        // Cleared before the list hears of the selection, so it handles the change with the date
        // filter already off.
        list->setIsFilteringByDate(false);
        list->formSelectionChanged(selection);
    }
}

void SingleColumnListPane::workspaceSelectionChanged(const std::shared_ptr<QVSelection>& selection)
{
    if (!selection)
        return;
    // The same selection object can come back holding another form or search, so comparing
    // pointers is not enough. applySelection has to record all three members, or an unchanged
    // selection would be applied again.
    if (selection != m_selection || selection->selectedForm() != m_appliedForm ||
        selection->selectedSearch() != m_appliedSearch)
        applySelection(selection);
}

qsizetype SingleColumnListPane::indexOfRecord(const std::shared_ptr<QVFormEntry>& record) const
{
    return record && m_list ? FormEntryRowList::indexOfRecord(m_list->recordsWithoutSections(), record->documentID())
                            : -1;
}

std::shared_ptr<QVFormEntry> SingleColumnListPane::linkedFromFormEntry() const
{
    return m_list ? m_list->linkedFromFormEntry() : nullptr;
}

void SingleColumnListPane::setRecordPane(const std::shared_ptr<WorkspaceRecordPane>& pane)
{
    // A pane of another type casts to null, which reaches the list just as clearing the record
    // pane does.
    if (m_list)
        m_list->setRecordPane(std::dynamic_pointer_cast<FormEntryRecordPane>(pane));
}

void SingleColumnListPane::setRecordEditViewController(WorkspaceRecordPane* pane)
{
    if (!pane && m_list)
        m_list->setRecordPane({});
}
