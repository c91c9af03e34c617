/*
 * Keeps the thumbnails of a document's pictures, as files in one caches folder or, for an
 * encrypted document, in a map in memory. Both stores use the same key, a prefix for the thumbnail
 * type followed by the image's name. Reading and deleting by record first work that name out from
 * the field's value, while saving and deleting by image are given it. In memory, the map, the list
 * of names in saving order and the byte total describe the same entries, so they change together
 * under m_thumbnailsLock.
 */
#include "base/QVDatabaseDocument.h"

#include "docstore/model/Model.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <algorithm>

namespace {

const QString kPhoto = QStringLiteral("photo");
const QString kDraw = QStringLiteral("draw");
const QString kSignature = QStringLiteral("signature");

// 64 MiB, or 67,108,864 bytes, counted over the picture data alone and for each document
// separately.
constexpr qint64 kMemoryThumbnailBudget = 64 * 1024 * 1024;

// A photo entry can name its image by digest and by filename. The purpose decides which one
// imageName() takes, and whether it gives a name at all.
enum class Purpose
{
    Reading,
    Deleting
};

// Strictly strings: a number or a byte array gives an empty name instead of being converted into
// one that belongs to no image.
QString textOrEmpty(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The first list value of a row dictionary (its "v" entry under "0").
QVariant firstListValue(const QVariantMap& row)
{
    return row.value(QStringLiteral("v")).toMap().value(QStringLiteral("0"));
}

// Null when the variant holds no model, or a model that is not a form entry; imageName() then
// tries the record as a row dictionary.
std::shared_ptr<QVFormEntry> recordModel(const QVariant& record)
{
    if (!record.canConvert<docstore::ModelPtr>())
        return nullptr;
    return std::dynamic_pointer_cast<QVFormEntry>(record.value<docstore::ModelPtr>());
}

// Which image a thumbnail belongs to, by the field's type.
QString imageName(const QVariant& record, const std::shared_ptr<QVField>& field,
                  const QString& givenName, Purpose purpose)
{
    // A null field leaves the type empty and ends at the last return with the given name. The
    // branches between can use the field unchecked, because a type that matched means there is
    // one.
    const QString type = field ? field->fieldType() : QString();
    const auto model = recordModel(record);
    const bool isRow = !model && record.typeId() == QMetaType::QVariantMap;
    if (type == kPhoto) {
        // A name from the caller wins for photos; for drawings and signatures it is ignored and
        // the record decides.
        if (!givenName.isEmpty())
            return givenName;
        QVariant first;
        if (model) {
            // A photo field holds a list, and only its first entry counts: "a.jpg" followed by
            // "b.jpg" gives "a.jpg". A value that is no list, or an empty one, has no image.
            const QVariant value = model->values().value(field->documentID());
            if (value.typeId() != QMetaType::QVariantList || value.toList().isEmpty())
                return {};
            first = value.toList().constFirst();
            // For an entry with the digest "x1" and the filename "a.jpg", reading gives "x1" and
            // deleting gives "a.jpg". Neither falls back to the other here.
            if (first.typeId() == QMetaType::QVariantMap) {
                const QVariantMap entry = first.toMap();
                return textOrEmpty(entry.value(purpose == Purpose::Reading
                                                   ? QStringLiteral("digest")
                                                   : QStringLiteral("filename")));
            }
            return textOrEmpty(first);
        }
        if (isRow) {
            first = firstListValue(record.toMap());
            if (first.typeId() == QMetaType::QVariantMap) {
                // An empty name makes deleteThumbnailForRecord() return without touching anything.
                if (purpose == Purpose::Deleting)
                    return {};
                const QVariantMap entry = first.toMap();
                const QString digest = textOrEmpty(entry.value(QStringLiteral("digest")));
                // Unlike a model's entry, a row's entry without a digest is read by its filename.
                return digest.isEmpty() ? textOrEmpty(entry.value(QStringLiteral("filename")))
                                        : digest;
            }
            return textOrEmpty(first);
        }
        return {};
    }
    if (type == kDraw || type == kSignature) {
        if (model)
            return textOrEmpty(model->values().value(field->documentID()));
        if (isRow)
            return textOrEmpty(firstListValue(record.toMap()));
        // A signature may also be passed as the bare text of its name, but only for reading.
        if (type == kSignature && purpose == Purpose::Reading)
            return textOrEmpty(record);
        return {};
    }
    return givenName;
}

} // namespace

QString QVDatabaseDocument::thumbnailsFolderPath()
{
    return QDir(QVConstants::cachesFolderURL().toLocalFile()).filePath(QStringLiteral("qv-thumbs"));
}

// Type 1 and any unlisted number share the "prev-" prefix. The name "ab/c=" with type 0 becomes
// "thumb-ab_c=". Saving, reading and deleting all build their key here, so a change to the scheme
// leaves files already cached out of reach.
QString QVDatabaseDocument::thumbnailFileName(const QString& photoName, int thumbnailType)
{
    QString prefix;
    switch (thumbnailType) {
    case 0:
        prefix = QStringLiteral("thumb-");
        break;
    case 2:
        prefix = QStringLiteral("grid-");
        break;
    case 3:
        prefix = QStringLiteral("mini-");
        break;
    default:
        prefix = QStringLiteral("prev-");
        break;
    }
    // Digests are Base64 and may hold "/"; with the prefix in front the name stays one file
    // directly in the folder.
    return prefix + QString(photoName).replace(QLatin1Char('/'), QLatin1Char('_'));
}

// An encrypted store's pictures must not leave it in plain text, so its thumbnails live in
// memory for the session: reading a missing one just makes it again.
static bool keepsThumbnailsInMemory(const QVDatabaseDocument& document)
{
    // Any one of the three signs is enough: the store's encryption, a key held by the document, or
    // the setting.
    if (document.isDatabaseEncrypted() || !document.encryptionKey().isEmpty())
        return true;
    const auto defaults = document.documentDefaults();
    return defaults && defaults->boolForKey(QStringLiteral("encrypted"));
}

QVariantMap QVDatabaseDocument::thumbnailDataForRecord(const QVariant& record,
                                                       const std::shared_ptr<QVField>& field,
                                                       const QString& photoName,
                                                       int thumbnailType) const
{
    const QString name = imageName(record, field, photoName, Purpose::Reading);
    if (name.isEmpty())
        return {};
    const QString fileName = thumbnailFileName(name, thumbnailType);
    const QString path = QDir(thumbnailsFolderPath()).filePath(fileName);
    if (keepsThumbnailsInMemory(*this)) {
        std::lock_guard lock(m_thumbnailsLock);
        const auto it = m_memoryThumbnails.constFind(fileName);
        if (it == m_memoryThumbnails.constEnd())
            return {};
        // The URL only says where the file would be; nothing is written there for an in-memory
        // thumbnail, so the picture has to come from the data. The byte array shares its contents
        // by reference count and stays valid if the entry is dropped later.
        return {{QStringLiteral("data"), it.value()},
                {QStringLiteral("url"), QUrl::fromLocalFile(path)}};
    }
    QFile file(path);
    // Read whole at once: lists read a small file for every row they show.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return {{QStringLiteral("data"), file.readAll()},
            {QStringLiteral("url"), QUrl::fromLocalFile(path)}};
}

// In-memory thumbnails have no file to point to, so the answer is empty even when the picture is
// held.
QUrl QVDatabaseDocument::cachedThumbnailFileURL(const QString& photoName, int thumbnailType) const
{
    if (photoName.isEmpty() || keepsThumbnailsInMemory(*this))
        return {};
    const QString path = QDir(thumbnailsFolderPath()).filePath(thumbnailFileName(photoName, thumbnailType));
    return QFileInfo::exists(path) ? QUrl::fromLocalFile(path) : QUrl();
}

// Null data deletes the thumbnail; data that is empty but not null is stored. The URL returned is
// the thumbnail's place, also after a deletion or for one held in memory.
QUrl QVDatabaseDocument::saveThumbnailData(const QByteArray& data, const QString& photoName,
                                           int thumbnailType)
{
    if (photoName.isEmpty())
        return {};
    const QString fileName = thumbnailFileName(photoName, thumbnailType);
    const QString folder = thumbnailsFolderPath();
    const QString path = QDir(folder).filePath(fileName);
    if (keepsThumbnailsInMemory(*this)) {
        std::lock_guard lock(m_thumbnailsLock);
        if (const auto it = m_memoryThumbnails.constFind(fileName);
            it != m_memoryThumbnails.constEnd()) {
            // The old entry leaves all three records before the new one goes in, so its bytes are
            // not counted twice and its name moves to the end of the order. The size is read first
            // because erasing invalidates the iterator.
            m_memoryThumbnailBytes -= it.value().size();
            m_memoryThumbnails.erase(it);
            m_memoryThumbnailOrder.removeOne(fileName);
        }
        if (!data.isNull()) {
            m_memoryThumbnails.insert(fileName, data);
            m_memoryThumbnailOrder.append(fileName);
            m_memoryThumbnailBytes += data.size();
            // Readers make a dropped thumbnail again, so a large document cannot fill memory.
            while (m_memoryThumbnailBytes > kMemoryThumbnailBudget &&
                   m_memoryThumbnailOrder.size() > 1) {
                // Oldest means saved longest ago; reading does not renew an entry. With 40 MiB
                // saved and then 30 MiB, the total of 70 exceeds 64, so the first goes and 30
                // remain. The last entry is kept even if it alone is over the budget.
                const QString oldest = m_memoryThumbnailOrder.takeFirst();
                m_memoryThumbnailBytes -= m_memoryThumbnails.take(oldest).size();
            }
        }
        return QUrl::fromLocalFile(path);
    }
    QDir().mkpath(folder);
    if (data.isNull()) {
        QFile::remove(path);
    } else {
        // Another thread may write the same thumbnail: each replaces the whole file.
        QSaveFile file(path);
        // Without the commit, QSaveFile discards its temporary file, so a failed or short write
        // leaves the previous thumbnail in place.
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
            file.commit();
    }
    return QUrl::fromLocalFile(path);
}

// Removes a single type of thumbnail. A file that is already gone is no error.
void QVDatabaseDocument::deleteThumbnailForRecord(const QVariant& record,
                                                  const std::shared_ptr<QVField>& field,
                                                  const QString& photoName, int thumbnailType)
{
    const QString name = imageName(record, field, photoName, Purpose::Deleting);
    if (name.isEmpty())
        return;
    const QString fileName = thumbnailFileName(name, thumbnailType);
    if (keepsThumbnailsInMemory(*this)) {
        std::lock_guard lock(m_thumbnailsLock);
        if (m_memoryThumbnails.contains(fileName)) {
            m_memoryThumbnailBytes -= m_memoryThumbnails.take(fileName).size();
            m_memoryThumbnailOrder.removeOne(fileName);
        }
        return;
    }
    QFile::remove(QDir(thumbnailsFolderPath()).filePath(fileName));
}

namespace {

// Whether `fileName` is the cached picture `base` itself or `base` with one extension added.
bool isCachedVariant(const QString& fileName, const QString& base)
{
    // For the base "thumb-cat", the names "thumb-cat" and "thumb-cat.png" match, but
    // "thumb-cat2.png" does not, so an image whose name merely begins the same keeps its files.
    if (!fileName.startsWith(base))
        return false;
    const QStringView rest = QStringView(fileName).mid(base.size());
    if (rest.isEmpty())
        return true;
    if (rest.size() < 2 || rest.front() != u'.')
        return false;
    // A second dot fails this test, which is what limits the match to one extension:
    // "thumb-cat.tar.gz" is refused.
    for (const QChar c : rest.mid(1))
        if (!c.isLetterOrNumber())
            return false;
    return true;
}

} // namespace

void QVDatabaseDocument::deleteThumbnailsOfImage(const QString& imageName)
{
    if (imageName.isEmpty())
        return;
    // Types 0 and 1 give the "thumb-" and "prev-" names.
    const QStringList bases{thumbnailFileName(imageName, 0), thumbnailFileName(imageName, 1)};
    const auto matches = [&bases](const QString& fileName) {
        return std::any_of(bases.cbegin(), bases.cend(),
                           [&fileName](const QString& base) { return isCachedVariant(fileName, base); });
    };
    if (keepsThumbnailsInMemory(*this)) {
        std::lock_guard lock(m_thumbnailsLock);
        for (auto it = m_memoryThumbnails.begin(); it != m_memoryThumbnails.end();) {
            if (matches(it.key())) {
                m_memoryThumbnailBytes -= it.value().size();
                // The name must leave the order before the erase, which destroys the key it is
                // read from.
                m_memoryThumbnailOrder.removeOne(it.key());
                it = m_memoryThumbnails.erase(it);
            } else {
                ++it;
            }
        }
        return;
    }
    // The folder is shared by every document: only this image's files go. The listing is
    // narrowed by the names' beginnings, up to a character that would act as a wildcard.
    QStringList filters;
    for (const QString& base : bases) {
        const auto wildcard = std::find_if(base.cbegin(), base.cend(), [](QChar c) {
            return c == u'*' || c == u'?' || c == u'[';
        });
        // A base "prev-a[1]" becomes the filter "prev-a*". That may list too many files but misses
        // none of this image's, and matches() below makes the exact choice.
        filters.append(base.left(wildcard - base.cbegin()) + u'*');
    }
    QDir folder(thumbnailsFolderPath());
    for (const QString& fileName : folder.entryList(filters, QDir::Files | QDir::Hidden))
        if (matches(fileName))
            QFile::remove(folder.filePath(fileName));
}
