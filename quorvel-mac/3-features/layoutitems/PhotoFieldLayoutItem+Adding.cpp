// Adding photos to a photo item: from a chosen file, from the camera and from a drop.
#include "layoutitems/PhotoFieldLayoutItem.h"

#include "model/QVAttachmentFile.h"

#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "media/PictureTaker.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "utilities/Utilities.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

namespace {

QVPhotoStorage::Options photoItemStorageOptions(QVDatabaseDocument* document,
                                                const std::shared_ptr<QVFormEntry>& record,
                                                const std::shared_ptr<QVField>& field)
{
    QVPhotoStorage::Options options;
    // The callback may run after the document has closed, so it holds a guarded pointer and does
    // nothing once that is null. Record and field are captured as shared pointers and stay alive
    // with the callback. Without a document no callback is set.
    QPointer<QVDatabaseDocument> guarded = document;
    if (document)
        options.removeThumbnail = [guarded, record, field](const QString& name) {
            if (guarded)
                guarded->deleteThumbnailForRecord(QVariant::fromValue(docstore::ModelPtr(record)), field,
                                                  name, 1);
        };
    return options;
}

} // namespace

// Gives the stored photo's name, or none on failure. With a `refused` list the failure is added
// there and no message appears, so a caller with several files can report once; without it the
// user is told at once. A missing record or field returns none before either happens.
std::optional<QString> PhotoFieldLayoutItem::savePhotoAtUrl(const QUrl& url, QVRefusedFiles* refused)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return std::nullopt;
    // Resolves dot segments, so "/a/b/../c.png" is stored from "/a/c.png".
    const QUrl file = url.adjusted(QUrl::NormalizePathSegments);
    QVError error;
    const auto name = QVPhotoStorage::savePhotoAtUrl(record, field, file,
                                                     photoItemStorageOptions(databaseDocument(), record, field),
                                                     &error);
    // Dropped before refresh() on success and failure alike, so that the item is not shown from
    // what it held before the attempt.
    m_photos.reset();
    if (!name) {
        if (refused)
            refused->add(file.fileName(), error.message());
        else
            reportSaveFailure(qv::localized("The photo could not be added."), error);
        refresh();
        return std::nullopt;
    }
    refresh();
    emit needsDisplay(this);
    return name;
}

void PhotoFieldLayoutItem::selectPhoto()
{
    FileChooserRequest request;
    request.message = qv::localized("Locate Photo:");
    request.prompt = qv::localized("Select Photo");
    request.allowedTypes = QStringLiteral("png/PNG/tiff/tif/TIFF/TIF/jpg/jpeg/JPG/JPEG").split(u'/');
    request.parent = windowForSheets();
    // The panel answers later, when the item may be gone; the guarded pointer turns the answer
    // into nothing then. A cancelled panel with an empty list is ignored as well.
    QPointer<PhotoFieldLayoutItem> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (self && !urls.isEmpty())
            self->savePhotoAtUrl(urls.constFirst());
    });
}

void PhotoFieldLayoutItem::didTapCamera(QWidget* sender)
{
    Q_UNUSED(sender);
    QPointer<PhotoFieldLayoutItem> self(this);
    PictureTaker::shared()->beginSheet(windowForSheets(), [self](int code, const QImage& image) {
        if (self)
            self->pictureTakerDidEnd(code, image);
    });
}

void PhotoFieldLayoutItem::pictureTakerDidEnd(int returnCode, const QImage& image)
{
    const auto record = formEntry();
    const auto field = this->field();
    // A code other than 1 ends here without a change or a message. Record and field are read now,
    // when the sheet ends, not when it was opened.
    if (returnCode != 1 || !record || !field)
        return;
    QVError error;
    const auto name = QVPhotoStorage::saveCameraPicture(
        record, field, image, photoItemStorageOptions(databaseDocument(), record, field), &error);
    m_photos.reset();
    if (!name)
        reportSaveFailure(qv::localized("The picture could not be added."), error);
    refresh();
    emit needsDisplay(this);
}

// One bad file does not stop the others. Of three paths, if the second is refused before reading
// and the third fails to save, the first is stored and one message covers the other two.
void PhotoFieldLayoutItem::dropFiles(const QStringList& paths)
{
    QVRefusedFiles refused;
    for (const QString& path : paths) {
        if (const QString why = QVPhotoStorage::refusalBeforeReading(path); !why.isEmpty())
            refused.add(QFileInfo(path).fileName(), why);
        else
            savePhotoAtUrl(QUrl::fromLocalFile(path), &refused);
    }
    if (!refused.isEmpty())
        reportSaveFailure(refused.message(qv::localized("The photo could not be added."),
                                          qv::localized("%1 photos could not be added.")),
                          QVError(QStringLiteral("QVPhotoItem"), 400, refused.text()));
}

void PhotoFieldLayoutItem::dropComplete(const QString& path, const QImage& image)
{
    // Checked before the path, so a drop without a readable image is ignored even when it names a
    // file.
    if (image.isNull())
        return;
    if (!path.isEmpty()) {
        savePhotoAtUrl(QUrl::fromLocalFile(path));
        return;
    }
    // A picture without a file (dragged from another application) is written out first.
    const QString file =
        QDir(QDir::tempPath()).filePath(Utilities::compactUniqueString() + QStringLiteral(".jpg"));
    QSaveFile out(file);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The steps stop at the first failure: the image is encoded in memory, and the file is opened
    // only if that worked. QSaveFile puts the file under its final name on commit(), so a short
    // write leaves no partial photo to be added.
    const bool written = image.save(&buffer, "JPG", 100) && out.open(QIODevice::WriteOnly) &&
                         out.write(data) == data.size() && out.commit();
    if (written)
        savePhotoAtUrl(QUrl::fromLocalFile(file));
    else {
        reportSaveFailure(qv::localized("The dropped picture could not be added."),
                          QVError(QStringLiteral("QVPhotoItem"), 500, out.errorString()));
    }
    // The temporary file is needed only during the savePhotoAtUrl() call. After a failed write
    // there is nothing under this name and the removal has no effect.
    QFile::remove(file);
}
