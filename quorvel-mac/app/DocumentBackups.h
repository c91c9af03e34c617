#pragma once

#include "utilities/Utilities.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>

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
// What the rotation removes so that `keep` backups remain (below one: the default).
QStringList backupsToRotateOut(const QString& folder, const QString& packageName, qint64 keep);
// Removes the files one at a time on a worker thread; `done` (optional) runs on the main thread.
void removeFilesInBackground(const QStringList& paths, std::function<void()> done = {});

// Zips the package folder `packagePath` to `archive` with entries "<package name>/<path>",
// taking for each file named in `snapshots` (path inside the package → file) that file's
// content instead and leaving out the live store's "-wal" and "-shm" beside it.
bool zipPackage(const QString& packagePath, const QMap<QString, QString>& snapshots,
                const QUrl& archive, const Utilities::CancellationSource& cancelled,
                const Utilities::ZipProgressHandler& progress, QVError* error);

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
