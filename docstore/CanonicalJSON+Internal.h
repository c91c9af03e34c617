#pragma once

// The reader shared by the files of CanonicalJSON: the parser builds values
// (CanonicalJSON+Parse.cpp) and, without building them, scans a document for the stored text of
// its members (CanonicalJSON+Scan.cpp). Only CanonicalJSON*.cpp include it.

#include "docstore/CanonicalJSON.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstddef>
#include <cstring>
#include <functional>

namespace docstore::canonicaljson {

// Values nest at most this deep, in writing and in reading.
constexpr int kMaxDepth = 256;

using SelectionNode = CanonicalJSON::KeySelection::Node;

// The first byte from `p` on (before `end`) that is a quote, a backslash or a control
// character, or `end`: the run of a text that is copied as it is. Eight bytes at a time, so a
// text of hundreds of megabytes is crossed quickly.
inline const char* plainTextRunEnd(const char* p, const char* end)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        const quint64 quote = word ^ (ones * '"');
        const quint64 backslash = word ^ (ones * '\\');
        const quint64 special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                ((word - ones * 0x20) & ~word);
        if (special & highs)
            break;
        p += 8;
    }
    while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
        ++p;
    return p;
}

class Parser
{
public:
    Parser(const char* p, const char* end) : m_p(p), m_end(end) {}
    // Texts longer than `bytes` (as stored, 0: no limit) are read up to that many bytes,
    // whole characters only: for readers that look only at a text's start or length.
    void setTextLimit(qsizetype bytes) { m_textLimit = bytes; }

    bool parseSelectedDocument(QVariant& out, const SelectionNode& selection);

    using Raw = CanonicalJSON::RawValue;

    Raw::Status enter(const QList<QByteArray>& path);

    template <class Stop>
    bool scanMembers(int depth, Stop stop);

    // False when `found` stopped the pass.
    bool rawMembers(const QList<QByteArray>& objectPath, const QList<QByteArray>& names, Raw* out,
                    const std::function<bool(qsizetype)>* found = nullptr);

    bool parseDocument(QVariant& out);

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Past the space before a member's name: the name's first byte, after its opening quote;
    // null when no name starts here.
    const char* atMemberName()
    {
        skipSpace();
        return m_p < m_end && *m_p == '"' ? m_p + 1 : nullptr;
    }

    // Past the colon between a member's name and its value, and the space around it; false
    // when there is none.
    bool skipNameSeparator()
    {
        skipSpace();
        if (m_p >= m_end || *m_p != ':')
            return false;
        ++m_p;
        skipSpace();
        return true;
    }

    // Steps into the array or object at the reader (its opening bracket); true when it closes
    // at once, with the reader past it.
    bool enterIsEmpty(char close)
    {
        ++m_p;
        skipSpace();
        if (m_p < m_end && *m_p == close) {
            ++m_p;
            return true;
        }
        return false;
    }

    // After an item or a member: true past a comma, with more to come; otherwise `closed` says
    // whether the reader is past the closing bracket or at something that does not belong.
    bool nextItem(char close, bool& closed)
    {
        skipSpace();
        closed = false;
        if (m_p >= m_end)
            return false;
        if (*m_p == ',') {
            ++m_p;
            return true;
        }
        if (*m_p != close)
            return false;
        ++m_p;
        closed = true;
        return false;
    }

    bool atDigit() const { return m_p < m_end && *m_p >= '0' && *m_p <= '9'; }

    // One digit or more; false without one.
    bool skipDigits()
    {
        if (!atDigit())
            return false;
        while (atDigit())
            ++m_p;
        return true;
    }

    // A number's integer part: a lone 0, or digits that do not start with 0.
    bool skipIntegerPart()
    {
        if (!atDigit())
            return false;
        if (*m_p == '0')
            ++m_p;
        else
            skipDigits();
        return true;
    }

    // A fraction where the reader stands at a decimal point (`found` says whether it does);
    // false for a point without digits.
    bool skipFraction(bool& found)
    {
        found = m_p < m_end && *m_p == '.';
        if (!found)
            return true;
        ++m_p;
        return skipDigits();
    }

    bool literal(const char* word, size_t n)
    {
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    bool parseValue(QVariant& out, int depth);
    bool parseNumber(QVariant& out);
    static bool underflows(const char* p, const char* end);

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

    bool parseKey(QString& out);
    bool parseString(QString& out);
    // How much of a text of `length` stored bytes is read under the text limit.
    qsizetype textLength(const char* text, qsizetype length) const;
    bool parseArray(QVariant& out, int depth);
    bool skipValue(int depth);
    bool skipPlainNumber();
    bool skipString();
    // The rest of a string whose opening quote and first characters were read: checked up to
    // and past its closing quote.
    bool skipStringRest();
    bool parseObject(QVariant& out, int depth, const SelectionNode* selection = nullptr);

    const char* m_p;
    const char* m_end;
    qsizetype m_textLimit = 0;
};

} // namespace docstore::canonicaljson
