#pragma once

#include "media/MediaStripLayout.h"
#include "media/QVFileDropView.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QImage>

#include <array>

class QLabel;
class QMenu;
class QVMediaPreviewView;

// Told of clicks on the strip's tiles and of pictures taken from its menu.
class QVMediaPreviewViewDelegate
{
public:
    virtual ~QVMediaPreviewViewDelegate() = default;
    virtual void mediaPreviewViewUserClickedOnImageItem(QVMediaPreviewView* view, const QVariantMap& item) = 0;
    virtual void mediaPreviewViewUserAddedContinuityImage(QVMediaPreviewView* view, const QImage& image) = 0;
};

// One photo tile of the preview strip: the item's picture (its "fileURL", or the thumbnail
// bytes under "thumbnailData" when the document keeps thumbnails in memory only) inside a
// grey 1-point border.
class QVMediumPreviewView : public QWidget
{
    Q_OBJECT
public:
    explicit QVMediumPreviewView(QWidget* parent = nullptr);

    void setImageItem(const QVariantMap& item);
    QVariantMap imageItem() const { return m_item; }
    QImage image() const { return m_image; }
    void setImageItemsCount(int count);
    int imageItemsCount() const { return m_count; }
    MediaStripLayout::Placement placement() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantMap m_item;
    QImage m_image;
    int m_count = 0;
};

// The preview strip of a photo field: up to four tiles laid out by the number of photos, a
// "… more..." line for the rest, and a dashed outline while the field is empty. It is also the
// field's drop target for files.
class QVMediaPreviewView : public QVFileDropView
{
    Q_OBJECT
public:
    explicit QVMediaPreviewView(QWidget* parent = nullptr);

    void setImageItems(const QVariantList& items);
    QVariantList imageItems() const { return m_items; }
    QVMediaPreviewViewDelegate* previewDelegate() const { return m_previewDelegate; }
    void setPreviewDelegate(QVMediaPreviewViewDelegate* delegate) { m_previewDelegate = delegate; }

    const std::array<QVMediumPreviewView*, MediaStripLayout::kMaxTiles>& mediumViews() const { return m_tiles; }
    QLabel* moreImagesLabel() const { return m_moreLabel; }
    QVMediumPreviewView* mouseDownMediumView() const { return m_mouseDownTile; }
    // The strip's width for its items.
    int stripWidth() const { return m_width; }

    // The context menu: "Take Photo…" where a camera is connected.
    QMenu* makeContextMenu();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void layoutTiles();
    QVMediumPreviewView* tileAt(const QPoint& point) const;
    void takePhoto();

    QVariantList m_items;
    bool m_hasItems = false;
    QVMediaPreviewViewDelegate* m_previewDelegate = nullptr;
    std::array<QVMediumPreviewView*, MediaStripLayout::kMaxTiles> m_tiles{};
    QLabel* m_moreLabel = nullptr;
    QPointer<QVMediumPreviewView> m_mouseDownTile;
    int m_width = int(MediaStripLayout::kStripWidth);
};

// A plain view that keeps a list of photos and the rectangles of their tiles.
class QVPhotosTileView : public QWidget
{
    Q_OBJECT
public:
    explicit QVPhotosTileView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setPhotos(const QVariantList& photos);
    QVariantList photos() const { return m_photos; }
    QVariantMap sizeData() const { return m_sizeData; }

private:
    QVariantList m_photos;
    QVariantMap m_sizeData;
};
