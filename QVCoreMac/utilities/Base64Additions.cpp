#include "utilities/Base64Additions.h"

#include <array>
#include <utility>

namespace {

constexpr qsizetype kLineLength = 72;

QString withLineBreaks(const QByteArray& encoded)
{
    QString text;
    text.reserve(encoded.size() + encoded.size() / kLineLength * 2);
    for (qsizetype at = 0; at < encoded.size(); at += kLineLength) {
        const qsizetype length = std::min(kLineLength, encoded.size() - at);
        text += QLatin1String(encoded.constData() + at, length);
        if (length == kLineLength)
            text += QLatin1String("\r\n");
    }
    return text;
}

QByteArray decode(const QString& text, bool webSafe)
{
    // Only what comes before the first padding sign counts; in it, a character beyond ASCII
    // makes the text no Base64 at all, and anything else outside the alphabet (line breaks,
    // spaces) is skipped. Done on bytes through a table, since styled notes of megabytes are
    // decoded each time a record shows them.
    const qsizetype end = text.indexOf(QLatin1Char('='));
    const QStringView counted = end < 0 ? QStringView(text) : QStringView(text).left(end);
    if (!QtPrivate::isAscii(counted))
        return QByteArray();
    QByteArray alphabetOnly = counted.toLatin1();
    static const auto alphabet = [] {
        std::array<char, 256> table{};
        for (int c = 'A'; c <= 'Z'; ++c)
            table[c] = char(c);
        for (int c = 'a'; c <= 'z'; ++c)
            table[c] = char(c);
        for (int c = '0'; c <= '9'; ++c)
            table[c] = char(c);
        table['+'] = '+';
        table['/'] = '/';
        return table;
    }();
    char* out = alphabetOnly.data();
    for (const char in : std::as_const(alphabetOnly)) {
        char ch = in;
        if (webSafe) {
            if (ch == '-')
                ch = '+';
            else if (ch == '_')
                ch = '/';
        }
        if (const char kept = alphabet[static_cast<unsigned char>(ch)])
            *out++ = kept;
    }
    alphabetOnly.truncate(out - alphabetOnly.constData());
    // A lone character after the last full group carries fewer than 8 bits.
    if (alphabetOnly.size() % 4 == 1)
        alphabetOnly.chop(1);
    return QByteArray::fromBase64(alphabetOnly);
}

} // namespace

QString Base64Additions::encodeBase64ForData(const QByteArray& data)
{
    return withLineBreaks(data.toBase64());
}

QByteArray Base64Additions::decodeBase64ForString(const QString& text)
{
    return decode(text, false);
}

QString Base64Additions::encodeWebSafeBase64ForData(const QByteArray& data)
{
    return withLineBreaks(data.toBase64(QByteArray::Base64UrlEncoding));
}

QByteArray Base64Additions::decodeWebSafeBase64ForString(const QString& text)
{
    return decode(text, true);
}
