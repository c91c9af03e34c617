#include "media/MediaZoom.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <cmath>

double MediaZoom::zoomedIn(double factor)
{
    if (factor + kThreshold > kMaximum)
        return kMaximum;
    if (factor == kMinimum)
        return kThreshold;
    return factor + kStep;
}

double MediaZoom::zoomedOut(double factor)
{
    if (factor - kThreshold < kMinimum)
        return kMinimum;
    return factor - kStep;
}

double MediaZoom::fitFactor(const QSizeF& image, const QSizeF& clip, const QSizeF& fallback)
{
    double availableWidth = clip.width() - kFitInset;
    double availableHeight = clip.height() - kFitInset;
    if (availableWidth <= 0)
        availableWidth = fallback.width();
    if (availableHeight <= 0)
        availableHeight = fallback.height();
    const double w = image.width();
    const double h = image.height();
    const double factor = availableWidth / availableHeight > w / h ? availableHeight / h : availableWidth / w;
    if (!(factor > 0))
        return std::isnan(factor) ? factor : 1.0;
    return factor;
}

bool MediaZoom::fitsActualSize(const QSizeF& image, const QSizeF& clip)
{
    return clip.width() >= image.width() && clip.height() >= image.height();
}

bool MediaZoom::isShowable(double factor, const QSizeF& image)
{
    return std::isfinite(factor) && std::isfinite(image.width() * factor) &&
           std::isfinite(image.height() * factor);
}

QSizeF MediaZoom::zoomedSize(double factor, const QSizeF& image)
{
    return {image.width() * factor, image.height() * factor};
}

namespace {

QSizeF mediaZoomReaderSize(QImageReader& reader)
{
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return QSizeF(size);
}

} // namespace

QSizeF MediaZoom::imageSizeOfFile(const QString& path)
{
    QImageReader reader(path);
    return mediaZoomReaderSize(reader);
}

QSizeF MediaZoom::imageSizeOfData(const QByteArray& data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return mediaZoomReaderSize(reader);
}
