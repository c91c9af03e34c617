// Backing up the document package from its window: the zip runs on the global queue, the
// progress sheet (with Cancel) and the report on the main thread. Backups on demand go to the
// backups folder or a chosen file; at quit the backup queue waits for each document's backup,
// and only a whole new backup rotates out the document's oldest ones.
#include "mainwindow/MainWindowController.h"

#include "base/AlertPresenter.h"
#include "base/DocumentBackups.h"
#include "base/FileChooser.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVWindow.h"
#include "docstore/Database.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "foundation/Scheduler.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QLabel>

#include <future>
#include <memory>

namespace {

const QString kBackupsFolderKey = QStringLiteral("backups-folder");
const QString kBackupsBookmarkKey = QStringLiteral("backups-folder-bookmark");
const QString kBackupOnQuitKey = QStringLiteral("backup-on-quit");
const QString kRecentBackupsCountKey = QStringLiteral("recent-backups-count");
const QString kLastBackupFolderKey = QStringLiteral("last-backup-folder");

MainWindowController::StartBackupHook& startBackupHook()
{
    static MainWindowController::StartBackupHook hook;
    return hook;
}

QString backupPackageName(const QVDatabaseDocument& document)
{
    return QFileInfo(document.fileURL().toLocalFile()).fileName();
}

// The folder a bookmark names, when it resolves to a folder that is there.
QString resolvedBackupsFolder(const QByteArray& bookmark)
{
    if (bookmark.isEmpty())
        return {};
    const QUrl url = Utilities::securityScopedUrlFromBookmark(bookmark);
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir() ? url.toLocalFile() : QString();
}

} // namespace

void MainWindowController::setStartBackupHook(StartBackupHook hook)
{
    startBackupHook() = std::move(hook);
}

void MainWindowController::startBackup(const QUrl& target, QWidget* sheetWindow,
                                       BackupCompletion completion)
{
    if (const auto& hook = startBackupHook()) {
        hook(*this, target, sheetWindow, std::move(completion));
        return;
    }
    auto document = databaseDocument();
    if (!document) {
        if (completion)
            completion(false);
        return;
    }
    QWidget* parentWindow = sheetWindow ? sheetWindow : window();
    const QString packagePath = document->fileURL().toLocalFile();

    ++m_backupsRunning;
    QPointer<MainWindowController> self(this);
    // The store is copied first, as one moment of it, off this thread; the zip follows.
    m_backupSheet = DocumentBackups::backUpPackageWithSheet(
        packagePath, document, target, parentWindow, qv::localized("Copying the database..."),
        [self, completion](bool ok) {
            if (self)
                --self->m_backupsRunning;
            if (completion)
                completion(ok);
        });
}

void MainWindowController::backupNow()
{
    auto document = databaseDocument();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const QString fallback = QVConstants::backupsFolderPath();
    QString folder = defaults->objectForKey(kBackupsFolderKey).toString();
    if (folder.isEmpty()) {
        folder = fallback;
        defaults->setObject(folder, kBackupsFolderKey);
    }
    const QByteArray bookmark = defaults->dataForKey(kBackupsBookmarkKey);
    if (!bookmark.isEmpty()) {
        const QString resolved = resolvedBackupsFolder(bookmark);
        if (!resolved.isEmpty()) {
            folder = resolved;
        } else {
            // The chosen folder is gone: back up into the default one and remember it.
            folder = fallback;
            defaults->setObject(folder, kBackupsFolderKey);
            defaults->setData(Utilities::securityScopedBookmarkFromURL(QUrl::fromLocalFile(folder)),
                              kBackupsBookmarkKey);
        }
    } else {
        defaults->setData(Utilities::securityScopedBookmarkFromURL(QUrl::fromLocalFile(folder)),
                          kBackupsBookmarkKey);
    }
    QDir().mkpath(folder);
    startBackup(DocumentBackups::backupFileURL(folder, backupPackageName(*document),
                                               qv::Scheduler::current().now()),
                nullptr, {});
}

void MainWindowController::backup()
{
    auto document = databaseDocument();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    endEditing();
    FileChooserRequest request;
    request.prompt = qv::localized("Backup");
    request.canCreateDirectories = true;
    request.showsHiddenFiles = false;
    request.allowedTypes = {QStringLiteral("zip")};
    const QString last = defaults->objectForKey(kLastBackupFolderKey).toString();
    if (!last.isEmpty())
        request.directoryURL = QUrl::fromLocalFile(last);
    request.nameFieldStringValue =
        DocumentBackups::backupFileName(backupPackageName(*document), qv::Scheduler::current().now());
    request.parent = window();
    QPointer<MainWindowController> self(this);
    FileChooser::shared()->beginSavePanel(request, [self](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty() || !urls.first().isLocalFile())
            return;
        auto document = self->databaseDocument();
        auto defaults = document ? document->documentDefaults() : nullptr;
        if (!defaults)
            return;
        const QUrl url = urls.first().adjusted(QUrl::NormalizePathSegments);
        qInfo().noquote() << "Saving Backup to URL:" << url.toDisplayString();
        defaults->setObject(QFileInfo(url.toLocalFile()).absolutePath(), kLastBackupFolderKey);
        // Nothing arrives from elsewhere while the copy is taken; the reopened document syncs
        // again from where its store stands.
        if (const auto& stopSync = QVDatabaseDocument::hooks().stopSync)
            stopSync(*document);
        self->startBackup(url, nullptr, [self](bool ok) {
            if (!self)
                return;
            // Only a written backup reopens the document. After a failure (or a cancel) the
            // window stays as it was, with the alert that says why on it until it is read;
            // closing it would take the alert with it and look like success. Its sync, stopped
            // for the copy, starts again.
            if (ok) {
                self->closeAndReopenDocument();
                return;
            }
            auto document = self->databaseDocument();
            if (const auto& setupSync = QVDatabaseDocument::hooks().setupSync; document && setupSync)
                setupSync(*document);
        });
    });
}

void MainWindowController::startBackupAtQuit(std::function<void()> done)
{
    auto document = databaseDocument();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults) {
        done();
        return;
    }
    // A folder that is gone skips the backup: at quit there is nobody to ask.
    const QString folder = resolvedBackupsFolder(defaults->dataForKey(kBackupsBookmarkKey));
    // Changed: the store holds commits it did not hold when this window first saw it open.
    // Writes to the package folder that are no change of the data (the store's log files, the
    // settings) do not count.
    const auto database = document->currentDatabase();
    bool changed = false;
    if (m_databaseSequenceAtLoad >= 0 && database && database->isOpen()) {
        changed = database->lastSequenceNumber() > m_databaseSequenceAtLoad;
    } else {
        const QDateTime updated = document->dateLastUpdated();
        changed = updated.isValid() && updated >= m_databaseFileModificationDate;
    }
    if (folder.isEmpty() || !defaults->boolForKey(kBackupOnQuitKey) || !changed) {
        done();
        return;
    }
    if (const auto& stopSync = QVDatabaseDocument::hooks().stopSync)
        stopSync(*document);
    const QString package = backupPackageName(*document);
    const qint64 keep = defaults->integerForKey(kRecentBackupsCountKey);
    const QUrl target = DocumentBackups::backupFileURL(folder, package, qv::Scheduler::current().now());
    startBackup(target, nullptr, [folder, package, keep, target, done](bool ok) {
        // Only a whole new backup may push an old one out, and never itself.
        if (!ok) {
            done();
            return;
        }
        DocumentBackups::removeFilesInBackground(
            DocumentBackups::backupsToRotateOut(folder, package, keep, target.toLocalFile()), done);
    });
}

void MainWindowController::backupOnQuit(const std::shared_ptr<QVDatabaseDocument>& document)
{
    // On the backup queue: the window and the document settings are the main thread's, so the
    // backup starts there, and this thread waits until it has ended and the rotation is done.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> waited = finished->get_future();
    qv::DispatchQueue::main().async([document, finished] {
        auto* controller =
            qobject_cast<MainWindowController*>(document ? document->mainWindowController() : nullptr);
        if (!controller) {
            finished->set_value();
            return;
        }
        controller->startBackupAtQuit([finished] { finished->set_value(); });
    });
    waited.wait();
}
