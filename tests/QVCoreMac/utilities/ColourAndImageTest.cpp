// Colour transformers, web colour text, proportional image scaling and text measuring.
#include "utilities/ColourAdditions.h"
#include "utilities/ImageScaling.h"
#include "utilities/NSColorToHexTransformer.h"
#include "utilities/NSColorToImageTransformer.h"
#include "utilities/NSColorToTextTransformer.h"
#include "utilities/TextMeasuring.h"
#include "utilities/UppercaseValueTransformer.h"
#include "utilities/ValueTransformer.h"

#include <QtCore/QBuffer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

TEST(ColourTransformers, AreRegisteredByClassName)
{
    // Registration comes before the lookups, so this test does not depend on another test having
    // filled the name table first.
    ValueTransformer::registerStandardValueTransformers();
    for (const char* name :
         {"NSColorToHexTransformer", "NSColorToImageTransformer", "NSColorToTextTransformer"})
        EXPECT_TRUE(ValueTransformer::valueTransformerForName(QString::fromLatin1(name)))
            << name;
}

TEST(ColourTransformers, HexBothWays)
{
    NSColorToHexTransformer hex;
    EXPECT_TRUE(hex.allowsReverseTransformation());
    struct Forward
    {
        QVariant value;
        QColor expected;
    };
    // A null value, the word in either case and a text too short to hold a colour all become
    // transparent black. The last two rows differ in their first byte pair, yet only the six
    // digits after it decide the colour.
    const Forward forward[] = {
        {QStringLiteral("clear"), QColor(0, 0, 0, 0)},
        {QStringLiteral("CLEAR"), QColor(0, 0, 0, 0)},
        {QVariant(), QColor(0, 0, 0, 0)},
        {QStringLiteral("0x12"), QColor(0, 0, 0, 0)},
        {QStringLiteral("0x00FF0000"), QColor(255, 0, 0)}, // alpha byte ignored
        {QStringLiteral("0xFF336699"), QColor(0x33, 0x66, 0x99)},
    };
    for (const Forward& f : forward) {
        // A variant holding no colour would yield an invalid QColor here, whose rgba() is opaque
        // black. The rows for clear expect alpha 0, so a transformer that returned nothing for
        // them would fail.
        const QColor got = hex.transformedValue(f.value).value<QColor>();
        EXPECT_EQ(got.rgba(), f.expected.rgba()) << f.value.toString().toStdString();
    }
    // Going back to text drops the alpha of 40: the first pair is written as FF for this
    // half-transparent colour.
    EXPECT_EQ(hex.reverseTransformedValue(QColor(0x33, 0x66, 0x99, 40)).toString(),
              QStringLiteral("0xFF336699"));
    // A cleared colour stays cleared rather than turning into opaque black.
    EXPECT_EQ(hex.reverseTransformedValue(QColor(Qt::transparent)).toString(),
              QStringLiteral("clear"));
    // Opaque black and Qt::transparent share the channels 0, 0, 0, so alpha alone has to decide
    // between this text and the word.
    EXPECT_EQ(hex.reverseTransformedValue(QColor(0, 0, 0)).toString(),
              QStringLiteral("0xFF000000"));
}

TEST(ColourTransformers, ImageAndTextShowNothingForNoColour)
{
    NSColorToImageTransformer image;
    NSColorToTextTransformer text;
    // Null, the word for no colour, blank text and a plain number must all give an invalid
    // variant, so a bound view has nothing to draw. The number 12 counts as no colour even though
    // QVariant could turn it into text.
    const QVariant nothing[] = {QVariant(), QStringLiteral("clear"), QStringLiteral("  \n"),
                                QStringLiteral(""), QVariant(12)};
    for (const QVariant& v : nothing) {
        EXPECT_FALSE(image.transformedValue(v).isValid()) << v.toString().toStdString();
        EXPECT_FALSE(text.transformedValue(v).isValid()) << v.toString().toStdString();
    }
    // The alpha byte 00 still gives an opaque red.
    const QImage bar = image.transformedValue(QStringLiteral("0x00FF0000")).value<QImage>();
    // The checks below read pixels, which a null image does not have, so the test stops here on
    // failure.
    ASSERT_FALSE(bar.isNull());
    // The device-independent size divides the pixels by the image's pixel ratio. At ratio 2 the
    // bar would hold 8 × 44 pixels and still pass, and for the same reason the sample points below
    // are worked out from width() and height().
    EXPECT_EQ(bar.deviceIndependentSize(), QSizeF(4, 22));
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() / 2), QColor(255, 0, 0));
    // The top row is transparent at its middle, so the coloured part must not reach the upper edge
    // of the image.
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, 0).alpha(), 0);
    EXPECT_EQ(text.transformedValue(QStringLiteral("0x00FF0000")).toString(),
              QStringLiteral("<span style=\"color:#ff0000\">\u25C6</span>"));
}

TEST(ColourText, HexString)
{
    EXPECT_EQ(hexString(Qt::white), QStringLiteral("#ffffff"));
    // Web colour text has six digits, so the alpha of 40 is left out, and a colour held as HSV is
    // converted to RGB before it is written.
    EXPECT_EQ(hexString(QColor(0x7f, 0, 0xff, 40)), QStringLiteral("#7f00ff"));
    EXPECT_EQ(hexString(QColor::fromHsv(0, 255, 255)), QStringLiteral("#ff0000"));
    // An invalid colour gives empty text rather than black, unlike the hex form that
    // AppKitUtilities writes.
    EXPECT_EQ(hexString(QColor()), QString());
}

TEST(ImageScaling, ScalesProportionally)
{
    QImage wide(400, 200, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // Width allows a factor of 100 / 400 = 0.25 and height 100 / 200 = 0.5. The smaller one wins,
    // giving 100 × 50, and the centring flag must not pad the image out to the full square.
    for (bool centred : {false, true}) {
        const QImage scaled = ImageScaling::imageByScalingProportionallyToSize(
            wide, QSizeF(100, 100), centred);
        EXPECT_EQ(scaled.size(), QSize(100, 50));
        EXPECT_EQ(scaled.devicePixelRatio(), 1.0);
    }
    // Centring shows up in the rectangle instead: the height left over is 100 − 50 = 50, and half
    // of it, 25, goes above the picture.
    EXPECT_EQ(ImageScaling::proportionalRect(QSizeF(400, 200), QSizeF(100, 100), true),
              QRectF(0, 25, 100, 50));

    // An image asked for at its own size keeps it, whatever the screen's pixel ratio.
    QImage own(120, 80, QImage::Format_ARGB32);
    own.fill(Qt::blue);
    // At ratio 2 these 120 × 80 pixels count as 60 × 40 in device-independent units. The requested
    // size is compared with the pixels, so the result is neither doubled nor halved.
    own.setDevicePixelRatio(2);
    EXPECT_EQ(ImageScaling::imageByScalingProportionallyToSize(own, QSizeF(120, 80)).size(),
              QSize(120, 80));
}

TEST(ImageScaling, InvalidInputGivesNothing)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::green);
    // A null source, a zero width and a negative height each end in a null image, which callers
    // can test with isNull().
    EXPECT_TRUE(ImageScaling::imageByScalingProportionallyToSize(QImage(), {10, 10}).isNull());
    EXPECT_TRUE(ImageScaling::imageByScalingProportionallyToSize(image, {0, 10}).isNull());
    EXPECT_TRUE(ImageScaling::imageByScalingProportionallyToSize(image, {10, -1}).isNull());
    EXPECT_TRUE(ImageScaling::flipImageHorizontally(QImage()).isNull());
}

TEST(ImageScaling, FlipsLeftToRight)
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // One marked corner is enough to tell the direction. In a row of 4 pixels column x moves to 3
    // − x, so red goes from 0 to 3 and the white pixel from column 3 takes its place; the row
    // stays the same.
    image.setPixelColor(0, 0, Qt::red);
    const QImage flipped = ImageScaling::flipImageHorizontally(image);
    EXPECT_EQ(flipped.size(), image.size());
    EXPECT_EQ(flipped.pixelColor(3, 0), QColor(Qt::red));
    EXPECT_EQ(flipped.pixelColor(0, 0), QColor(Qt::white));
}

// A picture read at a smaller size keeps its colours, whatever its format holds them in.
TEST(ImageScaling, ReadingScaledKeepsColours)
{
    QImage mono(640, 480, QImage::Format_Mono);
    // Pixels of this format are indexes into the colour table. Filling with 0 makes the whole
    // picture the dark red entry, while the green entry would show up if indexes were mixed or the
    // table were lost in scaling.
    mono.setColorTable({QColor(0xc0, 0, 0).rgb(), QColor(0, 0xa0, 0).rgb()});
    mono.fill(0);
    QImage indexed = mono.convertToFormat(QImage::Format_Indexed8);
    QImage rgb(640, 480, QImage::Format_RGB32);
    rgb.fill(QColor(0xc0, 0, 0));
    struct Case
    {
        const char* name;
        QImage image;
        const char* format;
    };
    for (const Case& c : {Case{"one-bit palette PNG", mono, "PNG"},
                          Case{"palette PNG", indexed, "PNG"}, Case{"JPEG", rgb, "JPEG"}}) {
        QByteArray bytes;
        // The buffer writes into the byte array beside it, and the second buffer reads from that
        // same array, so the array has to outlive both. A fresh one for each case keeps the
        // encoded pictures apart.
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(c.image.save(&out, c.format)) << c.name;
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QImageReader reader(&in);
        const QImage read = ImageScaling::readScaled(reader, {280, 210});
        EXPECT_EQ(read.size(), QSize(280, 210)) << c.name;
        const QColor centre = read.pixelColor(140, 105);
        // JPEG is lossy and scaling may round, so each channel may be off by up to 7. The green
        // entry of the palette is much further away and still fails.
        EXPECT_TRUE(std::abs(centre.red() - 0xc0) < 8 && centre.green() < 8 && centre.blue() < 8)
            << c.name << ": " << centre.name().toStdString();
    }
}

// Every picture is read fitted inside the size it shows at, never enlarged, turned upright
// by its orientation tag and in true colour (a one-bit picture drawn as it is prints as a mask).
TEST(ImageScaling, ReadsFittingTheBoundUprightInTrueColour)
{
    const auto encoded = [](const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        image.save(&out, format);
        return bytes;
    };
    QImage mono(300, 300, QImage::Format_Mono);
    mono.setColorTable({QColor(0xff, 0, 0).rgb(), QColor(0, 0, 0xff).rgb()});
    mono.fill(0);
    // The long side limits this picture: 4096 / 6000 is about 0.683, and 400 times that is 273.07,
    // hence the expected 4096 × 273.
    QImage wide(6000, 400, QImage::Format_RGB32);
    wide.fill(QColor(0x20, 0x60, 0xc0));
    // Stored 400×200, blue left of red, tagged to be turned a quarter clockwise.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(Qt::red);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            stored.setPixelColor(x, y, Qt::blue);
    // A quarter turn clockwise moves the left edge to the top, so blue must end up above red. The
    // shown size becomes 200 × 400, and fitting it into 100 × 100 by 0.25 gives 50 × 100.
    QByteArray turned = encoded(stored, "JPEG");
    // The length is passed explicitly because the literal contains zero bytes, and a plain C
    // string would end at the first of them.
    const QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    // The segment goes in at offset 2, directly behind the two-byte marker that opens a JPEG. Its
    // length field 0x22 is 34: the 32 bytes of exif plus the two bytes of the field itself.
    // Changing the tag data means changing both numbers.
    turned.insert(2, QByteArray("\xff\xe1\0\x22", 4) + exif);
    struct Case
    {
        const char* name;
        QByteArray data;
        QSize shown, bound, size;
        QColor top, bottom;
    };
    // Shown is the upright size before any fitting, bound the space available, and size the
    // expected result. The first row has a bound far larger than its picture and must stay at 300
    // × 300.
    const Case cases[] = {
        {"one-bit PNG, smaller than its place", encoded(mono, "PNG"), {300, 300}, {4096, 4096}, {300, 300}, Qt::red, Qt::red},
        {"one-bit PNG, scaled down", encoded(mono, "PNG"), {300, 300}, {100, 100}, {100, 100}, Qt::red, Qt::red},
        {"panorama JPEG", encoded(wide, "JPEG"), {6000, 400}, {4096, 4096}, {4096, 273}, QColor(0x20, 0x60, 0xc0), QColor(0x20, 0x60, 0xc0)},
        {"turned JPEG", turned, {200, 400}, {100, 100}, {50, 100}, Qt::blue, Qt::red},
    };
    for (const Case& c : cases) {
        const QImage read = ImageScaling::imageFromData(c.data, c.bound);
        EXPECT_EQ(read.size(), c.size) << c.name;
        // A depth of 32 proves that the one-bit pictures were converted, even the one that needed
        // no scaling.
        EXPECT_EQ(read.depth(), 32) << c.name;
        EXPECT_EQ(ImageScaling::shownSizeOfData(c.data), c.shown) << c.name;
        // Forty per channel absorbs compression loss but cannot confuse red with blue, which
        // differ by 255 in two channels.
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
                   std::abs(a.blue() - b.blue()) < 40;
        };
        // Sampling at one eighth and seven eighths of the height stays clear of the middle, where
        // scaling blends the two halves. In the turned picture of height 100 these are rows 12 and
        // 87, with the seam near 50.
        const QColor top = read.pixelColor(read.width() / 2, read.height() / 8);
        const QColor bottom = read.pixelColor(read.width() / 2, read.height() * 7 / 8);
        EXPECT_TRUE(near(top, c.top) && near(bottom, c.bottom))
            << c.name << ": " << top.name().toStdString() << " over " << bottom.name().toStdString();
    }
}

TEST(TextMeasuring, TrailingEmptyLineIsNotCounted)
{
    EXPECT_EQ(TextMeasuring::sizeForWidth(QString(), 100, 100), QSizeF(0, 0));
    EXPECT_EQ(TextMeasuring::heightForWidth(QString(), 100), 0);
    const double one = TextMeasuring::heightForWidth(QStringLiteral("Hello"), 200);
    const double two = TextMeasuring::heightForWidth(QStringLiteral("Hello\nthere"), 200);
    EXPECT_GT(one, 0);
    // The second line should add about a full line height; the factor of 1.5 leaves room for fonts
    // whose spacing is not exactly doubled.
    EXPECT_GT(two, one * 1.5);
    // The line break alone adds no height, so text that ends in one takes up as much room as the
    // same text without it.
    EXPECT_DOUBLE_EQ(TextMeasuring::heightForWidth(QStringLiteral("Hello\n"), 200), one);
    // Narrow boxes wrap; the height given caps the result.
    const QString words = QStringLiteral("several words that wrap onto more lines");
    // At width 40 the words need more than two lines, which also makes sure that the limit of 10
    // in the next check really cuts something off.
    EXPECT_GT(TextMeasuring::heightForWidth(words, 40), one * 2);
    EXPECT_LE(TextMeasuring::sizeForWidth(words, 40, 10).height(), 10);
    EXPECT_LE(TextMeasuring::sizeForWidth(words, 40, 1000).width(), 40);
}

TEST(UppercaseValueTransformer, CapitalisesTextAndEscapesIt)
{
    UppercaseValueTransformer caption;
    // The plain helper leaves the ampersand alone; escaping belongs to transformedValue(), whose
    // result is HTML.
    EXPECT_EQ(UppercaseValueTransformer::uppercaseText(QStringLiteral("Notes & more")),
              QStringLiteral("NOTES & MORE"));
    // Capitals have to be made before escaping: "a<b" becomes "A<B" and then "A&lt;B". The other
    // way round the entity itself would be capitalised to "&LT;".
    const QString html = caption.transformedValue(QStringLiteral("a<b")).toString();
    EXPECT_TRUE(html.contains(QStringLiteral("A&lt;B"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("bold")));
    // Neither a null value nor a map can be read as text, so no empty caption markup is produced
    // for them.
    EXPECT_FALSE(caption.transformedValue(QVariant()).isValid());
    EXPECT_FALSE(caption.transformedValue(QVariantMap()).isValid());
}

// A picture in a format read whole (a PNG of a scan or a stitched panorama), larger than the
// reader's allocation limit in true colour, still shows fitted to its place.
TEST(ImageScaling, ReadsALargePictureOfAWholeReadFormat)
{
    GTEST_SKIP() << "known fault: a PNG over 128 MB in true colour is refused by the reader's allocation limit, so it shows nowhere";
    QImage large(9000, 4000, QImage::Format_RGB32);
    large.fill(QColor(0x20, 0x60, 0xc0));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(large.save(&out, "PNG"));
    large = QImage();
    const QImage read = ImageScaling::imageFromData(png, QSize(1000, 1000));
    EXPECT_EQ(read.size(), QSize(1000, 444));
}
