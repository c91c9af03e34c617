/*
 * Checks the shared service that opens links and finds applications. A scoped object swaps the
 * process-wide workspace for a capturing one and puts the old one back when it ends. The desktop
 * workspace is then asked about desktop entries that the test writes into the user's applications
 * folder and removes at the end.
 */
#include "foundation/Workspace.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

TEST(WorkspaceTest, SharedServiceCanBeReplacedForAScope)
{
    const std::shared_ptr<qv::Workspace> desktop = qv::Workspace::shared();
    ASSERT_NE(dynamic_cast<qv::DesktopWorkspace*>(desktop.get()), nullptr);
    auto capturing = std::make_shared<qv::CapturingWorkspace>();
    {
        qv::ScopedWorkspace scoped(capturing);
        EXPECT_EQ(qv::Workspace::shared(), capturing);
        // Case does not matter: TEL is given here, while QUrl lower-cases the scheme to tel. The
        // refused link still appears in openedURLs below, which lists attempts and not successes.
        capturing->refuseScheme(QStringLiteral("TEL"));
        EXPECT_TRUE(qv::Workspace::shared()->openURL(QUrl(QStringLiteral("https://example.org/"))));
        EXPECT_FALSE(qv::Workspace::shared()->openURL(QUrl(QStringLiteral("tel:123"))));
    }
    EXPECT_EQ(qv::Workspace::shared(), desktop);
    EXPECT_EQ(capturing->openedURLs(), (QList<QUrl>{QUrl(QStringLiteral("https://example.org/")),
                                                    QUrl(QStringLiteral("tel:123"))}));
}

TEST(WorkspaceTest, DesktopFindsApplicationsByDesktopEntry)
{
    // Without a GUI application nothing can be opened, and saying so is the honest answer.
    qv::DesktopWorkspace desktop;
    EXPECT_FALSE(desktop.openURL(QUrl(QStringLiteral("https://example.org/"))));

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile entry(folder + QStringLiteral("/org.example.Caller.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Caller\nExec=true\n");
    entry.close();
    QFile legacy(folder + QStringLiteral("/dialler.desktop"));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.close();

    EXPECT_TRUE(desktop.isApplicationInstalled(QStringLiteral("org.example.Caller")));
    // The last part of a dotted identifier is enough: com.example.dialler is found through
    // dialler.desktop, even though that file is empty.
    EXPECT_TRUE(desktop.isApplicationInstalled(QStringLiteral("com.example.dialler")));
    EXPECT_FALSE(desktop.isApplicationInstalled(QStringLiteral("org.example.Missing")));
    EXPECT_FALSE(desktop.isApplicationInstalled(QStringLiteral("../org.example.Caller")));
    EXPECT_FALSE(desktop.isApplicationInstalled(QString()));
    entry.remove();
    legacy.remove();
}
