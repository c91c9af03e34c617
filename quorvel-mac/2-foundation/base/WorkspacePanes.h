#pragma once

#include "utilities/QVPredicate.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>


class QWidget;
class QVDatabaseDocument;
class QVForm;
class QVFormEntry;
class QVFormLayout;
class QVSelection;

// The five ways a form's records are listed; the value is the view switcher's segment.
enum class QVViewMode : int
{
    SingleColumn = 0,
    MultiColumn = 1,
    Calendar = 2,
    Map = 3,
    PhotoGrid = 4,
};

class WorkspaceRecordPane;
class WorkspaceLayoutPane;

// What the workspace asks of the pane that lists the records (the record list, the photo grid,
// or a calendar or map with its list). The pane owns its view. The workspace calls, once and
// in this order, setSelectedForm, setSearchPredicate and setSelection before it places the
// view, and the pane loads its records for that selection then: the announcement of that same
// selection that follows does not reach formSelectionChanged (loading 100,000 records twice
// per switch would double its cost). Later it talks to the pane only through these calls and
// notifications.
//
// Main thread only.
class WorkspaceListPane
{
public:
    virtual ~WorkspaceListPane() = default;

    // The widget placed in the list pane.
    virtual QWidget* paneView() = 0;
    // The object the list posts its own notifications with ("QVShowBackButtonNotification")
    // and hears "QVBackOneFormNotifiction" for: the list controller.
    virtual QObject* paneController() { return dynamic_cast<QObject*>(this); }

    virtual void setSelectedForm(const std::shared_ptr<QVForm>& form) { (void)form; }
    virtual void setSearchPredicate(const std::optional<QVPredicate>& predicate)
    {
        (void)predicate;
    }
    virtual void setSelection(const std::shared_ptr<QVSelection>& selection) { (void)selection; }

    // A new form or saved search was chosen in the sidebar (not sent when the list changed the
    // form itself): the list reloads for `selection`. setFormStructureChanged(true) comes first.
    virtual void setFormStructureChanged(bool changed) { (void)changed; }
    virtual void formSelectionChanged(const std::shared_ptr<QVSelection>& selection)
    {
        (void)selection;
    }
    // Every selection change, also one the list made itself: panes that show a calendar or a
    // map beside their list follow it here. A plain list ignores it.
    virtual void workspaceSelectionChanged(const std::shared_ptr<QVSelection>& selection)
    {
        (void)selection;
    }

    // True for the multi-column list: the record pane may then collapse.
    virtual bool showColumnTableView() const { return false; }
    // The columns of the multi-column list and how many of them are frozen; no columns for
    // lists without a grid. The window's freeze commands are validated from it.
    struct FrozenColumns
    {
        bool hasColumns = false;
        int columnCount = 0;
        int frozenCount = 0;
        bool freeze = false;
    };
    virtual FrozenColumns frozenColumns() const { return {}; }
    // The listed records in display order without section titles; the record navigator reads
    // a record's position here.
    virtual QList<std::shared_ptr<QVFormEntry>> recordsWithoutSections() const { return {}; }
    // The record's position in recordsWithoutSections; -1 when it is not listed. Lists that
    // keep identifiers rather than records answer without loading them.
    virtual qsizetype indexOfRecord(const std::shared_ptr<QVFormEntry>& record) const
    {
        return recordsWithoutSections().indexOf(record);
    }
    // The parent record while the list shows a record's linked records.
    virtual std::shared_ptr<QVFormEntry> linkedFromFormEntry() const { return nullptr; }

    // Which record pane shows the selected record: exactly one of the two is set, the other null.
    virtual void setRecordEditViewController(WorkspaceRecordPane* pane) { (void)pane; }
    // The record editor as a shared object, for lists that keep it weakly; the default hands
    // it on as setRecordEditViewController.
    virtual void setRecordPane(const std::shared_ptr<WorkspaceRecordPane>& pane)
    {
        setRecordEditViewController(pane.get());
    }
    virtual void setLayoutViewController(WorkspaceLayoutPane* pane) { (void)pane; }
};

// The default record editor in the record pane.
class WorkspaceRecordPane
{
public:
    virtual ~WorkspaceRecordPane() = default;
    virtual QWidget* paneView() = 0;
    // Shows the selection's record.
    virtual void recordSelected(const std::shared_ptr<QVSelection>& selection) { (void)selection; }
    virtual void setIsEditing(bool editing) { (void)editing; }
    // Releases the field editors while a layout shows the record instead.
    virtual void cleanupCellControllers() {}
};

// A record shown through a custom layout, with the layout designer's canvas.
class WorkspaceLayoutPane
{
public:
    virtual ~WorkspaceLayoutPane() = default;
    virtual QWidget* paneView() = 0;
    // The widget that takes keyboard focus when a layout tab is chosen (the canvas).
    virtual QWidget* layoutDisplayView() { return paneView(); }

    virtual void setTheLayout(const std::shared_ptr<QVFormLayout>& layout) { (void)layout; }
    virtual void setSelection(const std::shared_ptr<QVSelection>& selection) { (void)selection; }
    virtual void recordSelected(const std::shared_ptr<QVSelection>& selection) { (void)selection; }
    virtual void setIsEditing(bool editing) { (void)editing; }
    // Ends any text editing on the canvas.
    virtual void stopEditing() {}
    virtual void updateLayoutItemsEditState(bool editable) { (void)editable; }
    virtual void cleanupLayoutItems() {}
    virtual void setSelectedLayoutTab(int index) { (void)index; }
    // The canvas's scroll magnification (1 is 100 %).
    virtual void setMagnification(double factor) { (void)factor; }
    virtual void toggleRulers() {}
    virtual void toggleTabOrders() {}
    // The designer's item commands, by action name: "alignLeft", "alignRight",
    // "alignHorizontal", "alignTop", "alignVertical", "alignBottom", "makeSameWidth",
    // "makeSameHeight".
    virtual void performItemCommand(const QString& action) { (void)action; }
    // Whether the pane can carry out that item command now; the workspace disables it
    // otherwise.
    virtual bool canPerformItemCommand(const QString& action) const
    {
        (void)action;
        return true;
    }
};

// What a pane factory is told about the workspace it builds for.
struct WorkspacePaneContext
{
    QVViewMode mode = QVViewMode::SingleColumn;
    std::weak_ptr<QVDatabaseDocument> document;
    // The document window's controller: the object of window notifications.
    QObject* mainWindowController = nullptr;
    // The workspace controller (parent for panes that want one).
    QObject* workspace = nullptr;
};

// The pane factories, registered once at start-up by the folders that build the panes (record
// list, photo grid, calendar, map, record editor, layout view). A mode without a list factory
// falls back to the single-column one; without any factory the workspace shows an empty
// stand-in, so the window works before every folder has landed.
//
// Main thread only.
class WorkspacePanes
{
public:
    using ListPaneFactory =
        std::function<std::shared_ptr<WorkspaceListPane>(const WorkspacePaneContext&)>;
    using RecordPaneFactory =
        std::function<std::shared_ptr<WorkspaceRecordPane>(const WorkspacePaneContext&)>;
    using LayoutPaneFactory =
        std::function<std::shared_ptr<WorkspaceLayoutPane>(const WorkspacePaneContext&)>;

    // An empty factory removes the registration.
    static void registerListPane(QVViewMode mode, ListPaneFactory factory);
    static void registerRecordPane(RecordPaneFactory factory);
    static void registerLayoutPane(LayoutPaneFactory factory);
    // Forgets every registration (tests).
    static void reset();
    // With this on, a mode without a registered list shows an empty stand-in rather than the
    // record list (tests that use no store).
    static void setStandInsOnly(bool on);
    static bool standInsOnly();

    static bool hasListPane(QVViewMode mode);
    static bool hasRecordPane();
    static bool hasLayoutPane();
    // Null when nothing serves the mode (nor the single-column list).
    static std::shared_ptr<WorkspaceListPane> makeListPane(const WorkspacePaneContext& context);
    static std::shared_ptr<WorkspaceRecordPane> makeRecordPane(const WorkspacePaneContext& context);
    static std::shared_ptr<WorkspaceLayoutPane> makeLayoutPane(const WorkspacePaneContext& context);
};
