/*
 * Runs QVPhotoStorage against real records in a test store: free names for photos, shrinking to a
 * field's photoWidth, kept or changed picture types, camera pictures, refused files and the order
 * of entries. The helpers at the top build encoded pictures in memory, and the fixture writes them
 * to a temporary folder and hands out file URLs, as savePhotoAtUrl takes them. Most storing tests
 * are tables: each row sets photoWidth and photoQuality on the shared field, stores into a new
 * record, then compares the attachment's bytes, type and name with the entry kept as the field's
 * value. The rules for names, shrinking and sorting are tested by direct calls, with no record
 * involved.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVAttachmentFile.h"
#include "model/QVBaseModel.h"
#include "model/QVPhotoStorage.h"

#include "docstore/AttachmentLimits.h"
#include "docstore/Revision.h"
#include "docstore/model/ModelFactory.h"

#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <sqlite3.h>

namespace {

// Encodes a flat one-colour picture in memory. With dotsPerMeter at 0 the image keeps the
// resolution QImage gives it by default; a positive value is set on both axes before writing, so
// that formats with a resolution field carry it.
QByteArray photoStorageEncoded(QSize size, const char* format, int dotsPerMeter = 0)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (dotsPerMeter > 0) {
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return data;
}

// The JPEG with an EXIF block holding only the orientation tag (big-endian TIFF).
QByteArray photoStorageOriented(QByteArray jpeg, quint16 orientation)
{
    // The explicit length is needed because the header holds zero bytes, at which a plain C string
    // would end. The last four bytes are the offset of the first directory, 8, which is right
    // after this header.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    // Appends the lowest `bytes` bytes of the value, highest first, to match the "MM" byte order:
    // append(0x0112, 2) gives 01 12.
    const auto append = [&tiff](quint32 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            tiff.append(char((value >> (8 * i)) & 0xFF));
    };
    // One directory with a single entry: the entry count, the orientation tag, type 3 (a 16-bit
    // number) and a count of one value.
    append(1, 2);
    append(0x0112, 2);
    append(3, 2);
    append(1, 4);
    append(orientation, 2);
    // The value field of an entry is four bytes wide and a 16-bit value sits at its start, so two
    // zero bytes fill it up. The four zero bytes after it say that no further directory follows.
    append(0, 2);
    append(0, 4);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment's length counts its own two bytes but not the marker. Here the TIFF part is
    // 26 bytes and the payload 32, so the length is 34, written as 00 22.
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    // The first two bytes of a JPEG are its start marker; the new segment has to come straight
    // after them and before all other segments.
    jpeg.insert(2, segment + payload);
    return jpeg;
}

// Reads the size from the picture's header without decoding it. An EXIF orientation is not
// applied, so a turned JPEG gives the size of the pixels as they are stored, not as they are
// shown.
QSize photoStoragePixels(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// Gives each test a saved form with one photo field. Tests change that field's settings as they
// go, so a loop over cases has to set both the width and the quality every time or it would
// inherit them from the case before.
class PhotoStorageTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        photos = addField(form, QStringLiteral("photo"));
        ASSERT_TRUE(form->save());
    }

    // Writes the bytes to the temporary folder and returns the file's URL. Opening for writing
    // empties an existing file, so a name can be used again with other contents, and empty data
    // gives a file of length zero. The file is closed on return, before the caller reads it.
    QUrl file(const QString& name, const QByteArray& data)
    {
        const QString path = QDir(temp.path()).filePath(name);
        QFile out(path);
        // EXPECT and not ASSERT, because an ASSERT can be used only in functions that return void.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return QUrl::fromLocalFile(path);
    }

    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> photos;
};

} // namespace

TEST(PhotoStorageNames, AFreeNameForEachPhoto)
{
    struct Case
    {
        QString file;
        QStringList attachments;
        QString stored;
    };
    // A name already taken gets a number from 1 up: with IMG_1.jpg and IMG_1-1.jpg present the
    // next is IMG_1-2.jpg. A number after a hyphen is replaced, not extended, so IMG-3.jpg becomes
    // IMG-1.jpg. Names are compared without their extension: IMG-1.png also takes IMG-1, which
    // leads to IMG-2.jpg. Leading underscores are dropped, but a name made of nothing else keeps
    // one.
    const QList<Case> cases{
        {"IMG_1.jpg", {}, "IMG_1.jpg"},
        {"IMG_1.jpg", {"IMG_1.jpg"}, "IMG_1-1.jpg"},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1-1.jpg"}, "IMG_1-2.jpg"},
        {"IMG-3.jpg", {"IMG-3.jpg"}, "IMG-1.jpg"},
        {"IMG-3.jpg", {"IMG-3.jpg", "IMG-1.png"}, "IMG-2.jpg"},
        {"_scan.png", {}, "scan.png"},
        {"___", {}, "_"},
        // Dropping the underscores must not land on a photo already there.
        {"_scan.png", {"scan.png"}, "scan-1.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVPhotoStorage::attachmentNameForPhoto(c.file, c.attachments), c.stored)
            << c.file.toStdString() << " among " << c.attachments.join(u',').toStdString();
}

TEST_F(PhotoStorageTest, StoredPictureTypeAndDimensionsFollowTheFieldsSettings)
{
    // A 40 x 20 picture with orientation 6, a quarter turn, so it is shown as 20 x 40. The entry
    // must state the shown size although the stored bytes stay as they were.
    const QByteArray sixth = photoStorageOriented(photoStorageEncoded({40, 20}, "jpeg"), 6);
    const QByteArray notAPicture("plain words, no picture");
    struct Case
    {
        const char* what;
        QString name;
        QByteArray data;
        // The field's photoWidth in pixels; 0 sets no limit.
        double width;
        double quality;
        QSize storedPixels; // invalid: stored unchanged
        QString mimeType;
        // The size in points as the entry states it, which differs from the pixel size when an
        // unshrunk file states a higher resolution.
        QString dimensions;
    };
    // Shrinking needs both sides over the width: 2048 x 1536 at 1024 becomes 1024 x 768, while
    // 3000 x 800 stays because 800 is within it. 5669 dots per metre is 144 dpi, twice 72, so 80 x
    // 40 pixels count as 40 x 20 points; once shrunk, a picture counts one point per pixel. The
    // turned JPEG is 400 x 800 as shown, so at 200 it becomes 100 x 200. Bytes that are no picture
    // are stored too, with the type taken from the name and a size of zero.
    const QList<Case> cases{
        {"both sides too wide",
         "big.png",
         photoStorageEncoded({2048, 1536}, "png"),
         1024,
         1,
         {1024, 768},
         "image/png",
         "{1024, 768}"},
        {"one side too wide stays",
         "pano.png",
         photoStorageEncoded({3000, 800}, "png"),
         1024,
         1,
         {3000, 800},
         "image/png",
         "{3000, 800}"},
        {"small enough, kept",
         "small.png",
         photoStorageEncoded({300, 200}, "png"),
         1024,
         1,
         {300, 200},
         "image/png",
         "{300, 200}"},
        {"lower quality",
         "q.png",
         photoStorageEncoded({200, 100}, "png"),
         0,
         0.5,
         {200, 100},
         "image/png",
         "{200, 100}"},
        {"a file stating 144 dpi is half as many points",
         "retina.png",
         photoStorageEncoded({80, 40}, "png", 5669),
         0,
         0.5,
         {80, 40},
         "image/png",
         "{40, 20}"},
        {"a JPEG stating 144 dpi, shrunk: as large as its pixels",
         "retina.jpg",
         photoStorageEncoded({400, 200}, "jpeg", 5669),
         100,
         1,
         {100, 50},
         "image/jpeg",
         "{100, 50}"},
        {"a PNG stating no resolution, shrunk",
         "plain-big.png",
         photoStorageEncoded({1600, 1200}, "png"),
         640,
         1,
         {640, 480},
         "image/png",
         "{640, 480}"},
        {"a quarter-turned JPEG, shrunk: turned pixels",
         "turned-big.jpg",
         photoStorageOriented(photoStorageEncoded({800, 400}, "jpeg"), 6),
         200,
         1,
         {100, 200},
         "image/jpeg",
         "{100, 200}"},
        {"kept as it is, quarter turn", "turned.jpg", sixth, 0, 1, {}, "image/jpeg", "{20, 40}"},
        {"kept as it is",
         "plain.png",
         photoStorageEncoded({30, 10}, "png"),
         0,
         1,
         {},
         "image/png",
         "{30, 10}"},
        {"no picture at all", "notes.png", notAPicture, 1024, 1, {}, "image/png", "{0, 0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        photos->setValueForKey(QStringLiteral("photoWidth"), c.width);
        photos->setValueForKey(QStringLiteral("photoQuality"), c.quality);
        auto record = newRecord(form);
        QStringList dropped;
        QVPhotoStorage::Options options;
        // Collects the names passed to the callback; the comparison after the save requires
        // exactly one call, with the name the photo was stored under.
        options.removeThumbnail = [&dropped](const QString& name) { dropped.append(name); };
        QVError error;
        const auto name = QVPhotoStorage::savePhotoAtUrl(record, photos, file(c.name, c.data), options, &error);
        // Has to stop the test on failure, since the lines below dereference the name.
        ASSERT_TRUE(name) << error.description().toStdString();
        EXPECT_EQ(dropped, QStringList{*name});
        const QByteArray stored = record->attachmentContent(*name);
        // A default QSize is -1 x -1 and so invalid, which marks the rows whose bytes must come
        // back unchanged.
        if (c.storedPixels.isValid())
            EXPECT_EQ(photoStoragePixels(stored), c.storedPixels);
        else
            EXPECT_EQ(stored, c.data);
        EXPECT_EQ(record->attachmentContentType(*name), c.mimeType);
        // value(0) on an empty list gives a null variant and so an empty map: a missing entry
        // shows up as failed comparisons, not as a crash.
        const QVariantMap entry = record->valueForField(photos).toList().value(0).toMap();
        EXPECT_EQ(entry.value("filename").toString(), *name);
        EXPECT_EQ(entry.value("mimetype").toString(), c.mimeType);
        EXPECT_EQ(entry.value("dimensions").toString(), c.dimensions);
        EXPECT_EQ(entry.value("digest").toString(), record->attachmentDigest(*name));
        EXPECT_FALSE(record->needsSave()) << "saved at once";
    }
}

// A picture re-encoded for the field's settings keeps its own type: a transparent PNG stays a
// PNG with its alpha, a JPEG stays a JPEG, a type that can only be read becomes PNG; the stored
// name's extension always says what the bytes are.
TEST_F(PhotoStorageTest, StoredPicturesKeepTheirTypeAlphaAndAMatchingName)
{
    // Transparent except for an opaque box covering x 500 to 1499 and y 500 to 999. The corner and
    // the centre therefore have known alpha values, and still do at half the size.
    QImage clear(2000, 1500, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    for (int y = 500; y < 1000; ++y)
        for (int x = 500; x < 1500; ++x)
            clear.setPixel(x, y, qRgba(200, 30, 30, 255));
    QByteArray clearPng;
    {
        QBuffer out(&clearPng);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&out, "png").write(clear));
    }
    // A one-pixel transparent GIF: a type read here but not written.
    const QByteArray gif = QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
    const QByteArray jpeg = photoStorageEncoded({2000, 1500}, "jpeg");
    struct Case
    {
        const char* what;
        QString file;
        QByteArray data;
        double width;
        double quality;
        QString stored;
        // The first bytes the stored data must have, which show the real format whatever the name
        // or the stated type says.
        QByteArray magic;
        QString mimeType;
        QSize pixels;
    };
    // The extension changes only where it contradicts the bytes: a JPEG named mislabelled.png is
    // stored as mislabelled.jpg even when nothing is re-encoded, while photo.jpeg keeps its own
    // spelling.
    const QList<Case> cases{
        {"transparent PNG, shrunk", "clear.png", clearPng, 1000, 1, "clear.png", "\x89PNG", "image/png", {1000, 750}},
        {"transparent PNG, lower quality", "clear.png", clearPng, 0, 0.5, "clear.png", "\x89PNG", "image/png", {2000, 1500}},
        {"JPEG, shrunk", "photo.jpg", jpeg, 1000, 1, "photo.jpg", "\xff\xd8", "image/jpeg", {1000, 750}},
        {"JPEG, lower quality", "photo.jpeg", jpeg, 0, 0.5, "photo.jpeg", "\xff\xd8", "image/jpeg", {2000, 1500}},
        {"a JPEG named .png, kept", "mislabelled.png", jpeg, 0, 1, "mislabelled.jpg", "\xff\xd8", "image/jpeg", {2000, 1500}},
        {"a JPEG named .png, shrunk", "mislabelled.png", jpeg, 1000, 1, "mislabelled.jpg", "\xff\xd8", "image/jpeg", {1000, 750}},
        {"a GIF not shrunk is kept", "dot.gif", gif, 0, 0.5, "dot.gif", "GIF8", "image/gif", {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        photos->setValueForKey(QStringLiteral("photoWidth"), c.width);
        photos->setValueForKey(QStringLiteral("photoQuality"), c.quality);
        // A new record for each case, because clear.png and mislabelled.png occur twice and a
        // second photo of that name in one record would get a number.
        auto record = newRecord(form);
        QVError error;
        const auto name = QVPhotoStorage::savePhotoAtUrl(record, photos, file(c.file, c.data), {}, &error);
        ASSERT_TRUE(name) << error.description().toStdString();
        EXPECT_EQ(*name, c.stored);
        const QByteArray stored = record->attachmentContent(*name);
        EXPECT_TRUE(stored.startsWith(c.magic));
        EXPECT_EQ(record->attachmentContentType(*name), c.mimeType);
        EXPECT_EQ(record->valueForField(photos).toList().value(0).toMap().value("mimetype").toString(), c.mimeType);
        const QImage image = QImage::fromData(stored);
        EXPECT_EQ(image.size(), c.pixels);
        if (c.magic == "\x89PNG") {
            EXPECT_TRUE(image.hasAlphaChannel());
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner stays transparent";
            if (c.file == u"clear.png") {
                EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
            }
        }
    }
}

// Pictures as other programs write them, each with a transparent background and an opaque green
// disc in the middle (a green no fixed palette holds): shrunk, they keep their colours and their
// transparency, and are as large as their pixels; not shrunk, the file is stored as it came.
TEST_F(PhotoStorageTest, PicturesFromAnotherProgramKeepTheirColoursAndTransparency)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    ASSERT_FALSE(convert.isEmpty()) << "ImageMagick's convert makes the pictures (scripts/install-deps.sh)";
    // Has convert draw the picture, half as wide again as it is high, and returns the file's
    // bytes. For side 1200 that is 1800 x 1200 with the disc's centre at 900,600 and a point of
    // its edge at 900,200, so a radius of 400.
    const auto made = [&](const QString& name, int side, const QString& output,
                          const QStringList& extra) {
        const QString path = QDir(temp.path()).filePath(name);
        const QString size = QStringLiteral("%1x%2").arg(side * 3 / 2).arg(side);
        const QString disc = QStringLiteral("circle %1,%2 %1,%3").arg(side * 3 / 4).arg(side / 2).arg(side / 6);
        QProcess run;
        // convert works through its arguments in order, so the extra options come after the
        // drawing, to apply to the finished picture, and before the output name.
        run.start(convert,
                  QStringList{"-size", size, "xc:none", "-fill", "#008000", "-draw", disc} + extra +
                      QStringList{output.arg(path)});
        // Waits up to a minute; a timeout, a failed start or an exit code other than 0 fails the
        // test with what convert printed.
        EXPECT_TRUE(run.waitForFinished(60000) && run.exitCode() == 0) << run.readAllStandardError().toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    struct Case
    {
        const char* what;
        QString output; // convert's output, %1 the path
        QString name;
        int side;
        double width;
        double quality;
        QString storedName;
        QString mimeType;
        // True where the stored bytes must equal the source file's exactly.
        bool kept;
        QStringList extra = {};
    };
    // Side 1200 gives 1800 x 1200, which a width of 600 shrinks to 600 x 400; side 64 gives 96 x
    // 64, which is within it. A quality of 0.5 alone does not cause a palette PNG or a GIF to be
    // written anew. The shrunk GIF is stored as PNG, so its name changes to anim.png.
    const QList<Case> cases{
        {"grey PNG with alpha, shrunk",
         "PNG:%1",
         "grey.png",
         1200,
         600,
         1,
         "grey.png",
         "image/png",
         false,
         {"-colorspace", "Gray", "-define", "png:color-type=4"}},
        {"palette PNG, shrunk", "PNG8:%1", "palette.png", 1200, 600, 1, "palette.png", "image/png",
         false},
        {"palette PNG, small enough", "PNG8:%1", "palette.png", 64, 600, 1, "palette.png",
         "image/png", true},
        {"palette PNG, lower quality", "PNG8:%1", "palette.png", 64, 0, 0.5, "palette.png",
         "image/png", true},
        {"16-bit PNG, shrunk", "PNG64:%1", "deep.png", 1200, 600, 0.5, "deep.png", "image/png",
         false},
        {"GIF, shrunk, becomes PNG", "GIF:%1", "anim.gif", 1200, 600, 1, "anim.png", "image/png",
         false},
        {"GIF, small enough", "GIF:%1", "anim.gif", 64, 600, 0.5, "anim.gif", "image/gif", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray source = made(c.name, c.side, c.output, c.extra);
        ASSERT_FALSE(source.isEmpty());
        photos->setValueForKey(QStringLiteral("photoWidth"), c.width);
        photos->setValueForKey(QStringLiteral("photoQuality"), c.quality);
        auto record = newRecord(form);
        QVError error;
        const auto name = QVPhotoStorage::savePhotoAtUrl(record, photos, file(c.name, source), {}, &error);
        ASSERT_TRUE(name) << error.description().toStdString();
        EXPECT_EQ(*name, c.storedName);
        EXPECT_EQ(record->attachmentContentType(*name), c.mimeType);
        const QByteArray stored = record->attachmentContent(*name);
        if (c.kept) {
            EXPECT_EQ(stored, source) << "stored as it came";
            EXPECT_EQ(record->valueForField(photos).toList().value(0).toMap().value("dimensions").toString(),
                      QVPhotoStorage::sizeText({c.side * 3 / 2, c.side}));
            continue;
        }
        const QImage image = QImage::fromData(stored);
        ASSERT_FALSE(image.isNull());
        // The pictures are 3:2, so the width is the longer side.
        EXPECT_EQ(image.width(), int(c.width)) << "the longer side shrunk to the field's width";
        EXPECT_EQ(
            record->valueForField(photos).toList().value(0).toMap().value("dimensions").toString(),
            QVPhotoStorage::sizeText(image.size()))
            << "as large as its pixels";
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner stays transparent";
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
        // The disc's inside, pixel for pixel the source's colour (16-bit channels compared at 8).
        const QImage original = QImage::fromData(source);
        // The wanted colour is read from the source picture and not fixed as green, because the
        // grey PNG has lost the green before it is stored.
        const QRgb want = original.pixel(original.width() / 2, original.height() / 2);
        EXPECT_EQ(qAlpha(want), 255);
        // In the 600 x 400 result the disc's radius is about 133 pixels, so these points lie far
        // from its edge, where scaling blends the colour with the transparent background.
        for (const QPoint offset : {QPoint(0, 0), QPoint(-3, 0), QPoint(0, 3), QPoint(4, -2)}) {
            const QPoint at = QPoint(image.width() / 2, image.height() / 2) + offset;
            EXPECT_EQ(QColor(image.pixel(at)).name(QColor::HexArgb),
                      QColor(want).name(QColor::HexArgb))
                << at.x() << "," << at.y();
        }
    }
}

// Added files shrink only when both sides exceed the field's width; a camera picture's longer
// side is held to it whatever the other side.
TEST(PhotoStorageShrinking, EdgeSizesOfBothRules)
{
    struct Case
    {
        double width;
        QSize size;
        QSize stored;
    };
    // The limit itself is still allowed: 3000 x 1000 stays because 1000 is not more than 1000,
    // while 1001 x 1001 shrinks. When both sides are over, the longer one is brought to the limit
    // and the other follows: 2002 x 1001 becomes 1000 x 500.
    const QList<Case> added{
        {1000, {1000, 1000}, {1000, 1000}},
        {1000, {1001, 1001}, {1000, 1000}},
        {1000, {3000, 1000}, {3000, 1000}},
        {1000, {1000, 3000}, {1000, 3000}},
        {1000, {2002, 1001}, {1000, 500}},
        {1000, {1001, 2002}, {500, 1000}},
    };
    for (const Case& c : added) {
        SCOPED_TRACE(testing::Message() << "added " << c.size.width() << "x" << c.size.height());
        const auto prepared = QVPhotoStorage::preparePhotoData(photoStorageEncoded(c.size, "png"),
                                                               QStringLiteral("image/png"), c.width, 1);
        EXPECT_EQ(photoStoragePixels(prepared.data), c.stored);
        EXPECT_EQ(prepared.dimensions, c.stored);
    }
    // One side over the limit is enough here: 2000 x 10 becomes 1000 x 5, where the rule for added
    // files would leave it alone. A width of 0 again means no limit.
    const QList<Case> camera{
        {1000, {1000, 1000}, {1000, 1000}},
        {1000, {1001, 1001}, {1000, 1000}},
        {1000, {2000, 10}, {1000, 5}},
        {1000, {10, 2000}, {5, 1000}},
        {0, {3000, 10}, {3000, 10}},
    };
    for (const Case& c : camera) {
        SCOPED_TRACE(testing::Message() << "camera " << c.size.width() << "x" << c.size.height());
        QImage taken(c.size, QImage::Format_RGB32);
        taken.fill(Qt::darkGreen);
        const auto prepared = QVPhotoStorage::prepareCameraPicture(taken, c.width);
        EXPECT_EQ(photoStoragePixels(prepared.data), c.stored);
        EXPECT_EQ(prepared.dimensions, c.stored);
    }
}

TEST_F(PhotoStorageTest, NewestFirstCameraPicturesMirroredAndMissingFilesRefused)
{
    auto record = newRecord(form);
    // Options with no thumbnail callback set; the saves below must work without one, and with a
    // null error pointer.
    QVPhotoStorage::Options none;
    ASSERT_TRUE(QVPhotoStorage::savePhotoAtUrl(record, photos, file("a.png", photoStorageEncoded({8, 8}, "png")), none, nullptr));
    ASSERT_TRUE(QVPhotoStorage::savePhotoAtUrl(record, photos, file("b.png", photoStorageEncoded({8, 8}, "png")), none, nullptr));

    // White with a red band over the left quarter, x 0 to 9 of 40. At width 20 the picture is 20 x
    // 10 and the band 5 pixels wide; mirrored, it covers x 15 to 19.
    QImage taken(40, 20, QImage::Format_RGB32);
    taken.fill(Qt::white);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            taken.setPixel(x, y, qRgb(255, 0, 0));
    photos->setValueForKey(QStringLiteral("photoWidth"), 20);
    const auto camera = QVPhotoStorage::saveCameraPicture(record, photos, taken, none, nullptr);
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->endsWith(QStringLiteral(".jpg")));
    const QVariantList list = record->valueForField(photos).toList();
    ASSERT_EQ(list.size(), 3);
    // New photos go to the front of the value, so the list runs opposite to the order of the calls
    // above.
    EXPECT_EQ(QVPhotoStorage::entryName(list[0]), *camera);
    EXPECT_EQ(QVPhotoStorage::entryName(list[1]), QStringLiteral("b.png"));
    EXPECT_EQ(QVPhotoStorage::entryName(list[2]), QStringLiteral("a.png"));
    const QVariantMap entry = list[0].toMap();
    // Unlike the entry of an added file, a camera picture's entry carries no digest.
    EXPECT_FALSE(entry.contains("digest"));
    EXPECT_EQ(entry.value("mimetype").toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(entry.value("dimensions").toString(), QStringLiteral("{20, 10}"));
    const QImage stored = QImage::fromData(record->attachmentContent(*camera));
    ASSERT_EQ(stored.size(), QSize(20, 10));
    // The red band was on the left of what the camera saw; the picture is mirrored.
    EXPECT_GT(qRed(stored.pixel(18, 5)), 200);
    EXPECT_LT(qGreen(stored.pixel(18, 5)), 80);
    EXPECT_GT(qGreen(stored.pixel(1, 5)), 200);

    // Refused with a reason, the value and the attachments as they were.
    const QStringList attachments = record->attachmentNames();
    // A folder with a picture's name: the path exists but cannot be read as a file.
    QDir().mkpath(temp.path() + "/folder.png");
    // A missing file, an empty file and a folder. Each has to be refused with a message naming it.
    for (const QUrl& refused : {QUrl::fromLocalFile(temp.path() + "/gone.png"), file("empty.png", QByteArray()),
                                QUrl::fromLocalFile(temp.path() + "/folder.png")}) {
        SCOPED_TRACE(refused.fileName().toStdString());
        QVError error;
        EXPECT_FALSE(QVPhotoStorage::savePhotoAtUrl(record, photos, refused, none, &error));
        EXPECT_TRUE(error.message().contains(refused.fileName())) << error.message().toStdString();
        EXPECT_EQ(record->valueForField(photos).toList().size(), 3);
        EXPECT_EQ(record->attachmentNames(), attachments);
    }
}

// A save the store refuses puts the record back to what the store holds, its values and
// attachments, and leaves nothing pending: the next edit of the same record and a photo of
// another record are stored. Two ways to be refused: a photo added (which saves every changed
// model) and a record's own save. The store's limit on one value's length is lowered for this
// connection, so that an ordinary picture is refused as one of a billion bytes would be.
TEST_F(PhotoStorageTest, ARefusedSaveLeavesTheRecordAsStoredAndNothingPending)
{
    // The form was already saved in SetUp, so the added field needs another save.
    auto cost = addField(form, QStringLiteral("number"), QStringLiteral("Cost"));
    ASSERT_TRUE(form->save());
    auto first = newRecord(form);
    first->setValue(15, cost);
    // Saved once with 15, so that there is a stored state for a refused save to go back to.
    ASSERT_TRUE(first->save());
    auto second = newRecord(form);
    // Saves the second record and whatever else is still unsaved, so that the later test for
    // unsaved models sees only what a refused save left behind.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db)) << "the fields too";
    // Uncompressed, so their sizes lie either side of the lowered limit.
    const QUrl large = file("large.bmp", photoStorageEncoded({64, 64}, "bmp"));
    const QUrl small = file("small.bmp", photoStorageEncoded({4, 4}, "bmp"));
    // sqlite3_limit returns the previous value, which the guard puts back even when an ASSERT
    // leaves the test early.
    const int limit = sqlite3_limit(db->sql().handle(), SQLITE_LIMIT_LENGTH, 8192);
    const auto restore = qScopeGuard([&] { sqlite3_limit(db->sql().handle(), SQLITE_LIMIT_LENGTH, limit); });

    // Each function returns whether its save succeeded, so false is the wanted result. Both work
    // on the same record, so the second starts from what the first left and from the edit made
    // after it.
    const struct
    {
        const char* way;
        std::function<bool(QVError*)> refused;
    } ways[] = {
        {"a photo added", [&](QVError* error) {
             return QVPhotoStorage::savePhotoAtUrl(first, photos, large, {}, error).has_value();
         }},
        {"the record's own save", [&](QVError* error) {
             QFile bytes(large.toLocalFile());
             EXPECT_TRUE(bytes.open(QIODevice::ReadOnly));
             // Changes the attachment, the photo value and the cost together, so that all three
             // have to be undone; 99 is never a stored value here.
             first->setAttachment(QStringLiteral("large.bmp"), QStringLiteral("image/bmp"), bytes.readAll());
             first->setValue(QVariantList{QVariantMap{{"filename", "large.bmp"}}}, photos);
             first->setValue(99, cost);
             return first->save(error);
         }},
    };
    // Differs from 15 and 99 and grows with each round, so the value read back can only come from
    // the edit just saved.
    int next = 16;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        // Taken before the refused save, as the state the record must return to.
        const QVariantMap before = stored(first->documentID());
        QVError error;
        ASSERT_FALSE(w.refused(&error));
        EXPECT_EQ(error.code(), docstore::kAttachmentTooLarge) << error.description().toStdString();
        EXPECT_EQ(first->values(), before.value(QStringLiteral("values")).toMap());
        EXPECT_TRUE(first->attachmentNames().isEmpty());
        EXPECT_FALSE(first->needsSave());
        EXPECT_TRUE(factory->unsavedModels().isEmpty()) << "nothing refused waits for the next save";

        first->setValue(next, cost);
        ASSERT_TRUE(first->save(&error)) << error.description().toStdString();
        EXPECT_EQ(stored(first->documentID()).value("values").toMap().value(cost->documentID()).toInt(), next);
        ++next;
    }
    // The lowered limit still applies here; the small picture fits under it, so a failure would
    // come from something the refused saves left behind.
    QVError error;
    const auto added = QVPhotoStorage::savePhotoAtUrl(second, photos, small, {}, &error);
    ASSERT_TRUE(added) << error.description().toStdString();
    // Looks at the document's current revision in the store and not at the record in memory.
    EXPECT_TRUE(db->document(second->documentID())->currentRevision()->attachmentNames().contains(*added));
}

// A file larger than a record can store is refused by its size, with the reason every screen
// gives, and the record is left alone. The file is sparse: it takes no room on the disk.
TEST_F(PhotoStorageTest, AFileOverTheLimitIsRefusedByItsSize)
{
    auto record = newRecord(form);
    ASSERT_TRUE(record->save());
    const QString path = QDir(temp.path()).filePath(QStringLiteral("big.jpg"));
    // One byte over the limit. execute returns the exit code, or a negative number when the
    // program cannot be started, so comparing with 0 covers both.
    ASSERT_EQ(QProcess::execute(QStringLiteral("truncate"),
                                {QStringLiteral("-s"), QString::number(docstore::kMaxAttachmentLength + 1), path}),
              0);
    QVError error;
    EXPECT_FALSE(QVPhotoStorage::savePhotoAtUrl(record, photos, QUrl::fromLocalFile(path), {}, &error));
    EXPECT_EQ(error.code(), docstore::kAttachmentTooLarge);
    EXPECT_EQ(error.message(), QVAttachmentFile::tooLargeReason(QStringLiteral("big.jpg")));
    // failureReason must pass this message on unchanged, so that the file's name and the reason
    // are not wrapped a second time.
    EXPECT_EQ(QVAttachmentFile::failureReason(QStringLiteral("big.jpg"), error), error.message());
    EXPECT_FALSE(record->needsSave());
    // Null and not an empty list: the refusal must not write to the field at all.
    EXPECT_TRUE(record->valueForField(photos).isNull());
}

// A photo value may be null, a plain file name or a list, and a list may mix plain names with maps
// holding a filename; entryName reads both kinds.
TEST(PhotoStorageEntries, ValueShapesAndSorting)
{
    EXPECT_TRUE(QVPhotoStorage::photoEntries({}).isEmpty());
    EXPECT_EQ(QVPhotoStorage::photoEntries(QStringLiteral("a.jpg")), QVariantList{QStringLiteral("a.jpg")});
    // Numbers in names sort by value, so 9 comes before 10, where a comparison by characters would
    // put "img 10" ahead of "img 9". The second argument of sortedEntries chooses ascending when
    // true and descending when false.
    const QVariantList mixed{QVariantMap{{"filename", "img 10.jpg"}}, QStringLiteral("img 9.jpg"),
                             QVariantMap{{"filename", "img 1.jpg"}}};
    QStringList names;
    for (const QVariant& e : QVPhotoStorage::sortedEntries(mixed, true))
        names.append(QVPhotoStorage::entryName(e));
    EXPECT_EQ(names, (QStringList{"img 1.jpg", "img 9.jpg", "img 10.jpg"}));
    names.clear();
    for (const QVariant& e : QVPhotoStorage::sortedEntries(mixed, false))
        names.append(QVPhotoStorage::entryName(e));
    EXPECT_EQ(names, (QStringList{"img 10.jpg", "img 9.jpg", "img 1.jpg"}));
}
