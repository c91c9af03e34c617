#pragma once

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

// The barcode kinds a field can be drawn as. Each is known by a stable class name, which is
// what a field stores in its barcodeSymbology; the one-dimensional kinds are drawn by the
// linked barcode generator (zint), and "QVQRCodeSymbology" by the program's own QR maker.
struct BarcodeSymbology
{
    QString className;
    // Shown to the user (translated).
    QString description;
    // The standard the kind follows.
    QString standard;
    // The generator's symbol number; 0 for the QR code, which the generator does not draw.
    int generatorSymbol = 0;
};

// What a kind can do with its code, for the options a user may turn on.
struct BarcodeCapabilities
{
    // Empty margins the standard asks for can be added.
    bool canFillQuietZones = false;
    // A human-readable caption can be printed under the bars.
    bool canShowCaption = false;
    // Guard bars may reach down into the caption (the retail codes).
    bool canOverlapCaption = false;
    // An optional check digit can be added and shown.
    bool canShowCheckDigits = false;
};

// How a code is drawn.
struct BarcodeDrawingOptions
{
    // Pixels per module step; rounded to a whole number, at least 1.
    double barScale = 1.0;
    bool fillQuietZones = false;
    bool showCaption = true;
    // How far guard bars reach into the caption, in percent of their usual reach.
    double captionOverlap = 0.0;
    bool showCheckDigits = false;
    QColor background = Qt::white;
    QColor foreground = Qt::black;
    // The size a QR code is fitted into; the other kinds take their size from the scale.
    QSizeF qrSize = QSizeF(200, 200);
    // Set when the code is only shown scaled down into a box of this size: it is then drawn
    // at the smallest scale (up to barScale) that still fills the box, never smaller.
    QSize shownWithin;
};

class BarcodeSymbologies
{
public:
    BarcodeSymbologies() = delete;

    // Every kind, sorted by description. Built once; safe to read from any thread.
    static const QList<BarcodeSymbology>& all();
    // The kind stored under `className`; null for a name no kind has.
    static const BarcodeSymbology* forClassName(const QString& className);

    static BarcodeCapabilities capabilities(const BarcodeSymbology& kind);
    // Whether `content` makes a code of `kind`; false with the generator's reason. The QR code
    // takes any content.
    static bool canEncode(const BarcodeSymbology& kind, const QString& content, QString* reason = nullptr);
    // The code of `content` drawn on the background; a null image with the reason when the
    // content is refused. Options a kind cannot use are ignored (none for the QR code).
    static QImage draw(const BarcodeSymbology& kind, const QString& content, const BarcodeDrawingOptions& options,
                       QString* reason = nullptr);
};
