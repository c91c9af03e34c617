/*
 * Shows the newest photo of a field, either painted on the page or in a live image view. Both
 * start from a working copy of the field's entries that is read on first use and dropped when the
 * record changes. Painting asks shownPicture for a picture of the needed size, which tries the
 * last painted one, then the document's thumbnail cache, and only then decodes the attachment.
 * While the live view is visible, on-screen painting steps aside and refresh hands the view its
 * picture and look. Changes to the entries must drop the working copy first, or both would go on
 * showing the old photo.
 */
#include "layoutitems/PhotoFieldLayoutItem.h"

#include "base/QVDatabaseDocument.h"
#include "media/PictureTaker.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/QVPhotoStorage.h"
#include "recordlist/FormEntryRecordPane.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/ImageScaling.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

namespace {

// The size `picture` takes when fitted into `box`, proportions kept.
QSize photoItemFitted(QSize picture, const QSize& box)
{
    // An unknown picture size or an empty box gives an invalid size, which callers must test for.
    if (picture.isEmpty() || box.isEmpty())
        return {};
    // 4000x3000 in a 200x200 box gives 200x150. Small pictures grow as well: 100x50 gives 200x100.
    picture.scale(box, Qt::KeepAspectRatio);
    // Integer scaling can round a side to nothing: 5000x10 in 100x100 gives 100x0, raised here to
    // 100x1.
    return picture.expandedTo(QSize(1, 1));
}

} // namespace

PhotoFieldLayoutItem::PhotoFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setDefaultWidth(150);
    setDefaultHeight(150);
    setMinimumWidth(32);
    setMinimumHeight(32);
}

PhotoFieldLayoutItem::~PhotoFieldLayoutItem()
{
    setParentViewController(nullptr);
    // The handler registered in imageItems captures this item, so it must not outlive it.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // The live view has this item as its delegate and therefore goes before the item does.
    PhotoFieldLayoutItem::discardEditingViews();
}

void PhotoFieldLayoutItem::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    FieldLayoutItem::setFormEntry(record);
    // Reset after the base class has the new record, so that the next photos() call cannot return
    // entries of the previous one.
    m_photos.reset();
}

void PhotoFieldLayoutItem::setDatabaseDocument(QVDatabaseDocument* document)
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // The observer was bound to the previous document; with the flag cleared, imageItems registers
    // for the new one.
    m_isObservingChange = false;
    FieldLayoutItem::setDatabaseDocument(document);
}

QVariantList PhotoFieldLayoutItem::photos()
{
    // An empty list is also a valid working copy: a field without photos is not read again on each
    // call.
    if (!m_photos)
        m_photos = QVPhotoStorage::photoEntries(fieldValue());
    return *m_photos;
}

QString PhotoFieldLayoutItem::newestPhotoName()
{
    const QVariantList list = photos();
    return list.isEmpty() ? QString() : QVPhotoStorage::entryName(list.constFirst());
}

QImage PhotoFieldLayoutItem::photoImage()
{
    const auto record = formEntry();
    const QString name = newestPhotoName();
    if (!record || name.isEmpty() || !record->hasAttachment(name))
        return {};
    // No larger than a screen shows it: a photo's own size may be beyond what memory holds.
    return ImageScaling::imageFromData(record->attachmentContent(name));
}

bool PhotoFieldLayoutItem::isRequiredAndEmpty() const
{
    // Reads the value directly, because photos() may fill the working copy and so cannot be called
    // from a const method.
    const auto field = this->field();
    return field && field->isRequired() && QVPhotoStorage::photoEntries(fieldValue()).isEmpty();
}

bool PhotoFieldLayoutItem::drawsStroke() const
{
    const auto& model = layoutItem();
    return (model && model->isDrawingStroke()) || isRequiredAndEmpty();
}

QColor PhotoFieldLayoutItem::strokeColour() const
{
    // A missing required photo overrides the layout's own colour, just as drawsStroke then draws
    // the frame even if the layout turns it off.
    if (isRequiredAndEmpty())
        return requiredColour();
    const auto& model = layoutItem();
    return model ? model->strokeColor() : QColor(Qt::black);
}

QImage PhotoFieldLayoutItem::shownPicture(const QSize& pixels)
{
    const auto record = formEntry();
    const auto field = this->field();
    const QVariantList list = photos();
    if (!record || !field || list.isEmpty() || pixels.isEmpty())
        return {};
    const QString name = QVPhotoStorage::entryName(list.constFirst());
    if (!record->hasAttachment(name))
        return {};
    // An entry that is not a map gives an empty map here and falls through to the attachment's
    // digest, then to the name.
    QString digest = list.constFirst().toMap().value(QStringLiteral("digest")).toString();
    if (digest.isEmpty())
        digest = record->attachmentDigest(name);
    if (digest.isEmpty())
        digest = name;
    // For example "ab12@300x200": another photo or another size makes a new key, while repaints at
    // the same size return the kept picture.
    const QString key = QStringLiteral("%1@%2x%3").arg(digest).arg(pixels.width()).arg(pixels.height());
    if (key == m_paintKey)
        return m_paintPicture;

    QVDatabaseDocument* document = databaseDocument();
    const QVariant recordRef = QVariant::fromValue(docstore::ModelPtr(record));
    // A picture cached for this photo serves when it is at least as large as wanted.
    if (document) {
        const QByteArray cached =
            document->thumbnailDataForRecord(recordRef, field, digest, 0).value(QStringLiteral("data")).toByteArray();
        if (!cached.isEmpty()) {
            QImage image = QImage::fromData(cached);
            const QSize wanted = photoItemFitted(image.size(), pixels);
            // A cached 300x200 picture serves a 150x150 box, scaled to 150x100, but not a 600x600
            // box, which wants 600x400 and leads to a new decode. The null test matters because an
            // unreadable picture gives an invalid wanted size that the comparisons would let
            // through.
            if (!image.isNull() && image.width() >= wanted.width() && image.height() >= wanted.height()) {
                m_paintKey = key;
                m_paintPicture = image.size() == wanted
                                     ? image
                                     : image.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                return m_paintPicture;
            }
        }
    }
    // One decode at the shown size: the reader skips the full-size picture where it can.
    QByteArray data = record->attachmentContent(name);
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize full = reader.size();
    // size() is the stored size, before the rotation that auto-transform applies. A 4000x3000
    // photo turned by 90 or 270 degrees is fitted as 3000x4000, so a 300x300 box gives 225x300.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        full.transpose();
    const QSize target = photoItemFitted(full, pixels);
    QImage image = ImageScaling::readFitting(reader, target.isEmpty() ? full : target);
    ++m_paintDecodes;
    // Kept even when decoding failed, so an unreadable photo is not decoded again on each repaint.
    m_paintKey = key;
    m_paintPicture = image;
    // Stored under the digest and 0 that the lookup above uses; a failed decode leaves the cache
    // alone.
    if (document && !image.isNull()) {
        QByteArray encoded;
        QBuffer out(&encoded);
        out.open(QIODevice::WriteOnly);
        if (image.save(&out, "JPG", 90))
            document->saveThumbnailData(encoded, digest, 0);
    }
    return m_paintPicture;
}

void PhotoFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // The visible live view already shows the photo; a printout cannot use it and is painted
    // regardless.
    if (!context.printing && m_photoView && m_photoView->isVisible())
        return;
    paintPictureFrame(
        painter, context,
        [this](QPainter& device, const QRectF& frame) {
            // Decoded for the device pixels the frame covers, so zoom and paper stay sharp.
            const double scale = std::max(1.0, std::hypot(device.deviceTransform().m11(),
                                                          device.deviceTransform().m12()));
            // At zoom 2 a 150x100 frame asks for 300x200. Taking the length of (m11, m12) keeps
            // the scale right on a rotated page, and below zoom 1 the frame's own size is used.
            return shownPicture((frame.size() * scale).toSize());
        },
        true, drawsStroke(), strokeColour());
}

void PhotoFieldLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    if (!m_photoView)
        return;
    applyLookToView();
    showPictureInView(photoImage());
}

QWidget* PhotoFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    if (!host)
        return nullptr;
    if (m_photoView) {
        placeEditingViews(pageToHost);
        return m_photoView;
    }
    auto* view = new QVImageView(host, true, true, false);
    view->setObjectName(QStringLiteral("layoutPhotoView"));
    view->setImageViewDelegate(this);
    view->setDelegate(this);
    view->setAllowDrag(true);
    view->setDrawBorder(showBorders());
    if (const auto field = this->field()) {
        view->setAccessibleName(field->name());
        view->setToolTip(field->fieldDescription());
    }
    // Set before the calls below, since each of them returns at once without m_photoView.
    m_photoView = view;
    setPrimaryControl(view);
    placeEditingViews(pageToHost);
    applyLookToView();
    showPictureInView(photoImage());
    view->show();
    return view;
}

void PhotoFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    // Inset by 4 on each side in page units, before mapping: a 150x150 item gives 142x142, or
    // 284x284 at zoom 2.
    if (m_photoView)
        m_photoView->setGeometry(
            pageToHost.mapRect(integralBounds(bounds()).adjusted(4, 4, -4, -4)).toAlignedRect());
}

void PhotoFieldLayoutItem::applyLookToView()
{
    if (!m_photoView)
        return;
    m_photoView->setEditable(isEditable());
    m_photoView->setAllowDrop(isEditable());
    applyPictureFrameLook(*m_photoView, drawsStroke(), strokeColour());
    m_photoView->update();
}

void PhotoFieldLayoutItem::showPictureInView(const QImage& image)
{
    if (!m_photoView)
        return;
    m_photoView->setImageName(newestPhotoName());
    m_photoView->setImage(image);
    // Replaces the setting made in newEditingView: without a picture there is nothing to drag out.
    m_photoView->setAllowDrag(!image.isNull());
    m_photoView->update();
    emit needsDisplay(this);
}

void PhotoFieldLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    if (m_photoView) {
        m_photoView->setEditable(editable);
        m_photoView->setAllowDrop(editable);
    }
}

QWidget* PhotoFieldLayoutItem::windowForSheets() const
{
    // Falls back to the live view's window; the result is null when there is neither.
    if (QWidget* window = documentWindow())
        return window;
    return m_photoView ? m_photoView->window() : nullptr;
}

void PhotoFieldLayoutItem::discardEditingViews()
{
    // The QPointer becomes null with the deletion, so a later newEditingView builds a new view.
    delete m_photoView.data();
    FieldLayoutItem::discardEditingViews();
}
