#pragma once

#include "layoutitems/FieldLayoutItem.h"
#include "media/DragDropImageView.h"
#include "media/QVImageView.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTransform>

#include <memory>
#include <optional>

class FormEntryMediaViewer;

// A photo field on a layout: the newest photo of the field. Painted from a picture decoded
// once per photo and shown size (kept in the document's thumbnail cache); in record mode the
// focus makes it a QVImageView whose tools add a photo from a file or the camera, take a
// drop, delete the newest photo, open every photo in the media window and export the newest.
// Every change is saved at once; a failure is told on the document's window.
//
// Split by concern: PhotoFieldLayoutItem.cpp (look, painting, the live view),
// +Adding.cpp (files, camera, drops), +Media.cpp (delete, media window, export).
class QVRefusedFiles;

class PhotoFieldLayoutItem : public FieldLayoutItem,
                             public QVImageViewDelegate,
                             public DragDropImageViewDelegate
{
    Q_OBJECT
public:
    explicit PhotoFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~PhotoFieldLayoutItem() override;

    QString className() const override { return QStringLiteral("PhotoFieldLayoutItem"); }
    bool takesKeyboard() const override { return true; }

    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    void setDatabaseDocument(QVDatabaseDocument* document) override;

    // The working copy of the field's entries, newest first, made from the record when none.
    QVariantList photos();
    // Drops the working copy; the next use reads the record again.
    void dropPhotos() { m_photos.reset(); }
    // The attachment name of the newest entry; empty without one.
    QString newestPhotoName();
    // The newest photo at full size; null when the record has no such attachment.
    QImage photoImage();

    // --- The look (widget-free) ---
    // A required field whose value has no entry.
    bool isRequiredAndEmpty() const;
    bool drawsStroke() const;
    QColor strokeColour() const;
    static QColor requiredColour() { return QColor::fromRgbF(0.788f, 0.0f, 0.0f, 1.0f); }
    // The newest photo decoded to fit `pixels`, kept until the photo or the size changes.
    QImage shownPicture(const QSize& pixels);
    // How many pictures were decoded for painting (the cache's misses).
    int paintDecodeCount() const { return m_paintDecodes; }

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;

    // --- The live view (record mode) ---
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    QVImageView* photoView() const { return m_photoView; }

    // --- Adding (+Adding.cpp) ---
    // Adds the picture file as the newest photo through the shared photo storage and saves;
    // its attachment name, or none: the reason then goes to `refused`, or is told at once
    // without one.
    std::optional<QString> savePhotoAtUrl(const QUrl& url, QVRefusedFiles* refused = nullptr);
    // Files dropped on the item, by its live view or on the page as drawn: each is added or
    // refused on its own, and one message names every refused file with its reason.
    void dropFiles(const QStringList& paths) override;
    bool acceptsDroppedFiles(const QStringList& paths) const override { return !paths.isEmpty(); }
    bool takesDroppedFiles() const override { return isEditable(); }
    // "Locate Photo:" on the document's window.
    void selectPhoto();
    void pictureTakerDidEnd(int returnCode, const QImage& image);
    void didTapSelectPhoto(QWidget*) override { selectPhoto(); }
    void didTapCamera(QWidget* sender) override;
    void dropComplete(const QString& path, const QImage& image) override;

    // --- Deleting, the media window, exporting (+Media.cpp) ---
    // Removes the newest entry and saves; its attachment and cached picture go unless
    // another photo entry still names the file. False (the value as it was) when the save
    // failed or there was nothing to delete.
    bool deletePhoto();
    void didTapDelete(QWidget* sender) override;
    // The entries for the media window, each with "fileURL" of a preview at most 400 wide
    // and high; the stored entries stay as they are.
    QVariantList imageItems();
    void didTapQuickLook(QWidget* sender) override;
    void didTapShowInFinder(QWidget* sender) override;
    // Writes the newest photo to `url` (the save panel's choice); false, told, on failure.
    bool exportNewestPhotoTo(const QUrl& url);
    std::shared_ptr<FormEntryMediaViewer> mediaWindowController() const { return m_mediaWindow; }

protected:
    void discardEditingViews() override;

private:
    void applyLookToView();
    void showPictureInView(const QImage& image);
    QWidget* windowForSheets() const;

    std::optional<QVariantList> m_photos;
    QPointer<QVImageView> m_photoView;
    std::shared_ptr<FormEntryMediaViewer> m_mediaWindow;
    bool m_isObservingChange = false;
    QString m_paintKey;
    QImage m_paintPicture;
    int m_paintDecodes = 0;
};
