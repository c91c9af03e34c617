#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <functional>
#include <cstdio>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace {

// Large enough that per-call overhead of the writer vanishes, small enough that a cancellation
// is noticed within about a millisecond of deflating.
constexpr qint64 kPieceSizeZip = 64 * 1024;
constexpr quint32 kZip64Threshold = 0xffffffffu;
// Bit 11: names are UTF-8. "Version made by": Unix, zip format version 3.0, so readers apply the
// permission bits kept in the external attributes.
constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uLong kVersionMadeBy = (3u << 8) | 30u;

const QDir::Filters kWalkFilters =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// Calls `visit` for every item below `root` (depth first, folders included), streaming the
// listing so memory does not grow with the number of items. Symbolic links are neither
// followed nor visited: an archive holds only what really lies inside the folder.
template <typename Visitor>
bool walk(const QString& root, const QString& skipPath, Visitor&& visit)
{
    QDirIterator it(root, kWalkFilters, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || info.absoluteFilePath() == skipPath)
            continue;
        if (!visit(info))
            return false;
    }
    return true;
}

zip_fileinfo entryInfo(const QFileInfo& file)
{
    zip_fileinfo zi{};
    const QDateTime modified = file.lastModified().toLocalTime();
    const QDate date = modified.date();
    const QTime time = modified.time();
    // DOS dates cannot go below 1980.
    const bool representable = date.isValid() && date.year() >= 1980;
    zi.tmz_date.tm_year = representable ? date.year() : 1980;
    zi.tmz_date.tm_mon = representable ? date.month() - 1 : 0;
    zi.tmz_date.tm_mday = representable ? date.day() : 1;
    zi.tmz_date.tm_hour = representable ? time.hour() : 0;
    zi.tmz_date.tm_min = representable ? time.minute() : 0;
    zi.tmz_date.tm_sec = representable ? time.second() : 0;
    struct stat st;
    const mode_t mode = ::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &st) == 0
                            ? st.st_mode
                            : (S_IFREG | 0644);
    zi.external_fa = static_cast<uLong>(mode & 0xffff) << 16;
    return zi;
}

// One deflate stream for the whole run, reset for each entry: setting up a stream per file
// costs more than compressing a small file. Entries are handed to the writer already
// compressed, with their CRC and size.
class EntryDeflater
{
public:
    EntryDeflater()
        : m_valid(deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS,
                               DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK),
          m_out(kPieceSizeZip, Qt::Uninitialized)
    {}
    ~EntryDeflater()
    {
        if (m_valid)
            deflateEnd(&m_stream);
    }
    EntryDeflater(const EntryDeflater&) = delete;
    EntryDeflater& operator=(const EntryDeflater&) = delete;

    bool isValid() const { return m_valid; }
    void begin()
    {
        deflateReset(&m_stream);
        m_crc = crc32(0, nullptr, 0);
        m_size = 0;
    }
    bool write(zipFile zip, const char* data, uInt size)
    {
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(data), size);
        m_size += size;
        return feed(zip, data, size, Z_NO_FLUSH);
    }
    bool finish(zipFile zip) { return feed(zip, nullptr, 0, Z_FINISH); }
    uLong crc() const { return m_crc; }
    ZPOS64_T size() const { return m_size; }

private:
    bool feed(zipFile zip, const char* data, uInt size, int flush)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = size;
        for (;;) {
            m_stream.next_out = reinterpret_cast<Bytef*>(m_out.data());
            m_stream.avail_out = uInt(m_out.size());
            const int rc = deflate(&m_stream, flush);
            if (rc == Z_STREAM_ERROR)
                return false;
            const uInt produced = uInt(m_out.size()) - m_stream.avail_out;
            if (produced > 0 && zipWriteInFileInZip(zip, m_out.constData(), produced) != ZIP_OK)
                return false;
            if (flush == Z_FINISH ? rc == Z_STREAM_END : m_stream.avail_out != 0)
                return true;
        }
    }

    z_stream m_stream{};
    bool m_valid;
    QByteArray m_out;
    uLong m_crc = 0;
    ZPOS64_T m_size = 0;
};

struct ZipRun
{
    zipFile zip = nullptr;
    QString archivePath;

    ~ZipRun()
    {
        if (zip)
            zipClose(zip, nullptr);
    }

    // Closes the writer and removes what was written: a failed run leaves no archive behind.
    bool fail(QVError* error, int code, const QString& message)
    {
        if (zip) {
            zipClose(zip, nullptr);
            zip = nullptr;
        }
        QFile::remove(archivePath);
        return QVError::set(error, Utilities::errorDomain, code, message);
    }
};

void putLE(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

quint64 getLE(const QByteArray& in, qsizetype at, int bytes)
{
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(in[at + i]);
    return value;
}

// minizip 1.1 writes the zip64 end record and its locator only when an offset needs 64 bits,
// and otherwise stores 0xFFFF entries in the classic end record: with 65,535 entries or more
// the archive then claims fewer than it holds and strict readers stop. This adds the two
// records in front of the classic one when the count needs them and they are missing. The
// archive was written without a comment, so its end record is its last 22 bytes.
// The archive's bytes on the disk before it takes the final name: a crash or power cut just
// after the rename must not leave a backup of that name that is empty or cut short.
bool syncToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

bool addZip64EndRecords(const QString& path, quint64 entries)
{
    constexpr qint64 kEndSize = 22;
    constexpr qint64 kLocatorSize = 20;
    if (entries < 0xffff)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.size() < kEndSize)
        return false;
    const qint64 endAt = file.size() - kEndSize;
    const qint64 tailAt = std::max<qint64>(0, endAt - kLocatorSize);
    if (!file.seek(tailAt))
        return false;
    const QByteArray tail = file.read(file.size() - tailAt);
    const qsizetype end = tail.size() - kEndSize;
    if (tail.size() != file.size() - tailAt || getLE(tail, end, 4) != 0x06054b50)
        return false;
    if (end >= kLocatorSize && getLE(tail, end - kLocatorSize, 4) == 0x07064b50)
        return true; // minizip wrote them itself
    const quint64 directorySize = getLE(tail, end + 12, 4);
    const quint64 directoryOffset = getLE(tail, end + 16, 4);

    QByteArray records;
    // Zip64 end of central directory record.
    putLE(records, 0x06064b50, 4);
    putLE(records, 44, 8); // size of the rest of this record
    putLE(records, kVersionMadeBy, 2);
    putLE(records, 45, 2); // version needed: zip64
    putLE(records, 0, 4);  // this disk
    putLE(records, 0, 4);  // disk of the central directory
    putLE(records, entries, 8);
    putLE(records, entries, 8);
    putLE(records, directorySize, 8);
    putLE(records, directoryOffset, 8);
    // Its locator.
    putLE(records, 0x07064b50, 4);
    putLE(records, 0, 4);
    putLE(records, quint64(endAt), 8);
    putLE(records, 1, 4); // disks in all
    // The classic record again, its counts saying "see the zip64 record".
    QByteArray classic = tail.mid(end, kEndSize);
    classic[8] = classic[9] = classic[10] = classic[11] = char(0xff);
    records += classic;
    return file.seek(endAt) && file.write(records) == records.size() && file.flush();
}

// Where an archive is written until it is complete: a hidden name in the archive's own
// folder, so the final rename stays on one file system and a crash leaves nothing that looks
// like a finished archive (listings skip hidden files and the ".partial" extension).
QString partialArchivePath(const QString& archivePath)
{
    const QFileInfo info(archivePath);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate64(), 36) +
           QStringLiteral(".partial");
}

QDateTime creationDate(const QFileInfo& info)
{
    // Some file systems report no birth time, or the epoch in its place.
    const QDateTime born = info.birthTime();
    return born.isValid() && born.toMSecsSinceEpoch() > 0 ? born : info.lastModified();
}

} // namespace

bool Utilities::zipItemAtURL(const QUrl& folderURL, const QUrl& archiveURL,
                             const CancellationSource& cancelled,
                             const ZipProgressHandler& progress, QVError* error)
{
    return zipItemAtURL(folderURL, false, archiveURL, cancelled, progress, error);
}

namespace {

// Calls its visitor with every item to archive (folders too, for the progress total) and the
// entry name a file gets; stops when the visitor returns false.
using ZipEntryVisitor = std::function<bool(const QFileInfo& info, const QString& entryName)>;
using ZipEntrySource = std::function<void(const ZipEntryVisitor& visit)>;

bool zipFromSource(const QString& finalPath, const QString& archivePath, const QString& emptyMessage,
                   const ZipEntrySource& source, const Utilities::CancellationSource& cancelled,
                   const Utilities::ZipProgressHandler& progress, QVError* error)
{
    const QString& errorDomain = Utilities::errorDomain;
    qint64 total = 0;
    source([&](const QFileInfo&, const QString&) {
        ++total;
        return true;
    });
    qv::Progress state(total);
    qint64 completed = 0;

    ZipRun run;
    run.archivePath = archivePath;
    run.zip = zipOpen64(QFile::encodeName(archivePath).constData(), APPEND_STATUS_CREATE);
    if (!run.zip)
        return QVError::set(error, errorDomain, Utilities::ZipWriteError,
                            QStringLiteral("The archive %1 cannot be created.").arg(finalPath));

    const auto isCancelled = [&] { return cancelled && cancelled(); };
    const auto report = [&] {
        if (progress)
            progress(state);
    };

    QByteArray buffer(kPieceSizeZip, Qt::Uninitialized);
    EntryDeflater deflater;
    if (!deflater.isValid())
        return run.fail(error, Utilities::ZipWriteError, QStringLiteral("The compressor cannot be set up."));
    const auto writeFailed = [&] {
        // The system's reason, read before anything else replaces it: a disk without room
        // (or a spent quota) is said as such.
        const int reason = errno;
        return Utilities::isDiskFull(archivePath, reason)
                   ? QStringLiteral("The disk is full: the archive %1 cannot be written.").arg(finalPath)
                    : QStringLiteral("The archive %1 cannot be written.").arg(finalPath);
    };
    bool wasCancelled = false;
    QString failureMessage;
    int failureCode = 0;

    source([&](const QFileInfo& info, const QString& entryName) {
        if (isCancelled()) {
            wasCancelled = true;
            return false;
        }
        if (info.isDir())
            return true;
        const QString path = info.absoluteFilePath();
        QFile file(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            failureCode = Utilities::ZipReadError;
            failureMessage = QStringLiteral("The file %1 cannot be read: %2")
                                 .arg(path, info.isFile() ? file.errorString()
                                                          : QStringLiteral("not a regular file"));
            return false;
        }
        const QByteArray name = entryName.toUtf8();
        const zip_fileinfo zi = entryInfo(info);
        const int zip64 = file.size() >= qint64(kZip64Threshold) ? 1 : 0;
        if (zipOpenNewFileInZip4_64(run.zip, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, kUtf8NameFlag,
                                    zip64) != ZIP_OK) {
            failureCode = Utilities::ZipWriteError;
            failureMessage = writeFailed();
            return false;
        }
        deflater.begin();
        const auto abandonEntry = [&](int code, const QString& message) {
            zipCloseFileInZipRaw64(run.zip, 0, 0);
            failureCode = code;
            failureMessage = message;
            return false;
        };
        for (;;) {
            const qint64 got = file.read(buffer.data(), kPieceSizeZip);
            if (got < 0)
                return abandonEntry(
                    Utilities::ZipReadError,
                    QStringLiteral("The file %1 cannot be read: %2").arg(path, file.errorString()));
            if (got == 0)
                break;
            if (!deflater.write(run.zip, buffer.constData(), uInt(got)))
                return abandonEntry(Utilities::ZipWriteError, writeFailed());
            if (isCancelled()) {
                wasCancelled = true;
                zipCloseFileInZipRaw64(run.zip, 0, 0);
                return false;
            }
        }
        if (!deflater.finish(run.zip))
            return abandonEntry(Utilities::ZipWriteError, writeFailed());
        if (zipCloseFileInZipRaw64(run.zip, deflater.size(), deflater.crc()) != ZIP_OK) {
            failureCode = Utilities::ZipWriteError;
            failureMessage = writeFailed();
            return false;
        }
        state.setCompletedUnitCount(++completed);
        state.setLocalizedAdditionalDescription(info.fileName());
        report();
        return true;
    });

    if (wasCancelled) {
        report();
        return run.fail(error, Utilities::ZipCancelledError, QStringLiteral("Zipping was cancelled."));
    }
    if (failureCode)
        return run.fail(error, failureCode, failureMessage);
    if (completed == 0)
        return run.fail(error, Utilities::ZipNoFilesError, emptyMessage);
    const int closed = zipClose(run.zip, nullptr);
    run.zip = nullptr;
    if (closed != ZIP_OK || !addZip64EndRecords(archivePath, quint64(completed)) || !syncToDisk(archivePath))
        return run.fail(error, Utilities::ZipWriteError, writeFailed());
    // rename(2) replaces an existing archive of that name in one step.
    if (std::rename(QFile::encodeName(archivePath).constData(),
                    QFile::encodeName(finalPath).constData()) != 0)
        return run.fail(error, Utilities::ZipWriteError, writeFailed());
    return true;
}

} // namespace

bool Utilities::zipItemAtURL(const QUrl& folderURL, bool excludeRootFolder, const QUrl& archiveURL,
                             const CancellationSource& cancelled,
                             const ZipProgressHandler& progress, QVError* error)
{
    const QFileInfo folderInfo(folderURL.toLocalFile());
    const QString folder = folderInfo.canonicalFilePath();
    if (!folderURL.isLocalFile() || !archiveURL.isLocalFile() || folder.isEmpty() ||
        !folderInfo.isDir())
        return QVError::set(error, errorDomain, ZipReadError,
                            QStringLiteral("The folder %1 cannot be read.")
                                .arg(folderURL.toDisplayString(QUrl::PreferLocalFile)));
    const QString finalPath = QFileInfo(archiveURL.toLocalFile()).absoluteFilePath();
    const QString archivePath = partialArchivePath(finalPath);
    // An archive written inside the folder it zips must not zip itself.
    const QString archiveCanonical = QFileInfo(archivePath).absoluteDir().canonicalPath() +
                                     QLatin1Char('/') + QFileInfo(archivePath).fileName();
    const QString prefix = excludeRootFolder ? QString() : QFileInfo(folder).fileName() + '/';
    const QDir root(folder);
    return zipFromSource(
        finalPath, archivePath, QStringLiteral("The folder %1 holds no files to zip.").arg(folder),
        [&](const ZipEntryVisitor& visit) {
            walk(folder, archiveCanonical, [&](const QFileInfo& info) {
                return visit(info, prefix + root.relativeFilePath(info.absoluteFilePath()));
            });
        },
        cancelled, progress, error);
}

bool Utilities::zipEntries(const QList<QPair<QString, QString>>& entries, const QUrl& archiveURL,
                           const CancellationSource& cancelled, const ZipProgressHandler& progress,
                           QVError* error)
{
    if (!archiveURL.isLocalFile())
        return QVError::set(error, errorDomain, ZipWriteError,
                            QStringLiteral("The archive %1 cannot be created.")
                                .arg(archiveURL.toDisplayString()));
    for (const auto& [name, source] : entries)
        if (!isSafeEntryName(name) || name.endsWith(QLatin1Char('/')))
            return QVError::set(error, errorDomain, ZipWriteError,
                                QStringLiteral("“%1” cannot name a file in an archive.").arg(name));
    const QString finalPath = QFileInfo(archiveURL.toLocalFile()).absoluteFilePath();
    return zipFromSource(
        finalPath, partialArchivePath(finalPath), QStringLiteral("There are no files to zip."),
        [&](const ZipEntryVisitor& visit) {
            for (const auto& [name, source] : entries)
                if (!visit(QFileInfo(source), name))
                    return;
        },
        cancelled, progress, error);
}

QVariantList Utilities::backupFilesFromURL(const QUrl& folderURL)
{
    if (!folderURL.isLocalFile())
        return {};
    QFileInfoList files = QDir(folderURL.toLocalFile()).entryInfoList(QDir::Files, QDir::Name);
    // Archives still being written carry a hidden ".partial" name: never listed.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QFileInfo& f) {
                                   return f.suffix() != QLatin1String("zip") ||
                                          f.fileName().startsWith(QLatin1Char('.'));
                               }),
                files.end());
    struct Dated
    {
        QDateTime created;
        QDateTime modified;
        QFileInfo info;
    };
    std::vector<Dated> dated;
    dated.reserve(files.size());
    for (const QFileInfo& f : files)
        dated.push_back({creationDate(f), f.lastModified(), f});
    // Creation times share a clock tick when files are made in quick succession; the
    // modification time then decides, and the name keeps the order stable.
    std::sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
        if (a.created != b.created)
            return a.created > b.created;
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.info.fileName() < b.info.fileName();
    });
    QVariantList result;
    for (const auto& [created, modified, info] : dated) {
        result.append(
            QVariantMap{{QStringLiteral("filename"), info.fileName()},
                        {QStringLiteral("creationDate"), created},
                        {QStringLiteral("filesize"), stringFromFileSize(quint64(info.size()))}});
    }
    return result;
}
