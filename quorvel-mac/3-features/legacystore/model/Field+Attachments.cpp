/*
 * Names, creates, lists and deletes the folders on disk that hold a field's attached files. Folder
 * names come from stored keys, so creating, listing and deleting first resolve the path with
 * legacyConfinedPath() and give up when it leads outside its root. A listing returns at once with
 * theme icons, while thumbnails are decoded on the global queue and put into the same entries
 * later on the main queue. A counter shared by the process lets a caller wait for that decoding.
 */
#include "legacystore/model/Field.h"

#include "legacystore/model/FieldValue.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/AsyncFileDeleter.h"

#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "utilities/ImageScaling.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtGui/QIcon>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace legacy {

namespace {

// `pending` counts the thumbnail jobs queued or running and is touched only under `mutex`; `done`
// is signalled when it falls to 0.
struct LegacyAttachmentThumbnails
{
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};

LegacyAttachmentThumbnails& legacyAttachmentThumbnails()
{
    static LegacyAttachmentThumbnails thumbnails;
    return thumbnails;
}

// The record's folder below "Share/Attachments", keys and links resolved; escapesRoot when
// stored keys or links lead outside it.
LegacyConfinedPath legacyAttachmentsRecordFolder(const QString& fieldKey, const QString& recordKey)
{
    const QString root = QDir::cleanPath(QVConstants::applicationSupportFolderPath() + u'/' +
                                         QStringLiteral("Share/Attachments"));
    // An empty key would name a wider folder: field "F1" with no record key gives "F1/", the
    // folder of all the field's records. Reporting it as an escape makes the callers refuse it.
    if (fieldKey.isEmpty() || recordKey.isEmpty())
        return {QString(), true};
    return legacyConfinedPath(root, fieldKey + u'/' + recordKey);
}

// Not every file system records a birth time, so the time of the last metadata change and then of
// the last content change stand in for it.
QDateTime legacyAttachmentCreated(const QFileInfo& info)
{
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.metadataChangeTime();
    if (!created.isValid())
        created = info.lastModified();
    return created;
}

// A thumbnail of at most 48 x 48 of an image file, made on the global queue and put into the
// entry on the main queue; files that are no image keep their icon.
void legacyAttachmentStartThumbnail(const std::shared_ptr<QVariantMap>& entry, const QString& path)
{
    auto& thumbnails = legacyAttachmentThumbnails();
    {
        // Counted on the calling thread before the job is queued, so a wait that starts right
        // after a listing cannot miss it.
        std::lock_guard lock(thumbnails.mutex);
        ++thumbnails.pending;
    }
    qv::DispatchQueue::global().async([entry, path] {
        QImageReader reader(path);
        QImage image;
        if (reader.canRead())
            image = ImageScaling::readFitting(reader, QSize(48, 48));
        if (!image.isNull()) {
            // A QPixmap belongs to the GUI thread, so the worker hands over a QImage and the
            // conversion happens on the main queue. The captured pointer keeps the entry alive
            // even if the caller has dropped the list.
            qv::DispatchQueue::main().async([entry, image] {
                entry->insert(QStringLiteral("icon"), QVariant::fromValue(QIcon(QPixmap::fromImage(image))));
            });
        }
        auto& thumbnails = legacyAttachmentThumbnails();
        std::lock_guard lock(thumbnails.mutex);
        // Reached for unreadable files too, otherwise a waiter would never wake. The icon has only
        // been posted by now, not necessarily inserted.
        if (--thumbnails.pending == 0)
            thumbnails.done.notify_all();
    });
}

} // namespace

QString Field::fileAttachmentsFolderPathForFormEntry(const std::shared_ptr<FormEntry>& record) const
{
    if (!record)
        return {};
    // Named by stored keys: a folder they would place outside "Share/Attachments" is none.
    const auto folder = legacyAttachmentsRecordFolder(primaryKey(), record->primaryKey());
    return folder.escapesRoot ? QString() : folder.path;
}

QUrl Field::fileAttachmentsFolderURLForFormEntry(const std::shared_ptr<FormEntry>& record) const
{
    const QString path = fileAttachmentsFolderPathForFormEntry(record);
    // The closing slash marks the URL as a folder, so resolving "a.png" against it gives a path
    // inside the folder and not beside it.
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path + u'/');
}

// Built from "fld-" and the compact key, not from the primary key; listing and creating in this
// code do not use this path.
QString Field::fileAttachmentsFolderPathKey() const
{
    return QDir::cleanPath(QVConstants::attachmentsFolderPath() + u'/' + QStringLiteral("fld-") +
                           compactPrimaryKey());
}

QString Field::fileAttachmentsFolderPathKeyForFormEntry(const std::shared_ptr<FormEntry>& record) const
{
    if (!record)
        return {};
    return fileAttachmentsFolderPathKey() + u'/' + QStringLiteral("rec-") + record->compactPrimaryKey();
}

bool Field::createFileAttachmentsFolderForFormEntry(const std::shared_ptr<FormEntry>& record) const
{
    if (!record)
        return false;
    const auto folder = legacyAttachmentsRecordFolder(primaryKey(), record->primaryKey());
    if (folder.escapesRoot || folder.path.isEmpty()) {
        qInfo().noquote() << "field" << primaryKey() << "and record" << record->primaryKey()
                             << "name a folder outside the attachments; none is made";
        return false;
    }
    // An existing folder counts as success, but a plain file in its place gives false. Otherwise
    // mkpath also makes the missing parent folders.
    if (QFileInfo::exists(folder.path))
        return QFileInfo(folder.path).isDir();
    return QDir().mkpath(folder.path);
}

QList<std::shared_ptr<QVariantMap>>
Field::attachmentFilesForFormEntry(const std::shared_ptr<FormEntry>& record) const
{
    QList<std::shared_ptr<QVariantMap>> files;
    if (!record)
        return files;
    const auto folder = legacyAttachmentsRecordFolder(primaryKey(), record->primaryKey());
    if (folder.escapesRoot || folder.path.isEmpty())
        return files;
    // QDir::System brings in broken links and special files; hidden files stay out because
    // QDir::Hidden is not given. A missing folder gives an empty list.
    const QFileInfoList items =
        QDir(folder.path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    QMimeDatabase mimeTypes;
    QList<QPair<QDateTime, std::shared_ptr<QVariantMap>>> dated;
    for (const QFileInfo& item : items) {
        // A link inside the folder must not lead a listing out of it.
        if (legacyConfinedPath(folder.path, item.fileName()).escapesRoot)
            continue;
        const QString path = item.absoluteFilePath();
        const QDateTime created = legacyAttachmentCreated(item);
        const QMimeType mime = mimeTypes.mimeTypeForFile(item);
        QIcon icon = QIcon::fromTheme(mime.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(mime.genericIconName());
        auto entry = std::make_shared<QVariantMap>();
        entry->insert(QStringLiteral("fileURL"), QUrl::fromLocalFile(path));
        entry->insert(QStringLiteral("filename"), item.fileName());
        entry->insert(QStringLiteral("creationDate"), created);
        entry->insert(QStringLiteral("icon"), QVariant::fromValue(icon));
        // The entry is still being filled below while the job runs. On the main thread this cannot
        // collide with the icon's insertion, which has to wait for the main queue.
        if (item.isFile())
            legacyAttachmentStartThumbnail(entry, path);
        entry->insert(QStringLiteral("kind"), Utilities::descriptionForFileAtPath(path));
        entry->insert(QStringLiteral("filesize"), Utilities::stringFromFileSize(quint64(item.size())));
        dated.append({created, entry});
    }
    // Newest first, and the stable sort keeps name order for equal times: a at 10:00, b and c at
    // 10:05 come out as b, c, a.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& item : std::as_const(dated))
        files.append(item.second);
    return files;
}

// Blocks until the jobs of all fields are decoded. The finished icons appear in the entries only
// once the main queue has run.
void Field::waitForPendingAttachmentThumbnails()
{
    auto& thumbnails = legacyAttachmentThumbnails();
    std::unique_lock lock(thumbnails.mutex);
    thumbnails.done.wait(lock, [&] { return thumbnails.pending == 0; });
}

QString Field::fileAttachmentsFolderPath() const
{
    return QDir::cleanPath(QVConstants::attachmentsFolderPath() + u'/' + primaryKey());
}

void Field::deleteFileAttachmentsFolderPath()
{
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    if (defaults.boolForKey(QStringLiteral("icloud-enabled")) &&
        defaults.stringForKey(QStringLiteral("cloud-service")) == u"dropbox")
        return;
    // Without a key the path below would be the attachments folder itself, shared by all fields.
    if (primaryKey().isEmpty())
        return;
    // The folder is named by a stored key: it must stay inside the attachments folder.
    const auto folder = legacyConfinedPath(QVConstants::attachmentsFolderPath(), primaryKey());
    // A key such as "." does not leave the root but resolves to it, so the second test is what
    // keeps the other fields' files from being deleted.
    if (folder.escapesRoot || folder.path == QDir::cleanPath(QVConstants::attachmentsFolderPath())) {
        qWarning().noquote() << "field" << primaryKey()
                             << "names a folder outside its attachments; it is left alone";
        return;
    }
    AsyncFileDeleter::shared().deleteFolderAtPath(folder.path);
}

} // namespace legacy
