/*
 * Offers a list of barcode kinds and checks and draws content in them. A constant table is
 * filtered, translated and sorted once into a shared list, and the entries of that list are what
 * the other functions take as their kind. A kind with generator symbol 0 is a QR code and goes to
 * the QR drawing of AppKitUtilities; the others go through a zint symbol that is set up in one
 * place, so checking and drawing treat options alike. Each call makes and frees its own symbol,
 * and failures are explained through an optional reason text.
 */
#include "utilities/BarcodeSymbologies.h"

#include "utilities/AppKitUtilities.h"

#include "foundation/Localization.h"

#include <zint.h>

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// One row of the table, held as plain constants so that it needs no start-up code; the strings
// become QString only when the list is built.
struct BarcodeSymbologyEntry
{
    // Identifies the kind. It is also the key of the check digit table below, so a name changed in
    // one place only would silently lose that option.
    const char* className;
    // The untranslated text. The table merely marks it for translation; the lookup happens when
    // the list is built.
    const char* description;
    const char* standard;
    // The zint symbology number, or 0 for the QR code. It is not unique: EAN-13 and EAN-8 both use
    // BARCODE_EANX, so a kind cannot be found by this number.
    int generatorSymbol;
};

// The kinds offered: the common one-dimensional codes of retail, logistics, libraries and
// post, and the QR code.
constexpr BarcodeSymbologyEntry kBarcodeSymbologyEntries[] = {
    {"QVCodabarSymbology", QT_TRANSLATE_NOOP("Quorvel", "Codabar"), "EN 798", BARCODE_CODABAR},
    {"QVCode11Symbology", QT_TRANSLATE_NOOP("Quorvel", "Code 11"), "USS Code 11", BARCODE_CODE11},
    {"QVCode39Symbology", QT_TRANSLATE_NOOP("Quorvel", "Code 39"), "ISO/IEC 16388",
     BARCODE_CODE39},
    {"QVExtendedCode39Symbology", QT_TRANSLATE_NOOP("Quorvel", "Code 39 Extended"),
     "ISO/IEC 16388", BARCODE_EXCODE39},
    {"QVCode93Symbology", QT_TRANSLATE_NOOP("Quorvel", "Code 93"), "ANSI/AIM BC5-1995",
     BARCODE_CODE93},
    {"QVCode128Symbology", QT_TRANSLATE_NOOP("Quorvel", "Code 128"), "ISO/IEC 15417",
     BARCODE_CODE128},
    {"QVGS1128Symbology", QT_TRANSLATE_NOOP("Quorvel", "GS1-128"), "GS1 General Specifications",
     BARCODE_GS1_128},
    {"QVEAN13Symbology", QT_TRANSLATE_NOOP("Quorvel", "EAN-13"), "ISO/IEC 15420", BARCODE_EANX},
    {"QVEAN8Symbology", QT_TRANSLATE_NOOP("Quorvel", "EAN-8"), "ISO/IEC 15420", BARCODE_EANX},
    {"QVUPCASymbology", QT_TRANSLATE_NOOP("Quorvel", "UPC-A"), "ISO/IEC 15420", BARCODE_UPCA},
    {"QVUPCESymbology", QT_TRANSLATE_NOOP("Quorvel", "UPC-E"), "ISO/IEC 15420", BARCODE_UPCE},
    {"QVISBNSymbology", QT_TRANSLATE_NOOP("Quorvel", "ISBN"), "ISO 2108", BARCODE_ISBNX},
    {"QVInterleaved2of5Symbology", QT_TRANSLATE_NOOP("Quorvel", "Interleaved 2 of 5"),
     "ISO/IEC 16390", BARCODE_C25INTER},
    {"QVITF14Symbology", QT_TRANSLATE_NOOP("Quorvel", "ITF-14"), "GS1 General Specifications",
     BARCODE_ITF14},
    {"QVMSIPlesseySymbology", QT_TRANSLATE_NOOP("Quorvel", "MSI Plessey"), "MSI Data Corporation",
     BARCODE_MSI_PLESSEY},
    {"QVPlesseySymbology", QT_TRANSLATE_NOOP("Quorvel", "Plessey"), "Plessey Company",
     BARCODE_PLESSEY},
    {"QVPharmacodeSymbology", QT_TRANSLATE_NOOP("Quorvel", "Pharmacode"), "Laetus Pharmacode",
     BARCODE_PHARMA},
    {"QVTelepenSymbology", QT_TRANSLATE_NOOP("Quorvel", "Telepen"), "SB Electronic Systems",
     BARCODE_TELEPEN},
    {"QVPOSTNETSymbology", QT_TRANSLATE_NOOP("Quorvel", "POSTNET"), "USPS DMM 708.4",
     BARCODE_POSTNET},
    {"QVGS1DataBarSymbology", QT_TRANSLATE_NOOP("Quorvel", "GS1 DataBar"), "ISO/IEC 24724",
     BARCODE_DBAR_OMN},
    {"QVQRCodeSymbology", QT_TRANSLATE_NOOP("Quorvel", "QR Code"), "ISO/IEC 18004", 0},
};

} // namespace

// The static is initialised once, even when several threads call at the same time. The list is
// constant afterwards, so references and pointers to its entries stay valid while the program
// runs.
const QList<BarcodeSymbology>& BarcodeSymbologies::all()
{
    // Translated once: a change of language while running is not picked up.
    static const QList<BarcodeSymbology> kinds = [] {
        QList<BarcodeSymbology> list;
        for (const auto& entry : kBarcodeSymbologyEntries) {
            // A generator built without a kind does not offer it.
            if (entry.generatorSymbol != 0 && !ZBarcode_ValidID(entry.generatorSymbol))
                continue;
            list.append({QString::fromLatin1(entry.className), qv::localized(entry.description),
                         QString::fromLatin1(entry.standard), entry.generatorSymbol});
        }
        // Sorted after translation, so the order follows the language in use and not the order of
        // the table.
        std::sort(list.begin(), list.end(), [](const BarcodeSymbology& a, const BarcodeSymbology& b) {
            return QString::localeAwareCompare(a.description, b.description) < 0;
        });
        return list;
    }();
    return kinds;
}

// The match is exact and case-sensitive. The pointer leads into the shared list and must not be
// deleted; an unknown name gives null.
const BarcodeSymbology* BarcodeSymbologies::forClassName(const QString& className)
{
    for (const BarcodeSymbology& kind : all())
        if (kind.className == className)
            return &kind;
    return nullptr;
}

namespace {

// Kinds whose check digit is optional: the generator's option that adds it, and the option
// for none. Code 11 carries two check digits unless told otherwise.
struct BarcodeCheckDigitOption
{
    const char* className;
    int withCheckDigits;
    int withoutCheckDigits;
};

// The values go into zint's option_2, whose meaning depends on the symbology. For Code 39, 1 adds
// the digit and 0 leaves it out, while for Code 11 the value 0 gives two digits and 2 gives none.
constexpr BarcodeCheckDigitOption kBarcodeCheckDigitOptions[] = {
    {"QVCode39Symbology", 1, 0},          {"QVExtendedCode39Symbology", 1, 0},
    {"QVCode93Symbology", 1, 0},          {"QVCodabarSymbology", 1, 0},
    {"QVInterleaved2of5Symbology", 1, 0}, {"QVMSIPlesseySymbology", 1, 0},
    {"QVCode11Symbology", 0, 2},
};

// Null means that the kind offers no choice, which capabilities reports and barcodeMakeSymbol
// takes as a sign to leave option_2 alone.
const BarcodeCheckDigitOption* barcodeCheckDigitOption(const QString& className)
{
    for (const auto& option : kBarcodeCheckDigitOptions)
        if (className == QLatin1String(option.className))
            return &option;
    return nullptr;
}

bool barcodeIsQRCode(const BarcodeSymbology& kind)
{
    return kind.generatorSymbol == 0;
}

// Six upper-case digits RRGGBB, each part padded to two: red 255, green 128, blue 0 gives
// "FF8000". Alpha is dropped.
QByteArray barcodeColourText(const QColor& colour)
{
    return QStringLiteral("%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .toUpper()
        .toLatin1();
}

// Owns one generator symbol.
struct BarcodeSymbolDeleter
{
    // unique_ptr calls this only for a symbol that is not null. ZBarcode_Delete frees the symbol's
    // bitmap too.
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using BarcodeSymbolPointer = std::unique_ptr<zint_symbol, BarcodeSymbolDeleter>;

BarcodeSymbolPointer barcodeMakeSymbol(const BarcodeSymbology& kind, const BarcodeDrawingOptions& options)
{
    BarcodeSymbolPointer symbol(ZBarcode_Create());
    if (!symbol)
        return symbol;
    symbol->symbology = kind.generatorSymbol;
    // Tells zint to read the input as UTF-8, which matches the toUtf8 conversion in both callers.
    symbol->input_mode = UNICODE_MODE;
    // Asks which features the kind supports, so that an option the kind cannot honour is ignored
    // and does not disturb the symbol.
    const unsigned caps = ZBarcode_Cap(kind.generatorSymbol, ZINT_CAP_HRT | ZINT_CAP_QUIET_ZONES | ZINT_CAP_EXTENDABLE);
    symbol->show_hrt = (caps & ZINT_CAP_HRT) && options.showCaption ? 1 : 0;
    if ((caps & ZINT_CAP_QUIET_ZONES) && options.fillQuietZones)
        symbol->output_options |= BARCODE_QUIET_ZONES;
    // The overlap is a percentage held to 0 to 100: 50 gives a descent of 2.5, and anything above
    // 100 gives 5.
    if (caps & ZINT_CAP_EXTENDABLE)
        symbol->guard_descent = float(5.0 * std::clamp(options.captionOverlap, 0.0, 100.0) / 100.0);
    if (const auto* check = barcodeCheckDigitOption(kind.className))
        symbol->option_2 = options.showCheckDigits ? check->withCheckDigits : check->withoutCheckDigits;
    // Whole steps of at least 1: 2.4 becomes 2, and 0 becomes 1. The drawing code relies on this
    // lower bound.
    symbol->scale = float(std::max(1.0, std::round(options.barScale)));
    const QByteArray fg = barcodeColourText(options.foreground);
    const QByteArray bg = barcodeColourText(options.background);
    // qstrncpy cuts at the size of the field and terminates the text, so a longer colour text
    // could not overrun it.
    qstrncpy(symbol->fgcolour, fg.constData(), sizeof(symbol->fgcolour));
    qstrncpy(symbol->bgcolour, bg.constData(), sizeof(symbol->bgcolour));
    return symbol;
}

QString barcodeReason(const zint_symbol* symbol)
{
    const QString text = QString::fromUtf8(symbol->errtxt).trimmed();
    // The generator starts its reasons with a number ("Error 800: …"); the reader wants words.
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    // "Error 800: Too long" becomes "Too long". Only the first colon is used, so later ones stay
    // in the text, and a message that does not begin with "Error" is returned whole.
    return colon > 0 && text.startsWith(QLatin1String("Error")) ? text.mid(colon + 2) : text;
}

} // namespace

// Asks zint for the same features that barcodeMakeSymbol checks, so an option reported as missing
// here is also ignored when drawing.
BarcodeCapabilities BarcodeSymbologies::capabilities(const BarcodeSymbology& kind)
{
    if (barcodeIsQRCode(kind))
        return {};
    BarcodeCapabilities result;
    result.canShowCaption = ZBarcode_Cap(kind.generatorSymbol, ZINT_CAP_HRT) != 0;
    result.canFillQuietZones = ZBarcode_Cap(kind.generatorSymbol, ZINT_CAP_QUIET_ZONES) != 0;
    result.canOverlapCaption = ZBarcode_Cap(kind.generatorSymbol, ZINT_CAP_EXTENDABLE) != 0;
    result.canShowCheckDigits = barcodeCheckDigitOption(kind.className) != nullptr;
    return result;
}

bool BarcodeSymbologies::canEncode(const BarcodeSymbology& kind, const QString& content, QString* reason)
{
    // Whether a QR code fits depends on the requested size, which is not known here, so draw is
    // where that failure is reported.
    if (barcodeIsQRCode(kind))
        return true;
    if (content.isEmpty()) {
        if (reason)
            *reason = qv::localized("There is nothing to encode.");
        return false;
    }
    // The check uses default drawing options, not the ones a later draw may be given.
    const BarcodeSymbolPointer symbol = barcodeMakeSymbol(kind, BarcodeDrawingOptions());
    const QByteArray bytes = content.toUtf8();
    // Encodes without making a bitmap. Results below ZINT_ERROR are success or warnings, and a
    // warning still leaves a usable symbol.
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()))
        < ZINT_ERROR)
        return true;
    if (reason)
        *reason = barcodeReason(symbol.get());
    return false;
}

QImage BarcodeSymbologies::draw(const BarcodeSymbology& kind, const QString& content,
                                const BarcodeDrawingOptions& options, QString* reason)
{
    if (barcodeIsQRCode(kind)) {
        QImage image = AppKitUtilities::createQRImageForString(content, options.background, options.foreground,
                                                               options.qrSize);
        if (image.isNull() && reason)
            *reason = qv::localized("The text is too long for a QR code of this size.");
        return image;
    }
    if (content.isEmpty()) {
        if (reason)
            *reason = qv::localized("There is nothing to encode.");
        return {};
    }
    const BarcodeSymbolPointer symbol = barcodeMakeSymbol(kind, options);
    const QByteArray bytes = content.toUtf8();
    // The scale is read back from the symbol because it has been rounded and raised to at least 1
    // there; it is the upper limit for the reduced scale.
    const float fullScale = symbol->scale;
    // Shrinking applies only when there is something to reduce and both sides of the box are
    // given. The symbol is then rendered at 1 first to learn its size cheaply.
    const bool shrinking = fullScale > 1 && options.shownWithin.width() > 0 && options.shownWithin.height() > 0;
    if (shrinking)
        symbol->scale = 1;
    if (ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   int(bytes.size()), 0)
            >= ZINT_ERROR
        || !symbol->bitmap) {
        if (reason)
            *reason = barcodeReason(symbol.get());
        return {};
    }
    if (shrinking && symbol->bitmap_width > 0 && symbol->bitmap_height > 0) {
        // From a scale of 1 up, the bitmap grows in proportion to the scale: the half step
        // that covers the box is found from the bitmap at 1, and drawn when larger.
        const double needed = std::min(double(options.shownWithin.width()) / symbol->bitmap_width,
                                       double(options.shownWithin.height()) / symbol->bitmap_height);
        // A bitmap of 200 × 100 in a box of 520 × 400 needs min(2.6, 4) = 2.6, which rounds up to
        // 3. Rounding up means the picture is later scaled down and not up, and the clamp keeps it
        // within the scale asked for.
        const float scale = std::clamp(float(std::ceil(needed * 2) / 2), 1.0f, fullScale);
        if (scale > 1) {
            symbol->scale = scale;
            // Renders the symbol that is already encoded again at the new scale, replacing the
            // bitmap; the content is not encoded a second time. At scale 1 the first bitmap is
            // used as it is.
            if (ZBarcode_Buffer(symbol.get(), 0) >= ZINT_ERROR || !symbol->bitmap) {
                if (reason)
                    *reason = barcodeReason(symbol.get());
                return {};
            }
        }
    }
    // Read only now, because a second rendering changes the bitmap's size.
    const int width = symbol->bitmap_width;
    const int height = symbol->bitmap_height;
    QImage image(width, height, QImage::Format_RGB888);
    // Copied row by row because zint packs its rows while QImage aligns each to 4 bytes: 5 pixels
    // take 15 bytes in the bitmap and 16 in the image. The copy also lets the image outlive the
    // symbol, which owns the bitmap.
    for (int y = 0; y < height; ++y)
        memcpy(image.scanLine(y), symbol->bitmap + qsizetype(y) * width * 3, size_t(width) * 3);
    return image;
}
