#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace qv {

// A keyed-archive object reference of a binary property list, read only on request.
struct PropertyListUid
{
    quint64 value = 0;
    bool operator==(const PropertyListUid&) const = default;
};

// Property lists (XML and binary), written through libplist; XML is read with Qt's parser and
// binary by a walk of our own that checks every size, offset and reference as it goes.
//
// Type mapping, kept apart in both directions:
//   integer <-> qlonglong (unsigned values above INT64_MAX <-> qulonglong)
//   real    <-> double
//   boolean <-> bool
//   date    <-> QDateTime (UTC)
//   data    <-> QByteArray
//   string  <-> QString
//   array   <-> QVariantList
//   dict    <-> QVariantMap
// On write, int/uint/long and friends are integers, float is a real, QStringList an array of
// strings. A QVariant of any other type cannot be written and is an error, and so is a value
// the writer would silently change: an unsigned integer above INT64_MAX, a date more than
// 68 years from 2001, text holding a NUL character or an unpaired surrogate (or, in XML, other
// characters XML cannot carry: C0 controls but tab, line feed and carriage return, U+FFFE and
// U+FFFF), and -0.0 in XML. XML keeps dates to the second, as XML property lists always have;
// a carriage return is written as "&#13;" so that it reads back as itself.
// Nothing read is trusted: damaged or truncated input gives an error, never a crash; so do
// sets and nulls, which this reader does not map, duplicate keys, and keyed-archive UIDs unless
// ReadOptions::mapUids asks for them (then PropertyListUid values).
class PropertyList
{
public:
    enum class Format
    {
        Xml,
        Binary
    };

    enum ErrorCode
    {
        DamagedData = 1,  // not a property list, truncated, or inconsistent
        UnsupportedValue, // a value that cannot be written (or read) faithfully
        FileError,        // the file could not be read or written
    };

    struct ReadOptions
    {
        // Binary UIDs (keyed-archive references) read as PropertyListUid instead of failing.
        bool mapUids = false;
    };

    static QVariant fromData(const QByteArray& data, QVError* error = nullptr,
                             Format* detectedFormat = nullptr);
    static QVariant fromData(const QByteArray& data, ReadOptions options, QVError* error = nullptr,
                             Format* detectedFormat = nullptr);
    static QByteArray toData(const QVariant& value, Format format, QVError* error = nullptr);

    static QVariant readFile(const QString& path, QVError* error = nullptr,
                             Format* detectedFormat = nullptr);
    // Writes atomically (a temporary file renamed over the target), so a crash leaves
    // either the old file or the new one.
    static bool writeFile(const QString& path, const QVariant& value, Format format,
                          QVError* error = nullptr);

    static inline const QString errorDomain = QStringLiteral("PropertyList");
};

} // namespace qv

Q_DECLARE_METATYPE(qv::PropertyListUid)
