#include "utilities/Base64Additions.h"

#include <array>

namespace {

constexpr qsizetype kLineLength = 72;

// `data` in Base64 of `alphabet`, padded with "=", every full line of kLineLength characters
// ending in CR LF. Encoded straight into the text: a styled note of megabytes is hundreds of
// thousands of lines, too many to append one by one or to encode twice over.
QString encodedWithLineBreaks(const QByteArray& data, const char* alphabet)
{
    const qsizetype encoded = (data.size() + 2) / 3 * 4;
    const qsizetype fullLines = encoded / kLineLength;
    QString text(encoded + fullLines * 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const uchar*>(data.constData());
    const auto* const end = in + data.size();
    qsizetype onLine = 0;
    const auto put = [&](char16_t c) {
        *out++ = c;
        if (++onLine == kLineLength) {
            *out++ = u'\r';
            *out++ = u'\n';
            onLine = 0;
        }
    };
    for (; end - in >= 3; in += 3) {
        const quint32 group = quint32(in[0]) << 16 | quint32(in[1]) << 8 | quint32(in[2]);
        put(char16_t(alphabet[group >> 18]));
        put(char16_t(alphabet[group >> 12 & 63]));
        put(char16_t(alphabet[group >> 6 & 63]));
        put(char16_t(alphabet[group & 63]));
    }
    if (end - in == 2) {
        const quint32 group = quint32(in[0]) << 16 | quint32(in[1]) << 8;
        put(char16_t(alphabet[group >> 18]));
        put(char16_t(alphabet[group >> 12 & 63]));
        put(char16_t(alphabet[group >> 6 & 63]));
        put(u'=');
    } else if (end - in == 1) {
        const quint32 group = quint32(in[0]) << 16;
        put(char16_t(alphabet[group >> 18]));
        put(char16_t(alphabet[group >> 12 & 63]));
        put(u'=');
        put(u'=');
    }
    return text;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWebSafeAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

QByteArray decode(const QString& text, bool webSafe)
{
    // Only what comes before the first padding sign counts; in it, a character beyond ASCII
    // makes the text no Base64 at all, and anything else outside the alphabet (line breaks,
    // spaces) is skipped. Decoded in one pass through a table: styled notes of megabytes are
    // decoded each time a record shows them.
    static const auto sextets = [] {
        std::array<std::array<signed char, 128>, 2> tables{};
        for (auto& table : tables) {
            table.fill(-1);
            for (int c = 0; c < 26; ++c) {
                table['A' + c] = static_cast<signed char>(c);
                table['a' + c] = static_cast<signed char>(26 + c);
            }
            for (int c = 0; c < 10; ++c)
                table['0' + c] = static_cast<signed char>(52 + c);
        }
        tables[0]['+'] = 62;
        tables[0]['/'] = 63;
        tables[1]['+'] = 62;
        tables[1]['/'] = 63;
        tables[1]['-'] = 62;
        tables[1]['_'] = 63;
        return tables;
    }();
    const auto& table = sextets[webSafe ? 1 : 0];
    const qsizetype end = text.indexOf(QLatin1Char('='));
    const QStringView counted = end < 0 ? QStringView(text) : QStringView(text).left(end);
    QByteArray decoded(counted.size() / 4 * 3 + 3, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(decoded.data());
    quint32 group = 0;
    int held = 0;
    const char16_t* in = reinterpret_cast<const char16_t*>(counted.data());
    const char16_t* const stop = in + counted.size();
    while (in != stop) {
        // Four characters of the alphabet at a group's start make three bytes at once: all but
        // the line breaks of a long text.
        if (held == 0 && stop - in >= 4 && (in[0] | in[1] | in[2] | in[3]) < 128) {
            const int a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
            if ((a | b | c | d) >= 0) {
                const quint32 four = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
                *out++ = uchar(four >> 16);
                *out++ = uchar(four >> 8);
                *out++ = uchar(four);
                in += 4;
                continue;
            }
        }
        const char16_t u = *in++;
        if (u > 127)
            return QByteArray();
        const signed char sextet = table[u];
        if (sextet < 0)
            continue;
        group = group << 6 | quint32(sextet);
        if (++held == 4) {
            *out++ = uchar(group >> 16);
            *out++ = uchar(group >> 8);
            *out++ = uchar(group);
            group = 0;
            held = 0;
        }
    }
    // A last group of two or three characters carries one or two bytes; a lone character
    // carries fewer than 8 bits and is dropped.
    if (held == 2) {
        *out++ = uchar(group >> 4);
    } else if (held == 3) {
        *out++ = uchar(group >> 10);
        *out++ = uchar(group >> 2);
    }
    decoded.truncate(out - reinterpret_cast<const uchar*>(decoded.constData()));
    return decoded;
}

} // namespace

QString Base64Additions::encodeBase64ForData(const QByteArray& data)
{
    return encodedWithLineBreaks(data, kAlphabet);
}

QByteArray Base64Additions::decodeBase64ForString(const QString& text)
{
    return decode(text, false);
}

QString Base64Additions::encodeWebSafeBase64ForData(const QByteArray& data)
{
    return encodedWithLineBreaks(data, kWebSafeAlphabet);
}

QByteArray Base64Additions::decodeWebSafeBase64ForString(const QString& text)
{
    return decode(text, true);
}
