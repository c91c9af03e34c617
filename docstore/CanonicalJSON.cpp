#include "docstore/CanonicalJSON.h"
#include "docstore/CanonicalJSON+Internal.h"

#include "docstore/EncodedValue.h"
#include "docstore/VectorState.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace docstore {

bool CanonicalJSON::hasUnpairedSurrogate(QStringView text)
{
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (u[i] < 0xd800 || u[i] > 0xdfff)
            continue;
        if (u[i] <= 0xdbff && i + 1 < n && u[i + 1] >= 0xdc00 && u[i + 1] <= 0xdfff)
            ++i;
        else
            return true;
    }
    return false;
}

namespace {

// False (writing nothing) for text holding an unpaired UTF-16 surrogate: UTF-8 cannot carry
// it, and replacing it would make distinct strings equal.
bool appendString(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    // The text is written as UTF-8 with its escapes straight into the output, made long enough
    // first for the longest form: six bytes for a unit (a control character as \u00XX; a
    // character of three UTF-8 bytes, a pair of units four), plus the quotes. The output grows
    // as appending does, and is cut back to what was written.
    out.resize(start + 6 * n + 2);
    char* const begin = out.data();
    char* d = begin + start;
    *d++ = '"';
    static constexpr char kHex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < n; ++i) {
#if defined(__SSE2__)
        // Most text is runs of printable ASCII, written as they are: eight units at a time,
        // narrowed to bytes, until a unit that needs more than its own byte.
        const __m128i below = _mm_set1_epi16(0x20);
        const __m128i above = _mm_set1_epi16(0x7f);
        const __m128i quote = _mm_set1_epi16('"');
        const __m128i backslash = _mm_set1_epi16('\\');
        while (i + 8 <= n) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
            // Compared as signed: a unit from 0x8000 up reads negative, so "below" takes it.
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmplt_epi16(units, below), _mm_cmpgt_epi16(units, above)),
                _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)));
            const int mask = _mm_movemask_epi8(special);
            if (mask == 0) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(units, units));
                d += 8;
                i += 8;
                continue;
            }
            // The plain units before the first special one, then that one below.
            for (const qsizetype end = i + (__builtin_ctz(unsigned(mask)) >> 1); i < end; ++i)
                *d++ = char(u[i]);
            break;
        }
        if (i >= n)
            break;
#endif
        const char32_t c = u[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                *d++ = char(c);
                continue;
            }
            *d++ = '\\';
            switch (c) {
            case '"':
                *d++ = '"';
                break;
            case '\\':
                *d++ = '\\';
                break;
            case '\n':
                *d++ = 'n';
                break;
            case '\r':
                *d++ = 'r';
                break;
            case '\t':
                *d++ = 't';
                break;
            case '\b':
                *d++ = 'b';
                break;
            case '\f':
                *d++ = 'f';
                break;
            default:
                *d++ = 'u';
                *d++ = '0';
                *d++ = '0';
                *d++ = kHex[c >> 4];
                *d++ = kHex[c & 0xf];
            }
        } else if (c < 0x800) {
            *d++ = char(0xc0 | (c >> 6));
            *d++ = char(0x80 | (c & 0x3f));
        } else if (c < 0xd800 || c > 0xdfff) {
            *d++ = char(0xe0 | (c >> 12));
            *d++ = char(0x80 | ((c >> 6) & 0x3f));
            *d++ = char(0x80 | (c & 0x3f));
        } else if (c <= 0xdbff && i + 1 < n && u[i + 1] >= 0xdc00 && u[i + 1] <= 0xdfff) {
            const char32_t p = 0x10000 + ((c - 0xd800) << 10) + (char32_t(u[i + 1]) - 0xdc00);
            *d++ = char(0xf0 | (p >> 18));
            *d++ = char(0x80 | ((p >> 12) & 0x3f));
            *d++ = char(0x80 | ((p >> 6) & 0x3f));
            *d++ = char(0x80 | (p & 0x3f));
            ++i;
        } else {
            out.truncate(start);
            return false;
        }
    }
    *d++ = '"';
    out.truncate(d - begin);
    return true;
}

bool unpairedSurrogate(QString* why)
{
    if (why)
        *why = QStringLiteral("a string with an unpaired UTF-16 surrogate");
    return false;
}

template <typename Int>
void appendInteger(QByteArray& out, Int v)
{
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ptr - buf);
}

bool appendDouble(QByteArray& out, double d)
{
    if (!std::isfinite(d))
        return false;
    char buf[40];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc())
        return false;
    const std::string_view text(buf, ptr - buf);
    out.append(buf, ptr - buf);
    // A double must read back as a double: give it a fraction when the shortest form has none.
    if (text.find_first_of(".eEn") == std::string_view::npos)
        out.append(".0");
    return true;
}

bool encodeValue(const QVariant& value, QByteArray& out, QString* why, int depth);

// QVariantMap iterates in key order, which makes the output canonical.
bool encodeMap(const QVariantMap& map, QByteArray& out, QString* why, int depth,
               bool skipUnderscoreKeys)
{
    out.append('{');
    bool first = true;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (skipUnderscoreKeys && it.key().startsWith(QLatin1Char('_')))
            continue;
        if (!first)
            out.append(',');
        first = false;
        if (!appendString(out, it.key()))
            return unpairedSurrogate(why);
        out.append(':');
        if (!encodeValue(it.value(), out, why, depth + 1))
            return false;
    }
    out.append('}');
    return true;
}

// Lists of dictionaries mostly repeat one set of keys (a pick list's {"value": …} entries,
// rows of a table): the written form of each key position is kept while the next dictionary's
// key there is the very same string, so only the values are written afresh. Same bytes as
// encodeMap. Every dictionary of the list stays alive and unchanged while the list is written,
// so text at a kept address with a kept length cannot have changed.
class ListKeyTexts
{
public:
    // Appends `"key":`; false for a key with an unpaired surrogate.
    bool append(qsizetype position, const QString& key, QByteArray& out)
    {
        if (position >= qsizetype(m_slots.size()))
            m_slots.resize(size_t(position) + 1);
        Slot& slot = m_slots[size_t(position)];
        if (slot.data != key.constData() || slot.size != key.size()) {
            slot.text.clear();
            slot.data = nullptr;
            if (!appendString(slot.text, key))
                return false;
            slot.text.append(':');
            slot.data = key.constData();
            slot.size = key.size();
        }
        out.append(slot.text);
        return true;
    }

private:
    struct Slot
    {
        const QChar* data = nullptr;
        qsizetype size = -1;
        QByteArray text;
    };
    std::vector<Slot> m_slots;
};

bool encodeListedMap(const QVariantMap& map, QByteArray& out, QString* why, int depth,
                     ListKeyTexts& keys)
{
    if (depth > canonicaljson::kMaxDepth) {
        if (why)
            *why = QStringLiteral("nesting too deep");
        return false;
    }
    out.append('{');
    qsizetype position = 0;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it, ++position) {
        if (position > 0)
            out.append(',');
        if (!keys.append(position, it.key(), out))
            return unpairedSurrogate(why);
        if (!encodeValue(it.value(), out, why, depth + 1))
            return false;
    }
    out.append('}');
    return true;
}

// The value types written as JSON numbers, and how each is written.
enum class CanonicalNumberKind { None, Signed, Unsigned, Floating };

CanonicalNumberKind canonicalNumberKind(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return CanonicalNumberKind::Signed;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return CanonicalNumberKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return CanonicalNumberKind::Floating;
    default:
        return CanonicalNumberKind::None;
    }
}

bool encodeValue(const QVariant& value, QByteArray& out, QString* why, int depth)
{
    if (depth > canonicaljson::kMaxDepth) {
        if (why)
            *why = QStringLiteral("nesting too deep");
        return false;
    }
    switch (canonicalNumberKind(value.typeId())) {
    case CanonicalNumberKind::Signed:
        appendInteger(out, value.toLongLong());
        return true;
    case CanonicalNumberKind::Unsigned:
        appendInteger(out, value.toULongLong());
        return true;
    case CanonicalNumberKind::Floating:
        if (!appendDouble(out, value.toDouble())) {
            if (why)
                *why = QStringLiteral("a number that is not finite");
            return false;
        }
        return true;
    case CanonicalNumberKind::None:
        break;
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out.append("null");
        return true;
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return true;
    case QMetaType::QString:
        return appendString(out, *static_cast<const QString*>(value.constData())) ||
               unpairedSurrogate(why);
    case QMetaType::QStringList: {
        out.append('[');
        bool first = true;
        for (const QString& s : value.toStringList()) {
            if (!first)
                out.append(',');
            first = false;
            if (!appendString(out, s))
                return unpairedSurrogate(why);
        }
        out.append(']');
        return true;
    }
    case QMetaType::QVariantList: {
        out.append('[');
        bool first = true;
        ListKeyTexts keys;
        for (const QVariant& item : *static_cast<const QVariantList*>(value.constData())) {
            if (!first)
                out.append(',');
            first = false;
            if (item.typeId() == QMetaType::QVariantMap) {
                if (!encodeListedMap(*static_cast<const QVariantMap*>(item.constData()), out, why,
                                     depth + 1, keys))
                    return false;
            } else if (!encodeValue(item, out, why, depth + 1)) {
                return false;
            }
        }
        out.append(']');
        return true;
    }
    case QMetaType::QVariantMap:
        return encodeMap(*static_cast<const QVariantMap*>(value.constData()), out, why, depth,
                         false);
    case QMetaType::QVariantHash:
        // A hash is converted to get the same key order as a map.
        return encodeMap(value.toMap(), out, why, depth, false);
    case QMetaType::QJsonValue:
        return encodeValue(value.toJsonValue().toVariant(), out, why, depth + 1);
    case QMetaType::QJsonObject:
        return encodeValue(value.toJsonObject().toVariantMap(), out, why, depth + 1);
    case QMetaType::QJsonArray:
        return encodeValue(value.toJsonArray().toVariantList(), out, why, depth + 1);
    default:
        if (const EncodedValue* held = heldEncodedValue(value))
            return held->appendJSON(out, why);
        if (why)
            *why = QStringLiteral("a value of type %1 is not a JSON value")
                       .arg(QString::fromLatin1(value.typeName()));
        return false;
    }
}

} // namespace

bool appendJSONString(QByteArray& out, QStringView text)
{
    return appendString(out, text);
}

// Each entry point starts by clearing the vector state a caller's string hashing may have left
// (see VectorState.h): the writer and the parser are SSE code that state slows down.
bool CanonicalJSON::encode(const QVariant& value, QByteArray& out, QString* why)
{
    clearUpperVectorState();
    return encodeValue(value, out, why, 0);
}

bool CanonicalJSON::encodeUserProperties(const QVariantMap& properties, QByteArray& out,
                                         QString* why)
{
    clearUpperVectorState();
    return encodeMap(properties, out, why, 0, true);
}

QByteArray CanonicalJSON::encode(const QVariant& value, bool* ok)
{
    clearUpperVectorState();
    // Written into a buffer kept by the thread, then copied once at its final size: growing
    // a new array a character at a time cost more than the encoding itself.
    thread_local QByteArray scratch;
    scratch.clear();
    if (scratch.capacity() < 256)
        scratch.reserve(256);
    const bool good = encodeValue(value, scratch, nullptr, 0);
    if (ok)
        *ok = good;
    QByteArray out = good ? QByteArray(scratch.constData(), scratch.size()) : QByteArray();
    // A rare large value does not stay held by the thread.
    if (scratch.capacity() > 1 << 16)
        scratch = QByteArray();
    return out;
}

bool CanonicalJSON::replaceMemberNumbers(QByteArrayView json, const QVariantMap& numbers,
                                         QByteArray& out)
{
    // A handful of members: fixed arrays keep the look-up free of allocations beyond the names.
    constexpr qsizetype kMostMembers = 8;
    const qsizetype count = numbers.size();
    if (count == 0 || count > kMostMembers)
        return false;
    QList<QByteArray> names;
    names.reserve(count);
    for (auto it = numbers.constBegin(); it != numbers.constEnd(); ++it) {
        if (canonicalNumberKind(it.value().typeId()) == CanonicalNumberKind::None)
            return false;
        names.append(it.key().toUtf8());
    }
    RawValue raw[kMostMembers];
    rawMembersAt(json, {}, names, raw);
    struct Replacement
    {
        qsizetype at = 0;
        qsizetype length = 0;
        QByteArray text;
    };
    Replacement replacements[kMostMembers];
    qsizetype i = 0;
    qsizetype grown = 0;
    for (auto it = numbers.constBegin(); it != numbers.constEnd(); ++it, ++i) {
        const RawValue& r = raw[i];
        if (r.status != RawValue::Found || r.text.isEmpty())
            return false;
        const char first = r.text.front();
        if (first != '-' && (first < '0' || first > '9'))
            return false;
        Replacement& rep = replacements[i];
        rep.at = r.text.data() - json.data();
        rep.length = r.text.size();
        if (!encodeValue(it.value(), rep.text, nullptr, 0))
            return false; // not finite
        grown += rep.text.size() - rep.length;
    }
    // Into the order they stand in: an insertion sort, as there are at most kMostMembers
    // (std::sort's path for small ranges makes GCC warn of reads past the array).
    for (qsizetype k = 1; k < count; ++k)
        for (qsizetype j = k; j > 0 && replacements[j].at < replacements[j - 1].at; --j)
            std::swap(replacements[j], replacements[j - 1]);
    QByteArray result;
    result.reserve(json.size() + std::max<qsizetype>(grown, 0));
    qsizetype from = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const Replacement& rep = replacements[k];
        result.append(json.data() + from, rep.at - from);
        result.append(rep.text);
        from = rep.at + rep.length;
    }
    result.append(json.data() + from, json.size() - from);
    out = std::move(result);
    return true;
}

bool CanonicalJSON::isJSONValue(const QVariant& value)
{
    QByteArray scratch;
    return encodeValue(value, scratch, nullptr, 0);
}

} // namespace docstore
