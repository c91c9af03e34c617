#include "foundation/PropertyList.h"
#include "foundation/PropertyListTree.h"

#include <QtCore/QDateTime>
#include <QtCore/QtEndian>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>
#include <QtCore/QVarLengthArray>
#include <QtCore/QXmlStreamReader>

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace qv {

namespace {

// libplist builds its trees recursively and our conversion does too; nothing we write comes
// near this depth, and a hostile file must not exhaust the stack.
constexpr int kMaxDepth = 512;

// Reference date of property-list dates: 2001-01-01T00:00:00Z, in ms since the Unix epoch.
constexpr qint64 kEpoch2001Ms = 978307200000LL;

// Dates further than this from 2001 (about 9,500 years) are treated as damage.
constexpr double kMaxDateSeconds = 3.0e11;

bool fail(QVError* error, PropertyList::ErrorCode code, const QString& message)
{
    return QVError::set(error, PropertyList::errorDomain, code, message);
}

bool damaged(QVError* error, QString detail)
{
    if (detail.endsWith(QLatin1Char('.')))
        detail.chop(1); // Qt's parser messages end with one
    return fail(error, PropertyList::DamagedData,
                QStringLiteral("The property list is damaged: %1.").arg(detail));
}

QDateTime dateFromSeconds(double seconds)
{
    const qint64 ms = qint64(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(kEpoch2001Ms + ms, Qt::UTC);
}

// libplist 2.2's getters lose what does not fit their types: an unsigned integer above
// INT64_MAX reads as a negative one, and a date outside 32-bit seconds reads clamped. The
// checking pass therefore records every integer and date in the order of a depth-first walk,
// which is the order in which the converter meets them in libplist's tree, and the converter
// takes the values from here.
struct Scalar
{
    enum Kind
    {
        Integer,
        Date,
        Uid
    } kind;
    QVariant value;
};
using Scalars = std::vector<Scalar>;

// ----- Binary -------------------------------------------------------------------------------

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
    BinaryChecker(const QByteArray& data, Scalars* scalars, bool mapUids = false)
        : m_data(reinterpret_cast<const uchar*>(data.constData())), m_size(quint64(data.size())),
          m_scalars(scalars), m_mapUids(mapUids)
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
            if (!visit(readUInt(m_data + refs + (count + i) * m_refSize, m_refSize), depth + 1,
                       &entry.value()))
                return false;
        }
        *out = std::move(map);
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
    bool m_treeRefuses = false;
    QVError* m_error = nullptr;
};

// ----- XML ----------------------------------------------------------------------------------

bool parseReal(QStringView text, double* out)
{
    QByteArray latin = text.trimmed().toLatin1();
    if (latin.startsWith('+'))
        latin.remove(0, 1);
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    const auto [ptr, ec] = std::from_chars(begin, end, *out);
    return latin.size() > 0 && ec == std::errc() && ptr == end;
}

// Reads an XML property list with Qt's parser, which fetches no external DTD, expands no
// entity we did not allow, decodes character references ("&#13;") and skips a byte-order mark.
// libplist 2.2's own hand-written parser is not used for XML: it truncates unpadded Base64
// and refuses a byte-order mark.
class XmlReader
{
public:
    explicit XmlReader(const QByteArray& data) : m_reader(data) {}

    bool read(QVariant* out, QVError* error)
    {
        m_out = out;
        m_error = error;
        bool sawRoot = false;
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (!m_reader.documentEncoding().isEmpty() &&
                    m_reader.documentEncoding().compare(QLatin1String("utf-8"),
                                                        Qt::CaseInsensitive) != 0)
                    return fail(error, PropertyList::UnsupportedValue,
                                QStringLiteral("Only UTF-8 property lists can be read."));
                break;
            case QXmlStreamReader::DTD:
                if (!m_reader.entityDeclarations().isEmpty())
                    return damaged(error, QStringLiteral("it declares entities"));
                break;
            case QXmlStreamReader::StartElement:
                if (sawRoot || m_reader.name() != QLatin1String("plist"))
                    return damaged(error, QStringLiteral("the root is not a plist element"));
                sawRoot = true;
                if (!plistElement())
                    return false;
                break;
            case QXmlStreamReader::Characters:
                if (!m_reader.isWhitespace())
                    return damaged(error, QStringLiteral("text outside the plist element"));
                break;
            case QXmlStreamReader::EntityReference:
                return damaged(error, QStringLiteral("unknown entity"));
            default:
                break;
            }
        }
        if (m_reader.hasError())
            return damaged(error, m_reader.errorString());
        if (!sawRoot)
            return damaged(error, QStringLiteral("no plist element"));
        return true;
    }

private:
    // Moves to the next element inside the current one; false at its end tag or on an error.
    bool nextChild()
    {
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                if (!m_reader.isWhitespace()) {
                    m_reader.raiseError(QStringLiteral("unexpected text"));
                    return false;
                }
                break;
            case QXmlStreamReader::EntityReference:
                m_reader.raiseError(QStringLiteral("unknown entity"));
                return false;
            default:
                break;
            }
        }
        return false;
    }

    bool readError()
    {
        return damaged(m_error, m_reader.hasError() ? m_reader.errorString()
                                                    : QStringLiteral("unexpected end"));
    }

    bool plistElement()
    {
        if (!nextChild())
            return m_reader.hasError() ? readError() : damaged(m_error, QStringLiteral("empty"));
        if (!value(m_out, 0))
            return false;
        if (nextChild())
            return damaged(m_error, QStringLiteral("more than one top-level value"));
        return m_reader.hasError() ? readError() : true;
    }

    bool leafText(QString* text)
    {
        *text = m_reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        return !m_reader.hasError() || readError();
    }

    // The reader sits on the start tag of a value.
    bool value(QVariant* out, int depth)
    {
        if (depth > kMaxDepth)
            return damaged(m_error, QStringLiteral("nested too deeply"));
        const QStringView name = m_reader.name();
        QString text;
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextChild()) {
                if (m_reader.name() != QLatin1String("key"))
                    return damaged(m_error, QStringLiteral("a dictionary value has no key"));
                if (!leafText(&text))
                    return false;
                if (map.contains(text))
                    return damaged(m_error, QStringLiteral("a dictionary repeats a key"));
                if (!nextChild())
                    return m_reader.hasError()
                               ? readError()
                               : damaged(m_error, QStringLiteral("a key has no value"));
                if (!value(&map[text], depth + 1))
                    return false;
            }
            if (m_reader.hasError())
                return readError();
            *out = map;
            return true;
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextChild()) {
                list.append(QVariant());
                if (!value(&list.last(), depth + 1))
                    return false;
            }
            if (m_reader.hasError())
                return readError();
            *out = list;
            return true;
        }
        if (name == QLatin1String("data")) {
            if (!leafText(&text))
                return false;
            QByteArray base64 = text.toLatin1();
            base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            // Padding is optional; everything the text holds is decoded, or the file refused.
            auto decoded =
                QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || base64.size() % 4 == 1)
                return damaged(m_error, QStringLiteral("bad data"));
            *out = *decoded;
            return true;
        }
        if (name == QLatin1String("string")) {
            if (!leafText(&text))
                return false;
            *out = text;
            return true;
        }
        const bool isTrue = name == QLatin1String("true");
        if (isTrue || name == QLatin1String("false")) {
            if (!leafText(&text))
                return false;
            if (!text.isEmpty())
                return damaged(m_error, QStringLiteral("a boolean holds text"));
            *out = isTrue;
            return true;
        }
        if (name == QLatin1String("real")) {
            double real;
            if (!leafText(&text))
                return false;
            if (!parseReal(text, &real))
                return damaged(m_error, QStringLiteral("bad real"));
            *out = real;
            return true;
        }
        if (name == QLatin1String("integer")) {
            if (!leafText(&text))
                return false;
            const QString trimmed = text.trimmed();
            bool ok = false;
            const qlonglong v = trimmed.toLongLong(&ok);
            if (ok) {
                *out = v;
                return true;
            }
            const qulonglong u = trimmed.toULongLong(&ok);
            if (!ok || trimmed.startsWith(QLatin1Char('+')))
                return damaged(m_error, QStringLiteral("bad integer"));
            *out = u;
            return true;
        }
        if (name == QLatin1String("date")) {
            if (!leafText(&text))
                return false;
            QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (!date.isValid())
                return damaged(m_error, QStringLiteral("bad date"));
            if (date.timeSpec() == Qt::LocalTime)
                date.setTimeSpec(Qt::UTC);
            *out = date.toUTC();
            return true;
        }
        return damaged(m_error, QStringLiteral("unknown element <%1>").arg(name));
    }

    QXmlStreamReader m_reader;
    QVariant* m_out = nullptr;
    QVError* m_error = nullptr;
};

// ----- libplist tree <-> QVariant -----------------------------------------------------------

struct PlistDeleter
{
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

class Reader
{
public:
    explicit Reader(const Scalars& scalars) : m_scalars(scalars) {}

    bool convert(plist_t node, QVariant* out, QVError* error)
    {
        m_error = error;
        return value(node, out, 0) && (m_next == m_scalars.size() || mismatch());
    }

private:
    bool mismatch() { return damaged(m_error, QStringLiteral("inconsistent contents")); }

    // libplist's UTF-8, every character kept: QString::fromUtf8 would drop a leading U+FEFF
    // as a byte-order mark, losing the first character of such a text or merging two keys.
    static QString treeText(const char* text)
    {
        if (!text || !*text)
            return QString::fromUtf8("");
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(text));
    }

    bool scalar(Scalar::Kind kind, QVariant* out)
    {
        if (m_next >= m_scalars.size() || m_scalars[m_next].kind != kind)
            return mismatch();
        *out = m_scalars[m_next++].value;
        return true;
    }

    bool value(plist_t node, QVariant* out, int depth)
    {
        if (!node || depth > kMaxDepth)
            return mismatch();
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            *out = bool(b);
            return true;
        }
        case PLIST_UINT:
            return scalar(Scalar::Integer, out);
        case PLIST_DATE:
            return scalar(Scalar::Date, out);
        case PLIST_UID:
            return scalar(Scalar::Uid, out);
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            *out = d;
            return true;
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            *out = treeText(s);
            std::free(s);
            return true;
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            *out = QByteArray(bytes ? bytes : "", bytes ? qsizetype(length) : 0);
            std::free(bytes);
            return true;
        }
        case PLIST_ARRAY: {
            // Walked with the iterator: fetching item i by index walks the list from its start
            // each time, which made large arrays quadratic.
            QVariantList list;
            list.reserve(plist_array_get_size(node));
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                if (!item)
                    break;
                list.append(QVariant());
                if (!(ok = value(item, &list.last(), depth + 1)))
                    break;
            }
            std::free(it);
            if (ok)
                *out = std::move(list);
            return ok;
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                QVariant v;
                ok = value(item, &v, depth + 1);
                // Written keys come sorted: each goes in at the end without a search.
                if (ok)
                    map.insert(map.cend(), treeText(key), std::move(v));
                std::free(key);
                if (!ok)
                    break;
            }
            std::free(it);
            if (ok)
                *out = std::move(map);
            return ok;
        }
        default:
            return fail(m_error, PropertyList::UnsupportedValue,
                        QStringLiteral("The property list holds a value of an unsupported "
                                       "type."));
        }
    }

    const Scalars& m_scalars;
    size_t m_next = 0;
    QVError* m_error = nullptr;
};

bool unsupportedValue(QVError* error, const QString& detail)
{
    return fail(error, PropertyList::UnsupportedValue,
                QStringLiteral("The value cannot be written to a property list: %1.").arg(detail));
}

QString unsupportedTypeDetail(const QVariant& value)
{
    return value.isValid()
               ? QStringLiteral("type %1").arg(QString::fromLatin1(value.metaType().name()))
               : QStringLiteral("an empty value");
}

// Whether the text can be carried by the format unchanged.
bool textOk(const QString& text, PropertyList::Format format)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == 0)
            return false;
        // XML 1.0 has no way to carry the other C0 controls, nor U+FFFE and U+FFFF; a
        // file holding them would be unreadable everywhere.
        if (format == PropertyList::Format::Xml &&
            ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF))
            return false;
        // A lone surrogate has no UTF-8 form and would be written as "?".
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            return false;
    }
    return true;
}

// A date as whole seconds since 2001 (rounded down) and the microseconds past them; false
// (with the reason) for one a property list cannot carry.
bool dateParts(const QDateTime& when, PropertyList::Format format, qint64* seconds,
               qint64* micros, QString* why)
{
    if (!when.isValid()) {
        *why = QStringLiteral("an invalid date");
        return false;
    }
    const qint64 ms = when.toMSecsSinceEpoch() - kEpoch2001Ms;
    *seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // rounded down
    if (*seconds < std::numeric_limits<int32_t>::min() ||
        *seconds > std::numeric_limits<int32_t>::max()) {
        *why = QStringLiteral("a date before 1933 or after 2069");
        return false;
    }
    // XML dates carry whole seconds; libplist would round a negative time towards 2001.
    *micros = format == PropertyList::Format::Xml ? 0 : (ms - *seconds * 1000) * 1000;
    return true;
}

// What a value is written as.
enum class WrittenKind { Bool, Integer, WideUnsigned, Real, Date, Data, Text, List, Map, Other };

WrittenKind writtenKind(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return WrittenKind::Bool;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return WrittenKind::Integer;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return WrittenKind::WideUnsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return WrittenKind::Real;
    case QMetaType::QDateTime:
        return WrittenKind::Date;
    case QMetaType::QByteArray:
        return WrittenKind::Data;
    case QMetaType::QString:
        return WrittenKind::Text;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return WrittenKind::List;
    case QMetaType::QVariantMap:
        return WrittenKind::Map;
    default:
        return WrittenKind::Other;
    }
}

// The XML form is written by libplist from its tree.
class Writer
{
public:
    explicit Writer(PropertyList::Format format) : m_format(format) {}

    PlistPtr build(const QVariant& value, QVError* error)
    {
        m_error = error;
        return node(value, 0);
    }

private:
    PlistPtr unsupported(const QString& detail)
    {
        unsupportedValue(m_error, detail);
        return nullptr;
    }

    PlistPtr node(const QVariant& value, int depth)
    {
        if (depth > kMaxDepth)
            return unsupported(QStringLiteral("nested too deeply"));
        switch (writtenKind(value)) {
        case WrittenKind::Bool:
            return PlistPtr(plist_new_bool(value.toBool()));
        case WrittenKind::Integer:
            return PlistPtr(plist_new_uint(uint64_t(value.toLongLong())));
        case WrittenKind::WideUnsigned: {
            const qulonglong u = value.toULongLong();
            // libplist 2.2 writes every integer as signed 64 bits; a larger value would come
            // back negative.
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                return unsupported(QStringLiteral("an unsigned integer above 2^63-1"));
            return PlistPtr(plist_new_uint(uint64_t(u)));
        }
        case WrittenKind::Real: {
            const double d = value.toDouble();
            // libplist writes -0.0 in XML as "0.0", losing the sign.
            if (m_format == PropertyList::Format::Xml && d == 0 && std::signbit(d))
                return unsupported(QStringLiteral("-0.0 in XML"));
            return PlistPtr(plist_new_real(d));
        }
        case WrittenKind::Date:
            return date(value.toDateTime());
        case WrittenKind::Data: {
            const QByteArray bytes = value.toByteArray();
            return PlistPtr(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        }
        case WrittenKind::Text: {
            const QString text = value.toString();
            if (!textOk(text, m_format))
                return unsupported(QStringLiteral("text holds characters it cannot carry"));
            return PlistPtr(plist_new_string(text.toUtf8().constData()));
        }
        case WrittenKind::List: {
            PlistPtr array(plist_new_array());
            for (const QVariant& item : value.toList()) {
                PlistPtr child = node(item, depth + 1);
                if (!child)
                    return nullptr;
                plist_array_append_item(array.get(), child.release());
            }
            return array;
        }
        case WrittenKind::Map: {
            PlistPtr dict(plist_new_dict());
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!textOk(it.key(), m_format))
                    return unsupported(QStringLiteral("a key holds characters it cannot carry"));
                PlistPtr child = node(it.value(), depth + 1);
                if (!child)
                    return nullptr;
                plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
            }
            return dict;
        }
        default:
            return unsupported(unsupportedTypeDetail(value));
        }
    }

    PlistPtr date(const QDateTime& when)
    {
        qint64 seconds = 0, micros = 0;
        QString why;
        if (!dateParts(when, m_format, &seconds, &micros, &why))
            return unsupported(why);
        return PlistPtr(plist_new_date(int32_t(seconds), int32_t(micros)));
    }

    PropertyList::Format m_format;
    QVError* m_error = nullptr;
};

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
        const quint64 count = quint64(m_offsets.size());
        const int refSize = byteWidth(count - 1);
        for (const Container& container : m_containers) {
            m_offsets[size_t(container.index)] = quint64(m_out.size());
            appendMarker(container.marker, container.count);
            for (qsizetype i = 0; i < container.refCount; ++i)
                appendBigEndian(m_refs[size_t(container.firstRef + i)], refSize);
        }
        const quint64 tableAt = quint64(m_out.size());
        const int offsetSize = byteWidth(tableAt);
        for (const quint64 offset : m_offsets)
            appendBigEndian(offset, offsetSize);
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
        qint64 count;
        qint64 firstRef;
        qint64 refCount;
    };

    static int byteWidth(quint64 value)
    {
        return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
    }

    void appendBigEndian(quint64 value, int width)
    {
        // The low `width` bytes, most significant first.
        const quint64 big = qToBigEndian(value);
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
        if (count < 15) {
            m_out.append(char((type << 4) | quint8(count)));
            return;
        }
        m_out.append(char((type << 4) | 0x0F));
        appendInteger(quint64(count));
    }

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
        const bool ascii = std::all_of(units, units + n, [](char16_t u) { return u < 0x80; });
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
        for (auto it = m_scalars.constFind(hash); it != m_scalars.cend() && it.key() == hash; ++it) {
            const quint64 at = m_offsets[size_t(*it)];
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
        m_containers.push_back({index, marker, count, qint64(m_refs.size()), qint64(refs.size())});
        m_refs.insert(m_refs.end(), refs.begin(), refs.end());
    }

    QByteArray m_out;
    std::vector<quint64> m_offsets;
    std::vector<qint64> m_refs;
    std::vector<Container> m_containers;
    QMultiHash<size_t, qint64> m_scalars;
    QVError* m_error = nullptr;
};

} // namespace

QVariant PropertyList::fromData(const QByteArray& data, QVError* error, Format* detectedFormat)
{
    return fromData(data, ReadOptions{}, error, detectedFormat);
}

QVariant PropertyList::fromData(const QByteArray& data, ReadOptions options, QVError* error,
                                Format* detectedFormat)
{
    if (data.isEmpty()) {
        damaged(error, QStringLiteral("it is empty"));
        return {};
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        fail(error, UnsupportedValue, QStringLiteral("The property list is too large."));
        return {};
    }
    const bool binary = data.startsWith("bplist");
    if (!binary) {
        QVariant result;
        if (!XmlReader(data).read(&result, error))
            return {};
        if (detectedFormat)
            *detectedFormat = Format::Xml;
        return result;
    }
    QVariant result;
    if (!BinaryChecker(data, nullptr, options.mapUids).check(error, &result))
        return {};
    if (detectedFormat)
        *detectedFormat = Format::Binary;
    return result;
}

QVariant detail::binaryPropertyListThroughTree(const QByteArray& data,
                                               PropertyList::ReadOptions options, QVError* error)
{
    Scalars scalars;
    plist_t root = nullptr;
    if (!BinaryChecker(data, &scalars, options.mapUids).check(error))
        return {};
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    PlistPtr tree(root);
    if (!tree) {
        damaged(error, QStringLiteral("it could not be parsed"));
        return {};
    }
    QVariant result;
    if (!Reader(scalars).convert(tree.get(), &result, error))
        return {};
    return result;
}

QByteArray PropertyList::toData(const QVariant& value, Format format, QVError* error)
{
    if (format == Format::Binary)
        return BinaryWriter().write(value, error);
    PlistPtr tree = Writer(format).build(value, error);
    if (!tree)
        return {};
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(tree.get(), &bytes, &length);
    if (!bytes || length == 0) {
        std::free(bytes);
        fail(error, UnsupportedValue, QStringLiteral("The property list could not be written."));
        return {};
    }
    QByteArray result(bytes, qsizetype(length));
    plist_to_xml_free(bytes);
    // libplist writes a carriage return raw, and XML readers turn a raw one into a line feed.
    // The writer's own layout uses only line feeds and tabs, so every carriage return here is
    // text of a string or key: write it as a character reference.
    result.replace('\r', "&#13;");
    return result;
}

QVariant PropertyList::readFile(const QString& path, QVError* error, Format* detectedFormat)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, FileError,
             QStringLiteral("The file “%1” could not be read: %2").arg(path, file.errorString()));
        return {};
    }
    if (file.size() > qint64(std::numeric_limits<uint32_t>::max())) {
        fail(error, UnsupportedValue, QStringLiteral("The property list is too large."));
        return {};
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(error, FileError,
             QStringLiteral("The file “%1” could not be read: %2").arg(path, file.errorString()));
        return {};
    }
    return fromData(data, error, detectedFormat);
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format,
                             QVError* error)
{
    const QByteArray data = toData(value, format, error);
    if (data.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return fail(
            error, FileError,
            QStringLiteral("The file “%1” could not be written: %2").arg(path, file.errorString()));
    return true;
}

} // namespace qv
