#pragma once

#include "base/QVBaseViewController.h"
#include "base/WorkspacePanes.h"

#include <QtCore/QPointer>

#include <memory>

class FormEntryListViewController;
class QSplitter;
class QVSearch;

// What the calendar and map modes of the record list share: a list pane of the workspace that
// shows a view of its own beside the workspace's single-column record list, in a split view
// where only the list collapses. The list is made with the pane; the workspace's calls about
// the form, the search, the selection and the record pane go on to it, and a new selection is
// applied to the pane's own view. Main thread only.
class SingleColumnListPane : public QVBaseViewController, public WorkspaceListPane
{
    Q_OBJECT
public:
    explicit SingleColumnListPane(const WorkspacePaneContext& context);
    ~SingleColumnListPane() override;

    std::shared_ptr<FormEntryListViewController> recordsListViewController() const { return m_list; }
    // Places the list's view in the list pane.
    void setRecordsListViewController(const std::shared_ptr<FormEntryListViewController>& list);
    QSplitter* splitView() const { return m_splitView; }
    QWidget* recordsViewContainer() const { return m_recordsViewContainer; }
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    // Whether the split view may collapse the pane; only the list's may.
    bool canCollapseSubview(QWidget* pane) const;

    // --- WorkspaceListPane ---
    QWidget* paneView() override { return view(); }
    QObject* paneController() override;
    void setSelectedForm(const std::shared_ptr<QVForm>& form) override;
    void setSearchPredicate(const std::optional<QVPredicate>& predicate) override;
    void setSelection(const std::shared_ptr<QVSelection>& selection) override;
    void setFormStructureChanged(bool changed) override;
    void formSelectionChanged(const std::shared_ptr<QVSelection>& selection) override;
    void workspaceSelectionChanged(const std::shared_ptr<QVSelection>& selection) override;
    qsizetype indexOfRecord(const std::shared_ptr<QVFormEntry>& record) const override;
    std::shared_ptr<QVFormEntry> linkedFromFormEntry() const override;
    void setRecordPane(const std::shared_ptr<WorkspaceRecordPane>& pane) override;
    void setRecordEditViewController(WorkspaceRecordPane* pane) override;

protected:
    // Shows `selection` in the pane's own view (the list has it already).
    virtual void applySelection(const std::shared_ptr<QVSelection>& selection) = 0;
    // A pane of the split view named `objectName`, laid out top to bottom without margins.
    static QWidget* makePaneContainer(const QString& objectName);
    // The split view named `objectName`: `ownPane`, which takes most of the width, beside the
    // list's pane.
    QSplitter* makeSplitView(const QString& objectName, QWidget* ownPane);
    std::shared_ptr<QVForm> selectedForm() const;

    std::shared_ptr<FormEntryListViewController> m_list;
    QPointer<QSplitter> m_splitView;
    QPointer<QWidget> m_recordsViewContainer;
    std::shared_ptr<QVSelection> m_selection;
    // The form and saved search the pane's view shows.
    std::shared_ptr<QVForm> m_appliedForm;
    std::shared_ptr<QVSearch> m_appliedSearch;
    // The list flag of a form without an identifier: kept in memory only, since no key can
    // name that form alone.
    bool m_unsavedListHidden = false;
};
