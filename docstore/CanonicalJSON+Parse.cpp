#include "docstore/CanonicalJSON.h"

#include "docstore/EncodedValue.h"
#include "docstore/VectorState.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace docstore {

namespace {

constexpr int kMaxDepth = 256;

} // namespace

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
    if (depth > kMaxDepth) {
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
    if (depth > kMaxDepth) {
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

// Object keys repeat from one document or row to the next (field identifiers, "values",
// "type"): each thread keeps the text of recent short keys, so a decoded key shares it rather
// than allocating its own copy.
class KeyTexts
{
public:
    static constexpr qsizetype kMaxLength = 48;

    static const QString& text(const char* p, qsizetype n)
    {
        thread_local KeyTexts texts;
        Slot& slot = texts.m_slots[qHashBits(p, size_t(n)) % kSlots];
        if (slot.length != n || std::memcmp(slot.bytes, p, size_t(n)) != 0) {
            std::memcpy(slot.bytes, p, size_t(n));
            slot.length = n;
            slot.text = QString::fromUtf8(p, n);
        }
        return slot.text;
    }

private:
    static constexpr size_t kSlots = 512;
    struct Slot
    {
        qsizetype length = -1;
        char bytes[kMaxLength];
        QString text;
    };
    Slot m_slots[kSlots];
};

} // namespace

struct CanonicalJSON::KeySelection::Node
{
    // A member by its UTF-8 name. Declared apart: a std::pair of the Node being defined is a
    // pair of an incomplete type, which only some standard libraries accept.
    struct Member;

    bool whole = false;
    std::vector<Member> members;

    const Node* member(const char* name, qsizetype size) const;
};

struct CanonicalJSON::KeySelection::Node::Member
{
    QByteArray key;
    Node node;
};

const CanonicalJSON::KeySelection::Node*
CanonicalJSON::KeySelection::Node::member(const char* name, qsizetype size) const
{
    for (const Member& m : members)
        if (m.key.size() == size && std::memcmp(m.key.constData(), name, size_t(size)) == 0)
            return &m.node;
    return nullptr;
}

CanonicalJSON::KeySelection::KeySelection(const QStringList& keyPaths)
{
    if (keyPaths.isEmpty())
        return;
    auto root = std::make_shared<Node>();
    for (const QString& path : keyPaths) {
        Node* node = root.get();
        for (const QString& step : path.split(u'.')) {
            if (node->whole)
                break;
            const QByteArray name = step.toUtf8();
            auto found = std::find_if(node->members.begin(), node->members.end(),
                                      [&](const auto& member) { return member.key == name; });
            if (found == node->members.end()) {
                node->members.push_back({name, Node()});
                found = node->members.end() - 1;
            }
            node = &found->node;
        }
        node->whole = true;
        node->members.clear();
    }
    m_root = std::move(root);
}

namespace {

using SelectionNode = CanonicalJSON::KeySelection::Node;

class Parser
{
public:
    Parser(const char* p, const char* end) : m_p(p), m_end(end) {}

    bool parseSelectedDocument(QVariant& out, const SelectionNode& selection)
    {
        skipSpace();
        if (m_p >= m_end || *m_p != '{' || !parseObject(out, 0, &selection))
            return false;
        skipSpace();
        return m_p == m_end;
    }

    using Raw = CanonicalJSON::RawValue;

    // Walks `path` from the document's start, leaving the reader at the value it names.
    Raw::Status enter(const QList<QByteArray>& path)
    {
        for (qsizetype step = 0; step < path.size(); ++step) {
            skipSpace();
            if (m_p >= m_end)
                return Raw::Undecided;
            if (*m_p != '{')
                return step == 0 ? Raw::Undecided : Raw::Absent;
            const QByteArray& name = path[step];
            Raw::Status found = Raw::Absent;
            if (!scanMembers(int(step) + 1, [&](const char* key, qsizetype size) {
                    if (size != name.size() || std::memcmp(key, name.constData(), size_t(size)))
                        return false;
                    found = Raw::Found;
                    return true;
                }))
                return Raw::Undecided;
            if (found != Raw::Found)
                return found;
        }
        skipSpace();
        return Raw::Found;
    }

    // Reads the members of the object at the reader, calling `stop(name bytes, size)` with the
    // reader at each member's value; a true answer leaves it there (the value unread). False
    // for text that is not well formed or a name written with escapes.
    template <class Stop>
    bool scanMembers(int depth, Stop stop)
    {
        ++m_p;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"')
                return false;
            const char* keyStart = m_p + 1;
            if (!skipString())
                return false;
            const qsizetype keySize = m_p - 1 - keyStart;
            // A name written with escapes could spell one looked for.
            if (std::memchr(keyStart, '\\', size_t(keySize)))
                return false;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            if (stop(keyStart, keySize))
                return true;
            if (!skipValue(depth))
                return false;
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                return true;
            }
            return false;
        }
    }

    // False when `found` stopped the pass.
    bool rawMembers(const QList<QByteArray>& objectPath, const QList<QByteArray>& names, Raw* out,
                    const std::function<bool(qsizetype)>* found = nullptr)
    {
        const qsizetype count = names.size();
        const auto fill = [&](Raw::Status status) {
            for (qsizetype i = 0; i < count; ++i)
                if (out[i].status != Raw::Found)
                    out[i] = {status, {}};
        };
        for (qsizetype i = 0; i < count; ++i)
            out[i] = {};
        const Raw::Status at = enter(objectPath);
        if (at != Raw::Found) {
            fill(at);
            return true;
        }
        if (m_p >= m_end || *m_p != '{') {
            fill(m_p >= m_end ? Raw::Undecided : Raw::Absent);
            return true;
        }
        const int depth = int(objectPath.size()) + 1;
        qsizetype left = count;
        bool failed = false;
        bool stopped = false;
        const bool read = scanMembers(depth, [&](const char* key, qsizetype size) {
            for (qsizetype i = 0; i < count; ++i) {
                const QByteArray& name = names[i];
                if (out[i].status != Raw::Found && size == name.size() &&
                    std::memcmp(key, name.constData(), size_t(size)) == 0) {
                    const char* start = m_p;
                    if (!skipValue(depth)) {
                        failed = true;
                        return true;
                    }
                    out[i] = {Raw::Found, QByteArrayView(start, m_p - start)};
                    m_p = start; // the scan skips it again
                    if (found && !(*found)(i)) {
                        stopped = true;
                        return true;
                    }
                    return --left == 0;
                }
            }
            return false;
        });
        if (stopped) {
            fill(Raw::Undecided);
            return false;
        }
        if (failed || !read) {
            fill(Raw::Undecided);
            return true;
        }
        fill(Raw::Absent);
        return true;
    }

    bool parseDocument(QVariant& out)
    {
        skipSpace();
        if (!parseValue(out, 0))
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(const char* word, size_t n)
    {
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    bool parseValue(QVariant& out, int depth)
    {
        if (m_p >= m_end || depth > kMaxDepth)
            return false;
        switch (*m_p) {
        case '{':
            return parseObject(out, depth);
        case '[':
            return parseArray(out, depth);
        case '"': {
            QString s;
            if (!parseString(s))
                return false;
            out = s;
            return true;
        }
        case 't':
            out = true;
            return literal("true", 4);
        case 'f':
            out = false;
            return literal("false", 5);
        case 'n':
            out = QVariant::fromValue(nullptr);
            return literal("null", 4);
        default:
            return parseNumber(out);
        }
    }

    bool parseNumber(QVariant& out)
    {
        const char* start = m_p;
        bool isDouble = false;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p >= m_end || !(*m_p >= '0' && *m_p <= '9'))
            return false;
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        if (m_p < m_end && *m_p == '.') {
            isDouble = true;
            ++m_p;
            if (m_p >= m_end || !(*m_p >= '0' && *m_p <= '9'))
                return false;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            isDouble = true;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p >= m_end || !(*m_p >= '0' && *m_p <= '9'))
                return false;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        if (!isDouble) {
            qlonglong v = 0;
            auto [ptr, ec] = std::from_chars(start, m_p, v);
            if (ec == std::errc() && ptr == m_p) {
                out = v;
                return true;
            }
            // Out of 64-bit range: fall through to a double.
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(start, m_p, d);
        if (ptr != m_p)
            return false;
        if (ec == std::errc::result_out_of_range) {
            // Too small rounds to zero, as a double would; too large has no value, like the
            // infinities the writer refuses.
            if (!underflows(start, m_p))
                return false;
            d = *start == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc()) {
            return false;
        }
        out = d;
        return true;
    }

    // For a number out of double range: true when its magnitude is below 1 (it underflowed),
    // false when it is at least 1 (it overflowed). The decimal exponent of the first
    // significant digit decides; the exponent part saturates instead of overflowing.
    static bool underflows(const char* p, const char* end)
    {
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        if (p < end && *p == '-')
            ++p;
        const char* integerStart = p;
        while (p < end && isDigit(*p))
            ++p;
        const char* first = integerStart;
        while (first < p && *first == '0')
            ++first;
        long long position = 0; // decimal exponent of the first significant digit
        bool significant = first < p;
        if (significant)
            position = (p - first) - 1;
        if (p < end && *p == '.') {
            const char* fraction = ++p;
            while (p < end && isDigit(*p))
                ++p;
            if (!significant) {
                const char* r = fraction;
                while (r < p && *r == '0')
                    ++r;
                significant = r < p;
                position = -(r - fraction) - 1;
            }
        }
        if (!significant)
            return true;
        long long exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negative = false;
            if (p < end && (*p == '+' || *p == '-'))
                negative = *p++ == '-';
            for (; p < end && isDigit(*p); ++p)
                exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1'000'000'000LL);
            if (negative)
                exponent = -exponent;
        }
        return position + exponent < 0;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool parseHex4(char16_t& unit)
    {
        if (m_end - m_p < 4)
            return false;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(m_p[i]);
            if (h < 0)
                return false;
            v = v * 16 + h;
        }
        m_p += 4;
        unit = char16_t(v);
        return true;
    }

    // A key without escapes comes from the recent keys; any other from parseString.
    bool parseKey(QString& out)
    {
        const char* run = m_p + 1;
        const char* p = run;
        const char* limit = std::min(m_end, run + KeyTexts::kMaxLength);
        while (p < limit && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        if (p < limit && *p == '"') {
            out = KeyTexts::text(run, p - run);
            m_p = p + 1;
            return true;
        }
        return parseString(out);
    }

    bool parseString(QString& out)
    {
        ++m_p; // opening quote
        const char* run = m_p;
        // Fast path: no escapes.
        while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
            if (static_cast<unsigned char>(*m_p) < 0x20)
                return false;
            ++m_p;
        }
        if (m_p >= m_end)
            return false;
        if (*m_p == '"') {
            out = QString::fromUtf8(run, m_p - run);
            ++m_p;
            return true;
        }
        QByteArray utf8(run, m_p - run);
        while (m_p < m_end && *m_p != '"') {
            const char c = *m_p++;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                utf8.append(c);
                continue;
            }
            if (m_p >= m_end)
                return false;
            const char e = *m_p++;
            switch (e) {
            case '"':
                utf8.append('"');
                break;
            case '\\':
                utf8.append('\\');
                break;
            case '/':
                utf8.append('/');
                break;
            case 'b':
                utf8.append('\b');
                break;
            case 'f':
                utf8.append('\f');
                break;
            case 'n':
                utf8.append('\n');
                break;
            case 'r':
                utf8.append('\r');
                break;
            case 't':
                utf8.append('\t');
                break;
            case 'u': {
                char16_t units[2];
                int count = 1;
                if (!parseHex4(units[0]))
                    return false;
                if (QChar::isHighSurrogate(units[0]) && m_end - m_p >= 6 && m_p[0] == '\\' &&
                    m_p[1] == 'u') {
                    m_p += 2;
                    if (!parseHex4(units[1]))
                        return false;
                    count = 2;
                }
                // Only a high surrogate followed by a low one names a character; anything else
                // would turn into "?" and collide with other text.
                if (count == 2 ? !QChar::isLowSurrogate(units[1]) : QChar::isSurrogate(units[0]))
                    return false;
                utf8.append(QString(reinterpret_cast<const QChar*>(units), count).toUtf8());
                break;
            }
            default:
                return false;
            }
        }
        if (m_p >= m_end)
            return false;
        ++m_p;
        out = QString::fromUtf8(utf8);
        return true;
    }

    bool parseArray(QVariant& out, int depth)
    {
        ++m_p;
        QVariantList list;
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            out = list;
            return true;
        }
        for (;;) {
            skipSpace();
            QVariant item;
            if (!parseValue(item, depth + 1))
                return false;
            list.append(std::move(item));
            skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != ']')
                return false;
            ++m_p;
            out = list;
            return true;
        }
    }

    // Skips one value, checking its form without building it.
    bool skipValue(int depth)
    {
        if (m_p >= m_end || depth > kMaxDepth)
            return false;
        switch (*m_p) {
        case '{':
        case '[': {
            const char close = *m_p == '{' ? '}' : ']';
            const bool object = close == '}';
            ++m_p;
            skipSpace();
            if (m_p < m_end && *m_p == close) {
                ++m_p;
                return true;
            }
            for (;;) {
                skipSpace();
                if (object) {
                    if (m_p >= m_end || *m_p != '"' || !skipString())
                        return false;
                    skipSpace();
                    if (m_p >= m_end || *m_p != ':')
                        return false;
                    ++m_p;
                    skipSpace();
                }
                if (!skipValue(depth + 1))
                    return false;
                skipSpace();
                if (m_p >= m_end)
                    return false;
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != close)
                    return false;
                ++m_p;
                return true;
            }
        }
        case '"':
            return skipString();
        case 't':
            return literal("true", 4);
        case 'f':
            return literal("false", 5);
        case 'n':
            return literal("null", 4);
        default: {
            // Numbers are passed over without being converted; one that might not fit a
            // double (an exponent, hundreds of digits) is read whole to decide.
            const char* start = m_p;
            if (skipPlainNumber())
                return true;
            m_p = start;
            QVariant scalar;
            return parseValue(scalar, depth);
        }
        }
    }

    // A number without an exponent of at most 300 integer digits, as parseNumber reads it.
    bool skipPlainNumber()
    {
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        const char* digits = m_p;
        if (m_p >= m_end || !(*m_p >= '0' && *m_p <= '9'))
            return false;
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        if (m_p - digits > 300)
            return false;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (m_p >= m_end || !(*m_p >= '0' && *m_p <= '9'))
                return false;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        return !(m_p < m_end && (*m_p == 'e' || *m_p == 'E'));
    }

    // A string's form: closed, no raw control character, valid escapes.
    bool skipString()
    {
        ++m_p;
        // Eight bytes at a time while none is a quote, a backslash or a control character.
        constexpr quint64 ones = 0x0101010101010101ull;
        constexpr quint64 highs = 0x8080808080808080ull;
        while (m_end - m_p >= 8) {
            quint64 word;
            std::memcpy(&word, m_p, 8);
            const quint64 quote = word ^ (ones * '"');
            const quint64 backslash = word ^ (ones * '\\');
            const quint64 special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                    ((word - ones * 0x20) & ~word);
            if (special & highs)
                break;
            m_p += 8;
        }
        while (m_p < m_end && *m_p != '"') {
            const char c = *m_p++;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (m_p >= m_end)
                return false;
            const char e = *m_p++;
            if (e == 'u') {
                char16_t unit = 0;
                if (!parseHex4(unit))
                    return false;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                return false;
            }
        }
        if (m_p >= m_end)
            return false;
        ++m_p;
        return true;
    }

    bool parseObject(QVariant& out, int depth, const SelectionNode* selection = nullptr)
    {
        ++m_p;
        QVariantMap map;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out = map;
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"')
                return false;
            const char* keyStart = m_p + 1;
            QString key;
            const SelectionNode* member = nullptr;
            if (selection) {
                // Most names hold no escape: match their bytes before building any text.
                if (!skipString())
                    return false;
                const char* keyEnd = m_p - 1;
                if (std::memchr(keyStart, '\\', size_t(keyEnd - keyStart))) {
                    const char* after = m_p;
                    m_p = keyStart - 1;
                    if (!parseString(key))
                        return false;
                    m_p = after;
                    const QByteArray utf8 = key.toUtf8();
                    member = selection->member(utf8.constData(), utf8.size());
                } else {
                    member = selection->member(keyStart, keyEnd - keyStart);
                    if (member)
                        key = QString::fromUtf8(keyStart, keyEnd - keyStart);
                }
            } else if (!parseKey(key)) {
                return false;
            }
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            if (selection && !member) {
                if (!skipValue(depth + 1))
                    return false;
            } else {
                QVariant value;
                const bool selectedObject =
                    member && !member->whole && m_p < m_end && *m_p == '{';
                if (selectedObject ? !parseObject(value, depth + 1, member)
                                   : !parseValue(value, depth + 1))
                    return false;
                // Canonical text lists keys in order: appending is the usual case.
                map.insert(map.cend(), key, std::move(value));
            }
            skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != '}')
                return false;
            ++m_p;
            out = map;
            return true;
        }
    }

    const char* m_p;
    const char* m_end;
};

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

QVariant CanonicalJSON::decode(const QByteArray& json, bool* ok)
{
    clearUpperVectorState();
    QVariant out;
    Parser parser(json.constData(), json.constData() + json.size());
    const bool good = parser.parseDocument(out);
    if (ok)
        *ok = good;
    return good ? out : QVariant();
}

QVariantMap CanonicalJSON::decodeMap(const QByteArray& json, bool* ok)
{
    bool good = false;
    const QVariant v = decode(json, &good);
    good = good && v.typeId() == QMetaType::QVariantMap;
    if (ok)
        *ok = good;
    return good ? v.toMap() : QVariantMap();
}

QVariantMap CanonicalJSON::decodeMap(const QByteArray& json, const KeySelection& selection,
                                     bool* ok)
{
    if (selection.isEmpty())
        return decodeMap(json, ok);
    clearUpperVectorState();
    QVariant out;
    Parser parser(json.constData(), json.constData() + json.size());
    const bool good = parser.parseSelectedDocument(out, *selection.m_root);
    if (ok)
        *ok = good;
    return good ? out.toMap() : QVariantMap();
}

void CanonicalJSON::rawMembersAt(QByteArrayView json, const QList<QByteArray>& objectPath,
                                 const QList<QByteArray>& names, RawValue* out)
{
    Parser parser(json.data(), json.data() + json.size());
    parser.rawMembers(objectPath, names, out);
}

bool CanonicalJSON::rawMembersAt(QByteArrayView json, const QList<QByteArray>& objectPath,
                                 const QList<QByteArray>& names, RawValue* out,
                                 const std::function<bool(qsizetype)>& found)
{
    Parser parser(json.data(), json.data() + json.size());
    return parser.rawMembers(objectPath, names, out, found ? &found : nullptr);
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
    std::sort(replacements, replacements + count,
              [](const Replacement& a, const Replacement& b) { return a.at < b.at; });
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
