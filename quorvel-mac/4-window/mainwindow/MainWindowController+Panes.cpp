/*
 * Drives the two collapsible panes of the main window: the sidebar at one end of a three-part
 * split view and the inspector at the other. One step wires the dividers, another builds the
 * inspector's pages once per window and restores how they were left. After that, clicks, drags and
 * notifications change the split sizes, the button states and flags in the document's defaults
 * together. The toggles take their direction from those stored flags and not from the widgets, so
 * a change to a pane has to write its flag too.
 */
#include "mainwindow/MainWindowController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"

#include "base/QVBaseViewController.h"
#include "base/QVDatabaseDocument.h"
#include "docstore/model/ModelFactory.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVSplitView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace MWN = QVMainWindowNotifications;
namespace WSN = QVWorkspaceNotifications;

namespace {

// The sidebar's position stays stored while its collapsed flag is true, so the width survives
// closing. The inspector has one flag for being closed and one for each page.
// MainWindowController+RightContent.cpp writes both page flags by literal text, so a new spelling
// is needed in both places.
const QString kMainDividerPosition = QStringLiteral("main-divider-position");
const QString kMainDividerCollapsed = QStringLiteral("main-divider-collapsed");
const QString kFormInspectorVisible = QStringLiteral("form-inspector-visible");
const QString kLayoutInspectorVisiblePanes = QStringLiteral("layout-inspector-visible");
const QString kInspectorDividerCollapsed = QStringLiteral("inspector-divider-collapsed");
const QString kFormTab = QStringLiteral("form-tab");
const QString kLayoutTab = QStringLiteral("layout-tab");
// Used only when no positive width is stored: a stored 0 gives 270, a stored 310 gives 310.
constexpr double kDefaultSidebarWidth = 270;

// Calls back on a double click on a split view handle.
class DoubleClickWatcher : public QObject
{
public:
    DoubleClickWatcher(QObject* parent, std::function<void()> action)
        : QObject(parent), m_action(std::move(action))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true swallows the double click. Otherwise the handle would also take it as a
        // mouse press, since Qt passes an unhandled double click on as one.
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_action();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

QWidget* makeInspectorTab(const QString& identifier, const QString& title)
{
    auto* tab = new QLabel(title);
    tab->setObjectName(identifier);
    tab->setAlignment(Qt::AlignCenter);
    tab->setForegroundRole(QPalette::PlaceholderText);
    return tab;
}

// One table shared by all windows and built on first use. Access takes no lock, so callers have to
// stay on one thread.
QHash<QString, MainWindowController::InspectorFactory>& inspectorFactories()
{
    static QHash<QString, MainWindowController::InspectorFactory> factories;
    return factories;
}

} // namespace

bool MainWindowController::hasInspectorFactory(const QString& tab)
{
    return inspectorFactories().contains(tab);
}

// An empty factory removes the entry, and a second one for the same tab replaces the first.
// setupTabs reads the table once per window, so a change reaches only windows whose tabs are built
// afterwards.
void MainWindowController::setInspectorFactory(const QString& tab, InspectorFactory factory)
{
    if (factory)
        inspectorFactories().insert(tab, std::move(factory));
    else
        inspectorFactories().remove(tab);
}

QVBaseViewController* MainWindowController::formInspectorController() const
{
    return m_formInspectorController.data();
}

// Rounds down, so the width stored after a drag has no fraction: 240.7 becomes 240.
double MainWindowController::constrainSplitPosition(double proposed)
{
    return double(std::floor(float(proposed)));
}

void MainWindowController::setupPanesOfSplitView()
{
    // Only the sidebar and the inspector collapse; divider 1 is not shown, the inspector is
    // opened and closed by its buttons.
    m_mainSplitView->setCollapsible(0, canCollapseSubview(0));
    m_mainSplitView->setCollapsible(1, canCollapseSubview(1));
    m_mainSplitView->setCollapsible(2, canCollapseSubview(2));
    // The splitter shows every handle between visible panes again on its own; a disabled handle
    // takes no drags, which is what hiding it means here.
    if (QSplitterHandle* handle = m_mainSplitView->handle(2); handle && shouldHideDividerAtIndex(1)) {
        handle->setEnabled(false);
        handle->setCursor(Qt::ArrowCursor);
    }
    // QSplitter numbers a handle by the pane after it, and handle(0) is not shown. So handle(1) is
    // the divider at index 0, beside the sidebar, and handle(2) is the one at index 1. The watcher
    // is a child of its handle and goes away with it.
    if (QSplitterHandle* handle = m_mainSplitView->handle(1))
        handle->installEventFilter(new DoubleClickWatcher(handle, [this] { handleExpandOrCollapse(); }));
    // This runs for each step of a drag. Writing the sidebar's width to the defaults waits for
    // dividerLineDidFinishDragging, so positions on the way are not stored.
    connect(m_mainSplitView, &QSplitter::splitterMoved, this, [this](int, int) {
        splitViewDidResizeSubviews();
    });
    m_mainSplitView->dividerLineDidFinishDragging = [this] { dividerLineDidFinishDragging(); };
}

// Tells which page is on top, by the object name given in setupTabs, and not whether the pane is
// open. It is empty until the pages exist.
QString MainWindowController::selectedInspectorTab() const
{
    if (!m_inspectorTabView || !m_inspectorTabView->currentWidget())
        return {};
    return m_inspectorTabView->currentWidget()->objectName();
}

// --- The inspector tabs ---

void MainWindowController::setupTabs()
{
    if (m_inspectorTabView)
        return;
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // Only the toolbar buttons switch the tabs, so the stack shows no tab bar of its own.
    m_inspectorTabView = new QStackedWidget(m_inspectorPaneView);
    m_inspectorTabView->setObjectName(QStringLiteral("inspectorTabView"));
    QWidget* formTab = nullptr;
    if (const InspectorFactory factory = inspectorFactories().value(kFormTab); factory && document) {
        m_formInspectorController = factory(*this);
        if (m_formInspectorController) {
            m_formInspectorController->setParent(this);
            formTab = m_formInspectorController->view();
            formTab->setObjectName(kFormTab);
        }
    }
    // The order of the pages matters: the form page is added first and gets index 0, the layout
    // page gets index 1, and the rest of the code switches by these numbers. A label takes the
    // place of a page without a view, so the indexes hold either way.
    m_inspectorTabView->addWidget(formTab ? formTab : makeInspectorTab(kFormTab, tr("Form Inspector")));
    QWidget* layoutTab = nullptr;
    if (const InspectorFactory factory = inspectorFactories().value(kLayoutTab); factory && document) {
        if (QVBaseViewController* inspector = factory(*this)) {
            inspector->setParent(this);
            layoutTab = inspector->view();
            layoutTab->setObjectName(kLayoutTab);
        }
    }
    m_inspectorTabView->addWidget(layoutTab ? layoutTab : makeInspectorTab(kLayoutTab, tr("Layout Inspector")));
    // The workspace may have opened its layout before the inspector existed (a window opened
    // as it was left, designing): the inspector learns it now.
    if (layoutTab && m_selectedFormSplitViewController)
        m_selectedFormSplitViewController->announceSelectedLayout();
    m_inspectorPaneView->layout()->setContentsMargins(0, 0, 0, 0);
    m_inspectorPaneView->layout()->addWidget(m_inspectorTabView);
    if (!defaults)
        return;

    // The form inspector opens again only for a form or search that still exists.
    bool formWanted = false;
    if (defaults->boolForKey(kFormInspectorVisible)) {
        const QString searchID = defaults->objectForKey(QStringLiteral("selected-outline-search-id")).toString();
        const QString formID = defaults->objectForKey(QStringLiteral("selected-outline-form-id")).toString();
        const auto factory = document->modelFactory();
        formWanted = !searchID.isEmpty()
                     || (!formID.isEmpty() && factory && factory->modelForDocumentID<QVForm>(formID));
    }
    m_formInspectorButton->setChecked(formWanted);
    if (formWanted)
        m_inspectorTabView->setCurrentIndex(0);
    // Handled after the form flag so that design mode wins: with both flags set, index 0 is chosen
    // first and index 1 replaces it.
    const bool designing = defaults->boolForKey(kLayoutInspectorVisiblePanes);
    if (designing) {
        m_layoutInspectorButton->setChecked(true);
        m_inspectorTabView->setCurrentIndex(1);
    } else {
        m_layoutInspectorButton->setChecked(false);
        if (!formWanted)
            collapseInspector();
    }
    // The window opens with no room for the pane: an inspector left open takes its room again,
    // or a layout would open in design mode with its tools nowhere on screen.
    if (designing || formWanted)
        expandInspector();
}

// Chooses the page and records the choice but leaves the pane's width alone, so handleEditForm
// calls expandInspector right after it. setChecked does not emit clicked, so the buttons' click
// handlers do not run again from here.
void MainWindowController::showFormInspector()
{
    if (!m_inspectorTabView)
        return;
    m_inspectorTabView->setCurrentIndex(0);
    m_formInspectorButton->setEnabled(true);
    m_formInspectorButton->setChecked(true);
    m_layoutInspectorButton->setEnabled(true);
    m_layoutInspectorButton->setChecked(false);
    if (const auto document = m_document.lock(); document && document->documentDefaults()) {
        const auto defaults = document->documentDefaults();
        defaults->setBool(true, kFormInspectorVisible);
        defaults->setBool(false, kLayoutInspectorVisiblePanes);
        defaults->setBool(false, QStringLiteral("tab-orders-visible"));
    }
}

// Gives the inspector pane `width` points (0 hides it), taken from or given to the right content.
// In a right-to-left layout the split view mirrors itself, so the pane's width is what is set
// either way: divider 1 lands at the window's width less the pane, or at the pane's width.
static void setInspectorPaneWidth(QVSplitView* split, double width)
{
    // The sidebar keeps its size; only the content and the inspector trade width. Sizes 270, 700,
    // 0 with a width of 260 share 700 and become 270, 440, 260. A width of 900 is cut to 700 and
    // gives 270, 0, 700. QSplitter may still adjust this to honour minimum sizes.
    QList<int> sizes = split->sizes();
    if (sizes.size() < 3)
        return;
    const int shared = sizes[1] + sizes[2];
    const int inspector = std::clamp(int(width), 0, shared);
    sizes[1] = shared - inspector;
    sizes[2] = inspector;
    split->setSizes(sizes);
}

void MainWindowController::expandInspector()
{
    if (const auto document = m_document.lock(); document && document->documentDefaults())
        document->documentDefaults()->setBool(false, kInspectorDividerCollapsed);
    m_inspectorViewCollapsed = false;
    m_inspectorPaneView->show();
    // A collapsed pane has no width left to come back to: use the one it last had.
    setInspectorPaneWidth(m_mainSplitView, m_inspectorWidth);
}

void MainWindowController::collapseInspector()
{
    // Read before the width is set to 0. If the pane is already closed its size is 0 and the
    // remembered width stays, so a second call does not lose it.
    const QList<int> sizes = m_mainSplitView->sizes();
    if (sizes.size() >= 3 && sizes[2] > 0)
        m_inspectorWidth = sizes[2];
    setInspectorPaneWidth(m_mainSplitView, 0);
    m_inspectorViewCollapsed = true;
    m_formInspectorButton->setChecked(false);
    m_layoutInspectorButton->setChecked(false);
    if (const auto document = m_document.lock(); document && document->documentDefaults()) {
        const auto defaults = document->documentDefaults();
        defaults->setBool(true, kInspectorDividerCollapsed);
        defaults->setBool(false, kFormInspectorVisible);
        defaults->setBool(false, kLayoutInspectorVisiblePanes);
    }
}

// Turns the pane the other way from the stored collapsed flag. Unlike collapseInspector it leaves
// the buttons and the page flags alone, so selectFormInspectorTab and selectLayoutInspectorTab set
// those themselves after calling it.
void MainWindowController::handleInspectorExpandOrCollapse()
{
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const bool collapse = !defaults->boolForKey(kInspectorDividerCollapsed);
    defaults->setBool(collapse, kInspectorDividerCollapsed);
    m_inspectorViewCollapsed = collapse;
    if (collapse) {
        const QList<int> sizes = m_mainSplitView->sizes();
        if (sizes.size() >= 3 && sizes[2] > 0)
            m_inspectorWidth = sizes[2];
        setInspectorPaneWidth(m_mainSplitView, 0);
    } else {
        m_inspectorPaneView->show();
        setInspectorPaneWidth(m_mainSplitView, m_inspectorWidth);
    }
}

void MainWindowController::handleEditForm()
{
    showFormInspector();
    expandInspector();
    // Edit Form is asked for to type: the keyboard goes to the form's first control, also when
    // the inspector already showed.
    QWidget* page = m_inspectorTabView ? m_inspectorTabView->currentWidget() : nullptr;
    if (!page)
        return;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // The TabFocus bit is also part of StrongFocus and WheelFocus, while a control with only
        // ClickFocus fails the test (2 & 1 = 0). isVisibleTo asks whether the control would show
        // if the page did, so the page need not be on screen yet. The search follows the object
        // tree, not the tab order.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(page) && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void MainWindowController::selectFormInspectorTab()
{
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    // Read before the notification below goes out, so an observer that changes the flags cannot
    // alter which branch runs.
    const bool wasChosen = defaults->boolForKey(kFormInspectorVisible);
    if (defaults->boolForKey(kLayoutInspectorVisiblePanes)) {
        defaults->setBool(false, kLayoutInspectorVisiblePanes);
        qv::NotificationCenter::defaultCenter().post(WSN::toggleLayoutInspector, static_cast<QObject*>(this));
    }
    // Choosing the page that is already chosen closes the pane. A checkable button has toggled
    // itself by the time clicked arrives, so both states are set outright and not left to the
    // click.
    if (wasChosen) {
        handleInspectorExpandOrCollapse();
        m_formInspectorButton->setChecked(false);
        m_layoutInspectorButton->setChecked(false);
        defaults->setBool(false, kFormInspectorVisible);
        defaults->setBool(false, kLayoutInspectorVisiblePanes);
    } else {
        handleEditForm();
    }
}

void MainWindowController::handleShowLayoutInspector()
{
    selectLayoutInspectorTab();
}

void MainWindowController::selectLayoutInspectorTab()
{
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    bool chosen = false;
    bool haveTab = true;
    // With the flag set, the page is the chosen one and this call ends the choice, leaving chosen
    // false. Otherwise page 1 comes up. Before setupTabs there is no page, and haveTab keeps the
    // buttons and flags as they were.
    if (defaults->boolForKey(kLayoutInspectorVisiblePanes)) {
        handleInspectorExpandOrCollapse();
    } else if (m_inspectorTabView) {
        m_inspectorTabView->setCurrentIndex(1);
        expandInspector();
        chosen = true;
    } else {
        haveTab = false;
    }
    if (haveTab) {
        m_formInspectorButton->setChecked(false);
        m_layoutInspectorButton->setChecked(chosen);
        defaults->setBool(false, kFormInspectorVisible);
        defaults->setBool(chosen, kLayoutInspectorVisiblePanes);
    }
    // Posted after the flags are written, so observers that read the defaults find the new state.
    qv::NotificationCenter::defaultCenter().post(WSN::toggleLayoutInspector, static_cast<QObject*>(this));
}

// Uses the toggle as an off switch: the check on the flag keeps it from turning design mode on.
// The toggle clears the flag, so a second call does nothing.
void MainWindowController::endLayoutDesign()
{
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (defaults && defaults->boolForKey(kLayoutInspectorVisiblePanes))
        selectLayoutInspectorTab();
}

// --- The sidebar ---

void MainWindowController::handleExpandOrCollapse()
{
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    m_previousDividerPosition = defaults->floatForKey(kMainDividerPosition);
    m_leftViewCollapsed = defaults->boolForKey(kMainDividerCollapsed);
    const QColor ink = window()->palette().color(QPalette::ButtonText);
    double target;
    if (m_leftViewCollapsed) {
        defaults->setBool(false, kMainDividerCollapsed);
        m_leftViewCollapsed = false;
        target = m_previousDividerPosition > 0 ? m_previousDividerPosition : kDefaultSidebarWidth;
        m_formsListButton->setIcon(MainWindowImages::icon(QStringLiteral("collapseLeftView"), ink));
        m_formsListButton->setChecked(true);
    } else {
        defaults->setBool(true, kMainDividerCollapsed);
        // Taken while the sidebar is still open. After setPosition it would be 0, and the width to
        // come back to would be lost.
        m_previousDividerPosition = m_mainSplitView->positionForDividerAtIndex(0);
        defaults->setFloat(m_previousDividerPosition, kMainDividerPosition);
        m_leftViewCollapsed = true;
        target = 0;
        m_formsListButton->setIcon(MainWindowImages::icon(QStringLiteral("expandLeftView"), ink));
        m_formsListButton->setChecked(false);
    }
    m_mainSplitView->setPosition(target, 0, false);
    // Called directly so that the notification and the forms button follow a position set from
    // code as they follow a drag.
    splitViewDidResizeSubviews();
}

void MainWindowController::splitViewDidResizeSubviews()
{
    const QList<int> sizes = m_mainSplitView->sizes();
    if (sizes.size() >= 3 && sizes[2] > 0)
        m_inspectorWidth = sizes[2];
    const QColor ink = window()->palette().color(QPalette::ButtonText);
    // The notification goes out on each call, not only when the state changes, so observers get
    // repeats during a drag.
    if (m_mainSplitView->isSubviewCollapsed(0)) {
        qv::NotificationCenter::defaultCenter().post(MWN::collapseMainSplitView, static_cast<QObject*>(this));
        m_formsListButton->setIcon(MainWindowImages::icon(QStringLiteral("expandLeftView"), ink));
        m_formsListButton->setChecked(false);
    } else {
        // Whether the inspector is open or not: the lists' button to bring the sidebar back
        // goes as soon as the sidebar shows.
        qv::NotificationCenter::defaultCenter().post(MWN::expandMainSplitView, static_cast<QObject*>(this));
        m_formsListButton->setIcon(MainWindowImages::icon(QStringLiteral("collapseLeftView"), ink));
        m_formsListButton->setChecked(true);
    }
}

void MainWindowController::dividerLineDidFinishDragging()
{
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const double position = constrainSplitPosition(m_mainSplitView->positionForDividerAtIndex(0));
    m_leftViewCollapsed = m_mainSplitView->isSubviewCollapsed(0);
    defaults->setBool(m_leftViewCollapsed, kMainDividerCollapsed);
    // A sidebar dragged shut keeps the width it had, so the forms button opens it there again.
    if (!m_leftViewCollapsed) {
        m_previousDividerPosition = position;
        defaults->setFloat(m_previousDividerPosition, kMainDividerPosition);
    }
    qv::NotificationCenter::defaultCenter().post(
        m_leftViewCollapsed ? MWN::collapseMainSplitView : MWN::expandMainSplitView, static_cast<QObject*>(this));
}
