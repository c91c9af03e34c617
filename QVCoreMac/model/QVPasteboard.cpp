/*
 * Wraps a value in a versioned binary property list and carries it in Qt MIME data under a type
 * name translated to a MIME type. Reading runs the other way: the bytes are parsed, the version
 * and root are checked in one shared helper, and the root is handed out. Objects that can write
 * themselves fill the MIME data type by type. A MIME data subclass can also hold the original
 * value beside its bytes, so a paste in the same process can skip the parsing. For that, the bytes
 * must be set before the value is kept.
 */
#include "model/QVPasteboard.h"
#include "model/QVPasteboardSingleUse.h"

#include "foundation/PropertyList.h"
#include "foundation/PropertyListSingleUse.h"
#include "foundation/QVError.h"

#include <QtCore/QMimeData>

#include <limits>

namespace {

const QString kVersionPasteboard = QStringLiteral("version");
const QString kRoot = QStringLiteral("root");
// Typed as a 64-bit integer because the reading side compares the version's type with LongLong
// exactly.
constexpr qlonglong kArchiveVersionPasteboard = 1;
const QString kMimePrefix = QStringLiteral("application/x-");
const QString kGenericType = QStringLiteral("public.data");
const QString kGenericMimeType = QStringLiteral("application/octet-stream");

} // namespace

QByteArray QVPasteboard::archivedDataWithRootObject(const QVariant& root, QVError* error)
{
    return qv::PropertyList::toData(QVariantMap{{kVersionPasteboard, kArchiveVersionPasteboard}, {kRoot, root}},
                                    qv::PropertyList::Format::Binary, error);
}

namespace {

// The root of an archive read as `archive` (with the reader's `readError`).
std::optional<QVariant> rootOfArchive(const QVariant& archive, const QVError& readError, QVError* error)
{
    // A failed read and a well-formed list whose top level is not a dictionary get the same error,
    // so callers need not tell them apart.
    if (readError || archive.typeId() != QMetaType::QVariantMap) {
        QVError::set(error, QVPasteboard::errorDomain, QVPasteboard::DamagedArchive,
                     QStringLiteral("The pasteboard content is not an archive of ours"));
        return std::nullopt;
    }
    const QVariantMap map = archive.toMap();
    const QVariant version = map.value(kVersionPasteboard);
    // The type test is strict: a version stored as text or as a real is refused, not converted.
    // The root is tested by key, so its absence is reported instead of passing as an invalid
    // value.
    if (version.typeId() != QMetaType::LongLong || !map.contains(kRoot)) {
        QVError::set(error, QVPasteboard::errorDomain, QVPasteboard::DamagedArchive,
                     QStringLiteral("The pasteboard archive has no version or no content"));
        return std::nullopt;
    }
    // With the current version 1, an archive marked 2 is refused as newer while 1 or lower goes on
    // to the root.
    if (version.toLongLong() > kArchiveVersionPasteboard) {
        QVError::set(error, QVPasteboard::errorDomain, QVPasteboard::NewerArchive,
                     QStringLiteral("The pasteboard archive was written by a newer version"));
        return std::nullopt;
    }
    return map.value(kRoot);
}

} // namespace

std::optional<QVariant> QVPasteboard::unarchivedRootObject(const QByteArray& data, QVError* error)
{
    QVError readError;
    const QVariant archive = qv::PropertyList::fromData(data, &readError);
    return rootOfArchive(archive, readError, error);
}

std::optional<QVariant> QVPasteboardSingleUse::unarchivedRootObject(const QByteArray& data,
                                                                    const QSet<QString>& singleUseKeys,
                                                                    QVError* error)
{
    QVError readError;
    const QVariant archive = qv::PropertyListSingleUse::fromData(data, singleUseKeys, &readError);
    // Data that starts as a binary property list gets its own code and keeps the reader's reason.
    // Other unreadable data falls through to the shared check, which reports DamagedArchive.
    if (readError && data.startsWith("bplist")) {
        QVError::set(error, QVPasteboard::errorDomain, QVPasteboardSingleUse::DamagedList,
                     readError.message());
        return std::nullopt;
    }
    return rootOfArchive(archive, readError, error);
}

QString QVPasteboard::mimeTypeForPasteboardType(const QString& type)
{
    // For example, "com.quorvel.field" becomes "application/x-com.quorvel.field".
    return type == kGenericType ? kGenericMimeType : kMimePrefix + type;
}

QString QVPasteboard::pasteboardTypeForMimeType(const QString& mimeType)
{
    if (mimeType == kGenericMimeType)
        return kGenericType;
    // The size test keeps a bare "application/x-" from counting as a type with an empty name.
    if (mimeType.startsWith(kMimePrefix) && mimeType.size() > kMimePrefix.size())
        return mimeType.mid(kMimePrefix.size());
    return {};
}

void QVPasteboard::setData(QMimeData& mimeData, const QString& type, const QByteArray& data)
{
    mimeData.setData(mimeTypeForPasteboardType(type), data);
}

QByteArray QVPasteboard::data(const QMimeData& mimeData, const QString& type)
{
    return mimeData.data(mimeTypeForPasteboardType(type));
}

bool QVPasteboard::hasType(const QMimeData& mimeData, const QString& type)
{
    return mimeData.hasFormat(mimeTypeForPasteboardType(type));
}

QStringList QVPasteboard::types(const QMimeData& mimeData)
{
    QStringList result;
    for (const QString& format : mimeData.formats())
        if (const QString type = pasteboardTypeForMimeType(format); !type.isEmpty())
            result.append(type);
    return result;
}

void QVPasteboard::writeObjects(QMimeData& mimeData,
                                const QList<const QVPasteboardWriting*>& objects)
{
    for (const QVPasteboardWriting* object : objects) {
        if (!object)
            continue;
        for (const QString& type : object->writableTypesForPasteboard()) {
            // Tested before the content is asked for, so a later object does no work for a type
            // already filled. A type whose content came back empty is not set and stays open to
            // the next object.
            if (hasType(mimeData, type))
                continue;
            if (const QByteArray content = object->pasteboardPropertyListForType(type);
                !content.isEmpty())
                setData(mimeData, type, content);
        }
    }
}

QString QVPasteboard::identifierForType(const QMimeData& mimeData, const QString& type)
{
    if (!hasType(mimeData, type))
        return {};
    const auto root = unarchivedRootObject(data(mimeData, type));
    // The read error is dropped: a damaged archive and a root that is not a string both give an
    // empty identifier.
    return root && root->typeId() == QMetaType::QString ? root->toString() : QString();
}

std::optional<QVariant> QVPasteboard::valueAsRead(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QVariant(value.toLongLong());
    // The signed 64-bit range is the limit: 9223372036854775807 is converted, and one more gives
    // none.
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Larger ones cannot be written at all.
        if (value.toULongLong() > qulonglong(std::numeric_limits<qlonglong>::max()))
            return std::nullopt;
        return QVariant(value.toLongLong());
    case QMetaType::Float:
        return QVariant(value.toDouble());
    // A string list takes this path too and comes out as a QVariantList. One entry without a known
    // reading makes the whole list fail, so a partial list is never returned.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList list;
        const QVariantList entries = value.toList();
        list.reserve(entries.size());
        for (const QVariant& entry : entries) {
            std::optional<QVariant> read = valueAsRead(entry);
            if (!read)
                return std::nullopt;
            list.append(std::move(*read));
        }
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        // Values are replaced inside a local copy of the map, so the caller's value stays as it
        // was even when a later entry fails.
        for (auto it = map.begin(); it != map.end(); ++it) {
            std::optional<QVariant> read = valueAsRead(it.value());
            if (!read)
                return std::nullopt;
            it.value() = std::move(*read);
        }
        return map;
    }
    // Dates end here, and so does an invalid variant.
    default:
        return std::nullopt;
    }
}

void QVPasteboardMimeData::keepValue(const QString& mimeType, const QVariant& value)
{
    // The old value goes first, so that neither early exit below can leave one that belongs to
    // earlier bytes.
    m_kept.remove(mimeType);
    const QByteArray bytes = data(mimeType);
    if (bytes.isEmpty())
        return;
    // The bytes are stored with the value as the mark that keptValue compares against later.
    if (std::optional<QVariant> read = QVPasteboard::valueAsRead(value))
        m_kept.insert(mimeType, {bytes, std::move(*read)});
}

std::optional<QVariant> QVPasteboardMimeData::keptValue(const QMimeData& mimeData, const QString& mimeType)
{
    // Plain QMimeData fails this cast, and the caller then has to read the bytes.
    const auto* own = dynamic_cast<const QVPasteboardMimeData*>(&mimeData);
    if (!own)
        return std::nullopt;
    const auto kept = own->m_kept.constFind(mimeType);
    // Setting new bytes for the type does not clear the kept entry; this comparison is what stops
    // an outdated value from being returned.
    if (kept == own->m_kept.constEnd() || mimeData.data(mimeType) != kept->bytes)
        return std::nullopt;
    return kept->value;
}
