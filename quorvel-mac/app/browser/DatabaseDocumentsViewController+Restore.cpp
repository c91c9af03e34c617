// Restoring a backup from the document browser: the file is chosen (or confirmed), extracted
// on the restore queue into a private folder, checked, and only then put in place of the
// package of the same name, so a failure anywhere leaves the documents folder as it was.
#include "app/browser/DatabaseDocumentsViewController.h"

#include "app/AlertPresenter.h"
#include "app/DocumentBackups.h"
#include "app/DocumentsFolder.h"
#include "app/FileChooser.h"
#include "app/ProgressPanelWindowController.h"
#include "app/QVAppNotifications.h"
#include "app/QVDocumentController.h"
#include "app/QVWindow.h"
#include "app/QVWindowController.h"
#include "app/browser/DatabasesListViewController.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace {

// Read before the question is asked, and written only when the user confirms with the suppression
// box ticked.
const QString kRestoreAlertSuppressKey = QStringLiteral("RestoreAlertSuppress");

// Made on first use and shared by every controller. Being serial, it runs one extraction at a time
// even if two controllers each start a restore.
qv::DispatchQueue& restoreQueue()
{
    static const auto queue = qv::DispatchQueue::serial(QStringLiteral("com.quorvel.mac-restore"));
    return *queue;
}

void showRestoreFailed(const QString& reason, QWidget* window)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Restore Failed");
    request.informativeText = reason;
    request.sheetParent = window;
    AlertPresenter::shared()->present(request, {});
}

} // namespace

// Has a side effect: under a window controller the window is shown first, so a sheet has a visible
// window to attach to. Otherwise it is the window holding the view, or null when there is no view.
QWidget* DatabaseDocumentsViewController::browserWindow()
{
    if (auto* controller = qobject_cast<QVWindowController*>(parent())) {
        controller->showWindow();
        return controller->window();
    }
    QWidget* v = view();
    return v ? v->window() : nullptr;
}

void DatabaseDocumentsViewController::restoreFromBackup()
{
    FileChooserRequest request;
    request.message = qv::localized("Locate Quorvel 5 Backup File:");
    request.prompt = qv::localized("Choose");
    request.allowedTypes = {QStringLiteral("zip")};
    request.parent = browserWindow();
    QPointer<DatabaseDocumentsViewController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        // The panel answers later, when the controller may be gone, hence the QPointer. An empty
        // list means nothing was chosen, and nothing changes.
        if (!self || urls.isEmpty())
            return;
        qInfo().noquote() << "file selected:" << urls.first().toDisplayString();
        self->m_restoreURL = urls.first();
        self->restoreFromUrl(self->m_restoreURL);
    });
}

// Asks before restoring a file that is already known, unless the question was suppressed earlier.
// A file picked in restoreFromBackup() skips this question, since choosing it was the decision.
void DatabaseDocumentsViewController::confirmRestore(const QUrl& url)
{
    m_restoreURL = url;
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    if (defaults.boolForKey(kRestoreAlertSuppressKey)) {
        restoreFromUrl(url);
        return;
    }
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.messageText = qv::localized("Are you sure you wish to restore the selected backup file?");
    request.informativeText = qv::localized(
        "Restoring will uncompress the selected backup file and place it in the Database Documents "
        "list.");
    request.buttons = {qv::localized("Restore..."), qv::localized("Cancel")};
    request.showsSuppressionButton = true;
    request.sheetParent = browserWindow();
    QPointer<DatabaseDocumentsViewController> self(this);
    AlertPresenter::shared()->present(request, [self](const AlertResponse& response) {
        // Only the first button, "Restore...", goes on. Cancelling with the box ticked stores
        // nothing, so the question comes back next time.
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        if (response.suppressed)
            qv::ApplicationDefaults::standardUserDefaults().setBool(true, kRestoreAlertSuppressKey);
        // After the question's sheet has gone, so the progress sheet takes its place cleanly.
        QTimer::singleShot(400, self.data(), [self] {
            // The timer has the controller as its context and is dropped with it. The URL is read
            // from m_restoreURL when the timer fires, not when the question was asked.
            if (self)
                self->restoreFromUrl(self->m_restoreURL);
        });
    });
}

// Works in three steps: the sheet is set up on the main thread, the backup is extracted on the
// restore queue, and the result is handled back on the main thread. m_restoring is set and cleared
// on the main thread only, so it needs no lock.
void DatabaseDocumentsViewController::restoreFromUrl(const QUrl& url)
{
    if (m_restoring)
        return; // one restore at a time: the sheet of the running one is up
    QWidget* window = browserWindow();
    // The panel is made once and reused, so each restore must give it a new progress object and
    // reset its labels.
    if (!m_progressPanel)
        m_progressPanel = std::make_shared<ProgressPanelWindowController>(window);
    // The total is unknown until extraction begins; the first unzip report replaces the 0.
    auto progress = std::make_shared<qv::Progress>(0);
    progress->setLocalizedDescription(qv::localized("Restoring backup..."));
    m_progressPanel->setMainProgress(progress);
    m_progressPanel->setCanCancelProgress(true);
    m_progressPanel->progressLabel()->setText(qv::localized("Restoring backup..."));
    m_progressPanel->progressSubLabel()->setText(url.fileName());
    m_progressPanel->beginSheet();
    m_restoring = true;

    // Read once and captured, so staging and placing work on the same folder.
    const QString documents = DocumentsFolder::path();
    QPointer<DatabaseDocumentsViewController> self(this);
    // This shared copy keeps the panel alive until the last block has ended the sheet, even if the
    // controller is destroyed meanwhile.
    auto sheet = m_progressPanel;
    restoreQueue().async([self, sheet, progress, url, documents] {
        DocumentBackups::StagedRestore staged;
        QString failure;
        const bool ok = DocumentBackups::stageRestore(
            url, documents, Utilities::UnzipLimits(), [progress] { return progress->isCancelled(); },
            [progress, sheet](qv::Progress& unzip) {
                // Copies the counts into the object the panel shows. The entry name is taken out
                // as a string here because the unzip progress is only a reference, and the label
                // is a widget, which may be touched only on the main thread.
                progress->setTotalUnitCount(unzip.totalUnitCount());
                progress->setCompletedUnitCount(unzip.completedUnitCount());
                const QString entry = unzip.localizedAdditionalDescription();
                qv::DispatchQueue::main().async([sheet, entry] {
                    sheet->progressSubLabel()->setText(entry);
                });
            },
            &staged, &failure);
        // Read once, after staging, so the block below acts on one fixed answer; a cancel pressed
        // later no longer stops the placing.
        const bool cancelled = progress->isCancelled();
        qv::DispatchQueue::main().async([self, sheet, ok, cancelled, staged, failure, documents] {
            sheet->endSheet();
            QString reason = failure;
            bool placed = false;
            // Staging can succeed just as the user cancels. The extracted folder is then complete
            // but unwanted, so it is removed here and never placed.
            if (ok && cancelled) {
                QDir(staged.stagingFolder).removeRecursively();
            } else if (ok) {
                // Which documents are open is the main thread's to know, so the package is put
                // in place here, after the last look.
                placed = DocumentBackups::placeRestoredPackage(
                    staged, documents,
                    [](const QString& path) {
                        // Tells the placing step whether a document is open at the given path.
                        return bool(QVDocumentController::shared().documentForURL(QUrl::fromLocalFile(path)));
                    },
                    nullptr, &reason);
            }
            // Cleared on success, failure and cancel alike; otherwise restoreFromUrl() would
            // refuse every later restore.
            if (self)
                self->m_restoring = false;
            if (placed) {
                if (self && self->m_currentList)
                    self->m_currentList->refreshFilesListForURL(self->m_currentList->folderURL());
                // Posted even when the controller is gone, since the package is in place either
                // way.
                qv::NotificationCenter::defaultCenter().post(QVAppNotifications::restoreComplete,
                                                             qv::NotificationObject());
            } else if (!cancelled) {
                // Reached when staging or placing failed, with the reason from whichever it was. A
                // cancelled restore ends without an alert.
                showRestoreFailed(reason, self ? self->browserWindow() : nullptr);
            }
        });
    });
}
