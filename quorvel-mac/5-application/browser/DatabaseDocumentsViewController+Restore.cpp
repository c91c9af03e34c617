// Restoring a backup from the document browser: the file is chosen (or confirmed), extracted
// on the restore queue into a private folder, checked, and only then put in place of the
// package of the same name, so a failure anywhere leaves the documents folder as it was.
#include "browser/DatabaseDocumentsViewController.h"

#include "base/AlertPresenter.h"
#include "base/DamagedDocumentRecovery.h"
#include "base/DocumentBackups.h"
#include "base/DocumentsFolder.h"
#include "base/FileChooser.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVAppNotifications.h"
#include "base/QVDocumentController.h"
#include "base/QVWindow.h"
#include "base/QVWindowController.h"
#include "browser/DatabasesListViewController.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"
#include "foundation/QVError.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <functional>

namespace {

const QString kRestoreAlertSuppressKey = QStringLiteral("RestoreAlertSuppress");

qv::DispatchQueue& restoreQueue()
{
    // Created on the first call and kept until the program ends. Being serial, the queue runs one
    // block at a time, so an extraction and a recovery, which are both sent here, cannot work on
    // the documents folder side by side.
    static const auto queue = qv::DispatchQueue::serial(QStringLiteral("com.quorvel.mac-restore"));
    return *queue;
}

// `dismissed` runs once the alert has been read and closed.
void showRestoreFailed(const QString& reason, QWidget* window, std::function<void()> dismissed = {})
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Restore Failed");
    request.informativeText = reason;
    request.sheetParent = window;
    // The callback is copied into the handler, since it has to outlast this call. It may be empty,
    // and calling an empty std::function throws, hence the test before it runs.
    AlertPresenter::shared()->present(request, [dismissed](const AlertResponse&) {
        if (dismissed)
            dismissed();
    });
}

} // namespace

// Gives the alerts and sheets here a parent window. Under a window controller the window is shown
// first, so that a sheet does not open on a hidden one. Otherwise it is the window holding the
// view, and asking for the view builds it if that has not happened yet.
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
    // One restore at a time, from choosing the file until its outcome has been read: a second
    // panel on top of the first, or of the alert of a failed one, would start a second restore.
    if (m_restoring)
        return;
    m_restoring = true;
    FileChooserRequest request;
    request.message = qv::localized("Locate Quorvel 5 Backup File:");
    request.prompt = qv::localized("Choose");
    request.allowedTypes = {QStringLiteral("zip")};
    request.parent = browserWindow();
    QPointer<DatabaseDocumentsViewController> self(this);
    // The panel answers later, when the controller may already be gone, so the handler holds a
    // QPointer instead of `this` and tests it before touching a member.
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (!self)
            return;
        // Cleared before the call below, because restoreFromUrl() returns at once while the flag
        // is set and sets it again itself. Clearing it ahead of the empty check also means that a
        // dismissed panel leaves the next restore free to start.
        self->m_restoring = false;
        if (urls.isEmpty())
            return;
        qInfo().noquote() << "file selected:" << urls.first().toDisplayString();
        self->m_restoreURL = urls.first();
        self->restoreFromUrl(self->m_restoreURL);
    });
}

// Asks before restoring a backup that was named elsewhere, unless the user has turned the question
// off, in which case the restore starts straight away. The flag is not taken here:
// restoreFromUrl() does the checking and setting.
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
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        // Stored only after the first button was chosen. Ticking the box and then cancelling
        // returns above and leaves the question on for next time.
        if (response.suppressed)
            qv::ApplicationDefaults::standardUserDefaults().setBool(true, kRestoreAlertSuppressKey);
        // After the question's sheet has gone, so the progress sheet takes its place cleanly.
        QTimer::singleShot(400, self.data(), [self] {
            // The controller can be destroyed during the 400 ms wait. Passing it as the timer's
            // context already drops the call in that case, and this test covers the pointer
            // itself.
            if (self)
                self->restoreFromUrl(self->m_restoreURL);
        });
    });
}

// Runs the extraction on the restore queue with a progress sheet up, then hands the result to the
// main thread. m_restoring stays set from here until one of the endings clears it: the package
// placed, the failure alert closed, the replacement declined, or the work cancelled. A new way out
// of this chain must clear it too, or every later restore is refused.
void DatabaseDocumentsViewController::restoreFromUrl(const QUrl& url)
{
    if (m_restoring)
        return; // one restore at a time: the sheet of the running one is up
    QWidget* window = browserWindow();
    // The panel is made once and used again by later restores and by recoverDamagedDocument(), so
    // each use has to set its progress, labels and cancel button afresh.
    if (!m_progressPanel)
        m_progressPanel = std::make_shared<ProgressPanelWindowController>(window);
    // Starts with a total of zero because the size of the work is unknown until the unzip reports
    // it. The object is shared: the sheet shows it and can cancel it while the worker updates it
    // and polls it.
    auto progress = std::make_shared<qv::Progress>(0);
    progress->setLocalizedDescription(qv::localized("Restoring backup..."));
    m_progressPanel->setMainProgress(progress);
    m_progressPanel->setCanCancelProgress(true);
    m_progressPanel->progressLabel()->setText(qv::localized("Restoring backup..."));
    m_progressPanel->progressSubLabel()->setText(url.fileName());
    m_progressPanel->beginSheet();
    m_restoring = true;

    // Read once, on the main thread, and passed along, so that the package is staged for and
    // placed in the same folder even if the setting changes while the worker runs.
    const QString documents = DocumentsFolder::path();
    QPointer<DatabaseDocumentsViewController> self(this);
    // A reference of its own keeps the panel alive until the worker is done, so the sheet can
    // still be ended when the controller has been destroyed in the meantime.
    auto sheet = m_progressPanel;
    restoreQueue().async([self, sheet, progress, url, documents] {
        DocumentBackups::StagedRestore staged;
        QString failure;
        // Cancelling is cooperative: the first callback is polled from inside the extraction, and
        // the second receives its progress. Both run during this call, which blocks the restore
        // queue and not the main thread.
        const bool ok = DocumentBackups::stageRestore(
            url, documents, Utilities::UnzipLimits(), [progress] { return progress->isCancelled(); },
            [progress, sheet](qv::Progress& unzip) {
                // The counts are copied as they are, so 3 of 12 units unzipped reads as 3 of 12 on
                // the sheet. The entry's name is taken as a string first and sent to the main
                // thread, because widgets may be touched only there and `unzip` is just a
                // reference lent to this callback.
                progress->setTotalUnitCount(unzip.totalUnitCount());
                progress->setCompletedUnitCount(unzip.completedUnitCount());
                const QString entry = unzip.localizedAdditionalDescription();
                qv::DispatchQueue::main().async([sheet, entry] {
                    sheet->progressSubLabel()->setText(entry);
                });
            },
            &staged, &failure);
        // Read once, after the extraction, so that all the branches below decide from the same
        // value.
        const bool cancelled = progress->isCancelled();
        qv::DispatchQueue::main().async([self, sheet, ok, cancelled, staged, failure, documents] {
            sheet->endSheet();
            // The flag is deliberately left set on this path: placeRestoredBackup() may still have
            // a question to ask, and it clears the flag when it is finished.
            if (ok && !cancelled && self) {
                self->placeRestoredBackup(staged, documents);
                return;
            }
            // Extraction succeeded, but it was cancelled or the controller is gone. Nobody will
            // place the package now, so its staging folder is deleted here.
            if (ok)
                QDir(staged.stagingFolder).removeRecursively();
            // The flag is cleared when the alert is closed, not when it appears, so no second
            // restore can begin under an unread failure. A cancelled extraction is no failure to
            // report and falls through silently.
            if (!ok && !cancelled && self) {
                showRestoreFailed(failure, self->browserWindow(), [self] {
                    if (self)
                        self->m_restoring = false;
                });
                return;
            }
            if (self)
                self->m_restoring = false;
            // Reached with a real failure only when the controller no longer exists, as the living
            // case returned above. The alert is then shown without a parent window.
            if (!ok && !cancelled)
                showRestoreFailed(failure, nullptr);
        });
    });
}

void DatabaseDocumentsViewController::placeRestoredBackup(const DocumentBackups::StagedRestore& staged,
                                                         const QString& documents)
{
    // Which documents are open is the main thread's to know, so the package is put in place
    // here, after the last look. An open one is closed first, after asking: its window would
    // otherwise go on writing into a store that is no longer in the package.
    const QString target = QDir(documents).filePath(staged.packageName);
    const auto open = QVDocumentController::shared().documentForURL(QUrl::fromLocalFile(target));
    QPointer<DatabaseDocumentsViewController> self(this);
    // Everything is captured by value because this runs either at once or much later, from the
    // answer to the question below.
    const auto place = [self, staged, documents] {
        QString reason;
        const bool placed = DocumentBackups::placeRestoredPackage(
            staged, documents,
            [](const QString& path) {
                // Looks the path up again at the moment of placing, since the documents that are
                // open can change while the question is up.
                return bool(QVDocumentController::shared().documentForURL(QUrl::fromLocalFile(path)));
            },
            nullptr, &reason);
        if (self && placed)
            self->m_restoring = false;
        if (placed) {
            // The list is refreshed with its own current folder, so the user stays where they are.
            // The notification that follows is posted even when the controller is gone, for other
            // listeners.
            if (self && self->m_currentList)
                self->m_currentList->refreshFilesListForURL(self->m_currentList->folderURL());
            qv::NotificationCenter::defaultCenter().post(QVAppNotifications::restoreComplete,
                                                         qv::NotificationObject());
        } else {
            showRestoreFailed(reason, self ? self->browserWindow() : nullptr, [self] {
                if (self)
                    self->m_restoring = false;
            });
        }
    };
    if (!open) {
        place();
        return;
    }
    AlertRequest request;
    request.style = AlertRequest::Warning;
    // completeBaseName() drops only the last suffix, so a package called “Budget 1.2” plus its
    // extension is shown as “Budget 1.2” and not as “Budget 1”.
    request.messageText = qv::localized("“%1” is open. Close it and replace it with the backup?")
                              .arg(QFileInfo(staged.packageName).completeBaseName());
    request.informativeText = qv::localized(
        "Its window closes, and the document as it is now goes to the Trash. Changes made since the "
        "backup are not in the restored document.");
    request.buttons = {qv::localized("Close and Restore"), qv::localized("Cancel")};
    request.sheetParent = browserWindow();
    // Held weakly so that the waiting question does not keep the document alive. If it was closed
    // in the meantime, lock() gives null and there is nothing left to close.
    std::weak_ptr<QVDatabaseDocument> weak = open;
    AlertPresenter::shared()->present(request, [self, weak, staged, place](const AlertResponse& response) {
        // Any answer but the first button declines. The open document has not been touched at this
        // point, so dropping the staged copy and freeing the flag undoes everything.
        if (response.response != kAlertFirstButtonReturn) {
            QDir(staged.stagingFolder).removeRecursively();
            if (self)
                self->m_restoring = false;
            return;
        }
        if (auto document = weak.lock())
            QVDocumentController::shared().closeDocument(document);
        place();
    });
}

// Offers the backups found for one document, or a file chosen by hand. The list of backups is
// taken once, and the same list serves both the question and its answer, so the chosen index
// cannot slip if the backups folder changes meanwhile.
void DatabaseDocumentsViewController::restoreDocumentFromBackup(const QUrl& packageURL)
{
    if (m_restoring)
        return;
    const QString packagePath = packageURL.toLocalFile();
    const QString name = QFileInfo(packagePath).completeBaseName();
    const QStringList backups = DocumentBackups::backupsOfDocument(packagePath);
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.sheetParent = browserWindow();
    if (backups.isEmpty()) {
        request.messageText = qv::localized("No backups of “%1” were found.").arg(name);
        request.informativeText =
            qv::localized("Backups are kept in “%1”. You can choose a backup file kept elsewhere.")
                .arg(QDir::toNativeSeparators(QVConstants::backupsFolderPath()));
        request.buttons = {qv::localized("Choose File..."), qv::localized("Cancel")};
    } else {
        request.messageText = qv::localized("Restore “%1” from which backup?").arg(name);
        request.informativeText = qv::localized(
            "The document is replaced by the backup you choose; the document as it is now goes to the "
            "Trash.");
        // When each was made and how large it is: the names all begin with the document's.
        for (const QString& backup : backups) {
            // One choice is added per backup and in the same order, which is what lets the
            // answer's index be used directly on `backups`.
            const QFileInfo file(backup);
            request.choices.append(
                QStringLiteral("%1 · %2").arg(QLocale().toString(file.lastModified(), QLocale::ShortFormat),
                                             Utilities::stringFromFileSize(quint64(file.size()))));
        }
        request.buttons = {qv::localized("Restore"), qv::localized("Choose Other File..."),
                           qv::localized("Cancel")};
    }
    QPointer<DatabaseDocumentsViewController> self(this);
    AlertPresenter::shared()->present(request, [self, backups](const AlertResponse& response) {
        if (!self)
            return;
        // Turns the response into a button position. With backups, 0 is Restore, 1 is the other
        // file and 2 is Cancel; without any, 0 is the file chooser and 1 is Cancel. Cancel
        // therefore matches neither branch below and nothing happens.
        const int button = response.response - kAlertFirstButtonReturn;
        if (!backups.isEmpty() && button == 0) {
            // Keeps the index inside the list: with three backups, -1 becomes 0 and 5 becomes 2.
            // The list is known not to be empty here, so the upper bound is at least 0, as
            // std::clamp needs.
            const QString chosen = backups.value(std::clamp(response.choice, 0, int(backups.size()) - 1));
            self->m_restoreURL = QUrl::fromLocalFile(chosen);
            // After the question's sheet has gone, so the progress sheet takes its place cleanly.
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->restoreFromUrl(self->m_restoreURL);
            });
        } else if (button == (backups.isEmpty() ? 0 : 1)) {
            self->restoreFromBackup();
        }
    });
}

// Tells the user about the damage and leads on to a restore or a recovery. `closed` changes only
// the wording: true when an open document was shut because of it, false when it could not be
// opened at all.
void DatabaseDocumentsViewController::reportDamagedDocument(const QUrl& packageURL, const QVError& error,
                                                            bool closed)
{
    const QString name = QFileInfo(packageURL.toLocalFile()).completeBaseName();
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.messageText = closed ? qv::localized("“%1” is damaged and has been closed.").arg(name)
                                 : qv::localized("“%1” is damaged and cannot be opened.").arg(name);
    // What SQLite said is in the log; the user is told what it means and what to do.
    Q_UNUSED(error);
    request.informativeText =
        (closed ? qv::localized("Parts of its database cannot be read. It was closed so that nothing more is "
                                "written to it.")
                : qv::localized("Parts of its database cannot be read. Nothing has been written to it.")) +
        QStringLiteral("\n\n") +
        qv::localized("Restore it from one of its backups, or recover what can still be read into a new "
                      "document beside it.");
    request.buttons = {qv::localized("Restore from Backup..."), qv::localized("Recover..."),
                       qv::localized("Cancel")};
    request.sheetParent = browserWindow();
    QPointer<DatabaseDocumentsViewController> self(this);
    AlertPresenter::shared()->present(request, [self, packageURL](const AlertResponse& response) {
        if (!self)
            return;
        // The flag is not checked here, since both methods called test m_restoring themselves.
        // Cancel, the third button, does nothing.
        if (response.response == kAlertFirstButtonReturn)
            self->restoreDocumentFromBackup(packageURL);
        else if (response.response == kAlertFirstButtonReturn + 1)
            self->recoverDamagedDocument(packageURL);
    });
}

// Settles whether a password is needed, then passes on to the overload that does the work. A
// package that is not encrypted goes there directly, without a question.
void DatabaseDocumentsViewController::recoverDamagedDocument(const QUrl& packageURL)
{
    if (m_restoring)
        return;
    if (!DamagedDocumentRecovery::isEncryptedPackage(packageURL.toLocalFile())) {
        recoverDamagedDocument(packageURL, QString());
        return;
    }
    // An encrypted store reads only with its password: asked for, never looked up.
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = qv::localized("Enter the password of “%1” to recover it.")
                              .arg(QFileInfo(packageURL.toLocalFile()).completeBaseName());
    request.informativeText = qv::localized("Its database is encrypted. The recovered document is encrypted "
                                            "with the same password.");
    request.hasTextField = true;
    request.secureTextField = true;
    request.buttons = {qv::localized("Recover"), qv::localized("Cancel")};
    request.sheetParent = browserWindow();
    QPointer<DatabaseDocumentsViewController> self(this);
    AlertPresenter::shared()->present(request, [self, packageURL](const AlertResponse& response) {
        // An empty password counts as a cancel, so no recovery is started that would have to fail
        // for want of a key.
        if (self && response.response == kAlertFirstButtonReturn && !response.text.isEmpty())
            self->recoverDamagedDocument(packageURL, response.text);
    });
}

void DatabaseDocumentsViewController::recoverDamagedDocument(const QUrl& packageURL, const QString& key)
{
    // Tested again although the first overload did so: the password question may have been open
    // for a while, and a restore could have begun in that time.
    if (m_restoring)
        return;
    QWidget* window = browserWindow();
    if (!m_progressPanel)
        m_progressPanel = std::make_shared<ProgressPanelWindowController>(window);
    const QString name = QFileInfo(packageURL.toLocalFile()).completeBaseName();
    // A fresh progress object replaces the one left from an earlier restore. The worker does not
    // update it, so the labels carry the message, and cancelling is switched off because
    // recoverPackage() is given nothing to poll.
    m_progressPanel->setMainProgress(std::make_shared<qv::Progress>(0));
    m_progressPanel->setCanCancelProgress(false);
    m_progressPanel->progressLabel()->setText(qv::localized("Recovering “%1”...").arg(name));
    m_progressPanel->progressSubLabel()->setText(
        qv::localized("Everything that can still be read goes into a new document."));
    m_progressPanel->beginSheet();
    m_restoring = true;
    QPointer<DatabaseDocumentsViewController> self(this);
    auto sheet = m_progressPanel;
    const QString path = packageURL.toLocalFile();
    restoreQueue().async([self, sheet, path, name, key] {
        DamagedDocumentRecovery::Outcome outcome;
        QString failure;
        // The outcome, the failure text and the result are filled in on the worker and then copied
        // to the main thread, where the sheet and the alert have to be handled.
        const bool ok = DamagedDocumentRecovery::recoverPackage(path, &outcome, &failure, key);
        qv::DispatchQueue::main().async([self, sheet, ok, outcome, failure, name] {
            sheet->endSheet();
            if (!self)
                return;
            self->m_restoring = false;
            AlertRequest request;
            request.sheetParent = self->browserWindow();
            if (!ok) {
                request.style = AlertRequest::Warning;
                request.messageText = qv::localized("“%1” could not be recovered.").arg(name);
                request.informativeText = failure;
            } else {
                // A successful recovery adds a document beside the damaged one, so the list is
                // read again. After a failure it is left alone.
                if (self->m_currentList)
                    self->m_currentList->refreshFilesListForURL(self->m_currentList->folderURL());
                request.style = AlertRequest::Informational;
                // Both names go in through one arg() call, which replaces them in a single pass.
                // With two chained calls, a document whose own name contains “%2” would have that
                // part replaced as well.
                request.messageText = qv::localized("“%1” holds what could be read of “%2”.")
                                          .arg(QFileInfo(outcome.recoveredPath).completeBaseName(), name);
                request.informativeText =
                    DamagedDocumentRecovery::outcomeText(outcome) + QLatin1Char(' ') +
                    qv::localized("The damaged document is left as it was; a backup may hold more.");
            }
            AlertPresenter::shared()->present(request, {});
        });
    });
}
