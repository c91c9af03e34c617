/*
 * Turns a QVariant tree into the bytes of a binary property list. writeBinary makes a new
 * BinaryWriter for each call, since the buffers are not reset between writes. object() walks the
 * tree, appending scalars to m_out at once and giving each distinct scalar and each container an
 * index into m_offsets. Containers only collect their children's indexes in m_refs during the
 * walk, because the width of a reference depends on the final object count. write() then emits
 * them, fills in their offsets and ends with the table and trailer. A failure in the walk passes
 * up as -1 and yields an empty array.
 */
#include "foundation/PropertyList+Internal.h"

#include <QtCore/QHash>
#include <QtCore/QtEndian>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <bit>
#include <limits>

namespace qv::propertylist {

namespace {

// Writes the binary form straight from the value, without building libplist's tree: objects
// depth first from the top one, equal texts, numbers and keys written once, containers at the
// end (when the width of a reference is known), then the offset table and the trailer.
class BinaryWriter
{
public:
    QByteArray write(const QVariant& value, QVError* error)
    {
        m_error = error;
        m_out.append("bplist00", 8);
        if (object(value, 0) < 0)
            return {};
        // The walk has added at least the top object, so count - 1 cannot wrap. It is the highest
        // index: 256 objects still fit one-byte references, 257 need two bytes.
        const quint64 count = quint64(m_offsets.size());
        const int refSize = byteWidth(count - 1);
        for (const Container& container : m_containers) {
            m_offsets[size_t(container.index)] = quint64(m_out.size());
            appendMarker(container.marker, container.count);
            for (qsizetype i = 0; i < container.refCount; ++i)
                appendBigEndian(m_refs[size_t(container.firstRef + i)], refSize);
        }
        const quint64 tableAt = quint64(m_out.size());
        // The table starts after the last object, so a width that holds tableAt holds each offset
        // too.
        const int offsetSize = byteWidth(tableAt);
        for (const quint64 offset : m_offsets)
            appendBigEndian(offset, offsetSize);
        // The trailer has a fixed 32 bytes: six zeros, the two widths, then three eight-byte
        // numbers.
        m_out.append(6, '\0');
        m_out.append(char(offsetSize));
        m_out.append(char(refSize));
        appendBigEndian(count, 8);
        appendBigEndian(0, 8); // the top object
        appendBigEndian(tableAt, 8);
        return m_out;
    }

private:
    struct Container
    {
        qint64 index;
        quint8 marker;
        // Elements of a list or pairs of a map. A map has two references per pair, so refCount is
        // kept separately.
        qint64 count;
        qint64 firstRef;
        qint64 refCount;
    };

    // Only powers of two are returned, because an integer's marker stores the width as an
    // exponent: 70000 takes four bytes, not three.
    static int byteWidth(quint64 value)
    {
        return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
    }

    void appendBigEndian(quint64 value, int width)
    {
        // The low `width` bytes, most significant first.
        const quint64 big = qToBigEndian(value);
        // For 300 at width 2 the eight bytes end in 01 2C, and the pointer skips the six zeros
        // before them. Too small a width would silently drop the high bytes.
        m_out.append(reinterpret_cast<const char*>(&big) + 8 - width, width);
    }

    void appendInteger(quint64 value)
    {
        const int width = byteWidth(value);
        m_out.append(char(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3)));
        appendBigEndian(value, width);
    }

    // A type nibble with a count: in the marker below 15, otherwise as an integer after it.
    void appendMarker(quint8 type, qint64 count)
    {
        // An ASCII text of 14 characters starts with 5E, one of 15 with 5F 10 0F: a nibble of 15
        // announces the integer that follows.
        if (count < 15) {
            m_out.append(char((type << 4) | quint8(count)));
            return;
        }
        m_out.append(char((type << 4) | 0x0F));
        appendInteger(quint64(count));
    }

    // No index is negative, so callers can pass this -1 straight up as their own result.
    qint64 fail(const QString& detail)
    {
        unsupportedValue(m_error, detail);
        return -1;
    }

    // Text as ASCII when it is, otherwise as big-endian UTF-16.
    void appendText(const QString& text)
    {
        const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        // An empty text counts as ASCII and becomes the single byte 50.
        const bool ascii = std::all_of(units, units + n, [](char16_t u) { return u < 0x80; });
        // The count is in UTF-16 units, not bytes or characters: a surrogate pair counts as two
        // and takes four bytes.
        appendMarker(ascii ? 0x5 : 0x6, n);
        const qsizetype at = m_out.size();
        m_out.resize(at + (ascii ? n : 2 * n));
        char* d = m_out.data() + at;
        for (qsizetype i = 0; i < n; ++i) {
            if (ascii) {
                d[i] = char(units[i]);
            } else {
                d[2 * i] = char(units[i] >> 8);
                d[2 * i + 1] = char(units[i] & 0xFF);
            }
        }
    }

    // The scalar just written from `start` on: its index, or that of the same bytes written
    // before (which are then taken back).
    qint64 finishScalar(qsizetype start)
    {
        const QByteArrayView bytes(m_out.constData() + start, m_out.size() - start);
        const size_t hash = qHash(bytes);
        // Different bytes can share a hash, so each entry under it is compared in full.
        for (auto it = m_scalars.constFind(hash); it != m_scalars.cend() && it.key() == hash; ++it) {
            const quint64 at = m_offsets[size_t(*it)];
            // The earlier object begins before start, so this range stays inside m_out. The marker
            // and count fix an object's length, so a match is the whole object; the marker also
            // keeps the integer 1 apart from the real 1.0.
            if (QByteArrayView(m_out.constData() + at, bytes.size()) == bytes) {
                m_out.truncate(start);
                return *it;
            }
        }
        const qint64 index = qint64(m_offsets.size());
        m_offsets.push_back(quint64(start));
        m_scalars.insert(hash, index);
        return index;
    }

    // A text already checked with textOk.
    qint64 text(const QString& text)
    {
        const qsizetype start = m_out.size();
        appendText(text);
        return finishScalar(start);
    }

    qint64 object(const QVariant& value, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("nested too deeply"));
        const qsizetype start = m_out.size();
        switch (writtenKind(value)) {
        case WrittenKind::Bool:
            m_out.append(char(value.toBool() ? 0x09 : 0x08));
            return finishScalar(start);
        case WrittenKind::Integer:
            // A negative number takes all eight bytes, which readers take as signed.
            appendInteger(quint64(value.toLongLong()));
            return finishScalar(start);
        case WrittenKind::WideUnsigned: {
            const qulonglong u = value.toULongLong();
            // Eight bytes are read back as signed: a larger value would come back negative.
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("an unsigned integer above 2^63-1"));
            appendInteger(u);
            return finishScalar(start);
        }
        case WrittenKind::Real: {
            m_out.append(char(0x23));
            appendBigEndian(std::bit_cast<quint64>(value.toDouble()), 8);
            return finishScalar(start);
        }
        case WrittenKind::Date: {
            qint64 seconds = 0, micros = 0;
            QString why;
            if (!dateParts(value.toDateTime(), PropertyList::Format::Binary, &seconds, &micros, &why))
                return fail(why);
            m_out.append(char(0x33));
            // Seconds are rounded down, so the fraction is added even before 2001: -1.5 arrives as
            // -2 and 500000.
            appendBigEndian(std::bit_cast<quint64>(double(seconds) + double(micros) / 1000000), 8);
            return finishScalar(start);
        }
        case WrittenKind::Data: {
            const QByteArray bytes = value.toByteArray();
            appendMarker(0x4, bytes.size());
            m_out.append(bytes);
            return finishScalar(start);
        }
        case WrittenKind::Text: {
            const QString string = value.toString();
            if (!textOk(string, PropertyList::Format::Binary))
                return fail(QStringLiteral("text holds characters it cannot carry"));
            return text(string);
        }
        case WrittenKind::List: {
            // Taking the index before visiting the children gives a top-level container index 0,
            // which the trailer names as the top object.
            const qint64 index = openContainer();
            const QVariantList list = value.toList();
            QVarLengthArray<qint64, 32> refs;
            refs.reserve(list.size());
            for (const QVariant& item : list) {
                const qint64 child = object(item, depth + 1);
                if (child < 0)
                    return -1;
                refs.append(child);
            }
            closeContainer(index, 0xA, list.size(), refs);
            return index;
        }
        case WrittenKind::Map: {
            const qint64 index = openContainer();
            const QVariantMap map = value.toMap();
            // The keys' references, then the values'.
            QVarLengthArray<qint64, 32> refs(2 * map.size());
            qsizetype k = 0;
            for (auto it = map.cbegin(); it != map.cend(); ++it, ++k) {
                if (!textOk(it.key(), PropertyList::Format::Binary))
                    return fail(QStringLiteral("a key holds characters it cannot carry"));
                // Keys share the scalar pool with values, so a key and an equal text value get the
                // same index.
                refs[k] = text(it.key());
                const qint64 child = object(it.value(), depth + 1);
                if (child < 0)
                    return -1;
                refs[map.size() + k] = child;
            }
            closeContainer(index, 0xD, map.size(), refs);
            return index;
        }
        default:
            return fail(unsupportedTypeDetail(value));
        }
    }

    qint64 openContainer()
    {
        m_offsets.push_back(0); // set when the container is written
        return qint64(m_offsets.size()) - 1;
    }

    template <typename Refs>
    void closeContainer(qint64 index, quint8 marker, qint64 count, const Refs& refs)
    {
        // The size of m_refs is read before the insert below, so it marks where this container's
        // run begins. Nested containers have already added theirs, which keeps each run
        // contiguous.
        m_containers.push_back({index, marker, count, qint64(m_refs.size()), qint64(refs.size())});
        m_refs.insert(m_refs.end(), refs.begin(), refs.end());
    }

    QByteArray m_out;
    // Byte offset of each object by index; a container's entry stays 0 until write() emits it.
    std::vector<quint64> m_offsets;
    std::vector<qint64> m_refs;
    std::vector<Container> m_containers;
    // Maps the hash of a scalar's encoded bytes to its index. Containers are not entered, so equal
    // lists are written separately and their placeholder offsets are never compared.
    QMultiHash<size_t, qint64> m_scalars;
    QVError* m_error = nullptr;
};

} // namespace

QByteArray writeBinary(const QVariant& value, QVError* error)
{
    return BinaryWriter().write(value, error);
}

} // namespace qv::propertylist
