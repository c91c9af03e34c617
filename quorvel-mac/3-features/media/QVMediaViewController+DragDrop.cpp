/*
 * Carries photos out of the strip, reorders them inside it and takes in drops from elsewhere. A
 * drag from this strip starts with mimeDataForRows and draggingSessionWillBegin; validateDrop then
 * moves entries in m_imageItems while the pointer hovers, acceptDrop settles the final place, and
 * draggingSessionEnded saves the record. For photos from another strip, acceptDrop compares the
 * record id in the drag with its own to choose between listing a shared attachment and storing a
 * new photo. Other drops are handled as file URLs by photoDragComplete.
 */
#include "media/QVMediaViewController.h"

#include "base/QVDatabaseDocument.h"
#include "media/MediaBrowserItems.h"
#include "media/MediaRowLogic.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/ImageScaling.h"
#include "utilities/Utilities.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>

namespace {

// Holds the record's document id, by which acceptDrop tells a photo of the same record from one of
// another record.
const QString kPhotoRecordDragType = QStringLiteral("application/x-quorvel-photo-record");

// What photos dragged out of the strip carry: the first photo's entry and picture, its field,
// its record, and, only when a target asks for files, the photos written to a private folder.
class MediaPhotoDragData : public QMimeData
{
public:
    // Name and bytes are taken when the drag starts, so files written later do not need the record
    // any more.
    struct Photo
    {
        QString fileName;
        QByteArray content;
    };

    explicit MediaPhotoDragData(QList<Photo> photos) : m_photos(std::move(photos)) {}

    // The file list is announced although no data was set for it, otherwise no target would ask
    // for it. Without photos it is not offered.
    QStringList formats() const override
    {
        QStringList list = QMimeData::formats();
        if (!m_photos.isEmpty() && !list.contains(QStringLiteral("text/uri-list")))
            list.append(QStringLiteral("text/uri-list"));
        return list;
    }

    // Answers from the extended list above, so the files count as present before one has been
    // written.
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

    // The files written, once a target asked for them.
    QStringList writtenFiles() const { return m_written; }

protected:
    // The first request for the URL list writes the files; later ones return the same paths. Other
    // formats come from what setData stored.
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType == u"text/uri-list") {
            writeFiles();
            QList<QVariant> urls;
            for (const QString& path : m_written)
                urls.append(QUrl::fromLocalFile(path));
            return urls;
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    // Runs once per drag: m_folder is set before its validity is tested, so a folder that could
    // not be made is not tried again and the URL list stays empty.
    void writeFiles() const
    {
        if (m_folder)
            return;
        m_folder = std::make_unique<QTemporaryDir>(
            QDir(Utilities::processTemporaryDirectoryPath()).filePath(QStringLiteral("photo-drag-XXXXXX")));
        if (!m_folder->isValid())
            return;
        QStringList used;
        for (const Photo& photo : m_photos) {
            // Three photos with the plain name a.jpg become a.jpg, 1-a.jpg and 2-a.jpg: n grows
            // until the name is not in used.
            QString name = MediaRowLogic::plainFileName(photo.fileName);
            // Two photos of one plain name must not overwrite each other.
            for (int n = 1; used.contains(name); ++n)
                name = QStringLiteral("%1-%2").arg(n).arg(MediaRowLogic::plainFileName(photo.fileName));
            used.append(name);
            const QString path = m_folder->filePath(name);
            // A photo that could not be written completely is left out of m_written, so the target
            // is given no path to a partial file.
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly) && file.write(photo.content) == photo.content.size() &&
                file.commit())
                m_written.append(path);
        }
    }

    QList<Photo> m_photos;
    // Mutable because Qt asks for data through a const method. The folder and its files are
    // deleted together with this object.
    mutable std::unique_ptr<QTemporaryDir> m_folder;
    mutable QStringList m_written;
};

// The preview bytes are left out and the URL becomes text; acceptDrop makes a QUrl of that text
// again.
QVariantMap mediaDragPlistItem(const QVariantMap& item)
{
    QVariantMap copy = item;
    copy.remove(QStringLiteral("thumbnailData"));
    // A property list holds text, not addresses.
    if (copy.contains(MediaBrowserItems::kFileURL))
        copy.insert(MediaBrowserItems::kFileURL, copy.value(MediaBrowserItems::kFileURL).toUrl().toString());
    return copy;
}

} // namespace

// Rows are positions in the shown list, which a search may have shortened. The first valid row
// supplies the entry and the picture, while each valid row with an attachment supplies a file.
// Returns null when there is nothing to drag; otherwise the caller takes over the object, and
// startDrag passes it on to QDrag.
QMimeData* QVMediaViewController::mimeDataForRows(const QList<int>& rows)
{
    const QVariantList& shown = shownItems();
    if (m_imageItems.isEmpty() || rows.isEmpty() || !m_record)
        return nullptr;
    QList<MediaPhotoDragData::Photo> photos;
    QVariantMap first;
    for (const int row : rows) {
        if (row < 0 || row >= shown.size())
            continue;
        const QVariant item = shown.at(row);
        const QString name = MediaBrowserItems::nameOf(item);
        // An entry can be a bare name; it is wrapped in a map so that the receiving side finds the
        // name under the same key.
        if (first.isEmpty())
            first = item.typeId() == QMetaType::QVariantMap ? item.toMap()
                                                             : QVariantMap{{MediaBrowserItems::kFileName, name}};
        if (m_record->hasAttachment(name))
            photos.append({name, m_record->attachmentContent(name)});
    }
    if (first.isEmpty())
        return nullptr;
    auto* data = new MediaPhotoDragData(photos);
    data->setData(kPhotoDragType, qv::PropertyList::toData(mediaDragPlistItem(first), qv::PropertyList::Format::Binary));
    const QString firstName = first.value(MediaBrowserItems::kFileName).toString();
    // The picture goes out twice: as its original bytes under its own type, and decoded for
    // targets that take just an image. acceptDrop prefers the bytes.
    if (m_record->hasAttachment(firstName)) {
        const QString contentType = m_record->attachmentContentType(firstName);
        const QByteArray content = m_record->attachmentContent(firstName);
        if (contentType.startsWith(QStringLiteral("image/")))
            data->setData(contentType, content);
        const QImage image = ImageScaling::imageFromData(content);
        if (!image.isNull())
            data->setImageData(image);
    }
    // acceptDrop looks up the source field by this id.
    if (m_field) {
        data->setData(kPhotoFieldDragType, m_field->documentID().toUtf8());
        data->setText(m_field->documentID());
    }
    data->setData(kPhotoRecordDragType, m_record->documentID().toUtf8());
    return data;
}

// Both positions and entries are kept. validateDrop changes the positions with each move, whereas
// the entries find the photos again wherever they stand.
void QVMediaViewController::draggingSessionWillBegin(const QList<int>& rows)
{
    m_draggingRows = rows;
    m_draggingPhotos.clear();
    for (const int row : rows)
        if (row >= 0 && row < shownItems().size())
            m_draggingPhotos.append(shownItems().at(row));
}

// No dragging rows means that the drag did not start in this strip, and nothing is moved.
// Otherwise the new order is shown while hovering, in m_imageItems only; the record is not touched
// yet.
bool QVMediaViewController::validateDrop(int row)
{
    if (m_draggingRows.isEmpty())
        return true;
    // The strip shows a search's photos while the list holds all: positions would not match.
    if (m_filtered)
        return false;
    const QList<int> before = m_draggingRows;
    QVariantList items = m_imageItems;
    // moveRows changes items and returns where the dragged photos now stand. These rows must be
    // kept, since the next move starts from them.
    const QList<int> after = MediaBrowserItems::moveRows(items, m_draggingRows, row);
    m_draggingRows = after;
    // Move events keep coming while the pointer hovers; an unchanged order does without a model
    // reset.
    if (items == m_imageItems)
        return true;
    m_imageItems = items;
    reloadStrip();
    if (isViewLoaded()) {
        // An entry that is not found gives -1, which selectRows leaves out.
        QList<int> positions;
        for (const QVariant& photo : std::as_const(m_draggingPhotos))
            positions.append(int(m_imageItems.indexOf(photo)));
        // With signals on, each move would run the strip's selection handling and load the main
        // picture again.
        QSignalBlocker block(m_strip->selectionModel());
        selectRows(positions);
    }
    return true;
}

// Returns false for missing data, record or field, and for an own drop during a search. A drop
// from elsewhere returns true even if no photo was added, for instance because its name is already
// listed.
bool QVMediaViewController::acceptDrop(const QMimeData* data, int row, bool fromThisStrip)
{
    if (!data || !m_record || !m_field)
        return false;
    if (fromThisStrip) {
        if (m_filtered)
            return false;
        // Placed by entry and not by the rows noted at the start, because validateDrop may have
        // moved the photos already. The value is only set here; saving follows in
        // draggingSessionEnded, which startDrag calls once the drag is over.
        const QList<int> positions = MediaBrowserItems::placeDragged(m_imageItems, m_draggingPhotos, row);
        writeValue();
        reloadStrip();
        if (isViewLoaded()) {
            QSignalBlocker block(m_strip->selectionModel());
            selectRows(positions);
        }
        updateTopImageAfterSelectionChange();
        postPhotosChanged();
        return true;
    }
    // Stays null when the drag names no field or this record's form has none with that id; then
    // nobody is notified at the end.
    std::shared_ptr<QVField> sourceField;
    if (data->hasFormat(kPhotoFieldDragType)) {
        const QString id = QString::fromUtf8(data->data(kPhotoFieldDragType));
        if (const auto form = m_record->form())
            for (const auto& candidate : form->fields())
                if (candidate && candidate->documentID() == id)
                    sourceField = candidate;
    }
    QList<QUrl> urls;
    // Tested before the URLs because a strip's drag offers both: read as plain files, a photo this
    // record already has would be stored a second time. In this branch urls stays empty.
    if (data->hasFormat(kPhotoDragType)) {
        const QVariantMap item = qv::PropertyList::fromData(data->data(kPhotoDragType)).toMap();
        const QString name = item.value(MediaBrowserItems::kFileName).toString();
        bool listed = false;
        // A name already listed in this field is not added again.
        for (const QVariant& existing : std::as_const(m_imageItems))
            listed = listed || MediaBrowserItems::nameOf(existing) == name;
        const bool sameRecord = QString::fromUtf8(data->data(kPhotoRecordDragType)) == m_record->documentID();
        if (!name.isEmpty() && !listed && sameRecord && m_record->hasAttachment(name)) {
            // Another photo field of this record: the entry names the attachment both share.
            QVariantMap entry = item;
            // Without a URL in the drag this is an empty QUrl, which the strip model does not take
            // for a local file.
            entry.insert(MediaBrowserItems::kFileURL, QUrl(item.value(MediaBrowserItems::kFileURL).toString()));
            m_imageItems.prepend(entry);
            writeValue();
            saveRecord(qv::localized("The photo could not be added."));
            reloadStrip();
        } else if (!name.isEmpty() && !listed && !sameRecord) {
            // Another record's photo: this record has no such attachment, so the picture the
            // drag carries is stored as a new photo; without one nothing is added.
            const QString contentType = item.value(QStringLiteral("mimetype")).toString();
            // The original bytes are preferred because they are stored unchanged. Only when the
            // drag has none under this type is its decoded image encoded as a JPEG, at quality 95.
            QByteArray content = data->data(contentType);
            if (content.isEmpty() && data->hasImage()) {
                std::unique_ptr<QTemporaryDir> folder;
                QString error;
                if (const auto written = writeTemporaryPicture(qvariant_cast<QImage>(data->imageData()), 95,
                                                               Utilities::processTemporaryDirectoryPath(), folder, &error))
                    savePhotoAtUrl(QUrl::fromLocalFile(*written));
            } else if (!content.isEmpty()) {
                // This folder vanishes at the end of the block, so the photo must be stored inside
                // it. The name comes from the drag and passes through plainFileName before it
                // becomes part of a path.
                QTemporaryDir folder(QDir(Utilities::processTemporaryDirectoryPath()).filePath(QStringLiteral("photo-XXXXXX")));
                const QString path = folder.filePath(MediaRowLogic::plainFileName(name));
                QSaveFile file(path);
                if (folder.isValid() && file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
                    file.commit())
                    savePhotoAtUrl(QUrl::fromLocalFile(path));
            }
        }
    } else {
        urls = data->urls();
    }
    // Called even with no URLs, so that the source field hears of the finished drag.
    photoDragComplete(urls, sourceField);
    return true;
}

// startDrag calls this after each drag, dropped or not, and it saves the order m_imageItems has by
// then. Clearing the rows makes validateDrop treat the next drag as foreign until a new session
// begins.
void QVMediaViewController::draggingSessionEnded()
{
    if (m_record && m_field) {
        m_record->setGridPreviewImage(QImage());
        writeValue();
        saveRecord(qv::localized("The order of the photos could not be saved."));
    }
    m_draggingRows.clear();
}

// The notification has the source field as its sender and carries this field's id. It is posted
// whether or not a file was stored.
void QVMediaViewController::photoDragComplete(const QList<QUrl>& urls, const std::shared_ptr<QVField>& sourceField)
{
    QList<QUrl> files;
    for (const QString& path : MediaBrowserItems::distinctFiles(urls))
        files << QUrl::fromLocalFile(path);
    savePhotosAtUrls(files);
    if (sourceField)
        qv::NotificationCenter::defaultCenter().post(
            QVPhotoDragCompleteNotification, sourceField.get(),
            {{QStringLiteral("field"), m_field ? m_field->documentID() : QString()}});
}
