#include "media/PhotoCacheEviction.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"

#include <QtCore/QSet>

namespace PhotoCacheEviction {

QStringList cacheKeys(const QVariant& entry, const QVFormEntry& record)
{
    const QString name = QVPhotoStorage::entryName(entry);
    QString digest = entry.toMap().value(QStringLiteral("digest")).toString();
    if (digest.isEmpty() && !name.isEmpty())
        digest = record.attachmentDigest(name);
    QStringList keys;
    for (const QString& key : {digest, name})
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    return keys;
}

void forgetCachedPictures(QVDatabaseDocument& document, const QVFormEntry& record, const QStringList& keys)
{
    QSet<QString> kept;
    for (const QString& name : record.attachmentNames()) {
        kept.insert(name);
        kept.insert(record.attachmentDigest(name));
    }
    for (const QString& key : keys)
        if (!kept.contains(key))
            document.deleteThumbnailsOfImage(key);
}

} // namespace PhotoCacheEviction
