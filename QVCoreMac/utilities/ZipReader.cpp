/*
 * Walks the central directory of a zip archive and streams the contents of its items. open() must
 * succeed first: it finds the end record and fixes the directory's bounds, which next() steps
 * through one header at a time and dataOffset() uses to check where an item's bytes lie. A Content
 * started at that offset copies or inflates the bytes piece by piece, counting and checksumming
 * what it gives out. Reads of the file go through readAt(), which seeks each time, so contents may
 * be read between calls of next().
 */
#include "utilities/ZipReader.h"

#include <QtCore/QtEndian>

#include <algorithm>
#include <zlib.h>

namespace {

constexpr quint32 kZrEndSignature = 0x06054b50;
constexpr quint32 kZrZip64EndSignature = 0x06064b50;
constexpr quint32 kZrZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZrDirectorySignature = 0x02014b50;
constexpr quint32 kZrLocalSignature = 0x04034b50;
constexpr qint64 kZrEndSize = 22;
constexpr qint64 kZrLocatorSize = 20;
constexpr qint64 kZrZip64EndSize = 56;
constexpr qint64 kZrDirectoryHeaderSize = 46;
constexpr qint64 kZrLocalHeaderBytes = 30;
// The comment's length is a 16-bit field, so this is the furthest a comment can push the end
// record from the end of the file.
constexpr qint64 kZrMaxComment = 0xffff;
constexpr quint16 kZrZip64ExtraId = 0x0001;
// A classic field filled with ones means that the real value is in a zip64 record or extra field.
constexpr quint32 kZrMarker32 = 0xffffffffu;
constexpr quint16 kZrMarker16 = 0xffffu;
constexpr quint16 kZrStored = 0;
constexpr quint16 kZrDeflated = 8;
constexpr qint64 kZrInputPiece = 64 * 1024;

// These read from a byte pointer of any alignment and give the same result on big-endian machines.
quint16 zrLe16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 zrLe32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint64 zrLe64(const char* p) { return qFromLittleEndian<quint64>(p); }

z_stream* zrStream(void* p) { return static_cast<z_stream*>(p); }

} // namespace

ZipReader::ZipReader(const QString& path) : m_file(path) {}

// Reads exactly `size` bytes or fails; a short read counts as a failure.
bool ZipReader::readAt(quint64 offset, char* out, qint64 size)
{
    // Subtracting only after `offset` is known to fit avoids the overflow that offset + size could
    // have: in a file of 100 bytes, offset 90 with size 20 fails because 20 > 10.
    if (size < 0 || offset > m_size || quint64(size) > m_size - offset)
        return false;
    return m_file.seek(qint64(offset)) && m_file.read(out, size) == size;
}

bool ZipReader::open()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    // readAt() checks against this size, so it must be set before readEnd() reads anything.
    m_size = quint64(std::max<qint64>(m_file.size(), 0));
    return readEnd();
}

// Sets the item count and the directory's start and end, and puts the cursor on the first header.
// Fails when no end record is found or its figures do not fit the file.
bool ZipReader::readEnd()
{
    if (m_size < quint64(kZrEndSize))
        return false;
    // The end record is the last 22 bytes unless the archive carries a comment: searched from
    // the end backwards over the longest comment there can be.
    const qint64 tailSize = qint64(std::min<quint64>(m_size, kZrEndSize + kZrMaxComment));
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (!readAt(m_size - quint64(tailSize), tail.data(), tailSize))
        return false;
    qsizetype at = -1;
    // The signature alone could also occur by chance inside a comment, so the comment length at
    // offset 20 must fit in the bytes that remain. With a 1000-byte file and a 10-byte comment the
    // record is found at 968, as 968 + 22 + 10 = 1000.
    for (qsizetype i = tail.size() - kZrEndSize; i >= 0; --i) {
        if (zrLe32(tail.constData() + i) == kZrEndSignature &&
            i + kZrEndSize + zrLe16(tail.constData() + i + 20) <= tail.size()) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return false;
    const char* end = tail.constData() + at;
    const quint64 endOffset = m_size - quint64(tailSize) + quint64(at);
    // The marker is let through as well as disk 0, since a zip64 archive may put it here.
    if (zrLe16(end + 4) != 0 && zrLe16(end + 4) != kZrMarker16)
        return false; // archives split over several disks are not read
    m_count = zrLe16(end + 10);
    quint64 directorySize = zrLe32(end + 12);
    m_directoryOffset = zrLe32(end + 16);
    quint64 directoryLimit = endOffset;

    // A zip64 locator just before the end record points at the zip64 end record, whose count,
    // size and offset take the place of the classic record's.
    char locator[kZrLocatorSize];
    // The locator has a fixed size and sits directly before the end record, so no search is
    // needed. A file too short to hold one is treated as a classic archive.
    if (endOffset >= quint64(kZrLocatorSize) && readAt(endOffset - kZrLocatorSize, locator, kZrLocatorSize) &&
        zrLe32(locator) == kZrZip64LocatorSignature) {
        const quint64 zip64At = zrLe64(locator + 8);
        char zip64[kZrZip64EndSize];
        // The zip64 record must start before the classic end record; its start then becomes the
        // limit for the directory.
        if (zip64At >= endOffset || !readAt(zip64At, zip64, kZrZip64EndSize) ||
            zrLe32(zip64) != kZrZip64EndSignature)
            return false;
        m_count = zrLe64(zip64 + 32);
        directorySize = zrLe64(zip64 + 40);
        m_directoryOffset = zrLe64(zip64 + 48);
        directoryLimit = zip64At;
    } else if (directorySize == kZrMarker32 || m_directoryOffset == kZrMarker32) {
        return false; // says it is zip64 but has no zip64 record
    } else if (m_count == kZrMarker16) {
        // 65,535 or more items without a zip64 record (as some writers leave it): the directory
        // itself tells how many, read to its end.
        m_countUnknown = true;
    }
    // Tested in this order, the subtraction cannot wrap below zero. Later code relies on the
    // directory lying wholly inside the file.
    if (m_directoryOffset > directoryLimit || directorySize > directoryLimit - m_directoryOffset)
        return false;
    m_directoryEnd = m_directoryOffset + directorySize;
    m_cursor = m_directoryOffset;
    return true;
}

// Gives the next directory item, or nothing both at the end and on damage; m_failed tells the two
// apart and makes every later call give nothing too.
std::optional<ZipReader::Item> ZipReader::next()
{
    if (m_failed || (m_countUnknown ? m_cursor >= m_directoryEnd : m_seen >= m_count))
        return std::nullopt;
    const auto broken = [this] {
        m_failed = true;
        return std::nullopt;
    };
    char header[kZrDirectoryHeaderSize];
    // A count larger than the number of headers present ends here as damage, because the cursor
    // reaches the directory's end first.
    if (m_cursor + kZrDirectoryHeaderSize > m_directoryEnd || !readAt(m_cursor, header, kZrDirectoryHeaderSize) ||
        zrLe32(header) != kZrDirectorySignature)
        return broken();
    Item item;
    item.madeBy = zrLe16(header + 4);
    item.flags = zrLe16(header + 8);
    item.method = zrLe16(header + 10);
    item.crc = zrLe32(header + 16);
    item.compressedSize = zrLe32(header + 20);
    item.uncompressedSize = zrLe32(header + 24);
    const quint16 nameLength = zrLe16(header + 28);
    const quint16 extraLength = zrLe16(header + 30);
    const quint16 commentLength = zrLe16(header + 32);
    const quint16 disk = zrLe16(header + 34);
    item.externalAttributes = zrLe32(header + 38);
    item.localHeaderOffset = zrLe32(header + 42);
    // Summed in 64 bits: three 16-bit lengths together can exceed what 16 bits hold.
    const quint64 variable = quint64(nameLength) + extraLength + commentLength;
    if (m_cursor + kZrDirectoryHeaderSize + variable > m_directoryEnd)
        return broken();
    QByteArray rest(qsizetype(nameLength) + extraLength, Qt::Uninitialized);
    if (!readAt(m_cursor + kZrDirectoryHeaderSize, rest.data(), rest.size()))
        return broken();
    item.rawName = rest.left(nameLength);

    // The zip64 extra field holds, in this order, each of the values whose classic field is the
    // marker: uncompressed size, compressed size, local header offset, disk.
    const QByteArray extra = rest.mid(nameLength);
    const bool needsZip64 = item.uncompressedSize == kZrMarker32 || item.compressedSize == kZrMarker32 ||
                            item.localHeaderOffset == kZrMarker32 || disk == kZrMarker16;
    bool found = false;
    // Each extra block is a 2-byte id, a 2-byte size and its data, so a block with 5 bytes of data
    // moves `at` on by 9. A block running past the end stops the scan without failing, as it
    // matters only if a zip64 value was needed.
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint16 id = zrLe16(extra.constData() + at);
        const quint16 size = zrLe16(extra.constData() + at + 2);
        if (at + 4 + size > extra.size())
            break;
        if (id == kZrZip64ExtraId) {
            const char* field = extra.constData() + at + 4;
            qsizetype used = 0;
            // Replaces a value only if it holds the marker, and only then uses up 8 bytes. With
            // the uncompressed size and the offset marked but not the compressed size, bytes 0-7
            // give the first and bytes 8-15 the offset. The calls below must keep this order.
            const auto take = [&](quint64& value) {
                if (value != kZrMarker32)
                    return true;
                if (used + 8 > size)
                    return false;
                value = zrLe64(field + used);
                used += 8;
                return true;
            };
            if (!take(item.uncompressedSize) || !take(item.compressedSize) || !take(item.localHeaderOffset))
                return broken();
            found = true;
            break;
        }
        at += 4 + size;
    }
    // A marker left without its zip64 value is no real size or offset, so the item is refused. A
    // marked disk number alone is tolerated.
    if (needsZip64 && !found &&
        (item.uncompressedSize == kZrMarker32 || item.compressedSize == kZrMarker32 ||
         item.localHeaderOffset == kZrMarker32))
        return broken();
    m_cursor += kZrDirectoryHeaderSize + variable;
    ++m_seen;
    return item;
}

// Finds where an item's bytes begin, or nothing when its local header is absent or the data would
// run into the directory.
std::optional<quint64> ZipReader::dataOffset(const Item& item)
{
    char local[kZrLocalHeaderBytes];
    if (item.localHeaderOffset >= m_directoryOffset ||
        !readAt(item.localHeaderOffset, local, kZrLocalHeaderBytes) || zrLe32(local) != kZrLocalSignature)
        return std::nullopt;
    // The name and extra lengths come from the local header, since its extra field may differ in
    // length from the directory's. A header at 0 with a 5-byte name and no extra field puts the
    // data at 35.
    const quint64 data = item.localHeaderOffset + kZrLocalHeaderBytes + zrLe16(local + 26) + zrLe16(local + 28);
    // An item's data lie before the directory.
    if (data > m_directoryOffset || item.compressedSize > m_directoryOffset - data)
        return std::nullopt;
    return data;
}

// Does not report failure itself: an unknown method or a failed zlib set-up marks the content
// broken, and the first read() then returns -1.
ZipReader::Content::Content(ZipReader& reader, const Item& item, quint64 dataOffset)
    : m_reader(reader), m_item(item), m_position(dataOffset), m_compressedLeft(item.compressedSize),
      m_crc(quint32(crc32(0, nullptr, 0)))
{
    if (item.method == kZrDeflated) {
        auto* stream = new z_stream{};
        // Negative window bits select raw deflate, the form used in zips, which has no zlib header
        // or trailer.
        if (inflateInit2(stream, -MAX_WBITS) != Z_OK) {
            delete stream;
            m_broken = true;
            return;
        }
        // Stored only once set up, so the destructor never ends a stream that was not initialised.
        // A null m_stream also tells read() that the bytes are stored uncompressed.
        m_stream = stream;
    } else if (item.method != kZrStored) {
        m_broken = true;
    }
}

ZipReader::Content::~Content()
{
    if (m_stream) {
        inflateEnd(zrStream(m_stream));
        delete zrStream(m_stream);
    }
}

// Loads the next compressed piece for inflate. Call it only when the stream has used up its input,
// because next_in points into m_input, which is overwritten here. An item of 150,000 compressed
// bytes arrives as 65,536, 65,536 and 18,928.
bool ZipReader::Content::fill()
{
    const qint64 piece = qint64(std::min<quint64>(m_compressedLeft, kZrInputPiece));
    m_input.resize(piece);
    if (piece == 0 || !m_reader.readAt(m_position, m_input.data(), piece))
        return false;
    m_position += quint64(piece);
    m_compressedLeft -= quint64(piece);
    z_stream* stream = zrStream(m_stream);
    stream->next_in = reinterpret_cast<Bytef*>(m_input.data());
    stream->avail_in = uInt(piece);
    return true;
}

// Gives up to `capacity` bytes, 0 at the end and -1 on damage, after which every call gives -1.
// Call it until it returns 0 before asking isComplete(): a buffer filled exactly by the last bytes
// can leave the end of the deflate stream unseen, and an empty stored item is marked ended only by
// a read.
qint64 ZipReader::Content::read(char* out, qint64 capacity)
{
    if (m_broken)
        return -1;
    if (capacity <= 0)
        return 0;
    qint64 got = 0;
    if (!m_stream) {
        got = qint64(std::min<quint64>(m_compressedLeft, quint64(capacity)));
        if (got > 0 && !m_reader.readAt(m_position, out, got)) {
            m_broken = true;
            return -1;
        }
        m_position += quint64(got);
        m_compressedLeft -= quint64(got);
        m_streamEnded = m_compressedLeft == 0;
    } else {
        z_stream* stream = zrStream(m_stream);
        stream->next_out = reinterpret_cast<Bytef*>(out);
        // zlib counts output in 32 bits, so a larger capacity is cut to 1 GiB for this call; the
        // caller gets the rest by reading again.
        stream->avail_out = uInt(std::min<qint64>(capacity, 1 << 30));
        while (!m_streamEnded && stream->avail_out > 0) {
            if (stream->avail_in == 0 && m_compressedLeft > 0 && !fill()) {
                m_broken = true;
                return -1;
            }
            const uInt inBefore = stream->avail_in;
            const uInt outBefore = stream->avail_out;
            const int rc = inflate(stream, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                m_streamEnded = true;
                break;
            }
            // Z_BUF_ERROR only means that inflate could not go on with the present buffers, so it
            // is no failure while compressed bytes remain to be loaded.
            const bool progressed = stream->avail_in != inBefore || stream->avail_out != outBefore;
            // No progress with nothing left to give it: the stream was cut short.
            if ((rc != Z_OK && rc != Z_BUF_ERROR) ||
                (!progressed && (stream->avail_in > 0 || m_compressedLeft == 0))) {
                m_broken = true;
                return -1;
            }
        }
        got = qint64(reinterpret_cast<char*>(stream->next_out) - out);
    }
    // Runs over the uncompressed bytes, which is what the directory's checksum covers, and carries
    // on from the previous call's value.
    m_crc = quint32(crc32(m_crc, reinterpret_cast<const Bytef*>(out), uInt(got)));
    m_produced += quint64(got);
    return got;
}

// True only when the data ended properly and both length and checksum match the directory. Bytes
// already given out by read() are unconfirmed until then.
bool ZipReader::Content::isComplete() const
{
    return !m_broken && m_streamEnded && m_produced == m_item.uncompressedSize && m_crc == m_item.crc;
}
