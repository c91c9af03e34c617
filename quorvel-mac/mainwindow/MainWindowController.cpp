/*
 * Ties a document to its main window: builds the window, starts the database once it has loaded,
 * and closes the document with it. The controller holds the document weakly, so each method locks
 * the pointer and copes with a document that is gone. makeWindow must run before windowDidLoad,
 * which switches pages in the content stack created there.
 */
#include "mainwindow/MainWindowController.h"

#include "app/QVDatabaseDocument.h"
#include "app/QVDocumentController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>

MainWindowController::MainWindowController(const std::shared_ptr<QVDatabaseDocument>& document)
    : m_document(document)
{}

MainWindowController::~MainWindowController() = default;

// Returns a raw pointer whose lock ends with the call, so it stays valid only while another owner
// keeps the document.
QVResponder* MainWindowController::nextResponder() const
{
    if (auto document = m_document.lock())
        return document.get();
    return ResponderChain::applicationResponder();
}

QVWindow* MainWindowController::makeWindow()
{
    auto* window = new QVWindow;
    auto document = m_document.lock();
    window->setWindowTitle(document ? document->displayName() : QString());
    if (document)
        window->setWindowFilePath(document->fileURL().toLocalFile());
    m_content = new QStackedWidget;
    m_placeholder = new QLabel(qv::localized("This document has no forms yet."));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_locked = new QLabel(qv::localized("This document is locked."));
    m_locked->setAlignment(Qt::AlignCenter);
    m_content->addWidget(m_placeholder);
    m_content->addWidget(m_locked);
    window->setCentralWidget(m_content);
    window->resize(1000, 680);
    return window;
}

void MainWindowController::windowDidLoad()
{
    auto document = m_document.lock();
    if (!document || m_startedDatabase)
        return;
    // Set before the startup call, so a repeated or nested windowDidLoad cannot start the database
    // twice.
    m_startedDatabase = true;
    document->startupDatabase();
    showStoreState();
    if (document->storeState() == QVDatabaseDocument::StoreState::Failed) {
        // The error was posted for the browser to show; an editable window without a store
        // would lose everything typed into it. Close it once the opening call has returned.
        QPointer<MainWindowController> self(this);
        qv::DispatchQueue::main().async([self] {
            if (self)
                self->close();
        });
    }
}

// A missing document counts as not locked and shows the placeholder.
void MainWindowController::showStoreState()
{
    auto document = m_document.lock();
    const bool locked = document && document->documentIsLocked();
    m_content->setCurrentWidget(locked ? m_locked : m_placeholder);
}

QWidget* MainWindowController::contentView() const
{
    return m_content ? m_content->currentWidget() : nullptr;
}

bool MainWindowController::isShowingLockedView() const
{
    return m_content && m_content->currentWidget() == m_locked;
}

void MainWindowController::windowDidBecomeKey()
{
    if (auto document = m_document.lock())
        QVDocumentController::shared().setCurrentDoc(document);
}

void MainWindowController::windowWillClose()
{
    // This local reference keeps the document alive through both calls below, even if the shared
    // controller drops the last other one.
    auto document = m_document.lock();
    if (!document)
        return;
    document->close();
    QVDocumentController::shared().removeDocument(document);
}
