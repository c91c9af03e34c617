#pragma once

#include "media/MediaNotifications.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/QVPhotosCellView.h"

#include <QtCore/QUrl>

#include <optional>

// The row of photo fields: the record's photos as thumbnails, added from files, the camera
// or a drop, previewed, exported and sorted. Each change is stored at once (the photos live
// as attachments of the record) and stays when the edit is cancelled; a failure is told on
// the document's window.
class QVRefusedFiles;

class PhotoCellController : public QVBaseCellController, public QVPhotosCellViewDelegate
{
    Q_OBJECT
public:
    explicit PhotoCellController(const RowControllerArguments& arguments);
    ~PhotoCellController() override;

    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool acceptsTabFocus() const override { return false; }

    // The field's photo entries, read once and kept until the record or its photos change.
    QVariantList photos();
    // The first photo as a picture.
    QImage photoImage();
    QVPhotosCellView* photosView() const { return m_photosView; }

    // Adds a photo file in front of the others and saves; its attachment name, or none
    // (the user was told why).
    // Stores one photo file; a refusal goes to `refused` when given, else is told at once.
    std::optional<QString> savePhotoAtUrl(const QUrl& url, QVRefusedFiles* refused = nullptr);
    // Stores each file on its own; one message names every refused file with its reason.
    void savePhotosAtUrls(const QList<QUrl>& urls);
    // The camera window's answer: code 1 adds the picture.
    void pictureTakerDidEnd(int returnCode, const QImage& image);
    void cameraAction();
    void selectPhotoAction();
    void quickLookAction(QWidget* sender, int photoIndex);
    // Asks where to save photo `index` (of the value as stored now) and writes it there.
    void exportPhoto(int index, bool fromStoredValue);
    void sortPhotos(bool ascending);
    void updateCell();

    // QVPhotosCellViewDelegate
    void didTapSelectPhoto(QWidget*) override { selectPhotoAction(); }
    void didTapCamera(QWidget*) override { cameraAction(); }
    void didTapContinuityCamera(QWidget* sender) override;
    void didTapSortAscending(QWidget*) override { sortPhotos(true); }
    void didTapSortDescending(QWidget*) override { sortPhotos(false); }
    void didTapShowInFinder(QWidget*) override { exportPhoto(0, false); }
    void didTapExportPhoto(QWidget*, int photoIndex) override { exportPhoto(photoIndex, true); }
    void didTapQuickLookPhoto(QWidget* sender, int photoIndex) override
    {
        quickLookAction(sender, photoIndex);
    }
    // Photos are deleted in the media views, not in this row.
    void didTapDeletePhoto(QWidget*, int) override {}
    void dropComplete(const QString& path, const QImage& image) override;
    void addPhotoFiles(const QStringList& paths) override;
    bool canUseCamera() const override;

private:
    // After a photo was added: the value-changed notice, the table again, the heights, on
    // the next turn of the event loop and only while this row still exists.
    void queueFollowUp();
    void reloadRow();

    std::optional<QVariantList> m_photos;
    QImage m_photoImage;
    QPointer<QVPhotosCellView> m_photosView;
};
