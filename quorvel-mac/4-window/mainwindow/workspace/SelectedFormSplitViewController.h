#pragma once

#include "base/QVBaseViewController.h"
#include "base/QVResponder.h"
#include "foundation/NotificationCenter.h"
#include "base/WorkspacePanes.h"
#include "widgets/CWColorWellDelegate.h"
#include "widgets/QVTabBar.h"

#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>

#include <memory>

class CWColorWell;
class QComboBox;
class QLabel;
class QProgressBar;
class QSplitter;
class QToolButton;
class QVForm;
class QVFormLayout;
class QVSelection;
class WorkspaceSearchController;
class QVUserDefaults;



// The workspace of the selected form or saved search: a two-pane split view with the records
// in the chosen view mode (the list pane) and the selected record (the record pane, shown by
// the default record editor or through a custom layout chosen by tab). Around the panes it
// carries the record navigator, the favourite button, the record colour well, the empty-pane
// view, the zoom pop-up, the sync status area, the console button and the layout tabs.
//
// The main window makes one workspace per view mode and selection arrangement and replaces it
// only when the mode changes; a new selection in the same mode arrives through
// "QVFormSelectionDidChangeNotification". The panes come from WorkspacePanes.
//
// The implementation is split by concern: SelectedFormSplitViewController.cpp (building the
// view, observers, teardown), +Dividers.cpp (the list/record divider), +Selection.cpp (record
// selection, navigator, favourites, colour, zoom), +Status.cpp (sync status, console) and
// +LayoutTabs.cpp (the layout tabs and designer commands). Main thread only.
class SelectedFormSplitViewController : public QVBaseViewController,
                                        public QVResponder,
                                        public QVTabBarDelegate,
                                        public CWColorWellDelegate
{
    Q_OBJECT
public:
    // The two arrangements; the names are part of the stored divider keys.
    static inline const QString sideBySideInterfaceFile = QStringLiteral("SelectedFormSplitView");
    static inline const QString stackedInterfaceFile =
        QStringLiteral("SelectedFormHorizontalSplitView");
    static inline const QString favouritesFormID = QStringLiteral("-favourites-");
    static inline const QString alertsFormID = QStringLiteral("-alerts-");

    // `interfaceFile` is one of the two names above; anything else means side by side.
    explicit SelectedFormSplitViewController(const QString& interfaceFile,
                                             QObject* parent = nullptr);
    ~SelectedFormSplitViewController() override;

    QString interfaceFile() const { return m_interfaceFile; }
    bool isStacked() const { return m_interfaceFile == stackedInterfaceFile; }

    // The window controller that owns this workspace: the object of window notifications.
    // Without one, the document's main window controller.
    QObject* windowController() const;
    void setWindowController(QObject* controller) { m_windowController = controller; }

    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    // Follows the new selection's record count (the navigator label) instead of the old one's.
    void setSelection(const std::shared_ptr<QVSelection>& selection);
    QWidget* searchButton() const { return m_searchButton; }
    void setSearchButton(QWidget* button) { m_searchButton = button; }

    // View mode flags; set before the view loads.
    bool showCalendarView() const { return m_showCalendarView; }
    void setShowCalendarView(bool v) { m_showCalendarView = v; }
    bool showMapView() const { return m_showMapView; }
    void setShowMapView(bool v) { m_showMapView = v; }
    bool showPhotoGridView() const { return m_showPhotoGridView; }
    void setShowPhotoGridView(bool v) { m_showPhotoGridView = v; }
    // The mode the flags and arrangement stand for.
    QVViewMode viewMode() const;

    // Removes observers, releases the list and record panes, and takes the view out of its
    // parent. Called by the main window before it drops the workspace; safe more than once.
    void discard();

    // The scope bar, rule editor and edit-search bar of this workspace (made when the view
    // loads).
    WorkspaceSearchController* workspaceSearch() const { return m_search; }

    // --- Panes ---
    WorkspaceListPane* formEntryListViewController() const { return m_listPane.get(); }
    WorkspaceRecordPane* recordEditViewController() const { return m_recordPane.get(); }
    WorkspaceLayoutPane* layoutViewController() const { return m_layoutPane.get(); }
    QSplitter* theSplitView() const { return m_splitView; }
    QWidget* leftContentView() const { return m_leftContentView; }
    QWidget* rightContentView() const { return m_rightContentView; }
    bool isRecordsListViewShowingColumnView() const { return m_isRecordsListViewShowingColumnView; }

    // --- Divider (+Dividers.cpp) ---
    // "form-divider-position-" alone with "global-dividers" on, else followed by the form's
    // identifier and the interface file; empty without a form.
    QString dividerKey() const;
    double previousDividerPosition() const { return m_previousDividerPosition; }
    void setupDividerPosition();
    void dividerLineDidFinishDragging();
    double positionOfDivider() const;
    void setPositionOfDivider(double position);
    static double constrainSplitPosition(double proposed);
    bool canCollapseSubview(int index) const;
    bool shouldCollapseSubviewForDoubleClick(int index) const;
    QRectF additionalEffectiveRectOfDivider() const;
    void collapseOrExpandView();
    void handleSplitViewExpandOrCollapse();
    void handleSplitViewExpand();
    void handleSplitViewCollapse();
    void expandSourceList();
    // How many deferred divider steps have run in this process (diagnostics and tests).
    static int deferredDividerSteps() { return s_deferredDividerSteps; }
    QToolButton* collapseExpandButton() const { return m_collapseExpandButton; }
    QToolButton* expandSourceListButton() const { return m_expandSourceListButton; }

    // --- Record selection (+Selection.cpp) ---
    void handleFormChanged(const qv::Notification& note);
    void formEntrySelected(const qv::Notification& note);
    void noRecordSelected(const qv::Notification& note);
    void showBackButton();
    void backOneForm();
    // 0 previous, 1 the label, 2 next.
    void recordNavigatorAction(int segment);
    void updateRecordNavigator();
    QString navigatorLabel() const;
    void favouriteAction();
    void toggleFavouriteButtonImage();
    void zoomView(int index);
    QList<double> zoomLevels() const { return m_zoomLevels; }
    // The palette entry at column and row (0 to 5).
    QColor colorAtColumnRow(int column, int row) const;
    void colorWellAction(const QColor& colour);
    // The record colour well's palette: the shared 6 x 6 colours.
    unsigned numberOfRowsInColorWell(CWColorWell*) override { return 6; }
    unsigned numberOfColumnsInColorWell(CWColorWell*) override { return 6; }
    QColor colorAtColumn(CWColorWell* well, unsigned column, unsigned row) override;
    CWColorWell* colorWell() const { return m_colorWell; }
    bool isShowingNoRecordsView() const;
    QString recordCountText() const;
    QString noSelectionSubtitleText() const;
    bool isColorWellVisible() const;
    bool isFormBackButtonVisible() const;
    QToolButton* favouriteButton() const { return m_favouriteButton; }
    bool isFavouriteTagVisible() const;
    QComboBox* zoomLevelsButton() const { return m_zoomLevelsButton; }

    // --- Sync status and console (+Status.cpp) ---
    void syncSending(const qv::Notification& note);
    void syncReceiving(const qv::Notification& note);
    void syncProgress(const qv::Notification& note);
    void syncRecordsProcessing(const qv::Notification& note);
    void syncEnded(const qv::Notification& note);
    // A cycle that failed ends its progress too, and says so ("Sync failed", the reason as its tip).
    void syncFailed(const qv::Notification& note);
    void updateSyncStatusPopup();
    void selectSyncMessage(int index);
    QString syncMessage() const;
    QComboBox* syncDoneMessagesPopup() const { return m_syncDoneMessagesPopup; }
    bool isSyncProgressVisible() const;
    void showConsoleLog();
    void handleCloseConsole();
    QWidget* consoleWindow() const { return m_consoleWindow; }
    // Makes the console window. The script-editing folder installs it; until then the console
    // command and button are disabled with their reason (UnavailableCommands).
    using ConsoleFactory = std::function<QWidget*(const std::shared_ptr<QVDatabaseDocument>&)>;
    static void setConsoleFactory(ConsoleFactory factory);
    static bool hasConsoleFactory();

    // --- Layout tabs (+LayoutTabs.cpp) ---
    QVTabBar* tabBar() const { return m_tabBar; }
    void addDefaultTabs();
    void addNewTabWithTitle(const QString& title);
    void selectDefaultLayout();
    void selectLayout(const std::shared_ptr<QVFormLayout>& layout);
    // Tells the window's layout inspector again which layout the pane shows (none when it
    // shows records without one): an inspector made or shown after the layout was selected
    // learns it here.
    void announceSelectedLayout();
    std::shared_ptr<QVFormLayout> layoutOfTab(int index) const;
    void addLayout();
    void addNewTab();
    void duplicateLayout();
    // The tab at `tabIndex`, or the selected one when negative.
    void deleteLayout(int tabIndex = -1);
    void editLayout();
    void toggleTextInspector();
    void toggleRulers();
    void toggleSnapToGrid();
    void toggleTabOrders();
    void toggleCalculations();
    void nextLayout();
    void previousLayout();
    void handleEditLayout();
    bool validateUserInterfaceItem(const QString& action, CommandState& state);

    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

    // QVTabBarDelegate
    bool shouldCloseTab(QVTabBar* bar, int index) override;
    bool disableTabClose(QVTabBar* bar, int index) override;
    void didMoveTab(QVTabBar* bar, int from, int to) override;
    bool shouldDragTab(QVTabBar* bar, int index) override;
    bool validateDrop(QVTabBar* bar, int proposedIndex) override;
    void didSelectTab(QVTabBar* bar, int index) override;
    void addNewTabToTabView(QVTabBar* bar) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void buildListPane();
    void buildSearch();
    void registerObservers();
    // Stops following the record count and hearing notifications, deletes the search and
    // leaves the tab bar without a delegate: the first step of going away.
    void stopObserving();
    void applyBackButton();
    void setNavigatorLabel(const QString& text);
    void setNoRecordsImage(const QImage& image);
    std::shared_ptr<QVUserDefaults> defaults() const;
    std::shared_ptr<QVForm> selectedForm() const;
    WorkspacePaneContext paneContext() const;
    bool layoutInspectorVisible() const;
    void reportError(const QString& message, const QString& detail);
    QWidget* alertParent() const;
    void placeInRecordPane(QWidget* view);
    void installSplitterHooks();
    // Adds the tab of `layout`, whose title follows the layout's name from then on.
    int addLayoutTab(const std::shared_ptr<QVFormLayout>& layout);

    QString m_interfaceFile;
    QPointer<QObject> m_windowController;
    std::shared_ptr<QVSelection> m_selection;
    // The selection the list pane was made with, until the first announcement of it.
    std::shared_ptr<QVSelection> m_listBuiltForSelection;
    QMetaObject::Connection m_recordCountConnection;
    // One per layout tab: its title follows its layout's name.
    QList<QMetaObject::Connection> m_layoutNameConnections;
    QPointer<QWidget> m_searchButton;
    bool m_showCalendarView = false;
    bool m_showMapView = false;
    bool m_showPhotoGridView = false;
    bool m_discarded = false;

    std::shared_ptr<WorkspaceListPane> m_listPane;
    WorkspaceSearchController* m_search = nullptr; // a child; gone with discard()
    std::shared_ptr<WorkspaceRecordPane> m_recordPane;
    std::shared_ptr<WorkspaceLayoutPane> m_layoutPane;

    QList<double> m_zoomLevels;
    QMap<QString, QColor> m_colors;
    double m_previousDividerPosition = 0;
    static inline int s_deferredDividerSteps = 0;
    std::shared_ptr<QVForm> m_previousSelectedForm;
    QString m_previousLayoutID;
    bool m_wentBackOneForm = false;
    bool m_isRecordsListViewShowingColumnView = false;
    bool m_isAddingDefaultTabs = false;
    bool m_showingNoRecordsView = false;

    // Outlets.
    QSplitter* m_splitView = nullptr;
    QWidget* m_leftContentView = nullptr;
    QWidget* m_rightContentView = nullptr;
    QWidget* m_recordArea = nullptr;
    QWidget* m_noRecordsView = nullptr;
    QLabel* m_noSelectionImage = nullptr;
    QLabel* m_recordCountLabel = nullptr;
    QLabel* m_noSelectionSubtitle = nullptr;
    QWidget* m_recordNavigator = nullptr;
    QToolButton* m_previousRecordButton = nullptr;
    QToolButton* m_recordPositionLabel = nullptr;
    QToolButton* m_nextRecordButton = nullptr;
    QToolButton* m_favouriteButton = nullptr;
    QLabel* m_favouriteTag = nullptr;
    CWColorWell* m_colorWell = nullptr;
    QToolButton* m_collapseExpandButton = nullptr;
    QToolButton* m_expandSourceListButton = nullptr;
    QToolButton* m_formBackButton = nullptr;
    QVTabBar* m_tabBar = nullptr;
    QWidget* m_tabStrip = nullptr;
    QWidget* m_layoutButtonsView = nullptr;
    QToolButton* m_addLayoutButton = nullptr;
    QToolButton* m_deleteLayoutButton = nullptr;
    QToolButton* m_editLayoutButton = nullptr;
    QToolButton* m_toggleTextInspectorButton = nullptr;
    QToolButton* m_toggleRulersButton = nullptr;
    QToolButton* m_toggleSnapToGridButton = nullptr;
    QToolButton* m_toggleTabOrdersButton = nullptr;
    QWidget* m_toolsBoxView = nullptr;
    QComboBox* m_zoomLevelsButton = nullptr;
    QWidget* m_syncSpinnerContainerView = nullptr;
    QProgressBar* m_syncProgressIndicator = nullptr;
    class QVRotatingImageView* m_syncSpinner = nullptr;
    QLabel* m_syncMessagesTextField = nullptr;
    QLabel* m_syncMessagesAltTextField = nullptr;
    QComboBox* m_syncDoneMessagesPopup = nullptr;
    QToolButton* m_consoleLogButton = nullptr;
    QPointer<QWidget> m_consoleWindow;

    friend class SelectedFormSplitViewHooks;
};
