#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace qv {

// Property lists (XML and binary) read and written through libplist.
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
// strings. A QVariant of any other type cannot be written and is an error.
// Nothing read is trusted: damaged or truncated input gives an error, never a crash.
class PropertyList
{
public:
    enum class Format { Xml, Binary };

    static QVariant fromData(const QByteArray& data, QVError* error = nullptr,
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
