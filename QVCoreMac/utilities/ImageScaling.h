#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>

class QImageReader;

// Proportional scaling and mirroring of pictures (photos, file icons, previews).
class ImageScaling
{
public:
    ImageScaling() = delete;

    // `image` scaled to fit `targetSize` with its proportions kept: the result's larger side
    // is the larger side of the fitted, pixel-aligned rectangle, one pixel per point. An image
    // already of the asked size comes back unchanged in size. Centring moves only where the
    // fitted rectangle would sit, never the result's size. A null image for a null or empty
    // image or a target that is not positive both ways.
    static QImage imageByScalingProportionallyToSize(const QImage& image, QSizeF targetSize,
                                                     bool centered = false);
    // The rectangle the image would take inside `targetSize` (made integral outwards); an
    // empty rectangle for invalid input.
    static QRectF proportionalRect(QSizeF imageSize, QSizeF targetSize, bool centered);
    // A left-to-right mirror of the image, same size and pixel ratio.
    static QImage flipImageHorizontally(const QImage& image);
    // The picture held in `data` (any type the readers know) standing as it is meant to be
    // seen: a camera's orientation tag turns or mirrors it. Null for no picture.
    static QImage imageFromData(const QByteArray& data);
    // The picture `reader` holds, read at `size` (as QImageReader::setScaledSize takes it,
    // before any turn) when that is valid. The JPEG decoder scales while decoding and drawings
    // are drawn at that size; other pictures are decoded whole and scaled in true colour, as a
    // reader scaling in a picture's own format can re-colour it (a one-bit palette picture
    // comes out black).
    static QImage readScaled(QImageReader& reader, QSize size);
};
