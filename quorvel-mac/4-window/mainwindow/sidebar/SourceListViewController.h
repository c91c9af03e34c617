#pragma once

#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QSet>

#include "base/QVBaseViewController.h"
#include "base/QVResponder.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"
#include "mainwindow/sidebar/SourceListItem.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QToolButton;
class QVBaseModel;
class QVCategory;
class QVForm;
class QVOutlineView;
class QVSearch;
class QVSelection;
class QVUserDefaults;
class MainWindowController;
class SidebarDocumentSource;
class SourceListModel;

namespace docstore {
class Database;
}

// The forms sidebar of a main window: a find-a-form field, the all-forms / my-forms switch, the
// outline of categories, forms and saved searches, the forms count and the add, edit and
// delete buttons.
//
// Choosing a form or saved search makes a new QVSelection, clears the document's selection
// stack, pushes it and only then posts "QVFormSelectionWillChangeNotification" (object: this
// controller); nothing chosen, or a folder, posts "QVNoFormSelected". Everything that changes
// the store commits once; a failed commit shows an alert, drops the unsaved changes and
// rebuilds the sidebar from the store, so it never shows what was not saved.
//
// Split by concern: SourceListViewController.cpp (set-up, rows, views, theme),
// +Selection.cpp (selection and selecting by identifier or record), +Commands.cpp (forms,
// folders, deletion, validation), +Rename.cpp (names given in place and their undo),
// +DragDrop.cpp (drag and drop, expansion, rebuilds).
// Main thread only.
class SourceListViewController : public QVBaseViewController, public QVResponder
{
    Q_OBJECT
public:
    explicit SourceListViewController(QObject* parent = nullptr);
    ~SourceListViewController() override;

    // Must be set before the view is first asked for.
    void setDatabaseDocument(const std::shared_ptr<class QVDatabaseDocument>& document);
    // The window controller whose notifications this sidebar hears (the document's).
    MainWindowController* windowController() const;

    QVOutlineView* oOutlineView() const { return m_outline; }
    SourceListModel* model() const { return m_model; }
    QLineEdit* searchField() const { return m_searchField; }
    QComboBox* formsSelectorButton() const { return m_formsSelector; }
    QToolButton* addFormButton() const { return m_addButton; }
    QToolButton* editFormButton() const { return m_editButton; }
    QToolButton* deleteFormButton() const { return m_deleteButton; }
    QString formsCountString() const { return m_formsCountString; }

    void viewWillAppear();
    void viewDidAppear();

    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    bool displayAllForms() const { return m_displayAllForms; }
    QString selectedFormId() const { return m_selectedFormId; }
    QString selectedSearchId() const { return m_selectedSearchId; }
    std::shared_ptr<QVForm> favouritesForm() const { return m_favouritesForm; }
    std::shared_ptr<QVForm> alertsForm() const { return m_alertsForm; }
    SidebarDocumentSource* source() const { return m_source.get(); }

    // --- Outline (SourceListViewController.cpp) ---
    // Rebuilds the rows from the document (the lists it caches stay).
    void reloadOutlineView();
    void resetExpandedOutlineItems();
    void formsSelectorAction();
    void viewAllForms();
    void viewMyForms();
    void updateFormsCount();
    void switchTheme();
    void updateFromThemeChange();
    // The item of a visible row with that identifier, or null.
    const SourceListItem* outlineItemForRepresentedObjectId(const QString& id) const;
    // The model object behind a row.
    std::shared_ptr<QVForm> formForId(const QString& id) const;
    std::shared_ptr<QVSearch> searchForId(const QString& id) const;
    // A listed form or top-level saved search by identifier.
    std::shared_ptr<QVForm> formWithPrimaryKey(const QString& id) const;
    std::shared_ptr<QVSearch> formSearchWithPrimaryKey(const QString& id) const;
    // Runs the find-a-form search for the field's text (once per edit).
    void filterOutlineViewItems();

    // --- Selection (+Selection.cpp) ---
    void outlineViewSelectionDidChange();
    void outlineViewSelectionIsAboutToChange();
    void selectObjectInOutlineView(const std::shared_ptr<QVBaseModel>& object);
    void selectObjectInOutlineViewWithId(const QString& id);
    // Selects the form (or the selected saved search of that form) and, a main-queue turn later,
    // the record in the list. True when the record exists in that form and was chosen.
    // With `listId` ("-alerts-") the record is shown in that list rather than in its form.
    bool viewRecordWithID(const QString& recordId, const QString& formId, const QString& listId = {});
    // "recordID" and "formID" of a notification ("QVViewRecordNotification" of links,
    // "QVSelectRecordNotification" of scripts); a "reply" (std::shared_ptr<bool>) learns the answer.
    void handleViewRecord(const qv::Notification& note);
    // The user info of an activated alert ("QVFormEntryId", "QVFormId"): the alerts list is
    // chosen and shows the record.
    void viewRecordFromNotification(const QVariantMap& content);
    // The user info of an alert activated while no document window showed, taken (and so
    // shown once) by the next sidebar that comes on screen; empty when there is none.
    using PendingAlertHook = std::function<QVariantMap()>;
    static void setPendingAlertHook(PendingAlertHook hook);
    void handleCategoryUpdated(const qv::Notification& note);
    // The row's item that is selected (the last of several), or null.
    const SourceListItem* selectedItem() const;
    QList<const SourceListItem*> selectedItems() const;
    int selectedRow() const;
    // The row of a shown item in the outline's visible order; -1 when not shown.
    int visibleRowOf(const SourceListItem* item) const;
    // The value the crash reporter gets for the last selection.
    using CrashReporterHook = std::function<void(const QString& key, const QString& value)>;
    static void setCrashReporterHook(CrashReporterHook hook);

    // --- Commands (+Commands.cpp) ---
    void addFormAction();
    void deleteFormAction();
    void deleteForm();
    void duplicateForm();
    void exportForm();
    void editForm();
    void editSelectedForm();
    void createSearchFolder();
    void clearAllAlerts();
    // A name given in place (+Rename.cpp): saved, and undoable on the window's undo stack.
    bool itemNameChanged(const SourceListItem& item, const QString& name);
    // Gives the object behind row `id` the name and saves it; false when the save failed.
    bool applyName(const std::shared_ptr<QVBaseModel>& object, const QString& id,
                   const QString& name);
    void handleSearchSaved(const qv::Notification& note);
    void outlineDoubleClickAction();
    void collapseView();
    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;
    // Why a command that needs another part of the application is not available yet; empty
    // when it is.
    static QString unavailableReason(const QString& id);

    // --- Drag and drop, expansion, rebuilds (+DragDrop.cpp) ---
    bool canDrop(const QMimeData* data, const QModelIndex& parent, int row) const;
    bool acceptDrop(const QMimeData* data, const QModelIndex& parent, int row);
    void outlineViewItemDidExpand(const QModelIndex& index);
    void outlineViewItemDidCollapse(const QModelIndex& index);
    void refreshFavourites();
    void refreshAlerts();
    // Rebuilds everything from the store and selects `newFormId` (or what was selected).
    void refreshOutlineFromSync(const QString& newFormId = {});
    // A form was customised (the form's properties, its columns, an import): rebuilds as
    // refreshOutlineFromSync does, unless the store changed only in what no row shows.
    void formCustomized(const QVariantMap& userInfo);
    // Whether the row `id` holds the very form or search the window shows now.
    bool isShowingItemWithId(const QString& id) const;
    // Marks the drag that starts in this sidebar (the rows given) or ends it (empty).
    void setDraggedItems(const QStringList& ids) { m_draggedIds = ids; }

    // Every commit goes through here: one save of all changed models. On failure the alert is
    // shown, unsaved changes are dropped and the sidebar is rebuilt from the store.
    bool commitChanges(const QString& failureMessage);
    // Replaces the save (tests inject store write errors).
    using SaveFunction = std::function<bool(const std::shared_ptr<docstore::Database>&, QVError*)>;
    static void setSaveFunctionForTesting(SaveFunction save);

    // Setting keys.
    static inline const QString kDisplayAllForms = QStringLiteral("display-all-forms");
    static inline const QString kSelectedFormId = QStringLiteral("selected-outline-form-id");
    static inline const QString kSelectedSearchId = QStringLiteral("selected-outline-search-id");
    static inline const QString kExpandedItems = QStringLiteral("SourceListView-Items");
    static inline const QString kFirstRun = QStringLiteral("first-run");
    static inline const QString kSidebarTheme = QStringLiteral("sidebar-theme");
    static inline const QString kLastExportFolder = QStringLiteral("last-export-template-folder");

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    // Forms whose record count the badges follow (added once per form).
    mutable QSet<QString> m_countWatchedForms;
    // The store's last change when the rows were last read from it (-1: not known), and the
    // properties of listed forms changed since then, by form identifier.
    qlonglong m_rowsReadAtSequence = -1;
    std::weak_ptr<docstore::Database> m_rowsReadFrom;
    mutable QHash<QString, QSet<QString>> m_formKeysChangedSinceRead;
    // Whether the store changed since the rows were read only in properties no row shows
    // (the order and grouping of a form's records).
    bool storeChangedOnlyOutsideRows();
    void noteRowsRead();
    // What a row shows of its model object, read once and kept until the object announces a
    // change of any property or goes away, so that a rebuild reads nothing of objects that
    // did not change.
    struct RowValues
    {
        QString name;
        qint64 recordCount = 0;
        QByteArray icon;
        bool hideWhenLinked = false;
        bool isFolder = false;
    };
    // A copy: the entry goes when its object announces a change.
    RowValues rowValues(const std::shared_ptr<QVBaseModel>& object, SourceListItem::Kind kind) const;
    mutable QHash<const QVBaseModel*, RowValues> m_rowValues;
    mutable QSet<const QVBaseModel*> m_rowValuesWatched;
    SourceListItems childrenOf(const SourceListItem* parent);
    SourceListItem itemForCategory(const std::shared_ptr<QVCategory>& category) const;
    // `category`: the category the form is listed under, when the caller knows it.
    SourceListItem itemForForm(const std::shared_ptr<QVForm>& form,
                               const std::shared_ptr<QVCategory>& category = nullptr) const;
    // `listed`: shown under a category named `categoryName`.
    SourceListItem itemForForm(const std::shared_ptr<QVForm>& form, const QString& categoryName,
                               bool listed) const;
    // `listedUnder`: the row of the form or folder whose list holds the search.
    SourceListItem itemForSearch(const std::shared_ptr<QVSearch>& search,
                                 const SourceListItem& listedUnder) const;
    SourceListItem pseudoCategoryItem();
    void makePseudoObjects();
    void registerObservers();
    std::shared_ptr<QVUserDefaults> defaults() const;
    std::shared_ptr<docstore::Database> database() const;
    void selectRow(const QModelIndex& index);
    void scrollRowToCentre(const QModelIndex& index);
    bool isRowVisible(const QModelIndex& index) const;
    void expandParentsOf(const QModelIndex& index);
    void updateButtons(const SourceListItem* item);
    QMenu* makeRowMenu();
    void rollBackUnsavedChanges();
    // The save of commitChanges, and what it does when the save fails.
    bool saveChanges(QVError* error);
    void reportFailedCommit(const QString& failureMessage, const QVError& error);
    void duplicateSelectedForm();
    bool moveForm(const std::shared_ptr<QVForm>& form, const QModelIndex& parent, int row);
    bool moveSearches(const QStringList& ids, const QModelIndex& parent, int row);
    bool copyFormIn(const QByteArray& templateData, const QModelIndex& parent);
    void postNoFormSelected();
    void alertError(const QString& message, const QVError& error);

    std::weak_ptr<class QVDatabaseDocument> m_document;
    std::unique_ptr<SidebarDocumentSource> m_source;
    SourceListModel* m_model = nullptr;
    QVOutlineView* m_outline = nullptr;
    QLineEdit* m_searchField = nullptr;
    QComboBox* m_formsSelector = nullptr;
    QLabel* m_formsCount = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_editButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_collapseButton = nullptr;
    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVCategory> m_favouritesAndAlertsCategory;
    std::shared_ptr<QVForm> m_favouritesForm;
    std::shared_ptr<QVForm> m_alertsForm;
    std::shared_ptr<QVForm> m_previousSelectedForm;
    std::shared_ptr<QVSearch> m_previouslySelectedSearch;
    QString m_selectedFormId;
    QString m_selectedSearchId;
    QString m_formsCountString;
    QString m_lastFindText;
    // Form identifier -> (name, name folded for find-a-form).
    QHash<QString, QPair<QString, QString>> m_foldedFormNames;
    QStringList m_draggedIds;
    int m_selectedOutlineRow = -1;
    int m_clickedItemIndex = -1;
    int m_deletedRowIndex = 0;
    bool m_displayAllForms = true;
    bool m_rebuilding = false;
};
