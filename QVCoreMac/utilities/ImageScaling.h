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
    // The longest side a picture is read at for showing it whole (the media browser, the
    // preview window, the record pane): a photo of any size costs at most a picture of this
    // side in memory, and a view zooms it as it would the full one.
    static constexpr int kLargestShownSide = 4096;
    static QSize largestShownSize() { return {kLargestShownSide, kLargestShownSide}; }

    // The one way a stored or dropped picture is read for showing or printing: the picture
    // `reader` holds, standing as it is meant to be seen (a camera's orientation tag turns or
    // mirrors it), fitted inside `bound` (a size as shown, after the turn) with its proportions
    // kept and never enlarged, in true colour. Memory follows the size read, not the picture's
    // own: a JPEG is scaled while it is decoded, so a photo of hundreds of megapixels shows as
    // well as a small one. Null for no picture, or one whose reader must hold more than its
    // allocation limit to scale it.
    static QImage readFitting(QImageReader& reader, QSize bound);
    // The same for a picture's bytes and for a file.
    static QImage imageFromData(const QByteArray& data, QSize bound = largestShownSize());
    static QImage imageFromFile(const QString& path, QSize bound = largestShownSize());
    // The pixel size of the picture `reader` holds as it is shown (quarter turns exchange the
    // sides), read from its header alone; invalid for no picture.
    static QSize shownSize(QImageReader& reader);
    static QSize shownSizeOfData(const QByteArray& data);
    // `image` in a 32-bit format: a one-bit or palette picture drawn or scaled as it is can
    // come out re-coloured (a print engine takes one bit as a mask).
    static QImage inTrueColour(const QImage& image);
    // The picture `reader` holds, read at `size` (as QImageReader::setScaledSize takes it,
    // before any turn) when that is valid. The JPEG decoder scales while decoding and drawings
    // are drawn at that size; other pictures are decoded whole and scaled in true colour, as a
    // reader scaling in a picture's own format can re-colour it (a one-bit palette picture
    // comes out black). The result is always in true colour.
    static QImage readScaled(QImageReader& reader, QSize size);
};
