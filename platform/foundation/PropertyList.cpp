/*
 * Holds the public entry points for property lists and the rules that the readers and writers
 * share. Reading picks a path from the first bytes: data that starts with "bplist" goes to
 * walkBinary(), everything else to readXml(). Writing picks writeBinary() or writeXml() from the
 * requested format. File access wraps these calls, and failures are reported through fail() and
 * the two helpers built on it. The checks for text, dates and kinds live here so that what may be
 * written is decided in one place.
 */
#include "foundation/PropertyList.h"
#include "foundation/PropertyList+Internal.h"
#include "foundation/PropertyListSingleUse.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <cmath>
#include <limits>

namespace qv::propertylist {

// The result is passed on as the false of the failing caller, which lets a function report and
// leave in one statement.
bool fail(QVError* error, int code, const QString& message)
{
    return QVError::set(error, PropertyList::errorDomain, code, message);
}

// The detail is taken by value because its full stop may be cut off. "bad date" gives "The
// property list is damaged: bad date."
bool damaged(QVError* error, QString detail)
{
    if (detail.endsWith(QLatin1Char('.')))
        detail.chop(1); // Qt's parser messages end with one
    return fail(error, PropertyList::DamagedData,
                QStringLiteral("The property list is damaged: %1.").arg(detail));
}

QDateTime dateFromSeconds(double seconds)
{
    const qint64 ms = qint64(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(kEpoch2001Ms + ms, Qt::UTC);
}

bool unsupportedValue(QVError* error, const QString& detail)
{
    return fail(error, PropertyList::UnsupportedValue,
                QStringLiteral("The value cannot be written to a property list: %1.").arg(detail));
}

QString unsupportedTypeDetail(const QVariant& value)
{
    // An invalid QVariant has no type name to show, so it gets its own wording.
    return value.isValid()
               ? QStringLiteral("type %1").arg(QString::fromLatin1(value.metaType().name()))
               : QStringLiteral("an empty value");
}

bool textOk(const QString& text, PropertyList::Format format)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        // Refused in both formats, since a C string would end at this character and lose the rest.
        if (u == 0)
            return false;
        // XML 1.0 has no way to carry the other C0 controls, nor U+FFFE and U+FFFF; a
        // file holding them would be unreadable everywhere.
        if (format == PropertyList::Format::Xml &&
            ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF))
            return false;
        // A lone surrogate has no UTF-8 form and would be written as "?".
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            return false;
    }
    return true;
}

// Splits a date into whole seconds from 2001 and a remainder in microseconds that is not negative.
// On failure, why holds the reason and the caller reports it.
bool dateParts(const QDateTime& when, PropertyList::Format format, qint64* seconds,
               qint64* micros, QString* why)
{
    if (!when.isValid()) {
        *why = QStringLiteral("an invalid date");
        return false;
    }
    // For 1.5 s before 2001, ms is -1500: the seconds are -((1500 + 999) / 1000) = -2 and the
    // remainder is (-1500 + 2000) * 1000 = 500000 microseconds. Plain division would give -1 and a
    // negative remainder.
    const qint64 ms = when.toMSecsSinceEpoch() - kEpoch2001Ms;
    *seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // rounded down
    // The tree takes seconds as int32_t, and 2^31 seconds are about 68 years on either side of
    // 2001.
    if (*seconds < std::numeric_limits<int32_t>::min() ||
        *seconds > std::numeric_limits<int32_t>::max()) {
        *why = QStringLiteral("a date before 1933 or after 2069");
        return false;
    }
    // XML dates carry whole seconds; libplist would round a negative time towards 2001.
    *micros = format == PropertyList::Format::Xml ? 0 : (ms - *seconds * 1000) * 1000;
    return true;
}

// Decides by the stored type alone and attempts no conversion, so a type not listed, or an invalid
// QVariant, is Other.
WrittenKind writtenKind(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return WrittenKind::Bool;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    // An unsigned int fits a qlonglong in full, so it needs no range check. The two types below
    // may not fit and are kept apart for one.
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return WrittenKind::Integer;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return WrittenKind::WideUnsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return WrittenKind::Real;
    case QMetaType::QDateTime:
        return WrittenKind::Date;
    case QMetaType::QByteArray:
        return WrittenKind::Data;
    case QMetaType::QString:
        return WrittenKind::Text;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return WrittenKind::List;
    case QMetaType::QVariantMap:
        return WrittenKind::Map;
    default:
        return WrittenKind::Other;
    }
}

} // namespace qv::propertylist

namespace qv {

QVariant PropertyList::fromData(const QByteArray& data, QVError* error, Format* detectedFormat)
{
    return fromData(data, ReadOptions{}, error, detectedFormat);
}

namespace {

// Common body of the public readers. detectedFormat is written only on success, so after a failure
// it keeps the caller's value. A null singleUseKeys means there are no such keys.
QVariant propertyListFromData(const QByteArray& data, bool mapUids,
                              const QSet<QString>* singleUseKeys, QVError* error,
                              PropertyList::Format* detectedFormat)
{
    if (data.isEmpty()) {
        propertylist::damaged(error, QStringLiteral("it is empty"));
        return {};
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        propertylist::fail(error, PropertyList::UnsupportedValue,
                           QStringLiteral("The property list is too large."));
        return {};
    }
    // Data that is neither form also takes the XML path and gets its error from that parser.
    const bool binary = data.startsWith("bplist");
    if (!binary) {
        QVariant result;
        if (!propertylist::readXml(data, &result, error))
            return {};
        if (detectedFormat)
            *detectedFormat = PropertyList::Format::Xml;
        return result;
    }
    QVariant result;
    // No scalar list is requested here: the walk builds the result itself, without a libplist
    // tree.
    if (!propertylist::walkBinary(data, nullptr, mapUids, error, &result, singleUseKeys))
        return {};
    if (detectedFormat)
        *detectedFormat = PropertyList::Format::Binary;
    return result;
}

} // namespace

QVariant PropertyList::fromData(const QByteArray& data, ReadOptions options, QVError* error,
                                Format* detectedFormat)
{
    return propertyListFromData(data, options.mapUids, nullptr, error, detectedFormat);
}

QVariant PropertyListSingleUse::fromData(const QByteArray& data,
                                         const QSet<QString>& singleUseKeys, QVError* error)
{
    return propertyListFromData(data, false, &singleUseKeys, error, nullptr);
}

// An empty array means failure, which writeFile() relies on.
QByteArray PropertyList::toData(const QVariant& value, Format format, QVError* error)
{
    if (format == Format::Binary)
        return propertylist::writeBinary(value, error);
    return propertylist::writeXml(value, error);
}

QVariant PropertyList::readFile(const QString& path, QVError* error, Format* detectedFormat)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        propertylist::fail(
            error, FileError,
            QStringLiteral("The file “%1” could not be read: %2").arg(path, file.errorString()));
        return {};
    }
    // Checked before readAll() so that a huge file is not loaded first. The same limit is applied
    // again to the bytes actually read, which matters when a file grows or reports no size.
    if (file.size() > qint64(std::numeric_limits<uint32_t>::max())) {
        propertylist::fail(error, UnsupportedValue,
                           QStringLiteral("The property list is too large."));
        return {};
    }
    const QByteArray data = file.readAll();
    // readAll() has no failure result of its own; a read that broke off shows only in the file's
    // error state.
    if (file.error() != QFileDevice::NoError) {
        propertylist::fail(
            error, FileError,
            QStringLiteral("The file “%1” could not be read: %2").arg(path, file.errorString()));
        return {};
    }
    return fromData(data, error, detectedFormat);
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format,
                             QVError* error)
{
    const QByteArray data = toData(value, format, error);
    // toData() has already set the error, and the target file has not been touched.
    if (data.isEmpty())
        return false;
    QSaveFile file(path);
    // The order counts: commit() runs only after a complete write. If any step fails, the
    // temporary file is discarded and the target stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return propertylist::fail(
            error, FileError,
            QStringLiteral("The file “%1” could not be written: %2").arg(path, file.errorString()));
    return true;
}

} // namespace qv
