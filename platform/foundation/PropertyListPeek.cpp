/*
 * Looks up single values in the top dictionary of a binary property list without building the
 * whole of it. The constructor checks the trailer and keeps a pointer into the caller's bytes, so
 * these must stay alive and unchanged while the object is used. A lookup goes from the top object
 * to its key references, then to the matching value, and each reference passes through
 * objectOffset(). Anything that does not fit gives an empty optional, with no error text.
 */
#include "foundation/PropertyListPeek.h"

#include <cstring>

namespace qv {

namespace {

constexpr quint64 kTrailer = 32;
constexpr quint64 kHeader = 8;

// Takes at most 8 bytes, the width of the result. The bytes 01 02 give 1 * 256 + 2 = 258.
quint64 bigEndian(const uchar* at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | at[i];
    return value;
}

} // namespace

PropertyListPeek::PropertyListPeek(const QByteArray& data)
{
    const quint64 size = quint64(data.size());
    if (size < kHeader + kTrailer || !data.startsWith("bplist00"))
        return;
    m_data = reinterpret_cast<const uchar*>(data.constData());
    const uchar* trailer = m_data + size - kTrailer;
    m_offsetSize = trailer[6];
    m_refSize = trailer[7];
    m_objectCount = bigEndian(trailer + 8, 8);
    m_top = bigEndian(trailer + 16, 8);
    m_tableOffset = bigEndian(trailer + 24, 8);
    const quint64 tableEnd = size - kTrailer;
    // The object count is compared by division because multiplying a huge count by the entry size
    // could overflow. A table of 20 bytes with 2-byte entries allows at most 10 objects.
    m_valid = m_offsetSize >= 1 && m_offsetSize <= 8 && m_refSize >= 1 && m_refSize <= 8 &&
              m_tableOffset >= kHeader && m_tableOffset <= tableEnd && m_top < m_objectCount &&
              m_objectCount <= (tableEnd - m_tableOffset) / quint64(m_offsetSize);
}

std::optional<quint64> PropertyListPeek::objectOffset(quint64 index) const
{
    if (!m_valid || index >= m_objectCount)
        return std::nullopt;
    const quint64 offset = bigEndian(m_data + m_tableOffset + index * quint64(m_offsetSize), m_offsetSize);
    // Objects lie between the header and the offset table, so callers can read the marker byte at
    // a returned offset.
    if (offset < kHeader || offset >= m_tableOffset)
        return std::nullopt;
    return offset;
}

// Reads the count in a marker and moves the offset to the first byte after it. D3 gives 3 and
// moves by 1; 5F 10 14 gives 20 and moves by 3. The offset must come from objectOffset().
bool PropertyListPeek::count(quint64* at, quint64* count) const
{
    const uchar info = m_data[*at] & 0x0F;
    if (info != 0x0F) {
        *count = info;
        *at += 1;
        return true;
    }
    // A longer count follows as an integer object of 1, 2, 4 or 8 bytes.
    if (*at + 2 > m_tableOffset || (m_data[*at + 1] & 0xF0) != 0x10)
        return false;
    const int size = 1 << (m_data[*at + 1] & 0x0F);
    if (size > 8 || *at + 2 + quint64(size) > m_tableOffset)
        return false;
    *count = bigEndian(m_data + *at + 2, size);
    *at += 2 + quint64(size);
    return true;
}

std::optional<quint64> PropertyListPeek::valueOffset(QLatin1StringView key) const
{
    const std::optional<quint64> top = objectOffset(m_top);
    if (!top || (m_data[*top] & 0xF0) != 0xD0)
        return std::nullopt;
    quint64 refs = *top;
    quint64 entries = 0;
    // count() leaves refs at or before the table, so the subtraction cannot wrap. Each entry needs
    // two references, one for the key and one for the value.
    if (!count(&refs, &entries) || entries > (m_tableOffset - refs) / (2 * quint64(m_refSize)))
        return std::nullopt;
    for (quint64 i = 0; i < entries; ++i) {
        const std::optional<quint64> keyAt =
            objectOffset(bigEndian(m_data + refs + i * quint64(m_refSize), m_refSize));
        // Only ASCII keys are compared; a key stored in another form is passed over.
        if (!keyAt || (m_data[*keyAt] & 0xF0) != 0x50)
            continue;
        quint64 text = *keyAt;
        quint64 length = 0;
        // The length is compared first, so memcmp() reads no further than either text.
        if (!count(&text, &length) || length != quint64(key.size()) || text + length > m_tableOffset ||
            std::memcmp(m_data + text, key.data(), length) != 0)
            continue;
        // All key references come before all value references: with 3 entries, key 1 belongs to
        // reference 3 + 1 = 4. The first matching key decides.
        return objectOffset(bigEndian(m_data + refs + (entries + i) * quint64(m_refSize), m_refSize));
    }
    return std::nullopt;
}

std::optional<QLatin1StringView> PropertyListPeek::asciiText(QLatin1StringView key) const
{
    const std::optional<quint64> at = valueOffset(key);
    if (!at || (m_data[*at] & 0xF0) != 0x50)
        return std::nullopt;
    quint64 text = *at;
    quint64 length = 0;
    if (!count(&text, &length) || length > m_tableOffset - text)
        return std::nullopt;
    // The view points into the caller's data and is not NUL-terminated.
    return QLatin1StringView(reinterpret_cast<const char*>(m_data + text), qsizetype(length));
}

std::optional<qint64> PropertyListPeek::integer(QLatin1StringView key) const
{
    const std::optional<quint64> at = valueOffset(key);
    if (!at || (m_data[*at] & 0xF0) != 0x10)
        return std::nullopt;
    // The low half of the marker is a power of two: 12 means 4 bytes and 13 means 8. A 16-byte
    // integer, 14, is refused.
    const int size = 1 << (m_data[*at] & 0x0F);
    if (size > 8 || *at + 1 + quint64(size) > m_tableOffset)
        return std::nullopt;
    const quint64 value = bigEndian(m_data + *at + 1, size);
    // Up to four bytes unsigned, eight bytes signed: the same bits either way.
    return qint64(value);
}

} // namespace qv
