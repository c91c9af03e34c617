/*
 * Builds the inspector's widgets, points them at whichever layout the window announces, and gives
 * the editing code one way to save and to report failures. A layout notification enters at
 * handleLayoutSwitched, which swaps the remembered controller and selection, then hands the layout
 * to setTheLayout to fill the controls. From there each selection change on the canvas runs
 * chooseInspectorPane again. The order matters: the document must be set before the view loads,
 * and the view must be loaded before a layout is filled in.
 */
#include "layout/LayoutPropertiesTabViewController.h"

#include "base/AlertPresenter.h"
#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "layout/LayersViewController.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/LayoutNotifications.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/CWColorWell.h"

#include "docstore/model/Model.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace WSN = QVWorkspaceNotifications;

namespace {

const QString kPropertiesSelectedFieldTab = QStringLiteral("selected-field-inspector-tab");

} // namespace

QVBaseViewController* LayoutPropertiesTabViewController::makeInspector(DocumentWindow& window)
{
    const auto document = window.databaseDocument();
    // Checked before anything is allocated, so a window without a document costs nothing and the
    // caller gets null.
    if (!document)
        return nullptr;
    auto* inspector = new LayoutPropertiesTabViewController(&window);
    // Must come before view(): viewDidLoad passes the document to the layers list and reads the
    // remembered tab from its defaults.
    inspector->setDatabaseDocument(document);
    inspector->setMainWindowController(&window);
    inspector->view();
    return inspector;
}

LayoutViewController* LayoutPropertiesTabViewController::layoutViewController() const
{
    return m_layoutViewController;
}

LayersViewController* LayoutPropertiesTabViewController::layersViewController() const
{
    return m_layersViewController;
}

LayoutPropertiesTabViewController::LayoutPropertiesTabViewController(QObject* parent)
    : QVBaseViewController(parent)
{
    m_colors = QVConstants::colourWellColours();
}

// The tab bar and theme well hold this object as their delegate and the notification centre holds
// lambdas capturing it, so all of them are told to let go here. The two widgets are QPointers
// because they may already have been destroyed.
LayoutPropertiesTabViewController::~LayoutPropertiesTabViewController()
{
    disconnect(m_selectionConnection);
    if (m_tabBar)
        m_tabBar->setDelegate(nullptr);
    if (m_themeColourWell)
        m_themeColourWell->setDelegate(nullptr);
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

void LayoutPropertiesTabViewController::setMainWindowController(QObject* controller)
{
    m_mainWindowController = controller;
    auto& center = qv::NotificationCenter::defaultCenter();
    // Dropping the earlier registrations first lets this be called again without handling a
    // notification twice. A null controller therefore just unsubscribes.
    center.removeObserver(this);
    if (!controller)
        return;
    // Passing the controller as the notification object keeps other windows' layout switches out
    // of this inspector.
    center.addObserver(this, WSN::layoutViewSelected, controller,
                       [this](const qv::Notification& n) { handleLayoutSwitched(n.userInfo); });
    center.addObserver(this, QVLayoutNotifications::resetGraphicTool, controller,
                       [this](const qv::Notification&) { handleResetGraphicTool(); });
}

QWidget* LayoutPropertiesTabViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("LayoutPropertiesTabView"));
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* none = new QLabel(qv::localized("No Layout Selected"), view);
    none->setObjectName(QStringLiteral("noLayoutSelectedView"));
    none->setAlignment(Qt::AlignCenter);
    none->setForegroundRole(QPalette::PlaceholderText);
    m_noLayoutSelectedView = none;
    outer->addWidget(none);

    m_splitViewContainerView = new QWidget(view);
    m_splitViewContainerView->setObjectName(QStringLiteral("splitViewContainerView"));
    auto* containerLayout = new QVBoxLayout(m_splitViewContainerView);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    containerLayout->addWidget(buildToolsStrip());
    m_splitView = new QSplitter(Qt::Vertical, m_splitViewContainerView);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    m_splitView->setChildrenCollapsible(false);
    m_topInspectorContainer = new QStackedWidget(m_splitView);
    m_topInspectorContainer->setObjectName(QStringLiteral("topInspectorContainer"));
    m_layoutNameInspector = buildLayoutNameInspector();
    m_graphicPropertiesInspector = buildGraphicPropertiesInspector();
    m_topInspectorContainer->addWidget(m_layoutNameInspector);
    m_topInspectorContainer->addWidget(m_graphicPropertiesInspector);

    auto* bottom = new QWidget(m_splitView);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    m_tabBar = new QVTabBar(bottom);
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabView = new QStackedWidget(bottom);
    bottomLayout->addWidget(m_tabBar);
    bottomLayout->addWidget(m_tabView, 1);
    // The order of these two calls fixes the splitter indexes used by the stretch factors: 0 is
    // the inspector on top, 1 the tabs below, which take the extra height.
    m_splitView->addWidget(m_topInspectorContainer);
    m_splitView->addWidget(bottom);
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    containerLayout->addWidget(m_splitView, 1);
    outer->addWidget(m_splitViewContainerView, 1);
    // Starts in the state for no layout, with just the label showing; handleLayoutSwitched later
    // shows one of the two and hides the other.
    m_splitViewContainerView->hide();
    return view;
}

void LayoutPropertiesTabViewController::viewDidLoad()
{
    // The tab bar: plain, fixed tabs; the fields list and the layers list.
    m_tabBar->setMovable(false);
    m_tabBar->setTabsClosable(false);
    m_tabBar->setShowAddTabButton(false);
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(false);
    // Pages and tabs are matched by index alone, so the fields page and the layers page must be
    // added in the same order as their tabs below.
    m_tabView->addWidget(buildFieldsView());
    m_layersViewController = new LayersViewController(this);
    m_layersViewController->setDatabaseDocument(databaseDocument());
    m_layersView = m_layersViewController->view();
    m_tabView->addWidget(m_layersView);
    m_tabBar->addTabWithIdentifier(qv::localized("Fields"), QStringLiteral("fields"));
    m_tabBar->addTabWithIdentifier(qv::localized("Layers"), QStringLiteral("layers"));
    for (int i = 0; i < m_tabBar->count(); ++i)
        m_tabBar->setTabToolTip(i, m_tabBar->tabText(i));
    QObject::connect(m_tabBar, &QTabBar::currentChanged, m_tabView, &QStackedWidget::setCurrentIndex);
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const int tab = defaults ? int(defaults->objectForKey(kPropertiesSelectedFieldTab).toLongLong()) : 0;
    // A stored index outside the present tabs falls back to the first: with two tabs, 1 is kept
    // but 2 or -1 becomes 0. A document without defaults also gives 0.
    m_tabBar->setCurrentIndex(tab >= 0 && tab < m_tabBar->count() ? tab : 0);
    // Needed because currentChanged is not emitted when the restored tab is already the current
    // one.
    m_tabView->setCurrentIndex(m_tabBar->currentIndex());
    // Set after the restore, so that putting the stored tab back cannot come round through
    // didSelectTab and be written again.
    m_tabBar->setDelegate(this);
    updateLabelButtons();
}

// Switches the page even without document defaults; in that case the choice is simply not
// remembered.
void LayoutPropertiesTabViewController::didSelectTab(QVTabBar* bar, int index)
{
    Q_UNUSED(bar);
    m_tabView->setCurrentIndex(index);
    const auto document = databaseDocument();
    if (const auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setObject(index, kPropertiesSelectedFieldTab);
}

LayoutDisplayView* LayoutPropertiesTabViewController::canvas() const
{
    return m_layoutViewController ? m_layoutViewController->canvas() : nullptr;
}

// Handles a switch to another layout and also a switch to none, where missing or unsuitable
// entries in `userInfo` turn into null pointers. The view is loaded first because the steps below
// use widgets and the layers controller made during loading.
void LayoutPropertiesTabViewController::handleLayoutSwitched(const QVariantMap& userInfo)
{
    view();
    // 1. The old canvas's selection is no longer followed.
    disconnect(m_selectionConnection);
    m_observedCanvas = nullptr;
    // 2.
    m_layoutViewController = qobject_cast<LayoutViewController*>(userInfo.value(WSN::layoutViewControllerKey).value<QObject*>());
    m_selection = userInfo.value(WSN::selectionKey).value<std::shared_ptr<QVSelection>>();
    // canvas() goes through m_layoutViewController, so this has to follow its assignment above;
    // without a controller the layers list is given null.
    m_layersViewController->setLayoutView(canvas());
    const auto layout = std::dynamic_pointer_cast<QVFormLayout>(userInfo.value(WSN::layoutKey).value<docstore::ModelPtr>());
    // 3.
    m_noLayoutSelectedView->setVisible(!layout);
    m_splitViewContainerView->setVisible(bool(layout));
    setTheLayout(layout);
}

// Needs the view loaded when `layout` is not null, since it writes straight to the controls. A
// null layout is only remembered: the controls keep their old contents, which handleLayoutSwitched
// has hidden by then.
void LayoutPropertiesTabViewController::setTheLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    m_layout = layout;
    if (!layout)
        return;
    // Setting a check box or a text field emits change signals much as a user's edit does; the
    // flag marks the span in which such changes come from filling.
    m_filling = true;
    fillScripts();
    m_showAccessoryControlsButton->setChecked(layout->showAccessoryControls());
    // A layout with no theme chosen shows a transparent well instead of whatever
    // selectedThemeColor() returns.
    m_themeColourWell->setInitialColour(layout->selectedTheme().isEmpty() ? QColor(Qt::transparent)
                                                                           : layout->selectedThemeColor());
    m_layoutNameField->setText(layout->name());
    fillPageControls();
    fillFieldsList();
    m_filling = false;
    observeCanvasSelection();
    // The connection reports later changes only, so the pane for the selection as it stands now is
    // chosen here.
    chooseInspectorPane();
}

// Leaves at most one connection however often it is called, because the previous one is cut first;
// cutting one that is already gone does nothing. Without a canvas nothing is followed.
void LayoutPropertiesTabViewController::observeCanvasSelection()
{
    disconnect(m_selectionConnection);
    m_observedCanvas = canvas();
    if (m_observedCanvas)
        m_selectionConnection = connect(m_observedCanvas->selectionModel(), &QItemSelectionModel::selectionChanged,
                                        this, [this] { chooseInspectorPane(); });
}

void LayoutPropertiesTabViewController::saveLayout()
{
    if (!m_layout)
        return;
    QVError error;
    if (!m_layout->save(&error))
        reportFailure(qv::localized("The layout could not be saved."), error);
}

// Logs the failure and shows it as a warning, without waiting for or using the answer. The alert
// gets a sheet parent only while the main window controller is alive and is a DocumentWindow.
void LayoutPropertiesTabViewController::reportFailure(const QString& message, const QVError& error)
{
    qWarning().noquote() << "LayoutPropertiesTabViewController:" << message << error.message();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = error.message();
    if (auto* main = qobject_cast<DocumentWindow*>(m_mainWindowController.data()))
        request.sheetParent = main->window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}
