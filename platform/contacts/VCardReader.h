#pragma once

#include "contacts/Contact.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace qv {

// Reads the cards of a vCard file (versions 2.1, 3.0 and 4.0): folded lines, escapes,
// parameters in every version's spelling, quoted-printable values with their character set,
// and pictures given inline (Base64 or a "data:" address). A picture named by any other
// address is never fetched. The files come from anywhere, so every size is capped and a
// damaged card gives what could be read, never more.
class VCardReader
{
public:
    struct Limits
    {
        qint64 maxFileBytes = 32 * 1024 * 1024;
        qint64 maxPhotoBytes = 8 * 1024 * 1024;
        int maxCards = 100000;
        // The largest picture decoded, in megabytes of pixels (QImageReader's allocation limit).
        int maxPhotoMegabytes = 64;
    };

    VCardReader() = delete;

    // The cards of `data`; identifiers without a UID are "<sourceName>#<position>".
    static QList<Contact> read(const QByteArray& data, const QString& sourceName,
                               const Limits& limits);
    static QList<Contact> read(const QByteArray& data, const QString& sourceName)
    {
        return read(data, sourceName, Limits{});
    }
    // The cards of the file at `path`; none, with *error set, when it cannot be read or is
    // larger than the limit.
    static QList<Contact> readFile(const QString& path, QString* error, const Limits& limits);
    static QList<Contact> readFile(const QString& path, QString* error = nullptr)
    {
        return readFile(path, error, Limits{});
    }
};

} // namespace qv
