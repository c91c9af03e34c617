#include "utilities/BarcodeSymbologies.h"

#include "foundation/Localization.h"

#include <zint.h>

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace {

struct BarcodeSymbologyEntry
{
    const char* className;
    const char* description;
    const char* standard;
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
        std::sort(list.begin(), list.end(), [](const BarcodeSymbology& a, const BarcodeSymbology& b) {
            return QString::localeAwareCompare(a.description, b.description) < 0;
        });
        return list;
    }();
    return kinds;
}

const BarcodeSymbology* BarcodeSymbologies::forClassName(const QString& className)
{
    for (const BarcodeSymbology& kind : all())
        if (kind.className == className)
            return &kind;
    return nullptr;
}
