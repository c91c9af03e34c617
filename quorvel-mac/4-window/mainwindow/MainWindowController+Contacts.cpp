/*
 * Imports the user's contacts into one form of the document, in three stages: ask for access, ask
 * for confirmation, then import behind a progress sheet. The first two stages answer through
 * callbacks, so they hold the window weakly and the contact store strongly until the answer comes.
 * The import itself runs in a single call on the main thread, and a failure in it is reported
 * after the sheet has gone.
 */
#include "mainwindow/MainWindowController.h"

#include "base/AlertPresenter.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVWindow.h"
#include "contacts/ContactStore.h"
#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"
#include "base/MainWindowNotifications.h"
#include "model/QVForm.h"

#include <QtCore/QDir>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

void MainWindowController::importContacts()
{
    const std::shared_ptr<qv::ContactStore> store = qv::ContactStore::shared();
    QPointer<MainWindowController> self(this);
    // The answer may come on another thread; everything after it happens on the main one.
    store->requestAccess([self, store](bool granted) {
        // The window is tested inside the main-thread block, not in the access callback, because
        // it may close while the block is still queued.
        qv::DispatchQueue::main().async([self, store, granted] {
            if (self)
                self->confirmImportContacts(store, granted);
        });
    });
}

// Runs on the main thread once access is decided. A refusal ends the import with an alert, which
// names the contacts folder when the store has one.
void MainWindowController::confirmImportContacts(const std::shared_ptr<qv::ContactStore>& store,
                                                 bool granted)
{
    if (!granted) {
        const QString folder = QDir::toNativeSeparators(store->location());
        AlertPresenter::presentWithOK(
            AlertRequest::Critical, qv::localized("Contacts Access Unauthorized"),
            folder.isEmpty()
                ? qv::localized("You have not allowed Quorvel to access your Contacts.")
                : qv::localized("You have not allowed Quorvel to access your Contacts. "
                                "Please make sure Quorvel may read the contacts folder "
                                "“%1” and the vCard files in it.")
                      .arg(folder));
        return;
    }
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Import Contacts from the Contacts Folder?");
    const QString separator = QStringLiteral("\r\r");
    request.informativeText =
        qv::localized("Importing for the first time will create a new Contacts form in this "
                      "document.") +
        separator +
        qv::localized("If you import again, Quorvel will update the existing Contacts form with "
                      "the latest data obtained from the contacts folder.") +
        separator + qv::localized("All contacts will be imported.");
    // The order matters: Import comes first, so kAlertFirstButtonReturn below means Import, and
    // any other answer leaves the document untouched.
    request.buttons = {qv::localized("Import"), qv::localized("Cancel")};
    request.sheetParent = window();
    QPointer<MainWindowController> self(this);
    AlertPresenter::shared()->present(request, [self, store](const AlertResponse& response) {
        if (self && response.response == kAlertFirstButtonReturn)
            self->performImportContacts(store);
    });
}

void MainWindowController::performImportContacts(const std::shared_ptr<qv::ContactStore>& store)
{
    auto document = m_document.lock();
    // A missing document or database passes down as null, so the one test of the factory below
    // covers all three.
    const auto database = document ? document->currentDatabase() : nullptr;
    const auto factory = database ? docstore::ModelFactory::forDatabase(database) : nullptr;
    const QString notImported = qv::localized("Contacts Not Imported");
    if (!factory) {
        AlertPresenter::presentWithOK(AlertRequest::Critical, notImported,
                                      qv::localized("The document is not open."));
        return;
    }
    QVError error;
    // The fixed id is what lets a second import update the existing form: the first run creates
    // it, later runs find it again.
    const auto form = factory->modelForDocumentIDCreatingIfAbsent<QVForm>(
        QVDatabaseDocument::contactsFormID, &error);
    if (!form) {
        AlertPresenter::presentWithOK(AlertRequest::Critical, notImported, error.description());
        return;
    }
    // Done on each import, for a form just created as well as for one found.
    QVDatabaseDocument::prepareContactsForm(form);

    // The import runs on the main connection; the sheet keeps the window still meanwhile and
    // shows how far it got.
    auto progress = std::make_shared<qv::Progress>(-1);
    // The panel is made on the first import and kept for later ones, so its state has to be set
    // anew each time.
    if (!m_progressPanelWindowController)
        m_progressPanelWindowController = std::make_unique<ProgressPanelWindowController>(window());
    ProgressPanelWindowController* panel = m_progressPanelWindowController.get();
    panel->setMainProgress(progress);
    // Reparenting hides a widget, so it is done only when the sheet does not belong to this window
    // yet. The flags are passed along to keep it a window.
    if (QDialog* sheet = panel->window(); sheet->parentWidget() != window())
        sheet->setParent(window(), sheet->windowFlags());
    progress->setLocalizedDescription(qv::localized("Importing contacts..."));
    panel->progressLabel()->setText(progress->localizedDescription());
    panel->setCanCancelProgress(false);
    panel->beginSheet();
    // repaint draws at once, whereas update would wait for the event loop, which does not get
    // control back before the import is called.
    panel->window()->repaint();
    const QVDatabaseDocument::ContactsImportResult result =
        document->importContacts(database, form, *store, progress.get());
    panel->endSheet();
    // A range of 0 to 0 turns the bar into a busy indicator, so the next use of the kept panel
    // does not start with the range of this import.
    panel->progressIndicator()->setRange(0, 0);

    // Posted after a failure too, since some contacts may have been written before it.
    qv::NotificationCenter::defaultCenter().post(QVMainWindowNotifications::customizedForm,
                                                 document.get());
    // With 12 contacts imported before an error, the alert says that some were not imported and
    // gives the 12; with none, it says that the import failed as a whole.
    if (!result.succeeded)
        AlertPresenter::presentWithOK(
            AlertRequest::Critical,
            result.imported > 0 ? qv::localized("Some Contacts Not Imported") : notImported,
            result.imported > 0
                ? qv::localized("Contacts imported: %1. The others could not be read "
                                "or saved. %2")
                      .arg(result.imported)
                      .arg(result.error)
                : qv::localized("Your contacts could not be imported. %1").arg(result.error));
}
