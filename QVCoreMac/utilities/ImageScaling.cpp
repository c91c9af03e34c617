#include "utilities/ImageScaling.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <QtCore/QRectF>

#include <algorithm>
#include <cmath>

namespace {

QRectF integralRect(const QRectF& r)
{
    if (r.isEmpty())
        return {};
    const double left = std::floor(r.left()), top = std::floor(r.top());
    return {left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top};
}

} // namespace

QRectF ImageScaling::proportionalRect(QSizeF imageSize, QSizeF targetSize, bool centered)
{
    if (!(imageSize.width() > 0 && imageSize.height() > 0 && targetSize.width() > 0
          && targetSize.height() > 0))
        return {};
    if (imageSize == targetSize)
        return {QPointF(0, 0), targetSize};
    const float widthFactor = float(targetSize.width() / imageSize.width());
    const float heightFactor = float(targetSize.height() / imageSize.height());
    const float factor = std::min(widthFactor, heightFactor);
    const QSizeF scaled(imageSize.width() * factor, imageSize.height() * factor);
    QPointF origin(0, 0);
    if (centered) {
        if (widthFactor < heightFactor)
            origin.setY((targetSize.height() - scaled.height()) / 2);
        else if (heightFactor < widthFactor)
            origin.setX((targetSize.width() - scaled.width()) / 2);
    }
    return integralRect(QRectF(origin, scaled));
}

QImage ImageScaling::imageByScalingProportionallyToSize(const QImage& image, QSizeF targetSize,
                                                        bool centered)
{
    if (image.isNull())
        return {};
    const QRectF rect = proportionalRect(QSizeF(image.size()), targetSize, centered);
    if (rect.isEmpty())
        return {};
    const int maxPixels = int(std::max(rect.width(), rect.height()));
    QImage result;
    if (image.size() == rect.size().toSize())
        result = image.copy();
    else
        result = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.setDevicePixelRatio(1);
    return result;
}

QImage ImageScaling::flipImageHorizontally(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage mirrored = image.mirrored(true, false);
    mirrored.setDevicePixelRatio(image.devicePixelRatio());
    return mirrored;
}

QImage ImageScaling::imageFromData(const QByteArray& data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage ImageScaling::readScaled(QImageReader& reader, QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return reader.read();
    // Drawings (a PDF page, SVG) are drawn at the size asked.
    const QByteArray format = reader.format();
    if (format == "jpeg" || format == "pdf" || format == "svg" || format == "svgz") {
        reader.setScaledSize(size);
        return reader.read();
    }
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (turned)
        size.transpose();
    if (image.size() == size)
        return image;
    const QImage::Format trueColour =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.depth() < 32)
        image = image.convertToFormat(trueColour);
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
