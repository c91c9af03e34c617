/*
 * Shows a photo field's pictures as a strip of tiles and turns mouse and menu input into calls on
 * the strip's delegate. setImageItems is the way in: it hands the items to a fixed set of reused
 * tiles, works out the strip's width and places the tiles. The tiles let mouse events through, so
 * the strip itself finds the tile under the pointer and matches press with release. Photos taken
 * from the context menu come back through PictureTaker and go to the same delegate.
 */
#include "media/QVMediaPreviewView.h"

#include <QtCore/QCoreApplication>

#include "media/PictureTaker.h"

#include "foundation/Localization.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtCore/QBuffer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace {

// Height handed to the layout for the line that counts the photos beyond the last tile.
constexpr int kMediaMoreLineHeight = 22;

// Tries the local file first and falls back to the thumbnail bytes when there is no local file or
// it can't be decoded. Auto-transform applies the orientation stored in the picture. The result is
// null when both sources fail.
QImage mediaTileImage(const QVariantMap& item)
{
    const QUrl url = item.value(QStringLiteral("fileURL")).toUrl();
    QImage image;
    if (url.isLocalFile()) {
        QImageReader reader(url.toLocalFile());
        reader.setAutoTransform(true);
        image = reader.read();
    }
    if (image.isNull()) {
        // QBuffer reads through a pointer to this array, so it needs a named variable that
        // outlives the buffer.
        QByteArray data = item.value(QStringLiteral("thumbnailData")).toByteArray();
        if (!data.isEmpty()) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            image = reader.read();
        }
    }
    return image;
}

} // namespace

// --- QVMediumPreviewView ---------------------------------------------------------------

QVMediumPreviewView::QVMediumPreviewView(QWidget* parent)
    : QWidget(parent)
{
    // Presses land on the strip below, whose tileAt does the hit test.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVMediumPreviewView::setImageItem(const QVariantMap& item)
{
    // An unchanged item is decoded again only if its last load gave no picture, so a file that has
    // turned up since can still appear. An empty item drops the picture.
    if (item != m_item || (m_image.isNull() && !item.isEmpty())) {
        m_item = item;
        m_image = item.isEmpty() ? QImage() : mediaTileImage(item);
        update();
    }
}

void QVMediumPreviewView::setImageItemsCount(int count)
{
    m_count = count;
    update();
}

// Depends on the size in points, the size in pixels and the number of photos in the strip, so a
// change of count can move the picture without a new item.
MediaStripLayout::Placement QVMediumPreviewView::placement() const
{
    return MediaStripLayout::placementFor(m_image.deviceIndependentSize(), m_image.size(), m_count);
}

void QVMediumPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (!m_image.isNull()) {
        painter.save();
        painter.setClipRect(bounds);
        // Placed by its size in points; a picture with more pixels than points keeps them.
        const QSizeF size = m_image.deviceIndependentSize();
        painter.drawImage(MediaStripLayout::placedRect(placement(), size, bounds), m_image);
        painter.restore();
    }
    painter.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
    painter.setBrush(Qt::NoBrush);
    // Drawn after the picture so the border stays on top. A 1-wide pen centred 0.5 inside the edge
    // spans 0 to 1: in a tile 100 wide the path runs from 0.5 to 99.5.
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- QVMediaPreviewView ----------------------------------------------------------------

QVMediaPreviewView::QVMediaPreviewView(QWidget* parent)
    : QVFileDropView(parent)
{
    setObjectName(QStringLiteral("mediaPreviewView"));
    // Tiles are created once as children of the strip and stay hidden until setImageItems has
    // something for them.
    for (auto& tile : m_tiles) {
        tile = new QVMediumPreviewView(this);
        tile->hide();
    }
    m_moreLabel = new QLabel(this);
    m_moreLabel->setObjectName(QStringLiteral("moreImagesLabel"));
    m_moreLabel->setAlignment(Qt::AlignCenter);
    m_moreLabel->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(m_width);
}

QSize QVMediaPreviewView::sizeHint() const
{
    return {m_width, int(MediaStripLayout::kStripHeight)};
}

void QVMediaPreviewView::setImageItems(const QVariantList& items)
{
    // The flag lets the first call through even with an empty list, which would otherwise equal
    // the initial m_items and be skipped.
    if (m_hasItems && items == m_items)
        return;
    m_hasItems = true;
    m_items = items;
    const int count = int(items.size());
    for (int k = 0; k < MediaStripLayout::kMaxTiles; ++k) {
        m_tiles[k]->setImageItemsCount(count);
        // Tiles past the end get an empty item, which releases their picture, and are hidden. With
        // 6 photos and 4 tiles, photos 0 to 3 are shown and the extra line appears; with 2 photos,
        // tiles 2 and 3 are emptied.
        m_tiles[k]->setImageItem(k < count ? items[k].toMap() : QVariantMap());
        m_tiles[k]->setVisible(k < count);
    }
    m_moreLabel->setText(MediaStripLayout::moreText(count));
    m_moreLabel->setVisible(count > MediaStripLayout::kMaxTiles);
    // Only a lone photo's dimensions affect the width, and they are read from the item's text, not
    // from the decoded picture.
    const auto dimensions = count == 1 ? MediaStripLayout::dimensionsFromText(
                                             items[0].toMap().value(QStringLiteral("dimensions")).toString())
                                       : std::nullopt;
    m_width = int(std::lround(MediaStripLayout::stripWidth(count, dimensions)));
    setFixedWidth(m_width);
    // Called directly because a new list may leave the width as it was, and then no resize event
    // would place the tiles.
    layoutTiles();
    update();
}

// A tile or extra line for which the layout returns no rectangle keeps its previous geometry.
void QVMediaPreviewView::layoutTiles()
{
    const auto tiles = MediaStripLayout::tilesFor(int(m_items.size()), QSizeF(size()), kMediaMoreLineHeight);
    for (int k = 0; k < MediaStripLayout::kMaxTiles; ++k)
        if (k < tiles.tiles.size())
            m_tiles[k]->setGeometry(tiles.tiles[k].toRect());
    if (tiles.moreLine)
        m_moreLabel->setGeometry(tiles.moreLine->toRect());
}

void QVMediaPreviewView::resizeEvent(QResizeEvent* event)
{
    QVFileDropView::resizeEvent(event);
    layoutTiles();
}

void QVMediaPreviewView::paintEvent(QPaintEvent*)
{
    // With photos present the tiles draw themselves, so the strip paints only its empty look.
    if (!m_items.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 2 so that the 2-wide outline, centred on the path, runs from 1 to 3 off the edge
    // and isn't cut.
    const QRectF area(2, 2, width() - 4, height() - 4);
    QPainterPath path;
    path.addRoundedRect(area, 4, 4);
    painter.fillPath(path, QColor::fromRgbF(0.973f, 0.973f, 0.973f, 1.0f));
    QPen pen(QColor::fromRgbF(0.047f, 0.349f, 0.6f, 0.4f), 2);
    pen.setDashPattern({3, 1, 3, 1});
    painter.setPen(pen);
    painter.drawPath(path);
}

QVMediumPreviewView* QVMediaPreviewView::tileAt(const QPoint& point) const
{
    // Hidden tiles keep old rectangles and must be skipped. isHidden() is true only for tiles
    // hidden themselves, so the search also works while the strip's window isn't showing.
    for (auto* tile : m_tiles)
        if (!tile->isHidden() && tile->geometry().contains(point))
            return tile;
    return nullptr;
}

void QVMediaPreviewView::mousePressEvent(QMouseEvent* event)
{
    // Control-click is the context menu, as on a one-button mouse.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
        // Forgets any pressed tile, so the release that follows isn't taken for a click.
        m_mouseDownTile = nullptr;
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, event->position().toPoint(),
                                    event->globalPosition().toPoint(), event->modifiers());
        // Sent, not called: the strip's owner adds the menu of the photo under the pointer.
        QCoreApplication::sendEvent(this, &menuEvent);
        return;
    }
    m_mouseDownTile = event->button() == Qt::LeftButton ? tileAt(event->position().toPoint()) : nullptr;
}

void QVMediaPreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    auto* tile = tileAt(event->position().toPoint());
    const bool sameTile = tile && tile == m_mouseDownTile;
    // Cleared before the delegate is told, so the next press starts fresh whatever the delegate
    // does. A press on one tile released on another reports nothing.
    m_mouseDownTile = nullptr;
    if (!sameTile || event->button() != Qt::LeftButton || event->modifiers() == Qt::ControlModifier)
        return;
    // imageItem() returns a copy, so the item stays valid during the call even if the delegate
    // sets new items.
    if (m_previewDelegate)
        m_previewDelegate->mediaPreviewViewUserClickedOnImageItem(this, tile->imageItem());
}

// The caller gets a menu parented to the strip and should delete it when done, or it lives as long
// as the strip. It is empty without a picture taker, a camera or a delegate.
QMenu* QVMediaPreviewView::makeContextMenu()
{
    auto* menu = new QMenu(this);
    const auto taker = PictureTaker::shared();
    if (taker && taker->isCameraAvailable() && m_previewDelegate) {
        QAction* take = menu->addAction(qv::localized("Take Photo…"));
        take->setObjectName(QStringLiteral("takePhotoAction"));
        connect(take, &QAction::triggered, this, &QVMediaPreviewView::takePhoto);
    }
    return menu;
}

void QVMediaPreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QMenu* menu = makeContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes. An empty menu is
    // never opened and is deleted by hand.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void QVMediaPreviewView::takePhoto()
{
    // The sheet answers later, when the strip may be gone or its delegate unset, so both are
    // checked again in the callback. A code other than 1 or a null picture is dropped.
    QPointer<QVMediaPreviewView> self(this);
    PictureTaker::shared()->beginSheet(window(), [self](int code, const QImage& image) {
        if (!self || code != 1 || image.isNull() || !self->m_previewDelegate)
            return;
        self->m_previewDelegate->mediaPreviewViewUserAddedContinuityImage(self, image);
    });
}

// --- QVPhotosTileView ------------------------------------------------------------------

void QVPhotosTileView::setPhotos(const QVariantList& photos)
{
    m_photos = photos;
    // Emptied first so that rectangles from a longer, earlier list don't remain beside the new
    // ones.
    m_sizeData.clear();
    const auto rects = MediaStripLayout::photoListRects(int(photos.size()));
    for (auto it = rects.cbegin(); it != rects.cend(); ++it)
        m_sizeData.insert(it.key(), it.value());
}
