#include "TestSupport.h"

#include "foundation/Trash.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the scope, putting back what was there.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value, bool set = true)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Runs in `folder` as the working directory for the scope.
class ScopedWorkingDirectory
{
public:
    explicit ScopedWorkingDirectory(const QString& folder) : m_old(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~ScopedWorkingDirectory() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// A data home that does not exist yet gets a private Trash, with a record of where each item
// came from; two items of one name both keep theirs; the working directory is never written.
TEST(TrashTest, ItemsGoToTheTrashOfTheDataHomeMadeWhenMissing)
{
    qvtest::TempDir temp;
    const QString dataHome = temp.filePath(QStringLiteral("home/.local/share"));
    ScopedEnv data("XDG_DATA_HOME", dataHome.toUtf8());
    const QString work = temp.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    ScopedWorkingDirectory cwd(work);

    const QString docs = temp.filePath(QStringLiteral("docs"));
    QStringList trashed;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/Old.quorvel/Attachments")));
        QFile file(docs + QStringLiteral("/Old.quorvel/DocumentProperties.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(i));
        file.close();
        QString where;
        ASSERT_TRUE(qv::moveToTrash(docs + QStringLiteral("/Old.quorvel"), &where));
        EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/Old.quorvel")));
        trashed.append(where);
    }
    const QString trash = dataHome + QStringLiteral("/Trash");
    EXPECT_EQ(qv::trashFolder(), trash);
    EXPECT_EQ(trashed, (QStringList{trash + "/files/Old.quorvel", trash + "/files/Old.quorvel.2"}));
    EXPECT_EQ(QFileInfo(trash).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QFile info(trash + QStringLiteral("/info/Old.quorvel.2.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(info.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Trash Info]\nPath=") + docs + "/Old.quorvel\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("DeletionDate=")));
    QFile second(trashed.last() + QStringLiteral("/DocumentProperties.plist"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), "1");
    EXPECT_TRUE(entriesOf(work).isEmpty());
}

// With no absolute data home or home there is no Trash: the item stays where it was and
// nothing is written, in the working directory least of all.
TEST(TrashTest, WithoutAHomeTheItemStaysAndNothingIsWritten)
{
    qvtest::TempDir temp;
    const QString work = temp.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    ScopedWorkingDirectory cwd(work);
    ScopedEnv data("XDG_DATA_HOME", "relative/share");
    ScopedEnv home("HOME", {}, false);
    QFile file(temp.filePath(QStringLiteral("keep.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(qv::trashFolder().isEmpty());
    EXPECT_FALSE(qv::moveToTrash(file.fileName()));
    EXPECT_TRUE(QFileInfo::exists(file.fileName()));
    EXPECT_TRUE(entriesOf(work).isEmpty());
}
