/*
 * Builds archives in a temporary folder, extracts them into "out/inside" and checks the error
 * code, the message and what is on disk afterwards. Archives come from the program's own zipper
 * when a round trip is tested, from direct zlib minizip calls when names, modes or directory
 * records must be odd, and from Python when zip64 records are wanted. A refused or cancelled run
 * is expected to leave the destination as it was, so most tests end by listing the tree. Tests
 * that run several archives clear the output or rewrite the archive between runs, because the
 * paths are reused.
 */
#include "utilities/Utilities.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <cstring>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// One item for writeRawZip. The tests fill it by position, as in {"r/link", "/etc", S_IFLNK |
// 0777}, so the order of the fields matters. For a symbolic link the data is the path it points
// to.
struct RawEntry
{
    QByteArray name;
    QByteArray data;
    unsigned unixMode = S_IFREG | 0644; // 0: no Unix attributes
    bool deflate = true;
};

// Writes entries exactly as given, names and modes included: what a hostile sender can make.
bool writeRawZip(const QString& path, const QList<RawEntry>& entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const RawEntry& e : entries) {
        // Zeroing leaves the month at 0, which minizip reads as January, so with the two fields
        // below the entry carries a valid date, 1 January 2020.
        zip_fileinfo zi{};
        zi.tmz_date.tm_year = 2020;
        zi.tmz_date.tm_mday = 1;
        // Zip keeps a Unix mode, file type bits included, in the upper 16 bits of the external
        // attributes.
        zi.external_fa = uLong(e.unixMode) << 16;
        // The high byte names the system that made the entry, and 3 is Unix, which tells a reader
        // that the upper attribute bits hold a mode. With mode 0 the high byte is 0 and no Unix
        // mode is announced.
        const uLong madeBy = e.unixMode ? (3u << 8) | 30u : 20u;
        // The chain stops at the first failing call, and an empty item skips the write but is
        // still opened and closed. The name goes in as a C string, so it would end at a zero byte.
        // Negative window bits ask zlib for a bare deflate stream, the form that zip stores.
        ok = zipOpenNewFileInZip4_64(zip, e.name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                     e.deflate ? Z_DEFLATED : 0, e.deflate ? 6 : 0, 0, -MAX_WBITS,
                                     DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0,
                                     0) == ZIP_OK &&
             (e.data.isEmpty() ||
              zipWriteInFileInZip(zip, e.data.constData(), unsigned(e.data.size())) == ZIP_OK) &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
            break;
    }
    // zipClose stands on the left so that it runs even after a failed entry: it writes the
    // directory and frees the handle.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// An archive whose directory lists `copies` items ("r/000", "r/001", …) that all point at the
// data of one stored entry: the directory of a hostile archive, which nothing forces to match
// its local headers one to one.
bool writeOverlappingZip(const QString& path, const QByteArray& data, int copies)
{
    // One real entry is written first, deflated by default; the code below then multiplies only
    // its directory record.
    if (!writeRawZip(path, {{"r/000", data}}))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // The first directory record and the end record are found by their signatures. The entry's own
    // bytes must not contain the first signature, or the search would stop inside the data.
    const qsizetype central = bytes.indexOf("PK\x01\x02");
    const qsizetype end = bytes.lastIndexOf("PK\x05\x06");
    if (central < 0 || end < central)
        return false;
    const QByteArray entry = bytes.mid(central, end - central);
    constexpr qsizetype kNameAt = 46; // the name follows the fixed part of a directory entry
    QByteArray directory;
    for (int i = 0; i < copies; ++i) {
        QByteArray copy = entry;
        // The new name is as long as the old one, five bytes, so the record's length field stays
        // right; that holds for up to 1,000 copies, "r/000" to "r/999". The offset of the local
        // header is copied unchanged, which is what makes the records share their data.
        copy.replace(kNameAt, 5, "r/" + QByteArray::number(i).rightJustified(3, '0'));
        directory += copy;
    }
    QByteArray tail = bytes.mid(end);
    // The end record holds the item count twice, for this disk and in total, at offsets 8 and 10,
    // and the directory's size at 12. The directory's start does not move, so the offset stored
    // after them remains valid.
    qToLittleEndian<quint16>(quint16(copies), tail.data() + 8);
    qToLittleEndian<quint16>(quint16(copies), tail.data() + 10);
    qToLittleEndian<quint32>(quint32(directory.size()), tail.data() + 12);
    bytes = bytes.left(central) + directory + tail;
    file.resize(0);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// Lists everything below root as sorted relative paths. Hidden entries and, through QDir::System,
// broken links are included, so leftovers of those kinds show up too. Linked folders are not
// entered. A missing root also gives an empty list.
QStringList listTree(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder
// and no archive.
class UnzipTest : public ::testing::Test
{
protected:
    QString archive(const QString& name = QStringLiteral("a.zip")) const { return dir.filePath(name); }
    QString target() const
    {
        // The destination lies two levels below the temporary folder, so an entry climbing out
        // with "../" would land where a test can look for it. Calling this again keeps what the
        // folder holds, and after "out" was removed it makes an empty one.
        const QString t = dir.filePath(QStringLiteral("out/inside"));
        QDir().mkpath(t);
        return t;
    }
    bool unzip(const QString& zip, const QString& to, const Utilities::UnzipLimits& limits,
               QVError* error, QString* root = nullptr,
               const Utilities::CancellationSource& cancel = {})
    {
        // The empty argument is the progress callback, which these tests leave out; the test that
        // checks progress calls the function directly.
        return Utilities::unzipItemAtURL(QUrl::fromLocalFile(zip), QUrl::fromLocalFile(to), limits,
                                         cancel, {}, error, root);
    }

    qvtest::TempDir dir;
};

TEST_F(UnzipTest, EntryNameRule)
{
    // A trailing slash, as in "a/b/", names a folder and is accepted, and so are letters outside
    // ASCII.
    for (const char* good : {"a", "a/b.txt", "a/b/", "root/attachments/X.blob", "naïve/été"})
        EXPECT_TRUE(Utilities::isSafeEntryName(QString::fromUtf8(good))) << good;
    // In order: an empty name, an absolute path, parent segments at the start and in the middle, a
    // "." segment, an empty segment, a backslash, a drive prefix and a lone dot.
    for (const char* bad : {"", "/etc/x", "../x", "a/../../x", "a/./b", "a//b", "a\\b", "C:x", "."})
        EXPECT_FALSE(Utilities::isSafeEntryName(QString::fromUtf8(bad))) << bad;
}

TEST_F(UnzipTest, ExtractsWhatZipWroteWithProgressAndRoot)
{
    const QString source = dir.filePath(QStringLiteral("Stuff"));
    QDir().mkpath(source + QStringLiteral("/sub"));
    QFile a(source + QStringLiteral("/one.txt"));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("first");
    a.close();
    QFile b(source + QStringLiteral("/sub/two.bin"));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // 300,004 bytes with an ending unlike the rest, so a lost or misplaced last piece would show
    // in the comparison below.
    b.write(QByteArray(300000, 'x') + QByteArray("tail"));
    b.close();
    ASSERT_TRUE(Utilities::zipItemAtURL(QUrl::fromLocalFile(source), QUrl::fromLocalFile(archive()),
                                        {}, {}));
    const QString to = target();
    QList<qint64> completed;
    QString root;
    QVError error;
    ASSERT_TRUE(Utilities::unzipItemAtURL(
        QUrl::fromLocalFile(archive()), QUrl::fromLocalFile(to), {}, {},
        [&](qv::Progress& p) { completed << p.completedUnitCount(); }, &error, &root))
        << error.description().toStdString();
    EXPECT_EQ(root, QStringLiteral("Stuff"));
    EXPECT_EQ(listTree(to), (QStringList{"Stuff", "Stuff/one.txt", "Stuff/sub", "Stuff/sub/two.bin"}));
    QFile back(to + QStringLiteral("/Stuff/sub/two.bin"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray(300000, 'x') + QByteArray("tail"));
    // Two reports, 1 and then 2, for two files: the folders "Stuff" and "Stuff/sub" add no unit of
    // their own.
    EXPECT_EQ(completed, (QList<qint64>{1, 2}));
}

// Each hostile archive is refused as a whole: nothing lands in the destination, and nothing
// anywhere outside it.
TEST_F(UnzipTest, HostileArchivesAreRefusedAndLeaveNothing)
{
    struct Case
    {
        const char* what;
        QList<RawEntry> entries;
        int code;
        // Copied into the limits for each case. While it is true, items must share one top folder,
        // so both "two roots" and a bare "data.json" are refused.
        bool singleRoot = true;
    };
    // Several cases put a sound item before the bad one, as "r/ok.txt" before "../x", so an
    // extractor that wrote as it went would leave something behind. In the symlink case the second
    // item would pass through the link made by the first. The two name clashes are expected to
    // fail as write errors, not as unsafe names.
    const QList<Case> cases{
        {"parent segment", {{"r/ok.txt", "fine"}, {"../x", "escaped"}}, Utilities::UnzipUnsafeEntryError},
        {"nested parent", {{"r/../../x", "escaped"}}, Utilities::UnzipUnsafeEntryError},
        {"absolute", {{"/etc/x", "escaped"}}, Utilities::UnzipUnsafeEntryError},
        {"backslash", {{"r\\..\\x", "escaped"}}, Utilities::UnzipUnsafeEntryError},
        {"symlink", {{"r/link", "/etc", S_IFLNK | 0777}, {"r/link/x", "through"}},
         Utilities::UnzipUnsafeEntryError},
        {"device", {{"r/dev", "", S_IFCHR | 0644}}, Utilities::UnzipUnsafeEntryError},
        {"two roots", {{"r/data.json", "[]"}, {"s/data.json", "[]"}}, Utilities::UnzipUnsafeEntryError},
        {"top-level file under a single root", {{"data.json", "[]"}}, Utilities::UnzipUnsafeEntryError},
        {"duplicate name", {{"r/a", "one"}, {"r/a", "two"}}, Utilities::FileWriteError},
        {"file then folder of the same name", {{"r/a", "one"}, {"r/a/b", "two"}},
         Utilities::FileWriteError},
        {"not UTF-8", {{"r/\xff\xfe", "x"}}, Utilities::UnzipReadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole "out" folder goes, not just "inside", so that a stray file from one case
        // cannot fail the next. target() below makes it again.
        QDir(dir.filePath(QStringLiteral("out"))).removeRecursively();
        QFile::remove(archive());
        ASSERT_TRUE(writeRawZip(archive(), c.entries));
        const QString to = target();
        Utilities::UnzipLimits limits;
        limits.singleRootFolder = c.singleRoot;
        QVError error;
        EXPECT_FALSE(unzip(archive(), to, limits, &error));
        EXPECT_EQ(error.code(), c.code) << error.description().toStdString();
        EXPECT_TRUE(listTree(to).isEmpty()) << listTree(to).join(u',').toStdString();
        // From "out/inside", an entry "../x" would end up as "out/x" and appear in this list; the
        // next check looks one level higher still.
        EXPECT_EQ(listTree(dir.filePath(QStringLiteral("out"))), QStringList{"inside"});
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    }
}

// An archive may name an entry with thousands of characters: the message that refuses it
// quotes the name shortened around "…", start and end kept, so the alert stays readable.
TEST_F(UnzipTest, ARefusalQuotesALongEntryNameShortened)
{
    const QByteArray name = "../" + QByteArray(6000, 'n') + "-end";
    ASSERT_TRUE(writeRawZip(archive(), {{name, "escaped"}}));
    QVError error;
    EXPECT_FALSE(unzip(archive(), target(), {}, &error));
    EXPECT_EQ(error.code(), Utilities::UnzipUnsafeEntryError);
    // The name has 3 + 6,000 + 4 = 6,007 characters, so a message below 300 must have cut it. The
    // checks that follow want both ends and the ellipsis, U+2026.
    EXPECT_LT(error.message().size(), 300) << error.message().size();
    EXPECT_TRUE(error.message().contains(QStringLiteral("../nnn"))) << error.message().toStdString();
    EXPECT_TRUE(error.message().contains(QStringLiteral("nnn-end"))) << error.message().toStdString();
    EXPECT_TRUE(error.message().contains(QChar(0x2026)));
    EXPECT_TRUE(listTree(target()).isEmpty());
}

// Directory entries sharing one entry's compressed bytes: a few kilobytes could otherwise write
// gigabytes, each item sound on its own.
TEST_F(UnzipTest, ItemsSharingTheirDataAreRefusedWithNothingWritten)
{
    ASSERT_TRUE(writeOverlappingZip(archive(), "the same bytes, twice", 2));
    QVError error;
    EXPECT_FALSE(unzip(archive(), target(), {}, &error));
    EXPECT_EQ(error.code(), Utilities::UnzipUnsafeEntryError) << error.description().toStdString();
    EXPECT_TRUE(listTree(target()).isEmpty());

    // Three hundred items of a mebibyte from one: refused before the first is written.
    QFile::remove(archive());
    ASSERT_TRUE(writeOverlappingZip(archive(), QByteArray(1 << 20, '\0'), 300));
    // A mebibyte of zeros deflates to about a kilobyte, and 300 directory records of 46 + 5 = 51
    // bytes add 15,300, so the file stays below 32 KiB while its directory promises 300 MiB.
    EXPECT_LT(QFileInfo(archive()).size(), 32 << 10);
    EXPECT_FALSE(unzip(archive(), target(), {}, &error));
    EXPECT_TRUE(listTree(target()).isEmpty());

    // The same archive with its directory as written reads.
    QFile::remove(archive());
    // One copy goes through the same rewriting of the directory and end record. That it extracts
    // shows the refusals above come from the shared data and not from the patched bytes.
    ASSERT_TRUE(writeOverlappingZip(archive(), "once", 1));
    EXPECT_TRUE(unzip(archive(), target(), {}, &error)) << error.description().toStdString();
    EXPECT_EQ(listTree(target()), (QStringList{"r", "r/000"}));
}

// Genuine files compress a thousandfold (silence, zeros, blank pages): however well an item
// compresses, it extracts byte for byte, alone or as many small items.
TEST_F(UnzipTest, HighlyCompressibleItemsExtractWhole)
{
    const QString source = dir.filePath(QStringLiteral("Doc"));
    QDir().mkpath(source + QStringLiteral("/many"));
    // A 3 MB silent WAV (16-bit mono, 44.1 kHz) and 8 MB of zeros.
    const qint32 dataBytes = 3 << 20;
    QByteArray wav = "RIFF" + QByteArray(4, '\0') + "WAVEfmt ";
    // The byte order is written out explicitly, so the header is little-endian, as WAV requires,
    // on any machine.
    const auto le32 = [](qint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<qint32>(v, b.data());
        return b;
    };
    const auto le16 = [](qint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian<qint16>(v, b.data());
        return b;
    };
    // The format block: 16 bytes long, PCM, one channel, 44,100 samples a second, 88,200 bytes a
    // second (44,100 × 2), 2 bytes per sample frame, 16 bits per sample.
    wav += le32(16) + le16(1) + le16(1) + le32(44100) + le32(88200) + le16(2) + le16(16);
    wav += "data" + le32(dataBytes) + QByteArray(dataBytes, '\0');
    // Fills the gap left after "RIFF" once the length is known. The field does not count the first
    // 8 bytes: 44 + 3,145,728 - 8 = 3,145,764.
    qToLittleEndian<qint32>(qint32(wav.size() - 8), wav.data() + 4);
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("silence.wav"), wav},
        {QStringLiteral("zeros.bin"), QByteArray(8 << 20, '\0')},
        {QStringLiteral("many/0"), QByteArray(256 << 10, '\0')},
        {QStringLiteral("many/1"), QByteArray(256 << 10, '\0')},
    };
    for (const auto& [name, bytes] : files) {
        // The file is closed when f goes out of scope at the end of each pass, so its bytes are
        // written out before the folder is zipped.
        QFile f(source + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    ASSERT_TRUE(Utilities::zipItemAtURL(QUrl::fromLocalFile(source), QUrl::fromLocalFile(archive()),
                                        {}, {}));
    // About 12 million bytes must shrink below 204,800, which confirms that the archive really is
    // highly compressed before it is extracted.
    EXPECT_LT(QFileInfo(archive()).size(), 200 << 10);
    const QString to = target();
    QVError error;
    Utilities::UnzipLimits limits;
    limits.singleRootFolder = true;
    ASSERT_TRUE(unzip(archive(), to, limits, &error)) << error.description().toStdString();
    for (const auto& [name, bytes] : files) {
        QFile back(to + QStringLiteral("/Doc/") + name);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << name.toStdString();
        // Comparing to a bool keeps a mismatch from printing megabytes of content; the file's name
        // is enough.
        EXPECT_TRUE(back.readAll() == bytes) << name.toStdString();
    }

    // What does not fit in the destination's free space is refused before anything is written.
    QDir(dir.filePath(QStringLiteral("out"))).removeRecursively();
    // No disk can keep this much free. Half the maximum leaves room to add the items' sizes to it
    // without overflowing qint64.
    limits.reserveFreeBytes = std::numeric_limits<qint64>::max() / 2;
    EXPECT_FALSE(unzip(archive(), target(), limits, &error));
    EXPECT_EQ(error.code(), Utilities::UnzipLimitError);
    EXPECT_TRUE(error.message().contains(QStringLiteral("free space"))) << error.message().toStdString();
    EXPECT_TRUE(listTree(target()).isEmpty());
}

TEST_F(UnzipTest, LimitsOnCountAndSizeHoldWhateverTheDirectoryClaims)
{
    // 100,000 empty entries: refused from the directory's count, before any is read.
    QList<RawEntry> many;
    many.reserve(100000);
    // More than 65,535, the highest count that the classic end record can hold. The items are
    // empty and stored, so the archive consists of headers alone.
    for (int i = 0; i < 100000; ++i)
        many.append({"r/" + QByteArray::number(i), {}, S_IFREG | 0644, false});
    ASSERT_TRUE(writeRawZip(archive(), many));
    QVError error;
    EXPECT_FALSE(unzip(archive(), target(), {}, &error));
    EXPECT_EQ(error.code(), Utilities::UnzipLimitError);
    EXPECT_TRUE(listTree(target()).isEmpty());

    QFile::remove(archive());
    ASSERT_TRUE(writeRawZip(archive(), {{"r/a", QByteArray(1000, 'a')}, {"r/b", QByteArray(1000, 'b')}}));
    Utilities::UnzipLimits small;
    // Each item of 1,000 bytes would fit, but the two together make 2,000.
    small.maxTotalBytes = 1500;
    EXPECT_FALSE(unzip(archive(), target(), small, &error));
    EXPECT_EQ(error.code(), Utilities::UnzipLimitError);
    // Resetting brings the total limit back to its default, so the next refusal can come only from
    // the limit per item, set one byte below 1,000.
    small = {};
    small.maxEntryBytes = 999;
    EXPECT_FALSE(unzip(archive(), target(), small, &error));
    EXPECT_EQ(error.code(), Utilities::UnzipLimitError);
    EXPECT_TRUE(listTree(target()).isEmpty());

}

// Zip64 as other writers make it: with the threshold lowered, Python puts every size and every
// item's place in zip64 extra fields and writes the zip64 end records, so a few bytes take the
// shape of an archive of many items of gigabytes. Each reads, or is refused for what it is.
TEST_F(UnzipTest, Zip64ArchivesReadOrAreRefusedForTheirRealReason)
{
    // Returns true when the Python program ends with 0. It writes four items, "r/item0.bin" to
    // "r/item3.bin", where item i is 1000 + i bytes of value i, so both length and content tell
    // them apart.
    const auto pythonZip = [&](const QString& path) {
        QString out;
        return qvtest::runProgram(
                   qvtest::python(),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys, zipfile\n"
                                   "zipfile.ZIP64_LIMIT = 10\n"
                                   "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                   "    for i in range(4):\n"
                                   "        z.writestr('r/item%d.bin' % i, bytes([i]) * (1000 + i))\n"),
                    path},
                   &out) == 0;
    };
    ASSERT_TRUE(pythonZip(archive()));
    QVError error;
    const QString to = target();
    ASSERT_TRUE(unzip(archive(), to, {}, &error)) << error.description().toStdString();
    for (int i = 0; i < 4; ++i) {
        QFile back(to + QStringLiteral("/r/item%1.bin").arg(i));
        ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(back.readAll(), QByteArray(1000 + i, char(i))) << i;
    }

    struct Case
    {
        const char* what;
        // Adjusts the limits or the archive's bytes for one case. Both are fresh for each case, so
        // changes do not add up.
        std::function<void(Utilities::UnzipLimits&, QByteArray&)> change;
        int code;
        const char* says;
    };
    const QList<Case> cases{
        {"an item over the limit", [](Utilities::UnzipLimits& l, QByteArray&) { l.maxEntryBytes = 1001; },
         Utilities::UnzipLimitError, "too large"},
        {"more than the free space", [](Utilities::UnzipLimits& l, QByteArray&) {
             l.reserveFreeBytes = std::numeric_limits<qint64>::max() / 2; },
         Utilities::UnzipLimitError, "free space"},
        {"a flipped byte in the third item's data", [](Utilities::UnzipLimits&, QByteArray& bytes) {
             // The local header comes before the directory, so the first match is the name beside
             // the data. From there it is 11 bytes of name, 20 of extra field (4 of header and two
             // 8-byte sizes), then 4 into the compressed data.
             const qsizetype at = bytes.indexOf("r/item2.bin") + 11 + 20 + 4; // name, zip64 extra
             bytes[at] = char(bytes[at] ^ 0x55); },
         Utilities::UnzipReadError, "damaged"},
    };
    QFile file(archive());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.filePath(QStringLiteral("out"))).removeRecursively();
        Utilities::UnzipLimits limits;
        QByteArray bytes = original;
        c.change(limits, bytes);
        const QString changed = archive(QStringLiteral("changed.zip"));
        QFile out(changed);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        EXPECT_FALSE(unzip(changed, target(), limits, &error));
        EXPECT_EQ(error.code(), c.code) << error.description().toStdString();
        EXPECT_TRUE(error.message().contains(QLatin1String(c.says))) << error.message().toStdString();
        // The items are about a kilobyte each, so a message that blames a 4 GB size would name the
        // wrong cause.
        EXPECT_FALSE(error.message().contains(QStringLiteral("4 GB"))) << error.message().toStdString();
        EXPECT_TRUE(listTree(target()).isEmpty());
    }
}

// A file of 5 GB, mostly zeros as a store with free pages is, with bytes of its own at its start,
// past the first 4 GiB and at its end: it round-trips through the archive byte for byte, and
// its zeros stay holes on both sides, so the test writes little to the disk.
TEST_F(UnzipTest, AnItemOverFourGigabytesRoundTripsByteForByte)
{
    const QString source = dir.filePath(QStringLiteral("Big.quorvel"));
    QDir().mkpath(source);
    const QString big = source + QStringLiteral("/db.sqlite");
    constexpr qint64 kSize = 5'000'052'736;
    // The second mark lies at 4,294,979,641; an offset cut to 32 bits would put it at 12,345
    // instead. The third starts 7 bytes before the end, the length of "marked!", so it fills the
    // last bytes without making the file longer.
    const QList<qint64> marks{0, (qint64(4) << 30) + 12345, kSize - 7};
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the file by resize writes no data, so on a file system with sparse files
        // everything but the marks is a hole.
        ASSERT_TRUE(f.resize(kSize));
        for (qint64 at : marks) {
            f.seek(at);
            f.write("marked!");
        }
    }
    QFile small(source + QStringLiteral("/DocumentProperties.plist"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("<plist/>");
    small.close();
    QVError error;
    ASSERT_TRUE(Utilities::zipItemAtURL(QUrl::fromLocalFile(source), QUrl::fromLocalFile(archive()),
                                        {}, {}, &error))
        << error.description().toStdString();
    const QString to = target();
    ASSERT_TRUE(unzip(archive(), to, {}, &error)) << error.description().toStdString();
    QFile a(big);
    QFile b(to + QStringLiteral("/Big.quorvel/db.sqlite"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    ASSERT_EQ(b.size(), kSize);
    QByteArray pa(8 << 20, Qt::Uninitialized);
    QByteArray pb(8 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < kSize;) {
        // The first file sets the size of each step and the second must deliver just as much. The
        // sizes were found equal before, and a read of 0 or less fails the test instead of looping
        // for ever.
        const qint64 got = a.read(pa.data(), pa.size());
        ASSERT_GT(got, 0);
        ASSERT_EQ(b.read(pb.data(), got), got);
        ASSERT_EQ(std::memcmp(pa.constData(), pb.constData(), size_t(got)), 0) << "at " << done;
        done += got;
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(b.fileName()).constData(), &st), 0);
    // st_blocks counts units of 512 bytes actually allocated. Less than 64 MiB for a file of 5 GB
    // shows that the extracted zeros were left as holes.
    EXPECT_LT(qint64(st.st_blocks) * 512, qint64(64) << 20);
}

TEST_F(UnzipTest, NeverWritesThroughALinkOrOverAFile)
{
    const QString to = target();
    const QString outside = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(outside);
    // The destination already holds a link "r" to a folder elsewhere, so writing "r/x" by its
    // plain path would create "elsewhere/x".
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(to + QStringLiteral("/r")).constData()),
              0);
    ASSERT_TRUE(writeRawZip(archive(), {{"r/x", "through the link"}}));
    QVError error;
    EXPECT_FALSE(unzip(archive(), to, {}, &error));
    EXPECT_TRUE(listTree(outside).isEmpty());

    // Removes the link itself, not the folder it points to, which frees the name "r" for an
    // ordinary file.
    QFile::remove(to + QStringLiteral("/r"));
    QFile existing(to + QStringLiteral("/r"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    QFile::remove(archive());
    ASSERT_TRUE(writeRawZip(archive(), {{"r", "theirs"}}));
    EXPECT_FALSE(unzip(archive(), to, {}, &error));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("mine"));
}

TEST_F(UnzipTest, CancelledOrDamagedRunsRemoveWhatTheyWrote)
{
    ASSERT_TRUE(writeRawZip(archive(), {{"r/a", QByteArray(200000, 'a')}, {"r/b", "b"}}));
    int polls = 0;
    QVError error;
    // The first two polls let the run continue and the third stops it, so the cancellation arrives
    // after work has begun.
    EXPECT_FALSE(unzip(archive(), target(), {}, &error, nullptr, [&] { return ++polls > 2; }));
    EXPECT_EQ(error.code(), Utilities::ZipCancelledError);
    EXPECT_TRUE(listTree(target()).isEmpty());

    // A flipped byte in the second file's data: its checksum fails after the first was written.
    QFile file(archive());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The data follows the three-byte name in the local header, which has no extra field here. If
    // the name were not found, the sum would be -1 + 3 = 2, and the next check would catch that.
    const qsizetype at = bytes.indexOf("r/b") + 3;
    ASSERT_GT(at, 3);
    bytes[at] = char(bytes[at] ^ 0x55);
    // The length has not changed, so writing from the start replaces the old content completely
    // without truncating.
    file.seek(0);
    file.write(bytes);
    file.close();
    EXPECT_FALSE(unzip(archive(), target(), {}, &error));
    EXPECT_TRUE(listTree(target()).isEmpty());

    QFile junk(archive(QStringLiteral("junk.zip")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a zip at all");
    junk.close();
    EXPECT_FALSE(unzip(junk.fileName(), target(), {}, &error));
    EXPECT_EQ(error.code(), Utilities::UnzipReadError);
}

} // namespace
