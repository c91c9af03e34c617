/*
 * Manages document packages on disk, the application's temporary folders, and file bookmarks. A
 * package is a folder with a fixed extension that holds a property file and a database folder; the
 * document's identifier appears in both, and looking up, listing and duplicating documents all
 * depend on the two agreeing. Duplicating copies the whole package first and then gives the copy a
 * new identifier. Temporary data lives in one folder per user with a subfolder per process, and
 * clearing spares the subfolders of running processes. Bookmarks are plain encoded file URLs.
 */
#include "utilities/Utilities.h"

#include "foundation/PropertyList.h"
#include "utilities/QVConstants.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <limits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString kPackageExtension = QStringLiteral("quorvel");
const QString kPropertiesFileName = QStringLiteral("DocumentProperties.plist");
const QString kDocumentIDKey = QStringLiteral("QVDocID");
const QString kEmojiFileName = QStringLiteral("doc-icon.txt");
const QString kBookmarkScheme = QStringLiteral("file");

// Must keep to the form isValidDocumentID accepts, or the document could be neither looked up nor
// duplicated.
QString newDocumentID()
{
    return QStringLiteral("db-") + Utilities::compactUniqueString();
}

// Uses the same file name encoding as Qt's own file calls, so both refer to the same item when a
// name is not plain ASCII.
std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool isPackage(const QFileInfo& info)
{
    // The comparison is case-sensitive, and a link to a package does not count as one.
    return info.isDir() && !info.isSymLink() && info.suffix() == kPackageExtension;
}

// The database folder of a document is named by its identifier followed by the store's own
// folder extension; the identifier is everything before the first dot.
bool isDatabaseFolderOf(const QFileInfo& info, const QString& documentID)
{
    // Asking for the dot after the identifier keeps a folder whose name merely begins with the
    // same characters from matching.
    const QString name = info.fileName();
    return info.isDir() && !info.isSymLink() &&
           (name == documentID || name.startsWith(documentID + QLatin1Char('.')));
}

// Empty when the package has no readable properties or they hold no identifier; callers must not
// compare that with an empty identifier.
QString documentIDOfPackage(const QString& packagePath)
{
    const auto properties = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(packagePath));
    if (!properties)
        return {};
    return properties->value(kDocumentIDKey).toString();
}

// Depth-first walk that skips hidden items and symbolic links and does not enter packages;
// unreadable folders are passed over. Returns the first package for which `match` holds.
QString findPackage(const QString& root, const std::function<bool(const QString&)>& match)
{
    // A stack of folders still to visit, used in place of recursion. The root itself is searched
    // but never tested as a package.
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        // Hidden folders are left out because the filter does not ask for them, and a folder that
        // cannot be read simply yields no entries.
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QStringList subfolders;
        for (const QFileInfo& entry : entries) {
            // Following links could lead round in a circle or out of the root.
            if (entry.isSymLink())
                continue;
            if (isPackage(entry)) {
                // Packages directly in a folder are tested before any of its subfolders is
                // entered, so the one nearer the top of a branch wins.
                if (match(entry.absoluteFilePath()))
                    return entry.absoluteFilePath();
            } else {
                subfolders.append(entry.absoluteFilePath());
            }
        }
        // Reverse so that takeLast() visits subfolders in name order.
        for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
            pending.append(*it);
    }
    return {};
}

bool removeEntry(const QFileInfo& entry)
{
    // A link to a folder must take the other path, which deletes the link; the recursive removal
    // is for real folders, whose contents are meant to go.
    if (entry.isDir() && !entry.isSymLink())
        return QDir(entry.absoluteFilePath()).removeRecursively();
    return QFile::remove(entry.absoluteFilePath());
}

// The bookmark is the encoded URL of the absolute, cleaned path. It records a location and not the
// item, so it does not follow a file that is moved, and it can be made for a path that does not
// exist.
QByteArray bookmarkForURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    return QUrl::fromLocalFile(path).toEncoded();
}

QUrl urlForBookmark(const QByteArray& bookmark)
{
    const QUrl url = QUrl::fromEncoded(bookmark, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != kBookmarkScheme || !url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    // bookmarkForURL writes cleaned absolute paths, so anything else, such as "/a/../b" or "/a/"
    // with its trailing slash, did not come from it and is refused.
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
        return {};
    return url;
}

} // namespace

bool Utilities::isValidDocumentID(const QString& documentID)
{
    // Lower case only: an identifier with upper-case hexadecimal digits is not recognized.
    static const QRegularExpression pattern(QStringLiteral("^db-[0-9a-f]{32}$"));
    return pattern.match(documentID).hasMatch();
}

QUrl Utilities::appGroupURLForDatabaseDocumentID(const QString&)
{
    // The empty URL tells fileURLForDatabaseDocumentID to go on and search the documents folder.
    return {};
}

QUrl Utilities::fileURLForDatabaseDocumentID(const QString& documentID)
{
    // Besides saving a search, this keeps out the empty identifier, which would equal the empty
    // result of documentIDOfPackage and so match the first package without readable properties.
    if (!isValidDocumentID(documentID))
        return {};
    const QUrl inContainer = appGroupURLForDatabaseDocumentID(documentID);
    if (!inContainer.isEmpty())
        return inContainer;
    const QString root = QVConstants::documentsFolderPath();
    if (root.isEmpty())
        return {};
    // Reads the property file of one package after another until the identifier matches, so the
    // cost grows with the number of documents.
    const QString found = findPackage(root, [&](const QString& packagePath) {
        return documentIDOfPackage(packagePath) == documentID;
    });
    return found.isEmpty() ? QUrl() : QUrl::fromLocalFile(found);
}

// Collects from two kinds of folder. A package contributes the identifiers found in the names of
// its inner folders, without opening its property file; any other folder contributes its own name
// up to the last dot, whether or not that is a valid identifier. Duplicates are kept.
QStringList Utilities::idsForDocumentsInFolderURL(const QUrl& folderURL)
{
    static const QStringList excluded{QStringLiteral("Files"), QStringLiteral("Inbox"),
                                      QStringLiteral("Share")};
    QStringList ids;
    const QFileInfoList entries =
        QDir(folderURL.toLocalFile()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        if (isPackage(entry)) {
            const QFileInfoList inner =
                QDir(entry.absoluteFilePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QFileInfo& item : inner) {
                // Takes the part before the first dot, which separates the identifier from the
                // store's extension; other folders in the package fail the validity test.
                const QString id = item.fileName().section(QLatin1Char('.'), 0, 0);
                if (!item.isSymLink() && isValidDocumentID(id))
                    ids.append(id);
            }
        } else if (!excluded.contains(entry.fileName())) {
            ids.append(entry.completeBaseName());
        }
    }
    ids.sort(Qt::CaseInsensitive);
    return ids;
}

std::optional<QVariantMap> Utilities::propertiesForFileAtURL(const QUrl& packageURL)
{
    if (!packageURL.isLocalFile())
        return std::nullopt;
    const QString path = QDir(packageURL.toLocalFile()).filePath(kPropertiesFileName);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const QVariant value = qv::PropertyList::readFile(path);
    // A file that cannot be read as a property list, or whose top level is not a dictionary, is
    // treated like a missing one.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

QString Utilities::emojiForURL(const QUrl& packageURL)
{
    if (!packageURL.isLocalFile())
        return {};
    QFile file(QDir(packageURL.toLocalFile()).filePath(kEmojiFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An icon is a few characters; a large file is not one.
    const QString text = QString::fromUtf8(file.read(4096));
    // A single space is a value of its own and is returned as it is, whereas other blank content,
    // such as a lone newline, counts as no icon.
    if (text == QStringLiteral(" "))
        return text;
    if (text.trimmed().isEmpty())
        return {};
    return text;
}

// An empty emoji leaves an empty file behind, which emojiForURL reads as no icon.
bool Utilities::writeEmoji(const QString& emoji, const QUrl& packageURL, QVError* error)
{
    QFile file(QDir(packageURL.toLocalFile()).filePath(kEmojiFileName));
    // The URL is checked before the file is opened, so nothing is created for a URL that is not
    // local. Flushing brings a write error to light here, where it can still be reported, rather
    // than when the file closes.
    if (!packageURL.isLocalFile() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(emoji.toUtf8()) < 0 || !file.flush())
        return QVError::set(error, errorDomain, FileWriteError,
                            QStringLiteral("Could not write the icon of %1: %2")
                                .arg(packageURL.toLocalFile(), file.errorString()));
    return true;
}

// Runs in a fixed order: check the source, the name and the identifier while nothing has been
// written, then create the destination folder, copy into it and change the identity of the copy.
// The source package is only read. Once the destination exists, every failure goes through the
// fail helper, which removes it again.
bool Utilities::duplicateDocument(const QUrl& packageURL, const QString& newName, QVError* error)
{
    const QString source = QDir::cleanPath(packageURL.toLocalFile());
    const QFileInfo sourceInfo(source);
    if (!packageURL.isLocalFile() || !sourceInfo.isDir())
        return QVError::set(error, errorDomain, PackageInvalidError,
                            QStringLiteral("There is no document at %1.").arg(source));
    // A slash would place the copy in another folder, and a leading dot would make it hidden, so
    // that findPackage could not see it.
    if (newName.isEmpty() || newName.contains(QLatin1Char('/')) || newName.startsWith('.'))
        return QVError::set(error, errorDomain, PackageInvalidError,
                            QStringLiteral("“%1” cannot be used as a document name.").arg(newName));

    const QString propertiesPath = QDir(source).filePath(kPropertiesFileName);
    qv::PropertyList::Format format = qv::PropertyList::Format::Xml;
    QVError readError;
    const QVariantMap sourceProperties =
        qv::PropertyList::readFile(propertiesPath, &readError, &format).toMap();
    const QString oldID = sourceProperties.value(kDocumentIDKey).toString();
    // giveDocumentNewIdentity would refuse the copy for the same reason; testing here saves
    // copying a large package in vain.
    if (!isValidDocumentID(oldID))
        return QVError::set(
            error, errorDomain, PackageInvalidError,
            QStringLiteral("The document at %1 has no valid identifier.").arg(source));

    const QString destination =
        sourceInfo.absoluteDir().filePath(newName + QLatin1Char('.') + kPackageExtension);
    // Making the folder is the existence check, so a racing creator is never overwritten.
    const QFileInfo destinationInfo(destination);
    // The link test catches a dangling link, for which exists() is false.
    if (destinationInfo.exists() || destinationInfo.isSymLink() ||
        ::mkdir(QFile::encodeName(destination).constData(), 0755) != 0) {
        // When the first tests found the name taken, mkdir was not called and errno says nothing
        // about it, so they are repeated here. EEXIST covers an item that appeared after those
        // tests.
        if (errno == EEXIST || destinationInfo.exists() || destinationInfo.isSymLink())
            return QVError::set(error, errorDomain, FileWriteFileExistsError,
                                QStringLiteral("“%1” couldn’t be copied because an item with "
                                               "the same name already exists.")
                                    .arg(sourceInfo.fileName()));
        return QVError::set(error, errorDomain, PackageCopyError,
                            QStringLiteral("Could not create %1: %2")
                                .arg(destination, QString::fromLocal8Bit(strerror(errno))));
    }

    // May be used only below the successful mkdir: it deletes the destination with all its
    // contents, which is right only for a folder made by this call.
    const auto fail = [&](const QString& message) {
        QDir(destination).removeRecursively();
        return QVError::set(error, errorDomain, PackageCopyError, message);
    };

    std::error_code ec;
    // The destination folder exists by now, so the contents of the source are copied into it.
    // Links inside the package are copied as links and not replaced by what they point to.
    std::filesystem::copy(fsPath(source), fsPath(destination),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks,
                          ec);
    if (ec)
        return fail(QStringLiteral("Could not copy %1: %2")
                        .arg(source, QString::fromLocal8Bit(ec.message().c_str())));

    QVError identityError;
    // The caller gets the copy error code with the message of the inner failure; the inner code is
    // not passed on.
    if (!giveDocumentNewIdentity(destination, &identityError))
        return fail(identityError.message());
    return true;
}

// Changes the package in place, first the names of the database folders and then the property
// file. If it fails in between, the two no longer agree, so it should be run on a copy that the
// caller can throw away, as duplicateDocument does.
bool Utilities::giveDocumentNewIdentity(const QString& packagePath, QVError* error)
{
    const QString propertiesPath = QDir(packagePath).filePath(kPropertiesFileName);
    // Passed to both the reading and the writing call, so that the file goes back in the format it
    // was found in.
    qv::PropertyList::Format format = qv::PropertyList::Format::Xml;
    QVError readError;
    QVariantMap properties = qv::PropertyList::readFile(propertiesPath, &readError, &format).toMap();
    const QString oldID = properties.value(kDocumentIDKey).toString();
    // An empty old identifier must not get past this point: isDatabaseFolderOf would then match
    // every folder whose name starts with a dot.
    if (!isValidDocumentID(oldID))
        return QVError::set(error, errorDomain, PackageInvalidError,
                            QStringLiteral("The document at %1 has no valid identifier.").arg(packagePath));
    const QString newID = newDocumentID();
    // Hidden and system entries are included so that no folder carrying the old identifier is
    // missed.
    const QFileInfoList entries =
        QDir(packagePath).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!isDatabaseFolderOf(entry, oldID))
            continue;
        // Swaps the identifier and keeps whatever follows it: "OLD.ext" becomes "NEW.ext".
        const QString renamed = newID + entry.fileName().mid(oldID.size());
        if (!QDir(packagePath).rename(entry.fileName(), renamed))
            return QVError::set(error, errorDomain, PackageCopyError,
                                QStringLiteral("Could not rename the database folder %1 of the copy.")
                                    .arg(entry.fileName()));
    }
    properties.insert(kDocumentIDKey, newID);
    // Without the installation it was last opened by, its first opening gives the store new
    // identifiers too (the nearby and sync identities derive from them); and it has synced
    // nothing yet under its new name.
    for (const char* key : {"QVAppUUID", "BTCloudKitSyncServerChangeToken", "LastSyncSequence", "LastSyncDate"})
        properties.remove(QString::fromLatin1(key));
    // Blank rather than absent: the settings store fills an absent one with this installation's
    // identifier as it reads the file, and the copy would then pass for one opened here before,
    // keeping the store identifiers it shares with its original.
    properties.insert(QStringLiteral("QVAppUUID"), QString());
    QVError writeError;
    if (!qv::PropertyList::writeFile(propertiesPath, properties, format, &writeError))
        return QVError::set(error, errorDomain, PackageCopyError,
                            QStringLiteral("Could not write the settings of the copy: %1")
                                .arg(writeError.message()));
    return true;
}

// QFile::rename does not replace an existing destination. In that case, as with URLs that are not
// local, nothing is moved and the caller is not told.
void Utilities::moveFileFromSourceURL(const QUrl& sourceURL, const QUrl& destinationURL)
{
    if (sourceURL.isLocalFile() && destinationURL.isLocalFile())
        QFile::rename(sourceURL.toLocalFile(), destinationURL.toLocalFile());
}

// The user's number is part of the name, so users who share one temporary location get separate
// folders. An empty result means no usable folder, and callers have to check for it.
QString Utilities::temporaryDirectoryPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (base.isEmpty())
        return {};
    const uid_t uid = ::geteuid();
    const QString path = QDir(base).filePath(QStringLiteral("Quorvel-%1").arg(uid));
    // The result of mkdir is not looked at, because the folder usually exists already; the lstat
    // below decides in either case.
    const QByteArray encoded = QFile::encodeName(path);
    ::mkdir(encoded.constData(), 0700);
    // The base is usually shared and world-writable: accept only a real folder of our own
    // that nobody else can enter, never a link someone planted there.
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return {};
    // Any group or other permission bit, as in 0755, leads to a change to 0700, and the folder is
    // refused if that change fails.
    if ((st.st_mode & 077) != 0 && ::chmod(encoded.constData(), 0700) != 0)
        return {};
    return path;
}

namespace {
// Shared by processTemporaryDirectoryPath, which builds the names, and isLiveProcessFolder, which
// reads them back; clearing would delete folders in use if the two differed.
const QLatin1String kProcessFolderPrefix("process-");

// Whether `name` is the process folder of a process that still runs (this one included).
bool isLiveProcessFolder(const QFileInfo& entry)
{
    const QString name = entry.fileName();
    if (!name.startsWith(kProcessFolderPrefix) || !entry.isDir() || entry.isSymLink())
        return false;
    bool ok = false;
    const qint64 pid = QStringView(name).mid(kProcessFolderPrefix.size()).toLongLong(&ok);
    // kill() treats 0 and negative numbers as process groups, and a number too large for pid_t
    // would change in the cast, so neither may reach it. Signal 0 sends nothing and just tests
    // whether the process exists.
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // Another user's process answers EPERM: it runs all the same.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
} // namespace

// Creates the folder on first use and returns the same path afterwards. Process numbers are
// reused, so the folder may still hold files of an earlier process that had this number.
QString Utilities::processTemporaryDirectoryPath()
{
    const QString base = temporaryDirectoryPath();
    if (base.isEmpty())
        return {};
    const QString path = QDir(base).filePath(kProcessFolderPrefix + QString::number(::getpid()));
    const QByteArray encoded = QFile::encodeName(path);
    ::mkdir(encoded.constData(), 0700);
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    return path;
}

bool Utilities::isDiskFull(const QString& path, int systemError)
{
    // A user's quota can be used up while the disk itself still has free blocks, so the error code
    // is considered before the disk is asked.
    if (systemError == ENOSPC || systemError == EDQUOT)
        return true;
    // statvfs needs an existing path, so the search climbs to the nearest ancestor that exists:
    // for "/data/new/a.txt" with only "/data" present, it asks about "/data".
    QFileInfo place(path);
    while (!place.exists() && !place.isRoot() && place.absolutePath() != place.absoluteFilePath())
        place = QFileInfo(place.absolutePath());
    struct statvfs disk;
    // f_bavail counts the blocks open to ordinary users, which can reach 0 before the disk is
    // entirely full. Requiring a block count above 0 leaves out file systems that report no size
    // at all. If the query fails, the disk is not considered full.
    return ::statvfs(QFile::encodeName(place.absoluteFilePath()).constData(), &disk) == 0 &&
           disk.f_blocks > 0 && disk.f_bavail == 0;
}

void Utilities::clearTmpDirectory()
{
    const QString path = temporaryDirectoryPath();
    if (path.isEmpty())
        return;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(QLatin1String("CFNetworkDownload")))
            continue;
        // Another instance running beside this one stages its uploads there.
        if (isLiveProcessFolder(entry))
            continue;
        // An entry that cannot be removed is passed over and stays until a later call.
        removeEntry(entry);
    }
}

QByteArray Utilities::bookmarkFromURL(const QUrl& url)
{
    return bookmarkForURL(url);
}

// Gives the same bytes as bookmarkFromURL, so a bookmark from either method can be resolved by
// either of the two methods below.
QByteArray Utilities::securityScopedBookmarkFromURL(const QUrl& url)
{
    return bookmarkForURL(url);
}

QUrl Utilities::urlFromBookmark(const QByteArray& bookmark)
{
    return urlForBookmark(bookmark);
}

QUrl Utilities::securityScopedUrlFromBookmark(const QByteArray& bookmark)
{
    return urlForBookmark(bookmark);
}
