#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <functional>

class QPainter;

// A picture kept as its drawing, so it is drawn anew, sharp, at every size and pixel ratio.
// `size()` is its natural size in points. Drawing needs no QGuiApplication and may happen on
// any thread (QPainter on a QImage).
class VectorImage
{
public:
    using Drawer = std::function<void(QPainter& painter, const QRectF& frame)>;

    VectorImage() = default;
    VectorImage(QSizeF size, Drawer drawer) : m_size(size), m_drawer(std::move(drawer)) {}

    bool isNull() const { return !m_drawer || m_size.isEmpty(); }
    QSizeF size() const { return m_size; }

    // Draws the picture into `target`, stretched from its natural size.
    void draw(QPainter& painter, const QRectF& target) const;
    // The picture at its natural size times `devicePixelRatio`, on a transparent background;
    // the image carries that ratio so it still measures `size()` points.
    QImage toImage(qreal devicePixelRatio = 1.0) const;

private:
    QSizeF m_size;
    Drawer m_drawer;
};

// Stateless helpers for colours, drawing and images. Class operations only.
//
// Colour text is how every stored colour is kept: "0x" and eight upper-case hexadecimal
// digits AARRGGBB, written with alpha FF. The reader ignores the alpha digits (stored
// defaults carry 00 and mean opaque), so a fully transparent colour is written "clear".
class AppKitUtilities
{
public:
    AppKitUtilities() = delete;

    // Never fails: unreadable text gives gray, short text and "clear" give the clear colour.
    static QColor colorFromHex(const QString& text);
    // "0xFF" and the red, green and blue bytes (truncated, not rounded); "clear" for a colour
    // with alpha 0; opaque black for an invalid colour.
    static QString hexFromColor(const QColor& colour);
    // BT.601 luma of at least 0.5. An invalid colour is not light.
    static bool isLightColour(const QColor& colour);

    // Names of the printers the print system knows, in its order; empty when there are none.
    static QStringList printerNames();
    // The computer's pretty name, else its host name, else "Mac".
    static QString computerName();
    // The "PRETTY_HOSTNAME" of a machine-info file's contents (shell-style assignments), or
    // an empty text.
    static QString prettyHostNameFromMachineInfo(const QByteArray& contents);
    // The hardware model of the machine, "UNKNOWN" when the system does not say.
    static QString machineModel();

    // The smaller of (W − padding) / w and (H − padding) / h. No guard against zero sizes.
    static float scaleToAspectFit(QSizeF size, QSizeF area, float padding);
    // The given font at the largest size at which `text`, on one line, fits `area` less
    // 2 points each way. Measuring text needs a QGuiApplication; without one the font is
    // returned unchanged.
    static QFont fontSizedForAreaSize(QSizeF area, const QString& text, const QFont& font);
    // The point size at which text that measures `measured` at `measuredAtPointSize` fits
    // `area` less 2 points each way (fonts scale linearly); 0 when no positive size fits.
    static qreal pointSizeFittingArea(QSizeF measured, qreal measuredAtPointSize, QSizeF area);

    // A QR code of `text` (UTF-8, error correction M) scaled by the same factor both ways to
    // fit `size`, modules sharp-edged, dark modules in `foreground`. A null image when the
    // text cannot be encoded or the size holds less than one pixel per module.
    static QImage createQRImageForString(const QString& text, const QColor& background,
                                         const QColor& foreground, QSizeF size);

    // The image in `data` with its orientation applied and its longer side at most
    // `size.width()` pixels, encoded again in the data's own format without metadata. The
    // pixel size made goes to *outSize. Empty data (and *outSize untouched) when `data` is
    // not a readable image or the format cannot be written.
    static QByteArray scaledImageDataFromImageData(const QByteArray& data, QSizeF size,
                                                   QSize* outSize);
    // `image` encoded as `mimetype`; text entries of `metadata` are written as the image's
    // text keys where the format keeps them. Empty data for an unknown type or a failure.
    static QByteArray dataFromImage(const QImage& image, const QVariantMap& metadata,
                                    const QString& mimetype);
    // A 32-bit raster copy of the image, ready to encode.
    static QImage bitmapImageRepresentationForImage(const QImage& image);
    // A thumbnail of at most 48 × 48 pixels of an image file; a null image for anything else.
    static QImage previewImageForFileAtURL(const QUrl& url);
    // PNG of `text` drawn in the system font fitted to 1.5 × the size. Needs a
    // QGuiApplication for fonts; empty data without one.
    static QByteArray imageDataFromString(const QString& text, QSizeF size);
    // `tint` in the shape (alpha) of `image`, same size and pixel ratio.
    static QImage tintImage(const QImage& image, const QColor& tint);

    static VectorImage multiSelectRecordsImage(const QColor& accent);
    static VectorImage noAlertsImage(const QColor& accent);
    static VectorImage noFavouritesImage(const QColor& accent);
    static VectorImage noRecordSelectedImage(const QColor& accent);
    static VectorImage sortAscendingImage(const QColor& accent);
    static VectorImage sortDescendingImage(const QColor& accent);

    // Opens "tel:" with the number stripped to 0-9 + * # and ",", falling back to the
    // calling application's own link when the desktop has no "tel:" handler. True for an
    // empty number (nothing to do) and when a link opened; false when nothing could.
    static bool dialPhoneNumber(const QString& number);
    // The characters of `number` that can be dialled: 0-9, "+", "*", "#" and ",".
    static QString dialableCharacters(const QString& number);
};
