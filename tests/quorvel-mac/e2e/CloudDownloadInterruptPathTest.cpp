// A document downloaded from the cloud folder, the program killed (SIGKILL) half way, then
// launched again: the browser lists the copy as still downloading, and opening it goes on with
// the download until the copy is whole, never showing the part that had arrived. The upload
// runs in this process; the killed download and the next launch are two more processes of
// this program sharing one home of their own (another computer).
#include "ShippedAppFixture.h"

#include "base/QVAppNotifications.h"
#include "base/MainWindowNotifications.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListModel.h"
#include "browser/DatabasesListViewController.h"
#include "cloud/LocalCloudService.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/NotificationCenter.h"
#include "sync/CloudKitManager.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtWidgets/QListView>

#include <optional>
#include <signal.h>

namespace {

// Splits one program into three roles. Empty or unset is the parent, which uploads and starts the
// others; "download" and "launch" are its two children. Each test checks the role first and skips
// when it is not its own, so a plain run does the children's work only through the parent.
const char* const kRoleVariable = "QV_DOWNLOAD_CHILD_ROLE";
// Used three ways that must agree: the records the parent adds, the half (1500) at which the
// download is held, and the least number of identifiers the last child accepts.
constexpr int kRecords = 3000;

QString childRole()
{
    return qEnvironmentVariable(kRoleVariable);
}

// The identifiers the upload sent, one a line.
QStringList expectedIDs()
{
    QFile file(qEnvironmentVariable("QV_DOWNLOAD_IDS"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList storedIDs(docstore::Database& db)
{
    QStringList ids;
    for (const auto& row : db.allDocuments())
        ids << row.documentID;
    return ids;
}

} // namespace

class CloudDownloadInterruptPathTest : public ShippedAppFixture
{
protected:
    // Runs this same executable, filtered to one test. Later inserts win, so `extra` overrides
    // what was inherited from this process. A child that fails to start is recorded as a failure
    // but still returned.
    std::unique_ptr<QProcess> startChild(const QString& role, const char* test, const QProcessEnvironment& extra)
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRoleVariable), role);
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        child->setProcessEnvironment(environment);
        // Both output streams arrive through readAll(), so the parent can print the child's
        // failures in its own message.
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=CloudDownloadInterruptPathTest.%1").arg(QLatin1String(test))});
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
        // Connected before the notification is posted, so a listing that finishes at once is not
        // missed.
        auto connection = QObject::connect(list, &DatabasesListViewController::cloudDocumentsListed, [&] { listed = true; });
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::syncDocumentsUpdated);
        EXPECT_TRUE(waitFor([&] { return listed; }, 30000));
        // The lambda refers to the local `listed`, so the connection must not outlive this call,
        // while the list does.
        QObject::disconnect(connection);
        return list;
    }

    // The package of the document `id` in the browser's list.
    static QUrl packageOf(DatabasesListViewController& list, const QString& id)
    {
        // Matches on the identifier kept in the package's settings, not on the file name. Packages
        // whose settings cannot be read are passed over, and no match gives an empty URL, which
        // callers assert against.
        for (const QUrl& url : list.files())
            if (const auto settings = Utilities::propertiesForFileAtURL(url);
                settings && settings->value(QStringLiteral("QVDocID")).toString() == id)
                return url;
        return {};
    }
};

// The killed run: opens the listed document, which starts its download, and holds the main
// thread once a good part has been received.
TEST_F(CloudDownloadInterruptPathTest, ChildDownloadsUntilKilled)
{
    if (childRole() != u"download")
        GTEST_SKIP() << "run by ADownloadKilledHalfWayIsShownAsDownloadingAndFinishesWhole";
    DatabasesListViewController* list = browserList();
    ASSERT_TRUE(list);
    const QUrl url = packageOf(*list, qEnvironmentVariable("QV_DOWNLOAD_ID"));
    ASSERT_FALSE(url.isEmpty());
    ASSERT_TRUE(list->awaitsCloudStore(url));
    list->selectRow(int(list->files().indexOf(url)));
    list->openDatabase();
    // The document is already registered while its download runs; the observer below needs it to
    // hear this document's progress only.
    const auto document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document);
    ASSERT_TRUE(list->isDownloading());
    const QString marker = qEnvironmentVariable("QV_DOWNLOAD_MARKER");
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVMainWindowNotifications::syncPulling, document.get(), [marker](const qv::Notification& note) {
            // A missing count reads as 0 and is ignored. With 3000 records, 1499 still returns and
            // 1500 goes on.
            if (note.userInfo.value(QStringLiteral("completedCount")).toLongLong() < kRecords / 2)
                return;
            // The parent looks only for the file's existence, so it must not be created before the
            // half has arrived.
            QFile file(marker);
            if (file.open(QIODevice::WriteOnly))
                file.write("half");
            file.close();
            // Never returns: going back would let the download run on, perhaps to its end, before
            // the signal comes.
            for (;;)
                QThread::sleep(1);
        });
    // The condition is never true, so this only gives the download time to reach the half; getting
    // past it means the kill never came.
    waitFor([] { return false; }, 120000);
    FAIL() << "the download ended before it was killed";
}

// The next launch: the copy is listed as downloading; opening it finishes the download.
TEST_F(CloudDownloadInterruptPathTest, ChildLaunchFinishesTheDownload)
{
    if (childRole() != u"launch")
        GTEST_SKIP() << "run by ADownloadKilledHalfWayIsShownAsDownloadingAndFinishesWhole";
    const QString id = qEnvironmentVariable("QV_DOWNLOAD_ID");
    DatabasesListViewController* list = browserList();
    ASSERT_TRUE(list);
    const QUrl url = packageOf(*list, id);
    ASSERT_FALSE(url.isEmpty());
    // Proves the killed run left something behind. Without it this test could pass on an ordinary
    // first download.
    EXPECT_TRUE(QFileInfo(QDir(url.toLocalFile()).filePath(id + QStringLiteral(".docstore"))).isDir())
        << "the part that arrived is here";
    // The store's folder exists by now, yet the copy must still count as awaiting it: presence
    // alone does not mean whole.
    EXPECT_TRUE(list->awaitsCloudStore(url));
    auto* table = list->view()->findChild<QListView*>();
    ASSERT_TRUE(table);
    const int row = int(list->files().indexOf(url));
    EXPECT_TRUE(table->model()->index(row, 0).data(DatabasesListModel::CloudDownloadRole).toBool())
        << "shown with the download mark";

    // Empty until the signal comes, which tells "not finished yet" from "finished and failed".
    std::optional<bool> opened;
    QObject::connect(list, &DatabasesListViewController::cloudDocumentOpened, [&](bool ok) { opened = ok; });
    list->selectRow(row);
    list->openDatabase();
    EXPECT_TRUE(list->isDownloading()) << "not shown before it is whole";
    ASSERT_TRUE(waitFor([&] { return opened.has_value(); }, 120000));
    ASSERT_TRUE(*opened);
    const auto document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document);
    const QStringList have = storedIDs(*document->couchDatabase());
    const QStringList expected = expectedIDs();
    // An unreadable identifier file gives an empty list, and the loop below would then find
    // nothing missing; this check stops that.
    ASSERT_EQ(expected.size() >= kRecords, true);
    int missing = 0;
    for (const QString& doc : expected)
        missing += have.contains(doc) ? 0 : 1;
    EXPECT_EQ(missing, 0) << "of " << expected.size();
    EXPECT_FALSE(list->awaitsCloudStore(url));
    EXPECT_FALSE(CloudKitManager::isDownloadIncomplete(id));
}

TEST_F(CloudDownloadInterruptPathTest, ADownloadKilledHalfWayIsShownAsDownloadingAndFinishesWhole)
{
    if (!childRole().isEmpty())
        GTEST_SKIP() << "the child processes run only their own part";
    // Declared first so they are destroyed last: on an early return the child processes end before
    // their folders are removed.
    qvtest::TempDir cloud, otherHome, scratch;
    qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("QV_CLOUD_FOLDER"); });

    // This computer: the sample with a few thousand records more, synced to the cloud.
    openSample();
    ASSERT_TRUE(document);
    const QString id = document->documentID();
    const auto db = document->couchDatabase();
    QString form;
    // Any form will do as the type of the new records; the last one found is taken.
    for (const QString& doc : storedIDs(*db))
        if (doc.startsWith(QLatin1String("frm-")))
            form = doc;
    ASSERT_FALSE(form.isEmpty());
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < kRecords; ++i) {
            QVError error;
            // Pads the number to 32 digits, so 7 becomes "rec-" with 31 zeros and a 7; each record
            // gets its own identifier.
            const QString record = QStringLiteral("rec-%1").arg(i, 32, 10, QLatin1Char('0'));
            if (!db->document(record)->putProperties(
                    {{QStringLiteral("type"), form},
                     {QStringLiteral("values"), QVariantMap{{QStringLiteral("n"), i}}}},
                    &error))
                return false;
        }
        return true;
    }));
    QStringList uploaded;
    // Identifiers starting with an underscore are left out of both the count awaited in the cloud
    // and the list the child checks.
    for (const QString& doc : storedIDs(*db))
        if (!doc.startsWith(u'_'))
            uploaded << doc;
    qv::ApplicationDefaults::standardUserDefaults().setBool(true, QStringLiteral("sync-enabled") + id);
    document->documentDefaults()->setObject(QStringLiteral("cloudkit"), QStringLiteral("sync-provider") + id);
    std::optional<bool> enabled;
    document->setupCloudKitManagerCompletionHandler([&](bool ok, const QVError&) { enabled = ok; });
    ASSERT_TRUE(waitFor([&] { return enabled.has_value(); }, 30000));
    ASSERT_TRUE(*enabled);
    document->startSync();
    // A separate client on the same folder, so the counts below show what reached the cloud, not
    // what the document believes it sent.
    auto observer = qv::LocalCloudService::make(cloud.path(), QStringLiteral("observer"));
    const auto inCloud = [&] {
        qv::CloudError error;
        return observer->queryRecords(id, CloudKitManager::docRecordType, &error).size();
    };
    const auto listed = [&] {
        qv::CloudError error;
        return observer->queryRecords(QStringLiteral("Documents"), QStringLiteral("QVDocument"), &error).size();
    };
    // The listing entry matters as much as the records: the child finds the document through the
    // browser's list.
    ASSERT_TRUE(waitFor([&] { return inCloud() >= uploaded.size() && listed() == 1; }, 240000))
        << inCloud() << " of " << uploaded.size();
    QVDocumentController::shared().closeAllDocuments();
    drain();
    QFile idsFile(scratch.filePath(QStringLiteral("ids.txt")));
    ASSERT_TRUE(idsFile.open(QIODevice::WriteOnly));
    idsFile.write(uploaded.join(u'\n').toUtf8());
    idsFile.close();

    // Another computer: downloads, killed half way, then launched again.
    const QString marker = scratch.filePath(QStringLiteral("half-way"));
    QProcessEnvironment extra;
    // Both children get this same home, which is how the second launch meets the first one's
    // partial copy.
    extra.insert(QStringLiteral("QV_TEST_HOME"), otherHome.path());
    extra.insert(QStringLiteral("QV_CLOUD_FOLDER"), cloud.path());
    extra.insert(QStringLiteral("QV_DOWNLOAD_ID"), id);
    extra.insert(QStringLiteral("QV_DOWNLOAD_IDS"), idsFile.fileName());
    extra.insert(QStringLiteral("QV_DOWNLOAD_MARKER"), marker);
    auto downloading = startChild(QStringLiteral("download"), "ChildDownloadsUntilKilled", extra);
    // Also stops when the child ends early, so its output is reported at once instead of after
    // four minutes.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marker) || downloading->state() == QProcess::NotRunning; },
                        240000));
    ASSERT_TRUE(QFileInfo::exists(marker)) << downloading->readAll().toStdString();
    ASSERT_EQ(::kill(pid_t(downloading->processId()), SIGKILL), 0);
    // The killed process must be gone before the next one opens the same home.
    ASSERT_TRUE(downloading->waitForFinished(10000));

    auto launch = startChild(QStringLiteral("launch"), "ChildLaunchFinishesTheDownload", extra);
    // Longer than the child's own waits (30 s to list, 120 s to open), so its own failure message
    // comes first.
    ASSERT_TRUE(launch->waitForFinished(300000));
    const QByteArray output = launch->readAll();
    EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit);
    // A failed check in the child gives a nonzero exit code, which is how its result reaches this
    // test.
    EXPECT_EQ(launch->exitCode(), 0) << output.toStdString();
    qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + id);
}
