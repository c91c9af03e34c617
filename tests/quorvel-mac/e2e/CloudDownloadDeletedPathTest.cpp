// A document's cloud copy deleted (Delete from iCloud on the computer that uploaded it) while
// another computer is downloading it for the first time: that computer says the copy is no
// longer in the cloud, without offering to upload a document it never had, and the entry it
// had listed for the copy goes with its download mark, also after a relaunch. Three homes share
// one cloud folder: this process uploads and deletes; one child downloads, then launches again;
// a third computer, new to the cloud, lists nothing of the deleted document.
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
#include "sync/CloudKitManager.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <future>
#include <optional>

namespace {

const char* const kDeletedRoleVariable = "QV_DELETED_CHILD_ROLE";
// More than the download reads ahead of what it has applied (two batches of 2,000), so part of
// the copy is still to be fetched when it is deleted.
constexpr int kDeletedRecords = 6000;

QString deletedChildRole()
{
    return qEnvironmentVariable(kDeletedRoleVariable);
}

bool waitForMarkerFile(const QString& path, int ms)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (QFileInfo::exists(path))
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

class CloudDownloadDeletedPathTest : public ShippedAppFixture
{
protected:
    std::unique_ptr<QProcess> startChild(const QString& role, const char* test, const QProcessEnvironment& extra)
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kDeletedRoleVariable), role);
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=CloudDownloadDeletedPathTest.%1").arg(QLatin1String(test))});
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

    // No package anywhere in the list holds the document, and it carries no download mark.
    void expectNothingLeftOf(DatabasesListViewController& list, const QString& id)
    {
        EXPECT_TRUE(packageOf(list, id).isEmpty()) << "the leftover entry is gone";
        EXPECT_FALSE(CloudKitManager::isDownloadIncomplete(id)) << "and its download mark";
        EXPECT_FALSE(qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("sync-enabled") + id));
    }
};

// The downloading computer: opens the listed copy; once the download has begun it holds the
// store's queue (where fetched records are applied) until the copy has been deleted, so the
// rest of the copy is still to come from the cloud.
TEST_F(CloudDownloadDeletedPathTest, ChildDownloadsWhileTheCopyIsDeleted)
{
    if (deletedChildRole() != u"download")
        GTEST_SKIP() << "run by ACopyDeletedWhileDownloadingIsToldAndItsEntryRemoved";
    const QString id = qEnvironmentVariable("QV_DOWNLOAD_ID");
    DatabasesListViewController* list = browserList();
    ASSERT_TRUE(list);
    const QUrl url = packageOf(*list, id);
    ASSERT_FALSE(url.isEmpty());
    ASSERT_TRUE(list->awaitsCloudStore(url));
    std::optional<bool> opened;
    QObject::connect(list, &DatabasesListViewController::cloudDocumentOpened, [&](bool ok) { opened = ok; });
    list->selectRow(int(list->files().indexOf(url)));
    list->openDatabase();
    const auto document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document);
    ASSERT_TRUE(list->isDownloading());
    const QString midway = qEnvironmentVariable("QV_DELETED_MIDWAY");
    const QString deleted = qEnvironmentVariable("QV_DELETED_DONE");
    bool held = false;
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVMainWindowNotifications::syncPulling, document.get(), [&](const qv::Notification&) {
            if (held)
                return;
            held = true;
            document->docstoreQueue()->async([midway, deleted] {
                QFile file(midway);
                if (file.open(QIODevice::WriteOnly))
                    file.write("midway");
                file.close();
                waitForMarkerFile(deleted, 120000);
            });
        });
    ASSERT_TRUE(waitFor([&] { return opened.has_value(); }, 240000));
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(held);
    EXPECT_FALSE(*opened);
    const QStringList messages = alerts->messages();
    ASSERT_EQ(messages.size(), 1) << messages.join(u';').toStdString();
    const AlertRequest told = alerts->requests().first();
    EXPECT_TRUE(told.messageText.contains(QStringLiteral("could not be downloaded"))) << told.messageText.toStdString();
    EXPECT_TRUE(told.informativeText.contains(QStringLiteral("no longer in iCloud"))) << told.informativeText.toStdString();
    EXPECT_FALSE(told.informativeText.contains(QStringLiteral("Enable iCloud Sync"))) << told.informativeText.toStdString();
    EXPECT_FALSE(QVDocumentController::shared().documentForURL(url));
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    drain();
    expectNothingLeftOf(*list, id);
}

// The same computer launched again: nothing of the deleted copy is listed or opened.
TEST_F(CloudDownloadDeletedPathTest, ChildRelaunchListsNothingOfIt)
{
    if (deletedChildRole() != u"launch")
        GTEST_SKIP() << "run by ACopyDeletedWhileDownloadingIsToldAndItsEntryRemoved";
    DatabasesListViewController* list = browserList();
    ASSERT_TRUE(list);
    expectNothingLeftOf(*list, qEnvironmentVariable("QV_DOWNLOAD_ID"));
}

TEST_F(CloudDownloadDeletedPathTest, ACopyDeletedWhileDownloadingIsToldAndItsEntryRemoved)
{
    if (!deletedChildRole().isEmpty())
        GTEST_SKIP() << "the child processes run only their own part";
    qvtest::TempDir cloud, downloaderHome, newHome, scratch;
    qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("QV_CLOUD_FOLDER"); });

    // This computer: the sample with some thousands of records more, synced to the cloud.
    openSample();
    ASSERT_TRUE(document);
    const QString id = document->documentID();
    const auto db = document->couchDatabase();
    QString form;
    for (const auto& row : db->allDocuments())
        if (row.documentID.startsWith(QLatin1String("frm-")))
            form = row.documentID;
    ASSERT_FALSE(form.isEmpty());
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < kDeletedRecords; ++i) {
            QVError error;
            const QString record = QStringLiteral("rec-%1").arg(i, 32, 10, QLatin1Char('0'));
            if (!db->document(record)->putProperties(
                    {{QStringLiteral("type"), form}, {QStringLiteral("values"), QVariantMap{{QStringLiteral("n"), i}}}},
                    &error))
                return false;
        }
        return true;
    }));
    qint64 uploaded = 0;
    for (const auto& row : db->allDocuments())
        uploaded += row.documentID.startsWith(u'_') ? 0 : 1;
    qv::ApplicationDefaults::standardUserDefaults().setBool(true, QStringLiteral("sync-enabled") + id);
    document->documentDefaults()->setObject(QStringLiteral("cloudkit"), QStringLiteral("sync-provider") + id);
    const auto forget = qScopeGuard(
        [id] { qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + id); });
    std::optional<bool> enabled;
    document->setupCloudKitManagerCompletionHandler([&](bool ok, const QVError&) { enabled = ok; });
    ASSERT_TRUE(waitFor([&] { return enabled.has_value(); }, 30000));
    ASSERT_TRUE(*enabled);
    document->startSync();
    auto observer = qv::LocalCloudService::make(cloud.path(), QStringLiteral("observer"));
    const auto inCloud = [&] {
        qv::CloudError error;
        return observer->queryRecords(id, CloudKitManager::docRecordType, &error).size();
    };
    const auto listed = [&] {
        qv::CloudError error;
        return observer->queryRecords(QStringLiteral("Documents"), QStringLiteral("QVDocument"), &error).size();
    };
    ASSERT_TRUE(waitFor([&] { return inCloud() >= uploaded && listed() == 1; }, 400000))
        << inCloud() << " of " << uploaded;

    // Another computer downloads it; once it has begun, this one deletes the cloud copy, as
    // Delete from iCloud in its Sync settings does.
    const QString midway = scratch.filePath(QStringLiteral("midway"));
    const QString deleted = scratch.filePath(QStringLiteral("deleted"));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("QV_TEST_HOME"), downloaderHome.path());
    extra.insert(QStringLiteral("QV_CLOUD_FOLDER"), cloud.path());
    extra.insert(QStringLiteral("QV_DOWNLOAD_ID"), id);
    extra.insert(QStringLiteral("QV_DELETED_MIDWAY"), midway);
    extra.insert(QStringLiteral("QV_DELETED_DONE"), deleted);
    auto downloading = startChild(QStringLiteral("download"), "ChildDownloadsWhileTheCopyIsDeleted", extra);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(midway) || downloading->state() == QProcess::NotRunning; },
                        240000));
    ASSERT_TRUE(QFileInfo::exists(midway)) << downloading->readAll().toStdString();
    // The completion comes on the cloud service's queue.
    auto deletion = std::make_shared<std::promise<QVError>>();
    std::future<QVError> deletionDone = deletion->get_future();
    document->deleteFromCloudKitWithCompletionHandler([deletion](const QVError& error) { deletion->set_value(error); });
    ASSERT_TRUE(waitFor([&] { return deletionDone.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        30000));
    const QVError deletionError = deletionDone.get();
    ASSERT_FALSE(deletionError.isSet()) << deletionError.message().toStdString();
    QFile done(deleted);
    ASSERT_TRUE(done.open(QIODevice::WriteOnly));
    done.close();
    ASSERT_TRUE(downloading->waitForFinished(300000));
    const QByteArray downloadOutput = downloading->readAll();
    EXPECT_EQ(downloading->exitCode(), 0) << downloadOutput.toStdString();

    auto launch = startChild(QStringLiteral("launch"), "ChildRelaunchListsNothingOfIt", extra);
    ASSERT_TRUE(launch->waitForFinished(120000));
    EXPECT_EQ(launch->exitCode(), 0) << launch->readAll().toStdString();

    extra.insert(QStringLiteral("QV_TEST_HOME"), newHome.path());
    auto fresh = startChild(QStringLiteral("launch"), "ChildRelaunchListsNothingOfIt", extra);
    ASSERT_TRUE(fresh->waitForFinished(120000));
    EXPECT_EQ(fresh->exitCode(), 0) << fresh->readAll().toStdString();
}
