/*
 * Shows a record's photos in a table row and carries out adding, previewing, exporting and sorting
 * them. The entries are read through photos(), which caches them in m_photos; code that changes
 * the stored photos must reset or replace that cache before the row is drawn or measured again.
 * Files from the chooser or a list of paths pass through savePhotosAtUrls, a single dropped file
 * goes straight to savePhotoAtUrl, and camera pictures arrive in pictureTakerDidEnd. Sheets and
 * panels answer later, so their callbacks hold the controller by QPointer and do nothing once it
 * is gone.
 */
#include "recordeditor/PhotoCellController.h"

#include "base/FileChooser.h"
#include "base/FileManagerReveal.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "media/MediaRowLogic.h"
#include "media/PhotoActions.h"
#include "media/PhotoThumbnails.h"
#include "media/PictureTaker.h"
#include "media/QVRecordAttachments.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVAttachmentFile.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/RecordEditViewController.h"
#include "utilities/ImageScaling.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtWidgets/QLayout>
#include <QtWidgets/QTableView>

namespace {

// The document drops the preview it keeps for an older picture of a name the row stores under.
QVPhotoStorage::Options photoRowStorageOptions(const std::shared_ptr<QVDatabaseDocument>& document,
                                               const std::shared_ptr<QVFormEntry>& record,
                                               const std::shared_ptr<QVField>& field)
{
    // The callback holds the document, record and field by shared pointer, so they stay alive as
    // long as the options do. Without a document removeThumbnail is left unset.
    QVPhotoStorage::Options options;
    if (document)
        options.removeThumbnail = [document, record, field](const QString& name) {
            document->deleteThumbnailForRecord(QVariant::fromValue(docstore::ModelPtr(record)),
                                               field, name, 1);
        };
    return options;
}

QStringList photoRowChooserTypes()
{
    // Splits into fourteen extensions, each kind listed in lower and upper case.
    return QStringLiteral("png/PNG/tiff/tif/TIFF/TIF/jpg/jpeg/JPG/JPEG/gif/GIF/PDF/pdf").split(u'/');
}

} // namespace

PhotoCellController::PhotoCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
}

PhotoCellController::~PhotoCellController()
{
    // The observers registered in viewForTableColumn capture a bare this, so they must be gone
    // before the object is.
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<const QObject*>(this));
}

void PhotoCellController::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    QVBaseCellController::setFormEntry(record);
    // The cache belongs to the previous record; without the reset the row would show and index
    // that record's photos.
    m_photos.reset();
}

QVariantList PhotoCellController::photos()
{
    if (!m_photos) {
        // The photos as the row shows them, so that a photo's place is the same in both.
        const QVariantList entries =
            m_formEntry && m_field ? PhotoThumbnails::shownEntries(QVPhotoStorage::photoEntries(
                                         m_formEntry->valueForField(m_field)))
                                   : QVariantList();
        // An empty result is returned but not cached, so the record is asked again on the next
        // call and a first photo is found without a reset.
        if (entries.isEmpty())
            return {};
        m_photos = entries;
    }
    return *m_photos;
}

QImage PhotoCellController::photoImage()
{
    const QVariantList list = photos();
    if (!list.isEmpty() && m_formEntry) {
        const QString name = QVPhotoStorage::entryName(list.first());
        if (m_formEntry->hasAttachment(name))
            m_photoImage = ImageScaling::imageFromData(m_formEntry->attachmentContent(name));
    }
    return m_photoImage;
}

QWidget* PhotoCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("PhotoCell"));
    auto* view = QVPhotosCellView::create();
    view->setDelegateController(this);
    view->setDatabaseDocument(databaseDocument());
    view->setRecord(m_formEntry, m_field);
    cell->photoView = view;
    cell->layout()->addWidget(view);
    m_photosView = view;

    auto& center = qv::NotificationCenter::defaultCenter();
    const auto* owner = static_cast<const QObject*>(this);
    // The cell is built again on each reload. Dropping the earlier observers first keeps one pair
    // per row; otherwise a single change would reload the row once for each time it had been
    // built.
    center.removeObserver(owner);
    if (const auto document = databaseDocument()) {
        // A customized form only drops the cache, while changed photos also reload the row through
        // updateCell.
        center.addObserver(owner, QVAppNotifications::customizedForm, document.get(),
                           [this](const qv::Notification&) { m_photos.reset(); });
        center.addObserver(owner, QVPhotosChangedNotification, document.get(),
                           [this](const qv::Notification&) { updateCell(); });
    }
    return cell;
}

std::optional<double> PhotoCellController::heightOfRow(QTableView*, int)
{
    if (!m_field)
        return std::nullopt;
    // The height depends on the number of shown photos alone, so a stale m_photos would give the
    // row the wrong height.
    return MediaRowLogic::photoRowHeight(int(photos().size()));
}

// Returns the attachment name, or nullopt after a failure that was either collected in refused or
// reported at once. The caller passing refused takes over telling the user.
std::optional<QString> PhotoCellController::savePhotoAtUrl(const QUrl& url, QVRefusedFiles* refused)
{
    if (!m_formEntry || !m_field)
        return std::nullopt;
    const QVPhotoStorage::Options options = photoRowStorageOptions(databaseDocument(), m_formEntry, m_field);
    QVError error;
    const auto name = QVPhotoStorage::savePhotoAtUrl(m_formEntry, m_field, url, options, &error);
    // Done before the result is checked, so the next read comes from the record whether or not the
    // store succeeded.
    m_photos.reset();
    keepValueThroughCancel();
    if (!name) {
        if (refused)
            refused->add(url.fileName(), error.message());
        else
            reportFailure(qv::localized("The photo could not be added."), error.message());
        return std::nullopt;
    }
    // Decodes the stored attachment rather than the source file; if the name has no attachment the
    // kept picture becomes a null image.
    m_photoImage = m_formEntry->hasAttachment(*name)
                       ? ImageScaling::imageFromData(m_formEntry->attachmentContent(*name))
                       : QImage();
    queueFollowUp();
    return name;
}

void PhotoCellController::queueFollowUp()
{
    // Passing this as the timer's context makes Qt drop the call if the row is destroyed first.
    // Each stored photo queues its own follow-up, so three stored files lead to three.
    QTimer::singleShot(0, this, [this] {
        postFieldValueChanged();
        if (auto* editor = parentViewController()) {
            // The table is reloaded before the heights are worked out, so that they are measured
            // on the new rows.
            editor->reloadTable();
            editor->resizeRows();
        }
    });
}

bool PhotoCellController::canUseCamera() const
{
    return PictureTaker::shared()->isCameraAvailable();
}

void PhotoCellController::cameraAction()
{
    // The row can be destroyed while the camera sheet is open, and the callback then finds a null
    // pointer.
    QPointer<PhotoCellController> self(this);
    PictureTaker::shared()->beginSheet(windowForAlerts(), [self](int code, const QImage& image) {
        if (self)
            self->pictureTakerDidEnd(code, image);
    });
}

// Any code but 1 ends without a change. Unlike savePhotoAtUrl, this queues the follow-up after a
// failed store too, once the failure has been reported.
void PhotoCellController::pictureTakerDidEnd(int returnCode, const QImage& image)
{
    if (returnCode != 1 || !m_formEntry || !m_field)
        return;
    const QVPhotoStorage::Options options = photoRowStorageOptions(databaseDocument(), m_formEntry, m_field);
    QVError error;
    const auto name = QVPhotoStorage::saveCameraPicture(m_formEntry, m_field, image, options, &error);
    m_photos.reset();
    keepValueThroughCancel();
    if (!name)
        reportFailure(qv::localized("The picture could not be added."), error.message());
    queueFollowUp();
}

void PhotoCellController::selectPhotoAction()
{
    FileChooserRequest request;
    request.allowsMultipleSelection = true;
    request.allowedTypes = photoRowChooserTypes();
    request.message = qv::localized("Locate Photo:");
    request.prompt = qv::localized("Select Photo");
    request.parent = windowForAlerts();
    QPointer<PhotoCellController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return;
        QList<QUrl> files;
        for (const QUrl& url : urls) {
            // Folds "." and ".." parts: /a/../b/x.png becomes /b/x.png.
            files << url.adjusted(QUrl::NormalizePathSegments);
            qInfo("file selected: %s", qPrintable(files.constLast().toString()));
        }
        self->savePhotosAtUrls(files);
    });
}

// Files are stored one by one, so a refused file does not stop the ones after it. With two of five
// refused, the user gets one message naming both and the row reloads for the other three.
void PhotoCellController::savePhotosAtUrls(const QList<QUrl>& urls)
{
    QVRefusedFiles refused;
    bool stored = false;
    for (const QUrl& url : urls) {
        // An empty reason means there is no objection so far; savePhotoAtUrl can still refuse the
        // file and add its own reason to the same list.
        if (const QString why = QVPhotoStorage::refusalBeforeReading(url.toLocalFile()); !why.isEmpty())
            refused.add(url.fileName(), why);
        else
            stored = savePhotoAtUrl(url, &refused).has_value() || stored;
    }
    if (!refused.isEmpty())
        reportFailure(refused.message(qv::localized("The photo could not be added."),
                                      qv::localized("%1 photos could not be added.")),
                      refused.text());
    if (stored)
        reloadRow();
}

void PhotoCellController::addPhotoFiles(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    savePhotosAtUrls(urls);
}

void PhotoCellController::quickLookAction(QWidget* sender, int photoIndex)
{
    auto* editor = parentViewController();
    if (!editor || !m_formEntry)
        return;
    // Comes before the index check, so a click that hits no photo still makes this the active row.
    editor->setActiveCellController(this);
    const QVariantList list = photos();
    if (photoIndex < 0 || photoIndex >= list.size())
        return;
    const QString name = QVPhotoStorage::entryName(list.at(photoIndex));
    if (!m_formEntry->hasAttachment(name))
        return;
    // The full-size picture as a file where the document allows one; an encrypted document's
    // content goes to the preview in memory only.
    const auto document = databaseDocument();
    const QString digest = m_formEntry->attachmentDigest(name);
    // If the document, the digest or the file path is missing, the preview gets an empty URL and
    // the bytes instead.
    if (document && !digest.isEmpty() && !document->isDatabaseEncrypted())
        if (const auto path = QVRecordAttachments::contentFileForDigest(*document, digest)) {
            editor->previewPhotoAtURL(QUrl::fromLocalFile(*path), {}, name, sender);
            return;
        }
    editor->previewPhotoAtURL({}, m_formEntry->attachmentContent(name), name, sender);
}

void PhotoCellController::exportPhoto(int index, bool fromStoredValue)
{
    if (!m_formEntry || !m_field)
        return;
    // The index counts only within the list it was taken from: photos() holds the filtered entries
    // and may be cached, while the stored value is read afresh and unfiltered.
    const QVariantList list = fromStoredValue
                                  ? QVPhotoStorage::photoEntries(m_formEntry->valueForField(m_field))
                                  : photos();
    if (index < 0 || index >= list.size())
        return;
    const QString name = QVPhotoStorage::entryName(list.at(index));
    if (!m_formEntry->hasAttachment(name))
        return;
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // Names come from other devices too: only the plain last component is proposed.
    const FileChooserRequest request =
        PhotoActions::exportRequest(defaults.get(), MediaRowLogic::plainFileName(name), windowForAlerts());
    // Record and name are fixed before the panel opens, so the chosen photo is exported even if
    // the row has been given another record by the time the user answers.
    const auto record = m_formEntry;
    QPointer<PhotoCellController> self(this);
    FileChooser::shared()->beginSavePanel(request, [self, record, name, defaults](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return;
        const QUrl target = urls.first().adjusted(QUrl::NormalizePathSegments);
        qInfo("file selected: %s", qPrintable(target.toString()));
        const QString path = target.toLocalFile();
        PhotoActions::rememberExportFolder(defaults, path);
        QVError readError;
        const QByteArray data = record->attachmentContent(name, &readError);
        QSaveFile file(path);
        // Empty data counts as a failure only together with an error message. The target has not
        // been opened yet, so a failed read leaves the disk untouched.
        if (data.isEmpty() && !readError.message().isEmpty()) {
            self->reportFailure(qv::localized("The photo could not be exported."), readError.message());
            return;
        }
        // QSaveFile writes to a temporary file and replaces the target at commit. After a short
        // write or a failed commit, a file already there keeps its old content.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            self->reportFailure(qv::localized("The photo could not be exported."), file.errorString());
            return;
        }
        FileManagerReveal::reveal(QUrl::fromLocalFile(path));
    });
}

void PhotoCellController::sortPhotos(bool ascending)
{
    if (!m_formEntry || !m_field)
        return;
    const QVariantList list = photos();
    if (list.isEmpty())
        return;
    // The sorted list becomes both the cache and the field's value, so an index still means the
    // same photo in both.
    m_photos = QVPhotoStorage::sortedEntries(list, ascending);
    m_formEntry->setValue(*m_photos, m_field);
    keepValueThroughCancel();
    saveRecordReportingFailure();
    // Given the same record again so that the view takes up the new order; this happens even if
    // the save was refused and reported.
    if (m_photosView)
        m_photosView->setRecord(m_formEntry, m_field);
}

void PhotoCellController::didTapContinuityCamera(QWidget*)
{
    QPointer<RecordEditViewController> editor(parentViewController());
    // Waits for the next turn of the event loop. The timer is tied to this row and not to the
    // editor, which therefore needs its own QPointer check.
    QTimer::singleShot(0, this, [editor] {
        if (editor)
            editor->resizeRows();
    });
}

// The image only shows that the drop was a readable picture; what gets stored is the file at path.
// No list of refusals is passed, so a failure is reported at once.
void PhotoCellController::dropComplete(const QString& path, const QImage& image)
{
    if (image.isNull())
        return;
    if (!savePhotoAtUrl(QUrl::fromLocalFile(path)))
        return;
    reloadRow();
}

void PhotoCellController::reloadRow()
{
    if (auto* editor = parentViewController()) {
        editor->reloadDataForRow(m_tableCellIndex);
        editor->resizeRows();
    }
}

void PhotoCellController::updateCell()
{
    // Must precede the reload, which would otherwise draw and measure the old list.
    m_photos.reset();
    reloadRow();
}
