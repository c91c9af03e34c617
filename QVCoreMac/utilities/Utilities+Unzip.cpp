// Extracting an archive that came from elsewhere. Every name, size and type in it is the
// sender's claim: the whole directory is checked before anything is written, files are
// created only below the destination (never over an existing file, never through a link),
// and the bytes inflated are counted against the same limits the directory was held to.
#include "utilities/Utilities.h"
#include "utilities/StringExtensions.h"
#include "utilities/ZipReader.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int kPieceSize = 64 * 1024;
// "Version made by" host 3: the external attributes carry a Unix mode.
constexpr unsigned kUnixHost = 3;
constexpr quint16 kEncryptedFlag = 1u << 0;
// Every entry's data follows a local header of at least this many bytes.
constexpr quint64 kLocalHeaderSize = 30;

struct EntryInfo
{
    QString name;
    bool isFolder = false;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    quint64 dataOffset = 0; // where its compressed bytes start in the archive
    ZipReader::Item item;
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

// An item's name, decoded; nothing when it is not UTF-8 or holds a NUL (which would cut it
// short for the file system).
std::optional<EntryInfo> unzipEntryOf(const ZipReader::Item& item)
{
    if (item.rawName.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    EntryInfo entry;
    entry.name = decoder.decode(item.rawName);
    if (decoder.hasError())
        return std::nullopt;
    entry.isFolder = entry.name.endsWith(u'/');
    entry.compressedSize = item.compressedSize;
    entry.uncompressedSize = item.uncompressedSize;
    entry.item = item;
    return entry;
}

// Folders and regular files only: a link would let a later entry write through it, and a
// device or pipe has no business in an archive.
bool isPlainEntry(const ZipReader::Item& item, bool isFolder)
{
    if ((item.madeBy >> 8) != kUnixHost)
        return true;
    const mode_t mode = mode_t((item.externalAttributes >> 16) & 0xffff);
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

// Writes a piece of an item's content; a piece of zeros is skipped over instead, leaving a
// hole the file system reads back as zeros, so a store's empty stretches take no disk space.
bool writeUnzippedPiece(int fd, const char* data, qint64 size, bool* holeAtEnd)
{
    if (size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size_t(size - 1)) == 0) {
        if (::lseek(fd, off_t(size), SEEK_CUR) < 0)
            return false;
        *holeAtEnd = true;
        return true;
    }
    *holeAtEnd = false;
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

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
    ZipReader zip(archivePath);
    if (!zip.open())
        return unreadable();
    const auto tooMany = [&] {
        return fail(error, UnzipLimitError,
                    QStringLiteral("“%1” holds more than %2 items.")
                        .arg(archiveName)
                        .arg(limits.maxEntries));
    };
    if (zip.declaredCount() > quint64(limits.maxEntries))
        return tooMany();

    // 1. The whole directory, before anything is written.
    QList<EntryInfo> entries;
    qint64 declaredTotal = 0;
    QString root;
    while (const auto item = zip.next()) {
        if (entries.size() >= limits.maxEntries)
            return tooMany();
        const auto decoded = unzipEntryOf(*item);
        if (!decoded)
            return unreadable();
        EntryInfo entry = *decoded;
        const auto unsafe = [&](const QString& why) {
            return fail(error, UnzipUnsafeEntryError,
                        QStringLiteral("“%1” holds an item that cannot be extracted safely (%2): %3")
                            .arg(archiveName, why, shown(entry.name)));
        };
        if (!isSafeEntryName(entry.name))
            return unsafe(QStringLiteral("its name leads outside the folder"));
        if (!isPlainEntry(*item, entry.isFolder))
            return unsafe(QStringLiteral("it is a link or a special file"));
        if (item->flags & kEncryptedFlag)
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
            if (entry.uncompressedSize > quint64(limits.maxEntryBytes))
                return overLimit(QStringLiteral("an item is too large"));
            if (entry.uncompressedSize > quint64(std::numeric_limits<qint64>::max() - declaredTotal))
                return overLimit(QStringLiteral("its contents are too large"));
            declaredTotal += qint64(entry.uncompressedSize);
            if (declaredTotal > limits.maxTotalBytes)
                return overLimit(QStringLiteral("its contents are too large"));
        }
        // The local header tells where the item's data lie, for the overlap check below.
        const auto dataOffset = zip.dataOffset(*item);
        if (!dataOffset)
            return fail(error, UnzipReadError,
                        QStringLiteral("“%1” is damaged (%2).").arg(archiveName, shown(entry.name)));
        entry.dataOffset = *dataOffset;
        entries.append(entry);
    }
    if (zip.failed())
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
    for (const EntryInfo& entry : entries) {
        if (isCancelled())
            return cancelledRun();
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
        ZipReader::Content content(zip, entry.item, entry.dataOffset);
        qint64 entryBytes = 0;
        qint64 got = 0;
        bool holeAtEnd = false;
        while ((got = content.read(buffer.data(), buffer.size())) > 0) {
            entryBytes += got;
            written += got;
            // The directory's sizes were checked; the data must not say otherwise.
            if (quint64(entryBytes) > entry.uncompressedSize || written > limits.maxTotalBytes)
                return fail(error, UnzipLimitError,
                            QStringLiteral("“%1” is refused: an item holds more than it declares (%2).")
                                .arg(archiveName, shown(entry.name)));
            if (!writeUnzippedPiece(fd, buffer.constData(), got, &holeAtEnd))
                return cannotWrite(QString::fromLocal8Bit(strerror(errno)));
            if (isCancelled())
                return cancelledRun();
        }
        // A file that ends in a hole gets its length from the size it is given.
        if (holeAtEnd && ::ftruncate(fd, off_t(entryBytes)) != 0)
            return cannotWrite(QString::fromLocal8Bit(strerror(errno)));
        if (got < 0 || !content.isComplete())
            return fail(error, UnzipReadError,
                        QStringLiteral("“%1” is damaged (%2).").arg(archiveName, shown(entry.name)));
        state.setCompletedUnitCount(++completed);
        state.setLocalizedAdditionalDescription(fileName);
        report();
    }
    created.keep();
    return true;
}
