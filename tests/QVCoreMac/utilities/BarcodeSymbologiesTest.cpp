/*
 * Checks the table of barcode kinds and the drawing built on it against two outside judges: the
 * zint library, which must know each kind's symbol number, and the zbarimg program, which must
 * read drawn images back. The QR code is the exception, with no zint number of its own. Further
 * tests compare image widths under different options, look at what each kind can do, and make sure
 * refused content comes with a readable reason. Kinds are looked up by class name throughout.
 */
#include "utilities/BarcodeSymbologies.h"

#include "TestSupport.h"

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
        // Lookups go by class name, so a duplicate would leave one of the two kinds out of reach.
        EXPECT_FALSE(names.contains(kind.className)) << kind.className.toStdString();
        names.insert(kind.className);
        EXPECT_FALSE(kind.description.isEmpty());
        EXPECT_FALSE(kind.standard.isEmpty());
        if (i > 0) {
            // Each description is compared with the one before it, in the order of the user's
            // language. Equal descriptions are allowed.
            EXPECT_LE(QString::localeAwareCompare(kinds[i - 1].description, kind.description), 0);
        }
        if (kind.className == u"QVQRCodeSymbology") {
            // The QR code carries 0 instead of a zint number, so the check against the generator
            // is skipped for it.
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
    // zint returns warnings below ZINT_ERROR and failures from there on, so a warning still
    // passes. 7 is the length of "QV-2026".
    EXPECT_LT(ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>("QV-2026"), 7),
              ZINT_ERROR);
    EXPECT_GT(symbol->width, 0);
    // The symbol was created here, so it has to be freed here.
    ZBarcode_Delete(symbol);
    EXPECT_FALSE(BarcodeSymbologies::forClassName(QStringLiteral("NoSuchKind")));
}

namespace {

const BarcodeSymbology& barcodeTestKind(const char* className)
{
    const BarcodeSymbology* kind = BarcodeSymbologies::forClassName(QString::fromLatin1(className));
    EXPECT_TRUE(kind) << className;
    // The function returns a reference, so the stand-by for an unknown name must outlive the call.
    // The failed check above is recorded, and the test goes on without following a null pointer.
    static const BarcodeSymbology none;
    return kind ? *kind : none;
}

} // namespace

TEST(BarcodeSymbologies, DrawnCodesDecodeToTheirContent)
{
    if (!qvtest::haveProgram(QStringLiteral("zbarimg")))
        GTEST_SKIP() << "zbarimg is not installed";
    qvtest::TempDir dir;
    // Content and decoded text differ for EAN-13 only, where the check digit is added: in
    // 501234567890 the odd places sum to 30 and the even ones to 20, times 3 is 60. The total 90
    // is a multiple of 10, so the digit is 0.
    const struct
    {
        const char* kind;
        QString content;
        QString decoded;
    } cases[] = {
        {"QVCode128Symbology", "Quorvel-128", "Quorvel-128"},
        {"QVQRCodeSymbology", "https://quorvel.example/records/42", "https://quorvel.example/records/42"},
        {"QVEAN13Symbology", "501234567890", "5012345678900"},
        {"QVCode39Symbology", "QV-39", "QV-39"},
    };
    for (const auto& c : cases) {
        BarcodeDrawingOptions options;
        options.barScale = 2;
        // Readers need the blank margin beside the bars to find where a code begins and ends.
        options.fillQuietZones = true;
        const QImage image = BarcodeSymbologies::draw(barcodeTestKind(c.kind), c.content, options);
        ASSERT_FALSE(image.isNull()) << c.kind;
        const QString path = dir.filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(c.kind)));
        ASSERT_TRUE(image.save(path));
        QString out;
        // With --raw the program prints the content without the name of the code type. The line
        // end it adds is trimmed before comparing.
        ASSERT_EQ(qvtest::runProgram(QStringLiteral("zbarimg"),
                                     {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("--nodbus"), path},
                                     &out),
                  0)
            << c.kind;
        EXPECT_EQ(out.trimmed(), c.decoded) << c.kind;
    }
}

TEST(BarcodeSymbologies, OptionsCapabilitiesAndRefusals)
{
    const BarcodeSymbology& code128 = barcodeTestKind("QVCode128Symbology");
    // The scale is rounded to whole pixels: 2.6 draws as 3, not as 2.
    BarcodeDrawingOptions options;
    // Without a caption the width depends on the bars alone, so the three scales can be compared.
    options.showCaption = false;
    options.barScale = 2.6;
    const int at26 = BarcodeSymbologies::draw(code128, QStringLiteral("ABC"), options).width();
    options.barScale = 3;
    const int at3 = BarcodeSymbologies::draw(code128, QStringLiteral("ABC"), options).width();
    options.barScale = 2;
    const int at2 = BarcodeSymbologies::draw(code128, QStringLiteral("ABC"), options).width();
    EXPECT_EQ(at26, at3);
    // Guards the equality above: it would also hold if the scale had no effect at all.
    EXPECT_LT(at2, at3);

    // Drawn on white by default: the quiet zone shows it.
    BarcodeDrawingOptions quiet;
    quiet.fillQuietZones = true;
    const QImage drawn =
        BarcodeSymbologies::draw(barcodeTestKind("QVEAN13Symbology"), QStringLiteral("501234567890"), quiet);
    EXPECT_EQ(drawn.pixelColor(0, 0), QColor(Qt::white));

    const BarcodeCapabilities retail = BarcodeSymbologies::capabilities(barcodeTestKind("QVEAN13Symbology"));
    EXPECT_TRUE(retail.canOverlapCaption);
    EXPECT_TRUE(retail.canShowCaption);
    EXPECT_TRUE(retail.canFillQuietZones);
    // The check digit of EAN-13 is a fixed part of the code, so there is no choice to offer,
    // whereas Code 39 has an optional one.
    EXPECT_FALSE(retail.canShowCheckDigits);
    EXPECT_TRUE(BarcodeSymbologies::capabilities(barcodeTestKind("QVCode39Symbology")).canShowCheckDigits);
    EXPECT_FALSE(BarcodeSymbologies::capabilities(barcodeTestKind("QVCode128Symbology")).canOverlapCaption);
    const BarcodeCapabilities qr = BarcodeSymbologies::capabilities(barcodeTestKind("QVQRCodeSymbology"));
    EXPECT_FALSE(qr.canShowCaption || qr.canFillQuietZones || qr.canOverlapCaption || qr.canShowCheckDigits);

    // A check digit widens the code; an overlap lengthens the guard bars.
    const BarcodeSymbology& code39 = barcodeTestKind("QVCode39Symbology");
    BarcodeDrawingOptions plain;
    BarcodeDrawingOptions checked;
    checked.showCheckDigits = true;
    EXPECT_GT(BarcodeSymbologies::draw(code39, QStringLiteral("QV"), checked).width(),
              BarcodeSymbologies::draw(code39, QStringLiteral("QV"), plain).width());

    // Refused content gives the generator's reason, in words; the QR code takes anything.
    const struct
    {
        const char* kind;
        // Three kinds of refusal: letters where only digits are allowed, characters the code has
        // no way to express, and empty content.
        QString content;
    } refused[] = {{"QVEAN13Symbology", "ABC"}, {"QVCode128Symbology", "東京"}, {"QVPOSTNETSymbology", ""}};
    for (const auto& c : refused) {
        QString reason;
        EXPECT_FALSE(BarcodeSymbologies::canEncode(barcodeTestKind(c.kind), c.content, &reason)) << c.kind;
        EXPECT_FALSE(reason.isEmpty()) << c.kind;
        // zint's own messages begin with "Error" and a number; the reason shown to users must not.
        EXPECT_FALSE(reason.startsWith(QLatin1String("Error"))) << reason.toStdString();
        QString drawReason;
        EXPECT_TRUE(BarcodeSymbologies::draw(barcodeTestKind(c.kind), c.content, {}, &drawReason).isNull());
        // Drawing refuses the same content with the same words and gives a null image, so callers
        // may rely on either call.
        EXPECT_EQ(drawReason, reason);
    }
    EXPECT_TRUE(BarcodeSymbologies::canEncode(barcodeTestKind("QVQRCodeSymbology"), QStringLiteral("東京 & anything")));
}
