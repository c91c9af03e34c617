#pragma once

#include "base/QVBaseViewController.h"
#include "media/DragDropImageView.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtWidgets/QListView>

#include <memory>
#include <optional>

class QLineEdit;
class QMenu;
class QScrollArea;
class QSplitter;
class QTemporaryDir;
class QVField;
class QVFormEntry;
class QVRefusedFiles;
class QVMediaViewController;

// The drag formats of a photo dragged out of the browser's strip: the image item as a
// property list, and the identifier of the photo field it came from.
inline const QString kPhotoDragType = QStringLiteral("application/x-quorvel-photo-drag");
inline const QString kPhotoFieldDragType = QStringLiteral("application/x-quorvel-photo-field-drag");
// Posted (object: the field the photos came from; "field": the browser's field) when photos
// dragged from another field's browser were dropped.
inline const QString QVPhotoDragCompleteNotification = QStringLiteral("QVPhotoDragComplete");

// The thumbnails of the shown items: each read from its cached preview ("fileURL") only when
// the strip asks for it, which it does for the visible items.
class QVMediaStripModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit QVMediaStripModel(QVMediaViewController* browser);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void reload();
    // How many previews were read since the last reload (the strip reads visible ones only).
    int thumbnailsRead() const { return m_read; }

private:
    QVMediaViewController* m_browser;
    mutable QHash<QString, QImage> m_thumbnails;
    mutable int m_read = 0;
};

// The strip of thumbnails: items max(120, height) wide and 10 less high, names elided in the
// middle, several selectable but never none. Drags out, within and into it reach the browser.
class QVMediaStripView : public QListView
{
    Q_OBJECT
public:
    explicit QVMediaStripView(QVMediaViewController* browser);
    QSize itemSize() const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    int rowForDrop(const QPoint& point) const;
    QVMediaViewController* m_browser;
    int m_lastHeight = -1;
};

// The browser of one photo field's photos of one record: the shown photo zoomable above, the
// strip of all photos (or of those a search finds) below. Every change is stored at once: the
// field's value is rewritten from the items, newest first, and the record saved. A failure is
// told on the browser's window and the items are read again from the value.
class QVMediaViewController : public QVBaseViewController, public DragDropImageViewDelegate
{
    Q_OBJECT
public:
    explicit QVMediaViewController(QObject* parent = nullptr);
    ~QVMediaViewController() override;

    // The image items of `record`'s `field`, each with "fileURL", its cached preview (made
    // at most 400 pixels on the longer side when missing). Plain-name entries become items
    // with only "filename".
    static QVariantList imageItemsForRecord(const std::shared_ptr<QVDatabaseDocument>& document,
                                            const std::shared_ptr<QVFormEntry>& record,
                                            const std::shared_ptr<QVField>& field);

    // --- Set-up (before the view is shown) ---
    void setImageItems(const QVariantList& items);
    QVariantList imageItems() const { return m_imageItems; }
    void setInitialIndex(qint64 index);
    qint64 initialIndex() const { return m_initialIndex; }
    void setRecord(const std::shared_ptr<QVFormEntry>& record) { m_record = record; }
    std::shared_ptr<QVFormEntry> record() const { return m_record; }
    void setField(const std::shared_ptr<QVField>& field) { m_field = field; }
    std::shared_ptr<QVField> field() const { return m_field; }

    // The items the strip shows: the search's when one narrows it, else all.
    const QVariantList& shownItems() const { return m_filtered ? *m_filtered : m_imageItems; }
    std::optional<QVariantList> filteredImageItems() const { return m_filtered; }
    QVariantMap selectedItem() const { return m_selectedItem; }
    int displayedIndex() const { return m_displayedIndex; }
    QList<int> selectedRows() const;
    void selectRows(const QList<int>& rows);

    DragDropImageView* mainImageView() const { return m_mainImage; }
    QVMediaStripView* thumbsCollectionView() const { return m_strip; }
    QVMediaStripModel* stripModel() const { return m_model; }
    QScrollArea* imageScrollView() const { return m_scroll; }
    QSplitter* splitView() const { return m_split; }
    QLineEdit* titleField() const { return m_titleField; }
    void setTitleField(QLineEdit* field) { m_titleField = field; }

    // --- Zoom (+Zoom) ---
    double zoomFactor() const { return m_zoomFactor; }
    void setZoomFactor(double factor);
    void zoomIn();
    void zoomOut();
    void zoomToActual();
    void zoomToFit();
    // The shown picture's size the zoom works on.
    QSizeF measuredImageSize() const { return m_imageSize; }
    bool isShowingPlaceholder() const { return m_showingPlaceholder; }

    // --- Adding (+Adding) ---
    // Adds the file as the first photo and selects it; false (the user told why) when it
    // could not be stored.
    // Stores one photo file; a refusal goes to `refused` when given, else is told at once.
    bool savePhotoAtUrl(const QUrl& url, QVRefusedFiles* refused = nullptr);
    // Stores each file on its own; one message names every refused file with its reason.
    // True when any was stored.
    bool savePhotosAtUrls(const QList<QUrl>& urls);
    // A picture dropped or pasted on the main picture: its file, or the picture itself.
    void dropComplete(const QString& path, const QImage& image) override;
    void dropFiles(const QStringList& paths) override;
    bool acceptsDroppedFiles(const QStringList& paths) const override { return !paths.isEmpty(); }
    // A camera picture: written to a temporary JPEG and added from there; nothing is added
    // when that file cannot be written.
    void addPictureImage(const QImage& image);
    // Writes `image` as a JPEG of `quality` under a fresh name in a folder of its own inside
    // `folder` (kept in `holder`); its path, or none with `error` set.
    static std::optional<QString> writeTemporaryPicture(const QImage& image, int quality, const QString& folder,
                                                        std::unique_ptr<QTemporaryDir>& holder, QString* error);
    QImage fullSizeImageForImageItem(const QVariant& item) const;

    // --- Editing (+Editing) ---
    void renamePhoto();
    void performRename();
    // Asks first unless the document's "DeletePhotosAlertSuppress" says not to.
    void deleteBackward();
    void deletePhoto();
    void sortImagesAscending() { sortImages(true); }
    void sortImagesDescending() { sortImages(false); }
    void searchFieldDidStartSearching(const QString& text);

    // --- Export (+Export) ---
    void exportPhoto();
    void showInFinder();
    // The share menu (Copy Image, Open With Default Application), shown at `anchor`.
    QMenu* makeShareMenu();
    void sharePhotoMenu(QWidget* anchor);
    void copyImage();
    bool openWithDefaultApplication();

    // --- Drag and drop (+DragDrop) ---
    QMimeData* mimeDataForRows(const QList<int>& rows);
    void draggingSessionWillBegin(const QList<int>& rows);
    // A drag hovering at strip position `row`: our own photos move there at once.
    bool validateDrop(int row);
    bool acceptDrop(const QMimeData* data, int row, bool fromThisStrip);
    void draggingSessionEnded();
    void photoDragComplete(const QList<QUrl>& urls, const std::shared_ptr<QVField>& sourceField);
    bool isDragging() const { return !m_draggingRows.isEmpty(); }

    // Shows the strip's selection as the main picture (or the placeholder and "No Photo").
    void updateTopImageAfterSelectionChange();
    // Reads the items again from the field's value (after a failed save).
    void reloadItemsFromValue();

signals:
    void titleChanged(const QString& title);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    friend class QVMediaStripView;
    void sortImages(bool ascending);
    void reloadStrip();
    void writeValue();
    bool saveRecord(const QString& failureMessage);
    void postPhotosChanged();
    void reportFailure(const QString& message, const QString& detail);
    void setTitle(const QString& title);
    void setMainImage(const QImage& image, bool placeholder);
    // The item's picture read at most a screen large, and the photo's own pixel size as shown.
    QImage mainImageForItem(const QVariant& item, QSize* pixelSize) const;
    QImage placeholderImage() const;
    void selectRowScrolling(int row, bool scroll);
    QWidget* windowForSheets() const;
    void startAfterLoad();

    QVariantList m_imageItems;
    std::optional<QVariantList> m_filtered;
    qint64 m_initialIndex = 0;
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVField> m_field;
    QVariantMap m_selectedItem;
    int m_displayedIndex = -1;
    double m_zoomFactor = 1.0;
    QSizeF m_imageSize;
    bool m_showingPlaceholder = true;

    QSplitter* m_split = nullptr;
    QScrollArea* m_scroll = nullptr;
    DragDropImageView* m_mainImage = nullptr;
    QVMediaStripView* m_strip = nullptr;
    QVMediaStripModel* m_model = nullptr;
    QPointer<QLineEdit> m_titleField;

    QList<int> m_draggingRows;
    QVariantList m_draggingPhotos;
    std::unique_ptr<QTemporaryDir> m_shareFolder;
};
