/*
 * Adds pictures to the browsed photo field, whether they come as file URLs, dropped paths or
 * images in memory. An image without a file is first written as a JPEG into a temporary folder, so
 * it takes the same way through savePhotoAtUrl as a file does. That method stores the photo in the
 * record, puts its preview into the thumbnail cache and prepends its entry to m_imageItems, then
 * refreshes strip, selection and main picture. Batches go through savePhotosAtUrls, which gathers
 * the refusals for one alert.
 */
#include "media/QVMediaViewController.h"

#include "base/QVDatabaseDocument.h"
#include "media/MediaBrowserItems.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVAttachmentFile.h"
#include "model/QVPhotoStorage.h"
#include "media/PhotoThumbnails.h"
#include "utilities/Utilities.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLineEdit>

// The folder belongs to holder, and QTemporaryDir deletes it with its content when destroyed: the
// caller must keep holder until the returned path has been read. error may be null.
std::optional<QString> QVMediaViewController::writeTemporaryPicture(const QImage& image, int quality,
                                                                    const QString& folder,
                                                                    std::unique_ptr<QTemporaryDir>& holder,
                                                                    QString* error)
{
    holder = std::make_unique<QTemporaryDir>(QDir(folder).filePath(QStringLiteral("photo-XXXXXX")));
    if (!holder->isValid()) {
        if (error)
            *error = holder->errorString();
        return std::nullopt;
    }
    const QString path = holder->filePath(Utilities::compactUniqueString() + QStringLiteral(".jpg"));
    QSaveFile file(path);
    // The tests run left to right, so a null image opens no file. Such an image leaves no file
    // error behind, which is why the message below is chosen by image.isNull().
    if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG", quality) ||
        !file.commit()) {
        if (error)
            *error = image.isNull() ? qv::localized("The picture is empty.") : file.errorString();
        return std::nullopt;
    }
    return path;
}

// With refused given, a failure is only collected there and the caller reports it; without it, an
// alert is shown at once. A missing record or field returns false with no message.
bool QVMediaViewController::savePhotoAtUrl(const QUrl& url, QVRefusedFiles* refused)
{
    if (!m_record || !m_field)
        return false;
    const auto document = databaseDocument();
    QVPhotoStorage::Options options;
    // The callback holds its own references to record and field instead of reaching through this.
    const auto record = m_record;
    const auto field = m_field;
    if (document)
        options.removeThumbnail = [document, record, field](const QString& name) {
            document->deleteThumbnailForRecord(QVariant::fromValue(docstore::ModelPtr(record)), field, name, 1);
        };
    QVError error;
    const auto name = QVPhotoStorage::savePhotoAtUrl(m_record, m_field, url, options, &error);
    if (!name) {
        if (refused)
            refused->add(url.fileName(), error.message());
        else
            reportFailure(qv::localized("The photo could not be added."), error.message());
        reloadItemsFromValue();
        return false;
    }
    // The field is read back after storing, and the entry at position 0 is taken as the new photo.
    // An empty list gives an empty map here, not a crash.
    const QVariantList stored = QVPhotoStorage::photoEntries(m_record->valueForField(m_field));
    QVariantMap item = stored.value(0).toMap();
    const QString thumbName = PhotoThumbnails::thumbnailName(
        item.value(QStringLiteral("digest")).toString(), item.value(QStringLiteral("mimetype")).toString());
    const QImage image = PhotoThumbnails::readStripPreview(m_record->attachmentContent(*name));
    const QByteArray preview =
        image.isNull() ? QByteArray() : PhotoThumbnails::encodedForCacheName(image, thumbName);
    // When the cache returns no local file, the preview bytes travel in the entry itself, and the
    // strip model reads them from there.
    if (document && !preview.isEmpty()) {
        const QUrl fileURL = document->saveThumbnailData(preview, thumbName, 1);
        if (fileURL.isLocalFile())
            item.insert(MediaBrowserItems::kFileURL, fileURL);
        else
            item.insert(QStringLiteral("thumbnailData"), preview);
    }
    // The record pane and the list show the photo too, whichever way it came in.
    postPhotosChanged();
    m_imageItems.prepend(item);
    reloadStrip();
    if (isViewLoaded()) {
        selectRowScrolling(0, false);
        m_strip->scrollToTop();
        if (m_titleField)
            m_titleField->setText(*name);
        updateTopImageAfterSelectionChange();
    }
    return true;
}

bool QVMediaViewController::savePhotosAtUrls(const QList<QUrl>& urls)
{
    QVRefusedFiles refused;
    bool stored = false;
    for (const QUrl& url : urls) {
        // Each file is checked before it is read. In the last branch the call stands left of the
        // ||, so it runs even after an earlier success; the other way round, three good files
        // would end with only the first one stored.
        if (const QString why = QVPhotoStorage::refusalBeforeReading(url.toLocalFile()); !why.isEmpty())
            refused.add(url.fileName(), why);
        else
            stored = savePhotoAtUrl(url, &refused) || stored;
    }
    if (!refused.isEmpty())
        reportFailure(refused.message(qv::localized("The photo could not be added."),
                                      qv::localized("%1 photos could not be added.")),
                      refused.text());
    return stored;
}

// distinctFiles takes URLs and returns paths, hence the conversion there and back. A file dropped
// twice is stored once.
void QVMediaViewController::dropFiles(const QStringList& paths)
{
    QList<QUrl> dropped;
    for (const QString& path : paths)
        dropped << QUrl::fromLocalFile(path);
    QList<QUrl> urls;
    for (const QString& path : MediaBrowserItems::distinctFiles(dropped))
        urls << QUrl::fromLocalFile(path);
    if (savePhotosAtUrls(urls))
        postPhotosChanged();
}

// A null image ends the drop even when a path is given. A path is stored as the file it names;
// only an image without one is encoded, at quality 100.
void QVMediaViewController::dropComplete(const QString& path, const QImage& image)
{
    if (image.isNull())
        return;
    if (!path.isEmpty()) {
        savePhotoAtUrl(QUrl::fromLocalFile(path));
    } else {
        std::unique_ptr<QTemporaryDir> folder;
        QString error;
        const auto written = writeTemporaryPicture(image, 100, Utilities::processTemporaryDirectoryPath(), folder, &error);
        if (!written) {
            reportFailure(qv::localized("The picture could not be added."), error);
            return;
        }
        // folder is still in scope here, so the file exists while it is being stored.
        savePhotoAtUrl(QUrl::fromLocalFile(*written));
    }
}

// Unlike dropComplete, this has no early return for a null image: writeTemporaryPicture refuses it
// and the user sees an alert.
void QVMediaViewController::addPictureImage(const QImage& image)
{
    std::unique_ptr<QTemporaryDir> folder;
    QString error;
    const auto written = writeTemporaryPicture(image, 90, Utilities::processTemporaryDirectoryPath(), folder, &error);
    if (!written) {
        reportFailure(qv::localized("The picture could not be added."), error);
        return;
    }
    savePhotoAtUrl(QUrl::fromLocalFile(*written));
}
