#include "docstore/CanonicalJSON.h"
#include "docstore/CanonicalJSON+Internal.h"

#include <cstring>

namespace docstore {

namespace canonicaljson {

// Walks `path` from the document's start, leaving the reader at the value it names.
Parser::Raw::Status Parser::enter(const QList<QByteArray>& path)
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
bool Parser::scanMembers(int depth, Stop stop)
{
    if (enterIsEmpty('}'))
        return true;
    for (;;) {
        const char* keyStart = atMemberName();
        if (!keyStart)
            return false;
        if (!skipString())
            return false;
        const qsizetype keySize = m_p - 1 - keyStart;
        // A name written with escapes could spell one looked for.
        if (std::memchr(keyStart, '\\', size_t(keySize)) || !skipNameSeparator())
            return false;
        if (stop(keyStart, keySize))
            return true;
        if (!skipValue(depth))
            return false;
        bool closed = false;
        if (!nextItem('}', closed))
            return closed;
    }
}

bool Parser::rawMembers(const QList<QByteArray>& objectPath, const QList<QByteArray>& names,
                        Raw* out, const std::function<bool(qsizetype)>* found)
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

// Skips one value, checking its form without building it.
bool Parser::skipValue(int depth)
{
    if (m_p >= m_end || depth > kMaxDepth)
        return false;
    switch (*m_p) {
    case '{':
    case '[': {
        const char close = *m_p == '{' ? '}' : ']';
        const bool object = close == '}';
        if (enterIsEmpty(close))
            return true;
        for (;;) {
            skipSpace();
            if (object && (m_p >= m_end || *m_p != '"' || !skipString() || !skipNameSeparator()))
                return false;
            if (!skipValue(depth + 1))
                return false;
            bool closed = false;
            if (!nextItem(close, closed))
                return closed;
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
bool Parser::skipPlainNumber()
{
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    const char* digits = m_p;
    if (!skipIntegerPart() || m_p - digits > 300)
        return false;
    bool fraction = false;
    if (!skipFraction(fraction))
        return false;
    return !(m_p < m_end && (*m_p == 'e' || *m_p == 'E'));
}

// A string's form: closed, no raw control character, valid escapes.
bool Parser::skipString()
{
    ++m_p;
    return skipStringRest();
}

bool Parser::skipStringRest()
{
    m_p = plainTextRunEnd(m_p, m_end);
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

} // namespace canonicaljson

void CanonicalJSON::rawMembersAt(QByteArrayView json, const QList<QByteArray>& objectPath,
                                 const QList<QByteArray>& names, RawValue* out)
{
    canonicaljson::Parser parser(json.data(), json.data() + json.size());
    parser.rawMembers(objectPath, names, out);
}

bool CanonicalJSON::rawMembersAt(QByteArrayView json, const QList<QByteArray>& objectPath,
                                 const QList<QByteArray>& names, RawValue* out,
                                 const std::function<bool(qsizetype)>& found)
{
    canonicaljson::Parser parser(json.data(), json.data() + json.size());
    return parser.rawMembers(objectPath, names, out, found ? &found : nullptr);
}

} // namespace docstore
