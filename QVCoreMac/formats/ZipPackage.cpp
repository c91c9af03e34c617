/*
 * Reads and builds zip packages with minizip, which does its file access through callbacks over
 * either a byte array or a Qt device. Reading opens a package in memory, walks its entries and
 * inflates the wanted ones under a size limit. Writing either builds a whole package in memory
 * from a list, or streams one to a device through Writer: open an entry, write its data, repeat,
 * then finish. The callbacks cannot return a message, so they mark failures in the stream object,
 * which the writing code checks before reporting success.
 */
#include "formats/ZipPackage.h"

#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include <QtCore/QFileDevice>
#include <QtCore/QDateTime>
#include <QtCore/QIODevice>

#include <cstring>
#include <unzip.h>
#include <zip.h>

namespace {

const QString kDomainZipPackage = QStringLiteral("QVZipPackage");

// A byte array seen by minizip as a file.
struct MemoryFile
{
    // One of the two pointers must be set: `data` for a package being built, `readOnly` for one
    // being read. Neither is owned, so the array has to outlive the minizip handle.
    QByteArray* data = nullptr;
    const QByteArray* readOnly = nullptr;
    qint64 position = 0;
    bool failed = false;

    qint64 size() const { return data ? data->size() : readOnly->size(); }
    const char* bytes() const { return data ? data->constData() : readOnly->constData(); }
};

// Hands the same object back as the stream, with no allocation, which is why closing has nothing
// to do. The name and mode are ignored.
voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int)
{
    auto* file = static_cast<MemoryFile*>(opaque);
    file->position = 0;
    return file;
}

uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    const qint64 left = file->size() - file->position;
    // Near the end fewer bytes come back than asked: 100 bytes, position 90, 32 wanted gives 10. A
    // position past the end gives 0 instead of a negative count.
    const qint64 n = qBound<qint64>(0, left, qint64(size));
    if (n > 0)
        std::memcpy(buffer, file->bytes() + file->position, size_t(n));
    file->position += n;
    return uLong(n);
}

uLong ZCALLBACK memWrite(voidpf, voidpf stream, const void* buffer, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    // A package opened for reading refuses writes and remembers the attempt for memError.
    if (!file->data) {
        file->failed = true;
        return 0;
    }
    const qint64 end = file->position + qint64(size);
    // Grows the array only when the write passes its end. minizip goes back to fill in sizes and
    // checksums in headers already written, and such writes must overwrite in place without
    // changing the length.
    if (end > file->data->size())
        file->data->resize(end);
    std::memcpy(file->data->data() + file->position, buffer, size);
    file->position = end;
    return size;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<MemoryFile*>(stream)->position);
}

long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(stream);
    qint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = file->size(); break;
    default: return -1;
    }
    // The offset arrives unsigned; the cast turns a wrapped-around value back into a negative
    // step, as used from the end or the current position.
    const qint64 target = base + qint64(offset);
    // A package being read cannot be positioned past its end. One being built can, and the next
    // write extends it.
    if (target < 0 || (target > file->size() && !file->data))
        return -1;
    file->position = target;
    return 0;
}

// Neither a byte array nor a device borrowed from the caller has anything to close.
int ZCALLBACK closeNothing(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf stream)
{
    return static_cast<MemoryFile*>(stream)->failed ? 1 : 0;
}

// The table minizip reads and writes a package through; `file` comes back as each call's stream.
zlib_filefunc64_def fileFunctions(void* file, open64_file_func open, read_file_func read,
                                  write_file_func write, tell64_file_func tell,
                                  seek64_file_func seek, testerror_file_func error)
{
    // minizip copies this table, so it may be a local of the caller, but it keeps the `opaque`
    // pointer: `file` must stay valid at the same address until the handle is closed.
    zlib_filefunc64_def f{};
    f.zopen64_file = open;
    f.zread_file = read;
    f.zwrite_file = write;
    f.ztell64_file = tell;
    f.zseek64_file = seek;
    f.zclose_file = closeNothing;
    f.zerror_file = error;
    f.opaque = file;
    return f;
}

zlib_filefunc64_def functionsFor(MemoryFile* file)
{
    return fileFunctions(file, memOpen, memRead, memWrite, memTell, memSeek, memError);
}

// Ties an open minizip handle to a scope. It keeps pointers to the package and to its own m_file,
// so the package must outlive it and the object must not be moved. The handle is null when the
// bytes are not a zip package, which callers test first.
class Reader
{
public:
    explicit Reader(const QByteArray& package)
    {
        m_file.readOnly = &package;
        zlib_filefunc64_def functions = functionsFor(&m_file);
        m_zip = unzOpen2_64("package", &functions);
    }
    ~Reader()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    unzFile handle() const { return m_zip; }

private:
    MemoryFile m_file;
    unzFile m_zip = nullptr;
};

bool notAZip(QVError* error)
{
    return QVError::set(error, kDomainZipPackage, 1, QStringLiteral("The file is not a readable zip package"));
}

QString currentName(unzFile zip, unz_file_info64* info)
{
    char name[1024];
    // A name that fills the buffer comes without a terminating zero, so its length is bounded
    // below. When the entry's header cannot be read, the name is empty.
    if (unzGetCurrentFileInfo64(zip, info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    // Names of these packages are UTF-8 whether or not the entry says so.
    return QString::fromUtf8(name, qsizetype(strnlen(name, sizeof name)));
}

// Inflates the current entry, refusing more than `limit` bytes whatever its header claims.
std::optional<QByteArray> readCurrent(unzFile zip, const QString& name,
                                      const unz_file_info64& info, qint64 limit, QVError* error)
{
    // Both comparisons count: a claimed size of 2^63 or more turns negative in the first, and a
    // negative limit turns huge in the second.
    if (qint64(info.uncompressed_size) > limit || info.uncompressed_size > ZPOS64_T(limit)) {
        QVError::set(error, kDomainZipPackage, 3,
                     QStringLiteral("The entry %1 is larger than %2 bytes").arg(StringExtensions::shortenedForMessage(name)).arg(limit));
        return std::nullopt;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        QVError::set(error, kDomainZipPackage, 4, QStringLiteral("The entry %1 cannot be read").arg(StringExtensions::shortenedForMessage(name)));
        return std::nullopt;
    }
    QByteArray out;
    // The header's size is a claim: reserve no more than deflate can make of the entry's
    // compressed bytes (at most about 1032 to 1), so a lying header costs nothing.
    out.reserve(qsizetype(qMin<quint64>(info.uncompressed_size,
                                        quint64(info.compressed_size) * 1032 + 1024)));
    char buffer[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
        // The header may claim less than the data inflates to, so the real size is checked before
        // each piece is appended.
        if (out.size() + n > limit) {
            unzCloseCurrentFile(zip);
            QVError::set(error, kDomainZipPackage, 3,
                         QStringLiteral("The entry %1 is larger than %2 bytes").arg(StringExtensions::shortenedForMessage(name)).arg(limit));
            return std::nullopt;
        }
        out.append(buffer, n);
    }
    // minizip compares the checksum when a fully read entry is closed, so a damaged entry may show
    // only in this result.
    const int closed = unzCloseCurrentFile(zip);
    if (n < 0 || closed != UNZ_OK) {
        QVError::set(error, kDomainZipPackage, 4, QStringLiteral("The entry %1 is damaged").arg(StringExtensions::shortenedForMessage(name)));
        return std::nullopt;
    }
    return out;
}

// minizip's file functions over a seekable device.
struct DeviceFile
{
    QIODevice* device = nullptr;
    bool failed = false;
    QString reason; // the file's own reason for the first failure, read before a later call clears it

    // Keeps the first reason found, since later failures are often just consequences. Devices that
    // are not files, such as a buffer, mark the failure without a reason.
    void noteFailure()
    {
        failed = true;
        const auto* file = qobject_cast<const QFileDevice*>(device);
        if (reason.isEmpty() && file && file->error() != QFileDevice::NoError)
            reason = file->errorString();
    }
};

// Does not seek, so a package starts wherever the caller left the device.
voidpf ZCALLBACK devOpen(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK devRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    const qint64 n = static_cast<DeviceFile*>(stream)->device->read(static_cast<char*>(buffer),
                                                                     qint64(size));
    // A read error, reported by Qt as -1, becomes 0 bytes, which minizip sees as a short read.
    return n > 0 ? uLong(n) : 0;
}

uLong ZCALLBACK devWrite(voidpf, voidpf stream, const void* buffer, uLong size)
{
    auto* file = static_cast<DeviceFile*>(stream);
    // A partial write counts as a failure, and its reason is taken at once.
    if (file->device->write(static_cast<const char*>(buffer), qint64(size)) != qint64(size)) {
        file->noteFailure();
        return 0;
    }
    return size;
}

ZPOS64_T ZCALLBACK devTell(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<DeviceFile*>(stream)->device->pos());
}

long ZCALLBACK devSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* file = static_cast<DeviceFile*>(stream);
    QIODevice* device = file->device;
    qint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = device->pos(); break;
    case ZLIB_FILEFUNC_SEEK_END: base = device->size(); break;
    default: return -1;
    }
    // Fails on a device that cannot seek, which minizip needs in order to go back and complete an
    // entry's header.
    if (device->seek(base + qint64(offset)))
        return 0;
    file->noteFailure();
    return -1;
}

int ZCALLBACK devError(voidpf, voidpf stream)
{
    return static_cast<DeviceFile*>(stream)->failed ? 1 : 0;
}

// An entry's header dated `when`, in local time as zip dates are.
zip_fileinfo fileInfoAt(const QDateTime& when)
{
    // The zeroed dosDate makes minizip use the fields set here.
    zip_fileinfo zi{};
    zi.tmz_date.tm_year = uInt(when.date().year());
    // Months count from 0 here and from 1 in QDate: March is 2.
    zi.tmz_date.tm_mon = uInt(when.date().month() - 1);
    zi.tmz_date.tm_mday = uInt(when.date().day());
    zi.tmz_date.tm_hour = uInt(when.time().hour());
    zi.tmz_date.tm_min = uInt(when.time().minute());
    zi.tmz_date.tm_sec = uInt(when.time().second());
    return zi;
}

} // namespace

namespace ZipPackage {

// Lives on the heap behind a unique_ptr, so the address of `file` that minizip holds stays the
// same for the life of the package.
struct Writer::State
{
    DeviceFile file;
    zipFile zip = nullptr;
    // True between a successful open and the next open or finish; data is accepted only then.
    bool entryOpen = false;
    // Once set it is not cleared: every later open, write and finish reports failure.
    bool failed = false;
};

Writer::Writer(QIODevice* device) : m_state(std::make_unique<State>())
{
    m_state->file.device = device;
    zlib_filefunc64_def f =
        fileFunctions(&m_state->file, devOpen, devRead, devWrite, devTell, devSeek, devError);
    // Without a device, or when minizip cannot start, the writer begins as failed and the later
    // calls return false. The device is borrowed and has to stay open until finish or destruction.
    m_state->zip = device ? zipOpen2_64("package", APPEND_STATUS_CREATE, nullptr, &f) : nullptr;
    m_state->failed = m_state->zip == nullptr;
}

// Releases the handle if finish was not called. The result is lost here, so only finish can tell
// whether the package is complete.
Writer::~Writer()
{
    if (m_state->zip)
        zipClose(m_state->zip, nullptr);
}

bool Writer::open(const QString& name, bool stored)
{
    if (m_state->failed)
        return false;
    // Opening an entry ends the one before it, so callers have no separate call for closing. The
    // previous entry's sizes are settled here, and a failure to do so shows up as a failure of
    // this open.
    if (m_state->entryOpen && zipCloseFileInZip(m_state->zip) != ZIP_OK)
        m_state->failed = true;
    m_state->entryOpen = false;
    // A refused name spoils the whole package, not just this entry. The expression sets the flag
    // and returns false in one step.
    if (m_state->failed || !Utilities::isSafeEntryName(name))
        return !(m_state->failed = true);
    const zip_fileinfo zi = fileInfoAt(QDateTime::currentDateTime());
    const QByteArray utf8Name = name.toUtf8();
    // Bit 11: the name is UTF-8. Sizes are not known ahead, so entries are not zip64; a part
    // past 4 GiB fails when closed rather than being written wrongly.
    if (zipOpenNewFileInZip4_64(m_state->zip, utf8Name.constData(), &zi, nullptr, 0, nullptr, 0,
                                nullptr, stored ? 0 : Z_DEFLATED,
                                stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1 << 11, 0) != ZIP_OK)
        return !(m_state->failed = true);
    m_state->entryOpen = true;
    return true;
}

bool Writer::write(const char* data, qint64 size)
{
    // Writing with no entry open is also a lasting failure.
    if (m_state->failed || !m_state->entryOpen)
        return !(m_state->failed = true);
    while (size > 0) {
        // minizip takes the length as an unsigned int, so large data goes in pieces of at most 1
        // GiB: 2.5 GiB makes three calls.
        const unsigned piece = unsigned(qMin<qint64>(size, 1 << 30));
        if (zipWriteInFileInZip(m_state->zip, data, piece) != ZIP_OK || m_state->file.failed)
            return !(m_state->failed = true);
        data += piece;
        size -= piece;
    }
    return true;
}

bool Writer::finish(QVError* error)
{
    if (!m_state->failed && m_state->entryOpen && zipCloseFileInZip(m_state->zip) != ZIP_OK)
        m_state->failed = true;
    m_state->entryOpen = false;
    // Closing writes the central directory, without which the file is not a readable package. It
    // also runs after a failure, because it frees the handle.
    if (m_state->zip && zipClose(m_state->zip, nullptr) != ZIP_OK)
        m_state->failed = true;
    // Keeps the destructor from closing the handle a second time.
    m_state->zip = nullptr;
    if (m_state->failed || m_state->file.failed) {
        // The file's own reason, when it gave one (a disk without room, say), is the true one.
        if (!m_state->file.reason.isEmpty())
            return QVError::set(error, kDomainZipPackage, 5,
                                QStringLiteral("The package cannot be built: %1").arg(m_state->file.reason));
        return QVError::set(error, kDomainZipPackage, 5, QStringLiteral("The package cannot be built"));
    }
    return true;
}


// Lists the names as stored, including folders and those readAll would skip.
std::optional<QStringList> entryNames(const QByteArray& package, QVError* error)
{
    Reader reader(package);
    if (!reader.handle()) {
        notAZip(error);
        return std::nullopt;
    }
    QStringList names;
    for (int rc = unzGoToFirstFile(reader.handle()); rc == UNZ_OK;
         rc = unzGoToNextFile(reader.handle())) {
        unz_file_info64 info{};
        names.append(currentName(reader.handle(), &info));
    }
    return names;
}

std::optional<QByteArray> readEntry(const QByteArray& package, const QString& name,
                                    QVError* error, qint64 limit)
{
    Reader reader(package);
    if (!reader.handle()) {
        notAZip(error);
        return std::nullopt;
    }
    // A walk rather than unzLocateFile: names compare as UTF-8 text, case-sensitively.
    for (int rc = unzGoToFirstFile(reader.handle()); rc == UNZ_OK;
         rc = unzGoToNextFile(reader.handle())) {
        unz_file_info64 info{};
        // If a name occurs twice, the first entry is the one read. `limit` applies to its inflated
        // size.
        if (currentName(reader.handle(), &info) == name)
            return readCurrent(reader.handle(), name, info, limit, error);
    }
    QVError::set(error, kDomainZipPackage, 2, QStringLiteral("The package has no entry %1").arg(StringExtensions::shortenedForMessage(name)));
    return std::nullopt;
}

// Reads the entries in package order, so the list can be handed to build again. One entry that is
// damaged or too large fails the whole call.
std::optional<QList<Entry>> readAll(const QByteArray& package, QVError* error, qint64 limit)
{
    Reader reader(package);
    if (!reader.handle()) {
        notAZip(error);
        return std::nullopt;
    }
    QList<Entry> entries;
    qint64 total = 0;
    for (int rc = unzGoToFirstFile(reader.handle()); rc == UNZ_OK;
         rc = unzGoToNextFile(reader.handle())) {
        unz_file_info64 info{};
        const QString name = currentName(reader.handle(), &info);
        // Folders and entries with refused names are left out silently and without being inflated.
        if (name.endsWith(u'/') || !Utilities::isSafeEntryName(name))
            continue;
        // The limit covers all entries together: with a limit of 100 and 60 bytes read so far, the
        // next entry may have 40.
        auto data = readCurrent(reader.handle(), name, info, limit - total, error);
        if (!data)
            return std::nullopt;
        total += data->size();
        // Records whether the entry was uncompressed, which build uses to write it the same way.
        entries.append({name, *data, info.compression_method == 0});
    }
    return entries;
}

// Writes the entries in the given order into `out`, which memWrite grows as needed. The first
// failure stops the loop, and no partial package is returned.
std::optional<QByteArray> build(const QList<Entry>& entries, QVError* error)
{
    QByteArray out;
    MemoryFile file;
    file.data = &out;
    zlib_filefunc64_def functions = functionsFor(&file);
    zipFile zip = zipOpen2_64("package", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip) {
        QVError::set(error, kDomainZipPackage, 5, QStringLiteral("The package cannot be built"));
        return std::nullopt;
    }
    // Taken once, so all entries carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    bool ok = true;
    for (const Entry& entry : entries) {
        if (!Utilities::isSafeEntryName(entry.name)) {
            ok = false;
            break;
        }
        const zip_fileinfo zi = fileInfoAt(now);
        const QByteArray name = entry.name.toUtf8();
        const int method = entry.stored ? 0 : Z_DEFLATED;
        const int level = entry.stored ? 0 : Z_DEFAULT_COMPRESSION;
        // Bit 11: the name is UTF-8.
        if (zipOpenNewFileInZip4_64(zip, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                    method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1 << 11,
                                    entry.data.size() >= 0xFFFFFFFFLL) != ZIP_OK ||
            zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) !=
                ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // Runs even after a failed entry, since it frees the handle; on success it adds the central
    // directory that completes the package.
    if (zipClose(zip, nullptr) != ZIP_OK || file.failed)
        ok = false;
    if (!ok) {
        QVError::set(error, kDomainZipPackage, 5, QStringLiteral("The package cannot be built"));
        return std::nullopt;
    }
    return out;
}

} // namespace ZipPackage
