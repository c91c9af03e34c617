#include "model/QVPasteboard.h"

#include "foundation/PropertyList.h"
#include "foundation/QVError.h"

#include <QtCore/QMimeData>

namespace {

const QString kVersionPasteboard = QStringLiteral("version");
const QString kRoot = QStringLiteral("root");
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

std::optional<QVariant> QVPasteboard::unarchivedRootObject(const QByteArray& data, QVError* error)
{
    QVError readError;
    const QVariant archive = qv::PropertyList::fromData(data, &readError);
    if (readError || archive.typeId() != QMetaType::QVariantMap) {
        QVError::set(error, errorDomain, DamagedArchive,
                     QStringLiteral("The pasteboard content is not an archive of ours"));
        return std::nullopt;
    }
    const QVariantMap map = archive.toMap();
    const QVariant version = map.value(kVersionPasteboard);
    if (version.typeId() != QMetaType::LongLong || !map.contains(kRoot)) {
        QVError::set(error, errorDomain, DamagedArchive,
                     QStringLiteral("The pasteboard archive has no version or no content"));
        return std::nullopt;
    }
    if (version.toLongLong() > kArchiveVersionPasteboard) {
        QVError::set(error, errorDomain, NewerArchive,
                     QStringLiteral("The pasteboard archive was written by a newer version"));
        return std::nullopt;
    }
    return map.value(kRoot);
}

QString QVPasteboard::mimeTypeForPasteboardType(const QString& type)
{
    return type == kGenericType ? kGenericMimeType : kMimePrefix + type;
}

QString QVPasteboard::pasteboardTypeForMimeType(const QString& mimeType)
{
    if (mimeType == kGenericMimeType)
        return kGenericType;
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
    return root && root->typeId() == QMetaType::QString ? root->toString() : QString();
}
