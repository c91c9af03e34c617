/*
 * Checks what UtilitiesMedia reports about files: type and description, image size, size on disk,
 * attributes, audio length and parsed JSON, and also its rectangle scaling and text measuring.
 * Most tests write their own files into a temporary directory, turn the path into a URL where the
 * helper takes one, and compare the answer with a value derived separately. The wav and caf
 * builders assemble headers field by field, so a case can declare a length that disagrees with the
 * bytes behind it. A further test repeats the duration check on files ffmpeg encodes, so that
 * builders and parser cannot merely agree on the same misreading of a format.
 */
#include "utilities/Utilities+Media.h"
#include "utilities/Utilities+ValueFormatting.h"

#include "ImageFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QtEndian>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>

#include <sys/stat.h>

namespace {

// Reports a failed or short write with ADD_FAILURE because the ASSERT macros return without a
// value and so cannot be used in a function returning QString. The path comes back either way. The
// QFile closes as the function returns, so the contents are flushed before the caller reads them.
QString writeFile(const qvtest::TempDir& dir, const QString& name, const QByteArray& contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

QUrl url(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// ---- audio fixtures -------------------------------------------------------------------------

void le16(QByteArray& b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    // The length is passed explicitly because the bytes may be zero: the value 1 is stored as 01
    // 00, and an append that stopped at the first NUL would lose the second byte.
    b.append(c, 2);
}
void le32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
// CAF stores its numbers big-endian, unlike RIFF, hence the second pair of writers.
void be32(QByteArray& b, quint32 v)
{
    char c[4];
    qToBigEndian(v, c);
    b.append(c, 4);
}
void be64(QByteArray& b, quint64 v)
{
    char c[8];
    qToBigEndian(v, c);
    b.append(c, 8);
}

// 16-bit PCM; `declaredDataSize` overrides the data chunk's size field.
QByteArray wav(quint32 sampleRate, quint16 channels, quint32 frames,
               std::optional<quint32> declaredDataSize = std::nullopt)
{
    // Two bytes per sample: 12000 mono frames make 24000 bytes, which at 8000 frames a second last
    // 1.5 seconds.
    const quint32 dataSize = frames * channels * 2;
    QByteArray b("RIFF");
    le32(b, 36 + dataSize);
    b.append("WAVE");
    b.append("LIST");
    le32(b, 3); // an odd chunk before the format, padded to even
    // The size field above counts three bytes, but four are written. A parser that steps over the
    // chunk by its size alone lands on the pad byte and misses the format chunk.
    b.append("abc\0", 4);
    b.append("fmt ");
    le32(b, 16);
    le16(b, 1);
    le16(b, channels);
    le32(b, sampleRate);
    // Bytes per second, then bytes per frame, then bits per sample. For 44100 Hz stereo these are
    // 176400, 4 and 16, and they have to agree with each other for the header to be consistent.
    le32(b, sampleRate * channels * 2);
    le16(b, channels * 2);
    le16(b, 16);
    b.append("data");
    // Only the declared size changes; the chunk still carries dataSize bytes. With 0xFFFFFFFF the
    // header therefore claims far more than the file holds.
    le32(b, declaredDataSize.value_or(dataSize));
    b.append(QByteArray(dataSize, '\0'));
    return b;
}

// Linear PCM (constant packets) or, with `validFrames`, a variable-packet format whose length
// is in the packet table.
QByteArray caf(double sampleRate, quint32 bytesPerPacket, quint32 framesPerPacket,
               quint64 dataBytes, std::optional<qint64> validFrames = std::nullopt,
               bool openEndedData = false)
{
    QByteArray b("caff");
    b.append("\x00\x01\x00\x00", 4);
    b.append("desc");
    // The description is 32 bytes: the 8-byte sample rate and six 4-byte fields, from the format
    // name to the bits per channel.
    be64(b, 32);
    quint64 rateBits;
    // The sample rate is stored as the bit pattern of a double. Copying it into an integer lets
    // be64 put the bytes in order without converting the value.
    std::memcpy(&rateBits, &sampleRate, sizeof rateBits);
    be64(b, rateBits);
    b.append(validFrames ? "aac " : "lpcm");
    be32(b, 0);
    // Zero here means that packets vary in size, so the length cannot be worked out from the
    // number of data bytes and has to come from the packet table.
    be32(b, bytesPerPacket);
    be32(b, framesPerPacket);
    be32(b, 1);
    be32(b, validFrames ? 0 : 16);
    if (validFrames) {
        b.append("pakt");
        // The packet table header takes 24 bytes: the packet count, the valid frames, and two
        // 4-byte counts for priming and remainder frames. The packet count stays 0, so only the
        // valid frames carry the length.
        be64(b, 24);
        be64(b, 0);
        be64(b, quint64(*validFrames));
        be32(b, 0);
        be32(b, 0);
    }
    b.append("data");
    // The chunk size includes the 4-byte edit count written next, so a parser must subtract it
    // before counting packets. All bits set is -1 in this signed field, CAF's mark for data that
    // runs to the end of the file.
    be64(b, openEndedData ? ~quint64(0) : dataBytes + 4);
    be32(b, 0); // edit count
    b.append(QByteArray(qsizetype(dataBytes), '\0'));
    return b;
}

} // namespace

TEST(FileInfoTest, MimeTypesAndDescriptions)
{
    // None of these files is created: the type has to come from the name alone, and the case of
    // the extension must not matter.
    const struct
    {
        QString name;
        QString mime;
    } cases[] = {
        {"photo.JPG", "image/jpeg"},
        {"/some/where/scan.png", "image/png"},
        {"notes.txt", "text/plain"},
        {"Makefile", "application/octet-stream"}, // no extension: only the extension counts
        {"archive.nosuchtype", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilitiesMedia::mimeTypeForFileURL(url(c.name)), c.mime) << c.name.toStdString();

    // An alias is answered with the canonical name of its type, an unknown type with an empty
    // string.
    EXPECT_EQ(UtilitiesMedia::UTIForMimeType(QStringLiteral("image/pjpeg")),
              QStringLiteral("image/jpeg"));
    EXPECT_EQ(UtilitiesMedia::UTIForMimeType(QStringLiteral("no/such")), QString());
    EXPECT_FALSE(
        UtilitiesMedia::descriptionForFileWithMimeType(QStringLiteral("image/png")).isEmpty());
    EXPECT_TRUE(
        UtilitiesMedia::descriptionForFileWithMimeType(QStringLiteral("no/such")).isEmpty());

    qvtest::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Pictures"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Pictures")),
                            dir.filePath(QStringLiteral("Link"))));
    writeFile(dir, QStringLiteral("plain"), "x");
    // The link has no extension and is not itself a directory, so "Folder" shows that the link is
    // followed to its target.
    EXPECT_EQ(UtilitiesMedia::descriptionForFileAtPath(dir.filePath(QStringLiteral("Link"))),
              "Folder");
    EXPECT_EQ(UtilitiesMedia::descriptionForFileAtPath(dir.filePath(QStringLiteral("Pictures"))),
              "Folder");
    EXPECT_EQ(UtilitiesMedia::descriptionForFileAtPath(dir.filePath(QStringLiteral("plain"))),
              "Unknown File Type");
    EXPECT_EQ(
        UtilitiesMedia::descriptionForFileAtPath(dir.filePath(QStringLiteral("gone.nosuchtype"))),
        "Unknown File Type");
    // No such file is created here, so the description falls back on the type that the extension
    // gives.
    EXPECT_EQ(UtilitiesMedia::descriptionForFileAtPath(QStringLiteral("missing.png")),
              UtilitiesMedia::descriptionForFileWithMimeType(QStringLiteral("image/png")));
}

TEST(FileInfoTest, ImageSizeFollowsQuarterTurnOrientations)
{
    qvtest::TempDir dir;
    // The sides differ so that a swap of width and height shows in the result.
    const QImage picture = imagefixtures::halves(40, 30);
    for (quint16 orientation = 1; orientation <= 8; ++orientation) {
        const QString path = writeFile(dir, QStringLiteral("o%1.jpg").arg(orientation),
                                       imagefixtures::jpegWithOrientation(picture, orientation));
        // 5 and 7 turn the picture a quarter too (mirrored), so they swap like 6 and 8.
        const QSize expected = orientation >= 5 ? QSize(30, 40) : QSize(40, 30);
        EXPECT_EQ(UtilitiesMedia::sizeOfImageAtURL(url(path)), expected) << orientation;
    }
    // Unreadable contents and a missing file both give a default QSize, which is -1 × -1 and thus
    // invalid, not 0 × 0.
    EXPECT_EQ(
        UtilitiesMedia::sizeOfImageAtURL(url(writeFile(dir, QStringLiteral("x.png"), "nope"))),
        QSize());
    EXPECT_EQ(UtilitiesMedia::sizeOfImageAtURL(url(dir.filePath(QStringLiteral("missing.png")))),
              QSize());
}

TEST(FileInfoTest, SizesOnDisk)
{
    qvtest::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("empty"));
    QVError error;
    EXPECT_EQ(UtilitiesMedia::allocatedFileSizeOfDirectoryAtURL(
                  url(dir.filePath(QStringLiteral("empty"))), &error),
              0u);
    EXPECT_FALSE(error.isSet());

    QDir(dir.path()).mkpath(QStringLiteral("pkg.quorvel/Attachments"));
    // A dot file in a subdirectory is counted only if the walk both descends and includes hidden
    // entries.
    const QString one = writeFile(dir, QStringLiteral("pkg.quorvel/Attachments/.hidden"), "1");
    writeFile(dir, QStringLiteral("pkg.quorvel/data"), QByteArray(10000, 'x'));
    // The expected sum below leaves the link out. Following it would add the blocks of data a
    // second time.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("pkg.quorvel/data")),
                            dir.filePath(QStringLiteral("pkg.quorvel/link"))));
    struct stat a, b;
    ASSERT_EQ(::stat(QFile::encodeName(one).constData(), &a), 0);
    ASSERT_EQ(
        ::stat(QFile::encodeName(dir.filePath(QStringLiteral("pkg.quorvel/data"))).constData(), &b),
        0);
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    const quint64 expected = quint64(a.st_blocks + b.st_blocks) * 512;
    EXPECT_GT(quint64(a.st_blocks) * 512, 1u); // one byte takes a whole block
    const QUrl package = url(dir.filePath(QStringLiteral("pkg.quorvel")));
    EXPECT_EQ(UtilitiesMedia::allocatedFileSizeOfDirectoryAtURL(package, &error), expected);
    EXPECT_FALSE(error.isSet());
    EXPECT_EQ(UtilitiesMedia::totalFileByteCountForURL(package), expected);
    EXPECT_EQ(UtilitiesMedia::totalFileSizeForURL(package),
              UtilitiesValueFormatting::stringFromFileSize(expected));
    // A plain file reports its length, a directory its allocated space. 10000 is no multiple of
    // 512, so the two measures cannot be mistaken for each other here.
    EXPECT_EQ(UtilitiesMedia::totalFileByteCountForURL(
                  url(dir.filePath(QStringLiteral("pkg.quorvel/data")))),
              10000u);

    // The result is 0 just as for the empty directory above; only the error tells the two apart.
    EXPECT_EQ(UtilitiesMedia::allocatedFileSizeOfDirectoryAtURL(
                  url(dir.filePath(QStringLiteral("missing"))), &error),
              0u);
    EXPECT_TRUE(error.isSet());
    EXPECT_EQ(
        UtilitiesMedia::totalFileByteCountForURL(url(dir.filePath(QStringLiteral("missing")))), 0u);
}

TEST(FileInfoTest, AttributesAndLastOpenedDate)
{
    qvtest::TempDir dir;
    const QString path = writeFile(dir, QStringLiteral("a.txt"), "hello");
    const auto attributes = UtilitiesMedia::attributesForFileAtURL(url(path));
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->value(UtilitiesMedia::NSFileSize).toLongLong(), 5);
    EXPECT_EQ(attributes->value(UtilitiesMedia::NSFileType).toString(),
              UtilitiesMedia::NSFileTypeRegular);
    EXPECT_TRUE(attributes->value(UtilitiesMedia::NSFileCreationDate).toDateTime().isValid());
    EXPECT_TRUE(attributes->value(UtilitiesMedia::NSFileModificationDate).toDateTime().isValid());
    EXPECT_EQ(
        UtilitiesMedia::attributesForFileAtURL(url(dir.path()))->value(UtilitiesMedia::NSFileType),
        UtilitiesMedia::NSFileTypeDirectory);
    EXPECT_FALSE(UtilitiesMedia::attributesForFileAtURL(url(dir.filePath(QStringLiteral("none"))))
                     .has_value());

    // Only validity is checked, not a particular time. A missing file gives an invalid date.
    EXPECT_TRUE(UtilitiesMedia::lastOpenedDateOfFileAtURL(url(path)).isValid());
    EXPECT_FALSE(
        UtilitiesMedia::lastOpenedDateOfFileAtURL(url(dir.filePath(QStringLiteral("none"))))
            .isValid());
}

TEST(FileInfoTest, AudioDurationFromHeaders)
{
    qvtest::TempDir dir;
    // The file header and the chunk header take 8 and 12 bytes, so the description starts at byte
    // 20. Cutting at 30 leaves 10 of its 32 bytes, and the duration must come out as 0.
    QByteArray truncatedDesc = caf(44100, 2, 1, 100);
    truncatedDesc.truncate(30);
    // For linear PCM, 32000 bytes at 2 per packet are 16000 frames, or 2 seconds at 8000 Hz. The
    // aac case has 132300 valid frames at 44100 Hz, or 3 seconds, whatever its 500 data bytes
    // suggest. In lying.caf byte 56 is the top byte of the data size, since the description ends
    // at 52 and the chunk name takes 4 more.
    const struct
    {
        const char* name;
        QByteArray contents;
        double seconds;
    } cases[] = {
        {"mono.wav", wav(8000, 1, 12000), 1.5},
        {"stereo.wav", wav(44100, 2, 22050), 0.5},
        {"streamed.wav", wav(8000, 1, 4000, 0xFFFFFFFFu), 0.5}, // size left open: to the end
        {"lpcm.caf", caf(8000, 2, 1, 32000), 2.0},
        {"open.caf", caf(8000, 2, 1, 8000, std::nullopt, true), 0.5},
        {"aac.caf", caf(44100, 0, 1024, 500, 44100 * 3), 3.0},
        {"short.caf", truncatedDesc, 0},
        {"lying.caf", caf(8000, 2, 1, 10).replace(56, 1, "\x7f"), 0}, // data size beyond the file
        {"text.wav", "RIFF but not really", 0},
        {"empty.caf", "", 0},
    };
    for (const auto& c : cases) {
        const QString path = writeFile(dir, QString::fromLatin1(c.name), c.contents);
        EXPECT_DOUBLE_EQ(UtilitiesMedia::getDurationForAudioFile(path), c.seconds) << c.name;
    }
    EXPECT_EQ(UtilitiesMedia::getDurationForAudioFile(dir.filePath(QStringLiteral("missing.wav"))),
              0);
}

// Real recordings, made by ffmpeg at test time, in every container a recording comes in. Each
// is saved without an extension too: attachments are not always named after their format.
TEST(FileInfoTest, AudioDurationOfRealRecordings)
{
    // Without ffmpeg the test fails instead of being skipped, so missing coverage does not go
    // unnoticed.
    ASSERT_TRUE(qvtest::haveProgram(QStringLiteral("ffmpeg")))
        << "ffmpeg makes the recordings (scripts/install-deps.sh installs it)";
    qvtest::TempDir dir;
    const struct
    {
        const char* name;
        QStringList codec;
    } cases[] = {
        {"tone.m4a", {"-c:a", "aac"}},
        {"tone.mp3", {"-c:a", "libmp3lame"}},
        {"tone.aiff", {}},
        {"tone.wav", {}},
        {"tone.caf", {"-c:a", "pcm_s16be"}},
        {"tone.ogg", {"-c:a", "libvorbis"}},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QStringList arguments{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100:duration=2.5"};
        // The output path comes last, as ffmpeg expects, and its extension selects the container.
        // Where the codec list is empty, ffmpeg uses that container's default codec.
        arguments << c.codec << path;
        ASSERT_EQ(qvtest::runProgram(QStringLiteral("ffmpeg"), arguments), 0) << c.name;
        // Joins base name and suffix without the dot, so tone.m4a is copied to bare-tonem4a. Each
        // copy has its own name but no extension, which leaves only the contents to identify the
        // format.
        const QString bare = dir.filePath(QStringLiteral("bare-") + QFileInfo(path).baseName() +
                                          QFileInfo(path).suffix());
        ASSERT_TRUE(QFile::copy(path, bare));
        for (const QString& file : {path, bare}) {
            // Encoders add a few frames of padding; a tenth of a second covers every one.
            EXPECT_NEAR(UtilitiesMedia::getDurationForAudioFile(file), 2.5, 0.1)
                << file.toStdString();
        }
    }
}

TEST(FileInfoTest, ParsesJsonFiles)
{
    qvtest::TempDir dir;
    // An empty optional stands for a failed parse, which keeps it apart from a JSON null. Bare
    // values count as documents, and a leading UTF-8 byte order mark is skipped.
    const struct
    {
        const char* contents;
        std::optional<QJsonValue> value;
    } cases[] = {
        {R"({"snippets": [1, 2]})", QJsonObject{{"snippets", QJsonArray{1, 2}}}},
        {"[true, null]", QJsonArray{true, QJsonValue::Null}},
        {" 42 ", QJsonValue(42)},
        {"\"text\"", QJsonValue(QStringLiteral("text"))},
        {"\xEF\xBB\xBF[1]", QJsonArray{1}},
        {"1], [2", std::nullopt}, // must not escape the wrapping used for bare values
        {"{broken", std::nullopt},
        {"", std::nullopt},
    };
    int i = 0;
    for (const auto& c : cases) {
        // The counter gives each case a new file, s0.json, s1.json and so on, so no case reads
        // another's contents.
        const QString path = writeFile(dir, QStringLiteral("s%1.json").arg(i++), c.contents);
        EXPECT_EQ(UtilitiesMedia::parseCodeSnippetsURL(url(path)), c.value) << c.contents;
    }
    EXPECT_FALSE(
        UtilitiesMedia::parseCodeSnippetsURL(url(dir.filePath(QStringLiteral("none.json")))));
}

TEST(FileInfoTest, ScaleRectProportionally)
{
    // The smaller of the two ratios sets the scale: 200 × 100 into 50 × 50 gives 0.25 and so 50 ×
    // 25. In the fourth case 30 × 30 shrinks to 10 × 10 at (0.5, 1.5); the far edges 10.5 and 11.5
    // round up to 11 and 12 and the origin down to (0, 1), which makes 11 × 11.
    const struct
    {
        QRectF rect;
        QSizeF size;
        QRectF expected;
    } cases[] = {
        {{10, 10, 200, 100}, {50, 50}, {10, 10, 50, 25}}, {{0, 0, 0, 0}, {30, 20}, {0, 0, 30, 20}},
        {{0, 0, 10, 20}, {100, 100}, {0, 0, 50, 100}},  // grows
        {{0.5, 1.5, 30, 30}, {20, 10}, {0, 1, 11, 11}}, // origin down, far edges up
        {{0, 0, 3, 0}, {10, 10}, {0, 0, 3, 10}},        // zero height counts as the target's
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilitiesMedia::scaleRect(c.rect, c.size), c.expected);
}

TEST(FileInfoTest, TextHeightAddsAFifthForLinesWithoutLeading)
{
    // The cast gives null when the tests run under a plain QCoreApplication, where fonts are not
    // available.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "text layout needs a QGuiApplication";
    QTextDocument document;
    document.setPlainText(QStringLiteral("first line\nsecond line"));
    const QFontMetricsF metrics(document.defaultFont());
    // Each metric is rounded before adding; rounding the sum instead could differ by a pixel or
    // more.
    const qreal line = std::round(metrics.ascent()) + std::round(metrics.descent()) +
                       std::round(metrics.leading());
    // With an ascent of 12, a descent of 3 and no leading, a line is 15 high and gains 3, so two
    // lines take 36.
    const qreal expectedLine =
        std::round(metrics.leading()) <= 0 ? line + std::round(line * 0.2) : line;
    EXPECT_EQ(UtilitiesMedia::sizeForText(document, 400), QSizeF(400, 2 * expectedLine));

    // An empty document still has one block, so it is as high as one line, not zero.
    QTextDocument empty;
    EXPECT_EQ(UtilitiesMedia::sizeForText(empty, 100).height(), expectedLine);
    // A narrow width breaks lines, so the text grows taller.
    EXPECT_GT(UtilitiesMedia::sizeForText(document, 30).height(), 2 * expectedLine);
}
