/*
 * Creates the stack widget on the first call to view() and pushes the documents folder's list as
 * its bottom page. Each push or pop changes m_lists and the widget's pages together, then calls
 * didShow, which hands the new top list to the documents view controller.
 */
#include "browser/DocumentNavRootController.h"

#include "base/DocumentsFolder.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabasesListViewController.h"

#include <QtWidgets/QStackedWidget>

DocumentNavRootController::DocumentNavRootController(DatabaseDocumentsViewController* docsViewController,
                                                     QObject* parent)
    : QObject(parent), m_docsViewController(docsViewController)
{}

DocumentNavRootController::~DocumentNavRootController()
{
    qDeleteAll(m_lists);
}

QWidget* DocumentNavRootController::view()
{
    if (!m_stack) {
        m_stack = new QStackedWidget;
        pushList(DocumentsFolder::url());
    }
    return m_stack;
}

DatabasesListViewController* DocumentNavRootController::topList() const
{
    return m_lists.isEmpty() ? nullptr : m_lists.last();
}

DatabasesListViewController* DocumentNavRootController::pushList(const QUrl& folder)
{
    // Entering here first puts the bottom list under the new one. When view() itself is pushing,
    // m_stack is already set, so this doesn't recurse.
    view();
    auto* list = new DatabasesListViewController(folder);
    list->setNavigationRoot(this);
    m_lists.append(list);
    m_stack->addWidget(list->view());
    m_stack->setCurrentWidget(list->view());
    list->setupWatchedFolder();
    didShow(list);
    return list;
}

void DocumentNavRootController::popList()
{
    if (m_lists.size() <= 1)
        return;
    DatabasesListViewController* top = m_lists.takeLast();
    m_stack->removeWidget(top->view());
    // Deletion waits for the event loop, so a list whose own signal led here outlives the call.
    top->deleteLater();
    m_stack->setCurrentWidget(m_lists.last()->view());
    didShow(m_lists.last());
}

void DocumentNavRootController::didShow(DatabasesListViewController* list)
{
    if (m_docsViewController)
        m_docsViewController->setCurrentList(list);
}
