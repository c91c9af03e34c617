#include "utilities/Base64Additions.h"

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
    QByteArray alphabetOnly;
    alphabetOnly.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 127)
            return QByteArray();
        char ch = char(u);
        if (webSafe) {
            if (ch == '-')
                ch = '+';
            else if (ch == '_')
                ch = '/';
        }
        if (ch == '=')
            break;
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
            ch == '+' || ch == '/')
            alphabetOnly.append(ch);
    }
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
