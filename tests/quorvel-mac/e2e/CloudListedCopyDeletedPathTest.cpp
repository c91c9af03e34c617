// A document's cloud copy deleted while a third computer only lists it: that computer never
// brings the copy back (no zone, no listing made again, nothing to download elsewhere), and the
// computer that held the copy takes no zone made again under its name for its own. A download
// on another computer leaves the published name and computer as the publisher gave them.
// Three homes share one cloud folder: this process publishes and deletes; one child downloads;
// another only lists, then opens the copy after the deletion.
#include "ShippedAppFixture.h"

#include "base/MainWindowNotifications.h"
#include "base/QVAppNotifications.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListViewController.h"
#include "cloud/LocalCloudService.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitDocManager.h"
#include "sync/CloudKitManager.h"
#include "utilities/Utilities.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <future>
#include <optional>

namespace {

const char* const kListedRoleVariable = "QV_LISTED_CHILD_ROLE";

QString listedChildRole()
{
    return qEnvironmentVariable(kListedRoleVariable);
}

bool waitForListedMarker(const QString& path, int ms)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (QFileInfo::exists(path))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void writeListedMarker(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

} // namespace

class CloudListedCopyDeletedPathTest : public ShippedAppFixture
{
protected:
    std::unique_ptr<QProcess> startChild(const QString& role, const char* test, const QProcessEnvironment& extra)
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kListedRoleVariable), role);
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=CloudListedCopyDeletedPathTest.%1").arg(QLatin1String(test))});
        EXPECT_TRUE(child->waitForStarted(10000));
        return child;
    }

    DatabasesListViewController* browserList()
    {
        DatabaseDocumentsWindowController* browser = app()->documentBrowser();
        if (!browser)
            return nullptr;
        browser->showWindow();
        drain();
        DatabasesListViewController* list = browser->databaseDocumentsViewController()->databasesListViewController();
        bool listed = false;
        auto connection = QObject::connect(list, &DatabasesListViewController::cloudDocumentsListed, [&] { listed = true; });
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::syncDocumentsUpdated);
        EXPECT_TRUE(waitFor([&] { return listed; }, 30000));
        QObject::disconnect(connection);
        return list;
    }

    static QUrl packageOf(DatabasesListViewController& list, const QString& id)
    {
        for (const QUrl& url : list.files())
            if (const auto settings = Utilities::propertiesForFileAtURL(url);
                settings && settings->value(QStringLiteral("QVDocID")).toString() == id)
                return url;
        return {};
    }

    static std::shared_ptr<qv::LocalCloudService> observer()
    {
        return qv::LocalCloudService::make(qEnvironmentVariable("QV_CLOUD_FOLDER"), QStringLiteral("observer"));
    }
    static QList<qv::CloudRecord> listing(const QString& id)
    {
        qv::CloudError error;
        QList<qv::CloudRecord> found;
        for (const qv::CloudRecord& record :
             observer()->queryRecords(CloudKitDocManager::zoneName, CloudKitDocManager::recordType, &error))
            if (record.recordName() == id)
                found << record;
        return found;
    }
    static bool zoneExists(const QString& id)
    {
        qv::CloudError error;
        return observer()->fetchAllRecordZones(&error).contains(id);
    }
};

// Another computer: downloads the listed copy and opens it, and stays until its opening has
// been published (or not) in the list.
TEST_F(CloudListedCopyDeletedPathTest, ChildDownloadsTheCopy)
{
    if (listedChildRole() != u"download")
        GTEST_SKIP() << "run by AListedCopyDeletedComesBackNowhere";
    const QString id = qEnvironmentVariable("QV_LISTED_ID");
    DatabasesListViewController* list = browserList();
    ASSERT_TRUE(list);
    const QUrl url = packageOf(*list, id);
    ASSERT_FALSE(url.isEmpty());
    std::optional<bool> opened;
    QObject::connect(list, &DatabasesListViewController::cloudDocumentOpened, [&](bool ok) { opened = ok; });
    list->selectRow(int(list->files().indexOf(url)));
    list->openDatabase();
    ASSERT_TRUE(waitFor([&] { return opened.has_value(); }, 120000));
    ASSERT_TRUE(*opened) << alerts->messages().join(u';').toStdString();
    const auto document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document);
    // Whatever the opening asked of the documents list has been done.
    drain();
    document->cloudKitDocManager()->queue()->sync([] {});
}

// The third computer: lists the copy, never opens it until it has been deleted, then opens it.
TEST_F(CloudListedCopyDeletedPathTest, ChildListsThenOpensAfterTheDeletion)
{
    if (listedChildRole() != u"list")
        GTEST_SKIP() << "run by AListedCopyDeletedComesBackNowhere";
    const QString id = qEnvironmentVariable("QV_LISTED_ID");
    DatabasesListViewController* list = browserList();
    ASSERT_TRUE(list);
    const QUrl url = packageOf(*list, id);
    ASSERT_FALSE(url.isEmpty());
    ASSERT_TRUE(list->awaitsCloudStore(url));
    writeListedMarker(qEnvironmentVariable("QV_LISTED_SEEN"));
    ASSERT_TRUE(waitForListedMarker(qEnvironmentVariable("QV_LISTED_DELETED"), 120000));

    // Opened from the list as it stood (the change may have reached this computer already, in
    // which case the entry has gone from the list instead).
    if (!packageOf(*list, id).isEmpty()) {
        std::optional<bool> opened;
        QObject::connect(list, &DatabasesListViewController::cloudDocumentOpened, [&](bool ok) { opened = ok; });
        list->selectRow(int(list->files().indexOf(url)));
        list->openDatabase();
        ASSERT_TRUE(waitFor([&] { return opened.has_value(); }, 60000));
        EXPECT_FALSE(*opened);
        const QStringList messages = alerts->messages();
        ASSERT_EQ(messages.size(), 1) << messages.join(u';').toStdString();
        EXPECT_TRUE(alerts->requests().first().informativeText.contains(QStringLiteral("no longer in iCloud")))
            << alerts->requests().first().informativeText.toStdString();
    }
    // Some seconds for anything the opening might have sent.
    for (int i = 0; i < 20; ++i) {
        drain();
        QThread::msleep(100);
    }
    EXPECT_TRUE(packageOf(*list, id).isEmpty()) << "the entry left the list";
    EXPECT_FALSE(CloudKitManager::isDownloadIncomplete(id));
    EXPECT_FALSE(zoneExists(id)) << "the deleted zone was not made again";
    EXPECT_TRUE(listing(id).isEmpty()) << "nor its entry in the documents list";

    // And on the next launch's listing too.
    list = browserList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(packageOf(*list, id).isEmpty());
}

TEST_F(CloudListedCopyDeletedPathTest, AListedCopyDeletedComesBackNowhere)
{
    if (!listedChildRole().isEmpty())
        GTEST_SKIP() << "the child processes run only their own part";
    qvtest::TempDir cloud, downloaderHome, listerHome, scratch;
    qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("QV_CLOUD_FOLDER"); });

    // This computer publishes the sample.
    openSample();
    ASSERT_TRUE(document);
    const QString id = document->documentID();
    qv::ApplicationDefaults::standardUserDefaults().setBool(true, QStringLiteral("sync-enabled") + id);
    document->documentDefaults()->setObject(QStringLiteral("cloudkit"), QStringLiteral("sync-provider") + id);
    const auto forget = qScopeGuard(
        [id] { qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + id); });
    std::optional<bool> enabled;
    document->setupCloudKitManagerCompletionHandler([&](bool ok, const QVError&) { enabled = ok; });
    ASSERT_TRUE(waitFor([&] { return enabled.has_value(); }, 30000));
    ASSERT_TRUE(*enabled);
    document->startSync();
    qint64 uploaded = 0;
    for (const auto& row : document->couchDatabase()->allDocuments())
        uploaded += row.documentID.startsWith(u'_') ? 0 : 1;
    const auto inCloud = [&] {
        qv::CloudError error;
        return observer()->queryRecords(id, CloudKitManager::docRecordType, &error).size();
    };
    ASSERT_TRUE(waitFor([&] { return inCloud() >= uploaded && listing(id).size() == 1; }, 120000))
        << inCloud() << " of " << uploaded;
    const qv::CloudRecord published = listing(id).first();

    // Another computer downloads and opens it: the list still names this computer.
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("QV_CLOUD_FOLDER"), cloud.path());
    extra.insert(QStringLiteral("QV_LISTED_ID"), id);
    extra.insert(QStringLiteral("QV_TEST_HOME"), downloaderHome.path());
    auto downloading = startChild(QStringLiteral("download"), "ChildDownloadsTheCopy", extra);
    ASSERT_TRUE(downloading->waitForFinished(240000));
    EXPECT_EQ(downloading->exitCode(), 0) << downloading->readAll().toStdString();
    ASSERT_EQ(listing(id).size(), 1);
    const qv::CloudRecord after = listing(id).first();
    EXPECT_EQ(after.objectForKey(QStringLiteral("name")), published.objectForKey(QStringLiteral("name")));
    EXPECT_EQ(after.objectForKey(CloudKitDocManager::computerKey), published.objectForKey(CloudKitDocManager::computerKey));
    EXPECT_EQ(after.modificationDate(), published.modificationDate()) << "the published date is the publisher's";
    EXPECT_EQ(after.lastModifiedDevice(), published.lastModifiedDevice());

    // A third computer lists it; then this one deletes the cloud copy.
    const QString seen = scratch.filePath(QStringLiteral("seen"));
    const QString deleted = scratch.filePath(QStringLiteral("deleted"));
    extra.insert(QStringLiteral("QV_TEST_HOME"), listerHome.path());
    extra.insert(QStringLiteral("QV_LISTED_SEEN"), seen);
    extra.insert(QStringLiteral("QV_LISTED_DELETED"), deleted);
    auto lister = startChild(QStringLiteral("list"), "ChildListsThenOpensAfterTheDeletion", extra);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(seen) || lister->state() == QProcess::NotRunning; }, 120000));
    ASSERT_TRUE(QFileInfo::exists(seen)) << lister->readAll().toStdString();
    auto deletion = std::make_shared<std::promise<QVError>>();
    std::future<QVError> deletionDone = deletion->get_future();
    document->deleteFromCloudKitWithCompletionHandler([deletion](const QVError& error) { deletion->set_value(error); });
    ASSERT_TRUE(waitFor([&] { return deletionDone.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        30000));
    ASSERT_FALSE(deletionDone.get().isSet());
    writeListedMarker(deleted);
    ASSERT_TRUE(lister->waitForFinished(240000));
    EXPECT_EQ(lister->exitCode(), 0) << lister->readAll().toStdString();
    EXPECT_FALSE(zoneExists(id));
    EXPECT_TRUE(listing(id).isEmpty());

    // A zone of that name made again elsewhere (as a computer of an earlier version did): this
    // computer, which synced with the deleted one, is told, turns sync off and sends nothing.
    {
        auto other = qv::LocalCloudService::make(cloud.path(), QStringLiteral("earlier-version"));
        qv::CloudError error;
        ASSERT_TRUE(other->saveRecordZone(id, &error));
        qv::CloudRecord stray(CloudKitManager::docRecordType, QStringLiteral("stray"), id);
        stray.setObject(QStringLiteral("n"), 1);
        other->modifyRecords(id, {stray}, {}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
        ASSERT_FALSE(error.isSet()) << error.message().toStdString();
    }
    std::optional<QVError> reenabled;
    std::optional<bool> reenabledOk;
    document->setupCloudKitManagerCompletionHandler([&](bool ok, const QVError& error) {
        reenabledOk = ok;
        reenabled = error;
    });
    ASSERT_TRUE(waitFor([&] { return reenabledOk.has_value(); }, 30000));
    EXPECT_FALSE(*reenabledOk);
    EXPECT_TRUE(BTCloudKitSync::isZoneDeletedError(*reenabled)) << reenabled->description().toStdString();
    document->startSync();
    for (int i = 0; i < 20; ++i) {
        drain();
        QThread::msleep(100);
    }
    EXPECT_EQ(inCloud(), 1) << "nothing of this copy went into the zone made again";
    EXPECT_TRUE(listing(id).isEmpty());
}
