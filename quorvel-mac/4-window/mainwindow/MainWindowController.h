#pragma once

#include "base/DocumentWindow.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/MainWindowToolbarState.h"
#include "foundation/Scheduler.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QMimeData;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;
class QWidget;
class QVBaseViewController;
class QVDatabaseDocument;
class QVError;
class QVRotatingImageView;
class QVSelection;
class QVSplitView;
class SelectedFormSplitViewController;
class SourceListViewController;
class MasterKeyEntryViewController;
class ProgressPanelWindowController;
class FormTemplateReader;
class BentoTemplateImporter;
namespace docstore {
class Database;
}
namespace qv {
class ContactStore;
class IdleTimer;
class Progress;
}

// The window of one open document: a toolbar, a three-pane split view (forms sidebar, right
// content, inspector pane), a small sync status area and, while an encrypted store waits for
// its password, a lock view covering everything.
//
// The controller is the window's hub. It registers the document's window settings, observes
// the notifications the sidebar, the document, sync and scripts post (each filtered on its own
// sidebar, document or itself, so open documents never hear each other), reports sync
// progress, runs the toolbar search and keeps the toolbar usable around sheets. Closing the
// window commits the field being edited, tears the window down and closes the document.
//
// Its implementation is split by concern: MainWindowController.cpp (building the window and
// the observers), +Toolbar.cpp (search and enabled states), +Sync.cpp (sync status),
// +Closing.cpp (teardown and a second window). Main thread only.
class QVScript;

class MainWindowController : public DocumentWindow
{
    Q_OBJECT
public:
    explicit MainWindowController(const std::shared_ptr<QVDatabaseDocument>& document);
    ~MainWindowController() override;

    std::shared_ptr<QVDatabaseDocument> databaseDocument() const override { return m_document.lock(); }
    QVResponder* nextResponder() const override;
    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

    // The widget shown in the window's content area (the split view, or the lock view).
    QWidget* contentView() const;
    bool isShowingLockedView() const;

    // --- State shared with the workspace, the inspectors and the lock ---
    std::shared_ptr<QVSelection> selection() const override { return m_selection; }
    void setSelection(const std::shared_ptr<QVSelection>& selection) { m_selection = selection; }
    SourceListViewController* sourceListViewController() const;
    void viewRecordWithID(const QString& recordID, const QString& formID) override;
    QVSplitView* mainSplitView() const { return m_mainSplitView; }
    QWidget* leftPaneView() const { return m_leftPaneView; }
    QWidget* rightContentView() const { return m_rightContentView; }
    QWidget* inspectorPaneView() const { return m_inspectorPaneView; }
    QWidget* noSelectionView() const { return m_noSelectionView; }
    QTabBar* viewSwitcher() const { return m_viewSwitcher; }
    QLineEdit* searchField() const { return m_searchField; }
    QToolButton* searchButton() const { return m_searchButton; }
    QToolButton* formsListButton() const { return m_formsListButton; }
    QToolButton* formInspectorButton() const { return m_formInspectorButton; }
    QToolButton* layoutInspectorButton() const { return m_layoutInspectorButton; }
    QToolButton* lockAppToolbarButton() const { return m_lockButton; }
    QToolButton* iCloudButton() const { return m_iCloudButton; }
    bool appIsLocked() const { return m_appIsLocked; }
    void setAppIsLocked(bool locked) { m_appIsLocked = locked; }
    bool leftViewCollapsed() const { return m_leftViewCollapsed; }
    double previousDividerPosition() const { return m_previousDividerPosition; }
    QDateTime databaseFileModificationDate() const { return m_databaseFileModificationDate; }

    // The document's window settings: registered where missing, then saved.
    void setupDefaults();
    // The title for the document's display name, with the selected search's or form's name.
    QString windowTitleForDocumentDisplayName(const QString& displayName) const;
    void accentColourDidChange();

    // --- Handlers that later screens plug in. The window registers an observer for each name
    // of its table when it loads; a name without a handler is heard and ignored. ---
    using Handler = std::function<void(MainWindowController&, const qv::Notification&)>;
    static void setNotificationHandler(const QString& name, Handler handler);
    // Shows the lock view (animated or not); the default covers the window with a notice.
    using LockViewHook = std::function<void(MainWindowController&, bool animate)>;
    static void setShowMasterKeyEntryViewHook(LockViewHook hook);
    void showMasterKeyEntryView(bool animate);
    // Installs the sidebar and the inspectors once the store is open (also after unlocking).
    void installSidebar();

    // --- Toolbar (+Toolbar.cpp) ---
    void searchDatabase();
    void searchButtonAction();
    QString previousSearchTerm() const { return m_previousSearchTerm; }
    // Applies the enabled states that follow `event` to the toolbar's controls.
    void applyToolbarEvent(MainWindowToolbarEvent event);
    MainWindowToolbarState toolbarState() const { return m_toolbarState; }
    void windowWillBeginSheet();
    void windowDidEndSheet();
    // Syncs now, or with sync off for the document opens its sync settings.
    void syncButtonAction();
    void updateSyncButtonTip();

    // --- Sync status (+Sync.cpp) ---
    void syncSending(const qv::Notification& note);
    void syncReceiving(const qv::Notification& note);
    void syncRecordsProcessing(const qv::Notification& note);
    void syncEnded(const qv::Notification& note);
    void syncFailed(const qv::Notification& note);
    QString syncMessage() const;
    bool isSyncStatusVisible() const;
    bool isSyncSpinnerTurning() const;

    // --- Closing and a second window (+Closing.cpp) ---
    void windowCleanup();
    // Opens a second document object and window on the same package; a failure is shown.
    void newWindow();
    // The steps of windowCleanup in the order they ran (for tests).
    QStringList cleanupLog() const { return m_cleanupLog; }

    // --- Right content and view modes (+RightContent.cpp) ---
    // The view modes' stored texts: "single", "multi", "calendar", "map", "photo". Any other
    // text, like a missing one, reads as the single-column list.
    // The size a document window opens at on a screen whose free area is `free`.
    static QSize initialWindowSize(const QSize& free);
    // The frame a new document window of `frameSize` (at least `minimumFrame`) takes when
    // `lastFrame` is the newest document window's: a step down and right, inside `available`.
    static QRect cascadedFrame(const QRect& lastFrame, const QSize& frameSize,
                               const QSize& minimumFrame, const QRect& available);
    static int viewModeForStoredText(const QString& text);
    static QString storedTextForViewMode(int mode);
    SelectedFormSplitViewController* selectedFormSplitViewController() const;
    void selectionWillChange(const qv::Notification& note);
    void handleNoFormSelected(const qv::Notification& note);
    void chooseRightControllerBasedOnSelection();
    void createSplitViewController();
    void switchRightContentViewFromController(SelectedFormSplitViewController* controller);
    // Applies the view switcher's segment (its action).
    void switchViews();
    void selectSingleColumnListView();
    void selectMultiColumnListView();
    void selectCalendarView();
    void selectMapView();
    void selectPhotoGridView();
    // Opens the multi-column list's column choices.
    void showListColumns();
    void performFindPanelAction();
    void findForm();
    void addLayout();
    // Drops the workspace: its observers, panes and view go at once, the object later.
    void discardWorkspace();
    // The application's columns menu item: enabled with the stacked arrangement.
    bool isColumnsMenuItemEnabled() const { return m_columnsMenuItemEnabled; }
    bool didRequestMasterKey() const { return m_didRequestMasterKey; }
    void setDidRequestMasterKey(bool v) { m_didRequestMasterKey = v; }

    // --- Split view panes and inspectors (+Panes.cpp) ---
    void setupTabs();
    QStackedWidget* inspectorTabView() const { return m_inspectorTabView; }
    QString selectedInspectorTab() const;
    void showFormInspector();
    void expandInspector();
    void collapseInspector();
    void handleInspectorExpandOrCollapse();
    void handleEditForm();
    void selectFormInspectorTab();
    void handleShowLayoutInspector();
    void selectLayoutInspectorTab();
    void handleExpandOrCollapse();
    void splitViewDidResizeSubviews();
    void dividerLineDidFinishDragging();
    static double constrainSplitPosition(double proposed);
    bool canCollapseSubview(int index) const { return index != 1; }
    bool shouldHideDividerAtIndex(int index) const { return index == 1; }
    // The inspectors other folders provide, by tab identifier ("form-tab"): made once when the
    // window sets up its inspector tabs (given the document, its view loaded, then the window's
    // selection), owned by the window and released at its cleanup. A tab without a factory
    // shows a placeholder.
    using InspectorFactory = std::function<QVBaseViewController*(DocumentWindow&)>;
    static void setInspectorFactory(const QString& tab, InspectorFactory factory);
    static bool hasInspectorFactory(const QString& tab);
    QVBaseViewController* formInspectorController() const;
    bool inspectorViewCollapsed() const { return m_inspectorViewCollapsed; }
    // The inspector pane's width while it shows; remembered for expanding it again.
    double inspectorWidth() const { return m_inspectorWidth; }

    // --- Menu commands and validation (+Commands.cpp, +Validation.cpp) ---
    // The window's state as the validation reads it (the top of the document's stack).
    MainWindowValidationState validationState() const;
    // Fills what other screens own (console log, grid columns, record editing) into the state.
    using ValidationStateHook = std::function<void(const MainWindowController&, MainWindowValidationState&)>;
    static void setValidationStateHook(ValidationStateHook hook);
    // Performs a window command; false when `id` is not one the window performs itself.
    bool performWindowCommand(const QString& id, int tag = 0);
    // "quorvelz://record/view/<document>/<form>/<record>" as text and as a URL; null without a
    // selected record.
    QMimeData* recordLinkMimeData() const;
    void copyRecordLink();
    // Commits the field being edited by clearing the window's focus.
    void endEditing();
    // Sheets other screens provide, made fresh by each command: "PreferencesWindow" (panel
    // "", "categories", "lists" or "security"), "ImportFileWindow", "DataRecoveryWindow". A
    // command whose sheet has no factory is not offered.
    using SheetFactory = std::function<QDialog*(DocumentWindow&, const QString& panel)>;
    static void setSheetFactory(const QString& sheet, SheetFactory factory);
    static bool hasSheetFactory(const QString& sheet);
    QDialog* prefsWindow() const;
    QDialog* importFileWindowController() const;
    QDialog* recoveryWindowController() const;
    bool layoutInspectorVisible() const;
    void toggleSnapToGrid();
    void toggleSnapToOthers();
    void toggleToolbarShown();
    bool isToolbarShown() const;

    // --- Toolbar items and the Forms menu (+Toolbar.cpp, +FormsMenu.cpp) ---
    // The toolbar's item identifiers as shown, from the application defaults.
    QStringList toolbarItemIdentifiers() const;
    // Places the toolbar's items again from the application defaults.
    void layoutToolbarItems();
    // The small dialog that shows, hides and orders the toolbar's items (not yet shown).
    QDialog* makeCustomizeToolbarDialog();
    void customizeToolbar();
    QToolBar* toolbar() const { return m_toolbar; }
    // Rebuilds `menu`: its first six items, then each category and its forms.
    void updateFormsMenu(QMenu* menu);
    QList<QAction*> formsMenuItems() const;
    void selectFormFromMenu(QAction* item);
    QMenu* formsMenu() const;

    // --- The Scripts menu (+ScriptsMenu.cpp) ---
    // Rebuilds `menu`: its fixed items, then one item per script of the selected form.
    void updateScriptsMenu(QMenu* menu);
    QMenu* scriptsMenu() const;
    QList<QAction*> scriptMenuItems() const;
    // The action of a script's item: asks first when the script says so, then runs it.
    void runScriptFromMenu(QAction* item);
    // Runs `script` against the window's selected record, form and saved search.
    void runScript(const std::shared_ptr<QVScript>& script);

    // --- Contacts import (+Contacts.cpp) ---
    // Asks the contacts store for access, then (granted) whether to import, then copies every
    // contact into the document's Contacts form and refreshes the lists.
    void importContacts();
    void confirmImportContacts(const std::shared_ptr<qv::ContactStore>& store, bool granted);
    void performImportContacts(const std::shared_ptr<qv::ContactStore>& store);

    // --- Template imports and the progress sheet (+Templates.cpp) ---
    void importFormTemplate();
    void performImportFormTemplate(const QUrl& url);
    void handleImportTemplate(const qv::Notification& note);
    // For a path whose name ends in "qvf" (any case): imports it and returns true.
    bool applicationOpenFile(const QString& path);
    void importBentoTemplate();
    void performImportBentoTemplate(const QUrl& url);
    void handleImportBentoTemplate(const qv::Notification& note);
    void didSuccessfullyImportBentoFile(const QString& formID);
    void didFailToImportBentoFile(const QVError& error);
    void didCancelProgress();
    void displayProgressSheet(const qv::Notification& note);
    void dismissProgressSheet(const qv::Notification& note);
    ProgressPanelWindowController* progressPanelWindowController() const;
    bool isImportingBentoTemplate() const;
    // The readers of the two template kinds; tests and the import subsystem install theirs.
    static void setFormTemplateReader(std::shared_ptr<FormTemplateReader> reader);
    static std::shared_ptr<FormTemplateReader> formTemplateReader();
    using BentoImporterFactory = std::function<std::shared_ptr<BentoTemplateImporter>()>;
    static void setBentoImporterFactory(BentoImporterFactory factory);
    static bool hasBentoImporter();
    // Replaces the save that writes an imported form template's record (tests inject
    // failures); an empty function restores the real one.
    using SaveFunction = std::function<bool(const std::shared_ptr<docstore::Database>&, QVError*)>;
    static void setSaveFunctionForTesting(SaveFunction save);

    // --- Record archives (+Archives.cpp) ---
    // Asks where to write the selected form (or saved search) as a ".qvarc" file, then writes
    // it there with the progress sheet.
    void exportToArchive();
    // Writes the selected form (or saved search) to `url` (the export sheet's archive format).
    void exportArchiveToURL(const QUrl& url) override;
    void endLayoutDesign() override;
    // Asks for one or more ".qvarc" files and imports them in turn, each in its own
    // transaction; then reloads the document and posts QVImportCompleteNotification once.
    void importFromArchive();
    // Imports a file the system handed to the application.
    void importArchiveFromURL(const QUrl& url);
    // True from the start of an archive job until its outcome has been shown.
    bool isRunningArchiveJob() const { return bool(m_archiveProgress); }

    // --- Backups (+Backup.cpp) ---
    // Zips the document package into `target` with a progress sheet on `sheetWindow`;
    // `completion` gets the outcome on the main thread. Called on the main thread; only the zip
    // runs in the background. The backups subsystem replaces the default through the hook.
    using BackupCompletion = std::function<void(bool ok)>;
    using StartBackupHook = std::function<void(MainWindowController&, const QUrl& target,
                                               QWidget* sheetWindow, BackupCompletion completion)>;
    static void setStartBackupHook(StartBackupHook hook);
    void startBackup(const QUrl& target, QWidget* sheetWindow, BackupCompletion completion);
    // Backs the document up into its backups folder (the default one when none is set or the
    // chosen one is gone). No rotation.
    void backupNow();
    // Backs the document up to a file the user names in a save panel. Its sync stops for the
    // backup; once the zip has ended, the window closes and the package opens again, as a
    // fresh document whose sync starts anew.
    void backup();
    // Closes the document and its window, then opens the package again on the next turn; a
    // package that cannot be opened again is named in an alert.
    void closeAndReopenDocument();
    // At quit, on the backup queue's thread: backs `document` up when it asks for it and has
    // changed since its window opened, then rotates out its oldest backups; returns when done.
    static void backupOnQuit(const std::shared_ptr<QVDatabaseDocument>& document);
    // The main thread's part of backupOnQuit; `done` runs once the backup and rotation ended.
    void startBackupAtQuit(std::function<void()> done);
    // True while a backup started from this window runs.
    bool isBackingUp() const { return m_backupsRunning > 0; }
    ProgressPanelWindowController* backupSheet() const { return m_backupSheet.get(); }

    // --- Lock (+Lock.cpp) ---
    MasterKeyEntryViewController* masterKeyEntryViewController() const;
    void didEnterEncryptionKey(bool valid);
    void handleAppIsLocked(const qv::Notification& note);
    void lockButtonAction();
    void lockNow();
    void udateTimerFromAutoLockChanges();
    void startAutoLockTimer();
    void stopAutoLockTimer();
    qv::IdleTimer* idleTimer() const;
    int autoLockMinutes() const { return m_autoLockMinutes; }

protected:
    QVWindow* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;
    void windowDidBecomeKey() override;

private:
    void placeBesideOtherDocumentWindows(QWidget* window);
    void buildToolbar(QVWindow* window);
    void buildSyncStatus(QToolBar* toolbar);
    void registerObservers();
    void restoreSidebarDivider();
    void resetSyncStatus();
    void showSyncActivity();
    void setToolbarControlsEnabled(const MainWindowToolbarState& state);

    std::weak_ptr<QVDatabaseDocument> m_document;
    std::shared_ptr<QVSelection> m_selection;
    QPointer<SourceListViewController> m_sourceList;
    QStackedWidget* m_content = nullptr;
    QWidget* m_mainView = nullptr;
    QLabel* m_locked = nullptr;
    QVSplitView* m_mainSplitView = nullptr;
    QWidget* m_leftPaneView = nullptr;
    QWidget* m_rightContentView = nullptr;
    QWidget* m_inspectorPaneView = nullptr;
    QWidget* m_noSelectionView = nullptr;
    QLabel* m_noSelectionImage = nullptr;
    QLabel* m_noSelectionTitle = nullptr;
    QLabel* m_noSelectionSubtitle = nullptr;
    QToolBar* m_toolbar = nullptr;
    QTabBar* m_viewSwitcher = nullptr;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_searchButton = nullptr;
    QToolButton* m_formsListButton = nullptr;
    QToolButton* m_formInspectorButton = nullptr;
    QToolButton* m_layoutInspectorButton = nullptr;
    QToolButton* m_lockButton = nullptr;
    QToolButton* m_iCloudButton = nullptr;
    QToolButton* m_pickListsButton = nullptr;
    QToolButton* m_categoriesButton = nullptr;
    QWidget* m_syncSpinnerContainer = nullptr;
    QAction* m_syncSpinnerAction = nullptr; // shows and hides the container in the toolbar
    QVRotatingImageView* m_syncSpinner = nullptr;
    QLabel* m_syncMessages = nullptr;
    // The failure last shown in an alert; the same one again (a quiet retry failing the same
    // way) is not shown again until a sync gets through.
    QString m_lastToldSyncFailure;
    MainWindowToolbarState m_toolbarState;
    QString m_previousSearchTerm;
    QDateTime m_databaseFileModificationDate;
    // The store's last sequence number when this window first saw it open (-1 before): what
    // the backup at quit compares with to tell whether the document changed.
    qlonglong m_databaseSequenceAtLoad = -1;
    void noteDatabaseSequenceAtLoad();
    QStringList m_cleanupLog;
    double m_previousDividerPosition = 270;
    bool m_leftViewCollapsed = false;
    bool m_appIsLocked = false;
    bool m_startedDatabase = false;
    bool m_sidebarInstalled = false;
    bool m_cleanedUp = false;

    // --- Workspace, inspectors and lock (other files add their state below) ---
    void setupRightContentAndPanes();
    void setupPanesOfSplitView();
    bool validateRightContentCommand(const QString& id, CommandState& state);
    bool performRightContentCommand(const QString& id);
    void setViewSwitcherSegment(int segment);
    QPointer<SelectedFormSplitViewController> m_selectedFormSplitViewController;
    QStackedWidget* m_inspectorTabView = nullptr;
    QPointer<QVBaseViewController> m_formInspectorController;
    double m_inspectorWidth = 320;
    bool m_inspectorViewCollapsed = false;
    bool m_didRequestMasterKey = false;
    bool m_columnsMenuItemEnabled = false;

    // Menu commands, toolbar items, the Forms menu, templates and the lock.
    void presentSheet(const QString& sheet, const QString& panel, QPointer<QDialog>& slot);
    void setupCommandObservers();
    // Scripts' alerts and prompts (+ScriptAlerts.cpp).
    void setupScriptAlertHandlers();
    void showScriptAlert(const qv::Notification& note);
    void showScriptPrompt(const qv::Notification& note);
    void setupFormsMenu(QVWindow* window);
    void setupScriptsMenu(QVWindow* window);
    void setupLockView(bool animate);
    void relockAfterClose();
    void cancelBentoImport(bool wait);
    QPointer<QDialog> m_prefsWindow;
    QPointer<QDialog> m_importFileWindowController;
    QPointer<QDialog> m_recoveryWindowController;
    QHash<QString, QAction*> m_toolbarItemActions;
    QList<QPointer<QAction>> m_formsMenuItems;
    QPointer<QMenu> m_formsMenu;
    QList<QPointer<QAction>> m_scriptMenuItems;
    QPointer<QMenu> m_scriptsMenu;
    std::unique_ptr<ProgressPanelWindowController> m_progressPanelWindowController;
    std::shared_ptr<ProgressPanelWindowController> m_backupSheet;
    int m_backupsRunning = 0;
    std::shared_ptr<class ProgressPanelDelegate> m_progressDelegate;
    std::shared_ptr<BentoTemplateImporter> m_bentoImporter;
    // The running archive job's progress, and the sheet's labels following it.
    void beginArchiveSheet(const std::shared_ptr<qv::Progress>& progress, const QString& description);
    void endArchiveSheet();
    void importArchives(const QList<QUrl>& urls, bool refreshAfterwards);
    std::shared_ptr<qv::Progress> m_archiveProgress;
    QMetaObject::Connection m_archiveLabels;
    // The shown form's and saved search's renames, which the window's title follows.
    QList<QMetaObject::Connection> m_titleSources;
    void updateWindowTitle();
    QPointer<MasterKeyEntryViewController> m_masterKeyEntryViewController;
    std::unique_ptr<qv::IdleTimer> m_idleTimer;
    int m_autoLockMinutes = 0;
};
