#include "utilities/AppKitUtilities.h"

#include "utilities/AccentableVectorImages.h"

#include <QtCore/QBuffer>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <cmath>

void VectorImage::draw(QPainter& painter, const QRectF& target) const
{
    if (isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    painter.scale(target.width() / m_size.width(), target.height() / m_size.height());
    m_drawer(painter, QRectF(QPointF(0, 0), m_size));
    painter.restore();
}

QImage VectorImage::toImage(qreal devicePixelRatio) const
{
    if (isNull() || !(devicePixelRatio > 0))
        return {};
    const QSize pixels(int(std::ceil(m_size.width() * devicePixelRatio)),
                       int(std::ceil(m_size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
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
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return {};

    // The longer side is limited; the scaled size is set on the stored (untransformed)
    // orientation, which is the same limit since both sides shrink by one factor.
    const QSize stored = reader.size();
    const int limit = int(std::floor(size.width()));
    if (stored.isValid() && limit > 0 && std::max(stored.width(), stored.height()) > limit)
        reader.setScaledSize(stored.scaled(limit, limit, Qt::KeepAspectRatio));

    const QImage thumbnail = reader.read();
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
    QImageWriter writer(&target, formats.first());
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

QImage AppKitUtilities::previewImageForFileAtURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    QImageReader reader(url.toLocalFile());
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!reader.canRead() || !stored.isValid())
        return {};
    if (stored.width() > 48 || stored.height() > 48)
        reader.setScaledSize(stored.scaled(48, 48, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

QByteArray AppKitUtilities::imageDataFromString(const QString& text, QSizeF size)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || size.isEmpty()) {
        qInfo("Text image: fonts need a GUI application and a non-empty size");
        return {};
    }
    QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    systemFont.setPointSizeF(12);
    const QFont font =
        fontSizedForAreaSize(QSizeF(size.width() * 1.5, size.height() * 1.5), text, systemFont);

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
    tinted.fill(tint);
    // Pixel for pixel: a mask carrying its ratio would be drawn at its size in points.
    QImage mask = image;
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
    return VectorImage(size, [draw, accent](QPainter& painter, const QRectF& frame) {
        draw(painter, frame, accent);
    });
}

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

VectorImage AppKitUtilities::sortAscendingImage(const QColor& accent)
{
    return placeholder(sortArrowSize, &AccentableVectorImages::drawSortAscendingWithFrame, accent);
}

VectorImage AppKitUtilities::sortDescendingImage(const QColor& accent)
{
    return placeholder(sortArrowSize, &AccentableVectorImages::drawSortDescendingWithFrame, accent);
}
