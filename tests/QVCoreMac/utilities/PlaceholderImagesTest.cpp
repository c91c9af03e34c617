/*
 * Renders the vector placeholder drawings and sort arrows to pixels and judges them by counting
 * colours, so no stored reference pictures are needed. Thresholds are fractions of the canvas or
 * ratios between rows, which lets the shapes change a little without breaking a test. The last
 * test also calls the drawing functions directly on a larger canvas to see where their ink lands.
 */
#include "utilities/AccentableVectorImages.h"
#include "utilities/AppKitUtilities.h"

#include <gtest/gtest.h>

#include <QtGui/QPainter>

namespace {

struct Ink
{
    int accent = 0;
    int surface = 0;
    int transparent = 0;
};

// Counts exact matches only: blended pixels on antialiased edges fall into none of the three
// groups, so the counts need not add up to the pixel total. Conversion to ARGB32 gives
// unpremultiplied values that can be compared with QColor::rgba().
Ink countInk(const QImage& image, const QColor& accent)
{
    Ink ink;
    const QRgb accentPixel = accent.rgba();
    const QRgb surfacePixel = AccentableVectorImages::surfaceColour().rgba();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (p == accentPixel)
                ++ink.accent;
            else if (p == surfacePixel)
                ++ink.surface;
            else if (qAlpha(p) == 0)
                ++ink.transparent;
        }
    }
    return ink;
}

// Pixels of one row that carry any ink.
int inkedInRow(const QImage& image, int y)
{
    int count = 0;
    // Pixels that are at most half opaque are left out, so faint antialiased edges do not widen a
    // row.
    for (int x = 0; x < image.width(); ++x)
        count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

} // namespace

TEST(PlaceholderImagesTest, LargeDrawingsRenderInBothColoursAtEveryRatio)
{
    const QColor accent(10, 100, 230);
    const struct
    {
        const char* name;
        VectorImage image;
    } cases[] = {
        {"multiSelectRecords", AppKitUtilities::multiSelectRecordsImage(accent)},
        {"noAlerts", AppKitUtilities::noAlertsImage(accent)},
        {"noFavourites", AppKitUtilities::noFavouritesImage(accent)},
        {"noRecordSelected", AppKitUtilities::noRecordSelectedImage(accent)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.image.size(), QSizeF(205, 199)) << c.name;
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage rendered = c.image.toImage(ratio);
            ASSERT_EQ(rendered.size(), QSize(int(205 * ratio), int(199 * ratio))) << c.name;
            EXPECT_EQ(rendered.devicePixelRatio(), ratio);
            const Ink ink = countInk(rendered, accent);
            const int pixels = rendered.width() * rendered.height();
            // At ratio 1 there are 205 × 199 = 40795 pixels, so more than 407 must be accent and
            // more than 4079 surface colour.
            EXPECT_GT(ink.accent, pixels / 100) << c.name << " at " << ratio;
            EXPECT_GT(ink.surface, pixels / 10) << c.name << " at " << ratio;
            EXPECT_GT(ink.transparent, 0) << c.name << " draws over its whole canvas";
        }
    }
}

TEST(PlaceholderImagesTest, AccentColourFollowsTheCaller)
{
    const QImage red = AppKitUtilities::noRecordSelectedImage(Qt::red).toImage();
    const QImage green = AppKitUtilities::noRecordSelectedImage(Qt::green).toImage();
    EXPECT_GT(countInk(red, Qt::red).accent, 0);
    EXPECT_EQ(countInk(red, Qt::green).accent, 0);
    // Equal counts show that the colour changes while the shape stays the same.
    EXPECT_EQ(countInk(red, Qt::red).accent, countInk(green, Qt::green).accent);
}

TEST(PlaceholderImagesTest, SortArrowsPointTheRightWay)
{
    const QImage up = AppKitUtilities::sortAscendingImage(Qt::black).toImage(4);
    const QImage down = AppKitUtilities::sortDescendingImage(Qt::black).toImage(4);
    ASSERT_EQ(up.size(), QSize(36, 28));
    ASSERT_EQ(down.size(), QSize(36, 28));
    // The up arrow is wide near the bottom and narrow near the top; at ratio 4 the rows run from 0
    // to 27, so rows 26 and 2 lie close to its base and tip.
    EXPECT_GT(inkedInRow(up, 26), 3 * inkedInRow(up, 2));
    EXPECT_GT(inkedInRow(down, 1), 3 * inkedInRow(down, 25));
    EXPECT_EQ(countInk(up, Qt::black).surface, 0); // arrows have no grey
}

TEST(PlaceholderImagesTest, DrawingsStayInsideTheirFrame)
{
    // Drawn at an offset frame on a larger canvas: nothing lands outside the frame, and the
    // star scales with its frame.
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    const QRectF frame(50, 40, 205, 199);
    for (auto draw : {&AccentableVectorImages::drawDocumentWithFrame,
                      &AccentableVectorImages::drawMultiSelectRecordsWithFrame,
                      &AccentableVectorImages::drawAlertsWithFrame,
                      &AccentableVectorImages::drawNoFavouritesStarWithFrame}) {
        canvas.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the canvas is read.
            QPainter painter(&canvas);
            draw(painter, frame, Qt::blue);
        }
        // Grows a bounding box by one-pixel rectangles. It stays null when nothing was drawn, and
        // its width of 0 then fails the check for 140.
        const QRect inked = [&] {
            QRect r;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    if (qAlpha(canvas.pixel(x, y)) > 0)
                        r |= QRect(x, y, 1, 1);
            return r;
        }();
        EXPECT_TRUE(frame.toAlignedRect().contains(inked))
            << inked.x() << "," << inked.y() << " " << inked.width() << "×" << inked.height();
        EXPECT_GE(inked.width(), 140);
    }

    const VectorImage star = AppKitUtilities::noFavouritesImage(Qt::blue);
    QImage small(60, 60, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        star.draw(painter, QRectF(0, 0, 60, 60));
    }
    // The star's natural size is 205 by 199, so it has to shrink to fit and still cover over 400
    // of the 3600 pixels.
    EXPECT_GT(countInk(small, Qt::blue).accent + countInk(small, Qt::blue).surface, 400);
}
