/*
 * Gives the document browser its window: the view controller is created together with this
 * controller as its QObject child, and makeWindow puts that controller's view in a new 820 by 560
 * window as central widget.
 */
#include "browser/DatabaseDocumentsWindowController.h"

#include "browser/DatabaseDocumentsViewController.h"
#include "foundation/Localization.h"

#include <QtWidgets/QApplication>

DatabaseDocumentsWindowController::DatabaseDocumentsWindowController(QObject* parent)
    : QVWindowController(parent), m_viewController(new DatabaseDocumentsViewController(this))
{}

DatabaseDocumentsWindowController::~DatabaseDocumentsWindowController() = default;

QVWindow* DatabaseDocumentsWindowController::makeWindow()
{
    auto* window = new QVWindow;
    window->setWindowTitle(qv::localized("Database Documents"));
    window->setCentralWidget(m_viewController->view());
    window->resize(820, 560);
    return window;
}
