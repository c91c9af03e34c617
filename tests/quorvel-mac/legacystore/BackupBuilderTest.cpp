/*
 * Packs one sample backup folder into zips of six shapes and runs each through
 * Utilities::unzipItemAtURL. A table pairs every shape with its expected outcome. The builder's
 * folder is filled once, before the loop, and each case then writes its own zip and unpacks into
 * its own output folder, so files from one case cannot satisfy or spoil the checks of another.
 */
#include "support/LegacyBackupBuilder.h"

#include "utilities/Utilities.h"

#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

using Shape = legacytest::LegacyBackupBuilder::ZipShape;

// The backups the builder makes are what the confined unzip sees from a user: the well-formed
// ones unpack with the store at the top (or one folder down), the hostile ones are refused
// before anything is written.
TEST(BackupBuilderTest, BackupZipsUnpackOrAreRefusedAsTheirShapeSays)
{
    qvtest::TempDir dir;
    legacytest::LegacyBackupBuilder builder(dir.filePath(QStringLiteral("backup")));
    ASSERT_TRUE(builder.createStore(3));
    ASSERT_TRUE(builder.addSampleRows());
    ASSERT_TRUE(builder.addMediaFile(QStringLiteral("Photos/VALUE-1.jpg"), "jpeg bytes"));
    ASSERT_TRUE(builder.addMediaFile(QStringLiteral("Layout Media/background.png"), "png bytes"));

    struct Case
    {
        const char* name;
        Shape shape;
        bool unpacks;
        // Path of the store below the output folder. It is null for the refused shapes, which
        // never reach the check that reads it.
        const char* storeAt;
    };
    const Case cases[] = {
        {"normal", Shape::Normal, true, "Quorvel_db.sqlite"},
        {"subfolder", Shape::StoreInSubfolder, true, "Backup/Quorvel_db.sqlite"},
        {"parent entry", Shape::ParentEntry, false, nullptr},
        {"absolute entry", Shape::AbsoluteEntry, false, nullptr},
        {"symlink entry", Shape::SymlinkEntry, false, nullptr},
        {"not a zip", Shape::NotAZip, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = dir.filePath(QStringLiteral("%1.zip").arg(QString::fromLatin1(c.name)));
        ASSERT_TRUE(builder.writeBackupZip(zip, c.shape));
        const QString out = dir.filePath(QStringLiteral("out-%1").arg(QString::fromLatin1(c.name)));
        // The folder must exist beforehand: a missing folder also lists as empty, so the check
        // after a refusal would prove nothing.
        ASSERT_TRUE(QDir().mkpath(out));
        QVError error;
        EXPECT_EQ(Utilities::unzipItemAtURL(QUrl::fromLocalFile(zip), QUrl::fromLocalFile(out), {},
                                            {}, {}, &error),
                  c.unpacks)
            << error.description().toStdString();
        if (c.unpacks) {
            EXPECT_TRUE(QFileInfo(QDir(out).filePath(QString::fromLatin1(c.storeAt))).isFile());
            EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() >= 1);
        } else {
            EXPECT_TRUE(error.isSet());
            EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        }
    }
    // A file that climbed one level out of an output folder would land here, beside the zips. One
    // check after the loop covers every case.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escaped.txt"))));
}

} // namespace
