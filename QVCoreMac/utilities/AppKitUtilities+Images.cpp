/*
 * Turns pictures between their forms: drawings into pixels, encoded data into smaller encoded
 * data, files and text into thumbnails and icons, and masks into tinted shapes. A vector picture
 * holds a size and a drawing function, and nothing is painted until it is drawn or rasterised. The
 * bitmap functions paint in plain pixels and set the device pixel ratio last, since a painter
 * would otherwise apply it as a further scale. Failures come back as null images or empty data,
 * and work that needs fonts or icon themes first checks for a GUI application.
 */
#include "utilities/AppKitUtilities.h"

#include "utilities/AccentableVectorImages.h"
#include "utilities/ImageScaling.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtGui/QFontDatabase>
#include <QtGui/QIcon>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include <cmath>

// The drawer is handed a frame at the natural size, and the painter's transform does the
// stretching. Each axis has its own factor: a 205 × 199 picture drawn into 410 × 199 is doubled in
// width only.
void VectorImage::draw(QPainter& painter, const QRectF& target) const
{
    // Also keeps the divisions below from a zero size and the call from an empty function.
    if (isNull())
        return;
    // Whatever pen, brush or transform the drawer sets is undone by the matching restore, so the
    // caller's painter comes back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    painter.scale(target.width() / m_size.width(), target.height() / m_size.height());
    m_drawer(painter, QRectF(QPointF(0, 0), m_size));
    painter.restore();
}

QImage VectorImage::toImage(qreal devicePixelRatio) const
{
    // Written as a negated comparison so that NaN is refused along with zero and negative ratios.
    if (isNull() || !(devicePixelRatio > 0))
        return {};
    // Rounded up so that no partial pixel is cut off: 9 × 7 points at ratio 1.5 becomes 14 × 11
    // pixels.
    const QSize pixels(int(std::ceil(m_size.width() * devicePixelRatio)),
                       int(std::ceil(m_size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The image still has ratio 1 here, so the scaling is done by hand. Setting the ratio
        // before painting would apply it twice.
        painter.scale(devicePixelRatio, devicePixelRatio);
        draw(painter, QRectF(QPointF(0, 0), m_size));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QByteArray AppKitUtilities::scaledImageDataFromImageData(const QByteArray& data, QSizeF size,
                                                         QSize* outSize)
{
    QBuffer source;
    source.setData(data);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    // The format is detected from the data and kept for the writer, so a PNG comes back as a PNG.
    // An empty name means that no reader recognised the data.
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return {};

    // The longer side is limited; the scaled size is set on the stored (untransformed)
    // orientation, which is the same limit since both sides shrink by one factor.
    const QSize stored = reader.size();
    // Only the width of the requested size counts. With a limit of 200, a stored 4000 × 3000
    // picture is read at 200 × 150; a limit of zero or less leaves the picture at its full size.
    const int limit = int(std::floor(size.width()));
    const QImage thumbnail =
        stored.isValid() && limit > 0 && std::max(stored.width(), stored.height()) > limit
            ? ImageScaling::readScaled(reader, stored.scaled(limit, limit, Qt::KeepAspectRatio))
            : reader.read();
    if (thumbnail.isNull())
        return {};

    QByteArray encoded;
    QBuffer target(&encoded);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, format);
    if (!writer.write(thumbnail)) {
        qWarning("Failed to write Image");
        return {};
    }
    // Set only after the encoding succeeded, and taken from the decoded picture, not from the
    // stored size.
    if (outSize)
        *outSize = thumbnail.size();
    return encoded;
}

QByteArray AppKitUtilities::dataFromImage(const QImage& image, const QVariantMap& metadata,
                                          const QString& mimetype)
{
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimetype.toLatin1());
    if (formats.isEmpty()) {
        qWarning("Failed to create image destination");
        return {};
    }
    QByteArray encoded;
    QBuffer target(&encoded);
    target.open(QIODevice::WriteOnly);
    // When a type maps to several formats the first one is used.
    QImageWriter writer(&target, formats.first());
    // Text has to be set before write. Entries of another type, such as numbers, are skipped and
    // not converted.
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (it->typeId() == QMetaType::QString)
            writer.setText(it.key(), it->toString());
    }
    if (!writer.write(image)) {
        qWarning("Failed to finalise");
        return {};
    }
    return encoded;
}

QImage AppKitUtilities::bitmapImageRepresentationForImage(const QImage& image)
{
    // The three 32-bit formats are returned as they are, sharing their pixels with the argument
    // until one side is modified. Others are converted by alpha: an 8-bit grey picture becomes
    // RGB32, an RGBA8888 one premultiplied ARGB32.
    switch (image.format()) {
    case QImage::Format_Invalid:
        return {};
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    }
}

namespace {

constexpr int kPreviewSide = 48;

// A plain document sheet with a folded corner and the file's extension, for a type the
// desktop's icon theme has no picture of. Text needs a GUI application's fonts.
QImage drawnDocumentPreview(const QString& extension)
{
    QImage image(kPreviewSide, kPreviewSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offsets centre the one-pixel pen on whole pixels, which keeps the straight
    // edges crisp. The sheet spans 8.5 to 39.5 across and 3.5 to 44.5 down, inside the 48-pixel
    // square.
    const QRectF sheet(8.5, 3.5, 31, 41);
    const qreal fold = 9;
    QPainterPath outline;
    // The outline runs clockwise and cuts off the top right corner; the two lines drawn after it
    // form the flap of the fold.
    outline.moveTo(sheet.topLeft());
    outline.lineTo(sheet.right() - fold, sheet.top());
    outline.lineTo(sheet.right(), sheet.top() + fold);
    outline.lineTo(sheet.bottomRight());
    outline.lineTo(sheet.bottomLeft());
    outline.closeSubpath();
    painter.setPen(QPen(QColor(0x8a, 0x8a, 0x8e), 1));
    painter.setBrush(QColor(0xfa, 0xfa, 0xfa));
    painter.drawPath(outline);
    painter.drawLine(QPointF(sheet.right() - fold, sheet.top()),
                     QPointF(sheet.right() - fold, sheet.top() + fold));
    painter.drawLine(QPointF(sheet.right() - fold, sheet.top() + fold),
                     QPointF(sheet.right(), sheet.top() + fold));
    // At most five letters fit the sheet, so "markdown" is shown as "MARKD". Folders pass an empty
    // extension and get a bare sheet.
    if (!extension.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(9);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x5b, 0x6b, 0x7f));
        painter.drawText(sheet.adjusted(2, 14, -2, -4), Qt::AlignCenter,
                         extension.left(5).toUpper());
    }
    return image;
}

} // namespace

// Tries the file's own picture, then the theme's icon for its type, then a drawn sheet. A null
// image is returned for a URL that is not local or a path that does not exist; an unreadable
// picture just moves on to the icon.
QImage AppKitUtilities::previewImageForFileAtURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Pictures, and the first page of a PDF (the PDF picture reader), shown small.
    if (info.isFile()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize stored = reader.size();
        if (reader.canRead() && stored.isValid()) {
            const bool isPage = reader.format() == "pdf";
            // Small pictures are read at their own size and not enlarged. A 4800 × 20 strip would
            // scale to 48 × 0 in whole numbers, so each side is raised to at least 1.
            QImage image = stored.width() > kPreviewSide || stored.height() > kPreviewSide
                               ? ImageScaling::readScaled(
                                     reader, stored.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio)
                                                 .expandedTo(QSize(1, 1)))
                               : reader.read();
            if (!image.isNull() && isPage) {
                // A page is drawn on paper: the reader leaves what the page does not paint
                // transparent.
                QImage paper(image.size(), QImage::Format_RGB32);
                paper.fill(Qt::white);
                QPainter painter(&paper);
                painter.drawImage(0, 0, image);
                // Ends painting before the paper is assigned to the result, so that no painter is
                // active on it.
                painter.end();
                image = paper;
            }
            if (!image.isNull())
                return image;
        }
    }
    // Anything else: the desktop's icon for the file's type.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // Icon themes and pixmaps need a running GUI application; without one the drawn sheet is used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (!icon.isNull()) {
            const QImage image = icon.pixmap(kPreviewSide, kPreviewSide).toImage();
            if (!image.isNull())
                return image;
        }
    }
    return drawnDocumentPreview(info.isDir() ? QString() : info.suffix());
}

QByteArray AppKitUtilities::imageDataFromString(const QString& text, QSizeF size)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || size.isEmpty()) {
        qInfo("Text image: fonts need a GUI application and a non-empty size");
        return {};
    }
    QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // This size is the fallback: it stays in use when no fitting size is found, as for a 1 × 1
    // image, whose 1.5 points are less than the 2 of padding.
    systemFont.setPointSizeF(12);
    // The text is fitted on one line to an area half as large again as the image, then wrapped at
    // the image's real width. For 32 × 32 the line may be up to 46 wide, so longer text can run
    // over several lines.
    const QFont font =
        fontSizedForAreaSize(QSizeF(size.width() * 1.5, size.height() * 1.5), text, systemFont);

    // Never below 1; at ratio 2 a 16 × 16 size gives 32 × 32 pixels.
    const qreal ratio = std::max<qreal>(1.0, app->devicePixelRatio());
    QImage image(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(ratio, ratio);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The text box sits 2 points above the image's top edge, as the icons were designed.
        painter.drawText(QRectF(0, -2, size.width(), size.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    image.setDevicePixelRatio(ratio);
    return dataFromImage(image, {}, QStringLiteral("image/png"));
}

QImage AppKitUtilities::tintImage(const QImage& image, const QColor& tint)
{
    if (image.isNull())
        return {};
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    // The whole image starts as solid tint, and DestinationIn then multiplies it by the mask's
    // alpha. A half transparent mask pixel leaves half the tint, and an image without an alpha
    // channel gives a plain rectangle of tint.
    tinted.fill(tint);
    // Pixel for pixel: a mask carrying its ratio would be drawn at its size in points.
    QImage mask = image;
    // Changes the copy only; the caller's image keeps its ratio, which is read again below for the
    // result.
    mask.setDevicePixelRatio(1);
    {
        QPainter painter(&tinted);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    return tinted;
}

namespace {

using DrawFunction = void (*)(QPainter&, const QRectF&, const QColor&);

VectorImage placeholder(QSizeF size, DrawFunction draw, const QColor& accent)
{
    // The function pointer and the colour are captured by value, so the returned picture stays
    // valid after the caller's colour is gone.
    return VectorImage(size, [draw, accent](QPainter& painter, const QRectF& frame) {
        draw(painter, frame, accent);
    });
}

// Natural sizes in points. Both must stay non-empty, or the pictures made with them would count as
// null and draw nothing.
constexpr QSizeF largePlaceholderSize(205, 199);
constexpr QSizeF sortArrowSize(9, 7);

} // namespace

VectorImage AppKitUtilities::multiSelectRecordsImage(const QColor& accent)
{
    return placeholder(largePlaceholderSize,
                       &AccentableVectorImages::drawMultiSelectRecordsWithFrame, accent);
}

VectorImage AppKitUtilities::noAlertsImage(const QColor& accent)
{
    return placeholder(largePlaceholderSize, &AccentableVectorImages::drawAlertsWithFrame, accent);
}

VectorImage AppKitUtilities::noFavouritesImage(const QColor& accent)
{
    return placeholder(largePlaceholderSize, &AccentableVectorImages::drawNoFavouritesStarWithFrame,
                       accent);
}

VectorImage AppKitUtilities::noRecordSelectedImage(const QColor& accent)
{
    return placeholder(largePlaceholderSize, &AccentableVectorImages::drawDocumentWithFrame,
                       accent);
}

// Both sort arrows share one size, so swapping them does not move the surrounding layout. At ratio
// 2 the image is 18 × 14 pixels.
VectorImage AppKitUtilities::sortAscendingImage(const QColor& accent)
{
    return placeholder(sortArrowSize, &AccentableVectorImages::drawSortAscendingWithFrame, accent);
}

VectorImage AppKitUtilities::sortDescendingImage(const QColor& accent)
{
    return placeholder(sortArrowSize, &AccentableVectorImages::drawSortDescendingWithFrame, accent);
}
