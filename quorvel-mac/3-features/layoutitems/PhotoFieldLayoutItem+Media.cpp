// Deleting, browsing and exporting the photos of a photo item.
#include "layoutitems/PhotoFieldLayoutItem.h"
#include "utilities/ImageScaling.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "base/FileManagerReveal.h"
#include "media/PhotoActions.h"
#include "media/PhotoCacheEviction.h"
#include "media/PhotoThumbnails.h"
#include "media/QuickPhotoPreview.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "grid/SGTableGrid.h" // the list keeps its grid in a QPointer
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRecordPane.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSaveFile>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

namespace {

// Also the decode box in imageItems. The cached preview's name carries no size, so after a change
// here previews already in the cache are still served at their old size.
constexpr int kPhotoItemPreviewSide = 400;

} // namespace

bool PhotoFieldLayoutItem::deletePhoto()
{
    const auto record = formEntry();
    const auto field = this->field();
    QVariantList list = photos();
    if (!record || !field || list.isEmpty())
        return false;
    const QVariant first = list.constFirst();
    const QString name = QVPhotoStorage::entryName(first);
    // Collected before the save, because afterwards the record no longer holds the entry and may
    // no longer hold its attachment.
    const QStringList cacheKeys = PhotoCacheEviction::cacheKeys(first, *record);
    // Asked while the entry is still in the value: another entry naming the file keeps it.
    const bool shared = record->hasPhotoWithSameName(name, field) ||
                        record->isAttachmentNamedByOtherFields(name, field);
    // With two entries naming "a.jpg", deleting one only drops that entry: the attachment and its
    // cached pictures stay for the other, and the save gets an empty name to drop.
    const bool removesFile = !shared && record->hasAttachment(name);

    record->setGridPreviewImage(QImage());
    list.removeFirst();
    const bool saved = saveValueDroppingAttachment(
        list, removesFile ? name : QString(), qv::localized("The photo could not be deleted."));
    // `list` is a copy, so the working copy still holds the deleted entry after a save. It is
    // dropped on failure too, so that refresh shows what the record really holds.
    m_photos.reset();
    if (!saved) {
        refresh();
        return false;
    }
    // Only after a successful save, and only when the file went with it: a shared file's cached
    // pictures are still needed by the entry that stays.
    if (removesFile)
        if (QVDatabaseDocument* document = databaseDocument())
            PhotoCacheEviction::forgetCachedPictures(*document, *record, cacheKeys);
    // Emptied before the repaint is asked for, so the next shownPicture cannot return the deleted
    // photo's picture from memory.
    m_paintKey.clear();
    m_paintPicture = QImage();
    refresh();
    emit needsDisplay(this);
    postFieldValueChangedLater();
    return true;
}

void PhotoFieldLayoutItem::didTapDelete(QWidget* sender)
{
    Q_UNUSED(sender);
    if (photos().isEmpty())
        return;
    // deletePhoto reads the record and its newest entry when the confirmation calls it, not at the
    // moment of the tap.
    PhotoActions::confirmDeletion(databaseDocument(), windowForSheets(), this, [this] { deletePhoto(); });
}

// Builds one map per shown entry and looks for its preview in the document's cache first; only a
// miss decodes the attachment and stores the result. The maps are copies, so adding "fileURL"
// never reaches the record's value.
QVariantList PhotoFieldLayoutItem::imageItems()
{
    QVDatabaseDocument* document = databaseDocument();
    // Registered on first use and once per document; setDatabaseDocument clears the flag so that
    // the next call here observes the new document.
    if (!m_isObservingChange && document) {
        m_isObservingChange = true;
        qv::NotificationCenter::defaultCenter().addObserver(
            this, RecordListNotifications::numberValueChanged, static_cast<QObject*>(document),
            [this](const qv::Notification&) {
                m_photos.reset();
                refresh();
                emit needsDisplay(this);
            });
    }
    // The list below comes straight from the record; this makes later photos() calls read it again
    // as well.
    m_photos.reset();
    const auto record = formEntry();
    const auto field = this->field();
    QVariantList items;
    if (!record || !field)
        return items;
    // Each name once, as the record editor's photo row lists them.
    const QVariantList stored =
        PhotoThumbnails::shownEntries(QVPhotoStorage::photoEntries(record->valueForField(field)));
    const QVariant recordRef = QVariant::fromValue(docstore::ModelPtr(record));
    for (int i = 0; i < stored.size(); ++i) {
        const QVariant entry = stored.at(i);
        const bool isEntry = entry.typeId() == QMetaType::QVariantMap;
        const QString name = QVPhotoStorage::entryName(entry);
        // An entry stored as something other than a map, such as a bare name, is wrapped so that
        // the viewer gets the same shape for both.
        QVariantMap item = isEntry ? entry.toMap() : QVariantMap{{QStringLiteral("filename"), name}};
        QString digest = name;
        QString mime = QStringLiteral("image/jpeg");
        if (isEntry) {
            // The preview is named by content where possible: the entry's own digest, then the
            // attachment's, then the file name. Digest "ab12" of an image/png attachment gives
            // "ab12.png".
            digest = item.value(QStringLiteral("digest")).toString();
            if (digest.isEmpty())
                digest = record->attachmentDigest(name);
            if (digest.isEmpty())
                digest = name;
            mime = record->attachmentContentType(name);
            if (mime.isEmpty() || mime == u"application/octet-stream")
                mime = QStringLiteral("image/jpeg");
            // A type no writer makes (a GIF) keeps its preview as PNG.
            else if (QImageWriter::imageFormatsForMimeType(mime.toLatin1()).isEmpty())
                mime = QStringLiteral("image/png");
        }
        QString extension = QMimeDatabase().mimeTypeForName(mime).preferredSuffix();
        if (extension.isEmpty())
            extension = QStringLiteral("jpg");
        const QString previewName = digest + u'.' + extension;
        // The lookup and the saveThumbnailData call below must agree on the name and the last
        // argument, or every call would decode again. shownPicture keeps its own pictures under 0
        // instead of 1.
        const QVariantMap thumbnail =
            document ? document->thumbnailDataForRecord(recordRef, field, previewName, 1) : QVariantMap();
        if (thumbnail.contains(QStringLiteral("url"))) {
            item.insert(QStringLiteral("fileURL"), thumbnail.value(QStringLiteral("url")));
        } else if (record->hasAttachment(name)) {
            const QImage picture = ImageScaling::imageFromData(
                record->attachmentContent(name), QSize(kPhotoItemPreviewSide, kPhotoItemPreviewSide));
            if (!picture.isNull()) {
                // Encoded in the type the extension was taken from, so that the bytes match the
                // preview's name.
                const QByteArray data = AppKitUtilities::dataFromImage(picture, {}, mime);
                if (document && !data.isEmpty())
                    item.insert(QStringLiteral("fileURL"), document->saveThumbnailData(data, previewName, 1));
                // Only the preview is kept: showing a photo leaves its entry as stored, also
                // one that lacks its size or digest.
            }
        }
        // Appended in every case: an entry whose attachment is missing or unreadable stays in the
        // list without "fileURL", which keeps the order and number of the shown entries.
        items.append(item);
    }
    return items;
}

void PhotoFieldLayoutItem::didTapQuickLook(QWidget* sender)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return;
    // A window already open for the same record and field is brought forward, which avoids
    // building the previews again.
    if (m_mediaWindow && m_mediaWindow->record() == record && m_mediaWindow->field() == field) {
        m_mediaWindow->makeKeyAndOrderFront();
        return;
    }
    if (const auto& factory = FormEntryListViewController::mediaViewerFactory()) {
        QPointer<PhotoFieldLayoutItem> self(this);
        // The callback gives up the item's share of the window. It goes through a QPointer because
        // the item may be gone by the time it runs.
        m_mediaWindow = factory(record, field, imageItems(), [self] {
            if (self)
                self->m_mediaWindow.reset();
        });
        if (m_mediaWindow)
            m_mediaWindow->makeKeyAndOrderFront();
        // Once a factory is set, the single preview below is not tried, even when the factory
        // returned no window.
        return;
    }
    // Without the media window the newest photo opens on its own.
    const QString name = newestPhotoName();
    if (!name.isEmpty() && record->hasAttachment(name))
        QuickPhotoPreview::show({}, record->attachmentContent(name), name,
                                sender ? sender : static_cast<QWidget*>(m_photoView.data()));
}

void PhotoFieldLayoutItem::didTapShowInFinder(QWidget* sender)
{
    Q_UNUSED(sender);
    const auto record = formEntry();
    const QString name = newestPhotoName();
    if (!record || name.isEmpty() || !record->hasAttachment(name))
        return;
    QVDatabaseDocument* document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // Only the last part of the attachment name is suggested: "trip/a.jpg" becomes "a.jpg".
    const FileChooserRequest request =
        PhotoActions::exportRequest(defaults.get(), QFileInfo(name).fileName(), windowForSheets());
    // The panel answers later, when the item may have been deleted. `defaults` is captured by
    // value for the same reason.
    QPointer<PhotoFieldLayoutItem> self(this);
    FileChooser::shared()->beginSavePanel(request, [self, defaults](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return;
        const QUrl url = urls.constFirst().adjusted(QUrl::NormalizePathSegments);
        qInfo("file selected: %s", qPrintable(url.toLocalFile()));
        // Remembered before writing, so the chosen folder is kept even if the export then fails.
        PhotoActions::rememberExportFolder(defaults, url.toLocalFile());
        self->exportNewestPhotoTo(url);
    });
}

// Looks up the newest photo again, since the record may have changed while the panel was open.
// Having nothing to export returns false without a message; a failed read or write is reported.
bool PhotoFieldLayoutItem::exportNewestPhotoTo(const QUrl& url)
{
    const auto record = formEntry();
    const QString name = newestPhotoName();
    if (!record || name.isEmpty() || !record->hasAttachment(name))
        return false;
    QVError readError;
    const QByteArray data = record->attachmentContent(name, &readError);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // part way leaves an existing file as it was.
    QSaveFile out(url.toLocalFile());
    // Empty data counts as a failure only together with a read error; an attachment that is really
    // empty is exported as an empty file.
    if ((data.isEmpty() && !readError.message().isEmpty()) || !out.open(QIODevice::WriteOnly) ||
        out.write(data) != data.size() || !out.commit()) {
        // A read error is reported first, as it is the cause; otherwise the message comes from the
        // file being written.
        reportSaveFailure(qv::localized("The photo could not be exported."),
                          readError.message().isEmpty()
                              ? QVError(QStringLiteral("QVPhotoItem"), 500, out.errorString())
                              : readError);
        return false;
    }
    FileManagerReveal::reveal(url);
    return true;
}
