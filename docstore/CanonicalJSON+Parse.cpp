#include "docstore/CanonicalJSON.h"
#include "docstore/CanonicalJSON+Internal.h"

#include "docstore/VectorState.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace docstore {

namespace {

// UTF-8 text as it stands. QString::fromUtf8 drops a leading U+FEFF as a byte-order mark, but
// at the start of a stored text or key it is the text's own first character.
QString textFromUtf8(const char* text, qsizetype length)
{
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(text, length));
    }
    return QString::fromUtf8(text, length);
}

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

namespace canonicaljson {

namespace {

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
            slot.text = textFromUtf8(p, n);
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

bool Parser::parseSelectedDocument(QVariant& out, const SelectionNode& selection)
{
    skipSpace();
    if (m_p >= m_end || *m_p != '{' || !parseObject(out, 0, &selection))
        return false;
    skipSpace();
    return m_p == m_end;
}

bool Parser::parseDocument(QVariant& out)
{
    skipSpace();
    if (!parseValue(out, 0))
        return false;
    skipSpace();
    return m_p == m_end;
}

bool Parser::parseValue(QVariant& out, int depth)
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

bool Parser::parseNumber(QVariant& out)
{
    const char* start = m_p;
    bool isDouble = false;
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    if (!skipIntegerPart() || !skipFraction(isDouble))
        return false;
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        isDouble = true;
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        if (!skipDigits())
            return false;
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
bool Parser::underflows(const char* p, const char* end)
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

// A key without escapes comes from the recent keys; any other from parseString.
bool Parser::parseKey(QString& out)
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

bool Parser::parseString(QString& out)
{
    const char* run = m_p + 1; // after the opening quote
    // Fast path: no escapes.
    m_p = plainTextRunEnd(run, m_end);
    if (m_p >= m_end || static_cast<unsigned char>(*m_p) < 0x20)
        return false;
    if (*m_p == '"') {
        out = textFromUtf8(run, textLength(run, m_p - run));
        ++m_p;
        return true;
    }
    QByteArray utf8(run, m_p - run);
    while (m_p < m_end && *m_p != '"') {
        // What lies between escapes (the lines of a long text) is copied a run at a time.
        const char* plain = m_p;
        m_p = plainTextRunEnd(m_p, m_end);
        if (m_p != plain) {
            utf8.append(plain, m_p - plain);
            continue;
        }
        // A text read only up to a length needs no more than that: the rest is only checked.
        if (m_textLimit > 0 && utf8.size() > m_textLimit) {
            if (!skipStringRest())
                return false;
            out = textFromUtf8(utf8.constData(), textLength(utf8.constData(), utf8.size()));
            return true;
        }
        const char c = *m_p++;
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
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
    out = textFromUtf8(utf8.constData(), textLength(utf8.constData(), utf8.size()));
    return true;
}

qsizetype Parser::textLength(const char* text, qsizetype length) const
{
    if (m_textLimit <= 0 || length <= m_textLimit)
        return length;
    qsizetype cut = m_textLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut; // never inside a character
    return cut;
}

bool Parser::parseArray(QVariant& out, int depth)
{
    QVariantList list;
    if (enterIsEmpty(']')) {
        out = list;
        return true;
    }
    for (;;) {
        skipSpace();
        QVariant item;
        if (!parseValue(item, depth + 1))
            return false;
        list.append(std::move(item));
        bool closed = false;
        if (nextItem(']', closed))
            continue;
        if (closed)
            out = list;
        return closed;
    }
}

bool Parser::parseObject(QVariant& out, int depth, const SelectionNode* selection)
{
    QVariantMap map;
    if (enterIsEmpty('}')) {
        out = map;
        return true;
    }
    for (;;) {
        const char* keyStart = atMemberName();
        if (!keyStart)
            return false;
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
                    key = textFromUtf8(keyStart, keyEnd - keyStart);
            }
        } else if (!parseKey(key)) {
            return false;
        }
        if (!skipNameSeparator())
            return false;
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
        bool closed = false;
        if (nextItem('}', closed))
            continue;
        if (closed)
            out = map;
        return closed;
    }
}

} // namespace canonicaljson

QVariant CanonicalJSON::decode(const QByteArray& json, bool* ok)
{
    clearUpperVectorState();
    QVariant out;
    canonicaljson::Parser parser(json.constData(), json.constData() + json.size());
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
    canonicaljson::Parser parser(json.constData(), json.constData() + json.size());
    parser.setTextLimit(selection.textLimit());
    const bool good = parser.parseSelectedDocument(out, *selection.m_root);
    if (ok)
        *ok = good;
    return good ? out.toMap() : QVariantMap();
}

} // namespace docstore
