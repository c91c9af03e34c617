/*
 * Names, lists, rotates, writes and restores zip backups of document packages. A backup takes up
 * to two steps: an open store is copied on its own queue, then the package is zipped on the global
 * queue with that copy in place of the live file, and the result arrives on the main thread. A
 * restore takes two calls in order: stageRestore extracts and checks the archive in a hidden
 * folder inside the documents folder, then placeRestoredPackage renames the package into place and
 * removes that folder. Listing and rotation keep no index: the file name tells whose backup it is
 * and when it was made.
 */
#include "base/DocumentBackups.h"

#include "base/AlertPresenter.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "foundation/QVError.h"
#include "foundation/Trash.h"
#include "utilities/QVConstants.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Fixed width, zero-padded and largest unit first, so comparing two stamps as text orders them by
// time. The patterns in backupsOfPackage and backupsOfDocument spell out the same shape and must
// change together with it.
const QString kBackupStampFormat = QStringLiteral("yyyy-MM-dd'T'HH-mm-ss");
const QString kPackageSuffix = QStringLiteral(".quorvel");

// A 64-bit random number in base 36: at most 13 digits and lower-case letters, fit for a folder
// name. It keeps the working folders of two runs apart.
QString backupsRandomSuffix()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

bool backupsExists(const QString& path)
{
    // QFileInfo::exists follows links and says no when the target is gone. Such a link still
    // occupies the name, so it counts as well.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

namespace DocumentBackups {

QString backupFileName(const QString& packageName, const QDateTime& date)
{
    // QDateTime::toString with a pattern formats in the C locale on the Gregorian calendar.
    return QStringLiteral("%1-%2.zip").arg(packageName, date.toLocalTime().toString(kBackupStampFormat));
}

QUrl backupFileURL(const QString& folder, const QString& packageName, const QDateTime& date)
{
    return Utilities::uniqueFileURL(
        QUrl::fromLocalFile(QDir(folder).filePath(backupFileName(packageName, date))));
}

QStringList backupsOfPackage(const QString& folder, const QString& packageName)
{
    // With no name the pattern would match files called just "-<stamp>.zip".
    if (packageName.isEmpty())
        return {};
    // The " copy N" suffix is what uniqueFileURL gives a second backup within one second.
    const QRegularExpression own(
        QStringLiteral("^%1-(\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2})(?: copy (\\d+))?\\.zip$")
            .arg(QRegularExpression::escape(packageName)));
    struct Found
    {
        QDateTime stamp;
        QDateTime modified;
        // 0 when the name has no " copy N": the empty capture converts to 0, which puts that file
        // after its numbered twins.
        qlonglong copy;
        QString path;
    };
    std::vector<Found> found;
    // A folder that does not exist lists as empty. Links are passed over, so the rotation never
    // picks one for removal.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : files) {
        const auto match = own.match(file.fileName());
        if (!match.hasMatch())
            continue;
        QDateTime stamp = QDateTime::fromString(match.captured(1), kBackupStampFormat);
        found.push_back({stamp, file.lastModified(), match.captured(2).toLongLong(), file.absoluteFilePath()});
    }
    // A stamp ending T09-30-05 comes before one ending T09-30-04. Where stamps tie, the file
    // modified later leads, then the higher copy number. The path settles what is left, because
    // std::sort alone gives equal elements no fixed order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.stamp != b.stamp)
            return a.stamp > b.stamp;
        if (a.modified != b.modified)
            return a.modified > b.modified;
        if (a.copy != b.copy)
            return a.copy > b.copy;
        return a.path < b.path;
    });
    QStringList paths;
    for (const Found& f : found)
        paths.append(f.path);
    return paths;
}

QStringList backupsOfDocument(const QString& packagePath)
{
    const QString packageName = QFileInfo(packagePath).fileName();
    QStringList folders{QVConstants::backupsFolderPath()};
    if (const auto settings = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(packagePath))) {
        const QString chosen = settings->value(QStringLiteral("backups-folder")).toString();
        // A chosen folder that is gone, say on a drive that is not connected, is passed over. When
        // it is there it goes first, which decides ties between the two folders below.
        if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
            folders.prepend(chosen);
    }
    QStringList backups;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        // The canonical path resolves links, so a chosen folder that is the default one by another
        // route is not listed twice.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (seen.contains(canonical))
            continue;
        seen.insert(canonical);
        backups += backupsOfPackage(folder, packageName);
    }
    if (folders.size() > 1) {
        // One list, newest first, across both folders.
        const QRegularExpression stamp(QStringLiteral("-(\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2})(?: copy \\d+)?\\.zip$"));
        // Stamps compare as text, later ones first. The sort has to be stable: for equal stamps it
        // keeps the order backupsOfPackage gave within a folder, and the chosen folder ahead of
        // the default one.
        std::stable_sort(backups.begin(), backups.end(), [&](const QString& a, const QString& b) {
            return stamp.match(a).captured(1) > stamp.match(b).captured(1);
        });
    }
    return backups;
}

QStringList backupsToRotateOut(const QString& folder, const QString& packageName, qint64 keep,
                               const QString& justWritten)
{
    if (keep < 1)
        keep = kDefaultKeptBackups;
    QStringList backups = backupsOfPackage(folder, packageName);
    if (!justWritten.isEmpty()) {
        // The path is made absolute because backupsOfPackage lists absolute paths. An index of -1
        // (not listed) or 0 (already first) needs no move. With `keep` 2 and the list A, B, C,
        // where C was just written, the order becomes C, A, B and only B is returned.
        const qsizetype at = backups.indexOf(QFileInfo(justWritten).absoluteFilePath());
        if (at > 0)
            backups.move(at, 0);
    }
    return backups.size() > keep ? backups.mid(qsizetype(keep)) : QStringList();
}

void removeFilesInBackground(const QStringList& paths, std::function<void()> done)
{
    // With nothing to remove, `done` runs inside this call, before it returns, and not later from
    // the main queue.
    if (paths.isEmpty()) {
        if (done)
            done();
        return;
    }
    qv::DispatchQueue::global().async([paths, done = std::move(done)] {
        // A file that cannot be removed does not stop the others. It stays in the folder, where
        // the next rotation lists it again.
        for (const QString& path : paths)
            QFile::remove(path);
        if (done)
            qv::DispatchQueue::main().async(done);
    });
}

void backUpPackage(const QString& packagePath, const std::shared_ptr<QVDatabaseDocument>& document,
                   const QUrl& archive, const std::shared_ptr<qv::Progress>& progress,
                   std::function<void(const QString& file)> onFile, BackupDone done)
{
    // Both the store's queue and the global queue end here, so the hop to the main thread is made
    // in one place. This and the lambdas below capture by value, since they run after
    // backUpPackage has returned.
    const auto finish = [done, archive](bool ok, bool cancelled, const QVError& error) {
        if (!ok && !cancelled)
            qWarning().noquote() << "Backing up to" << archive.toLocalFile() << "failed:" << error.description();
        qv::DispatchQueue::main().async([done, ok, cancelled, error] {
            if (done)
                done(ok, cancelled, error);
        });
    };
    const auto cancelled = [progress] { return progress && progress->isCancelled(); };
    // Step two, on the global queue: the zip, then the staging folder goes.
    const auto zip = [packagePath, archive, progress, onFile, finish, cancelled](const QMap<QString, QString>& snapshots,
                                                                                 const QString& staging) {
        QVError error;
        const bool ok = zipPackage(
            packagePath, snapshots, archive, cancelled,
            [progress, onFile](qv::Progress& zipProgress) {
                // The caller's progress starts without a total; the zip's own counts are copied
                // over at each report, so 3 of 12 there shows as 3 of 12 here.
                if (progress) {
                    progress->setTotalUnitCount(zipProgress.totalUnitCount());
                    progress->setCompletedUnitCount(zipProgress.completedUnitCount());
                }
                const QString file = zipProgress.localizedAdditionalDescription();
                if (onFile)
                    qv::DispatchQueue::main().async([onFile, file] { onFile(file); });
            },
            &error);
        // The private copy of the store goes whether the zip succeeded or not, and before the
        // caller is told. The check matters: QDir takes an empty path for the current directory,
        // which would then be removed.
        if (!staging.isEmpty())
            QDir(staging).removeRecursively();
        // A cancel that comes after the archive is complete leaves `ok` true and counts as a
        // success. Any failure while the cancel is set counts as a cancel, so it is neither logged
        // nor reported as an error.
        const bool wasCancelled = !ok && (error.code() == Utilities::ZipCancelledError || cancelled());
        finish(ok, wasCancelled, error);
    };

    const auto database = document ? document->backgroundDatabase() : nullptr;
    const auto queue = document ? document->docstoreQueue() : nullptr;
    if (!database || !queue) {
        // Without an open store there is nothing to copy: the files go in as they are on disk, a
        // "-wal" included.
        qv::DispatchQueue::global().async([zip] { zip({}, {}); });
        return;
    }
    // Step one, on the store's own queue: the copy of one moment of the open store.
    queue->async([database, packagePath, zip, finish, cancelled] {
        // Asked on the queue itself, because the store may have been closed while this block
        // waited its turn.
        if (!database->isOpen()) {
            qv::DispatchQueue::global().async([zip] { zip({}, {}); });
            return;
        }
        const QString base = Utilities::processTemporaryDirectoryPath();
        const QString staging = base.isEmpty()
                                    ? QString()
                                    : QDir(base).filePath(QStringLiteral("backup-") + backupsRandomSuffix());
        QVError error;
        if (staging.isEmpty() || !QDir().mkpath(staging)) {
            // Read at once, before a later call can overwrite errno; it decides whether the
            // message speaks of a full disk.
            const int reason = errno;
            QVError::set(&error, Utilities::errorDomain, Utilities::ZipWriteError,
                         Utilities::isDiskFull(staging.isEmpty() ? QDir::tempPath() : staging, reason)
                             ? qv::localized("The disk is full: the temporary folder cannot be written.")
                             : qv::localized("The temporary folder cannot be written."));
            finish(false, false, error);
            return;
        }
        const QString copy = staging + QStringLiteral("/db.sqlite");
        // The zip starts only from a complete copy. After a failure or a cancel the staging folder
        // is removed here, since the zip step that would otherwise remove it never runs.
        if (!database->backupToFile(copy, cancelled, &error)) {
            QDir(staging).removeRecursively();
            finish(false, cancelled(), error);
            return;
        }
        QMap<QString, QString> snapshots;
        // The key must be spelled as zipPackage spells its paths, relative to the package.
        // Otherwise the lookup there misses and the live file is zipped in place of the copy.
        snapshots.insert(QDir(packagePath).relativeFilePath(database->path()), copy);
        // Back to the global queue, so the store's queue is free for other work during the zip.
        qv::DispatchQueue::global().async([zip, snapshots, staging] { zip(snapshots, staging); });
    });
}

bool zipPackage(const QString& packagePath, const QMap<QString, QString>& snapshots,
                const QUrl& archive, const Utilities::CancellationSource& cancelled,
                const Utilities::ZipProgressHandler& progress, QVError* error)
{
    const QDir root(packagePath);
    // Puts every entry under one top folder named like the package, which is what stageRestore
    // demands of a backup.
    const QString prefix = QFileInfo(packagePath).fileName() + QLatin1Char('/');
    QList<QPair<QString, QString>> entries;
    // Hidden and system files belong to the package and are taken along; links are not. As only
    // files are listed, an empty folder leaves no entry.
    QDirIterator it(packagePath, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        // The snapshot already holds what the live store's log and index add to its file.
        const auto skipped = [&](const QString& suffix) {
            return relative.endsWith(suffix) && snapshots.contains(relative.chopped(suffix.size()));
        };
        // For "db.sqlite-wal" the suffix is cut off and "db.sqlite" looked up. With a snapshot of
        // it the log is left out, as it would not match the copy; without one it stays, since it
        // may hold changes not yet in the main file.
        if (skipped(QStringLiteral("-wal")) || skipped(QStringLiteral("-shm")) ||
            skipped(QStringLiteral("-journal")))
            continue;
        // The entry keeps the name of the live file; only the place its content is read from
        // changes.
        entries.append({prefix + relative, snapshots.value(relative, path)});
    }
    // QDirIterator promises no order. Sorting by entry name gives the same package the same order
    // in each archive.
    std::sort(entries.begin(), entries.end());
    return Utilities::zipEntries(entries, archive, cancelled, progress, error);
}

bool stageRestore(const QUrl& backup, const QString& documentsFolder,
                  const Utilities::UnzipLimits& limits, const Utilities::CancellationSource& cancelled,
                  const Utilities::ZipProgressHandler& progress, StagedRestore* staged,
                  QString* failure)
{
    const auto fail = [failure](const QString& text) {
        if (failure)
            *failure = text;
        return false;
    };
    const QFileInfo source(backup.toLocalFile());
    if (!backup.isLocalFile() || !source.isFile() || !source.isReadable())
        return fail(qv::localized("The restore operation failed to find the backup file."));
    if (!QDir().mkpath(documentsFolder))
        return fail(qv::localized("The documents folder %1 cannot be made.").arg(documentsFolder));

    // Hidden, so the document browser never lists a half-extracted package.
    const QString staging =
        QDir(documentsFolder).filePath(QStringLiteral(".restoring-") + backupsRandomSuffix());
    // mkdir, unlike mkpath, fails when the folder already exists, so this run never extracts into
    // another's folder.
    if (!QDir().mkdir(staging))
        return fail(qv::localized("The documents folder %1 cannot be written.").arg(documentsFolder));
    // Once the staging folder exists, each failure has to leave through here, or the folder would
    // stay behind.
    const auto discard = [&](const QString& text) {
        QDir(staging).removeRecursively();
        return fail(text);
    };

    QVError error;
    if (!Utilities::unzipItemAtURL(backup, QUrl::fromLocalFile(staging), limits, cancelled, progress,
                                   &error)) {
        if (error.code() == Utilities::ZipCancelledError)
            return discard(qv::localized("The restore was cancelled."));
        // A refusal for a reason the reader knows is said as it is: the file is not damaged.
        if (error.code() == Utilities::UnzipLimitError ||
            error.code() == Utilities::UnzipUnsafeEntryError)
            return discard(qv::localized("The backup file was not restored.") +
                           QStringLiteral("\n\n") + error.message());
        QString text = qv::localized(
            "The restore operation failed to uncompress the backup file. Check to see if the backup "
            "file's integrity is intact by uncompressing it in your file manager.");
        if (!error.message().isEmpty())
            text += QStringLiteral("\n\n") + error.message();
        return discard(text);
    }

    // Hidden and system items are listed too, so that one lying beside the package makes the count
    // differ from 1.
    const QFileInfoList top = QDir(staging).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString notABackup = qv::localized(
        "The file is not a backup of a document: a backup holds one “%1” document package and "
        "nothing beside it.")
                                   .arg(kPackageSuffix);
    // "Notes.quorvel" as the only folder passes. A link, a plain file, a second item or a folder
    // called just ".quorvel" is refused.
    if (top.size() != 1 || top.first().isSymLink() || !top.first().isDir() ||
        !top.first().fileName().endsWith(kPackageSuffix) || top.first().fileName() == kPackageSuffix)
        return discard(notABackup);
    const auto settings = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(top.first().absoluteFilePath()));
    if (!settings || !Utilities::isValidDocumentID(settings->value(QStringLiteral("QVDocID")).toString()))
        return discard(notABackup);
    // A damaged or missing store would take the place of the user's document and then not
    // open, or open empty: the backup is refused before anything is replaced.
    const docstore::Manager stores(top.first().absoluteFilePath());
    QString damage;
    if (!stores.exists(settings->value(QStringLiteral("QVDocID")).toString()))
        damage = qv::localized("It holds no records store.");
    // When the store is missing the check is not run, so its text cannot replace the reason
    // already in `damage`.
    if (!damage.isEmpty() || !stores.checkDatabaseFiles(&damage))
        return discard(qv::localized("The backup is damaged and cannot be restored.") + QStringLiteral("\n\n") +
                       damage);
    // On success the staging folder stays: placeRestoredPackage moves the package out of it and
    // then removes it.
    if (staged)
        *staged = StagedRestore{staging, top.first().fileName()};
    return true;
}

bool placeRestoredPackage(const StagedRestore& staged, const QString& documentsFolder,
                          const std::function<bool(const QString&)>& isOpen, QString* restoredPath,
                          QString* failure)
{
    QDir documents(documentsFolder);
    const QString target = documents.filePath(staged.packageName);
    // Each way out passes through here, so the staging folder goes on success and on failure
    // alike. On success it is empty by then, the package having been renamed out of it.
    const auto finish = [&](bool ok, const QString& text) {
        QDir(staged.stagingFolder).removeRecursively();
        if (!ok && failure)
            *failure = text;
        if (ok && restoredPath)
            *restoredPath = target;
        return ok;
    };
    // Asked before anything is moved, so a refusal leaves the documents folder untouched.
    if (isOpen && isOpen(target))
        return finish(false, qv::localized("The document “%1” is open. Close it first, then restore the "
                                           "backup again.")
                                 .arg(QFileInfo(staged.packageName).completeBaseName()));

    // The package being replaced steps aside first (into a hidden folder beside it, keeping its
    // name for the Trash), so it can step back should the restored one fail to take its place.
    QString asideFolder;
    // Stays empty when no package had the name; the steps below read that as nothing to put back
    // or to throw away.
    QString aside;
    if (backupsExists(target)) {
        asideFolder = documents.filePath(QStringLiteral(".replacing-") + backupsRandomSuffix());
        aside = asideFolder + QLatin1Char('/') + staged.packageName;
        // If the folder was made but the rename failed, the old package still has its place and
        // only the empty folder is taken away.
        if (!documents.mkdir(asideFolder) || !documents.rename(target, aside)) {
            documents.rmdir(asideFolder);
            return finish(false, qv::localized("The document “%1” cannot be replaced.").arg(staged.packageName));
        }
    }
    // The staging folder lies inside the documents folder, so this is a rename and not a copy of
    // the package's content.
    if (!documents.rename(staged.packagePath(), target)) {
        if (!aside.isEmpty()) {
            documents.rename(aside, target);
            documents.rmdir(asideFolder);
        }
        return finish(false,
                      qv::localized("The restored document cannot be put in the documents folder."));
    }
    if (!aside.isEmpty()) {
        // Its own place is recorded, not the hidden folder it stepped aside into: the file
        // manager's Restore would put it back there, out of sight.
        if (!qv::moveToTrash(aside, nullptr, target)) {
            // No Trash here: the replaced package stays beside the restored one, visible.
            documents.rename(aside, Utilities::uniqueFileURL(QUrl::fromLocalFile(target)).toLocalFile());
        }
        // rmdir takes only an empty folder. If the old package could be moved neither to the Trash
        // nor beside the new one, it stays in there and is not deleted.
        documents.rmdir(asideFolder);
    }
    return finish(true, {});
}

std::shared_ptr<ProgressPanelWindowController>
backUpPackageWithSheet(const QString& packagePath, const std::shared_ptr<QVDatabaseDocument>& document,
                       const QUrl& archive, QWidget* parent, const QString& firstStep,
                       std::function<void(bool ok)> done)
{
    // The total is 0 until the zip reports how many files there are; copying the store comes
    // before that.
    auto progress = std::make_shared<qv::Progress>(0);
    progress->setLocalizedDescription(qv::localized("Backing up document..."));
    auto sheet = std::make_shared<ProgressPanelWindowController>(parent);
    sheet->setMainProgress(progress);
    sheet->setCanCancelProgress(true);
    sheet->progressLabel()->setText(qv::localized("Backing up document..."));
    sheet->progressSubLabel()->setText(firstStep);
    sheet->beginSheet();
    // The window may be closed and destroyed while the backup runs. The QPointer then reads as
    // null, where a plain pointer would dangle.
    QPointer<QWidget> alertParent(parent);
    backUpPackage(
        packagePath, document, archive, progress,
        [sheet](const QString& file) { sheet->progressSubLabel()->setText(file); },
        [sheet, alertParent, done](bool ok, bool cancelled, const QVError& error) {
            // The sheet ends before the alert is shown, as both belong to the same parent. This
            // callback and the one before it hold the sheet, so it lives until the backup is over
            // even if the caller drops it.
            sheet->endSheet();
            // A cancelled backup is the user's choice: no file, no alert.
            if (!ok && !cancelled) {
                AlertRequest request;
                request.style = AlertRequest::Warning;
                request.messageText = qv::localized("An error occurred backing up.");
                request.informativeText = error.message().isEmpty()
                                              ? qv::localized("Please restart Quorvel Mac and try again")
                                              : error.message();
                request.sheetParent = alertParent;
                AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
            }
            if (done)
                done(ok);
        });
    return sheet;
}

} // namespace DocumentBackups
