/*
 * Builds the photo row's cell: a line of tool buttons above a preview strip, with a drop hint
 * inside the strip. setRecord() turns the field's photo entries into item maps, taking each
 * thumbnail from the document's cache or making it from the attachment, and hands them to the
 * strip. Clicks, dropped files and camera pictures travel the other way, to the delegate, which
 * may be null and is checked before use. The document and the delegate should be set before
 * setRecord(), which reads both while it fills the cell.
 */
#include "recordeditor/QVPhotosCellView.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "app/QVDatabaseDocument.h"
#include "media/DragDropImageView.h"
#include "utilities/Utilities.h"

#include "foundation/Localization.h"

#include <QtCore/QMimeData>
#include <QtGui/QImageReader>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>

namespace {

// A function-local static is built at first use, so a factory can be installed even while other
// static objects are still being initialised.
QVPhotosCellView::Factory& photosCellViewFactory()
{
    static QVPhotosCellView::Factory factory;
    return factory;
}

QToolButton* photosCellTool(const QString& text, const QString& tip)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The preview strip's thumbnail of a photo: fitted into 400 × 400 when larger, JPEG unless
// the photo's type keeps transparency.
QByteArray photosCellPreviewData(const QByteArray& data, const QString& contentType, QSize* fullSize)
{
    // QBuffer wants a pointer to a non-const array; this copy shares its bytes with data, so it
    // costs little.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the photo, so both the thumbnail and the reported size are
    // those of the upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // Undecodable data gives an empty result and leaves fullSize untouched; the caller tests for
    // the empty result.
    if (image.isNull())
        return {};
    *fullSize = image.size();
    // The test keeps small pictures from being enlarged: 4000 × 3000 becomes 400 × 300, while 300
    // × 200 stays as it is.
    if (image.width() > 400 || image.height() > 400)
        image = image.scaled(400, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    // A missing content type is treated as JPEG.
    const bool jpeg = contentType.isEmpty() || contentType == u"image/jpeg" || contentType == u"image/jpg";
    image.save(&out, jpeg ? "JPEG" : "PNG");
    return encoded;
}

} // namespace

// Without an installed factory this makes the plain cell, which has no parent yet, so the caller
// has to place it in a widget or delete it.
QVPhotosCellView* QVPhotosCellView::create()
{
    if (const auto& factory = photosCellViewFactory())
        return factory();
    return new QVPhotosCellView;
}

// Affects only cells created afterwards; an empty function brings the plain cell back.
void QVPhotosCellView::setFactory(Factory factory)
{
    photosCellViewFactory() = std::move(factory);
}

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
    for (auto* tool : {m_add, m_camera, m_sortAscending, m_sortDescending})
        tools->addWidget(tool);
    tools->addStretch(1);
    layout->addLayout(tools);
    m_placeholder = new QLabel(qv::localized("Drop photos here"));
    m_placeholder->setObjectName(QStringLiteral("dropPhotosPlaceholderLabel"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    // The label lies over the strip, so it must let the pointer through to the strip beneath.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Dark grey text on the strip's own light empty state, whatever the theme.
    m_placeholder->setStyleSheet(QStringLiteral("color: #555555;"));
    m_strip = new QVMediaPreviewView;
    // The cell takes both delegate roles, so what the user does in the strip arrives in the
    // methods below and is passed on from there.
    m_strip->setDelegate(this);
    m_strip->setPreviewDelegate(this);
    // The hint sits inside the empty strip, which is the drop target.
    auto* hint = new QVBoxLayout(m_strip);
    hint->setContentsMargins(8, 4, 8, 4);
    hint->addWidget(m_placeholder);
    auto* stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->addWidget(m_strip);
    stripRow->addStretch(1);
    layout->addLayout(stripRow, 1);

    // This and the three connections below read m_delegate at the time of the click, so a delegate
    // set or replaced after construction is the one called.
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

// Rebuilds the whole strip on each call. A null record or field counts as no photos, which empties
// the strip and shows the drop hint.
void QVPhotosCellView::setRecord(const std::shared_ptr<QVFormEntry>& record,
                                 const std::shared_ptr<QVField>& field)
{
    const QVariantList photos =
        record && field ? QVPhotoStorage::photoEntries(record->valueForField(field)) : QVariantList();
    QVariantList items;
    for (const QVariant& photo : photos)
        items << imageItemForEntry(record, field, photo);
    m_strip->setImageItems(items);
    m_placeholder->setVisible(photos.isEmpty());
    m_sortAscending->setEnabled(photos.size() > 1);
    m_sortDescending->setEnabled(photos.size() > 1);
    // Camera availability is asked only here, so a change shows at the next setRecord().
    m_camera->setEnabled(m_delegate && m_delegate->canUseCamera());
    if (!m_camera->isEnabled())
        m_camera->setToolTip(qv::localized("No camera is connected to this computer."));
}

// Describes one photo for the strip. The map gets "fileURL" when a cached thumbnail file exists,
// otherwise "thumbnailData". It gets neither when the attachment is missing or cannot be decoded,
// yet the item is still returned so that the photo keeps its place. The record must not be null;
// setRecord() ensures this, since without a record it has no entries to pass.
QVariantMap QVPhotosCellView::imageItemForEntry(const std::shared_ptr<QVFormEntry>& record,
                                                const std::shared_ptr<QVField>& field,
                                                const QVariant& entry)
{
    const QString name = QVPhotoStorage::entryName(entry);
    // An entry that is not a map is reduced to its file name.
    QVariantMap item = entry.typeId() == QMetaType::QVariantMap
                           ? entry.toMap()
                           : QVariantMap{{QStringLiteral("filename"), name}};
    if (!record->hasAttachment(name))
        return item;
    const QString contentType = record->attachmentContentType(name);
    // Thumbnails share one cache folder across documents: they are named by content.
    // Content not yet stored has no digest: its preview is made but not cached.
    const QString digest = record->attachmentDigest(name);
    const QString extension = contentType == u"image/png" || contentType == u"image/gif" ||
                                      contentType == u"image/tiff"
                                  ? QStringLiteral("png")
                                  : QStringLiteral("jpg");
    const QString thumbName = digest + u'.' + extension;
    // The document is held weakly; once it is gone, thumbnails are still made but neither looked
    // up nor saved.
    const auto document = m_document.lock();
    const QVariant recordValue = QVariant::fromValue(docstore::ModelPtr(record));
    QVariantMap cached = document && !digest.isEmpty()
                             ? document->thumbnailDataForRecord(recordValue, field, thumbName, 1)
                             : QVariantMap();
    // A cached answer without bytes counts as a miss, and the thumbnail is made again from the
    // full attachment.
    if (cached.value(QStringLiteral("data")).toByteArray().isEmpty()) {
        QSize fullSize;
        const QByteArray preview = photosCellPreviewData(record->attachmentContent(name), contentType, &fullSize);
        if (preview.isEmpty())
            return item;
        // The full size is known only here, where the photo has been decoded; dimensions already
        // in the entry take precedence.
        if (!item.contains(QStringLiteral("dimensions")))
            item.insert(QStringLiteral("dimensions"), QVPhotoStorage::sizeText(fullSize));
        cached = {{QStringLiteral("data"), preview}};
        if (document && !digest.isEmpty())
            cached.insert(QStringLiteral("url"), document->saveThumbnailData(preview, thumbName, 1));
    }
    // The file may have gone since it was cached, so its existence is checked and the bytes in
    // memory serve as the fallback.
    const QUrl url = cached.value(QStringLiteral("url")).toUrl();
    if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
        item.insert(QStringLiteral("fileURL"), url);
    else
        item.insert(QStringLiteral("thumbnailData"), cached.value(QStringLiteral("data")));
    return item;
}

void QVPhotosCellView::addPhotoFiles(const QStringList& paths)
{
    if (!m_delegate)
        return;
    // Files are handed over one at a time; one that cannot be read as a picture is skipped without
    // stopping the rest.
    for (const QString& path : paths) {
        const QImage picture = readDroppedImage(path);
        if (picture.isNull())
            continue;
        m_delegate->dropComplete(path, picture);
    }
}

void QVPhotosCellView::didDragFilenames(const QStringList& paths, bool)
{
    addPhotoFiles(paths);
}

// Only local files are taken; other URLs are left out, and so is the alias flag.
void QVPhotosCellView::didDragFileURLs(const QList<QUrl>& urls, bool)
{
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    addPhotoFiles(paths);
}

void QVPhotosCellView::mediaPreviewViewUserClickedOnImageItem(QVMediaPreviewView* view, const QVariantMap& item)
{
    // The position is found by comparing item maps; an item that is no longer in the strip gives
    // -1 and the click is ignored.
    const int index = int(view->imageItems().indexOf(item));
    if (index >= 0 && m_delegate)
        m_delegate->didTapQuickLookPhoto(view, index);
}

// Writes the camera picture to a file so that it can take the same dropComplete() path as a
// dropped one. The temporary folder is deleted when this method returns, so the delegate has to
// read or copy the file during the call.
void QVPhotosCellView::mediaPreviewViewUserAddedContinuityImage(QVMediaPreviewView*, const QImage& image)
{
    if (!m_delegate || image.isNull())
        return;
    QTemporaryDir folder(QDir(Utilities::temporaryDirectoryPath()).filePath(QStringLiteral("camera-XXXXXX")));
    if (!folder.isValid())
        return;
    const QString path = folder.filePath(QStringLiteral("Photo.jpg"));
    QSaveFile file(path);
    // commit() must succeed before the delegate is called, because only then does the file exist
    // under its final name.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG", 90) || !file.commit())
        return;
    m_delegate->dropComplete(path, image);
    m_delegate->didTapContinuityCamera(nullptr);
}
