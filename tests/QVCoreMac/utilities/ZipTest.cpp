/*
 * Exercises zipItemAtURL and backupFilesFromURL on real files in a temporary directory. The
 * fixture makes a small folder with one file at its top and one in a subfolder; a test adds what
 * it needs, archives a folder and looks at what came out. Entry names, dates and contents are
 * judged by separate readers, Python's zipfile and the unzip tool, and the tests that need those
 * programs skip when one is absent. Other tests use the cancel and progress closures to stop a run
 * or to look at the directory while it is going on.
 */
#include "utilities/Utilities.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <sys/stat.h>

namespace {

// Replaces whatever the file held, which lets a test put a known content back between runs. A
// failed ASSERT_TRUE returns from this helper only: the calling test records the failure and goes
// on.
void writeFileZip(const QString& path, const QByteArray& content)
{
    // WriteOnly creates a file but not its folders, so the parents must be there before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Reads an archive back with Python's zipfile: entry names, their UTF-8 flag, dates, contents
// and the result of its CRC test.
using qvtest::python;

// A failed run is recorded but not fatal: output that is no JSON gives an empty object, and the
// checks made on it then fail in the calling test.
QJsonObject readWithPython(const QString& archive)
{
    // After "-c" and the script, the archive path is sys.argv[1]. Bit 0x800 of an entry's flags
    // marks its name as UTF-8. Contents are decoded with "replace" because big.bin is not valid
    // UTF-8 and would otherwise raise an error. json.dumps writes non-ASCII characters as escapes,
    // so the result does not depend on the encoding of the child's output.
    static const QByteArray script = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    out = {"bad": z.testzip(), "entries": {}}
    for i in z.infolist():
        out["entries"][i.filename] = {
            "utf8": bool(i.flag_bits & 0x800),
            "date": list(i.date_time),
            "content": z.read(i).decode("utf-8", "replace"),
        }
print(json.dumps(out))
)";
    QString out;
    const int rc = qvtest::runProgram(python(), {QStringLiteral("-c"), script, archive}, &out);
    EXPECT_EQ(rc, 0) << out.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

// With -t unzip checks the entries without extracting them, and it exits with 0 only when it found
// neither errors nor warnings.
bool unzipTestPasses(const QString& archive)
{
    QString out;
    return qvtest::runProgram(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}, &out) == 0;
}

class ZipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = dir.filePath(QStringLiteral("Folder"));
        writeFileZip(folder + "/a.txt", "alpha");
        writeFileZip(folder + "/sub/b.txt", "beta");
    }

    // The archive lies beside the folder, not in it, so a run never meets its own output among the
    // items to archive.
    QUrl archiveURL(const QString& name = QStringLiteral("out.zip")) const
    {
        return QUrl::fromLocalFile(dir.filePath(name));
    }

    qvtest::TempDir dir;
    QString folder;
};

// Archives one folder twice, with its own name in front of the entries and without, and expects
// the same files both times.
TEST_F(ZipTest, EntriesWithAndWithoutRootFolderReadBack)
{
    if (!qvtest::haveProgram(QStringLiteral("python3")) ||
        !qvtest::haveProgram(QStringLiteral("unzip")))
        GTEST_SKIP() << "python3 and unzip are needed";
    // The name has a character outside ASCII and one outside Latin-1, so it survives only if
    // written as UTF-8 and flagged so.
    writeFileZip(folder + QStringLiteral("/Ärger €.txt"), QStringLiteral("ü").toUtf8());
    writeFileZip(folder + "/empty.bin", {});
    // Several pieces of compressible and incompressible bytes, checked by CRC on reading.
    QByteArray big = QByteArray("quorvel record ").repeated(20000);
    // The product is at most 99,999 * 7919 = 791,892,081, which fits an int. With the 300,000
    // bytes of repeated text before it the file comes to 400,000 bytes.
    for (int i = 0; i < 100000; ++i)
        big.append(char((i * 7919) >> 3));
    writeFileZip(folder + "/big.bin", big);
    writeFileZip(folder + "/.hidden", "h");
    // The empty folder and the symbolic link are made to be left out: neither is in the expected
    // names below.
    QDir().mkpath(folder + "/emptyfolder");
    QFile::link(folder + "/a.txt", folder + "/link.txt");
    // A fixed local modification time comes back as the entry's date.
    QFile a(folder + "/a.txt");
    // ReadWrite keeps the content, where WriteOnly alone would empty the file.
    ASSERT_TRUE(a.open(QIODevice::ReadWrite));
    // The seconds are even on purpose: a zip entry's classic time field counts in steps of two
    // seconds, so 8 comes back as 8, while 7 could not be held.
    ASSERT_TRUE(a.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)),
                              QFileDevice::FileModificationTime));
    a.close();

    const QStringList files{QStringLiteral("a.txt"),       QStringLiteral("sub/b.txt"),
                            QStringLiteral("Ärger €.txt"), QStringLiteral("empty.bin"),
                            QStringLiteral("big.bin"),     QStringLiteral(".hidden")};
    for (const bool excludeRoot : {false, true}) {
        SCOPED_TRACE(excludeRoot ? "root excluded" : "root included");
        const QUrl archive = archiveURL(excludeRoot ? "flat.zip" : "rooted.zip");
        QVError error;
        ASSERT_TRUE(Utilities::zipItemAtURL(QUrl::fromLocalFile(folder), excludeRoot, archive, {},
                                            {}, &error))
            << error.description().toStdString();
        EXPECT_TRUE(unzipTestPasses(archive.toLocalFile()));

        const QJsonObject result = readWithPython(archive.toLocalFile());
        // testzip() gives None, JSON's null, when the checksums match, and otherwise the first bad
        // entry's name. A missing key reads as undefined, not null, so a failed Python run does
        // not pass here.
        EXPECT_TRUE(result.value("bad").isNull());
        const QJsonObject entries = result.value("entries").toObject();
        // With the root kept, sub/b.txt becomes Folder/sub/b.txt; the prefix always uses a slash.
        const QString prefix = excludeRoot ? QString() : QStringLiteral("Folder/");
        QStringList expected;
        for (const QString& f : files)
            expected << prefix + f;
        // Both lists are sorted, so the order in which the folder was walked does not matter.
        expected.sort();
        QStringList names = entries.keys();
        names.sort();
        EXPECT_EQ(names, expected); // no folder entries, no link
        // The flag is expected on plain ASCII names too, not just on the one that needs it.
        for (const QString& name : names)
            EXPECT_TRUE(entries.value(name).toObject().value("utf8").toBool())
                << name.toStdString();
        EXPECT_EQ(entries.value(prefix + "sub/b.txt").toObject().value("content").toString(),
                  "beta");
        EXPECT_EQ(entries.value(prefix + QStringLiteral("Ärger €.txt"))
                      .toObject()
                      .value("content")
                      .toString(),
                  QStringLiteral("ü"));
        EXPECT_EQ(entries.value(prefix + "a.txt").toObject().value("date").toArray(),
                  QJsonArray({2021, 3, 4, 5, 6, 8}));
    }
}

// The total counts folders as well as files, but reports come for files only: three items give two
// reports.
TEST_F(ZipTest, ProgressCountsItemsAndFiles)
{
    std::vector<std::pair<qint64, QString>> reports;
    // Starts at a value no run gives, so a closure that is never called shows as a failure.
    qint64 total = -1;
    ASSERT_TRUE(Utilities::zipItemAtURL(
        QUrl::fromLocalFile(folder), archiveURL(), {}, [&](qv::Progress& p) {
            total = p.totalUnitCount();
            reports.emplace_back(p.completedUnitCount(), p.localizedAdditionalDescription());
        }));
    EXPECT_EQ(total, 3); // a.txt, sub, sub/b.txt
    // An ASSERT, because the two reports are indexed below.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back().first, 2);
    // Which file comes first is left open, so the descriptions are sorted before comparing.
    QStringList described{reports[0].second, reports[1].second};
    described.sort();
    EXPECT_EQ(described, QStringList({"a.txt", "b.txt"}));
}

TEST_F(ZipTest, FailuresReportAndLeaveNoArchive)
{
    // Has an item, the inner folder, but no file, so the run must count files and not items to
    // refuse it.
    const QString emptyFolder = dir.filePath("Empty");
    QDir().mkpath(emptyFolder + "/inner");
    const QString withFifo = dir.filePath("WithFifo");
    writeFileZip(withFifo + "/a.txt", "a");
    // Opening a pipe for reading waits until a writer comes, and none does here, so the run has to
    // report the item and not wait on it. Mode 0600 lets the owner read it, so permissions are not
    // what fails.
    ASSERT_EQ(::mkfifo(QFile::encodeName(withFifo + "/pipe").constData(), 0600), 0);

    struct Case
    {
        const char* name;
        QString folder;
        QUrl archive;
        int code;
    };
    // Each case has an archive name of its own, so the check that no archive exists cannot be
    // touched by the case before.
    const Case cases[] = {
        {"folder without files", emptyFolder, archiveURL("e.zip"), Utilities::ZipNoFilesError},
        {"unreadable item", withFifo, archiveURL("f.zip"), Utilities::ZipReadError},
        {"missing folder", dir.filePath("Nope"), archiveURL("n.zip"), Utilities::ZipReadError},
        {"archive cannot be created", folder, archiveURL("no/such/dir/x.zip"),
         Utilities::ZipWriteError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVError error;
        EXPECT_FALSE(
            Utilities::zipItemAtURL(QUrl::fromLocalFile(c.folder), c.archive, {}, {}, &error));
        EXPECT_EQ(error.domain(), Utilities::errorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_FALSE(QFileInfo::exists(c.archive.toLocalFile()));
    }
}

TEST_F(ZipTest, CancellingFailsAndRemovesTheArchive)
{
    // A file spanning many pieces, so a cancellation can land inside it.
    writeFileZip(folder + "/big.bin", QByteArray(1 << 20, 'x'));
    struct Case
    {
        const char* name;
        // How many checks are answered with false before the first true. With 4, checks 0 to 3 let
        // the run go on and the fifth cancels it; with 0 the very first does.
        int cancelAfterChecks;
        // -1 leaves the exact number open; at least one report is still expected.
        int expectedReports;
    };
    // Cancelled at once, the run makes exactly one report.
    const Case cases[] = {{"before the first item", 0, 1}, {"midway", 4, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int checks = 0;
        int reports = 0;
        QVError error;
        EXPECT_FALSE(Utilities::zipItemAtURL(
            QUrl::fromLocalFile(folder), archiveURL(),
            [&] { return checks++ >= c.cancelAfterChecks; }, [&](qv::Progress&) { ++reports; },
            &error));
        EXPECT_EQ(error.code(), Utilities::ZipCancelledError);
        if (c.expectedReports >= 0) {
            EXPECT_EQ(reports, c.expectedReports);
        }
        EXPECT_GE(reports, 1); // the closure hears of the cancellation
        EXPECT_FALSE(QFileInfo::exists(archiveURL().toLocalFile()));
    }
}

TEST_F(ZipTest, ManyEntriesUseZip64)
{
    if (!qvtest::haveProgram(QStringLiteral("python3")) ||
        !qvtest::haveProgram(QStringLiteral("unzip")))
        GTEST_SKIP() << "python3 and unzip are needed";
    // More entries than the classic end record can count, yet offsets small enough that the
    // zip writer would not need zip64 for them: the entry count alone must bring the zip64
    // end record. Python's reader tolerates its absence; unzip does not.
    const QString many = dir.filePath("Many");
    // One more than 65,535, the largest number a 16-bit count holds.
    constexpr int kFiles = 65536;
    // 64 folders of 1,024 files each. The files stay empty, so the archive holds little more than
    // headers and names.
    for (int d = 0; d < kFiles / 1024; ++d) {
        const QString sub = many + QStringLiteral("/d%1").arg(d);
        QDir().mkpath(sub);
        for (int f = 0; f < 1024; ++f) {
            QFile file(sub + QStringLiteral("/%1").arg(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QVError error;
    ASSERT_TRUE(
        Utilities::zipItemAtURL(QUrl::fromLocalFile(many), true, archiveURL(), {}, {}, &error))
        << error.description().toStdString();
    QString out;
    ASSERT_EQ(
        qvtest::runProgram(python(),
                           {QStringLiteral("-c"),
                            QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                           "print(len(z.infolist()), z.testzip())"),
                            archiveURL().toLocalFile()},
                           &out),
        0)
        << out.toStdString();
    // Python prints the number of entries and then None for a checksum test without a bad entry:
    // "65536 None".
    EXPECT_EQ(out.trimmed(), QStringLiteral("%1 None").arg(kFiles));
    EXPECT_TRUE(unzipTestPasses(archiveURL().toLocalFile()));
}

// While it is written an archive lives under a hidden temporary name beside its final one, so
// an unfinished archive is never listed as a backup and a failed run leaves an earlier archive
// of the same name as it was.
TEST_F(ZipTest, AnUnfinishedArchiveNeverTakesItsFinalName)
{
    writeFileZip(folder + "/big.bin", QByteArray(1 << 20, 'x'));
    const QString target = archiveURL(QStringLiteral("Home.quorvel-2024-03-05T14-07-09.zip")).toLocalFile();
    // Without QDir::Hidden the listing would leave out the temporary name, which is hidden.
    const auto partials = [&] {
        return QDir(dir.path()).entryList({QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden);
    };
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "completed");
        // Written anew in each pass, since the completed run has replaced it by the time the
        // cancelled one starts.
        writeFileZip(target, "an earlier archive");
        // Names pile up over all reports of a run, while the two variables after it keep what the
        // last report saw.
        QStringList listedMeanwhile;
        QStringList partialsMeanwhile;
        QByteArray finalMeanwhile;
        int checks = 0;
        // In the cancelled pass the first six checks answer false and the seventh true, so some
        // work is done before the run stops.
        const bool ok = Utilities::zipItemAtURL(
            QUrl::fromLocalFile(folder), QUrl::fromLocalFile(target),
            [&] { return cancel && ++checks > 6; },
            [&](qv::Progress&) {
                for (const QVariant& e : Utilities::backupFilesFromURL(QUrl::fromLocalFile(dir.path())))
                    listedMeanwhile << e.toMap().value("filename").toString();
                partialsMeanwhile = partials();
                QFile f(target);
                if (f.open(QIODevice::ReadOnly))
                    finalMeanwhile = f.readAll();
            });
        EXPECT_EQ(ok, !cancel);
        EXPECT_EQ(partialsMeanwhile.size(), 1);
        EXPECT_EQ(finalMeanwhile, QByteArray("an earlier archive"));
        for (const QString& name : listedMeanwhile)
            EXPECT_EQ(name, QFileInfo(target).fileName()); // only the earlier, whole archive
        EXPECT_TRUE(partials().isEmpty());
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Covers both passes: the earlier content must still be there after a cancelled run and
        // must be gone after a completed one.
        EXPECT_EQ(f.readAll() == "an earlier archive", cancel);
    }
}

TEST_F(ZipTest, BackupFilesListsLowerCaseZipsNewestFirst)
{
    const QString backups = dir.filePath("Backups");
    // Made in this order; modification times follow it too, so the order holds whether the
    // file system reports birth times or not.
    const QStringList made{"b.zip", "c.zip", "a.zip"};
    // The three files get 12:00, 12:01 and 12:02. Newest first is then a, c, b, which is neither
    // alphabetical order nor its reverse, so sorting by name cannot pass.
    QDateTime stamp(QDate(2024, 1, 1), QTime(12, 0));
    for (const QString& name : made) {
        writeFileZip(backups + "/" + name, QByteArray(2000, 'z'));
        QFile f(backups + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(stamp, QFileDevice::FileModificationTime);
        stamp = stamp.addSecs(60);
    }
    // Each of these breaks one rule: upper-case suffix, hidden name, not directly in the folder,
    // other suffix.
    for (const char* ignored : {"x.ZIP", ".hidden.zip", "sub/d.zip", "notes.txt"})
        writeFileZip(backups + "/" + ignored, "x");

    const QVariantList entries = Utilities::backupFilesFromURL(QUrl::fromLocalFile(backups));
    QStringList names;
    for (const QVariant& e : entries)
        names << e.toMap().value("filename").toString();
    EXPECT_EQ(names, QStringList({"a.zip", "c.zip", "b.zip"}));
    // value(0) of an empty list is an invalid variant, so an empty result fails the checks below
    // without reading out of range.
    const QVariantMap first = entries.value(0).toMap();
    EXPECT_TRUE(first.value("creationDate").toDateTime().isValid());
    EXPECT_FALSE(first.value("filesize").toString().isEmpty());
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(Utilities::backupFilesFromURL(QUrl::fromLocalFile(dir.filePath("none"))).isEmpty());
}

} // namespace
