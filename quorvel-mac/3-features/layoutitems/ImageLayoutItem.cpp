/*
 * Shows a picture stored as an attachment of a layout item, and takes in a new one from a file.
 * Choosing runs selectImage(), then the caller's placer or setImageFromFile(), which decodes the
 * file, attaches it, points imagePath at it and saves. Painting goes the other way: paint() asks
 * picture(), which decodes the attachment and keeps the result until the path or digest changes.
 * Both directions decode through readImage(), so a file meets the same limits when chosen and when
 * painted.
 */
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/GuideFrame.h"
#include "layoutitems/LayoutToolIcons.h"

#include "base/FileChooser.h"
#include "model/QVLayoutItem.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include "docstore/RevisionStore.h"

#include <QtCore/QBuffer>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

namespace {

// Taken off all four sides in paint(). At the minimum size of 20 the frame is still 20 - 2 * 4 =
// 12 points wide, so it never turns negative.
constexpr double kInset = 4;
constexpr int kAllocationLimitMB = 256;
const QString kDomain = QStringLiteral("ImageLayoutItem");

} // namespace

ImageLayoutItem::ImageLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : LayoutItemView(std::move(layoutItem))
{
    // These sizes are repeated in LayoutItemFactory::registerDrawingObjects(), which describes a
    // new picture item without making it. Change both together.
    setDefaultWidth(150);
    setDefaultHeight(150);
    setMinimumWidth(20);
    setMinimumHeight(20);
}

QIcon ImageLayoutItem::icon() const
{
    return LayoutToolIcons::icon(LayoutToolIcons::Image);
}

// Grows only the side that is too short and keeps the top left corner: 10 x 30 at (5, 5) becomes
// 20 x 30 at (5, 5). A negative width or height also ends up at the minimum.
QRectF ImageLayoutItem::constrainedBounds(const QRectF& bounds) const
{
    QRectF r = bounds;
    if (r.width() < minimumWidth())
        r.setWidth(minimumWidth());
    if (r.height() < minimumHeight())
        r.setHeight(minimumHeight());
    return r;
}

void ImageLayoutItem::setBounds(const QRectF& bounds)
{
    // Whichever route asks (a handle, the inspector, the alignment commands).
    LayoutItemView::setBounds(constrainedBounds(bounds));
}

// "cat.png" with 2 gives "cat-2.png", and "a.tar.gz" with 1 gives "a.tar-1.gz", as only the last
// suffix is split off. Without a base name or a suffix the number goes at the end: "README-1",
// ".png-1".
QString ImageLayoutItem::numberedAttachmentName(const QString& name, int number)
{
    if (number <= 0)
        return name;
    const QFileInfo info(name);
    if (info.completeBaseName().isEmpty() || info.suffix().isEmpty())
        return name + QStringLiteral("-%1").arg(number);
    return info.completeBaseName() + QStringLiteral("-%1.").arg(number) + info.suffix();
}

// Only narrows what the chooser offers. setImageFromFile() does not consult it and takes whatever
// readImage() can decode.
QStringList ImageLayoutItem::allowedImageTypes()
{
    return QStringLiteral("png/PNG/tiff/tif/TIFF/TIF/jpg/jpeg/JPG/JPEG/PDF/pdf")
        .split(QLatin1Char('/'));
}

QImage ImageLayoutItem::readImage(QIODevice& device, QString* whyNot)
{
    QImageReader reader(&device);
    // A static setting of QImageReader, so it holds for the whole process. At 4 bytes a pixel,
    // 8192 x 8192 just fits in 256 MB; a larger picture comes back null with an error string.
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() && whyNot)
        *whyNot = reader.errorString();
    return image;
}

QImage ImageLayoutItem::picture()
{
    const auto& item = layoutItem();
    if (!item)
        return {};
    const QString name = item->imagePath();
    // The line break keeps the key from ever being empty, so the first call cannot match the
    // initial m_pictureKey and skip the reading.
    const QString key = name + QLatin1Char('\n') + item->attachmentDigest(name);
    if (key == m_pictureKey)
        return m_picture;
    // Set before anything can fail: a missing or unreadable attachment is tried, and warned about,
    // once for each name and digest and not at every repaint.
    m_pictureKey = key;
    m_picture = QImage();
    if (name.isEmpty() || !item->hasAttachment(name))
        return m_picture;
    QByteArray data = item->attachmentContent(name);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QString why;
    m_picture = readImage(buffer, &why);
    if (m_picture.isNull())
        qWarning().noquote() << "ImageLayoutItem: the picture" << name << "cannot be read:" << why;
    return m_picture;
}

void ImageLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    const auto& item = layoutItem();
    if (!item)
        return;
    // An item without a name takes its attachment's name the first time it is painted; nothing is
    // saved here.
    if (item->name().isEmpty() && !item->imagePath().isEmpty())
        item->setName(item->imagePath());
    const QRectF frame = bounds().adjusted(kInset, kInset, -kInset, -kInset);
    const QImage image = picture();
    if (image.isNull()) {
        // An empty picture would be invisible in the designer.
        if (context.designMode && !context.printing) {
            painter.save();
            drawGuideFrame(painter, frame, QPen(QColor(150, 150, 150), 1, Qt::DashLine));
            painter.restore();
        }
        return;
    }
    // Scaled down to fit, never up, centred.
    QSizeF size = image.deviceIndependentSize();
    // In bounds of 150 x 150 at the origin the frame is 142 x 142. A picture of 284 x 142 becomes
    // 142 x 71 and lands at (4, 39.5); one of 100 x 50 keeps its size.
    if (size.width() > frame.width() || size.height() > frame.height())
        size.scale(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center().x() - size.width() / 2,
                        frame.center().y() - size.height() / 2, size.width(), size.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.restore();
}

bool ImageLayoutItem::setImageFromFile(const QString& path, QVError* error)
{
    const auto& item = layoutItem();
    if (!item)
        return false;
    // Empty when the file does not exist. Links are resolved, so the copy is named after the real
    // file, while the error messages use the name that was asked for.
    const QString file = QFileInfo(path).canonicalFilePath();
    QFile input(file);
    if (file.isEmpty() || !input.open(QIODevice::ReadOnly)) {
        QVError::set(error, kDomain, 1,
                     qv::localized("The file “%1” cannot be opened.").arg(QFileInfo(path).fileName()));
        return false;
    }
    QString why;
    // Decoded before the item is touched, so an unreadable file leaves the attachments, path and
    // name as they were.
    const QImage image = readImage(input, &why);
    if (image.isNull()) {
        QVError::set(error, kDomain, 2,
                     qv::localized("“%1” is not a picture Quorvel can read (%2).")
                         .arg(QFileInfo(path).fileName(), why));
        return false;
    }
    qInfo().noquote() << QStringLiteral("file selected: %1").arg(QUrl::fromLocalFile(file).toString());
    QString name = QFileInfo(file).fileName();
    // If "cat.png" is held with other content and "cat-1.png" is free, the copy goes to
    // "cat-1.png" while the item is still called "cat.png".
    if (item->hasAttachment(name)) {
        // Another picture of the same name is not written over: undo shows the one the item
        // had, which must still be there. The new one takes the first numbered name that is
        // free or already holds this very picture (chosen again, it is not copied again).
        input.seek(0);
        const QString digest = docstore::AttachmentInfo::digestOf(input.readAll());
        const QString chosen = name;
        for (int number = 1; item->hasAttachment(name) && item->attachmentDigest(name) != digest; ++number)
            name = numberedAttachmentName(chosen, number);
    }
    const QString mime = QMimeDatabase().mimeTypeForFile(file).name();
    if (!item->setAttachmentFromFile(name, mime, file, error))
        return false;
    // Follows the successful attachment, so the path never names a copy that failed to be stored.
    item->setImagePath(name);
    // Called after the file chosen, whatever name its copy is stored under.
    item->setName(QFileInfo(file).fileName());
    m_image = image;
    if (!item->save(error))
        return false;
    emit needsDisplay(this);
    return true;
}

void ImageLayoutItem::selectImage(Placer place)
{
    FileChooserRequest request;
    request.message = qv::localized("Locate Image:");
    request.prompt = qv::localized("Select Image");
    request.allowedTypes = allowedImageTypes();
    request.parent = documentWindow(); // this document's window, not the front one
    // The answer may arrive after the item is gone; the weak pointer then drops it. An empty list
    // changes nothing.
    QPointer<ImageLayoutItem> weak(this);
    FileChooser::shared()->beginOpenPanel(request, [weak, place](const QList<QUrl>& urls) {
        if (!weak || urls.isEmpty())
            return;
        QVError error;
        const QString path = urls.first().toLocalFile();
        if (!(place ? place(path, &error) : weak->setImageFromFile(path, &error)))
            weak->reportSaveFailure(qv::localized("The picture could not be placed."), error);
    });
}
