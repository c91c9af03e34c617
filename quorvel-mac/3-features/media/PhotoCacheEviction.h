#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariant>

class QVDatabaseDocument;
class QVFormEntry;

// The cached pictures of deleted photos. The views keep a photo's preview and thumbnail under
// its content's digest (entries that lack one, and the sub-grids, under its file name), in a
// cache folder that outlives the session; a deletion that looked them up by file name alone
// left the digest's files there for good.
namespace PhotoCacheEviction {

// What the cached pictures of `entry` (a photo entry or a plain name) are kept under: its
// digest, else its attachment's (so ask before the attachment goes), and its file name.
QStringList cacheKeys(const QVariant& entry, const QVFormEntry& record);

// Once the deleted photos' attachments are gone: removes the previews and thumbnails kept
// under `keys`, except those of content (or a name) an attachment of the record still has,
// which the photo sharing it goes on showing.
void forgetCachedPictures(QVDatabaseDocument& document, const QVFormEntry& record, const QStringList& keys);

} // namespace PhotoCacheEviction
