/*
 * Shows the photos of one record field as a strip of thumbnails or as a row of detail cards, and
 * turns clicks, drops and menu choices into delegate calls or a browser window. setRecord drives
 * it: each entry gets a cached preview if there is one, and the rest are made on a background
 * queue and come back through finishThumbnails. A generation counter ties those results to the
 * setRecord call that asked for them. Strip items, cards and jobs all share the entry's index.
 * setRecord reads the document and delegate as they stand, so both belong in place before it.
 */
#include "recordeditor/QVPhotosCellView.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "base/QVDatabaseDocument.h"
#include "media/DragDropImageView.h"
#include "media/PhotoThumbnails.h"
#include "media/PictureTaker.h"
#include "media/QVMediaViewController.h"
#include "media/QVFileDropView.h"
#include "media/QVMediaWindowController.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"
#include "widgets/QVAdaptiveToolsRow.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtCore/QMimeData>
#include <QtGui/QImageReader>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <array>

namespace {

// Photo rows open one browser per record and field, whichever row view asks.
MediaWindowOpener& photosCellOpener()
{
    // Built on first use and shared by all the photo cells of the process, so that two cells
    // asking for the same photos go through the same opener.
    static MediaWindowOpener opener;
    return opener;
}

// A local static is constructed on the first call, so setFactory works even when it runs during
// static initialisation.
QVPhotosCellView::Factory& photosCellViewFactory()
{
    static QVPhotosCellView::Factory factory;
    return factory;
}

// Falls back to the style's standard icon when the bundle has no image of that name.
QIcon photosCellIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QImage image = qv::Bundle::imageNamed(QString::fromLatin1(name));
    return image.isNull() ? QApplication::style()->standardIcon(fallback) : QIcon(QPixmap::fromImage(image));
}

QToolButton* photosCellTool(const QString& text, const QString& tip)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // The button can be reached with Tab, but a click does not take the focus from where the user
    // was typing.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// An unset factory tests false and the plain view is made. That view has no parent, so the caller
// must give it one or delete it.
QVPhotosCellView* QVPhotosCellView::create()
{
    if (const auto& factory = photosCellViewFactory())
        return factory();
    return new QVPhotosCellView;
}

// Affects later create() calls only; views that already exist stay as they are. An empty factory
// brings the plain view back.
void QVPhotosCellView::setFactory(Factory factory)
{
    photosCellViewFactory() = std::move(factory);
}

// Builds both presentations once, with the cards hidden; later calls only fill them and switch
// which one is visible.
QVPhotosCellView::QVPhotosCellView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PhotoCell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    m_add = photosCellTool(qv::localized("Add Photo…"), qv::localized("Add photos from files"));
    m_camera = photosCellTool(qv::localized("Take Picture…"), qv::localized("Take a picture with the camera"));
    m_sortAscending = photosCellTool(qv::localized("Sort A–Z"), qv::localized("Sort the photos by name, ascending"));
    m_sortDescending = photosCellTool(qv::localized("Sort Z–A"), qv::localized("Sort the photos by name, descending"));
    m_add->setObjectName(QStringLiteral("addPhotoButton"));
    m_camera->setObjectName(QStringLiteral("cameraButton"));
    m_sortAscending->setObjectName(QStringLiteral("sortAscendingButton"));
    m_sortDescending->setObjectName(QStringLiteral("sortDescendingButton"));
    m_detailsButton = photosCellTool(qv::localized("Details"), qv::localized("Show the photos as cards with their names"));
    m_detailsButton->setObjectName(QStringLiteral("showDetailsButton"));
    m_detailsButton->setCheckable(true);
    // Icons for when even two lines of titles do not fit beside the inspector.
    m_add->setIcon(photosCellIcon("but-open-folder-blue", QStyle::SP_DirOpenIcon));
    m_camera->setIcon(photosCellIcon("but-camera-blue", QStyle::SP_DesktopIcon));
    m_sortAscending->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    m_sortDescending->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    m_detailsButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    tools->addWidget(new QVAdaptiveToolsRow({m_add, m_camera, m_sortAscending, m_sortDescending, m_detailsButton}),
                     1);
    layout->addLayout(tools);
    m_placeholder = new QLabel(qv::localized("Drop photos here"));
    m_placeholder->setObjectName(QStringLiteral("dropPhotosPlaceholderLabel"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    // Mouse events pass through the label to the strip behind it.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Dark grey text on the strip's own light empty state, whatever the theme.
    m_placeholder->setStyleSheet(QStringLiteral("color: #555555;"));
    m_strip = new QVMediaPreviewView;
    m_strip->setDelegate(this);
    m_strip->setPreviewDelegate(this);
    // Lets eventFilter see the strip's context menu and double-click events before the strip does.
    m_strip->installEventFilter(this);
    // The hint sits inside the empty strip, which is the drop target.
    auto* hint = new QVBoxLayout(m_strip);
    hint->setContentsMargins(8, 4, 8, 4);
    hint->addWidget(m_placeholder);
    m_stripRow = new QWidget;
    auto* stripRow = new QHBoxLayout(m_stripRow);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->addWidget(m_strip);
    stripRow->addStretch(1);
    layout->addWidget(m_stripRow, 1);
    // The cards take drops as the strip does.
    m_details = new QScrollArea;
    m_details->setObjectName(QStringLiteral("photosCollectionView"));
    m_details->setWidgetResizable(true);
    m_details->setFrameShape(QFrame::NoFrame);
    m_details->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detailsContent = new QVFileDropView;
    m_detailsContent->setDelegate(this);
    auto* cards = new QHBoxLayout(m_detailsContent);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(4);
    // This stretch must remain the last layout item: rebuildDetails inserts cards in front of it,
    // which keeps them packed at the leading edge.
    cards->addStretch(1);
    m_details->setWidget(m_detailsContent);
    m_details->hide();
    layout->addWidget(m_details, 1);
    // toggled also fires when code calls setChecked, so setRecord and setShowsDetails block the
    // signal; otherwise showing a record would overwrite the stored choice.
    connect(m_detailsButton, &QToolButton::toggled, this, [this](bool on) {
        setShowsDetails(on);
        if (const auto document = m_document.lock())
            if (const auto defaults = document->documentDefaults(); defaults && !detailsSettingKey().isEmpty())
                defaults->setBool(on, detailsSettingKey());
    });

    // The delegate is looked up at click time in these handlers, so it may be set or replaced
    // after construction.
    connect(m_add, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didTapSelectPhoto(m_add);
    });
    connect(m_camera, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didTapCamera(m_camera);
    });
    connect(m_sortAscending, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didTapSortAscending(m_sortAscending);
    });
    connect(m_sortDescending, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didTapSortDescending(m_sortDescending);
    });

}

// Fills the strip at once with whatever previews are cached and queues the others. A null record
// or field is treated as an empty list.
void QVPhotosCellView::setRecord(const std::shared_ptr<QVFormEntry>& record,
                                 const std::shared_ptr<QVField>& field)
{
    m_record = record;
    m_field = field;
    // Raised even when the new list is empty, so previews still being made for the former record
    // are dropped when they arrive.
    ++m_generation;
    // A name listed twice shows once (it would show one photo twice and delete it from both);
    // the value stays as stored until the user edits it.
    const QVariantList entries =
        record && field ? PhotoThumbnails::shownEntries(
                              QVPhotoStorage::photoEntries(record->valueForField(field)))
                        : QVariantList();
    // Sorting needs at least two photos, while the cards need just one.
    m_sortAscending->setEnabled(entries.size() > 1);
    m_sortDescending->setEnabled(entries.size() > 1);
    m_detailsButton->setEnabled(!entries.isEmpty());
    {
        const auto document = m_document.lock();
        const auto defaults = document ? document->documentDefaults() : nullptr;
        const bool details = defaults && !detailsSettingKey().isEmpty() && defaults->boolForKey(detailsSettingKey());
        // With a stored choice of true and no photos, the button is unchecked but m_showDetails
        // stays true. Without the blocker, that uncheck would store false and the user's choice
        // would be lost.
        const QSignalBlocker quiet(m_detailsButton);
        // Without photos the toggle is off and dimmed, not drawn pressed; the choice stays stored.
        m_detailsButton->setChecked(details && !entries.isEmpty());
        m_showDetails = details;
    }
    m_camera->setEnabled(m_delegate && m_delegate->canUseCamera());
    if (!m_camera->isEnabled())
        m_camera->setToolTip(qv::localized("No camera is connected to this computer."));
    // Clears what the previous record left in the strip and the cards; there is nothing to look up
    // or decode.
    if (entries.isEmpty()) {
        m_placeholder->setVisible(true);
        m_strip->setImageItems({});
        rebuildDetails(0);
        return;
    }
    const auto document = m_document.lock();
    const QVariant recordValue = QVariant::fromValue(docstore::ModelPtr(record));
    QVariantList items;
    QList<PendingThumbnail> pending;
    // Asked once: a record may hold thousands of photos.
    QSet<QString> attachedNames;
    for (const QString& attachedName : record->attachmentNames())
        attachedNames.insert(attachedName);
    for (int i = 0; i < entries.size(); ++i) {
        const QVariant entry = entries.at(i);
        const QString name = QVPhotoStorage::entryName(entry);
        const bool isMap = entry.typeId() == QMetaType::QVariantMap;
        // A plain name is wrapped in a map with a filename key, so the code below and the strip
        // handle one form of item.
        QVariantMap item = isMap ? entry.toMap() : QVariantMap{{QStringLiteral("filename"), name}};
        const QString storedDigest = item.value(QStringLiteral("digest")).toString();
        // An entry whose attachment is gone may still name content the store keeps: its
        // preview is made from that content, and the record is left as it is.
        std::optional<QByteArray> keptContent;
        if (isMap && !attachedNames.contains(name) && !storedDigest.isEmpty() && record->database())
            keptContent = record->database()->store().blob(storedDigest);
        const bool attached = attachedNames.contains(name);
        QString thumbName;
        if (isMap) {
            // A completed entry names its attachment's digest and type already; the store is
            // asked only for entries that lack them.
            const QString storedType = item.value(QStringLiteral("mimetype")).toString();
            const bool complete = !storedDigest.isEmpty() && !storedType.isEmpty();
            // An attached entry with a digest but no type counts as incomplete, so both values are
            // read from the attachment. Without an attachment, the stored digest is kept and the
            // type is empty.
            const QString digest = attached && !complete ? record->attachmentDigest(name) : storedDigest;
            const QString type = !attached ? QString() : complete ? storedType : record->attachmentContentType(name);
            thumbName = PhotoThumbnails::thumbnailName(digest.isEmpty() ? name : digest, type);
        } else {
            // The extension is appended and not swapped: beach.png becomes beach.png.jpg.
            thumbName = name + QStringLiteral(".jpg");
        }
        // A cached file is enough to show: it is not read here, the strip reads what it shows.
        const QString suffix = QFileInfo(thumbName).suffix().toLower();
        // Types other than JPEG and PNG keep their previews as PNG.
        const QString pngName = suffix != u"jpg" && suffix != u"jpeg" && suffix != u"png"
                                    ? thumbName.left(thumbName.size() - suffix.size()) + QStringLiteral("png")
                                    : QString();
        // The preview is looked up under its own name first, then under its PNG name: abc.tiff is
        // also tried as abc.png.
        QUrl url = document ? document->cachedThumbnailFileURL(thumbName, 1) : QUrl();
        if (url.isEmpty() && document && !pngName.isEmpty())
            url = document->cachedThumbnailFileURL(pngName, 1);
        QByteArray cachedData;
        if (url.isEmpty() && document) {
            // Kept in memory only (an encrypted document).
            cachedData = document->thumbnailDataForRecord(recordValue, field, thumbName, 1)
                             .value(QStringLiteral("data")).toByteArray();
            if (cachedData.isEmpty() && !pngName.isEmpty())
                cachedData = document->thumbnailDataForRecord(recordValue, field, pngName, 1)
                                 .value(QStringLiteral("data")).toByteArray();
        }
        // The cheapest source wins: cached file, bytes in memory, attachment, then kept content.
        // Content is fetched here, so the background job works on bytes alone and does not touch
        // the record.
        if (!url.isEmpty())
            item.insert(QStringLiteral("fileURL"), url);
        else if (!cachedData.isEmpty())
            item.insert(QStringLiteral("thumbnailData"), cachedData);
        else if (attached)
            pending.append({i, name, thumbName, record->attachmentContent(name)});
        else if (keptContent)
            pending.append({i, name, thumbName, *keptContent});
        // Appended even when no source was found. Skipping an entry would shift the later ones and
        // send finished previews to the wrong photos.
        items.append(item);
    }
    m_placeholder->setVisible(false);
    // The strip appears before the missing previews exist; finishThumbnails adds them to these
    // same items.
    m_strip->setImageItems(items);
    rebuildDetails(int(entries.size()));
    if (pending.isEmpty())
        return;
    // Full-size photos are decoded away from the main thread, one after another. Results come
    // back in value order, in batches that grow from one (the first preview shows at once) to
    // 32, each finished in one turn of the main queue while this view still shows the same
    // rebuild.
    QPointer<QVPhotosCellView> weak(this);
    const int generation = m_generation;
    // The block holds copies and no reference to the view. The weak pointer is tested on the main
    // queue only, where widgets are used and destroyed.
    qv::DispatchQueue::global().async([weak, generation, pending] {
        QList<FinishedThumbnail> batch;
        qsizetype batchSize = 1;
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const PendingThumbnail& job = pending.at(i);
            batch.append(
                {job.index, job.name, PhotoThumbnails::makePreview(job.content, job.thumbName)});
            // The second condition flushes an unfilled batch at the last job. Ten jobs go out as
            // batches of 1, 2, 4 and 3.
            if (batch.size() < batchSize && i + 1 < pending.size())
                continue;
            // This block captures its own copy of the batch, so clearing the local list below does
            // not affect it.
            qv::DispatchQueue::main().async([weak, generation, batch] {
                if (weak && weak->m_generation == generation)
                    weak->finishThumbnails(batch);
            });
            batch.clear();
            batchSize = std::min<qsizetype>(batchSize * 2, 32);
        }
    });
}

// Merges finished previews into the strip's current items by index, leaving the other keys of each
// item untouched.
void QVPhotosCellView::finishThumbnails(const QList<FinishedThumbnail>& batch)
{
    if (!m_record || !m_field)
        return;
    // Only the previews are kept: showing a photo leaves its record as stored, also an entry
    // that lacks its size or digest (one written by an older version).
    QVariantList items = m_strip->imageItems();
    const auto document = m_document.lock();
    for (const FinishedThumbnail& done : batch) {
        const PhotoThumbnails::Preview& preview = done.preview;
        // Empty data means no preview could be made, and the item stays without one. The index
        // test guards against a strip that now holds fewer items.
        if (preview.data.isEmpty() || done.index >= items.size())
            continue;
        QVariantMap item = items.at(done.index).toMap();
        // The returned URL is used only if it names a local file that exists; otherwise the item
        // carries the bytes itself.
        const QUrl url = document ? document->saveThumbnailData(preview.data, preview.name, 1) : QUrl();
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            item.insert(QStringLiteral("fileURL"), url);
        else
            item.insert(QStringLiteral("thumbnailData"), preview.data);
        items[done.index] = item;
    }
    // The items are set once per batch and not once per photo, which is what the batching saves.
    m_strip->setImageItems(items);
}

void QVPhotosCellView::addPhotoFiles(const QStringList& paths)
{
    if (!m_delegate)
        return;
    QStringList listed;
    QStringList added;
    if (m_record && m_field)
        for (const QVariant& entry : QVPhotoStorage::photoEntries(m_record->valueForField(m_field)))
            listed << QVPhotoStorage::entryName(entry);
    for (const QString& path : paths) {
        // A file already listed under its name is not added again.
        const QString fileName = QFileInfo(path).fileName();
        // The name is compared as it is and again after removePrefixedCharacter; a match of either
        // kind skips the file.
        if (listed.contains(fileName) || listed.contains(Utilities::removePrefixedCharacter(QStringLiteral("_"), fileName)))
            continue;
        // Remembering the name also catches duplicates within one drop: of /a/x.jpg and /b/x.jpg
        // only the first is passed on.
        listed << fileName;
        added << path;
    }
    // Not read here: the storing path judges each file and tells every refusal with its reason.
    if (!added.isEmpty())
        m_delegate->addPhotoFiles(added);
}

void QVPhotosCellView::didDragFilenames(const QStringList& paths, bool)
{
    addPhotoFiles(paths);
}

// URLs that are not local files are left out. If none remains, addPhotoFiles gets an empty list
// and the delegate is not called.
void QVPhotosCellView::didDragFileURLs(const QList<QUrl>& urls, bool)
{
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    addPhotoFiles(paths);
}

// Finds the index by comparing item contents, so of two equal items the first is taken. An item no
// longer in the strip is ignored.
void QVPhotosCellView::mediaPreviewViewUserClickedOnImageItem(QVMediaPreviewView* view, const QVariantMap& item)
{
    const int index = int(view->imageItems().indexOf(item));
    if (index < 0)
        return;
    m_pendingBrowser.cancel();
    const QPointer<QVPhotosCellView> self(this);
    // Waits for the double-click interval, because the first click of a double-click arrives here
    // too; eventFilter cancels this when the second one follows.
    m_pendingBrowser = qv::Scheduler::current().after(
        std::chrono::milliseconds(QApplication::doubleClickInterval()), this, [self, index] {
            if (self)
                self->openBrowserAtIndex(index);
        });
}

// Needs both record and field. The browser's items are asked for at this moment and not taken from
// the strip.
void QVPhotosCellView::openBrowserAtIndex(int index)
{
    if (!m_record || !m_field)
        return;
    const auto document = m_document.lock();
    photosCellOpener().open(document, m_record, m_field,
                            QVMediaViewController::imageItemsForRecord(document, m_record, m_field), index);
}

// Expects a point in the strip's coordinates, as its own events deliver it. Gives -1 between tiles
// and also for a visible tile that has no item behind it.
int QVPhotosCellView::photoIndexAt(const QPoint& point) const
{
    const auto& tiles = m_strip->mediumViews();
    for (int i = 0; i < int(tiles.size()); ++i)
        if (tiles[i] && tiles[i]->isVisible() && tiles[i]->geometry().contains(point))
            return i < m_strip->imageItems().size() ? i : -1;
    return -1;
}

// Extends the strip's own menu with the photo actions on top. Without a photo or a delegate, that
// menu is returned as it came. The caller has to dispose of it.
QMenu* QVPhotosCellView::makeMenuForPhoto(int index)
{
    auto* menu = m_strip->makeContextMenu();
    if (index < 0 || !m_delegate)
        return menu;
    // Null for an empty menu; insertAction then appends, and no separator is needed.
    QAction* first = menu->actions().value(0);
    auto* look = new QAction(qv::localized("Quick Look"), menu);
    look->setObjectName(QStringLiteral("quickLookAction"));
    // The delegate is tested again because it may have gone while the menu was open.
    connect(look, &QAction::triggered, this, [this, index] {
        if (m_delegate)
            m_delegate->didTapQuickLookPhoto(m_strip, index);
    });
    auto* save = new QAction(qv::localized("Export…"), menu);
    save->setObjectName(QStringLiteral("exportPhotoAction"));
    connect(save, &QAction::triggered, this, [this, index] {
        if (m_delegate)
            m_delegate->didTapExportPhoto(m_strip, index);
    });
    menu->insertAction(first, look);
    menu->insertAction(first, save);
    if (first)
        menu->insertSeparator(first);
    return menu;
}

// Returning true keeps the event from the strip; each other path lets it through.
bool QVPhotosCellView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_strip && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const int index = photoIndexAt(menuEvent->pos());
        // Outside a photo the strip handles the event itself.
        if (index < 0)
            return false;
        QMenu* menu = makeMenuForPhoto(index);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(menuEvent->globalPos());
        return true;
    }
    if (watched == m_strip && event->type() == QEvent::MouseButtonDblClick) {
        const int index = photoIndexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index >= 0 && m_delegate) {
            // The quick look alone: the browser its first click asked for does not open.
            m_pendingBrowser.cancel();
            m_delegate->didTapQuickLookPhoto(m_strip, index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Writes the picture to a temporary JPEG, because the delegate takes a path along with the image.
// A failure at any step ends quietly without calling the delegate.
void QVPhotosCellView::mediaPreviewViewUserAddedContinuityImage(QVMediaPreviewView*, const QImage& image)
{
    if (!m_delegate || image.isNull())
        return;
    // The folder and its file are removed when this function returns, so the delegate has to read
    // or copy the file before dropComplete ends.
    QTemporaryDir folder(QDir(Utilities::processTemporaryDirectoryPath()).filePath(QStringLiteral("camera-XXXXXX")));
    if (!folder.isValid())
        return;
    const QString path = folder.filePath(QStringLiteral("Photo.jpg"));
    QSaveFile file(path);
    // QSaveFile puts the file at its path only on commit, so a failed write leaves no partial
    // photo to hand over.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG", 90) || !file.commit())
        return;
    m_delegate->dropComplete(path, image);
    m_delegate->didTapContinuityCamera(nullptr);
}

// The key depends on the field alone, so the choice holds for all records showing that field: an
// ID of f1 gives photodetails-f1. An empty result tells callers neither to read nor to store.
QString QVPhotosCellView::detailsSettingKey() const
{
    return m_field && !m_field->documentID().isEmpty() ? QStringLiteral("photodetails-") + m_field->documentID()
                                                       : QString();
}

// Called from code, this changes the view without storing the choice. Called from the toggled
// handler, the button already matches, so nothing is set twice.
void QVPhotosCellView::setShowsDetails(bool show)
{
    if (m_detailsButton->isChecked() != show) {
        const QSignalBlocker quiet(m_detailsButton);
        m_detailsButton->setChecked(show);
    }
    m_showDetails = show;
    rebuildDetails(int(m_strip->imageItems().size()));
}

// The cards are read from the child list, which is in creation order. That equals photo order
// because rebuildDetails adds and removes cards only at the end.
QList<PhotoDetailsCollectionCell*> QVPhotosCellView::detailsCells() const
{
    return m_detailsContent->findChildren<PhotoDetailsCollectionCell*>(Qt::FindDirectChildrenOnly);
}

// Switches between strip and cards and reuses existing cards, adding or deleting just the
// difference.
void QVPhotosCellView::rebuildDetails(int count)
{
    // The cards show only with photos: an empty field keeps the strip, which is the drop hint.
    const bool details = m_showDetails && count > 0;
    m_stripRow->setVisible(!details);
    m_details->setVisible(details);
    auto* cards = static_cast<QHBoxLayout*>(m_detailsContent->layout());
    QList<PhotoDetailsCollectionCell*> cells = detailsCells();
    // While the strip shows, no cards are wanted, so all of them are deleted.
    const int wanted = details ? count : 0;
    while (cells.size() > wanted)
        delete cells.takeLast();
    while (cells.size() < wanted) {
        auto* cell = new PhotoDetailsCollectionCell(m_detailsContent);
        cell->setFixedSize(188, 176);
        // With three cards present the next goes in at position 3, after the last card and before
        // the stretch.
        cards->insertWidget(int(cells.size()), cell);
        cells.append(cell);
    }
    // Drops a selection that points past the last card. Going back to the strip therefore clears
    // it as well.
    if (m_selectedIndex >= wanted)
        m_selectedIndex = -1;
    const auto document = m_document.lock();
    // Reused cards may still show another record, so all are given the current one and not just
    // the new ones.
    for (int i = 0; i < int(cells.size()); ++i) {
        cells[i]->setDatabaseDocument(document);
        cells[i]->setDelegate(this);
        cells[i]->setRecord(m_record, m_field, i);
        cells[i]->setSelected(i == m_selectedIndex);
    }
}

// Exactly one card ends up selected, or none when the index matches no card, such as -1.
void QVPhotosCellView::selectPhotoAtIndex(int index)
{
    m_selectedIndex = index;
    const QList<PhotoDetailsCollectionCell*> cells = detailsCells();
    for (int i = 0; i < int(cells.size()); ++i)
        cells[i]->setSelected(i == index);
    // Focus and scrolling need a real card, so an index out of range stops here.
    if (index >= 0 && index < int(cells.size())) {
        cells[index]->imageView()->setFocus(Qt::OtherFocusReason);
        m_details->ensureWidgetVisible(cells[index]);
    }
}

void QVPhotosCellView::didClickCollectionViewCell(PhotoDetailsCollectionCell* cell)
{
    selectPhotoAtIndex(cell->cellIndex());
}

// Opens without the delay the strip uses, because a single click on a card merely selects it.
void QVPhotosCellView::didDoubleClickCollectionViewCell(PhotoDetailsCollectionCell* cell)
{
    openBrowserAtIndex(cell->cellIndex());
}

void QVPhotosCellView::didTapExportPhoto(PhotoDetailsCollectionCell* cell, int index)
{
    if (m_delegate)
        m_delegate->didTapExportPhoto(cell, index);
}

// Selects first, so the highlighted and focused card is the one being previewed.
void QVPhotosCellView::didTapQuickLookPhoto(PhotoDetailsCollectionCell* cell, int index)
{
    selectPhotoAtIndex(index);
    if (m_delegate)
        m_delegate->didTapQuickLookPhoto(cell, index);
}
