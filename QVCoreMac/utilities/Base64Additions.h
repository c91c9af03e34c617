#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Base64 text as the program stores and exchanges it (class operations; any thread): the
// standard alphabet with "=" padding and a CR LF after every 72 characters of output (also
// after a last line of exactly 72). The web-safe form uses "-" and "_" for "+" and "/".
class Base64Additions
{
public:
    Base64Additions() = delete;

    static QString encodeBase64ForData(const QByteArray& data);
    // Characters outside the alphabet (line breaks, spaces) are skipped and decoding stops at
    // the first "="; a text holding any non-ASCII character gives empty data. Never fails: a
    // trailing group too short to make a byte is dropped.
    static QByteArray decodeBase64ForString(const QString& text);

    static QString encodeWebSafeBase64ForData(const QByteArray& data);
    static QByteArray decodeWebSafeBase64ForString(const QString& text);
};
