#pragma once

#include "utilities/Utilities.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class ProgressPanelWindowController;
class QVDatabaseDocument;
class QWidget;

namespace qv {
class Progress;
}

// What backing a document up and restoring it share, whoever asks (the document window, its
// preferences, the quit protocol, the document browser): the one name rule, which backups a
// rotation removes, and restoring a backup as a whole package.
namespace DocumentBackups {

// Kept when the document's "recent-backups-count" is unset or below one.
inline constexpr qint64 kDefaultKeptBackups = 30;

// "<package name>-yyyy-MM-ddTHH-mm-ss.zip", the time in local time with ASCII digits and the
// Gregorian calendar whatever the user's locale, so names sort and parse the same everywhere.
QString backupFileName(const QString& packageName, const QDateTime& date);
// backupFileName in `folder`; a name already taken there gets a " copy N" suffix.
QUrl backupFileURL(const QString& folder, const QString& packageName, const QDateTime& date);

// The backups of this package in `folder` (its own "<package>-<stamp>.zip" files, and their
// " copy N" twins; never other documents' backups or the user's own zips), newest first: by
// the stamp in the name, the file's modification time where stamps tie. Full paths.
QStringList backupsOfPackage(const QString& folder, const QString& packageName);
// The backups of the package at `packagePath`, newest first: those in the folder its settings
// name for backups and those in the default backups folder. Read from the package's settings
// file alone, so a package whose store cannot be opened still finds them.
QStringList backupsOfDocument(const QString& packagePath);
// What the rotation removes so that `keep` backups remain (below one: the default). The
// backup `justWritten` (when given) is always among those kept: its stamp is local time, which
// moves back with a time zone or the end of summer time, yet it holds the newest data.
QStringList backupsToRotateOut(const QString& folder, const QString& packageName, qint64 keep,
                               const QString& justWritten = {});
// Removes the files one at a time on a worker thread; `done` (optional) runs on the main thread.
void removeFilesInBackground(const QStringList& paths, std::function<void()> done = {});

// Zips the package folder `packagePath` to `archive` with entries "<package name>/<path>",
// taking for each file named in `snapshots` (path inside the package → file) that file's
// content instead and leaving out the live store's "-wal" and "-shm" beside it.
bool zipPackage(const QString& packagePath, const QMap<QString, QString>& snapshots,
                const QUrl& archive, const Utilities::CancellationSource& cancelled,
                const Utilities::ZipProgressHandler& progress, QVError* error);

// Backs the package up to `archive` without holding up the main thread. When `document` (the
// package's open document, may be null) has its store open, the store is first copied as one
// moment of it on the document's store queue, where its background connection lives, into a
// private folder; the zip then takes that copy in place of the live file. The zip runs on the
// global queue, reporting into `progress` (files done of all) and `onFile` (main thread, the
// file being zipped), and stops when `progress` is cancelled. `done` runs on the main thread:
// `cancelled` tells a cancel from a failure; no file is left behind either way.
using BackupDone = std::function<void(bool ok, bool cancelled, const QVError& error)>;
void backUpPackage(const QString& packagePath, const std::shared_ptr<QVDatabaseDocument>& document,
                   const QUrl& archive, const std::shared_ptr<qv::Progress>& progress,
                   std::function<void(const QString& file)> onFile, BackupDone done);

// `backUpPackage` under a cancellable progress sheet on `parent`, whose second line starts at
// `firstStep` and then names the file being zipped. A failure (not a cancel) is reported in an
// alert on `parent`; `done` then runs on the main thread with whether the backup was written.
// Returns the sheet, which the caller may keep while it shows.
std::shared_ptr<ProgressPanelWindowController>
backUpPackageWithSheet(const QString& packagePath, const std::shared_ptr<QVDatabaseDocument>& document,
                       const QUrl& archive, QWidget* parent, const QString& firstStep,
                       std::function<void(bool ok)> done);

// A backup extracted into a private folder inside the documents folder, checked to hold one
// document package and nothing else.
struct StagedRestore
{
    QString stagingFolder;
    QString packageName; // "<name>.quorvel"
    QString packagePath() const { return stagingFolder + QLatin1Char('/') + packageName; }
};

// Extracts `backup` into a new hidden folder inside `documentsFolder` and checks that it holds
// exactly one folder named "*.quorvel" whose settings carry a valid document identifier. Any
// thread. On failure (cancellation included) nothing is left behind and `failure` says why.
bool stageRestore(const QUrl& backup, const QString& documentsFolder,
                  const Utilities::UnzipLimits& limits,
                  const Utilities::CancellationSource& cancelled,
                  const Utilities::ZipProgressHandler& progress, StagedRestore* staged,
                  QString* failure);

// Puts the staged package in place in `documentsFolder`. A package of that name that
// `isOpen` reports open is refused; one that is closed is moved to the Trash once the restored
// one stands in its place (kept beside it when there is no Trash). Whatever happens, the
// staging folder is removed, and on failure the documents folder is as it was. Main thread.
bool placeRestoredPackage(const StagedRestore& staged, const QString& documentsFolder,
                          const std::function<bool(const QString& packagePath)>& isOpen,
                          QString* restoredPath, QString* failure);

} // namespace DocumentBackups
