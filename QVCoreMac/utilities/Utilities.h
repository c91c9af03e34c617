#pragma once

#include "foundation/Progress.h"
#include "foundation/QVError.h"
#include "utilities/Utilities+DelimitedText.h"
#include "utilities/Utilities+HTTP.h"
#include "utilities/Utilities+Identifiers.h"
#include "utilities/Utilities+Media.h"
#include "utilities/Utilities+Strings.h"
#include "utilities/Utilities+ValueFormatting.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <limits>
#include <optional>

// The helpers of the model framework, as class operations only. Each concern keeps its own
// file: the operations declared here live in Utilities+Packages.cpp (document packages,
// temporary folder, bookmarks), Utilities+Zip.cpp (zipping a folder, listing backups) and
// Utilities+Unzip.cpp (extracting an untrusted archive into a folder); the
// bases bring in the other concerns, so every operation is called as `Utilities::name(...)`.
class Utilities : public UtilitiesIdentifiers,
                  public UtilitiesStrings,
                  public UtilitiesValueFormatting,
                  public UtilitiesDelimitedText,
                  public UtilitiesMedia,
                  public UtilitiesHTTP
{
public:
    Utilities() = delete;

    // ---- Document packages ------------------------------------------------------------------

    // The package ("<name>.quorvel") in the documents folder whose "DocumentProperties.plist"
    // holds exactly `documentID` under "QVDocID"; empty when there is none or the identifier is
    // not "db-" followed by 32 lower-case hexadecimal digits.
    static QUrl fileURLForDatabaseDocumentID(const QString& documentID);
    // This platform has no shared application-group container: always empty.
    static QUrl appGroupURLForDatabaseDocumentID(const QString& documentID);
    // Names (without extension) of the database folders inside the packages of `folderURL` and of
    // its plain subfolders other than "Files", "Inbox" and "Share", sorted without regard to case.
    static QStringList idsForDocumentsInFolderURL(const QUrl& folderURL);

    // The package's settings file, or nothing when it is missing or not a dictionary.
    static std::optional<QVariantMap> propertiesForFileAtURL(const QUrl& packageURL);

    // The package's icon text ("doc-icon.txt"); a null string when missing or blank, except
    // that a single space is returned as it is.
    static QString emojiForURL(const QUrl& packageURL);
    static bool writeEmoji(const QString& emoji, const QUrl& packageURL, QVError* error = nullptr);

    // Copies the package beside itself as `newName` + ".quorvel" under a new document
    // identifier: the copy's database folder is renamed and its settings carry the new
    // identifier. Fails with code 516 of errorDomain when the destination exists. On any
    // failure the partial copy is removed, so no copy ever shares the source's identifier.
    // Gives the package at `packagePath` a new document identifier, renaming its store to
    // match, and forgets the installation and sync state its settings carried, so a copy never
    // shares a database name, cloud zone or nearby identity with its original.
    static bool giveDocumentNewIdentity(const QString& packagePath, QVError* error = nullptr);
    static bool duplicateDocument(const QUrl& packageURL, const QString& newName,
                                  QVError* error = nullptr);

    // Moves a file, ignoring errors.
    static void moveFileFromSourceURL(const QUrl& sourceURL, const QUrl& destinationURL);

    // The program's own temporary folder: a folder private to this user (mode 0700) under the
    // system's temporary location, made on demand, shared by every running instance. Empty
    // when it cannot be made safely. Nothing is staged here directly: a launch clears it.
    static QString temporaryDirectoryPath();
    // A folder inside temporaryDirectoryPath() that belongs to this process alone
    // ("process-<pid>"), where every temporary of a running instance lives (backups, archive
    // imports and exports, media): it survives another instance's launch. Empty when it cannot
    // be made.
    static QString processTemporaryDirectoryPath();
    // Whether a write at `path` failed for want of room: `systemError` (errno of the failed
    // call) says the disk or the user's quota is full, or the file system holding `path` (or
    // its nearest existing folder) has no block left to give.
    static bool isDiskFull(const QString& path, int systemError);
    // Removes the contents of temporaryDirectoryPath(), except entries whose names begin with
    // "CFNetworkDownload" (downloads in progress) and the process folders of processes still
    // running. Never touches anything outside it.
    static void clearTmpDirectory();

    // Bookmarks are stored absolute file paths. Resolution does not check that the file still
    // exists; anything that is not a bookmark of a local file gives nothing.
    static QByteArray bookmarkFromURL(const QUrl& url);
    static QByteArray securityScopedBookmarkFromURL(const QUrl& url);
    static QUrl urlFromBookmark(const QByteArray& bookmark);
    static QUrl securityScopedUrlFromBookmark(const QByteArray& bookmark);

    // "db-" followed by 32 lower-case hexadecimal digits.
    static bool isValidDocumentID(const QString& documentID);

    // ---- Zip archives -----------------------------------------------------------------------

    // Receives the run's progress object after each file (completed = files written,
    // additional description = that file's name; total = files and folders found) and once on
    // cancellation. Called on the zipping thread; hop to the main thread to update a display.
    using ZipProgressHandler = std::function<void(qv::Progress&)>;
    // Read on the zipping thread between pieces of a file; true stops the run.
    using CancellationSource = std::function<bool()>;

    // Zips every file below `folderURL` into the new archive `archiveURL`: entries are
    // "<folder name>/<relative path>" or, with `excludeRootFolder`, the relative path alone;
    // folders get no entries; names are UTF-8; zip64 is used where sizes or counts need it.
    // Files are streamed in pieces, so memory does not grow with file sizes. Symbolic links are
    // not followed and not archived.
    // Returns true only when every file was written. A folder without files, an unreadable
    // file, a write error and a cancellation are failures: the error says which, and the
    // partial archive is removed.
    static bool zipItemAtURL(const QUrl& folderURL, bool excludeRootFolder, const QUrl& archiveURL,
                             const CancellationSource& cancelled,
                             const ZipProgressHandler& progress, QVError* error = nullptr);
    static bool zipItemAtURL(const QUrl& folderURL, const QUrl& archiveURL,
                             const CancellationSource& cancelled,
                             const ZipProgressHandler& progress, QVError* error = nullptr);

    // Zips exactly the listed files: each pair is an entry name (a safe relative name, see
    // isSafeEntryName) and the file whose content it gets. Otherwise as zipItemAtURL.
    static bool zipEntries(const QList<QPair<QString, QString>>& entries, const QUrl& archiveURL,
                           const CancellationSource& cancelled, const ZipProgressHandler& progress,
                           QVError* error = nullptr);

    // What an archive may hold before it is refused unread. Nothing read from a zip is
    // trusted: the sizes and counts its directory claims are checked before anything is
    // written, and the bytes really inflated are counted against the same bounds.
    struct UnzipLimits
    {
        qint64 maxEntries = 65536;
        // By default an item and the whole are bounded by the destination's free space alone:
        // a backup of a document holds its store whole, however large it has grown.
        qint64 maxEntryBytes = std::numeric_limits<qint64>::max();
        qint64 maxTotalBytes = std::numeric_limits<qint64>::max();
        // Free space the destination's file system must keep once everything is written. The
        // compression ratio bounds nothing: genuine files (silence, blank images, padding)
        // compress a thousandfold, and what an archive can write is bounded by the sizes above,
        // the free space and the overlap check.
        qint64 reserveFreeBytes = qint64(64) << 20;
        // Every entry must lie under one top-level folder.
        bool singleRootFolder = false;
    };

    // Extracts `archiveURL` into the existing folder `destinationURL` and writes nothing
    // outside it: entry names must be relative paths without "." or ".." segments (see
    // isSafeEntryName); link, device and other special entries, encrypted entries, and
    // archives beyond `limits` are refused before the first byte is written. Existing files
    // are never overwritten, links in the destination never followed. Progress and
    // cancellation work as for zipItemAtURL (completed = files written). On any failure,
    // cancellation included, whatever this call created is removed again. `rootFolder`
    // receives the first path component of the archive's first entry.
    static bool unzipItemAtURL(const QUrl& archiveURL, const QUrl& destinationURL,
                               const UnzipLimits& limits, const CancellationSource& cancelled,
                               const ZipProgressHandler& progress, QVError* error = nullptr,
                               QString* rootFolder = nullptr);
    // True for a relative name of forward-slash segments without "." or ".." segments, empty
    // inner segments, backslashes, colons or NUL characters (a trailing "/" names a folder).
    static bool isSafeEntryName(const QString& name);

    // The "*.zip" files directly inside `folderURL` (not hidden, lower-case extension), newest
    // first, each as {"filename", "creationDate" (QDateTime), "filesize" (display text)}.
    static QVariantList backupFilesFromURL(const QUrl& folderURL);

    static inline const QString errorDomain = QStringLiteral("Utilities");
    enum ErrorCode
    {
        FileWriteFileExistsError = 516, // the platform's file-exists code, kept for callers
        ZipNoFilesError = 1001,
        ZipReadError = 1002,
        ZipWriteError = 1003,
        ZipCancelledError = 1004,
        UnzipReadError = 1005,   // not a zip, damaged, or a checksum mismatch
        UnzipUnsafeEntryError = 1006,
        UnzipLimitError = 1007,
        PackageCopyError = 1010,
        PackageInvalidError = 1011,
        FileWriteError = 1012,
    };
};
