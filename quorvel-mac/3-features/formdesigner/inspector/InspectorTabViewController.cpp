/*
 * Builds the inspector's three pages, hands them one shared selection, and keeps the tab bar and
 * the page stack on the same index. A selection comes in through setSelection, directly or by way
 * of a notification, and is stored so that pages created later can still receive it. Page changes,
 * from the tab bar or from the edit-scripts command, all go through showPage.
 */
#include "formdesigner/inspector/InspectorTabViewController.h"

#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/FormPropertiesTabViewController.h"
#include "base/MainWindowNotifications.h"
#include "recordlist/RecordListNotifications.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace MWN = QVMainWindowNotifications;

InspectorTabViewController::InspectorTabViewController(QObject* window, QObject* parent)
    : QVBaseViewController(parent), m_window(window)
{}

InspectorTabViewController::~InspectorTabViewController()
{
    // The tab bar belongs to the view and may outlive this controller, so its delegate pointer is
    // cleared before it can dangle. The QPointer is null when the view was never loaded or the bar
    // is already gone.
    if (m_tabBar)
        m_tabBar->setDelegate(nullptr);
    m_selection.reset();
}

QVBaseViewController* InspectorTabViewController::makeInspector(DocumentWindow& window)
{
    // The document has to be set before view() is called, because viewDidLoad reads it for the
    // pages and for one of the observers. The inspector is returned without a QObject parent.
    const auto document = window.databaseDocument();
    if (!document)
        return nullptr;
    auto* inspector = new InspectorTabViewController(&window);
    inspector->setDatabaseDocument(document);
    inspector->view();
    inspector->setSelection(window.selection());
    return inspector;
}

QWidget* InspectorTabViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("InspectorTabView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabBar = new QVTabBar(view);
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabView = new QStackedWidget(view);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    layout->addWidget(m_tabBar);
    layout->addWidget(m_tabView, 1);
    return view;
}

void InspectorTabViewController::viewDidLoad()
{
    m_tabBar->setDelegate(this);
    m_tabBar->setShowAddTabButton(false);
    m_tabBar->setMovable(false);
    m_tabBar->setTabsClosable(false);
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(false);
    m_tabBar->setDrawBase(true);
    // The order of these three tabs must match the Page enum and the order of the addWidget calls
    // below, since one index is used for all of them: 2 is the Scripts tab, ScriptsPage and the
    // third widget.
    m_tabBar->addTabWithIdentifier(qv::localized("Form"), QStringLiteral("form"));
    m_tabBar->addTabWithIdentifier(qv::localized("Fields"), QStringLiteral("fields"));
    m_tabBar->addTabWithIdentifier(qv::localized("Scripts"), QStringLiteral("scripts"));
    m_tabBar->setNeedsUpdate();
    // Connected once the tabs exist. Until the pages are added below, showPage returns early
    // because the stack's count is still 0.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) { showPage(index); });

    const auto document = databaseDocument();
    m_formInspector = new FormPropertiesTabViewController(this);
    m_formInspector->setWindowController(m_window);
    // The selection can still be null here: makeInspector loads the view first and passes the
    // window's selection afterwards, which then reaches the pages through setSelection.
    m_formInspector->setSelection(m_selection);
    m_formInspector->setDatabaseDocument(document);
    m_tabView->addWidget(m_formInspector->view());

    m_fieldInspector = new FieldPropertiesTabViewController(this);
    m_fieldInspector->setSelection(m_selection);
    m_fieldInspector->setDatabaseDocument(document);
    m_tabView->addWidget(m_fieldInspector->view());

    m_scriptInspector = new ScriptPropertiesTabViewController(m_window, this);
    m_scriptInspector->setDatabaseDocument(document);
    m_scriptInspector->setSelection(m_selection);
    m_scriptsItemView = m_scriptInspector->view();
    m_tabView->addWidget(m_scriptsItemView);

    auto& center = qv::NotificationCenter::defaultCenter();
    if (m_window) {
        center.addObserver(this, MWN::editScripts, m_window.data(), [this](const qv::Notification&) { handleEditScripts(); });
        center.addObserver(this, MWN::formSelectionDidChange, m_window.data(),
                           [this](const qv::Notification& note) { handleFormChanged(note); });
    }
    if (document)
        center.addObserver(this, RecordListNotifications::formEntrySelectionDidChange, document.get(),
                           [this](const qv::Notification& note) { handleFormChanged(note); });
}

void InspectorTabViewController::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    m_selection = selection;
    // Before the view loads the page controllers are null. The selection is then only stored, and
    // viewDidLoad hands it on.
    if (m_formInspector)
        m_formInspector->setSelection(selection);
    if (m_fieldInspector)
        m_fieldInspector->setSelection(selection);
    if (m_scriptInspector)
        m_scriptInspector->setSelection(selection);
}

void InspectorTabViewController::handleFormChanged(const qv::Notification& note)
{
    std::shared_ptr<QVSelection> selection;
    // A selection carried by the note wins over the document's stack. The stack's last entry is
    // used only when the note has no value under this key; a value that is present but holds a
    // null pointer does not fall back to it.
    const QVariant carried = note.userInfo.value(RecordListNotifications::selectionKey);
    if (carried.isValid())
        selection = carried.value<std::shared_ptr<QVSelection>>();
    else if (const auto document = databaseDocument(); document && document->selectionStack())
        selection = document->selectionStack()->lastObject();
    // Finding no selection leaves the pages on the one they have; it does not clear them.
    if (selection)
        setSelection(selection);
}

void InspectorTabViewController::handleEditScripts()
{
    showPage(ScriptsPage);
}

int InspectorTabViewController::currentPage() const
{
    return m_tabView ? m_tabView->currentIndex() : -1;
}

void InspectorTabViewController::showPage(int page)
{
    // Also stops the index -1, which QTabBar reports when it has no current tab.
    if (!m_tabView || page < 0 || page >= m_tabView->count())
        return;
    m_tabView->setCurrentIndex(page);
    // Setting the bar's index emits currentChanged, which calls showPage again. With the bar on 0,
    // showPage(2) moves the stack, then the bar, and the nested call finds the bar already on 2,
    // so the recursion ends there.
    if (m_tabBar && m_tabBar->currentIndex() != page)
        m_tabBar->setCurrentIndex(page);
    // The form tab reads its settings afresh when it comes forward.
    if (page == FormPage && m_formInspector)
        m_formInspector->setSelection(m_selection);
}

void InspectorTabViewController::didSelectTab(QVTabBar* bar, int index)
{
    Q_UNUSED(bar);
    // The currentChanged connection leads to showPage too. A repeated call with the same index
    // moves neither the stack nor the bar; for the Form page it only reads the settings again.
    showPage(index);
}
