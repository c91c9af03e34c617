/*
 * Names and creates preview pictures for photos, and removes duplicate names from a list of photo
 * entries. Both preview functions decode through one helper, which takes the full size from the
 * picture's header and shrinks the picture while reading, then encode the result into the
 * preview's data. When decoding fails, the preview comes back with its name but with empty data.
 */
#include "media/PhotoThumbnails.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtGui/QImageReader>

#include <algorithm>
#include <functional>

namespace PhotoThumbnails {

QString thumbnailName(const QString& digest, const QString& mimeType)
{
    // "image/png" gives the digest plus ".png"; an empty or unknown type falls back to ".jpg".
    QString suffix = mimeType.isEmpty() ? QString() : QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
    if (suffix.isEmpty())
        suffix = QStringLiteral("jpg");
    return digest + u'.' + suffix;
}

bool removeDuplicateNames(QVariantList& entries)
{
    // Positions are only collected during the scan, so the indexes stay valid until it ends.
    QList<qsizetype> doomed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        const QString name = entries.at(i).toMap().value(QStringLiteral("filename")).toString();
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype j = 0; j < entries.size(); ++j) {
            if (entries.at(j).typeId() != QMetaType::QVariantMap ||
                entries.at(j).toMap().value(QStringLiteral("filename")).toString() != name)
                continue;
            if (first < 0)
                first = j;
            last = j;
        }
        if (first == last)
            continue;
        const bool firstHasDigest = !entries.at(first).toMap().value(QStringLiteral("digest")).toString().isEmpty();
        // The first entry stays if it has a digest; otherwise it goes, even when the last has none
        // either. Each pass over the same name picks the same position, so one call removes at
        // most one entry per name: of three, two remain.
        const qsizetype drop = firstHasDigest ? last : first;
        if (!doomed.contains(drop))
            doomed.append(drop);
    }
    if (doomed.isEmpty())
        return false;
    // Highest position first, because a removal shifts everything behind it: with 1 and 3 doomed,
    // removing 1 first would move the other to 2.
    std::sort(doomed.begin(), doomed.end(), std::greater<>());
    for (const qsizetype index : doomed)
        entries.removeAt(index);
    return true;
}

namespace {

// Reads the picture scaled to fit `box` when it is larger; the full size from the header.
QImage photoThumbnailsRead(const QByteArray& content, const QSize& box, QSize* fullSize)
{
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    // This bit is also set in the 270-degree turn and in the mirrored quarter turns, so one test
    // covers every case where width and height swap.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned)
        size.transpose();
    *fullSize = size;
    // The reader scales before it turns: fit the box as the picture will stand.
    if (size.width() > box.width() || size.height() > box.height()) {
        // A 4000 by 3000 picture that is turned stands as 3000 by 4000; in a box of 300 by 300 it
        // becomes 225 by 300, handed to the reader as 300 by 225. The lower bound matters for thin
        // strips: 5000 by 2 would otherwise shrink to a height of 0.
        QSize scaled = size.scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1});
        if (turned)
            scaled.transpose();
        reader.setScaledSize(scaled);
    }
    return reader.read();
}

} // namespace

Preview makePreview(const QByteArray& content, const QString& thumbnailName)
{
    Preview preview;
    preview.name = thumbnailName;
    const QImage image = photoThumbnailsRead(content, {kPreviewSide, kPreviewSide}, &preview.fullSize);
    if (image.isNull())
        return preview;
    const QString suffix = QFileInfo(thumbnailName).suffix().toLower();
    const bool jpeg = suffix == u"jpg" || suffix == u"jpeg";
    // The name has to match the format written below: "a.webp" is saved as PNG and renamed
    // "a.png", while "a.JPG" keeps its name and is saved as JPEG.
    if (!jpeg && suffix != u"png")
        preview.name = thumbnailName.left(thumbnailName.size() - suffix.size()) + QStringLiteral("png");
    QBuffer out(&preview.data);
    out.open(QIODevice::WriteOnly);
    image.save(&out, jpeg ? "JPEG" : "PNG");
    return preview;
}

// Writes PNG whatever the suffix of the name, which is kept unchanged, unlike in makePreview().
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

} // namespace PhotoThumbnails
