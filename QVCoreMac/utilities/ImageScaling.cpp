/*
 * Fits images into a bounding size, either in memory or while decoding. The in-memory path
 * computes a whole-pixel rectangle and scales to its longer side. The decoding path takes the size
 * as shown, shrinks it to the bound, turns it back to the stored orientation and passes it to
 * readScaled, which lets some formats decode at that size and scales the others afterwards.
 */
#include "utilities/ImageScaling.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <QtCore/QRectF>

#include <algorithm>
#include <cmath>

namespace {

// Grows the rectangle outwards to whole pixels: top 12.5 and bottom 87.5 become 12 and 88, so a
// height of 75 becomes 76.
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
    // Written as a negation so that NaN sizes are refused along with zero and negative ones.
    if (!(imageSize.width() > 0 && imageSize.height() > 0 && targetSize.width() > 0
          && targetSize.height() > 0))
        return {};
    if (imageSize == targetSize)
        return {QPointF(0, 0), targetSize};
    const float widthFactor = float(targetSize.width() / imageSize.width());
    const float heightFactor = float(targetSize.height() / imageSize.height());
    // The smaller factor makes both sides fit: 400x300 into 100x100 takes 0.25 over 0.33 and gives
    // 100x75, which centring places at y 12.5 before rounding.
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
    // A square box of the longer side keeps the image's own proportions: 400x300 with a 100x76
    // rectangle comes out as 100x75, without the row that rounding added.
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

QImage ImageScaling::inTrueColour(const QImage& image)
{
    // Images of 32 bits or more pass through as they are, so a 64-bit image keeps its precision.
    if (image.isNull() || image.depth() >= 32)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

QSize ImageScaling::shownSize(QImageReader& reader)
{
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    // The reader reports the stored size. The Rotate90 flag is also set in the 270-degree and
    // mirrored quarter turns, so one test covers them all: 4000x3000 stored sideways is shown as
    // 3000x4000.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

QSize ImageScaling::shownSizeOfData(const QByteArray& data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return shownSize(reader);
}

QImage ImageScaling::readFitting(QImageReader& reader, QSize bound)
{
    reader.setAutoTransform(true);
    const QSize shown = shownSize(reader);
    if (!shown.isValid() || shown.isEmpty() || !bound.isValid() || bound.isEmpty()) {
        // A reader that cannot tell the size beforehand: decoded as the reader allows, then fitted.
        QImage image = inTrueColour(reader.read());
        if (!image.isNull() && bound.isValid() && !bound.isEmpty() &&
            (image.width() > bound.width() || image.height() > bound.height()))
            image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    QSize fitted = shown;
    // Only shrinks, never enlarges. The 1x1 minimum matters for thin images: 5000x2 within 100x100
    // would give 100x0, which readScaled takes as no size and decodes in full.
    if (shown.width() > bound.width() || shown.height() > bound.height())
        fitted = shown.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // The reader takes the size before the turn.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    // For a bound of 1000x1000, a turned image shown as 3000x4000 is fitted to 750x1000 and passed
    // on as 1000x750.
    if (turned)
        fitted.transpose();
    return readScaled(reader, fitted);
}

QImage ImageScaling::imageFromData(const QByteArray& data, QSize bound)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return readFitting(reader, bound);
}

QImage ImageScaling::imageFromFile(const QString& path, QSize bound)
{
    QImageReader reader(path);
    return readFitting(reader, bound);
}

// Expects the size in stored orientation and the reader's auto-transform switched on, as
// readFitting leaves it.
QImage ImageScaling::readScaled(QImageReader& reader, QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return inTrueColour(reader.read());
    // Drawings (a PDF page, SVG) are drawn at the size asked.
    const QByteArray format = reader.format();
    if (format == "jpeg" || format == "pdf" || format == "svg" || format == "svgz") {
        reader.setScaledSize(size);
        return inTrueColour(reader.read());
    }
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QImage image = inTrueColour(reader.read());
    if (image.isNull())
        return image;
    // The image just read is already turned, so the size must be turned to match: 1000x750 becomes
    // 750x1000 again.
    if (turned)
        size.transpose();
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
