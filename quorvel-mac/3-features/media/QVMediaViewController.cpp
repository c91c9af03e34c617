/*
 * Builds the photo browser, a large zoomable picture above a strip of thumbnails. The strip's
 * model and view keep no entries of their own but ask the controller for shownItems(), so
 * reloadStrip must follow a change of m_imageItems or m_filtered. A new selection leads to
 * updateTopImageAfterSelectionChange, which loads the attachment and sets title, m_selectedItem
 * and zoom. Edits travel from m_imageItems through writeValue into the record; saveRecord then
 * stores it or, on failure, rebuilds the items from the record's value.
 */
#include "media/QVMediaViewController.h"

#include "utilities/ImageScaling.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/WorkspaceNotifications.h"
#include "media/MediaNotifications.h"
#include "media/MediaBrowserItems.h"
#include "media/MediaZoom.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "media/PhotoThumbnails.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace {

// Draws one thumbnail: the picture fitted above its name (elided in the middle), inside a
// 3-point border with 5-point corners in the selection colour while selected.
class MediaStripItemDelegate : public QStyledItemDelegate
{
public:
    // The strip is also the delegate's parent, so it outlives the delegate and m_strip stays
    // valid.
    explicit MediaStripItemDelegate(QVMediaStripView* strip) : QStyledItemDelegate(strip), m_strip(strip) {}

    // The same size for each index, as the strip's setUniformItemSizes(true) demands.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return m_strip->itemSize();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so a 3-point line needs an inset of 1.5 to stay inside the
        // item: at the left edge it covers 0 to 3.
        const QRectF frame = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
        // The picture gets what the name leaves over. For an item 110 high with its top at 0,
        // bottom() is 109, the name starts at 87, and the picture takes 80 points from 5 on.
        const QRect labelRect(option.rect.left() + 4, option.rect.bottom() - 22, option.rect.width() - 8, 20);
        const QRect imageRect(option.rect.left() + 4, option.rect.top() + 5, option.rect.width() - 8,
                              labelRect.top() - 2 - (option.rect.top() + 5));
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        if (!image.isNull() && imageRect.isValid()) {
            // A 4000 x 3000 photo in a 112 x 80 space becomes 106 x 80 and is moved in by 3 on the
            // left. Smaller pictures are enlarged in the same way.
            const QSize fitted = image.size().scaled(imageRect.size(), Qt::KeepAspectRatio);
            const QRect target(imageRect.left() + (imageRect.width() - fitted.width()) / 2,
                               imageRect.top() + (imageRect.height() - fitted.height()) / 2, fitted.width(),
                               fitted.height());
            painter->drawImage(target, image);
        }
        const QString name = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideMiddle, labelRect.width());
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(labelRect, Qt::AlignCenter, name);
        // Drawn last, so that the border lies over picture and name.
        if (option.state & QStyle::State_Selected) {
            QPen pen(option.palette.color(QPalette::Highlight), 3);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(frame, 5, 5);
        }
        painter->restore();
    }

private:
    QVMediaStripView* m_strip;
};

} // namespace

// --- Strip model ---

QVMediaStripModel::QVMediaStripModel(QVMediaViewController* browser)
    : QAbstractListModel(browser), m_browser(browser)
{
}

// The list is flat, so an item has no children. The count is read live from the controller.
int QVMediaStripModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_browser->shownItems().size());
}

// Names are looked up on each request, while thumbnails are loaded on the first one and kept until
// reload().
QVariant QVMediaStripModel::data(const QModelIndex& index, int role) const
{
    const QVariantList& items = m_browser->shownItems();
    // The view may still ask for a row the list no longer has until the model is reset; it gets an
    // empty value.
    if (!index.isValid() || index.row() >= items.size())
        return {};
    const QVariant item = items.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return MediaBrowserItems::nameOf(item);
    if (role != Qt::DecorationRole)
        return {};
    const QVariantMap map = item.toMap();
    const QUrl url = map.value(MediaBrowserItems::kFileURL).toUrl();
    // Without a local preview file the photo's name is the key. Entries with the same key share
    // one cached picture.
    const QString key = url.isLocalFile() ? url.toLocalFile() : MediaBrowserItems::nameOf(item);
    auto found = m_thumbnails.find(key);
    if (found == m_thumbnails.end()) {
        // Counts the thumbnails loaded since the last reload.
        ++m_read;
        QImage image;
        // Previews are small already; the bound keeps a stray large file from filling memory.
        const QSize tile(400, 400);
        if (url.isLocalFile())
            image = ImageScaling::imageFromFile(url.toLocalFile(), tile);
        else if (map.contains(QStringLiteral("thumbnailData")))
            image = ImageScaling::imageFromData(map.value(QStringLiteral("thumbnailData")).toByteArray(), tile);
        // A null image is stored as well, so an unreadable preview is not tried again at each
        // repaint.
        found = m_thumbnails.insert(key, image);
    }
    return *found;
}

Qt::ItemFlags QVMediaStripModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// Must run after the entries change. The cache is emptied inside the reset, before the view asks
// again. The reset also drops the selection, which callers then restore.
void QVMediaStripModel::reload()
{
    beginResetModel();
    m_thumbnails.clear();
    m_read = 0;
    endResetModel();
}

// --- Strip view ---

QVMediaStripView::QVMediaStripView(QVMediaViewController* browser)
    : m_browser(browser)
{
    setObjectName(QStringLiteral("MediaStrip"));
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setSpacing(5);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setAcceptDrops(true);
    // No insertion mark is needed, as validateDrop moves the photos themselves while hovering.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setMinimumHeight(130);
    setItemDelegate(new MediaStripItemDelegate(this));
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
}

// Follows the strip's height but stays at least 120 wide, and is 10 less high than wide: a
// viewport 150 high gives 150 x 140, one 100 high gives 120 x 110.
QSize QVMediaStripView::itemSize() const
{
    const int height = viewport()->height();
    const int width = std::max(120, height);
    return {width, width - 10};
}

void QVMediaStripView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The items follow the pane's height; laid out again only when it really changed.
    if (viewport()->height() != m_lastHeight) {
        m_lastHeight = viewport()->height();
        scheduleDelayedItemsLayout();
    }
}

void QVMediaStripView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    // Setting the model reports a selection while the browser's view is still being built.
    if (!m_browser->isViewLoaded() || !model())
        return;
    // Never none: a click in the empty space keeps the shown photo selected.
    if (selectionModel() && !selectionModel()->hasSelection() && model()->rowCount() > 0) {
        // displayedIndex() is -1 when no photo was shown, and it can lie past the end of a
        // shortened list; the clamp covers both. Selecting the row enters this method again, and
        // that second pass updates the main picture, hence the return.
        const int row = std::clamp(m_browser->displayedIndex(), 0, model()->rowCount() - 1);
        selectionModel()->select(model()->index(row, 0), QItemSelectionModel::Select);
        return;
    }
    m_browser->updateTopImageAfterSelectionChange();
}

// Replaces the base class's drag, so Qt removes no rows after a move; the controller changes the
// list itself.
void QVMediaStripView::startDrag(Qt::DropActions)
{
    QList<int> rows = m_browser->selectedRows();
    if (rows.isEmpty())
        return;
    QMimeData* data = m_browser->mimeDataForRows(rows);
    if (!data)
        return;
    // Must come before exec(): the move and drop events during the drag rely on the rows and
    // entries noted here.
    m_browser->draggingSessionWillBegin(rows);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage thumb = model()->index(rows.first(), 0).data(Qt::DecorationRole).value<QImage>();
    if (!thumb.isNull())
        drag->setPixmap(QPixmap::fromImage(thumb.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // exec() returns only when the drag is over, so acceptDrop has already run by the time the
    // session is ended and the record saved.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    m_browser->draggingSessionEnded();
}

// A point on no item, also in the gap between two, counts as the position after the last photo.
int QVMediaStripView::rowForDrop(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : model()->rowCount();
}

// Accepts drags from this strip, photos of another strip, files and images; anything else, such as
// text alone, is ignored.
void QVMediaStripView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (event->source() == this || data->hasFormat(kPhotoDragType) || data->hasUrls() || data->hasImage())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Only a drag from this strip reorders photos while moving. For others the position has no effect
// on the list here.
void QVMediaStripView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this) {
        if (!m_browser->validateDrop(rowForDrop(event->position().toPoint()))) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->acceptProposedAction();
}

// The base class's handling is not called, since it would try to change the model itself. Photos
// from elsewhere are reported as copied, so their source has no reason to remove them.
void QVMediaStripView::dropEvent(QDropEvent* event)
{
    const bool own = event->source() == this;
    if (m_browser->acceptDrop(event->mimeData(), rowForDrop(event->position().toPoint()), own)) {
        event->setDropAction(own ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// --- Browser ---

QVMediaViewController::QVMediaViewController(QObject* parent)
    : QVBaseViewController(parent)
{
    // The model exists before the view, so entries can be set before anything is shown.
    m_model = new QVMediaStripModel(this);
}

// Defined here, where QTemporaryDir is included, because destroying m_shareFolder needs the
// complete type. The copy made for another application is deleted along with it.
QVMediaViewController::~QVMediaViewController() = default;

// Turns the field's value into strip entries: each one gets either the URL of a cached preview
// file or the preview's bytes. Missing previews are made and cached on the way. Without a document
// or a digest the entry is listed without a preview; without a record or field the list is empty.
QVariantList QVMediaViewController::imageItemsForRecord(const std::shared_ptr<QVDatabaseDocument>& document,
                                                        const std::shared_ptr<QVFormEntry>& record,
                                                        const std::shared_ptr<QVField>& field)
{
    QVariantList items;
    if (!record || !field)
        return items;
    const QVariant recordValue = QVariant::fromValue(docstore::ModelPtr(record));
    // The photos as the field's row shows them, each name once: the browser opens on the photo
    // the row showed where the user clicked.
    for (const QVariant& entry : PhotoThumbnails::shownEntries(QVPhotoStorage::photoEntries(record->valueForField(field)))) {
        const QString name = QVPhotoStorage::entryName(entry);
        QVariantMap item = entry.typeId() == QMetaType::QVariantMap
                               ? entry.toMap()
                               : QVariantMap{{MediaBrowserItems::kFileName, name}};
        // The entry's own digest and type come first, the attachment's fill the gaps. Both go into
        // the name under which the preview is cached.
        QString digest = item.value(QStringLiteral("digest")).toString();
        if (digest.isEmpty())
            digest = record->attachmentDigest(name);
        QString mime = item.value(QStringLiteral("mimetype")).toString();
        if (mime.isEmpty())
            mime = record->attachmentContentType(name);
        if (!document || digest.isEmpty()) {
            items.append(item);
            continue;
        }
        const QString thumbName = PhotoThumbnails::thumbnailName(digest, mime);
        QVariantMap cached = document->thumbnailDataForRecord(recordValue, field, thumbName, 1);
        QUrl url = cached.value(QStringLiteral("url")).toUrl();
        QByteArray data = cached.value(QStringLiteral("data")).toByteArray();
        // A cached URL whose file is gone counts as missing. A preview is made only if there are
        // no cached bytes either and the record has the attachment.
        if ((!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile())) && data.isEmpty() &&
            record->hasAttachment(name)) {
            const QImage preview = PhotoThumbnails::readStripPreview(record->attachmentContent(name));
            if (!preview.isNull()) {
                data = PhotoThumbnails::encodedForCacheName(preview, thumbName);
                url = document->saveThumbnailData(data, thumbName, 1);
            }
        }
        // The file is preferred; the bytes serve when the cache has returned no existing file,
        // also right after a new preview was made.
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            item.insert(MediaBrowserItems::kFileURL, url);
        else if (!data.isEmpty())
            item.insert(QStringLiteral("thumbnailData"), data);
        items.append(item);
    }
    return items;
}

// Creates the widgets without parents; the layout, the splitter and the scroll area take them over
// as they are added.
QWidget* QVMediaViewController::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("MediaBrowser"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Vertical);
    m_split->setObjectName(QStringLiteral("MediaViewSplitView"));
    m_split->setChildrenCollapsible(false);
    m_split->setMinimumSize(600, 500);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("MediaImageScroll"));
    m_scroll->setAlignment(Qt::AlignCenter);
    // The picture's size is set by setZoomFactor; a resizable widget would be stretched to the
    // viewport instead.
    m_scroll->setWidgetResizable(false);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_mainImage = new DragDropImageView;
    m_mainImage->setObjectName(QStringLiteral("MediaMainImage"));
    m_mainImage->setDelegate(this);
    m_mainImage->resize(200, 200);
    m_scroll->setWidget(m_mainImage);

    m_strip = new QVMediaStripView(this);
    m_strip->setModel(m_model);
    m_split->addWidget(m_scroll);
    m_split->addWidget(m_strip);
    // Window resizing goes to the photo first; the strip keeps its height.
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    m_split->setSizes({400, 150});
    layout->addWidget(m_split);
    return root;
}

void QVMediaViewController::viewDidLoad()
{
    setMainImage(placeholderImage(), true);
    // The window is there one turn later: the title field, the first selection, the first zoom.
    QPointer<QVMediaViewController> weak(this);
    // The browser may be gone before the next turn, so it is held weakly.
    qv::DispatchQueue::main().async([weak] {
        if (weak)
            weak->startAfterLoad();
    });
}

void QVMediaViewController::startAfterLoad()
{
    m_strip->setFocus();
    if (!m_titleField) {
        // The title field belongs to the window and not to this view, so it is searched for by
        // object name. If there are several, the last one is used.
        const auto fields = view()->window()->findChildren<QLineEdit*>(QStringLiteral("TitleID"));
        if (!fields.isEmpty())
            m_titleField = fields.last();
    }
    if (m_initialIndex >= 0 && m_initialIndex < shownItems().size())
        selectRowScrolling(int(m_initialIndex), true);
    // Called directly too: without a valid initial index nothing gets selected, and no selection
    // change would bring up the picture state.
    updateTopImageAfterSelectionChange();
    if (MediaZoom::fitsActualSize(m_imageSize, QSizeF(m_scroll->viewport()->size())))
        zoomToActual();
    else
        zoomToFit();
}

// New entries end a running search, whose result was drawn from the old list.
void QVMediaViewController::setImageItems(const QVariantList& items)
{
    m_imageItems = items;
    m_filtered.reset();
    reloadStrip();
}

// Before the view is loaded the index is only remembered, and startAfterLoad selects it.
void QVMediaViewController::setInitialIndex(qint64 index)
{
    const bool changed = index != m_initialIndex;
    m_initialIndex = index;
    if (changed && index >= 0 && index < m_imageItems.size() && isViewLoaded())
        selectRowScrolling(int(index), true);
}

// Sorted because the selection model promises no order. The first element is then the topmost
// selected photo, the one shown large. Empty while there is no view.
QList<int> QVMediaViewController::selectedRows() const
{
    QList<int> rows;
    if (!m_strip || !m_strip->selectionModel())
        return rows;
    for (const QModelIndex& index : m_strip->selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the whole selection; positions outside the list are skipped. The strip reacts to the
// change unless the caller has blocked the selection model's signals.
void QVMediaViewController::selectRows(const QList<int>& rows)
{
    view();
    QItemSelection selection;
    for (const int row : rows)
        if (row >= 0 && row < m_model->rowCount())
            selection.select(m_model->index(row, 0), m_model->index(row, 0));
    m_strip->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Selects a single row and does nothing for one outside the list. The view is loaded if it is not
// there yet.
void QVMediaViewController::selectRowScrolling(int row, bool scroll)
{
    view();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row, 0);
    m_strip->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // Moves the current item along for keyboard use; NoUpdate leaves the selection just made as it
    // is.
    m_strip->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (scroll)
        m_strip->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Before loading there is no strip, only the model. Later the signals are blocked during the
// reset, so that the caller and not the strip decides what is selected next.
void QVMediaViewController::reloadStrip()
{
    if (!isViewLoaded()) {
        m_model->reload();
        return;
    }
    QSignalBlocker block(m_strip->selectionModel());
    m_model->reload();
}

// Falls back to a plain grey square when the bundle has no such image, so callers get something to
// draw in either case.
QImage QVMediaViewController::placeholderImage() const
{
    QImage image = qv::Bundle::imageNamed(QStringLiteral("photo-placeholder"));
    if (image.isNull()) {
        image = QImage(128, 128, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xB0, 0xB0, 0xB0));
    }
    return image;
}

// Sets m_imageSize to the size of the given image. A caller that knows the photo's real pixel size
// must set it afterwards.
void QVMediaViewController::setMainImage(const QImage& image, bool placeholder)
{
    view();
    m_mainImage->setImage(image);
    m_showingPlaceholder = placeholder;
    m_imageSize = QSizeF(image.size());
}

QImage QVMediaViewController::fullSizeImageForImageItem(const QVariant& item) const
{
    return mainImageForItem(item, nullptr);
}

// Gives the placeholder when the attachment is missing or cannot be decoded. pixelSize may be null
// and is left untouched in those cases, by which the caller can tell them apart.
QImage QVMediaViewController::mainImageForItem(const QVariant& item, QSize* pixelSize) const
{
    const QString name = MediaBrowserItems::nameOf(item);
    if (!m_record || name.isEmpty() || !m_record->hasAttachment(name))
        return placeholderImage();
    // Read no larger than a screen shows it; the zoom goes by the photo's own pixel size.
    const QByteArray content = m_record->attachmentContent(name);
    const QImage image = ImageScaling::imageFromData(content);
    if (image.isNull())
        return placeholderImage();
    if (pixelSize)
        *pixelSize = ImageScaling::shownSizeOfData(content);
    return image;
}

// A view that is in no window yet is its own window(), and then no window title is set. The signal
// is sent either way.
void QVMediaViewController::setTitle(const QString& title)
{
    if (isViewLoaded() && view()->window() != view())
        view()->window()->setWindowTitle(title);
    emit titleChanged(title);
}

void QVMediaViewController::updateTopImageAfterSelectionChange()
{
    if (!isViewLoaded())
        return;
    const QList<int> rows = selectedRows();
    const QVariantList& items = shownItems();
    // With nothing to show, index and selected entry are reset too, so that rename, export and
    // open find no photo.
    if (rows.isEmpty() || items.isEmpty()) {
        m_displayedIndex = -1;
        m_selectedItem.clear();
        setMainImage(placeholderImage(), true);
        setTitle(qv::localized("No Photo"));
        zoomToActual();
        return;
    }
    // Of several selected photos the topmost is shown.
    m_displayedIndex = rows.first();
    const QVariant item = items.at(std::min<qsizetype>(m_displayedIndex, items.size() - 1));
    QSize pixelSize;
    const QImage image = mainImageForItem(item, &pixelSize);
    const QString name = MediaBrowserItems::nameOf(item);
    setMainImage(image, !m_record || !m_record->hasAttachment(name) || image.cacheKey() == 0);
    // Must follow setMainImage, which took the size of the decoded image. A photo 6000 pixels wide
    // but decoded at 3000 thus still counts as 6000 wide for the zoom.
    if (pixelSize.isValid() && !pixelSize.isEmpty())
        m_imageSize = QSizeF(pixelSize);
    m_showingPlaceholder = !m_record || !m_record->hasAttachment(name);
    setTitle(name);
    // A PDF page has no background of its own: it shows on white.
    m_mainImage->setAutoFillBackground(QFileInfo(name).suffix() == u"pdf");
    if (m_mainImage->autoFillBackground()) {
        QPalette palette = m_mainImage->palette();
        palette.setColor(QPalette::Window, Qt::white);
        m_mainImage->setPalette(palette);
    } else {
        m_mainImage->setPalette(QPalette());
    }
    m_selectedItem = item.toMap();
    // An entry that is a bare name turns into an empty map, which would look like no selection, so
    // it is wrapped.
    if (item.typeId() == QMetaType::QString)
        m_selectedItem = {{MediaBrowserItems::kFileName, name}};
    // A photo that fits is shown at its own size and not enlarged; a larger one is reduced to the
    // view.
    if (MediaZoom::fitsActualSize(m_imageSize, QSizeF(m_scroll->viewport()->size())))
        zoomToActual();
    else
        zoomToFit();
}

// Null before the view is loaded.
QWidget* QVMediaViewController::windowForSheets() const
{
    return m_split ? m_split->window() : nullptr;
}

void QVMediaViewController::reportFailure(const QString& message, const QString& detail)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = detail;
    request.sheetParent = windowForSheets();
    AlertPresenter::shared()->present(request, {});
}

// Sets the value in the record without saving it. The full list is written and not the search
// result, so a search drops no photos from the field.
void QVMediaViewController::writeValue()
{
    if (m_record && m_field)
        m_record->setValue(MediaBrowserItems::storedValue(m_imageItems), m_field);
}

// On failure the user sees failureMessage and the list is rebuilt from the record, so positions
// and entries a caller still holds no longer apply. Without a record it returns false and shows
// nothing.
bool QVMediaViewController::saveRecord(const QString& failureMessage)
{
    if (!m_record)
        return false;
    QVError error;
    if (m_record->save(&error))
        return true;
    reportFailure(failureMessage, error.message());
    reloadItemsFromValue();
    return false;
}

// Ends a running search and selects the first photo. The last call is needed for an empty list,
// where no row is selected.
void QVMediaViewController::reloadItemsFromValue()
{
    m_imageItems = imageItemsForRecord(databaseDocument(), m_record, m_field);
    m_filtered.reset();
    reloadStrip();
    if (!m_imageItems.isEmpty())
        selectRowScrolling(0, true);
    updateTopImageAfterSelectionChange();
}

// Posted one turn later, so observers run after the current change is finished. Browser and
// document are held weakly, and nothing is sent if either is gone by then.
void QVMediaViewController::postPhotosChanged()
{
    const std::weak_ptr<QVDatabaseDocument> document = databaseDocument();
    QPointer<QVMediaViewController> weak(this);
    qv::DispatchQueue::main().async([weak, document] {
        // The locked pointer keeps the document alive through both posts, even if an observer lets
        // go of it.
        const auto doc = document.lock();
        if (!weak || !doc)
            return;
        auto& center = qv::NotificationCenter::defaultCenter();
        center.post(QVWorkspaceNotifications::numberValueChanged, doc.get());
        center.post(QVPhotosChangedNotification, doc.get());
    });
}
