/*
 * Checks the colour text, fitting, QR code, machine name and dialling functions of
 * AppKitUtilities. Several tests walk a table of inputs and expected results and stream the input,
 * so that a failing row can be recognised. Font fitting skips without a QGuiApplication and QR
 * decoding skips without the zbarimg program, while the colour tables need neither. Dialling puts
 * a new capturing workspace in place for each row, so what one row opens does not reach the next.
 */
#include "utilities/AppKitUtilities.h"

#include "TestSupport.h"
#include "foundation/Workspace.h"

#include <gtest/gtest.h>

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

namespace {

// The cast gives null for a plain QCoreApplication and also when there is no application object,
// so both cases answer false.
bool haveGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Joins the four channels into text such as "51,102,153,255", so a failed comparison prints
// readable numbers.
QString rgba(const QColor& c)
{
    return QStringLiteral("%1,%2,%3,%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

TEST(ColourTest, ReadsColourText)
{
    const QString blue336699 = QStringLiteral("51,102,153,255");
    const QString clear = QStringLiteral("0,0,0,0");
    const QString gray = QStringLiteral("128,128,128,255"); // white level 0.5
    // Surrounding blanks are ignored. Among the texts that name no colour, those of five
    // characters or fewer come back clear, while the ones of seven or eight characters that fit no
    // accepted form come back gray.
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {"0xFF336699", blue336699},
        {"0x00336699", blue336699}, // the alpha digits are never used
        {"#336699", blue336699},
        {"336699", blue336699},
        {"  0xff336699\n", blue336699},
        {"0x336699", blue336699},
        {"0XFF0000FF", "0,0,255,255"},
        {"0xff0000ff", "0,0,255,255"},
        {"0xFF112233AB", "17,34,51,255"}, // characters after the eighth are ignored
        {"0xFF1G2H3I", "1,2,3,255"},      // a second character that is no digit ends the pair
        {"0xFFZZ0000", "0,0,0,255"},      // a pair starting with no digit is 0
        {"clear", clear},
        {"CLEAR", clear},
        {" Clear ", clear},
        {"0x123", clear},
        {"", clear},
        {QString(), clear},
        {"FF336699", gray},
        {"0x12345", gray},
        {"#1234567", gray},
        {"bananas", gray},
        {"banana", "186,0,0,255"}, // six characters are read as digits as far as they go
    };
    // The last row shows how lenient pair reading is: "ba" is 0xBA = 186, and both "na" pairs
    // start with no digit and count as 0, giving 186,0,0. Likewise "1G" stops after its first
    // digit and gives 1.
    for (const auto& c : cases) {
        const QColor colour = AppKitUtilities::colorFromHex(c.text);
        // Even unreadable text must give a valid colour, so callers can draw the result without
        // checking it.
        EXPECT_TRUE(colour.isValid()) << c.text.toStdString();
        EXPECT_EQ(rgba(colour.toRgb()), c.expected) << '"' << c.text.toStdString() << '"';
    }
}

TEST(ColourTest, WritesColourText)
{
    // Alpha matters only when it is 0, which gives the word for no colour whatever the other
    // channels hold. The half-transparent row with alpha 0x80 is still written with FF.
    const struct
    {
        QColor colour;
        QString expected;
    } cases[] = {
        {QColor::fromRgbF(1.0f, 0.5f, 0.0f), "0xFFFF7F00"},      // 127.5 is truncated, not rounded
        {QColor::fromRgb(0x33, 0x66, 0x99, 0x80), "0xFF336699"}, // alpha always written FF
        {QColor::fromHsvF(0.0f, 1.0f, 1.0f), "0xFFFF0000"},      // converted to RGB
        {QColor::fromRgbF(0.5f, 0.5f, 0.5f), "0xFF7F7F7F"},
        {QColor(), "0xFF000000"},               // no colour counts as black
        {QColor::fromRgb(0, 0, 0, 0), "clear"}, // must not come back opaque black
        {QColor::fromRgb(255, 255, 255, 0), "clear"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppKitUtilities::hexFromColor(c.colour), c.expected) << c.expected.toStdString();
}

TEST(ColourTest, WrittenTextReadsBackToTheSameText)
{
    // Red runs up through all byte values, green runs down, and blue steps by 7, which also meets
    // each value once because 7 is odd. For v = 40 the text is "0xFF28D718". Since writing
    // truncates, a channel that came back slightly too small would drop by one, and this loop
    // would catch it.
    for (int v = 0; v < 256; ++v) {
        const QString text = QString::asprintf("0xFF%02X%02X%02X", v, 255 - v, (v * 7) % 256);
        EXPECT_EQ(AppKitUtilities::hexFromColor(AppKitUtilities::colorFromHex(text)), text);
    }
    // Transparent is written as the word, and reading that word must give alpha 0 again.
    const QColor clear =
        AppKitUtilities::colorFromHex(AppKitUtilities::hexFromColor(Qt::transparent));
    EXPECT_EQ(clear.alpha(), 0);
}

TEST(ColourTest, LightColourTest)
{
    // Pure yellow and pure blue add up to 0.886 + 0.114 = 1, so the channels are weighted rather
    // than averaged. A brightness of exactly 0.5 counts as light, while 127 / 255 is about 0.498
    // and counts as dark.
    const struct
    {
        QColor colour;
        bool light;
    } cases[] = {
        {QColor::fromRgbF(1, 1, 0), true},          // brightness 0.886
        {QColor::fromRgbF(0, 0, 1), false},         // 0.114
        {QColor::fromRgbF(0.5f, 0.5f, 0.5f), true}, // exactly at the threshold
        {QColor::fromRgb(127, 127, 127), false},
        {QColor(Qt::white), true},
        {QColor(Qt::black), false},
        {QColor::fromCmykF(0, 0, 0, 0), true}, // converted to RGB first
        {QColor(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppKitUtilities::isLightColour(c.colour), c.light)
            << rgba(c.colour).toStdString();
}

TEST(ColourTest, AspectFitAndFontFitArithmetic)
{
    // The padding is taken off each side length once: (210 − 10) / 100 = 2 for the width and (210
    // − 10) / 50 = 4 for the height, and the smaller factor is returned.
    EXPECT_FLOAT_EQ(AppKitUtilities::scaleToAspectFit({100, 50}, {210, 210}, 10), 2.0f);
    // Here the height decides, (110 − 10) / 100 = 1, although the width would allow 4.
    EXPECT_FLOAT_EQ(AppKitUtilities::scaleToAspectFit({50, 100}, {210, 110}, 10), 1.0f);
    EXPECT_FLOAT_EQ(AppKitUtilities::scaleToAspectFit({100, 100}, {50, 80}, 0), 0.5f);

    // Measured at 100 points, the width allows (82 − 2) / 500 = 0.16, hence 16 points. The check
    // has a tolerance because 0.16 has no exact binary form.
    EXPECT_NEAR(AppKitUtilities::pointSizeFittingArea({500, 125}, 100, {82, 82}), 16.0, 1e-4);
    // Text 20 × 5 at 4 points into 82 × 82: (82 − 2) / 20 = 4 → 16 points.
    EXPECT_DOUBLE_EQ(AppKitUtilities::pointSizeFittingArea({20, 5}, 4, {82, 82}), 16.0);
    // The height limits: (12 − 2) / 5 = 2 → 8 points.
    EXPECT_DOUBLE_EQ(AppKitUtilities::pointSizeFittingArea({20, 5}, 4, {82, 12}), 8.0);
    // An area smaller than the padding, or nothing measured, fits no size.
    EXPECT_DOUBLE_EQ(AppKitUtilities::pointSizeFittingArea({20, 5}, 4, {1, 1}), 0.0);
    // A measured size of 0 × 0 leaves nothing to divide by, and the answer is 0 instead of an
    // infinite size.
    EXPECT_DOUBLE_EQ(AppKitUtilities::pointSizeFittingArea({0, 0}, 4, {40, 40}), 0.0);
}

TEST(ColourTest, FontFitsTextOnOneLine)
{
    if (!haveGuiApplication())
        GTEST_SKIP() << "fonts need a QGuiApplication";
    QFont base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    base.setPointSizeF(12);
    // Bold is set so the test can tell that fitting changes the size alone and keeps the family
    // and weight of the base font.
    base.setBold(true);
    const QString text = QStringLiteral("Quarterly report");
    for (const QSizeF area : {QSizeF(300, 100), QSizeF(120, 40), QSizeF(600, 30)}) {
        const QFont fitted = AppKitUtilities::fontSizedForAreaSize(area, text, base);
        EXPECT_EQ(fitted.family(), base.family());
        EXPECT_TRUE(fitted.bold());
        // Measuring again with the fitted font checks the real outcome rather than repeating the
        // scaling arithmetic.
        const QSizeF measured = QFontMetricsF(fitted).size(Qt::TextSingleLine, text);
        // Font metrics do not scale exactly linearly; allow a point of hinting slack.
        EXPECT_LE(measured.width(), area.width() - 2 + fitted.pointSizeF() / 4);
        EXPECT_LE(measured.height(), area.height() - 2 + fitted.pointSizeF() / 4);
        // The upper limits alone would accept a tiny font, so the text must also fill more than 80
        // percent of the area in at least one direction.
        EXPECT_TRUE(measured.width() > area.width() * 0.8 ||
                    measured.height() > area.height() * 0.8);
    }
}

TEST(ColourTest, QRImageDecodesToItsText)
{
    if (!qvtest::haveProgram(QStringLiteral("zbarimg")))
        GTEST_SKIP() << "zbarimg is not installed";
    qvtest::TempDir dir;
    // The shorter side sets the limit. For 700 × 650 the code must be square, at most 650 pixels
    // wide and more than 585.
    const struct
    {
        QString text;
        QSizeF size;
    } cases[] = {
        {"https://example.org/records/42", {200, 200}},
        {"Grüße, 東京 — größer als 512 Pixel", {700, 650}}, // wider than 2048-byte rows hold
        {QString(300, QLatin1Char('x')), {1100, 1100}},
    };
    int index = 0;
    for (const auto& c : cases) {
        const QImage image =
            AppKitUtilities::createQRImageForString(c.text, Qt::white, Qt::black, c.size);
        ASSERT_FALSE(image.isNull()) << c.text.toStdString();
        EXPECT_EQ(image.width(), image.height());
        EXPECT_LE(image.width(), std::min(c.size.width(), c.size.height()));
        EXPECT_GT(image.width(), std::min(c.size.width(), c.size.height()) * 0.9);
        // Rows must be packed at four bytes a pixel with no padding. Rows fixed at 2048 bytes
        // would end at 512 pixels, which the two larger cases exceed.
        EXPECT_EQ(image.bytesPerLine(), image.width() * 4);
        // The counter gives each case a file of its own in the temporary folder.
        const QString path = dir.filePath(QStringLiteral("qr%1.png").arg(index++));
        ASSERT_TRUE(image.save(path));
        QString out;
        ASSERT_EQ(qvtest::runProgram(QStringLiteral("zbarimg"),
                                     {QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                      QStringLiteral("--nodbus"), path},
                                     &out),
                  0);
        // The decoder ends its output with a line break, which is trimmed before the comparison.
        EXPECT_EQ(out.trimmed(), c.text);
    }
}

TEST(ColourTest, QRImageUsesItsColoursAndRefusesTinySizes)
{
    const QImage image = AppKitUtilities::createQRImageForString(QStringLiteral("abc"), Qt::yellow,
                                                                 Qt::blue, {100, 100});
    ASSERT_FALSE(image.isNull());
    // The corner lies in the empty margin around the code, so it shows the first of the two
    // colours, the background.
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::yellow).rgba()); // quiet zone
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    // Exactly two colours may occur. Smoothing during scaling would add blended ones along the
    // module edges.
    EXPECT_EQ(colours, (QSet<QRgb>{QColor(Qt::yellow).rgba(), QColor(Qt::blue).rgba()}));

    // The smallest QR code is 21 modules wide, so 10 pixels cannot give each module even one pixel
    // and a null image is returned.
    EXPECT_TRUE(AppKitUtilities::createQRImageForString(QStringLiteral("abc"), Qt::white, Qt::black,
                                                        {10, 10})
                    .isNull());
    EXPECT_TRUE(
        AppKitUtilities::createQRImageForString(QStringLiteral("abc"), Qt::white, Qt::black, {0, 0})
            .isNull());
}

TEST(ColourTest, ComputerNameAndMachineModel)
{
    EXPECT_FALSE(AppKitUtilities::computerName().isEmpty());
    EXPECT_FALSE(AppKitUtilities::machineModel().isEmpty());
    // A machine without printers is a valid setup, so the list itself is not checked, only that
    // the call completes.
    EXPECT_NO_FATAL_FAILURE(AppKitUtilities::printerNames());

    // The name may stand on any line, in double quotes, in single quotes that keep inner double
    // quotes, or bare with a backslash before the blank. A commented line and an empty value both
    // give an empty name.
    const struct
    {
        QByteArray contents;
        QString name;
    } cases[] = {
        {"PRETTY_HOSTNAME=\"Ann's Laptop\"\nCHASSIS=laptop\n", "Ann's Laptop"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='Büro \"PC\"'\n", "Büro \"PC\""},
        {"PRETTY_HOSTNAME=Plain\\ Name", "Plain Name"},
        {"# PRETTY_HOSTNAME=commented\nDEPLOYMENT=x", ""},
        {"PRETTY_HOSTNAME=", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppKitUtilities::prettyHostNameFromMachineInfo(c.contents), c.name)
            << c.contents.toStdString();
}

TEST(ColourTest, DialsStrippedNumberThroughWorkspace)
{
    // Digits, plus, star, hash and comma survive while blanks, brackets and letters go, so the 9
    // after "ext" is simply appended. Empty input succeeds without opening anything, but text that
    // leaves no digits fails.
    const struct
    {
        QString number;
        bool telWorks;
        bool callAppInstalled;
        bool result;
        QStringList opened;
    } cases[] = {
        {"(555) 123-4567", true, false, true, {"tel:5551234567"}},
        {"+1 555 123 4567 ext 9", true, false, true, {"tel:+155512345679"}},
        {"*#06#, 12", true, false, true, {"tel:*%2306%23,12"}},
        {"", true, false, true, {}},
        {"no digits", true, false, false, {}},
        {"555 0100", false, true, true, {"tel:5550100", "skype:5550100?call"}},
        {"555 0100", false, false, false, {"tel:5550100"}}, // nothing opened is no success
    };
    for (const auto& c : cases) {
        auto workspace = std::make_shared<qv::CapturingWorkspace>();
        // A refused scheme still appears among the opened addresses, which lets the last two rows
        // show that tel is tried first and the calling app only afterwards.
        if (!c.telWorks)
            workspace->refuseScheme(QStringLiteral("tel"));
        if (c.callAppInstalled)
            workspace->addInstalledApplication(QStringLiteral("com.skype.skype"));
        // dialPhoneNumber() takes no workspace argument, so the capturing one has to be in place
        // before the call.
        qv::ScopedWorkspace scoped(workspace);
        EXPECT_EQ(AppKitUtilities::dialPhoneNumber(c.number), c.result) << c.number.toStdString();
        QStringList opened;
        // The encoded form is compared because the hash must travel as %23; a bare one would start
        // a fragment and cut the number short.
        for (const QUrl& url : workspace->openedURLs())
            opened << QString::fromLatin1(url.toEncoded());
        EXPECT_EQ(opened, c.opened) << c.number.toStdString();
    }
}
