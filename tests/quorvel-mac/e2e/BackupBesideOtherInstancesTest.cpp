// A backup as a user takes one on a shared machine: another instance of the program launched
// meanwhile (another session of the same user, the same temporary folder) takes nothing from
// under it, and a disk without room is told as a full disk.
#include "ShippedAppFixture.h"

#include "FullFolder.h"
#include "TestSupport.h"
#include "base/DocumentBackups.h"
#include "foundation/Progress.h"
#include "utilities/Utilities.h"

#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

namespace {

struct BackupOutcome
{
    bool done = false;
    bool ok = false;
    QVError error;
};

// The backup's copy of the store, wherever this process stages it.
bool stagedCopyExists()
{
    QDirIterator it(Utilities::temporaryDirectoryPath(), {QStringLiteral("db.sqlite")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext();
}

} // namespace

class BackupBesideOtherInstances : public ShippedAppFixture
{
protected:
    std::shared_ptr<BackupOutcome> backUp(const QUrl& archive)
    {
        auto outcome = std::make_shared<BackupOutcome>();
        DocumentBackups::backUpPackage(sampleURL().toLocalFile(), document, archive,
                                       std::make_shared<qv::Progress>(0), {},
                                       [outcome](bool ok, bool, const QVError& error) {
                                           outcome->done = true;
                                           outcome->ok = ok;
                                           outcome->error = error;
                                       });
        return outcome;
    }
};

// The second instance is the shipped program itself, started in a session of its own (its own
// home) that shares this one's temporary folder, while the backup zips.
TEST_F(BackupBesideOtherInstances, ABackupLastsThroughAnotherInstancesLaunch)
{
    ASSERT_TRUE(openSample());
    // A large document, made quickly: a file of incompressible bytes in its package, which the
    // zip takes before the copy of the store, as it would a large attachment's content.
    {
        QFile large(QDir(sampleURL().toLocalFile()).filePath(QStringLiteral("Attachments/large.bin")));
        QDir().mkpath(QFileInfo(large).absolutePath());
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 96; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                  block.size() / int(sizeof(quint32)));
            ASSERT_EQ(large.write(block), block.size());
        }
    }
    // What an instance that ended left behind: the launch's clearing removes it.
    const QString leftOver = QDir(Utilities::temporaryDirectoryPath()).filePath(QStringLiteral("left-over.tmp"));
    QFile(leftOver).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFileInfo::exists(leftOver));

    qvtest::TempDir out, otherHome;
    const QString archive = out.filePath(QStringLiteral("Sample backup.zip"));
    const auto outcome = backUp(QUrl::fromLocalFile(archive));
    ASSERT_TRUE(waitFor([&] { return stagedCopyExists() || outcome->done; }, 20000));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, folder] : {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", "/.config"},
                                       std::pair{"XDG_DATA_HOME", "/.local/share"},
                                       std::pair{"XDG_CACHE_HOME", "/.cache"}, std::pair{"XDG_RUNTIME_DIR", "/run"}}) {
        QDir().mkpath(otherHome.path() + QLatin1String(folder));
        environment.insert(QString::fromLatin1(name), otherHome.path() + QLatin1String(folder));
    }
    environment.insert(QStringLiteral("TMPDIR"), qEnvironmentVariable("TMPDIR"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QV_KEYCHAIN"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("QV_DISCOVERY"), QStringLiteral("memory"));
    QProcess other;
    other.setProcessEnvironment(environment);
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QStringLiteral(QV_PROGRAM_PATH), {});
    ASSERT_TRUE(other.waitForStarted(10000));
    const bool cleared = waitFor([&] { return !QFileInfo::exists(leftOver); }, 60000);
    const bool backupStillRan = !outcome->done;
    other.terminate();
    if (!other.waitForFinished(10000)) {
        other.kill();
        other.waitForFinished(10000);
    }
    ASSERT_TRUE(cleared) << "the other launch cleared the temporary folder: " << other.readAll().toStdString();
    EXPECT_TRUE(backupStillRan) << "the backup ended before the other launch: nothing was shown";

    ASSERT_TRUE(waitFor([&] { return outcome->done; }, 120000));
    EXPECT_TRUE(outcome->ok) << outcome->error.description().toStdString();
    QString entries;
    EXPECT_EQ(qvtest::runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, &entries), 0);
    EXPECT_TRUE(entries.contains(QStringLiteral(".docstore/"))) << "the store's copy is in the backup: "
                                                                << entries.toStdString();
    EXPECT_FALSE(stagedCopyExists()) << "the backup's staging went with it";
}

// A backup meeting a full disk, where the archive goes or where the copy of the store is
// staged, says the disk is full and leaves no archive.
TEST_F(BackupBesideOtherInstances, AFullDiskIsToldAsAFullDisk)
{
    ASSERT_TRUE(openSample());
    qvtest::FullFolder full;
    if (!full.isFull())
        GTEST_SKIP() << "a small file system cannot be mounted here";
    qvtest::TempDir out;
    const QByteArray ownTemporary = qgetenv("TMPDIR");
    const struct
    {
        const char* where;
        QString archive;
        QString temporary;
    } cases[] = {
        {"the archive", QDir(full.path()).filePath(QStringLiteral("Sample.zip")), QString::fromUtf8(ownTemporary)},
        {"the staging", out.filePath(QStringLiteral("Sample.zip")), full.path()},
    };
    qvtest::ExpectWarning logged(QStringLiteral("Backing up to"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        qputenv("TMPDIR", c.temporary.toUtf8());
        const auto outcome = backUp(QUrl::fromLocalFile(c.archive));
        const bool done = waitFor([&] { return outcome->done; }, 30000);
        qputenv("TMPDIR", ownTemporary);
        ASSERT_TRUE(done);
        EXPECT_FALSE(outcome->ok);
        EXPECT_TRUE(outcome->error.description().contains(QStringLiteral("The disk is full")))
            << outcome->error.description().toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.archive));
    }
}
