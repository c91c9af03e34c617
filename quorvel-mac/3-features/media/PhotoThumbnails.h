#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QImage>

// The previews of a photo field's photos, without widgets: their cache names, the repair of a
// value listing a name twice, and making a preview from stored bytes (any thread).
namespace PhotoThumbnails {

inline constexpr int kPreviewSide = 400;

// The cache name of a photo's preview: its digest, then its type's usual extension ("jpg"
// when the type has none).
QString thumbnailName(const QString& digest, const QString& mimeType);

// Drops the second of two entries of one name: the later one when the first has a digest,
// else the first. Whether anything was dropped.
bool removeDuplicateNames(QVariantList& entries);

// The entries a photo row shows of a field's stored entries: those that name a photo, each
// name once (as removeDuplicateNames leaves them). Only the user's next edit of the field
// stores the list so repaired; showing it stores nothing.
QVariantList shownEntries(const QVariantList& stored);

struct Preview
{
    QByteArray data;   // encoded preview; empty when the bytes are no picture
    QString name;      // the cache name it is kept under (a PNG's name ends in ".png")
    QSize fullSize;    // the photo's own size, from its header
};
// A preview of at most 400 pixels on the longer side, decoded at that size (the full-size
// picture is never held): JPEG for a ".jpg"/".jpeg" name, else PNG under a ".png" name.
// Safe on any thread.
Preview makePreview(const QByteArray& content, const QString& thumbnailName);

// A PNG preview that fits `box` (decoded at that size; smaller pictures keep their size),
// kept under `name` as given. Safe on any thread.
Preview makePngPreviewFitting(const QByteArray& content, const QSize& box, const QString& name);

// The media strip's preview of stored picture bytes: decoded at most kPreviewSide pixels on the
// longer side and turned as the picture's orientation says; null when the bytes are no picture.
QImage readStripPreview(const QByteArray& content);
// `image` encoded in the format the cache name says: JPEG when it ends in ".jpg" or ".jpeg",
// else PNG.
QByteArray encodedForCacheName(const QImage& image, const QString& thumbnailName);

} // namespace PhotoThumbnails
