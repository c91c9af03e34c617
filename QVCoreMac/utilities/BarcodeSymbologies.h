#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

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

class BarcodeSymbologies
{
public:
    BarcodeSymbologies() = delete;

    // Every kind, sorted by description. Built once; safe to read from any thread.
    static const QList<BarcodeSymbology>& all();
    // The kind stored under `className`; null for a name no kind has.
    static const BarcodeSymbology* forClassName(const QString& className);
};
