#include "mainwindow/MainWindowController.h"

#include "docstore/Database.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/QVSelection.h"
#include "base/ScreenFit.h"
#include "base/QVStack.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "base/ProgressPanelWindowController.h"
#include "foundation/IdleTime.h"
#include "base/TemplateImport.h"
#include "mainwindow/lock/MasterKeyEntryViewController.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVSplitView.h"

#include <QtGui/QUndoStack>
#include <QtCore/QFileInfo>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace MWN = QVMainWindowNotifications;

namespace {

QHash<QString, MainWindowController::Handler>& handlers()
{
    static QHash<QString, MainWindowController::Handler> table;
    return table;
}

MainWindowController::LockViewHook& lockViewHook()
{
    static MainWindowController::LockViewHook hook;
    return hook;
}

} // namespace

void MainWindowController::setNotificationHandler(const QString& name, Handler handler)
{
    handlers().insert(name, std::move(handler));
}

void MainWindowController::setShowMasterKeyEntryViewHook(LockViewHook hook)
{
    lockViewHook() = std::move(hook);
}

MainWindowController::MainWindowController(const std::shared_ptr<QVDatabaseDocument>& document)
    : m_document(document)
{}

MainWindowController::~MainWindowController()
{
    if (m_mainSplitView)
        m_mainSplitView->dividerLineDidFinishDragging = nullptr;
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

QVResponder* MainWindowController::nextResponder() const
{
    if (auto document = m_document.lock())
        return document.get();
    return ResponderChain::applicationResponder();
}

SourceListViewController* MainWindowController::sourceListViewController() const
{
    return m_sourceList.data();
}

void MainWindowController::viewRecordWithID(const QString& recordID, const QString& formID)
{
    if (m_sourceList)
        m_sourceList->viewRecordWithID(recordID, formID);
}

QVWindow* MainWindowController::makeWindow()
{
    MainWindowCommands::registerCommands();
    auto* window = new QVWindow;
    // One undo stack per document window: the grid, the record editor and the layout designer
    // all read it from the window's "undoStack" property.
    auto* undoStack = new QUndoStack(window);
    window->setProperty("undoStack", QVariant::fromValue<QObject*>(undoStack));
    m_content = new QStackedWidget;

    // The three panes: sidebar, right content, inspector.
    m_mainView = new QWidget;
    auto* mainLayout = new QVBoxLayout(m_mainView);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainSplitView = new QVSplitView(Qt::Horizontal);
    m_leftPaneView = new QWidget;
    m_leftPaneView->setObjectName(QStringLiteral("leftPaneView"));
    m_leftPaneView->setMinimumWidth(0);
    auto* leftLayout = new QVBoxLayout(m_leftPaneView);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_rightContentView = new QWidget;
    m_rightContentView->setObjectName(QStringLiteral("rightContentView"));
    auto* rightLayout = new QVBoxLayout(m_rightContentView);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_inspectorPaneView = new QWidget;
    m_inspectorPaneView->setObjectName(QStringLiteral("inspectorPaneView"));
    new QVBoxLayout(m_inspectorPaneView);

    m_noSelectionView = new QWidget;
    m_noSelectionView->setObjectName(QStringLiteral("noSelectionView"));
    auto* noSelection = new QVBoxLayout(m_noSelectionView);
    noSelection->addStretch(1);
    m_noSelectionImage = new QLabel;
    m_noSelectionImage->setAlignment(Qt::AlignCenter);
    m_noSelectionTitle = new QLabel(qv::localized("No Form Selected"));
    m_noSelectionTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_noSelectionTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    m_noSelectionTitle->setFont(titleFont);
    m_noSelectionSubtitle = new QLabel(
        qv::localized("Choose a form in the sidebar, or add a new one with the + button."));
    m_noSelectionSubtitle->setAlignment(Qt::AlignCenter);
    m_noSelectionSubtitle->setWordWrap(true);
    m_noSelectionSubtitle->setForegroundRole(QPalette::PlaceholderText);
    noSelection->addWidget(m_noSelectionImage);
    noSelection->addWidget(m_noSelectionTitle);
    noSelection->addWidget(m_noSelectionSubtitle);
    noSelection->addStretch(2);
    rightLayout->addWidget(m_noSelectionView);

    m_mainSplitView->addWidget(m_leftPaneView);
    // The window never widens itself for its panes: when a view needs more width than is left
    // beside the sidebar and the inspector (a calendar, a layout, a wide record), it scrolls.
    auto* rightScroll = new QScrollArea;
    rightScroll->setObjectName(QStringLiteral("rightContentScroll"));
    rightScroll->setFrameShape(QFrame::NoFrame);
    rightScroll->setWidgetResizable(true);
    rightScroll->setWidget(m_rightContentView);
    m_mainSplitView->addWidget(rightScroll);
    m_mainSplitView->addWidget(m_inspectorPaneView);
    m_mainSplitView->setStretchFactor(0, 0);
    m_mainSplitView->setStretchFactor(1, 1);
    m_mainSplitView->setStretchFactor(2, 0);
    m_mainSplitView->setCollapsible(1, false);
    m_mainSplitView->setSizes({270, 730, 0});
    mainLayout->addWidget(m_mainSplitView);

    m_locked = new QLabel(qv::localized("This document is locked."));
    m_locked->setAlignment(Qt::AlignCenter);
    m_content->addWidget(m_mainView);
    m_content->addWidget(m_locked);
    window->setCentralWidget(m_content);
    buildToolbar(window);
    setupFormsMenu(window);
    setupScriptsMenu(window);
    QSize size(1000, 680);
    if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
        size = initialWindowSize(screen->availableGeometry().size());
    window->resize(size);
    placeBesideOtherDocumentWindows(window);
    return window;
}

QRect MainWindowController::cascadedFrame(const QRect& lastFrame, const QSize& frameSize,
                                          const QSize& minimumFrame, const QRect& available)
{
    constexpr int kStep = 26;
    // A step down and right from the newest window, the new one made smaller where the step
    // would carry it past the free area's edge; where even its smallest size would not fit,
    // it starts again at the free area's corner.
    QPoint at = lastFrame.topLeft() + QPoint(kStep, kStep);
    QSize room(available.right() + 1 - at.x(), available.bottom() + 1 - at.y());
    if (room.width() < minimumFrame.width() || room.height() < minimumFrame.height()) {
        at = available.topLeft();
        room = available.size();
    }
    return {at, frameSize.boundedTo(room)};
}

void MainWindowController::placeBesideOtherDocumentWindows(QWidget* window)
{
    // Left to the window manager, a second window is cascaded from the first with its bottom
    // off the screen: the program places it, a step down from the newest document window.
    QWidget* newest = nullptr;
    for (const auto& document : QVDocumentController::shared().documents()) {
        auto* controller =
            document ? qobject_cast<MainWindowController*>(document->mainWindowController())
                     : nullptr;
        if (!controller || controller == this || !controller->isWindowLoaded() ||
            !controller->window()->isVisible())
            continue;
        newest = controller->window();
    }
    if (!newest)
        return;
    const QRect available = newest->screen() ? newest->screen()->availableGeometry() : QRect();
    if (!available.isValid())
        return;
    // Windows reopened together are placed before the window manager has framed the ones
    // before them: Qt then knows neither their frames nor where they went. The newest frame is
    // taken as it was asked for (a window's position is its frame's corner) with the frame the
    // window manager draws, as known from any window already on the screen.
    const QMargins frame = ScreenFit::frameMargins(newest);
    const QRect lastFrame(newest->pos(), newest->size().grownBy(frame));
    const QSize smallest =
        window->minimumSizeHint().expandedTo(window->minimumSize()).expandedTo(QSize(800, 500));
    const QRect placed =
        cascadedFrame(lastFrame, window->size().grownBy(frame), smallest.grownBy(frame), available);
    window->resize(placed.size().shrunkBy(frame));
    window->move(placed.topLeft());
}

QSize MainWindowController::initialWindowSize(const QSize& free)
{
    // Most of the screen, up to a roomy 1400 x 900, never larger than the screen leaves free.
    // A laptop screen gives its whole free width: the sidebar, a list, a record and the
    // inspector side by side need every column of it. The frame's few pixels are taken off
    // where the window is placed.
    const int width = free.width() * 0.85 < 1400 ? free.width() : 1400;
    return QSize(std::min(width, 1400), std::min(std::max(int(free.height() * 0.85), 680), 900))
        .boundedTo(free);
}

void MainWindowController::windowDidLoad()
{
    auto document = m_document.lock();
    if (!document || m_startedDatabase)
        return;
    m_startedDatabase = true;
    QVWindow* window = this->window();
    // 2. Qt has no merged window tabs; every document keeps a window of its own.
    // 3.
    accentColourDidChange();
    // 4. The package's name without its extension, as the file manager shows it.
    if (document->fileURL().isValid() && !document->fileURL().isEmpty()) {
        window->setWindowTitle(document->displayName());
        window->setWindowFilePath(document->fileURL().toLocalFile());
    } else {
        window->setWindowTitle(document->displayName());
    }
    // 5. Unless the store was opened before the window was made (a document opened from the
    // browser, or one waiting for its cloud data).
    if (document->storeState() == QVDatabaseDocument::StoreState::NotOpened)
        document->startupDatabase();
    if (document->storeState() == QVDatabaseDocument::StoreState::Failed) {
        // The error was posted for the browser to show; an editable window without a store
        // would lose everything typed into it. Close it once the opening call has returned.
        QPointer<MainWindowController> self(this);
        qv::DispatchQueue::main().async([self] {
            if (self)
                self->close();
        });
        return;
    }
    // 7. Not yet for a store that did not open (locked, or perhaps damaged): its package is
    // left as it was until it opens.
    if (!document->documentIsLocked())
        setupDefaults();
    // 8.
    restoreSidebarDivider();
    // 9. The photo grid segment is always available here.
    // 10. The sidebar exists from here on; its view is installed once the store is open.
    m_sourceList = new SourceListViewController(this);
    setupCommandObservers();
    setupScriptAlertHandlers();
    registerObservers();
    setupRightContentAndPanes();
    // 11.
    m_databaseFileModificationDate =
        QFileInfo(document->fileURL().toLocalFile()).lastModified();
    noteDatabaseSequenceAtLoad();
    // 13.–14.
    m_sourceList->setDatabaseDocument(document);
    if (document->documentIsLocked()) {
        m_lockButton->setIcon(MainWindowImages::icon(QStringLiteral("lock-app"),
                                                     window->palette().color(QPalette::ButtonText)));
        showMasterKeyEntryView(false);
    } else {
        installSidebar();
    }
    // 15. The workspace shows its own button to bring a collapsed sidebar back.
    QPointer<MainWindowController> self(this);
    qv::DispatchQueue::main().async([self] {
        if (!self || !self->m_mainSplitView || !self->m_mainSplitView->isSubviewCollapsed(0))
            return;
        qv::DispatchQueue::main().async([self] {
            if (self)
                qv::NotificationCenter::defaultCenter().post(MWN::collapseMainSplitView, self.data());
        });
    });
}

void MainWindowController::noteDatabaseSequenceAtLoad()
{
    const auto document = m_document.lock();
    const auto database = document ? document->currentDatabase() : nullptr;
    if (m_databaseSequenceAtLoad < 0 && database && database->isOpen())
        m_databaseSequenceAtLoad = database->lastSequenceNumber();
}

void MainWindowController::installSidebar()
{
    auto document = m_document.lock();
    if (!document || m_sidebarInstalled)
        return;
    m_sidebarInstalled = true;
    m_content->setCurrentWidget(m_mainView);
    m_appIsLocked = false;
    SourceListViewController* sidebar = m_sourceList;
    if (!sidebar) {
        m_sidebarInstalled = false;
        return;
    }
    QWidget* view = sidebar->view();
    m_leftPaneView->layout()->addWidget(view);
    sidebar->oOutlineView()->header()->setSectionResizeMode(QHeaderView::Stretch);
    m_formsListButton->setEnabled(true);
    applyToolbarEvent(MainWindowToolbarEvent::Unlocked);
    applyToolbarEvent(MainWindowToolbarEvent::NothingSelected);
    sidebar->viewWillAppear();
    sidebar->viewDidAppear();
    setupTabs();
    m_searchField->setAlignment(Qt::AlignLeading);
    // A window opened as it was left shows its form without the user choosing it: the
    // toolbar takes that form's state, or the inspector buttons (the only way out of the
    // designer) would stay off until another form is chosen.
    const auto stack = document->selectionStack();
    const auto selection = stack ? stack->lastObject() : nullptr;
    if (const auto form = selection ? selection->selectedForm() : nullptr) {
        const bool pseudo =
            form->documentID() == SelectedFormSplitViewController::favouritesFormID ||
            form->documentID() == SelectedFormSplitViewController::alertsFormID;
        applyToolbarEvent(pseudo ? MainWindowToolbarEvent::PseudoFormSelected
                                 : MainWindowToolbarEvent::FormSelected);
    }
}

void MainWindowController::showMasterKeyEntryView(bool animate)
{
    if (lockViewHook()) {
        m_appIsLocked = true;
        applyToolbarEvent(MainWindowToolbarEvent::LockViewShown);
        lockViewHook()(*this, animate);
        return;
    }
    setupLockView(animate);
}

void MainWindowController::setupDefaults()
{
    auto document = m_document.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    // A document made elsewhere (a peer's copy, an older version) may lack the settings a new
    // package gets.
    QVDatabaseDocument::registerWindowDefaults(*defaults, {
        {QStringLiteral("export_as_format"), qlonglong(1)},
        {QStringLiteral("default-pin-colour"), QStringLiteral("0xFFD71D00")},
        {QStringLiteral("show-empty-fields"), true},
    });
}

void MainWindowController::restoreSidebarDivider()
{
    auto document = m_document.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    m_leftViewCollapsed = defaults->boolForKey(QStringLiteral("main-divider-collapsed"));
    const QColor ink = window()->palette().color(QPalette::ButtonText);
    if (m_leftViewCollapsed) {
        m_mainSplitView->setPosition(0, 0, false);
        m_formsListButton->setIcon(MainWindowImages::icon(QStringLiteral("expandLeftView"), ink));
        m_formsListButton->setChecked(false);
    } else {
        m_previousDividerPosition = defaults->floatForKey(QStringLiteral("main-divider-position"));
        m_mainSplitView->setPosition(m_previousDividerPosition, 0, false);
        m_formsListButton->setIcon(MainWindowImages::icon(QStringLiteral("collapseLeftView"), ink));
        m_formsListButton->setChecked(true);
    }
}

void MainWindowController::registerObservers()
{
    auto document = m_document.lock();
    auto& center = qv::NotificationCenter::defaultCenter();
    const qv::NotificationObject doc(document.get());
    const qv::NotificationObject self(static_cast<QObject*>(this));
    // The sidebar is made later (only once unlocked); its posts are matched by sender class
    // and window instead of by a pointer that does not exist yet.
    QPointer<MainWindowController> guard(this);
    auto dispatch = [guard](const QString& name) {
        return [guard, name](const qv::Notification& note) {
            if (!guard)
                return;
            if (const Handler handler = handlers().value(name))
                handler(*guard, note);
        };
    };
    const qv::NotificationObject sidebar(static_cast<QObject*>(m_sourceList.data()));
    center.addObserver(this, MWN::formSelectionWillChange, sidebar, dispatch(MWN::formSelectionWillChange));
    center.addObserver(this, MWN::noFormSelected, sidebar, dispatch(MWN::noFormSelected));
    center.addObserver(this, MWN::syncFailed, doc, [guard](const auto& note) { if (guard) guard->syncFailed(note); });
    center.addObserver(this, MWN::syncPulling, doc, [guard](const auto& note) { if (guard) guard->syncReceiving(note); });
    center.addObserver(this, MWN::syncPushing, doc, [guard](const auto& note) { if (guard) guard->syncSending(note); });
    center.addObserver(this, MWN::syncComplete, doc, [guard](const auto& note) { if (guard) guard->syncEnded(note); });
    center.addObserver(this, MWN::cloudKitProcessingRecords, doc,
                       [guard](const auto& note) { if (guard) guard->syncRecordsProcessing(note); });
    for (const QString& name : {MWN::autoLockChanged, MWN::expandOrCollapseMainSplitView, MWN::addForm,
                                MWN::showLayoutInspector, MWN::appLocked, MWN::formTemplateURLSelected,
                                MWN::bentoTemplateURLSelected, MWN::displayProgressSheet,
                                MWN::dismissProgressSheet})
        center.addObserver(this, name, self, dispatch(name));
    center.addObserver(this, MWN::showAlertMessage, doc, dispatch(MWN::showAlertMessage));
    center.addObserver(this, MWN::scriptPrompt, doc, dispatch(MWN::scriptPrompt));
    center.addObserver(this, MWN::systemColorsDidChange, {},
                       [guard](const auto&) { if (guard) guard->accentColourDidChange(); });
}

void MainWindowController::accentColourDidChange()
{
    if (!m_noSelectionImage)
        return;
    const QColor accent = window()->palette().color(QPalette::Highlight);
    m_noSelectionImage->setPixmap(MainWindowImages::noRecordSelectedImage(accent));
}

QString MainWindowController::windowTitleForDocumentDisplayName(const QString& displayName) const
{
    // The name as the browser lists it, whole: a name may hold dots and slashes of its own.
    const QString title = displayName;
    if (m_selection) {
        if (auto search = m_selection->selectedSearch(); search && !search->name().isEmpty())
            return title + QStringLiteral(" - %1").arg(search->name());
        if (auto form = m_selection->selectedForm(); form && !form->name().isEmpty())
            return title + QStringLiteral(" - %1").arg(form->name());
    }
    return title;
}

QWidget* MainWindowController::contentView() const
{
    return m_content ? m_content->currentWidget() : nullptr;
}

bool MainWindowController::isShowingLockedView() const
{
    if (m_masterKeyEntryViewController && m_masterKeyEntryViewController->isViewLoaded() &&
        m_didRequestMasterKey)
        return true;
    return m_content && m_content->currentWidget() == m_locked;
}

void MainWindowController::windowDidBecomeKey()
{
    if (auto document = m_document.lock())
        QVDocumentController::shared().setCurrentDoc(document);
}

bool MainWindowController::validateCommand(const QString& id, CommandState& state)
{
    if (id == QVCommands::undo || id == QVCommands::redo) {
        // Reached when the focused view has no undo of its own: the window's stack answers.
        const bool undo = id == QVCommands::undo;
        QWidget* w = window();
        auto* stack = w ? qobject_cast<QUndoStack*>(w->property("undoStack").value<QObject*>()) : nullptr;
        // Locked, nothing of the document may change.
        state.enabled = !m_appIsLocked && stack && (undo ? stack->canUndo() : stack->canRedo());
        const QString text = stack ? (undo ? stack->undoText() : stack->redoText()) : QString();
        const QString verb = undo ? qv::localized("Undo") : qv::localized("Redo");
        state.title = text.isEmpty() ? verb : QStringLiteral("%1 %2").arg(verb, text);
        return true;
    }
    // The menu's list mode is the view switcher's: checked when it is the current mode.
    if (id == MainWindowCommands::selectMultiColumnView || id == MainWindowCommands::selectSingleColumnView)
        return validateRightContentCommand(id, state);
    if (MainWindowCommands::windowCommandIds().contains(id)) {
        const MainWindowValidationState s = validationState();
        // Locked: every command of the window waits for the password.
        if (s.locked) {
            state.enabled = false;
            return true;
        }
        if (validateMainWindowCommand(id, ResponderChain::senderTag(), s, state)) {
            // The sidebar still hides what does not apply to its row, and disables the form
            // commands when it has nothing to act on.
            CommandState sidebar;
            if (state.enabled && m_sourceList && m_sourceList->validateCommand(id, sidebar))
                state.enabled = sidebar.enabled;
            return true;
        }
    }
    if (validateRightContentCommand(id, state))
        return true;
    if (m_sourceList && m_sourceList->validateCommand(id, state))
        return true;
    return QVWindowController::validateCommand(id, state);
}

bool MainWindowController::performCommand(const QString& id)
{
    if (id == QVCommands::undo || id == QVCommands::redo) {
        CommandState state;
        validateCommand(id, state);
        if (!state.enabled)
            return false;
        auto* stack = qobject_cast<QUndoStack*>(window()->property("undoStack").value<QObject*>());
        if (id == QVCommands::undo)
            stack->undo();
        else
            stack->redo();
        return true;
    }
    if (performWindowCommand(id, ResponderChain::senderTag()))
        return true;
    if (performRightContentCommand(id))
        return true;
    if (m_sourceList && m_sourceList->performCommand(id))
        return true;
    return QVWindowController::performCommand(id);
}
