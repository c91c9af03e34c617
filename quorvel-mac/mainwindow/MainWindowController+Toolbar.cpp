/*
 * Builds the main window's toolbar, turns its clicks and search text into notifications, and keeps
 * its controls enabled or disabled. The notifications carry this controller as sender. Enablement
 * has one source, m_toolbarState: an event is folded into it by applyToolbarEvent, and
 * setToolbarControlsEnabled copies it to the widgets. Events may arrive before buildToolbar has
 * run, because the state is stored regardless and applied when the toolbar is finished.
 */
#include "mainwindow/MainWindowController.h"

#include "foundation/Localization.h"
#include "mainwindow/MainWindowImages.h"
#include "mainwindow/MainWindowNotifications.h"
#include "widgets/QVRotatingImageView.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace N = QVMainWindowNotifications;

// Creates the controls in their left-to-right order and keeps them in members that the other
// methods use. They are made without a parent; adding them to the toolbar, and the toolbar to the
// window, gives them their owner.
void MainWindowController::buildToolbar(QVWindow* window)
{
    m_toolbar = new QToolBar(qv::localized("Toolbar"));
    // QMainWindow finds toolbars by object name when it saves and restores its state, so the name
    // should stay stable.
    m_toolbar->setObjectName(QStringLiteral("MainWindowToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(20, 20));
    const QColor ink = window->palette().color(QPalette::ButtonText);
    // The buttons show only an icon, so the tip also serves as the accessible name. Only checkable
    // ones keep a pressed state.
    auto makeButton = [&](const QString& image, const QString& tip, bool checkable = false) {
        auto* button = new QToolButton;
        button->setIcon(MainWindowImages::icon(image, ink));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setCheckable(checkable);
        button->setAutoRaise(true);
        return button;
    };
    m_formsListButton = makeButton(QStringLiteral("collapseLeftView"), qv::localized("Show or hide the forms list"), true);
    // Only a starting value: the call at the end of this method sets it again from the stored
    // state and m_sidebarInstalled.
    m_formsListButton->setEnabled(false);
    QObject::connect(m_formsListButton, &QToolButton::clicked, this, [this] {
        qv::NotificationCenter::defaultCenter().post(N::expandOrCollapseMainSplitView, this);
    });
    m_toolbar->addWidget(m_formsListButton);

    // The view switcher: five icon tabs, one per view mode.
    m_viewSwitcher = new QTabBar;
    m_viewSwitcher->setObjectName(QStringLiteral("viewSwitcher"));
    m_viewSwitcher->setDrawBase(false);
    m_viewSwitcher->setExpanding(false);
    m_viewSwitcher->setDocumentMode(true);
    const QStringList images{QStringLiteral("view-single"), QStringLiteral("view-multi"),
                             QStringLiteral("view-calendar"), QStringLiteral("view-map"),
                             QStringLiteral("view-photo")};
    const QStringList descriptions{qv::localized("Single column list view"),
                                   qv::localized("Multi-Column list view"),
                                   qv::localized("Calendar view"), qv::localized("Map view"),
                                   qv::localized("Photo grid view")};
    // Images and descriptions are paired by index, so both lists must have as many entries as this
    // loop counts. The tab text is empty, which leaves the tool tip and accessible name to say
    // what a tab is; index 3, for example, gets the map icon and "Map view".
    for (int i = 0; i < 5; ++i) {
        const int tab = m_viewSwitcher->addTab(MainWindowImages::icon(images[i], ink), QString());
        m_viewSwitcher->setTabToolTip(tab, descriptions[i]);
        m_viewSwitcher->setAccessibleTabName(tab, descriptions[i]);
    }
    m_toolbar->addSeparator();
    m_toolbar->addWidget(m_viewSwitcher);

    // The expanding spacer takes up the free width and so pushes everything added after it to the
    // right edge.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    buildSyncStatus(m_toolbar);

    m_pickListsButton = makeButton(QStringLiteral("pick-lists"), qv::localized("Pick Lists"));
    m_categoriesButton = makeButton(QStringLiteral("categories"), qv::localized("Categories"));
    m_formInspectorButton = makeButton(QStringLiteral("form-inspector"), qv::localized("Form inspector"), true);
    m_layoutInspectorButton = makeButton(QStringLiteral("layout-inspector"), qv::localized("Layout inspector"), true);
    m_lockButton = makeButton(QStringLiteral("unlock-app"), qv::localized("Lock"));
    m_iCloudButton = makeButton(QStringLiteral("sync"), qv::localized("Sync"));
    for (QToolButton* button : {m_pickListsButton, m_categoriesButton, m_formInspectorButton,
                                m_layoutInspectorButton, m_lockButton, m_iCloudButton})
        m_toolbar->addWidget(button);

    m_searchButton = makeButton(QStringLiteral("advanced-search"), qv::localized("Advanced search"));
    QObject::connect(m_searchButton, &QToolButton::clicked, this, [this] { searchButtonAction(); });
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(qv::localized("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMaximumWidth(220);
    m_searchField->setMinimumWidth(140);
    QObject::connect(m_searchField, &QLineEdit::returnPressed, this, [this] { searchDatabase(); });
    // The signal fires on each edit, but a non-empty text waits for return, so typing alone starts
    // no search.
    QObject::connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Clearing the field (its clear button) runs the search as pressing return would.
        if (text.isEmpty())
            searchDatabase();
    });
    m_toolbar->addWidget(m_searchButton);
    m_toolbar->addWidget(m_searchField);
    window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Must come last, since it dereferences the buttons created above.
    setToolbarControlsEnabled(m_toolbarState);
}

// m_previousSearchTerm records whether a search is in effect. Return on "oak" stores it and posts
// searchTextDidChange; emptying the field then posts searchTextDidClear once and forgets the term;
// another return on the empty field does nothing. Text made only of spaces counts as empty, while
// other text is stored untrimmed.
void MainWindowController::searchDatabase()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    const QString text = m_searchField->text();
    if (text.trimmed().isEmpty()) {
        if (m_previousSearchTerm.isEmpty())
            return;
        // Reset before posting, so a listener that calls back in here with the field still empty
        // returns at once.
        m_previousSearchTerm.clear();
        center.post(N::searchTextDidClear, this);
        m_searchField->setFocus();
        return;
    }
    m_previousSearchTerm = text;
    // The field travels as a QObject pointer, so a receiver has to read that type from the variant
    // and cast it.
    center.post(N::searchTextDidChange, this,
                {{QStringLiteral("searchField"), QVariant::fromValue<QObject*>(m_searchField)}});
}

void MainWindowController::searchButtonAction()
{
    qv::NotificationCenter::defaultCenter().post(
        N::searchButtonClicked, this,
        {{QStringLiteral("searchButton"), QVariant::fromValue<QObject*>(m_searchButton)}});
}

void MainWindowController::setToolbarControlsEnabled(const MainWindowToolbarState& s)
{
    if (!m_toolbar)
        return;
    m_lockButton->setEnabled(s.lockButton);
    // The list type is spelled out because the pointers differ in class and could not be deduced
    // to a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{m_iCloudButton, m_searchField, m_searchButton})
        w->setEnabled(s.syncAndSearch);
    m_viewSwitcher->setEnabled(s.viewSwitcher);
    // Tabs have their own flag besides the one for the whole bar, so the bar can be enabled while
    // its tabs are not.
    for (int i = 0; i < m_viewSwitcher->count(); ++i)
        m_viewSwitcher->setTabEnabled(i, s.viewSwitcherSegments);
    m_formInspectorButton->setEnabled(s.inspectorButtons);
    m_layoutInspectorButton->setEnabled(s.inspectorButtons);
    // Without an installed sidebar there is nothing to collapse, so the state's flag alone is not
    // enough.
    m_formsListButton->setEnabled(s.formsListButton && m_sidebarInstalled);
    m_pickListsButton->setEnabled(s.formToolbarItems);
    m_categoriesButton->setEnabled(s.formToolbarItems);
}

// The new state depends on the previous one as well as the event and the lock flag, so events must
// be applied in the order they happen.
void MainWindowController::applyToolbarEvent(MainWindowToolbarEvent event)
{
    m_toolbarState = toolbarStateAfterEvent(m_toolbarState, event, m_appIsLocked);
    setToolbarControlsEnabled(m_toolbarState);
}

void MainWindowController::windowWillBeginSheet()
{
    applyToolbarEvent(MainWindowToolbarEvent::SheetBegins);
}

void MainWindowController::windowDidEndSheet()
{
    applyToolbarEvent(MainWindowToolbarEvent::SheetEnds);
}
