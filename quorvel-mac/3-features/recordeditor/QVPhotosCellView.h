#pragma once

#include "media/PhotoDetailsCollectionCell.h"
#include "media/PhotoThumbnails.h"
#include "media/QVMediaPreviewView.h"

#include "foundation/Scheduler.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QScrollArea;
class QVFileDropView;
class QToolButton;
class QVDatabaseDocument;
class QVField;
class QVFormEntry;

// What the photo views of a record ask of the row that shows them. Every tool arrives here;
// a row answers those it supports.
class QVPhotosCellViewDelegate
{
public:
    virtual ~QVPhotosCellViewDelegate() = default;
    virtual void didTapSelectPhoto(QWidget* sender) = 0;
    virtual void didTapCamera(QWidget* sender) = 0;
    virtual void didTapContinuityCamera(QWidget* sender) = 0;
    virtual void didTapSortAscending(QWidget* sender) = 0;
    virtual void didTapSortDescending(QWidget* sender) = 0;
    virtual void didTapShowInFinder(QWidget* sender) = 0;
    virtual void didTapExportPhoto(QWidget* sender, int photoIndex) = 0;
    virtual void didTapQuickLookPhoto(QWidget* sender, int photoIndex) = 0;
    virtual void didTapDeletePhoto(QWidget* sender, int photoIndex) = 0;
    // A picture file dropped or pasted onto the view, with its picture.
    virtual void dropComplete(const QString& path, const QImage& image) = 0;
    // Photo files dropped on the row: each is stored or refused on its own, as Add Photo…
    // does with the files chosen.
    virtual void addPhotoFiles(const QStringList& paths) = 0;
    // Whether the camera tool can be used now.
    virtual bool canUseCamera() const = 0;
};

// The photo row's value cell: the record's photos of a field in the preview strip, the
// newest first, with tools to add photos from files or the camera and to sort them. A click
// on a tile opens the photo browser there, a double click previews the photo, and a tile's
// context menu offers Quick Look and Export…. Files and pictures dropped onto the strip, and pictures taken
// from its menu, are handed to the delegate. The Details tool shows the photos as larger cards
// instead (`photosCollectionView`), one per photo, with their names and tools; the choice is
// kept per field in the document's settings.
//
// Made through `QVPhotosCellView::create()`, whose factory the media views install.
class QVPhotosCellView : public QWidget,
                         public QVFileDropDelegate,
                         public QVMediaPreviewViewDelegate,
                         public PhotoDetailsCollectionCellDelegate
{
    Q_OBJECT
public:
    explicit QVPhotosCellView(QWidget* parent = nullptr);

    virtual void setDelegateController(QVPhotosCellViewDelegate* delegate) { m_delegate = delegate; }
    QVPhotosCellViewDelegate* delegateController() const { return m_delegate; }
    virtual void setDatabaseDocument(const std::shared_ptr<QVDatabaseDocument>& document)
    {
        m_document = document;
    }
    // Shows the record's photos of the field.
    virtual void setRecord(const std::shared_ptr<QVFormEntry>& record,
                           const std::shared_ptr<QVField>& field);

    QVMediaPreviewView* mediaPreviewView() const { return m_strip; }
    // The menu of photo `index`: Quick Look and Export… (and Take Photo… with a camera).
    QMenu* makeMenuForPhoto(int index);
    // The photo whose tile is at `point` of the strip; -1 for none.
    int photoIndexAt(const QPoint& point) const;
    // Opens the photo browser on photo `index`, or raises the one open for this record and field.
    void openBrowserAtIndex(int index);
    QLabel* dropPhotosPlaceholderLabel() const { return m_placeholder; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* cameraButton() const { return m_camera; }
    QToolButton* detailsButton() const { return m_detailsButton; }

    // The photos as cards, one `PhotoDetailsCollectionCell` per photo, in value order.
    QScrollArea* photosCollectionView() const { return m_details; }
    bool showsDetails() const { return m_showDetails; }
    void setShowsDetails(bool show);
    QList<PhotoDetailsCollectionCell*> detailsCells() const;
    int selectedPhotoIndex() const { return m_selectedIndex; }
    void selectPhotoAtIndex(int index);

    using Factory = std::function<QVPhotosCellView*()>;
    static QVPhotosCellView* create();
    static void setFactory(Factory factory);

    // QVFileDropDelegate: dropped files are stored as photos (copies, whatever the link flag).
    void fileDragDidStartWithItemCount(unsigned) override {}
    void fileDragDidExit() override {}
    void didDragFileURLs(const QList<QUrl>& urls, bool createAlias) override;
    void didDragFilenames(const QStringList& paths, bool createAlias) override;
    // QVMediaPreviewViewDelegate
    void mediaPreviewViewUserClickedOnImageItem(QVMediaPreviewView* view, const QVariantMap& item) override;
    void mediaPreviewViewUserAddedContinuityImage(QVMediaPreviewView* view, const QImage& image) override;
    // PhotoDetailsCollectionCellDelegate: a click selects, a double click opens the browser.
    void didTapExportPhoto(PhotoDetailsCollectionCell* cell, int index) override;
    void didTapQuickLookPhoto(PhotoDetailsCollectionCell* cell, int index) override;
    void didDoubleClickCollectionViewCell(PhotoDetailsCollectionCell* cell) override;
    void didClickCollectionViewCell(PhotoDetailsCollectionCell* cell) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct PendingThumbnail
    {
        int index = 0;
        QString name;
        QString thumbName;
        QByteArray content;
    };
    void addPhotoFiles(const QStringList& paths);
    void rebuildDetails(int count);
    QString detailsSettingKey() const;
    struct FinishedThumbnail
    {
        int index = 0;
        QString name;
        PhotoThumbnails::Preview preview;
    };
    void finishThumbnails(const QList<FinishedThumbnail>& batch);

    QVPhotosCellViewDelegate* m_delegate = nullptr;
    std::weak_ptr<QVDatabaseDocument> m_document;
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVField> m_field;
    int m_generation = 0;
    QVMediaPreviewView* m_strip = nullptr;
    QLabel* m_placeholder = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_camera = nullptr;
    QToolButton* m_sortAscending = nullptr;
    QToolButton* m_sortDescending = nullptr;
    QToolButton* m_detailsButton = nullptr;
    QWidget* m_stripRow = nullptr;
    QScrollArea* m_details = nullptr;
    QVFileDropView* m_detailsContent = nullptr;
    bool m_showDetails = false;
    int m_selectedIndex = -1;
    // A click on a tile opens the browser once the time for a double click has passed; a
    // double click (a quick look) cancels it, so it opens one window, not two.
    qv::ScheduledTask m_pendingBrowser;
};
