#include "mainwindow/MainWindowController.h"

#include "base/QVBaseViewController.h"
#include "foundation/Progress.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/QVSelection.h"
#include "foundation/Localization.h"
#include "foundation/IdleTime.h"
#include "base/TemplateImport.h"
#include "mainwindow/lock/MasterKeyEntryViewController.h"
#include "mainwindow/sidebar/SourceListViewController.h"

#include <QtWidgets/QApplication>
#include <QtGui/QAction>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

void MainWindowController::windowWillClose()
{
    auto document = m_document.lock();
    // The field being edited commits by losing focus before anything goes away.
    if (QWidget* focus = QApplication::focusWidget(); focus && window()->isAncestorOf(focus))
        focus->clearFocus();
    // A template import writing through the background connection stops before the store closes.
    cancelBentoImport(true);
    // So does an archive job: closing the store waits for it, which a cancelled one makes
    // short (an import rolls back).
    if (m_archiveProgress)
        m_archiveProgress->cancel();
    windowCleanup();
    if (!document)
        return;
    document->close();
    QVDocumentController::shared().removeDocument(document);
}

void MainWindowController::windowCleanup()
{
    if (m_cleanedUp)
        return;
    m_cleanedUp = true;
    m_cleanupLog.clear();
    auto step = [this](const char* name) { m_cleanupLog << QString::fromLatin1(name); };
    // 1. The shared colour panel.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QColorDialog*>(w); dialog && dialog->isVisible())
            dialog->close();
    step("colourPanel");
    // 2. The form and script items this window added to its Forms and Scripts menus.
    for (QAction* item : formsMenuItems()) {
        if (m_formsMenu)
            m_formsMenu->removeAction(item);
        item->deleteLater();
    }
    m_formsMenuItems.clear();
    for (QAction* item : scriptMenuItems()) {
        if (m_scriptsMenu)
            m_scriptsMenu->removeAction(item);
        item->deleteLater();
    }
    m_scriptMenuItems.clear();
    step("menuItems");
    // 3. Child windows.
    for (QObject* child : window()->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isWindow() && w->isVisible())
            w->close();
    step("childWindows");
    // 4.–6. Idle timer, lock view and layout inspector come with the lock and the inspectors.
    stopAutoLockTimer();
    step("idleTimer");
    if (m_masterKeyEntryViewController) {
        m_masterKeyEntryViewController->onKeyEntered = nullptr;
        m_masterKeyEntryViewController->setDatabaseDocument({});
    }
    step("lockView");
    step("layoutInspector");
    // 7.
    if (m_sourceList) {
        m_sourceList->setParent(nullptr);
        m_sourceList->deleteLater();
    }
    m_sourceList.clear();
    step("sidebar");
    // 8.–9. The workspace and the form inspector.
    discardWorkspace();
    step("workspace");
    if (m_formInspectorController) {
        // Its observers go with it; the document it edits is closing.
        m_formInspectorController->setDatabaseDocument({});
        m_formInspectorController->setParent(nullptr);
        m_formInspectorController->deleteLater();
    }
    m_formInspectorController.clear();
    step("formInspector");
    // 10.
    m_bentoImporter.reset();
    m_selection.reset();
    step("windowsAndSelection");
    // 11. The document's script context goes with its window (a prompt still open keeps its
    // own until answered).
    if (auto document = m_document.lock()) {
        document->dropJavascriptContext();
        document->releaseMainWindowController();
    }
    step("document");
}

void MainWindowController::newWindow()
{
    auto document = m_document.lock();
    if (!document)
        return;
    QVError error;
    auto second = QVDatabaseDocument::initWithFileURL(document->fileURL(), &error);
    if (!second) {
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.messageText = qv::localized("A second window could not be opened.");
        request.informativeText = error.description();
        request.sheetParent = window();
        AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
        return;
    }
    QVDocumentController::shared().addDocument(second);
    second->makeWindowControllers();
    second->showWindows();
}
