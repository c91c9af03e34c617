/*
 * Keeps the right side of the main window in step with the selected form and the view mode. A new
 * selection or a click on the view switcher settles the mode, throws the workspace away if its
 * mode no longer fits, builds one if none is left, and then puts its view in place and announces
 * the selection. The mode is stored per form in the document's defaults as text, while the
 * switcher's index is the mode in use. Menu commands are checked and run here first, and ids not
 * known here go on to the workspace.
 */
#include "mainwindow/MainWindowController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "foundation/Localization.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "base/WorkspaceNotifications.h"
#include "base/WorkspacePanes.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "recordlist/FormEntryListViewController.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>


namespace MWN = QVMainWindowNotifications;
namespace WSN = QVWorkspaceNotifications;

namespace {

// The form's document ID is appended, so each form remembers its own mode: a form with ID f1 uses
// selected-view-f1.
const QString kSelectedViewPrefix = QStringLiteral("selected-view-");

bool isPseudoForm(const std::shared_ptr<QVForm>& form)
{
    return form && (form->documentID() == SelectedFormSplitViewController::favouritesFormID
                    || form->documentID() == SelectedFormSplitViewController::alertsFormID);
}

} // namespace

// The position in the list is the mode number and also the switcher's index, so the order must not
// change: "map" gives 3. Text that is empty or not in the list gives 0, the single column.
int MainWindowController::viewModeForStoredText(const QString& text)
{
    static const QStringList texts{QStringLiteral("single"), QStringLiteral("multi"),
                                   QStringLiteral("calendar"), QStringLiteral("map"),
                                   QStringLiteral("photo")};
    const qsizetype index = texts.indexOf(text);
    return index < 0 ? 0 : int(index);
}

// The way back from viewModeForStoredText: 3 gives "map", which reads as 3 again. Mode 1 has no
// case of its own and comes out of the default as "multi".
QString MainWindowController::storedTextForViewMode(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("single");
    case 2: return QStringLiteral("calendar");
    case 3: return QStringLiteral("map");
    case 4: return QStringLiteral("photo");
    default: return QStringLiteral("multi");
    }
}

SelectedFormSplitViewController* MainWindowController::selectedFormSplitViewController() const
{
    return m_selectedFormSplitViewController.data();
}

void MainWindowController::setupRightContentAndPanes()
{
    // The handlers of the window's notification table that this part answers. The table is
    // shared by every window; installing them again with each window keeps them in place even
    // after something replaced them in between.
    setNotificationHandler(MWN::formSelectionWillChange,
                           [](MainWindowController& w, const qv::Notification& n) { w.selectionWillChange(n); });
    // The handlers capture nothing and get the window as an argument, because one table serves all
    // windows. A captured this would tie the entry to the window that installed it last.
    setNotificationHandler(MWN::noFormSelected,
                           [](MainWindowController& w, const qv::Notification& n) { w.handleNoFormSelected(n); });
    setNotificationHandler(MWN::expandOrCollapseMainSplitView,
                           [](MainWindowController& w, const qv::Notification&) { w.handleExpandOrCollapse(); });
    setNotificationHandler(MWN::addForm,
                           [](MainWindowController& w, const qv::Notification&) { w.handleEditForm(); });
    setNotificationHandler(MWN::showLayoutInspector,
                           [](MainWindowController& w, const qv::Notification&) { w.handleShowLayoutInspector(); });

    connect(m_viewSwitcher, &QTabBar::currentChanged, this, [this](int) { switchViews(); });
    connect(m_formInspectorButton, &QToolButton::clicked, this, [this] { selectFormInspectorTab(); });
    connect(m_layoutInspectorButton, &QToolButton::clicked, this, [this] { selectLayoutInspectorTab(); });
    setupPanesOfSplitView();
}

// QTabBar emits currentChanged for changes made from code too, and that signal is connected to
// switchViews. Blocking it lets callers move the switcher first and decide themselves whether the
// workspace is rebuilt.
void MainWindowController::setViewSwitcherSegment(int segment)
{
    const QSignalBlocker blocker(m_viewSwitcher);
    m_viewSwitcher->setCurrentIndex(segment);
}

// --- A new selection ---

void MainWindowController::selectionWillChange(const qv::Notification& note)
{
    Q_UNUSED(note);
    const auto document = m_document.lock();
    if (!document)
        return;
    // 1.
    m_selection = document->selectionStack()->lastObject();
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;

    // 2.
    m_searchField->clear();
    m_searchField->setPlaceholderText(qv::localized("Search"));
    if (const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
        search && !search->searchTerm().isEmpty())
        m_searchField->setText(search->searchTerm());

    // 3. One reading of the stored mode everywhere.
    const auto defaults = document->documentDefaults();
    // Mode 0 holds for a missing form, a form without an ID and a document without defaults.
    int mode = 0;
    if (form && !form->documentID().isEmpty() && defaults)
        mode = viewModeForStoredText(defaults->objectForKey(kSelectedViewPrefix + form->documentID()).toString());

    // Favourites and alerts are shown in mode 0 whatever is stored. If the switcher is already
    // there, the workspace is kept and learns of the new selection from the notification that
    // switchRightContentViewFromController posts.
    if (isPseudoForm(form)) {
        // 5.
        if (m_viewSwitcher->currentIndex() != 0) {
            setViewSwitcherSegment(0);
            discardWorkspace();
        }
        if (defaults) {
            defaults->setBool(false, QStringLiteral("form-inspector-visible"));
            defaults->setBool(false, QStringLiteral("layout-inspector-visible"));
        }
        m_formInspectorButton->setChecked(false);
        m_layoutInspectorButton->setChecked(false);
        applyToolbarEvent(MainWindowToolbarEvent::PseudoFormSelected);
        collapseInspector();
    } else {
        // 6.
        if (mode != m_viewSwitcher->currentIndex()) {
            // A workspace gets its interface file when it is created, so another mode needs
            // another workspace. With "map" stored and the switcher at 0, the mode is 3: the old
            // workspace goes, the switcher moves to 3, and createSplitViewController then builds
            // the stacked one. With equal modes the workspace is reused.
            discardWorkspace();
            setViewSwitcherSegment(mode);
        }
        applyToolbarEvent(MainWindowToolbarEvent::FormSelected);
        // The layout inspector of a form without layouts would only say "No Layout Selected"
        // beside a narrowed workspace: it closes.
        if (form && form->layouts().isEmpty() && m_layoutInspectorButton->isChecked())
            collapseInspector();
    }

    // 7. to 8.
    chooseRightControllerBasedOnSelection();
    // Cleared only after the call above, which still reads it to decide whether the view has to be
    // put in place again.
    m_didRequestMasterKey = false;

    // 10. The title follows renames of what it names until the next selection.
    for (const QMetaObject::Connection& c : std::as_const(m_titleSources))
        disconnect(c);
    // The old connections have just been cut. Without that, renaming a form selected earlier would
    // still refresh the title, and the list would grow with each selection.
    m_titleSources.clear();
    if (m_selection)
        for (const std::shared_ptr<docstore::Model>& named :
             {std::static_pointer_cast<docstore::Model>(m_selection->selectedForm()),
              std::static_pointer_cast<docstore::Model>(m_selection->selectedSearch())})
            if (named)
                m_titleSources.append(connect(named.get(), &docstore::Model::propertyChanged, this,
                                              [this](const QString& key) {
                                                  if (key == u"name")
                                                      updateWindowTitle();
                                              }));
    updateWindowTitle();
}

void MainWindowController::updateWindowTitle()
{
    const auto document = m_document.lock();
    if (!document || !window())
        return;
    window()->setWindowTitle(windowTitleForDocumentDisplayName(document->displayName()));
}

// A workspace is created even without a selected form, but then it is not put on screen. The three
// flags are set on each call because a reused workspace still has its earlier ones. In modes 0 and
// 1 all three are false.
void MainWindowController::chooseRightControllerBasedOnSelection()
{
    createSplitViewController();
    SelectedFormSplitViewController* workspace = m_selectedFormSplitViewController.data();
    if (!workspace || !m_selection || !m_selection->selectedForm())
        return;
    const int segment = m_viewSwitcher->currentIndex();
    workspace->setShowCalendarView(segment == 2);
    workspace->setShowMapView(segment == 3);
    workspace->setShowPhotoGridView(segment == 4);
    switchRightContentViewFromController(workspace);
}

void MainWindowController::createSplitViewController()
{
    if (m_selectedFormSplitViewController)
        return;
    const int segment = m_viewSwitcher->currentIndex();
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    // Decides the interface file. Segments 0 and 4, a switcher without a current tab (-1) and the
    // pseudo forms lie side by side; segments 1, 2 and 3 are stacked unless the form is a pseudo
    // form. So segment 2 with an ordinary form gives the stacked file and enables the columns menu
    // item.
    const bool sideBySide = segment <= 0 || segment == 4 || isPseudoForm(form);
    const QString file = sideBySide ? SelectedFormSplitViewController::sideBySideInterfaceFile
                                    : SelectedFormSplitViewController::stackedInterfaceFile;
    m_columnsMenuItemEnabled = !sideBySide;

    auto* workspace = new SelectedFormSplitViewController(file, this);
    workspace->setWindowController(this);
    workspace->setSelection(m_selection);
    workspace->setSearchButton(m_searchButton);
    workspace->setDatabaseDocument(m_document);
    m_selectedFormSplitViewController = workspace;
}

// The view is added only when it is not yet in the content view, or when m_didRequestMasterKey
// forces it. The notification is posted either way as long as there is a selection, since a reused
// workspace would otherwise not hear of the new one.
void MainWindowController::switchRightContentViewFromController(SelectedFormSplitViewController* controller)
{
    // 1.
    QWidget* view = controller->view();
    // 2. to 4.
    if (view->parentWidget() != m_rightContentView || m_didRequestMasterKey) {
        for (QObject* child : m_rightContentView->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && widget != m_noSelectionView && widget != view)
                widget->setParent(nullptr);
        }
        m_noSelectionView->hide();
        m_rightContentView->layout()->addWidget(view);
        view->show();
    }
    // 5.
    if (m_selection)
        qv::NotificationCenter::defaultCenter().post(
            WSN::formSelectionDidChange, static_cast<QObject*>(this),
            {{WSN::selectionKey, QVariant::fromValue(m_selection)}});
}

// --- Nothing selected ---

void MainWindowController::handleNoFormSelected(const qv::Notification& note)
{
    Q_UNUSED(note);
    accentColourDidChange();
    m_searchField->clear();
    m_searchField->setPlaceholderText(QStringLiteral(" "));
    m_noSelectionView->show();
    // The next selection finds no workspace and builds a new one in createSplitViewController.
    discardWorkspace();
    applyToolbarEvent(MainWindowToolbarEvent::NothingSelected);
    // Set after the toolbar event, so that whatever the event does to these two buttons, they end
    // up disabled. showFormInspector enables them again.
    m_formInspectorButton->setEnabled(false);
    m_layoutInspectorButton->setEnabled(false);
    collapseInspector();
}

void MainWindowController::discardWorkspace()
{
    SelectedFormSplitViewController* workspace = m_selectedFormSplitViewController.data();
    if (!workspace)
        return;
    // The member is cleared before discard runs, so code called from there already finds no
    // workspace, and a later createSplitViewController builds a new one and does not return early.
    m_selectedFormSplitViewController.clear();
    workspace->discard();
    // It may be the sender of the notification being handled: delete it once that returns.
    workspace->deleteLater();
}

// --- Switching the view mode ---

void MainWindowController::switchViews()
{
    // 1. End editing in any field.
    if (QWidget* focus = window()->focusWidget())
        focus->clearFocus();
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;

    // 2.
    const int stored = (form && defaults)
                           ? viewModeForStoredText(defaults->objectForKey(kSelectedViewPrefix + form->documentID()).toString())
                           : 0;
    // 3.
    const int segment = m_viewSwitcher->currentIndex();
    // The stored text still holds the mode before this switch, because it is written only in step
    // 4. With "calendar" stored and the map chosen, 3 differs from 2 and the workspace is rebuilt.
    // Writing first would make both equal and leave the old workspace up.
    if (segment >= 0 && segment <= 4 && segment != stored) {
        discardWorkspace();
        chooseRightControllerBasedOnSelection();
    }
    // 4.
    if (form && defaults && !isPseudoForm(form)) {
        // The first key belongs to this form, the second is one value for the whole document.
        // Pseudo forms write neither.
        defaults->setObject(storedTextForViewMode(segment), kSelectedViewPrefix + form->documentID());
        defaults->setInteger(segment, QStringLiteral("selected-split-view"));
    }
}

// Like its four siblings below, it does nothing when its mode is already current. Otherwise it
// moves the switcher with signals blocked and calls switchViews itself, so the switch runs once.
void MainWindowController::selectSingleColumnListView()
{
    if (m_viewSwitcher->currentIndex() == 0)
        return;
    setViewSwitcherSegment(0);
    switchViews();
}

void MainWindowController::selectMultiColumnListView()
{
    if (m_viewSwitcher->currentIndex() == 1)
        return;
    setViewSwitcherSegment(1);
    switchViews();
}

void MainWindowController::selectCalendarView()
{
    if (m_viewSwitcher->currentIndex() == 2)
        return;
    setViewSwitcherSegment(2);
    switchViews();
}

void MainWindowController::selectMapView()
{
    if (m_viewSwitcher->currentIndex() == 3)
        return;
    setViewSwitcherSegment(3);
    switchViews();
}

void MainWindowController::selectPhotoGridView()
{
    if (m_viewSwitcher->currentIndex() == 4)
        return;
    setViewSwitcherSegment(4);
    switchViews();
}

// Does nothing unless the workspace's list pane is run by a FormEntryListViewController; the cast
// gives null for other controllers.
void MainWindowController::showListColumns()
{
    auto* workspace = m_selectedFormSplitViewController.data();
    auto* pane = workspace ? workspace->formEntryListViewController() : nullptr;
    if (auto* list = pane ? dynamic_cast<FormEntryListViewController*>(pane->paneController()) : nullptr)
        list->showFieldsPopoverFromButton(nullptr);
}

void MainWindowController::performFindPanelAction()
{
    m_searchField->setFocus();
    m_searchField->selectAll();
}

void MainWindowController::findForm()
{
    if (m_sourceList && m_sourceList->searchField())
        m_sourceList->searchField()->setFocus();
}

void MainWindowController::addLayout()
{
    if (auto* workspace = m_selectedFormSplitViewController.data())
        workspace->addLayout();
}

// --- Commands ---

bool MainWindowController::validateRightContentCommand(const QString& id, CommandState& state)
{
    // The switcher's action names and the View menu's: each mode checked while it is current.
    static const QList<QStringList> modes{
        {QStringLiteral("selectSingleColumnListView:"), QStringLiteral("selectSingleColumnView:")},
        {QStringLiteral("selectMultiColumnListView:"), QStringLiteral("selectMultiColumnView:")},
        {QStringLiteral("selectCalendarView:")},
        {QStringLiteral("selectMapView:")},
        {QStringLiteral("selectPhotoGridView:")}};
    // The position in modes is the switcher's index, so both have to keep the same order. A true
    // result means only that the id is known here; whether the command may run is in
    // state.enabled.
    for (int mode = 0; mode < int(modes.size()); ++mode)
        if (modes[mode].contains(id)) {
            // A sheet disables the segments: the menu waits with them.
            state.enabled = m_viewSwitcher->isEnabled() && m_viewSwitcher->isTabEnabled(mode)
                            && !m_appIsLocked;
            state.checkable = true;
            state.checked = m_viewSwitcher->currentIndex() == mode;
            return true;
        }
    if (id == u"showListColumns:") {
        const WorkspaceListPane* list = m_selectedFormSplitViewController
                                            ? m_selectedFormSplitViewController->formEntryListViewController()
                                            : nullptr;
        // There must be a list pane that reports columns, and the workspace must be a stacked one,
        // which createSplitViewController noted in m_columnsMenuItemEnabled.
        state.enabled = !m_appIsLocked && m_columnsMenuItemEnabled && list
                        && list->frozenColumns().hasColumns;
        return true;
    }
    if (id == u"performFindPanelAction:" || id == u"findForm:"
        || id == u"toggleFormsList:" || id == u"selectFormInspectorTab:"
        || id == u"selectLayoutInspectorTab:") {
        state.enabled = !m_appIsLocked;
        return true;
    }
    // The workspace's own commands reach it from anywhere in the window.
    if (auto* workspace = m_selectedFormSplitViewController.data())
        return workspace->validateUserInterfaceItem(id, state);
    return false;
}

bool MainWindowController::performRightContentCommand(const QString& id)
{
    static const QHash<QString, void (MainWindowController::*)()> commands = {
        {QStringLiteral("selectSingleColumnListView:"), &MainWindowController::selectSingleColumnListView},
        {QStringLiteral("selectSingleColumnView:"), &MainWindowController::selectSingleColumnListView},
        {QStringLiteral("selectMultiColumnListView:"), &MainWindowController::selectMultiColumnListView},
        {QStringLiteral("selectMultiColumnView:"), &MainWindowController::selectMultiColumnListView},
        {QStringLiteral("selectCalendarView:"), &MainWindowController::selectCalendarView},
        {QStringLiteral("selectMapView:"), &MainWindowController::selectMapView},
        {QStringLiteral("selectPhotoGridView:"), &MainWindowController::selectPhotoGridView},
        {QStringLiteral("showListColumns:"), &MainWindowController::showListColumns},
        {QStringLiteral("performFindPanelAction:"), &MainWindowController::performFindPanelAction},
        {QStringLiteral("findForm:"), &MainWindowController::findForm},
        {QStringLiteral("toggleFormsList:"), &MainWindowController::handleExpandOrCollapse},
        {QStringLiteral("selectFormInspectorTab:"), &MainWindowController::selectFormInspectorTab},
        {QStringLiteral("selectLayoutInspectorTab:"), &MainWindowController::selectLayoutInspectorTab},
    };
    if (const auto it = commands.constFind(id); it != commands.constEnd()) {
        CommandState state;
        // Checked again at the moment of running, so a command asked for by other means than an
        // enabled menu item is still refused while the window is locked. An id found in the table
        // is not passed on to the workspace, even when it is refused.
        if (!validateRightContentCommand(id, state) || !state.enabled)
            return false;
        (this->*(*it))();
        return true;
    }
    // Ids outside the table are the workspace's to run, matching the order in
    // validateRightContentCommand. Without a workspace the command counts as not handled.
    if (auto* workspace = m_selectedFormSplitViewController.data())
        return workspace->performCommand(id);
    return false;
}
