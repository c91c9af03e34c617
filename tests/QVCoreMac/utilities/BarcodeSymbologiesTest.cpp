#include "utilities/BarcodeSymbologies.h"

#include <gtest/gtest.h>

#include <zint.h>

#include <QtCore/QSet>

TEST(BarcodeSymbologies, EveryKindIsTheGeneratorsOwnOrTheQRCodeAndTheListIsSorted)
{
    const auto& kinds = BarcodeSymbologies::all();
    ASSERT_GE(kinds.size(), 15);
    QSet<QString> names;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const BarcodeSymbology& kind = kinds[i];
        EXPECT_FALSE(names.contains(kind.className)) << kind.className.toStdString();
        names.insert(kind.className);
        EXPECT_FALSE(kind.description.isEmpty());
        EXPECT_FALSE(kind.standard.isEmpty());
        if (i > 0) {
            EXPECT_LE(QString::localeAwareCompare(kinds[i - 1].description, kind.description), 0);
        }
        if (kind.className == u"QVQRCodeSymbology") {
            EXPECT_EQ(kind.generatorSymbol, 0);
            continue;
        }
        // The generator knows the kind and draws a code of it.
        EXPECT_TRUE(ZBarcode_ValidID(kind.generatorSymbol)) << kind.className.toStdString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("QVQRCodeSymbology")));
    const BarcodeSymbology* code128 = BarcodeSymbologies::forClassName(QStringLiteral("QVCode128Symbology"));
    ASSERT_TRUE(code128);
    zint_symbol* symbol = ZBarcode_Create();
    symbol->symbology = code128->generatorSymbol;
    EXPECT_LT(ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>("QV-2026"), 7),
              ZINT_ERROR);
    EXPECT_GT(symbol->width, 0);
    ZBarcode_Delete(symbol);
    EXPECT_FALSE(BarcodeSymbologies::forClassName(QStringLiteral("NoSuchKind")));
}
