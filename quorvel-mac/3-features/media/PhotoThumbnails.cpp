/*
 * Turns stored photo bytes into small encoded previews and tidies the lists of photo entries they
 * are shown for. Both makers of a Preview go through one reader, which takes the size from the
 * picture's header, decodes at the target size and reports the full size; the result is then
 * encoded in memory. In makePreview and encodedForCacheName the ending of the cache name picks the
 * format, so name and data have to stay in step. Apart from a locked table of file suffixes,
 * nothing is kept between calls.
 */
#include "media/PhotoThumbnails.h"

#include "model/QVPhotoStorage.h"
#include "utilities/ImageScaling.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeDatabase>
#include <QtCore/QMutex>
#include <QtGui/QImageReader>

#include <algorithm>
#include <functional>

namespace PhotoThumbnails {

QString thumbnailName(const QString& digest, const QString& mimeType)
{
    // Rows ask once per photo: the few types in use are remembered.
    static QMutex suffixesLock;
    static QHash<QString, QString> suffixes;
    QString suffix;
    if (!mimeType.isEmpty()) {
        // Held until the suffix is copied out, because an insert from another thread could
        // invalidate the iterator.
        const QMutexLocker locker(&suffixesLock);
        auto it = suffixes.constFind(mimeType);
        if (it == suffixes.constEnd())
            it = suffixes.insert(mimeType, QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix());
        suffix = it.value();
    }
    // A type the database does not know is remembered with an empty suffix, so it is looked up
    // once and still ends here: digest "ab" gives "ab.jpg".
    if (suffix.isEmpty())
        suffix = QStringLiteral("jpg");
    return digest + u'.' + suffix;
}

bool removeDuplicateNames(QVariantList& entries)
{
    // First and last place of each name, in one pass: values can list thousands of photos.
    QHash<QString, QPair<qsizetype, qsizetype>> places;
    QList<QString> names(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Entries that are no map get no place in the hash, so they are never dropped.
        if (entries.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        names[i] = entries.at(i).toMap().value(QStringLiteral("filename")).toString();
        auto it = places.find(names[i]);
        if (it == places.end())
            places.insert(names[i], {i, i});
        else
            it->second = i;
    }
    QList<qsizetype> doomed;
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        const auto [first, last] = it.value();
        if (first == last)
            continue;
        // For the names a, b, a the places of a are 0 and 2: index 2 goes when entry 0 has a
        // digest, index 0 when it has none.
        const bool firstHasDigest = !entries.at(first).toMap().value(QStringLiteral("digest")).toString().isEmpty();
        doomed.append(firstHasDigest ? last : first);
    }
    if (doomed.isEmpty())
        return false;
    // The hash yields its indexes in no set order. Removing from the highest down keeps the others
    // valid: with 1 and 4, taking 1 first would move the entry at 4 to 3.
    std::sort(doomed.begin(), doomed.end(), std::greater<>());
    for (const qsizetype index : doomed)
        entries.removeAt(index);
    return true;
}

QVariantList shownEntries(const QVariantList& stored)
{
    QVariantList shown;
    // Only entries that name a photo: a value of another kind shows as no photos.
    for (const QVariant& entry : stored)
        if (!QVPhotoStorage::entryName(entry).isEmpty())
            shown.append(entry);
    removeDuplicateNames(shown);
    return shown;
}

namespace {

// Reads the picture scaled to fit `box` when it is larger; the full size from the header.
QImage photoThumbnailsRead(const QByteArray& content, const QSize& box, QSize* fullSize)
{
    // The buffer reads this array through a pointer, so the array is declared first and outlives
    // both buffer and reader.
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    // Every quarter turn carries this bit, the 270 degree and mirrored ones too, so one test tells
    // whether width and height swap.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned)
        size.transpose();
    *fullSize = size;
    // The reader scales before it turns: fit the box as the picture will stand.
    QSize scaled;
    if (size.width() > box.width() || size.height() > box.height()) {
        // A very flat picture would round to nothing: 8000x10 in a 400 box gives 400x0, raised
        // here to 400x1.
        scaled = size.scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1});
        // Stored as 4000x3000 and turned, a photo counts as 3000x4000, fits a 400 box as 300x400,
        // and is asked of the reader as 400x300.
        if (turned)
            scaled.transpose();
    }
    return ImageScaling::readScaled(reader, scaled);
}

} // namespace

Preview makePreview(const QByteArray& content, const QString& thumbnailName)
{
    Preview preview;
    preview.name = thumbnailName;
    // The full size is set before any pixels are decoded, so a picture with a readable header but
    // broken content still reports its size, with empty data.
    const QImage image = photoThumbnailsRead(content, {kPreviewSide, kPreviewSide}, &preview.fullSize);
    if (image.isNull())
        return preview;
    const QString suffix = QFileInfo(thumbnailName).suffix().toLower();
    const bool jpeg = suffix == u"jpg" || suffix == u"jpeg";
    // Other types are encoded as PNG, and the name follows: "ab.heic" becomes "ab.png".
    if (!jpeg && suffix != u"png")
        preview.name = thumbnailName.left(thumbnailName.size() - suffix.size()) + QStringLiteral("png");
    QBuffer out(&preview.data);
    out.open(QIODevice::WriteOnly);
    image.save(&out, jpeg ? "JPEG" : "PNG");
    return preview;
}

Preview makePngPreviewFitting(const QByteArray& content, const QSize& box, const QString& name)
{
    Preview preview;
    preview.name = name;
    const QImage image = photoThumbnailsRead(content, box, &preview.fullSize);
    if (image.isNull())
        return preview;
    QBuffer out(&preview.data);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return preview;
}

QImage readStripPreview(const QByteArray& content)
{
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An unreadable size is -1x-1, fails both tests and is left to read(). The box is square, so
    // the longer side comes to 400 whether or not a turn follows.
    if (size.width() > kPreviewSide || size.height() > kPreviewSide)
        return ImageScaling::readScaled(
            reader, size.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio));
    return reader.read();
}

// A null image cannot be saved, so it gives an empty array.
QByteArray encodedForCacheName(const QImage& image, const QString& thumbnailName)
{
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    const bool jpeg = thumbnailName.endsWith(QStringLiteral(".jpg")) ||
                      thumbnailName.endsWith(QStringLiteral(".jpeg"));
    image.save(&out, jpeg ? "JPEG" : "PNG");
    return encoded;
}

} // namespace PhotoThumbnails
