#include "foundation/PropertyList+Internal.h"
#include "foundation/PropertyListSingleUse.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv::propertylist {

namespace {

// Walks a binary property list checking every size, offset and reference: libplist 2.2 trusts
// them and can read out of bounds, recurse forever on a cycle or expand a file of shared
// references without end. The walk either only checks the list before libplist reads it (and
// records its integers, dates and UIDs for the tree's conversion), or builds the values itself,
// which is how lists are read: the tree and its conversion cost more than the walk.
// Built values are those the tree would give, and a list libplist refuses after this walk has
// passed it is refused here with the same error; the tree path stays for the tests that compare
// the two on damaged input.
class BinaryChecker
{
public:
    BinaryChecker(const QByteArray& data, Scalars* scalars, bool mapUids = false,
                  const QSet<QString>* singleUseKeys = nullptr)
        : m_data(reinterpret_cast<const uchar*>(data.constData())), m_size(quint64(data.size())),
          m_scalars(scalars), m_mapUids(mapUids),
          m_singleUseKeys(singleUseKeys && !singleUseKeys->isEmpty() ? singleUseKeys : nullptr)
    {}

    // With `out`, the values are built into it; without, the list is only checked.
    bool check(QVError* error, QVariant* out = nullptr)
    {
        m_error = error;
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return damaged(error, QStringLiteral("no binary header or trailer"));
        const uchar* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = readUInt(trailer + 8, 8);
        const quint64 top = readUInt(trailer + 16, 8);
        m_tableOffset = readUInt(trailer + 24, 8);
        m_end = m_size - 32;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return damaged(error, QStringLiteral("bad trailer"));
        if (m_count == 0 || top >= m_count || m_tableOffset < 8 || m_tableOffset > m_end ||
            m_count > (m_end - m_tableOffset) / m_offsetSize)
            return damaged(error, QStringLiteral("bad offset table"));
        // Without shared containers every object but the root is reached through its own
        // reference of at least one byte, so a genuine file never visits more objects than it
        // has bytes.
        m_budget = m_size;
        m_onPath.assign(m_count, false);
        if (m_singleUseKeys)
            m_claimed.assign(m_count, false);
        if (!visit(top, 0, out))
            return false;
        if (out && m_treeRefuses)
            return damaged(error, QStringLiteral("it could not be parsed"));
        return true;
    }

private:
    static quint64 readUInt(const uchar* p, int n)
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // libplist takes the objects to end at the offset table, not at the trailer, and refuses
    // a list with an object, or a part of one, beyond its start.
    void noteEnd(quint64 end)
    {
        if (end > m_tableOffset)
            m_treeRefuses = true;
    }

    bool objectOffset(quint64 index, quint64* offset)
    {
        if (index >= m_count)
            return damaged(m_error, QStringLiteral("reference out of range"));
        *offset = readUInt(m_data + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (*offset < 8 || *offset >= m_end)
            return damaged(m_error, QStringLiteral("object offset out of range"));
        noteEnd(*offset + 1);
        return true;
    }

    // `count` items of `itemSize` bytes starting at `pos` lie inside the object area.
    bool fits(quint64 pos, quint64 count, quint64 itemSize)
    {
        if (pos > m_end || (itemSize && count > (m_end - pos) / itemSize))
            return damaged(m_error, QStringLiteral("object runs past the end"));
        noteEnd(pos + count * itemSize);
        return true;
    }

    // The element count of a data, string or container object; advances *pos past it.
    bool length(quint64* pos, uchar info, quint64* count)
    {
        *pos += 1;
        if (info != 0x0F) {
            *count = info;
            return true;
        }
        if (!fits(*pos, 1, 1))
            return false;
        const uchar marker = m_data[*pos];
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
            return damaged(m_error, QStringLiteral("bad length"));
        const int n = 1 << (marker & 0x0F);
        if (!fits(*pos + 1, 1, n))
            return false;
        *count = readUInt(m_data + *pos + 1, n);
        *pos += 1 + n;
        return true;
    }

    void scalar(Scalar::Kind kind, QVariant value, QVariant* out)
    {
        if (m_scalars)
            m_scalars->push_back({kind, value});
        if (out)
            *out = std::move(value);
    }

    // Text goes to `text` when given (a dictionary's key), else to `out`.
    bool visit(quint64 index, int depth, QVariant* out, QString* text = nullptr)
    {
        if (depth > kMaxDepth)
            return damaged(m_error, QStringLiteral("nested too deeply"));
        if (m_budget-- == 0)
            return damaged(m_error, QStringLiteral("too many shared references"));
        quint64 pos;
        if (!objectOffset(index, &pos))
            return false;
        const uchar marker = m_data[pos];
        const uchar type = marker >> 4;
        const uchar info = marker & 0x0F;
        quint64 count = 0;
        switch (type) {
        case 0x0:
            if (info == 0x08 || info == 0x09) {
                if (out)
                    *out = info == 0x09;
                return true;
            }
            return fail(m_error, PropertyList::UnsupportedValue,
                        QStringLiteral("The property list holds a null, which is not supported."));
        case 0x1: {
            if (info > 4 || !fits(pos + 1, 1, 1u << info))
                return info > 4 ? damaged(m_error, QStringLiteral("bad integer")) : false;
            const uchar* p = m_data + pos + 1;
            if (info < 4) {
                const quint64 raw = readUInt(p, 1 << info);
                // Integers of 1, 2 and 4 bytes are unsigned; of 8 bytes, two's complement.
                scalar(Scalar::Integer, QVariant(qlonglong(raw)), out);
            } else {
                // 16 bytes carry unsigned values above INT64_MAX; the high half must be zero.
                if (readUInt(p, 8) != 0)
                    return fail(m_error, PropertyList::UnsupportedValue,
                                QStringLiteral("The property list holds an integer that does "
                                               "not fit 64 bits."));
                const quint64 raw = readUInt(p + 8, 8);
                scalar(Scalar::Integer,
                       raw > quint64(std::numeric_limits<qint64>::max())
                           ? QVariant(qulonglong(raw))
                           : QVariant(qlonglong(raw)),
                       out);
            }
            return true;
        }
        case 0x2:
            if (info != 2 && info != 3)
                return damaged(m_error, QStringLiteral("bad real"));
            if (!fits(pos + 1, 1, 1u << info))
                return false;
            if (out) {
                const quint64 bits = readUInt(m_data + pos + 1, 1 << info);
                if (info == 2) {
                    const quint32 narrow = quint32(bits);
                    float f;
                    std::memcpy(&f, &narrow, sizeof f);
                    *out = double(f);
                } else {
                    double d;
                    std::memcpy(&d, &bits, sizeof d);
                    *out = d;
                }
            }
            return true;
        case 0x3: {
            if (info != 3)
                return damaged(m_error, QStringLiteral("bad date"));
            if (!fits(pos + 1, 1, 8))
                return false;
            const quint64 bits = readUInt(m_data + pos + 1, 8);
            double seconds;
            std::memcpy(&seconds, &bits, sizeof seconds);
            if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds)
                return damaged(m_error, QStringLiteral("date out of range"));
            scalar(Scalar::Date, dateFromSeconds(seconds), out);
            return true;
        }
        case 0x4:
            if (!length(&pos, info, &count) || !fits(pos, count, 1))
                return false;
            if (out)
                *out = sharedValue(index, count, [&] {
                    return QVariant(
                        QByteArray(reinterpret_cast<const char*>(m_data + pos), qsizetype(count)));
                });
            return true;
        case 0x5:
            if (!length(&pos, info, &count) || !fits(pos, count, 1) || !checkAscii(pos, count))
                return false;
            if (text || out)
                textValue(index, count, [&] { return asciiText(pos, count); }, out, text);
            return true;
        case 0x6:
            if (!length(&pos, info, &count) || !fits(pos, count, 2) || !checkUtf16(pos, count))
                return false;
            // libplist refuses empty UTF-16 text.
            if (count == 0)
                m_treeRefuses = true;
            if (text || out)
                textValue(index, 2 * count, [&] { return utf16Text(pos, count); }, out, text);
            return true;
        case 0xA:
            if (!length(&pos, info, &count) || !fits(pos, count, m_refSize))
                return false;
            return visitChildren(index, pos, count, depth, false, out);
        case 0xD:
            if (!length(&pos, info, &count) || !fits(pos, count, 2 * quint64(m_refSize)))
                return false;
            return visitChildren(index, pos, count, depth, true, out);
        case 0x8:
            if (m_mapUids) {
                // One to eight bytes, big-endian.
                if (info > 7 || !fits(pos + 1, 1, info + 1u))
                    return damaged(m_error, QStringLiteral("bad UID"));
                const quint64 uid = readUInt(m_data + pos + 1, int(info) + 1);
                // libplist refuses UIDs beyond 32 bits.
                if (uid > std::numeric_limits<quint32>::max())
                    m_treeRefuses = true;
                scalar(Scalar::Uid, QVariant::fromValue(PropertyListUid{uid}), out);
                return true;
            }
            return fail(m_error, PropertyList::UnsupportedValue,
                        QStringLiteral("The property list is a keyed archive, which is not "
                                       "supported."));
        default:
            return damaged(m_error, QStringLiteral("unknown object type"));
        }
    }

    // Long text and data are built once per object and handed out shared to every reference:
    // a copy per reference would let a small file grow without bound in memory (one long text
    // referred to from every slot of a large array), though the visits stay within budget.
    static constexpr quint64 kSharedBytes = 64;

    template <class Make>
    QVariant sharedValue(quint64 index, quint64 bytes, const Make& make)
    {
        if (bytes < kSharedBytes)
            return make();
        const auto built = m_shared.constFind(index);
        if (built != m_shared.constEnd())
            return *built;
        QVariant value = make();
        m_shared.insert(index, value);
        return value;
    }

    template <class Make>
    void textValue(quint64 index, quint64 bytes, const Make& make, QVariant* out, QString* text)
    {
        QVariant value = sharedValue(index, bytes, [&] { return QVariant(make()); });
        if (text)
            *text = value.toString();
        else
            *out = std::move(value);
    }

    // Checked text, as the tree's conversion makes it: through UTF-8, so empty text is an
    // empty string rather than a null one.
    QString asciiText(quint64 pos, quint64 count) const
    {
        if (count == 0)
            return QString::fromUtf8("");
        return QString::fromLatin1(reinterpret_cast<const char*>(m_data + pos), qsizetype(count));
    }

    QString utf16Text(quint64 pos, quint64 count) const
    {
        if (count == 0)
            return QString::fromUtf8("");
        QString text(qsizetype(count), Qt::Uninitialized);
        char16_t* units = reinterpret_cast<char16_t*>(text.data());
        const uchar* p = m_data + pos;
        for (quint64 i = 0; i < count; ++i, p += 2)
            units[i] = char16_t((p[0] << 8) | p[1]);
        return text;
    }

    // libplist 2.2 keeps text as C strings and asserts (aborting the process) when one holds
    // a NUL character.
    // Bytes above 127 have no meaning in an ASCII string: libplist would turn them into
    // U+FFFD, so they are refused rather than read as something else.
    bool checkAscii(quint64 pos, quint64 count)
    {
        if (std::memchr(m_data + pos, 0, count))
            return nulInText();
        for (quint64 i = 0; i < count; ++i)
            if (m_data[pos + i] > 0x7F)
                return damaged(m_error, QStringLiteral("ASCII text holds a byte above 127"));
        return true;
    }

    bool nulInText()
    {
        return fail(m_error, PropertyList::UnsupportedValue,
                    QStringLiteral("The property list holds text with a NUL character, which is "
                                   "not supported."));
    }

    // libplist 2.2 converts UTF-16 to UTF-8 without checking the surrogates.
    bool checkUtf16(quint64 pos, quint64 count)
    {
        for (quint64 i = 0; i < count; ++i) {
            const quint16 unit = quint16(readUInt(m_data + pos + 2 * i, 2));
            if (unit == 0)
                return nulInText();
            if (QChar::isLowSurrogate(unit))
                return damaged(m_error, QStringLiteral("bad text"));
            if (QChar::isHighSurrogate(unit)) {
                if (i + 1 == count ||
                    !QChar::isLowSurrogate(quint16(readUInt(m_data + pos + 2 * i + 2, 2))))
                    return damaged(m_error, QStringLiteral("bad text"));
                ++i;
            }
        }
        return true;
    }

    bool visitChildren(quint64 index, quint64 refs, quint64 count, int depth, bool isDict,
                       QVariant* out)
    {
        if (m_onPath[index])
            return damaged(m_error, QStringLiteral("a container holds itself"));
        m_onPath[index] = true;
        if (out) {
            if (!(isDict ? buildDict(refs, count, depth, out) : buildArray(refs, count, depth, out)))
                return false;
            m_onPath[index] = false;
            return true;
        }
        // A small dictionary's keys are compared where they lie in the data, one with another;
        // a large one's go through a set of texts.
        const bool fewKeys = count <= kFewKeys;
        QVarLengthArray<KeyText, kFewKeys> seen;
        QSet<QString> keys;
        for (quint64 i = 0; i < count; ++i) {
            if (isDict) {
                quint64 keyPos = 0;
                if (!visitKey(refs, i, depth, &keyPos, nullptr))
                    return false;
                if (!(fewKeys ? noteFewKey(seen, keyPos) : noteKey(keys, keyPos)))
                    return false;
            }
            const quint64 valueRef = refs + (isDict ? count + i : i) * m_refSize;
            if (!visit(readUInt(m_data + valueRef, m_refSize), depth + 1, nullptr))
                return false;
        }
        m_onPath[index] = false;
        return true;
    }

    // The key of entry `i` of a dictionary whose references start at `refs`.
    bool visitKey(quint64 refs, quint64 i, int depth, quint64* keyPos, QString* text)
    {
        // Keys must be strings; libplist 2.2 would turn anything else into a key.
        const quint64 key = readUInt(m_data + refs + i * m_refSize, m_refSize);
        if (!objectOffset(key, keyPos))
            return false;
        const uchar keyType = m_data[*keyPos] >> 4;
        if (keyType != 0x5 && keyType != 0x6)
            return damaged(m_error, QStringLiteral("a dictionary key is not text"));
        return visit(key, depth + 1, nullptr, text);
    }

    bool buildArray(quint64 refs, quint64 count, int depth, QVariant* out)
    {
        QVariantList list;
        list.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            list.append(QVariant());
            if (!visit(readUInt(m_data + refs + i * m_refSize, m_refSize), depth + 1, &list.last()))
                return false;
        }
        *out = std::move(list);
        return true;
    }

    // Keys compare as text, so the same key once as ASCII and once as UTF-16 is a repeat, found
    // before the value is read, as the checking walk finds it.
    bool buildDict(quint64 refs, quint64 count, int depth, QVariant* out)
    {
        QVariantMap map;
        QString key;
        for (quint64 i = 0; i < count; ++i) {
            quint64 keyPos = 0;
            if (!visitKey(refs, i, depth, &keyPos, &key))
                return false;
            // Written keys come sorted: a key after the last one repeats none and goes in at
            // the end without a search.
            const bool last = map.isEmpty() || map.lastKey() < key;
            if (!last && map.contains(key))
                return damaged(m_error, QStringLiteral("a dictionary repeats a key"));
            const auto entry = last ? map.insert(map.cend(), key, QVariant())
                                    : map.insert(key, QVariant());
            const quint64 valueIndex = readUInt(m_data + refs + (count + i) * m_refSize, m_refSize);
            if (!visit(valueIndex, depth + 1, &entry.value()))
                return false;
            if (m_singleUseKeys && m_singleUseKeys->contains(key) && !claim(valueIndex, depth + 1))
                return false;
        }
        *out = std::move(map);
        return true;
    }

    // Notes the dictionary at `index` (or each dictionary among the items of the array there)
    // as met under a single-use key, after it was read; one met there before is refused.
    bool claim(quint64 index, int depth)
    {
        quint64 pos = 0;
        if (depth > kMaxDepth || !objectOffset(index, &pos))
            return depth > kMaxDepth ? damaged(m_error, QStringLiteral("nested too deeply")) : false;
        const uchar type = m_data[pos] >> 4;
        if (type == 0xD) {
            if (m_claimed[index])
                return fail(m_error, PropertyListSingleUse::RepeatedPart,
                            QStringLiteral("The property list is damaged: a dictionary stands in "
                                           "more than one place."));
            m_claimed[index] = true;
            return true;
        }
        if (type != 0xA)
            return true;
        quint64 count = 0;
        if (!length(&pos, m_data[pos] & 0x0F, &count) || !fits(pos, count, m_refSize))
            return false;
        for (quint64 i = 0; i < count; ++i)
            if (!claim(readUInt(m_data + pos + i * m_refSize, m_refSize), depth + 1))
                return false;
        return true;
    }

    // A key's text where it lies: ASCII bytes or big-endian UTF-16 units.
    struct KeyText
    {
        const uchar* text;
        quint64 count;
        bool wide;
    };
    static constexpr quint64 kFewKeys = 64;

    KeyText keyTextAt(quint64 keyPos)
    {
        quint64 pos = keyPos;
        quint64 count = 0;
        const uchar marker = m_data[keyPos];
        length(&pos, marker & 0x0F, &count); // already checked by visit()
        return {m_data + pos, count, (marker >> 4) == 0x6};
    }

    // The same text, as QString compares them: an ASCII byte is the unit of the same value.
    static bool sameKeyText(const KeyText& a, const KeyText& b)
    {
        if (a.count != b.count)
            return false;
        if (a.wide == b.wide)
            return std::memcmp(a.text, b.text, a.count * (a.wide ? 2 : 1)) == 0;
        const KeyText& wide = a.wide ? a : b;
        const KeyText& narrow = a.wide ? b : a;
        for (quint64 i = 0; i < a.count; ++i)
            if (readUInt(wide.text + 2 * i, 2) != narrow.text[i])
                return false;
        return true;
    }

    bool noteFewKey(QVarLengthArray<KeyText, kFewKeys>& seen, quint64 keyPos)
    {
        const KeyText key = keyTextAt(keyPos);
        for (const KeyText& other : std::as_const(seen))
            if (sameKeyText(key, other))
                return damaged(m_error, QStringLiteral("a dictionary repeats a key"));
        seen.append(key);
        return true;
    }

    // A repeated key would make libplist's tree and this walk disagree on what they hold. Keys
    // compare as text: the same key once as ASCII and once as UTF-16 is still a repeat.
    bool noteKey(QSet<QString>& keys, quint64 keyPos)
    {
        quint64 pos = keyPos;
        quint64 count = 0;
        const uchar marker = m_data[keyPos];
        length(&pos, marker & 0x0F, &count); // already checked by visit()
        QString key;
        if ((marker >> 4) == 0x6) {
            key.resize(qsizetype(count));
            for (quint64 i = 0; i < count; ++i)
                key[qsizetype(i)] = QChar(char16_t(readUInt(m_data + pos + 2 * i, 2)));
        } else {
            key =
                QString::fromLatin1(reinterpret_cast<const char*>(m_data + pos), qsizetype(count));
        }
        if (keys.contains(key))
            return damaged(m_error, QStringLiteral("a dictionary repeats a key"));
        keys.insert(key);
        return true;
    }

    const uchar* m_data;
    quint64 m_size;
    quint64 m_end = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_tableOffset = 0;
    quint64 m_budget = 0;
    std::vector<bool> m_onPath;
    QHash<quint64, QVariant> m_shared;
    Scalars* m_scalars;
    bool m_mapUids = false;
    const QSet<QString>* m_singleUseKeys = nullptr;
    std::vector<bool> m_claimed; // dictionaries met under a single-use key
    bool m_treeRefuses = false;
    QVError* m_error = nullptr;
};

} // namespace

bool walkBinary(const QByteArray& data, Scalars* scalars, bool mapUids, QVError* error,
                QVariant* out, const QSet<QString>* singleUseKeys)
{
    return BinaryChecker(data, scalars, mapUids, singleUseKeys).check(error, out);
}

} // namespace qv::propertylist
