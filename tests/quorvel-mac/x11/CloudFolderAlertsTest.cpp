// Cloud sync of an open document while its shared folder is missing (an unmounted share), as a
// user at the window meets it: told once, not at every quiet retry; told again only once the
// state changed (the folder came back, then went away again).
#include "RealDisplayFixture.h"

#include "foundation/ApplicationDefaults.h"
#include "foundation/NotificationCenter.h"
#include "base/MainWindowNotifications.h"
#include "sync/CloudKitSyncWiring.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QTemporaryDir>

TEST_F(RealDisplayFixture, AMissingCloudFolderIsToldOnceWhileSyncRetriesQuietly)
{
    QTemporaryDir share;
    const QString folder = share.filePath(QStringLiteral("unmounted"));
    qputenv("QV_CLOUD_FOLDER", folder.toUtf8());
    // Retries every half second stand for every 30 seconds: twelve of them are six minutes.
    CloudKitSyncWiring::setRetryInterval(500);
    const auto restore = qScopeGuard([] {
        CloudKitSyncWiring::setRetryInterval(30000);
        qunsetenv("QV_CLOUD_FOLDER");
    });
    ASSERT_TRUE(openSampleWindow());
    const QString id = document->documentID();
    auto& appDefaults = qv::ApplicationDefaults::standardUserDefaults();
    appDefaults.setBool(true, QStringLiteral("sync-enabled") + id);
    document->documentDefaults()->setObject(QStringLiteral("cloudkit"), QStringLiteral("sync-provider") + id);
    const auto forget = qScopeGuard([&] { appDefaults.removeObjectForKey(QStringLiteral("sync-enabled") + id); });

    int failures = 0, completions = 0;
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, QVMainWindowNotifications::syncFailed, document.get(),
                       [&](const qv::Notification&) { ++failures; });
    center.addObserver(this, QVMainWindowNotifications::syncComplete, document.get(),
                       [&](const qv::Notification&) { ++completions; });
    const auto stopObserving = qScopeGuard([&] { center.removeObserver(this); });
    const auto toldFailures = [&] {
        return alerts->messages().count(QStringLiteral("Synchronization has failed"));
    };

    document->setupSync(); // as at the document's opening
    ASSERT_TRUE(waitFor([&] { return failures >= 12; }, 30000)) << failures << " tries";
    EXPECT_EQ(toldFailures(), 1) << alerts->messages().join(u';').toStdString();
    // Between tries the toolbar shows no sync under way.
    ASSERT_TRUE(waitFor([&] { return !window()->isSyncStatusVisible(); }, 5000)) << window()->syncMessage().toStdString();
    EXPECT_FALSE(window()->isSyncSpinnerTurning());

    // Back: the next quiet retry gets through. Away again: told again, once.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(waitFor([&] { return completions > 0; }, 20000));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    for (int i = 0; i < 4; ++i) {
        const int before = failures;
        document->startSync(); // Sync Now, again and again
        ASSERT_TRUE(waitFor([&] { return failures > before; }, 20000)) << "try " << i;
    }
    EXPECT_EQ(toldFailures(), 2) << alerts->messages().join(u';').toStdString();
}
