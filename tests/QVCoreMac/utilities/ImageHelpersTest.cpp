/*
 * Exercises the image helpers of AppKitUtilities: scaling encoded images, encoding by MIME type,
 * converting and tinting bitmaps, file previews and drawing text as an image. Source pictures come
 * from the imagefixtures helpers or are filled in place, and results that come back as bytes go
 * through decode, which shows the stored pixels and format. Colours are sampled well inside each
 * area, because scaling blurs the borders and JPEG alters values slightly.
 */
#include "utilities/AppKitUtilities.h"

#include "ImageFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtGui/QPageSize>

#include <QtGui/QPainter>

#include <QtGui/QPdfWriter>

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>

using namespace imagefixtures;

namespace {

QImage decode(const QByteArray& data, QByteArray* format = nullptr)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false); // what is stored, not what a viewer would turn it into
    // The format is asked for before reading, since QImageReader returns an empty one once the
    // image has been read.
    if (format)
        *format = reader.format();
    return reader.read();
}

} // namespace

TEST(ImageHelpersTest, ScalingAppliesOrientationAndKeepsFormat)
{
    // Orientation 6 turns the stored 400 × 200 picture a quarter clockwise: 200 × 400, the
    // red left half on top.
    const QByteArray rotated = jpegWithOrientation(halves(400, 200), 6);
    QSize made;
    // The upright picture is 200 × 400, so its longer side shrinks from 400 to 100 and the other
    // by the same factor to 50. The format out-parameter of decode then shows that the JPEG was
    // not turned into another type.
    const QByteArray scaled =
        AppKitUtilities::scaledImageDataFromImageData(rotated, {100, 100}, &made);
    QByteArray format;
    const QImage result = decode(scaled, &format);
    EXPECT_EQ(format, "jpeg");
    EXPECT_EQ(made, QSize(50, 100));
    ASSERT_EQ(result.size(), QSize(50, 100));
    // After scaling, the red half covers rows 0 to 49 and the blue half rows 50 to 99. Had the
    // orientation been ignored, the colours would lie side by side.
    EXPECT_TRUE(near(result.pixel(25, 20), Qt::red));
    EXPECT_TRUE(near(result.pixel(25, 80), Qt::blue));
    // The orientation is baked into the pixels; no tag is left to turn them again.
    QBuffer stored;
    stored.setData(scaled);
    stored.open(QIODevice::ReadOnly);
    EXPECT_EQ(QImageReader(&stored).transformation(), QImageIOHandler::TransformationNone);

    // A PNG stays a PNG with its transparency; the longer side is the limit either way.
    QImage translucent(300, 100, QImage::Format_ARGB32);
    translucent.fill(QColor(0, 128, 0, 100));
    // The larger of the two limits applies to the longer side: 300 becomes 90 and 100 becomes 30.
    // The height limit of 10 does not shrink the picture further.
    const QByteArray png =
        AppKitUtilities::scaledImageDataFromImageData(encode(translucent, "png"), {90, 10}, &made);
    const QImage pngResult = decode(png, &format);
    EXPECT_EQ(format, "png");
    EXPECT_EQ(made, QSize(90, 30));
    EXPECT_EQ(pngResult.size(), QSize(90, 30));
    // The exact alpha is expected because the picture is one flat colour and PNG is lossless.
    EXPECT_EQ(qAlpha(pngResult.pixel(45, 15)), 100);
}

TEST(ImageHelpersTest, ScalingNeverEnlargesAndRefusesNonImages)
{
    QSize made;
    // Both limits exceed the 40 × 30 picture, so it keeps its size, and that size is still
    // reported through made.
    const QByteArray small = AppKitUtilities::scaledImageDataFromImageData(
        encode(halves(40, 30), "png"), {1024, 1024}, &made);
    EXPECT_EQ(made, QSize(40, 30));
    EXPECT_EQ(decode(small).size(), QSize(40, 30));

    // A marker value: on failure the result is empty and the size passed in must stay as it was,
    // so callers cannot read a new size from a failed call.
    made = QSize(7, 7);
    EXPECT_TRUE(
        AppKitUtilities::scaledImageDataFromImageData("not an image at all", {10, 10}, &made)
            .isEmpty());
    EXPECT_TRUE(AppKitUtilities::scaledImageDataFromImageData({}, {10, 10}, &made).isEmpty());
    EXPECT_EQ(made, QSize(7, 7));
}

TEST(ImageHelpersTest, EncodesImageByMimeType)
{
    const QImage image = halves(20, 10);
    for (const char* mime : {"image/png", "image/jpeg", "image/bmp"}) {
        QByteArray format;
        // Decoding the bytes again shows that they form a real image of the right size, including
        // for JPEG, where colours only come back approximately.
        const QImage back =
            decode(AppKitUtilities::dataFromImage(image, {}, QString::fromLatin1(mime)), &format);
        EXPECT_EQ(back.size(), image.size()) << mime;
        EXPECT_TRUE(near(back.pixel(2, 5), Qt::red)) << mime;
    }
    // The metadata entry must survive as a PNG text entry under the same key.
    const QByteArray tagged = AppKitUtilities::dataFromImage(
        image, {{QStringLiteral("Title"), QStringLiteral("Cover")}}, QStringLiteral("image/png"));
    EXPECT_EQ(decode(tagged).text(QStringLiteral("Title")), QStringLiteral("Cover"));

    {
        // The block ends the life of this expectation after one call, so it cannot take in the
        // warning of the next.
        qvtest::ExpectWarning w(QStringLiteral("Failed to create image destination"));
        EXPECT_TRUE(
            AppKitUtilities::dataFromImage(image, {}, QStringLiteral("text/plain")).isEmpty());
    }
    {
        qvtest::ExpectWarning w(QStringLiteral("Failed to finalise"));
        // A null image fails at a later step than an unsupported type, hence the different
        // warning. Both give empty data.
        EXPECT_TRUE(
            AppKitUtilities::dataFromImage(QImage(), {}, QStringLiteral("image/png")).isEmpty());
    }
}

TEST(ImageHelpersTest, BitmapTintAndPreview)
{
    // An indexed picture stores palette positions, so the conversion has to look up each colour
    // for pixel values to match.
    QImage indexed = halves(8, 8).convertToFormat(QImage::Format_Indexed8);
    const QImage bitmap = AppKitUtilities::bitmapImageRepresentationForImage(indexed);
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB32);
    EXPECT_EQ(bitmap.pixel(1, 1), indexed.pixel(1, 1));
    EXPECT_TRUE(AppKitUtilities::bitmapImageRepresentationForImage(QImage()).isNull());

    // The tint takes the source's shape (alpha), not its colours.
    QImage shape(10, 10, QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    // One opaque pixel on a clear ground: after tinting it must be fully blue, while the pixels
    // around it stay transparent.
    shape.setPixel(3, 4, qRgba(200, 10, 10, 255));
    shape.setDevicePixelRatio(2);
    const QImage tinted = AppKitUtilities::tintImage(shape, QColor(0, 0, 255));
    // The size is compared in pixels and the device pixel ratio separately, so a tint that drew at
    // the wrong scale or dropped the ratio would show.
    EXPECT_EQ(tinted.size(), shape.size());
    EXPECT_EQ(tinted.devicePixelRatio(), 2);
    EXPECT_EQ(tinted.pixel(3, 4), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);

    qvtest::TempDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(halves(400, 200).save(photo));
    // The longer side is limited to 48, so 400 × 200 becomes 48 × 24.
    EXPECT_EQ(AppKitUtilities::previewImageForFileAtURL(QUrl::fromLocalFile(photo)).size(),
              QSize(48, 24));
    // Any other existing file has a preview: its type's icon, or a drawn sheet.
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    // Closing flushes the text to disk before the preview helper opens the file by its path.
    text.close();
    const QImage textPreview =
        AppKitUtilities::previewImageForFileAtURL(QUrl::fromLocalFile(text.fileName()));
    EXPECT_FALSE(textPreview.isNull());
    EXPECT_LE(textPreview.width(), 48 * 4);
    EXPECT_FALSE(AppKitUtilities::previewImageForFileAtURL(QUrl::fromLocalFile(dir.path())).isNull());
    EXPECT_TRUE(AppKitUtilities::previewImageForFileAtURL(
                    QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.txt"))))
                    .isNull());

    // A PDF shows its first page: a portrait sheet, white with the black bar drawn on it.
    const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
    {
        // The block ends painting before the file is read: the painter is destroyed first, then
        // the writer, which completes the PDF.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::black);
    }
    const QImage page = AppKitUtilities::previewImageForFileAtURL(QUrl::fromLocalFile(pdf));
    ASSERT_FALSE(page.isNull());
    // An A4 page is about 0.71 times as wide as it is high, so at a height of 48 it is some 34
    // wide.
    EXPECT_EQ(page.height(), 48);
    EXPECT_LT(page.width(), 40);
    // Row 8 lies in the black upper half and row 40 in the white lower half. This also shows that
    // the page is not upside down.
    EXPECT_LT(qGray(page.pixel(page.width() / 2, 8)), 60);
    EXPECT_GT(qGray(page.pixel(page.width() / 2, 40)), 200);
}

TEST(ImageHelpersTest, TextImageIsPngOfTheSize)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "fonts need a QGuiApplication";
    QByteArray format;
    const QImage image =
        decode(AppKitUtilities::imageDataFromString(QStringLiteral("AB"), {32, 32}), &format);
    EXPECT_EQ(format, "png");
    ASSERT_FALSE(image.isNull());
    // Only a square is required, not 32 pixels a side.
    EXPECT_EQ(image.width(), image.height());
    bool inked = false;
    // Stops at the first pixel that is not fully transparent; one is enough to show that something
    // was drawn.
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(inked);
}
