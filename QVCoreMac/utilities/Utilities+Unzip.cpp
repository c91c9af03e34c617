// Extracting an archive that came from elsewhere. Every name, size and type in it is the
// sender's claim: the whole directory is checked before anything is written, files are
// created only below the destination (never over an existing file, never through a link),
// and the bytes inflated are counted against the same limits the directory was held to.
#include "utilities/Utilities.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unzip.h>

namespace {

constexpr int kPieceSize = 64 * 1024;
// "Version made by" host 3: the external attributes carry a Unix mode.
constexpr unsigned kUnixHost = 3;
constexpr uLong kEncryptedFlag = 1u << 0;
// Every entry's data follows a local header of at least this many bytes.
constexpr ZPOS64_T kLocalHeaderSize = 30;
// The size a zip directory writes in place of one of 4 GiB or more (given in its zip64 extra field).
constexpr ZPOS64_T kZip64SizeMarker = 0xFFFFFFFFu;

struct EntryInfo
{
    QString name;
    bool isFolder = false;
    ZPOS64_T compressedSize = 0;
    ZPOS64_T uncompressedSize = 0;
    ZPOS64_T dataOffset = 0; // where its compressed bytes start in the archive
};

bool fail(QVError* error, int code, const QString& message)
{
    return QVError::set(error, Utilities::errorDomain, code, message);
}

// An entry's name as an alert quotes it: an archive may name an entry with thousands of
// characters, which would fill the alert. The whole name goes to the log.
QString shown(const QString& name)
{
    const QString shortened = StringExtensions::shortenedForMessage(name);
    if (shortened.size() != name.size())
        qInfo().noquote() << "unzip: refused entry" << name;
    return shortened;
}

// The current entry's header, or nothing when it cannot be read or its name is not UTF-8.
std::optional<std::pair<EntryInfo, unz_file_info64>> currentEntry(unzFile zip)
{
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    QByteArray raw(qsizetype(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return std::nullopt;
    raw.truncate(qsizetype(info.size_filename));
    // A NUL inside the stored name would cut it short for the file system.
    if (raw.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    EntryInfo entry;
    entry.name = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;
    entry.isFolder = entry.name.endsWith(u'/');
    entry.compressedSize = info.compressed_size;
    entry.uncompressedSize = info.uncompressed_size;
    return std::make_pair(entry, info);
}

// Folders and regular files only: a link would let a later entry write through it, and a
// device or pipe has no business in an archive.
bool isPlainEntry(const unz_file_info64& info, bool isFolder)
{
    if ((info.version >> 8) != kUnixHost)
        return true;
    const mode_t mode = mode_t((info.external_fa >> 16) & 0xffff);
    const mode_t type = mode & S_IFMT;
    if (type == 0)
        return true; // no type recorded
    return isFolder ? type == S_IFDIR : type == S_IFREG;
}

// What one run created, removed again (deepest first) unless the run succeeds.
class CreatedItems
{
public:
    ~CreatedItems()
    {
        if (m_keep)
            return;
        for (auto it = m_paths.crbegin(); it != m_paths.crend(); ++it) {
            const QByteArray path = QFile::encodeName(*it);
            if (::unlink(path.constData()) != 0)
                ::rmdir(path.constData());
        }
    }
    void add(const QString& path) { m_paths.append(path); }
    void keep() { m_keep = true; }

private:
    QStringList m_paths;
    bool m_keep = false;
};

// Makes the folders of `relative` below `root`, each a real folder: an existing link or file
// on the way is refused.
bool makeFolders(const QString& root, const QStringList& segments, CreatedItems& created)
{
    QString path = root;
    for (const QString& segment : segments) {
        path += u'/' + segment;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st;
        if (::lstat(encoded.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (::mkdir(encoded.constData(), 0755) != 0)
            return false;
        created.add(path);
    }
    return true;
}

class OpenArchive
{
public:
    explicit OpenArchive(const QString& path)
        : m_zip(unzOpen64(QFile::encodeName(path).constData()))
    {}
    ~OpenArchive()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;
    unzFile handle() const { return m_zip; }

private:
    unzFile m_zip;
};

} // namespace

bool Utilities::isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(u'\0') ||
        name.contains(u':'))
        return false;
    const QStringList segments = name.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& s = segments.at(i);
        if (s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
        if (s.isEmpty() && i != segments.size() - 1)
            return false;
    }
    return true;
}

bool Utilities::unzipItemAtURL(const QUrl& archiveURL, const QUrl& destinationURL,
                               const UnzipLimits& limits, const CancellationSource& cancelled,
                               const ZipProgressHandler& progress, QVError* error,
                               QString* rootFolder)
{
    const QString archivePath = archiveURL.toLocalFile();
    const QFileInfo destinationInfo(destinationURL.toLocalFile());
    const QString destination = destinationInfo.canonicalFilePath();
    if (!destinationURL.isLocalFile() || destination.isEmpty() || !destinationInfo.isDir())
        return fail(error, FileWriteError,
                    QStringLiteral("The folder %1 cannot be written.")
                        .arg(destinationURL.toDisplayString(QUrl::PreferLocalFile)));
    const QString archiveName = QFileInfo(archivePath).fileName();
    const auto unreadable = [&] {
        return fail(error, UnzipReadError,
                    QStringLiteral("“%1” is not a readable zip archive.").arg(archiveName));
    };
    if (!archiveURL.isLocalFile() || !QFileInfo(archivePath).isFile())
        return unreadable();
    OpenArchive archive(archivePath);
    unzFile zip = archive.handle();
    if (!zip)
        return unreadable();
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return unreadable();
    const auto tooMany = [&] {
        return fail(error, UnzipLimitError,
                    QStringLiteral("“%1” holds more than %2 items.")
                        .arg(archiveName)
                        .arg(limits.maxEntries));
    };
    if (global.number_entry > ZPOS64_T(limits.maxEntries))
        return tooMany();
    const qint64 archiveBytes = QFileInfo(archivePath).size();

    // 1. The whole directory, before anything is written.
    QList<EntryInfo> entries;
    qint64 declaredTotal = 0;
    QString root;
    int rc = unzGoToFirstFile(zip);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        if (entries.size() >= limits.maxEntries)
            return tooMany();
        const auto current = currentEntry(zip);
        if (!current)
            return unreadable();
        EntryInfo entry = current->first;
        const unz_file_info64& info = current->second;
        const auto unsafe = [&](const QString& why) {
            return fail(error, UnzipUnsafeEntryError,
                        QStringLiteral("“%1” holds an item that cannot be extracted safely (%2): %3")
                            .arg(archiveName, why, shown(entry.name)));
        };
        if (!isSafeEntryName(entry.name))
            return unsafe(QStringLiteral("its name leads outside the folder"));
        if (!isPlainEntry(info, entry.isFolder))
            return unsafe(QStringLiteral("it is a link or a special file"));
        if (info.flag & kEncryptedFlag)
            return unsafe(QStringLiteral("it is encrypted"));
        const QString first = entry.name.section(u'/', 0, 0);
        if (entries.isEmpty())
            root = first;
        else if (limits.singleRootFolder && first != root)
            return unsafe(QStringLiteral("the archive has more than one top-level item"));
        if (limits.singleRootFolder && !entry.name.contains(u'/'))
            return unsafe(QStringLiteral("it lies outside the archive's folder"));
        if (!entry.isFolder) {
            const auto overLimit = [&](const QString& what) {
                return fail(error, UnzipLimitError,
                            QStringLiteral("“%1” is refused: %2 (%3).").arg(archiveName, what, shown(entry.name)));
            };
            // A size of 0xFFFFFFFF stands for one of 4 GiB or more given in the zip64 extra
            // field, which minizip does not always read: the item is refused for its size, not
            // as an archive that cannot be read.
            if (entry.uncompressedSize == kZip64SizeMarker || entry.compressedSize == kZip64SizeMarker)
                return overLimit(QStringLiteral("an item declares a size of 4 GB or more"));
            if (entry.uncompressedSize > ZPOS64_T(limits.maxEntryBytes))
                return overLimit(QStringLiteral("an item is too large"));
            declaredTotal += qint64(entry.uncompressedSize);
            if (declaredTotal > limits.maxTotalBytes)
                return overLimit(QStringLiteral("its contents are too large"));
        }
        // Opening the entry reads its local header (nothing is inflated) and tells where its
        // data lies, for the overlap check below.
        if (entry.compressedSize > ZPOS64_T(std::max<qint64>(archiveBytes, 0)) ||
            unzOpenCurrentFile(zip) != UNZ_OK)
            return unreadable();
        entry.dataOffset = unzGetCurrentFileZStreamPos64(zip);
        unzCloseCurrentFile(zip);
        entries.append(entry);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return unreadable();
    // Entries whose data overlap (many directory entries pointing at the same compressed bytes)
    // would let a small archive write far more than it holds.
    QList<const EntryInfo*> byOffset;
    byOffset.reserve(entries.size());
    for (const EntryInfo& entry : entries)
        byOffset.append(&entry);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const EntryInfo* a, const EntryInfo* b) { return a->dataOffset < b->dataOffset; });
    for (qsizetype i = 1; i < byOffset.size(); ++i) {
        const EntryInfo& before = *byOffset.at(i - 1);
        if (byOffset.at(i)->dataOffset < before.dataOffset + before.compressedSize + kLocalHeaderSize)
            return fail(error, UnzipUnsafeEntryError,
                        QStringLiteral("“%1” holds an item that cannot be extracted safely (its data "
                                       "overlaps another item's): %2")
                            .arg(archiveName, shown(byOffset.at(i)->name)));
    }
    // What the directory declares must fit on the destination's file system; the bytes really
    // inflated are held to the declared sizes below.
    struct statvfs fs;
    if (declaredTotal > 0 && ::statvfs(QFile::encodeName(destination).constData(), &fs) == 0) {
        const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (declaredTotal > available - limits.reserveFreeBytes)
            return fail(
                error, UnzipLimitError,
                QStringLiteral(
                    "“%1” is refused: its contents (%2) do not fit in the free space of %3.")
                    .arg(archiveName, Utilities::stringFromFileSize(declaredTotal),
                         destinationURL.toDisplayString(QUrl::PreferLocalFile)));
    }
    if (rootFolder)
        *rootFolder = root;

    // 2. The files.
    qint64 fileCount = 0;
    for (const EntryInfo& entry : entries)
        fileCount += entry.isFolder ? 0 : 1;
    qv::Progress state(fileCount);
    const auto report = [&] {
        if (progress)
            progress(state);
    };
    const auto isCancelled = [&] { return cancelled && cancelled(); };
    const auto cancelledRun = [&] {
        report();
        return fail(error, ZipCancelledError, QStringLiteral("Extracting was cancelled."));
    };
    CreatedItems created;
    QByteArray buffer(kPieceSize, Qt::Uninitialized);
    qint64 written = 0;
    qint64 completed = 0;
    qsizetype index = 0;
    for (rc = unzGoToFirstFile(zip); rc == UNZ_OK && index < entries.size();
         rc = unzGoToNextFile(zip), ++index) {
        if (isCancelled())
            return cancelledRun();
        const EntryInfo& entry = entries.at(index);
        QStringList segments = entry.name.split(u'/', Qt::SkipEmptyParts);
        const auto cannotWrite = [&](const QString& reason) {
            return fail(error, FileWriteError,
                        QStringLiteral("“%1” cannot be extracted: %2 (%3).")
                            .arg(archiveName, reason, shown(entry.name)));
        };
        if (entry.isFolder) {
            if (!makeFolders(destination, segments, created))
                return cannotWrite(QString::fromLocal8Bit(strerror(errno)));
            continue;
        }
        const QString fileName = segments.takeLast();
        if (!makeFolders(destination, segments, created))
            return cannotWrite(QStringLiteral("its folder cannot be made"));
        const QString path = destination + u'/' +
                             (segments.isEmpty() ? QString() : segments.join(u'/') + u'/') + fileName;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return cannotWrite(errno == EEXIST ? QStringLiteral("an item of that name exists")
                                               : QString::fromLocal8Bit(strerror(errno)));
        created.add(path);
        struct Closer
        {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            return unreadable();
        qint64 entryBytes = 0;
        int got = 0;
        bool ok = true;
        while ((got = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0) {
            entryBytes += got;
            written += got;
            // The directory's sizes were checked; the data must not say otherwise.
            if (entryBytes > qint64(entry.uncompressedSize) || written > limits.maxTotalBytes) {
                unzCloseCurrentFile(zip);
                return fail(error, UnzipLimitError,
                            QStringLiteral("“%1” is refused: an item holds more than it declares (%2).")
                                .arg(archiveName, shown(entry.name)));
            }
            for (qint64 done = 0; done < got;) {
                const ssize_t n = ::write(fd, buffer.constData() + done, size_t(got - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ok = false;
                    break;
                }
                done += n;
            }
            if (!ok) {
                unzCloseCurrentFile(zip);
                return cannotWrite(QString::fromLocal8Bit(strerror(errno)));
            }
            if (isCancelled()) {
                unzCloseCurrentFile(zip);
                return cancelledRun();
            }
        }
        const int closed = unzCloseCurrentFile(zip);
        if (got < 0 || closed != UNZ_OK || entryBytes != qint64(entry.uncompressedSize))
            return fail(error, UnzipReadError,
                        QStringLiteral("“%1” is damaged (%2).").arg(archiveName, shown(entry.name)));
        state.setCompletedUnitCount(++completed);
        state.setLocalizedAdditionalDescription(fileName);
        report();
    }
    if (index != entries.size())
        return unreadable();
    created.keep();
    return true;
}
