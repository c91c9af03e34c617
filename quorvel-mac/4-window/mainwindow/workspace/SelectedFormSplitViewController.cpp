/*
 * Builds one document's workspace, with a list on the left or top and the record area with its
 * layout tabs on the other side, and wires it to the document and its window. loadView makes the
 * widgets and viewDidLoad then fills them: selection first, list pane next, observers and search
 * after that, stored settings last. From then on user actions arrive through button signals and
 * other changes through notifications limited to this window, document or list pane. The current
 * selection and the view mode are the shared state that most steps read. stopObserving cuts these
 * links before anything is torn down.
 */
#include "mainwindow/workspace/SelectedFormSplitViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "foundation/Localization.h"
#include "mainwindow/MainWindowController.h"
#include "base/MainWindowImages.h"
#include "mainwindow/search/WorkspaceSearchController.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/UnavailableCommands.h"
#include "base/MainWindowNotifications.h"
#include "base/WorkspaceNotifications.h"
#include "mainwindow/workspace/WorkspaceRecordListPane.h"
#include "mainwindow/workspace/WorkspaceStandIns.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVRotatingImageView.h"
#include "widgets/QVTabBar.h"

#include <QtCore/QLocale>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace WSN = QVWorkspaceNotifications;

namespace {

// The tip doubles as the accessible name because the text is often just a symbol. Buttons take no
// focus, so a click leaves the keyboard focus where it was. A button made with an empty tip needs
// its accessible name set later.
QToolButton* makeButton(QWidget* parent, const QString& text, const QString& tip,
                        bool checkable = false)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The layout buttons stand beside the tabs while the strip is wide enough for the tabs at
// their full width and the buttons; narrower (beside the sidebar and the inspector on a laptop
// screen) they take a line of their own under the tabs, which then keep the whole width rather
// than hiding behind scroll arrows. The choice follows the strip's width only, so moving the
// buttons never changes it back.
class TabStripWrapper : public QObject
{
public:
    // A child of the strip, so it lives as long as the strip and is created without keeping a
    // pointer to it.
    TabStripWrapper(QWidget* strip, QHBoxLayout* tabsLine, QHBoxLayout* buttonsLine,
                    QWidget* buttons)
        : QObject(strip), m_strip(strip), m_tabsLine(tabsLine), m_buttonsLine(buttonsLine),
          m_buttons(buttons)
    {
        strip->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A resize changes the room there is, and a layout request means a tab, a hint or a
        // button's visibility may have changed the room needed. The event is never swallowed, so
        // the strip's own layout still handles it.
        if (watched == m_strip &&
            (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            place();
        return false;
    }

private:
    void place()
    {
        // The strip asks no less room than it did on one line: the record pane beside it keeps
        // the width its rows' buttons were laid out for.
        int least = m_buttons->isHidden() ? 0 : m_buttons->minimumSizeHint().width();
        // m_buttons is skipped here because it was counted above, and it may be in either line.
        // Stretch items have no widget, and hidden widgets such as an unused back button take no
        // room.
        for (int i = 0; i < m_tabsLine->count(); ++i) {
            QWidget* widget = m_tabsLine->itemAt(i)->widget();
            if (widget && widget != m_buttons && !widget->isHidden())
                least += widget->minimumSizeHint().width() + m_tabsLine->spacing();
        }
        // Set just when it differs, since a new minimum width starts another layout pass that
        // leads back here.
        if (m_strip->minimumWidth() != least)
            m_strip->setMinimumWidth(least);
        // The minimum above uses the smallest sizes, while this sum uses the preferred ones. With
        // tabs of 300, an add button of 24 and spacing 1, needed is 301 + 25 = 326; buttons 200
        // wide then stay beside the tabs from a strip width of 526 upwards.
        int needed = 0;
        for (int i = 0; i < m_tabsLine->count(); ++i) {
            QWidget* widget = m_tabsLine->itemAt(i)->widget();
            if (widget && widget != m_buttons && !widget->isHidden())
                needed += widget->sizeHint().width() + m_tabsLine->spacing();
        }
        const bool beside =
            m_buttons->isHidden() || needed + m_buttons->sizeHint().width() <= m_strip->width();
        const bool besideNow = m_tabsLine->indexOf(m_buttons) >= 0;
        // Moving the buttons causes a layout request and so another call; that call finds the
        // wanted place equal to the present one and ends here, which stops the cycle.
        if (beside == besideNow)
            return;
        (besideNow ? m_tabsLine : m_buttonsLine)->removeWidget(m_buttons);
        (beside ? m_tabsLine : m_buttonsLine)->addWidget(m_buttons);
    }

    QWidget* m_strip;
    QHBoxLayout* m_tabsLine;
    QHBoxLayout* m_buttonsLine;
    QWidget* m_buttons;
};

} // namespace

// A name other than the stacked interface file falls back to the side-by-side one, so
// m_interfaceFile holds one of two known values.
SelectedFormSplitViewController::SelectedFormSplitViewController(const QString& interfaceFile,
                                                                 QObject* parent)
    : QVBaseViewController(parent),
      m_interfaceFile(interfaceFile == stackedInterfaceFile ? stackedInterfaceFile
                                                            : sideBySideInterfaceFile),
      // Loading the interface file sets the zoom factors.
      m_zoomLevels{0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4}
{
}

SelectedFormSplitViewController::~SelectedFormSplitViewController()
{
    // Stop following the record count and hearing notifications before the panes go, in the
    // order the panes depend on each other.
    stopObserving();
    // The console is deleted after the panes. Its pointer is tested first because the console is a
    // child of the document's window once shown and may already have gone with it.
    m_layoutPane.reset();
    m_recordPane.reset();
    m_listPane.reset();
    if (m_consoleWindow)
        delete m_consoleWindow.data();
}

// Called by both discard() and the destructor, so it must stand being run twice: the connection
// may already be cut, m_search is set to null after deletion, and m_tabBar is null if the view was
// never loaded.
void SelectedFormSplitViewController::stopObserving()
{
    QObject::disconnect(m_recordCountConnection);
    // Uses the same QObject pointer that registerObservers registered, which is how one call
    // removes all of those handlers. They capture this, so none may outlive the controller.
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<QObject*>(this));
    delete m_search;
    m_search = nullptr;
    if (m_tabBar)
        m_tabBar->setDelegate(nullptr);
}

// An explicitly set controller wins over the document's own. The result is also the object that
// window notifications are posted with and filtered by, so posters and observers must agree on it.
// Null when there is neither a controller nor a document.
QObject* SelectedFormSplitViewController::windowController() const
{
    if (m_windowController)
        return m_windowController.data();
    const auto document = databaseDocument();
    return document ? static_cast<QObject*>(document->mainWindowController()) : nullptr;
}

// Derived on each call from the orientation and the flags, never stored. When stacked, the
// calendar flag beats the map flag, and the photo grid flag is ignored; side by side, only the
// photo grid flag counts.
QVViewMode SelectedFormSplitViewController::viewMode() const
{
    if (isStacked()) {
        if (m_showCalendarView)
            return QVViewMode::Calendar;
        if (m_showMapView)
            return QVViewMode::Map;
        return QVViewMode::MultiColumn;
    }
    return m_showPhotoGridView ? QVViewMode::PhotoGrid : QVViewMode::SingleColumn;
}

void SelectedFormSplitViewController::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    // The old connection is cut before the selection is replaced, so at most one selection drives
    // the record navigator. A null selection leaves none connected. The list pane is not told
    // here; buildListPane hands it the selection.
    QObject::disconnect(m_recordCountConnection);
    m_selection = selection;
    if (selection) {
        m_recordCountConnection = connect(selection.get(), &QVSelection::propertyChanged, this,
                                          [this](const QString& key) {
                                              if (key == u"recordCount")
                                                  updateRecordNavigator();
                                          });
    }
}

// Null without a document, so callers test the result before reading or writing a setting.
std::shared_ptr<QVUserDefaults> SelectedFormSplitViewController::defaults() const
{
    const auto document = databaseDocument();
    return document ? document->documentDefaults() : nullptr;
}

std::shared_ptr<QVForm> SelectedFormSplitViewController::selectedForm() const
{
    return m_selection ? m_selection->selectedForm() : nullptr;
}

// Read from the stored setting each time, and false when there is no document.
bool SelectedFormSplitViewController::layoutInspectorVisible() const
{
    const auto d = defaults();
    return d && d->boolForKey(QStringLiteral("layout-inspector-visible"));
}

// A snapshot: the mode is the one in force at the call, so a context made earlier does not follow
// later changes of the view flags.
WorkspacePaneContext SelectedFormSplitViewController::paneContext() const
{
    WorkspacePaneContext context;
    context.mode = viewMode();
    context.document = databaseDocument();
    context.mainWindowController = windowController();
    // The context holds a non-const pointer, hence the cast in this const method.
    context.workspace = const_cast<SelectedFormSplitViewController*>(this);
    return context;
}

// Gives null until the view is loaded, so callers must accept having no parent. For a view not yet
// placed in a window, QWidget::window() returns the view itself.
QWidget* SelectedFormSplitViewController::alertParent() const
{
    // This document's window, never whichever window happens to be in front.
    if (isViewLoaded() && const_cast<SelectedFormSplitViewController*>(this)->view()->window())
        return const_cast<SelectedFormSplitViewController*>(this)->view()->window();
    return nullptr;
}

// Only informs: the response handler is empty, so nothing waits for the user's answer and the
// caller carries on.
void SelectedFormSplitViewController::reportError(const QString& message, const QString& detail)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = detail;
    request.sheetParent = alertParent();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// Creates and connects the widgets but reads no record or selection; that is left to viewDidLoad.
// The list pane is added later to leftContentView's layout, and the zoom levels and stored button
// states are filled in there too.
QWidget* SelectedFormSplitViewController::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(m_interfaceFile);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    m_splitView = new QSplitter(isStacked() ? Qt::Vertical : Qt::Horizontal, root);
    m_splitView->setObjectName(QStringLiteral("theSplitView"));
    m_splitView->setHandleWidth(1);
    m_splitView->setChildrenCollapsible(false);
    rootLayout->addWidget(m_splitView, 1);

    m_leftContentView = new QWidget(m_splitView);
    m_leftContentView->setObjectName(QStringLiteral("leftContentView"));
    auto* leftLayout = new QVBoxLayout(m_leftContentView);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);

    m_rightContentView = new QWidget(m_splitView);
    m_rightContentView->setObjectName(QStringLiteral("rightContentView"));
    m_rightContentView->setMinimumSize(0, 0);
    auto* rightLayout = new QVBoxLayout(m_rightContentView);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    // The order matters: the list side is index 0 and the record side index 1, which the stretch
    // factors below and canCollapseSubview(1) in buildListPane rely on.
    m_splitView->addWidget(m_leftContentView);
    m_splitView->addWidget(m_rightContentView);
    // Extra room from enlarging the window goes to the record side, while the list keeps its size.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);

    // The strip above the record: back button, layout tabs, layout buttons.
    m_tabStrip = new QWidget(m_rightContentView);
    auto* lines = new QVBoxLayout(m_tabStrip);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* strip = new QHBoxLayout;
    auto* buttonsLine = new QHBoxLayout;
    lines->addLayout(strip);
    lines->addLayout(buttonsLine);
    // Tight: beside the sidebar, a list and the inspector on a laptop screen every pixel of the
    // strip counts.
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(1);
    buttonsLine->setContentsMargins(0, 0, 0, 0);
    buttonsLine->setSpacing(0);
    // The leading stretch keeps the layout buttons at the right edge when TabStripWrapper moves
    // them to this line, the same side they have beside the tabs.
    buttonsLine->addStretch(1);
    m_formBackButton = makeButton(m_tabStrip, QStringLiteral("‹"), qv::localized("Back"));
    m_formBackButton->setFixedWidth(36);
    m_formBackButton->hide();
    connect(m_formBackButton, &QToolButton::clicked, this, [this] { backOneForm(); });
    strip->addWidget(m_formBackButton);
    m_tabBar = new QVTabBar(m_tabStrip);
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    strip->addWidget(m_tabBar, 0);
    strip->addWidget(m_tabBar->addTabButton());
    // Takes the spare width, so the tabs stay left and the layout buttons added after it stay
    // right.
    strip->addStretch(1);

    m_layoutButtonsView = new QWidget(m_tabStrip);
    auto* buttons = new QHBoxLayout(m_layoutButtonsView);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    m_toolsBoxView = new QWidget(m_layoutButtonsView);
    auto* tools = new QHBoxLayout(m_toolsBoxView);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(1);
    m_toggleTextInspectorButton =
        makeButton(m_toolsBoxView, QStringLiteral("T"), qv::localized("Text Inspector"), true);
    m_toggleRulersButton =
        makeButton(m_toolsBoxView, QStringLiteral("⊢"), qv::localized("Rulers"), true);
    m_toggleSnapToGridButton =
        makeButton(m_toolsBoxView, QStringLiteral("#"), qv::localized("Snap to Grid"), true);
    m_toggleTabOrdersButton =
        makeButton(m_toolsBoxView, QStringLiteral("1²"), qv::localized("Tab Order"), true);
    for (auto* b : {m_toggleTextInspectorButton, m_toggleRulersButton, m_toggleSnapToGridButton,
                    m_toggleTabOrdersButton})
        tools->addWidget(b);
    // These use clicked, which setChecked() does not emit. viewDidLoad can therefore restore the
    // stored states without running the toggles.
    connect(m_toggleTextInspectorButton, &QToolButton::clicked, this, [this] { toggleTextInspector(); });
    connect(m_toggleRulersButton, &QToolButton::clicked, this, [this] { toggleRulers(); });
    connect(m_toggleSnapToGridButton, &QToolButton::clicked, this, [this] { toggleSnapToGrid(); });
    connect(m_toggleTabOrdersButton, &QToolButton::clicked, this, [this] { toggleTabOrders(); });
    buttons->addWidget(m_toolsBoxView);
    m_zoomLevelsButton = new QComboBox(m_layoutButtonsView);
    m_zoomLevelsButton->setObjectName(QStringLiteral("zoomLevelsButton"));
    m_zoomLevelsButton->setFocusPolicy(Qt::NoFocus);
    // activated fires for a choice by the user and not for setCurrentIndex(), so setting the
    // initial 100% in viewDidLoad does not start a zoom.
    connect(m_zoomLevelsButton, &QComboBox::activated, this, [this](int i) { zoomView(i); });
    buttons->addWidget(m_zoomLevelsButton);
    m_editLayoutButton =
        makeButton(m_layoutButtonsView, qv::localized("Edit"), qv::localized("Edit Layout"), true);
    connect(m_editLayoutButton, &QToolButton::clicked, this, [this] {
        // The button stands for the layout inspector, which the main window owns.
        qv::NotificationCenter::defaultCenter().post(WSN::showLayoutInspector, windowController());
    });
    m_addLayoutButton =
        makeButton(m_layoutButtonsView, QStringLiteral("+"), qv::localized("Add Layout"));
    connect(m_addLayoutButton, &QToolButton::clicked, this, [this] { addLayout(); });
    m_deleteLayoutButton =
        makeButton(m_layoutButtonsView, QStringLiteral("−"), qv::localized("Delete Layout"));
    connect(m_deleteLayoutButton, &QToolButton::clicked, this, [this] { deleteLayout(); });
    buttons->addWidget(m_editLayoutButton);
    buttons->addWidget(m_addLayoutButton);
    buttons->addWidget(m_deleteLayoutButton);
    strip->addWidget(m_layoutButtonsView);
    // Created once both lines and the buttons exist, as its first pass measures all of them. The
    // buttons start on the tabs' line.
    new TabStripWrapper(m_tabStrip, strip, buttonsLine, m_layoutButtonsView);
    rightLayout->addWidget(m_tabStrip);

    // The record area: the record editor, the layout view and the empty-pane view share it.
    m_recordArea = new QWidget(m_rightContentView);
    m_recordArea->setObjectName(QStringLiteral("recordArea"));
    auto* area = new QGridLayout(m_recordArea);
    area->setContentsMargins(0, 0, 0, 0);
    m_noRecordsView = new QWidget(m_recordArea);
    m_noRecordsView->setObjectName(QStringLiteral("noRecordsView"));
    m_noRecordsView->setAutoFillBackground(true);
    auto* empty = new QVBoxLayout(m_noRecordsView);
    empty->addStretch(1);
    m_noSelectionImage = new QLabel(m_noRecordsView);
    m_noSelectionImage->setAlignment(Qt::AlignCenter);
    // The picture gives way when the record pane is made small.
    m_noSelectionImage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_noSelectionImage->setMinimumSize(1, 1);
    m_recordCountLabel = new QLabel(m_noRecordsView);
    m_recordCountLabel->setAlignment(Qt::AlignCenter);
    QFont countFont = m_recordCountLabel->font();
    countFont.setPointSizeF(countFont.pointSizeF() * 1.4);
    countFont.setBold(true);
    m_recordCountLabel->setFont(countFont);
    m_noSelectionSubtitle = new QLabel(m_noRecordsView);
    m_noSelectionSubtitle->setAlignment(Qt::AlignCenter);
    m_noSelectionSubtitle->setWordWrap(true);
    m_noSelectionSubtitle->setForegroundRole(QPalette::PlaceholderText);
    m_colorWell = new CWColorWell(m_noRecordsView);
    m_colorWell->setObjectName(QStringLiteral("colorWell"));
    m_colorWell->setToolTip(qv::localized("Record Colour"));
    m_colorWell->hide();
    connect(m_colorWell, &CWColorWell::action, this,
            [this](const QColor& colour) { colorWellAction(colour); });
    empty->addWidget(m_noSelectionImage, 5);
    empty->addWidget(m_recordCountLabel);
    empty->addWidget(m_noSelectionSubtitle);
    empty->addWidget(m_colorWell, 0, Qt::AlignHCenter);
    empty->addStretch(2);
    area->addWidget(m_noRecordsView, 0, 0);
    rightLayout->addWidget(m_recordArea, 1);

    // The bar under the panes.
    auto* bottom = new QWidget(root);
    bottom->setObjectName(QStringLiteral("bottomBar"));
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(6, 2, 6, 2);
    bar->setSpacing(4);
    m_expandSourceListButton =
        makeButton(bottom, QStringLiteral("⇥"), qv::localized("Show Forms List"));
    m_expandSourceListButton->hide();
    connect(m_expandSourceListButton, &QToolButton::clicked, this, [this] { expandSourceList(); });
    bar->addWidget(m_expandSourceListButton);

    m_recordNavigator = new QWidget(bottom);
    m_recordNavigator->setObjectName(QStringLiteral("recordNavigator"));
    auto* nav = new QHBoxLayout(m_recordNavigator);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(0);
    m_previousRecordButton = makeButton(m_recordNavigator, QStringLiteral("◀"), QString());
    // A button in spite of its name: it shows the position text and can be clicked. Its text stays
    // empty until the navigator is updated.
    m_recordPositionLabel = makeButton(m_recordNavigator, QString(), QString());
    m_recordPositionLabel->setMinimumWidth(90);
    m_nextRecordButton = makeButton(m_recordNavigator, QStringLiteral("▶"), QString());
    nav->addWidget(m_previousRecordButton);
    nav->addWidget(m_recordPositionLabel);
    nav->addWidget(m_nextRecordButton);
    // The three buttons act like one segmented control and pass their position in it: 0 for
    // previous, 1 for the position text, 2 for next.
    connect(m_previousRecordButton, &QToolButton::clicked, this, [this] { recordNavigatorAction(0); });
    connect(m_recordPositionLabel, &QToolButton::clicked, this, [this] { recordNavigatorAction(1); });
    connect(m_nextRecordButton, &QToolButton::clicked, this, [this] { recordNavigatorAction(2); });
    bar->addWidget(m_recordNavigator);

    m_favouriteButton = makeButton(bottom, QStringLiteral("☆"), qv::localized("Favourite"));
    connect(m_favouriteButton, &QToolButton::clicked, this, [this] { favouriteAction(); });
    bar->addWidget(m_favouriteButton);
    m_favouriteTag = new QLabel(QStringLiteral("★"), bottom);
    m_favouriteTag->hide();
    bar->addWidget(m_favouriteTag);
    bar->addStretch(1);

    m_syncSpinnerContainerView = new QWidget(bottom);
    auto* spin = new QHBoxLayout(m_syncSpinnerContainerView);
    spin->setContentsMargins(0, 0, 0, 0);
    // The same turning picture as the window's toolbar shows while syncing.
    m_syncSpinner = new QVRotatingImageView(m_syncSpinnerContainerView);
    m_syncSpinner->setObjectName(QStringLiteral("syncSpinner"));
    m_syncSpinner->setFixedSize(16, 16);
    m_syncSpinner->setPixmap(MainWindowImages::pixmap(
        QStringLiteral("sync-spinner"), 16, bottom->palette().color(QPalette::ButtonText)));
    spin->addWidget(m_syncSpinner);
    m_syncSpinnerContainerView->hide();
    bar->addWidget(m_syncSpinnerContainerView);
    m_syncMessagesTextField = new QLabel(bottom);
    bar->addWidget(m_syncMessagesTextField);
    m_syncProgressIndicator = new QProgressBar(bottom);
    m_syncProgressIndicator->setRange(0, 100);
    m_syncProgressIndicator->setMaximumWidth(120);
    m_syncProgressIndicator->hide();
    bar->addWidget(m_syncProgressIndicator);
    m_syncMessagesAltTextField = new QLabel(bottom);
    bar->addWidget(m_syncMessagesAltTextField);
    m_syncDoneMessagesPopup = new QComboBox(bottom);
    m_syncDoneMessagesPopup->setFocusPolicy(Qt::NoFocus);
    // Fires for the user's choice alone, so refilling the list or restoring the stored index does
    // not overwrite the saved value.
    connect(m_syncDoneMessagesPopup, &QComboBox::activated, this, [this](int i) { selectSyncMessage(i); });
    bar->addWidget(m_syncDoneMessagesPopup);

    m_consoleLogButton = makeButton(bottom, QStringLiteral(">_"), qv::localized("Console"), true);
    connect(m_consoleLogButton, &QToolButton::clicked, this, [this] { showConsoleLog(); });
    if (const QString reason = UnavailableCommands::reason(MainWindowCommands::showConsoleLog);
        !reason.isEmpty()) {
        // The button stays visible and explains through its tool tip why it cannot be used. Its
        // accessible name remains the one set by makeButton.
        m_consoleLogButton->setEnabled(false);
        m_consoleLogButton->setToolTip(reason);
    }
    bar->addWidget(m_consoleLogButton);
    m_collapseExpandButton =
        makeButton(bottom, QStringLiteral("▭"), qv::localized("Collapse or Expand Record"), true);
    connect(m_collapseExpandButton, &QToolButton::clicked, this, [this] { collapseOrExpandView(); });
    bar->addWidget(m_collapseExpandButton);
    rootLayout->addWidget(bottom);

    setResponderForWidget(root, this);
    return root;
}

// The order of the steps counts. The selection must be set before the list pane, which is given
// its form and search; the pane must exist before registerObservers, which asks it for its
// controller; and the sync pop-up must be filled before its stored index can be checked.
void SelectedFormSplitViewController::viewDidLoad()
{
    // 1. The split view reports to the workspace.
    installSplitterHooks();

    // 3. The layout tab bar; no add-tab button for the pseudo forms.
    m_tabBar->setDelegate(this);
    const auto document = databaseDocument();
    const auto stack = document ? document->selectionStack() : nullptr;
    const auto top = stack ? stack->lastObject() : nullptr;
    const auto original = top ? top->originalSelectedForm() : nullptr;
    // Favourites and alerts are recognised by the form the selection started from. Without a
    // stack, selection or original form the result is false and the add button is shown.
    const bool pseudo = original && (original->documentID() == favouritesFormID
                                     || original->documentID() == alertsFormID);
    m_tabBar->setShowAddTabButton(!pseudo);

    // 5. The selection is the top of the stack; the workspace never groups into sections.
    if (top)
        setSelection(top);
    if (const auto form = selectedForm())
        form->setGroupRecordsIntoSections(false);

    // 6 to 8. The list pane for the mode.
    buildListPane();

    // 9.
    registerObservers();
    // Comes after the list pane is in the left layout and puts its two bars above it.
    buildSearch();

    // 11. The layout designer's buttons follow the stored settings.
    const auto d = defaults();
    // The three designer toggles can be used only while the layout inspector is on, but their
    // checked state is restored either way, so it is already right when they become usable.
    const bool designing = layoutInspectorVisible();
    m_editLayoutButton->setChecked(designing);
    m_toggleRulersButton->setEnabled(designing);
    m_toggleSnapToGridButton->setEnabled(designing);
    m_toggleTabOrdersButton->setEnabled(designing);
    if (d) {
        m_toggleRulersButton->setChecked(d->boolForKey(QStringLiteral("layout-rulers-visible")));
        m_toggleSnapToGridButton->setChecked(d->boolForKey(QStringLiteral("snap-to-grid-enabled")));
        m_toggleTabOrdersButton->setChecked(d->boolForKey(QStringLiteral("tab-orders-visible")));
    }

    // 12. The colour well's palette.
    m_colors = QVConstants::colourWellColours();
    m_colorWell->setDelegate(this);

    // 13.
    m_previousRecordButton->setAccessibleName(qv::localized("Previous Record"));
    // loadView made both arrow buttons with an empty tip, so without these names a screen reader
    // would have only the arrow symbols.
    m_nextRecordButton->setAccessibleName(qv::localized("Next Record"));

    // 14. The sync pop-up, at the stored line when it exists.
    updateSyncStatusPopup();
    if (d) {
        const qint64 index = d->integerForKey(QStringLiteral("last-selected-sync-message-index"));
        // The number of lines depends on which dates are stored. A saved index of 1 selects the
        // second line when there are two, but is passed over when only one exists, and the pop-up
        // then keeps its first line.
        if (index >= 0 && index < m_syncDoneMessagesPopup->count())
            m_syncDoneMessagesPopup->setCurrentIndex(int(index));
    }
    m_syncMessagesTextField->hide();

    // 15. The zoom pop-up: " 25%" … "400%".
    m_zoomLevelsButton->clear();
    // The width of 3 pads short numbers, so 0.25 gives " 25%" and 4 gives "400%". Items are in the
    // same order as m_zoomLevels, so a pop-up index is also an index into that list.
    for (double level : m_zoomLevels)
        m_zoomLevelsButton->addItem(QString::asprintf("%3.0f%%", level * 100));
    // Found by value, so it still points to 100% if levels are added before it; with the present
    // list that is index 3.
    m_zoomLevelsButton->setCurrentIndex(int(m_zoomLevels.indexOf(1.0)));

    // A list that selects its first record while it is being built (the photo grid does)
    // reports it before the observers above exist: take the record it chose.
    if (m_selection && m_selection->selectedFormEntry()) {
        formEntrySelected(qv::Notification{});
        // Returning here keeps the empty state below from covering the record that was just taken.
        return;
    }
    // Otherwise the record pane starts empty until the list reports a record.
    m_recordCountLabel->setText(QLocale().toLower(qv::localized("no records selected")));
    m_noSelectionImage->setPixmap(QPixmap::fromImage(
        AppKitUtilities::noRecordSelectedImage(m_noSelectionImage->palette().color(QPalette::Highlight))
            .toImage(m_noSelectionImage->devicePixelRatioF())));
    m_showingNoRecordsView = true;
    m_noRecordsView->show();
    // With no record there is nothing to step through. The flag above records that the empty view
    // is the one on show.
    m_recordNavigator->setEnabled(false);
}

void SelectedFormSplitViewController::buildListPane()
{
    // A registered pane, else the record list's grid, which serves every mode until the
    // single-column, photo, calendar and map panes are registered.
    m_listPane = WorkspacePanes::makeListPane(paneContext());
    if (!m_listPane && !WorkspacePanes::standInsOnly())
        m_listPane = makeRecordListPane(paneContext());
    if (!m_listPane)
        m_listPane = makeStandInListPane(viewMode());
    // Kept from the new pane, so the flag describes the pane now in place and not the one before
    // it.
    m_isRecordsListViewShowingColumnView = m_listPane->showColumnTableView();

    const auto form = selectedForm();
    m_listPane->setSelectedForm(form);
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    // Without a saved search the pane is told so with nullopt, which clears the filter rather than
    // leaving it unset.
    m_listPane->setSearchPredicate(search ? search->searchPredicate() : std::nullopt);
    m_listPane->setSelection(m_selection);
    // Remembers which selection this pane was built for, apart from m_selection, which
    // setSelection can change without rebuilding the list.
    m_listBuiltForSelection = m_selection;

    QWidget* paneView = m_listPane->paneView();
    m_leftContentView->layout()->addWidget(paneView);

    // The collapse button: hidden for the multi-column list, which has its own.
    const QVViewMode mode = viewMode();
    // Taken with the next test, the button shows only for the photo grid, calendar and map modes.
    m_collapseExpandButton->setVisible(mode != QVViewMode::MultiColumn);
    if (mode == QVViewMode::SingleColumn)
        m_collapseExpandButton->setVisible(false);
    // loadView turned collapsing off; the answer for the record side, index 1, now sets it for
    // both sides of the splitter, because the mode is known by this point.
    m_splitView->setChildrenCollapsible(canCollapseSubview(1));
}

void SelectedFormSplitViewController::buildSearch()
{
    m_search = new WorkspaceSearchController(windowController(), this, this);
    // Passed as functions and not as values, so the search sees the selection, document and search
    // button current at the moment it asks. They capture this, which is why stopObserving deletes
    // the search controller.
    m_search->setSelectionProvider([this] { return m_selection; });
    m_search->setDocumentProvider([this] { return databaseDocument(); });
    m_search->setSearchButtonProvider([this] { return m_searchButton.data(); });
    WorkspaceSearchController::LayoutTabHooks hooks;
    hooks.removeNonDefaultTabs = [this] {
        // Removes index 1 again and again because the later tabs move down each time: with four
        // tabs, three are removed and tab 0, the default, is left. With one tab or none it does
        // nothing.
        while (m_tabBar->count() >= 2)
            m_tabBar->removeTab(1);
    };
    hooks.selectDefaultLayout = [this] { selectDefaultLayout(); };
    hooks.addDefaultTabs = [this] { addDefaultTabs(); };
    hooks.setTabBarVisible = [this](bool visible) {
        // The layout buttons follow the tabs. Once they are hidden, TabStripWrapper reserves no
        // width for them.
        m_tabBar->setVisible(visible);
        m_layoutButtonsView->setVisible(visible);
    };
    m_search->setLayoutTabHooks(std::move(hooks));
    // Above the list: the scope bar (hidden until the toolbar search has text), then the strip
    // naming the saved search being edited.
    auto* left = static_cast<QVBoxLayout*>(m_leftContentView->layout());
    left->insertWidget(0, m_search->scopeBarView());
    left->insertWidget(1, m_search->editSearchBarView());
}

// Handlers are filtered by the object a notification is posted with: the window controller for
// layout, form and splitter commands, the document for records, sync and layout stepping, and the
// list's own controller for the back button. With several documents open, each workspace thus
// hears its own. Runs once from viewDidLoad; a second run without stopObserving would register the
// handlers twice.
void SelectedFormSplitViewController::registerObservers()
{
    auto& centre = qv::NotificationCenter::defaultCenter();
    QObject* window = windowController();
    const auto document = databaseDocument();
    QObject* doc = document.get();
    // Captures by reference and is used only inside this method. The handlers it passes on are
    // kept by the centre, so they capture this and no local variable.
    auto on = [&](const QString& name, qv::NotificationObject object,
                  std::function<void(const qv::Notification&)> handler) {
        centre.addObserver(static_cast<QObject*>(this), name, object, std::move(handler));
    };
    on(WSN::toggleLayoutInspector, window, [this](const qv::Notification&) { handleEditLayout(); });
    on(WSN::formSelectionDidChange, window, [this](const qv::Notification& n) { handleFormChanged(n); });
    on(WSN::noRecordSelected, doc, [this](const qv::Notification& n) { noRecordSelected(n); });
    on(WSN::formEntrySelectionDidChange, doc,
       [this](const qv::Notification& n) { formEntrySelected(n); });
    // Only this window's collapse buttons: both posters pass this window's controller, and
    // hearing any window's post would collapse the record pane of every open document.
    on(WSN::expandOrCollapseDetailSplitView, window,
       [this](const qv::Notification&) { handleSplitViewExpandOrCollapse(); });
    on(WSN::expandMainSplitView, window, [this](const qv::Notification&) { handleSplitViewExpand(); });
    on(WSN::collapseMainSplitView, window,
       [this](const qv::Notification&) { handleSplitViewCollapse(); });
    // Tied to the pane that exists now, and left out if that pane has no controller.
    if (QObject* listObject = m_listPane->paneController())
        on(WSN::showBackButton, listObject, [this](const qv::Notification&) { showBackButton(); });
    // Pulling leads to the receiving message and pushing to the sending one; completion or failure
    // ends either of them.
    on(WSN::syncPulling, doc, [this](const qv::Notification& n) { syncReceiving(n); });
    on(WSN::syncProgress, doc, [this](const qv::Notification& n) { syncProgress(n); });
    on(WSN::syncPushing, doc, [this](const qv::Notification& n) { syncSending(n); });
    on(WSN::syncComplete, doc, [this](const qv::Notification& n) { syncEnded(n); });
    on(QVMainWindowNotifications::syncFailed, doc, [this](const qv::Notification& n) { syncFailed(n); });
    on(WSN::cloudKitProcessingRecords, doc,
       [this](const qv::Notification& n) { syncRecordsProcessing(n); });
    on(WSN::nextLayout, doc, [this](const qv::Notification&) { nextLayout(); });
    on(WSN::previousLayout, doc, [this](const qv::Notification&) { previousLayout(); });
    // The same method as the button's, so the notification also closes a console that is already
    // open.
    on(WSN::showConsoleLog, doc, [this](const qv::Notification&) { showConsoleLog(); });
}

// Takes the workspace out of use before it is destroyed. The flag makes later calls do nothing.
// Notifications stop first, so no handler can reach the list pane once it is gone. The record and
// layout panes and the console are left for the destructor.
void SelectedFormSplitViewController::discard()
{
    if (m_discarded)
        return;
    m_discarded = true;
    stopObserving();
    if (m_listPane) {
        // The pane's view is taken out of the left side's widget tree before the pane is released,
        // so the layout holds no item for it.
        if (QWidget* v = m_listPane->paneView())
            v->setParent(nullptr);
        m_listPane.reset();
    }
    // Tested first, so a workspace whose view was never loaded has nothing to detach.
    if (isViewLoaded())
        view()->setParent(nullptr);
}

bool SelectedFormSplitViewController::validateCommand(const QString& id, CommandState& state)
{
    return validateUserInterfaceItem(id, state);
}
