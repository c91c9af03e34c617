// Opening from the browser a cloud-synced document whose store has not arrived on this
// computer: it shows only once its first sync has brought the store; Cancel and a failed sync
// leave the package as it was.
#include "AppFixture.h"
#include "DarkPalette.h"

#include "base/ProgressPanelWindowController.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "browser/DatabasesListViewController.h"
#include "cloud/LocalCloudService.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "mainwindow/MainWindowController.h"
#include "base/QVWindow.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <optional>

namespace {

class BrowserCloudDownloadTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
        // As the application wires it: a document sets up its sync when its store opens.
        savedHooks = QVDatabaseDocument::hooks();
        QVDatabaseDocument::Hooks hooks = savedHooks;
        hooks.setupSync = [](QVDatabaseDocument& document) { document.setupSync(); };
        hooks.stopSync = [](QVDatabaseDocument& document) { document.stopCloudKitSync(); };
        QVDatabaseDocument::setHooks(std::move(hooks));
    }

    void TearDown() override
    {
        QVDocumentController::shared().closeAllDocuments();
        drainEvents();
        qunsetenv("QV_CLOUD_FOLDER");
        QVDatabaseDocument::setHooks(savedHooks);
        if (!id.isEmpty())
            qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + id);
        AppFixture::TearDown();
    }

    // A package made on another device and listed in the documents zone: here only its
    // settings, synced by the cloud, with no store yet.
    QUrl makeCloudOnlyPackage(const QString& name)
    {
        const QUrl url = QUrl::fromLocalFile(docsPath(name + QStringLiteral(".quorvel")));
        auto document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, {});
        id = document->documentID();
        document->close();
        drainEvents();
        const QString plist = QDir(url.toLocalFile()).filePath(QStringLiteral("DocumentProperties.plist"));
        QVariantMap settings = qv::PropertyList::readFile(plist).toMap();
        settings.insert(QStringLiteral("sync-provider") + id, QStringLiteral("cloudkit"));
        EXPECT_TRUE(qv::PropertyList::writeFile(plist, settings, qv::PropertyList::Format::Xml));
        QDir(storePath(url)).removeRecursively();
        qv::ApplicationDefaults::standardUserDefaults().setBool(true, QStringLiteral("sync-enabled") + id);

        auto other = qv::LocalCloudService::make(cloud.path(), QStringLiteral("other-device"));
        qv::CloudRecord record(QStringLiteral("QVDocument"), id, QStringLiteral("Documents"));
        record.setObject(QStringLiteral("name"), QFileInfo(url.toLocalFile()).fileName());
        record.setAsset(QStringLiteral("plist"), plist);
        qv::CloudError error;
        other->saveRecordZone(id, &error); // its own zone, made before it is listed
        other->saveRecordZone(QStringLiteral("Documents"), &error);
        other->modifyRecords(QStringLiteral("Documents"), {record}, {}, qv::CloudSavePolicy::AllKeys, true, {},
                             &error);
        EXPECT_FALSE(error.isSet()) << error.message().toStdString();
        return url;
    }

    QString storePath(const QUrl& package) const
    {
        return QDir(package.toLocalFile()).filePath(id + QStringLiteral(".docstore"));
    }

    qvtest::TempDir cloud;
    QString id;
    QVDatabaseDocument::Hooks savedHooks;
};

TEST_F(BrowserCloudDownloadTest, ADocumentWithoutItsStoreShowsOnlyOnceItsFirstSyncHasBroughtIt)
{
    const QUrl url = makeCloudOnlyPackage(QStringLiteral("Away"));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();
    bool listed = false;
    QObject::connect(&list, &DatabasesListViewController::cloudDocumentsListed, [&] { listed = true; });
    qv::NotificationCenter::defaultCenter().post(QVAppNotifications::syncDocumentsUpdated);
    ASSERT_TRUE(waitFor([&] { return listed; }, 10000));
    ASSERT_TRUE(list.awaitsCloudStore(url));

    std::optional<bool> outcome;
    QObject::connect(&list, &DatabasesListViewController::cloudDocumentOpened, [&](bool opened) { outcome = opened; });
    // Never asks for the window itself: asking would make it load, and with it the store,
    // which the download must not wait for.
    const auto openedWindow = [&]() -> QWidget* {
        const auto document = QVDocumentController::shared().documentForURL(url);
        auto* window = document ? qobject_cast<MainWindowController*>(document->mainWindowController()) : nullptr;
        return window && window->isWindowLoaded() && window->window()->isVisible() ? window->window()
                                                                                   : nullptr;
    };

    struct Case
    {
        const char* name;
        bool account;      // the cloud service answers
        bool cancel;       // the user cancels the sheet at once
        bool opens;
        QString alert;     // the message shown, if any
        QString folder;    // without an account: the shared folder chosen (missing), if any
        QString why;       // in the alert's text
    };
    const QString missing = cloud.filePath(QStringLiteral("unmounted"));
    const QString notHere = QStringLiteral("“Away” could not be downloaded from iCloud.");
    const Case cases[] = {
        {"cancelled", true, true, false, QString(), QString(), QString()},
        {"no cloud account", false, false, false, notHere, QString(), QStringLiteral("Sign in to iCloud")},
        {"shared folder missing", false, false, false, notHere, missing, QDir::toNativeSeparators(missing)},
        {"downloaded", true, false, true, QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcome.reset();
        alerts->clear();
        if (c.account)
            qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
        else if (!c.folder.isEmpty())
            qputenv("QV_CLOUD_FOLDER", c.folder.toUtf8());
        else
            qunsetenv("QV_CLOUD_FOLDER");
        list.selectRow(int(list.files().indexOf(url)));
        list.openDatabase();
        if (!c.account) {
            // Refused at once, with nothing opened or made.
            ASSERT_TRUE(outcome.has_value());
            EXPECT_FALSE(*outcome);
            EXPECT_FALSE(list.isDownloading());
            EXPECT_FALSE(QVDocumentController::shared().documentForURL(url));
            EXPECT_FALSE(QFileInfo(storePath(url)).exists());
            EXPECT_EQ(alerts->messages(), QStringList{c.alert});
            const QString text = alerts->requests().isEmpty() ? QString() : alerts->requests().first().informativeText;
            EXPECT_TRUE(text.contains(c.why)) << text.toStdString();
            EXPECT_EQ(text.contains(QStringLiteral("Sign in")), c.folder.isEmpty()) << text.toStdString();
            continue;
        }
        ASSERT_TRUE(list.isDownloading()) << alerts->messages().join("; ").toStdString() << (outcome ? int(*outcome) : -1);
        EXPECT_TRUE(list.downloadSheet()->cancelButton()->isVisible());
        EXPECT_FALSE(openedWindow()) << "nothing shows before the store has arrived";
        if (c.cancel) {
            saveLightAndDarkScreenshots(list.downloadSheet()->window(), QStringLiteral("browser-cloud-download-sheet"));
            list.downloadSheet()->cancelProgress();
        }
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 20000));
        drainEvents();
        EXPECT_EQ(*outcome, c.opens);
        EXPECT_FALSE(list.isDownloading());
        EXPECT_EQ(bool(openedWindow()), c.opens);
        EXPECT_EQ(QFileInfo(storePath(url)).isDir(), c.opens) << "a failed attempt leaves no store behind";
        EXPECT_EQ(list.awaitsCloudStore(url), !c.opens);
        if (c.alert.isEmpty())
            EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join("; ").toStdString();
        else
            EXPECT_EQ(alerts->messages(), QStringList{c.alert});
    }
}

} // namespace

// The shared folder chosen while the browser shows its list (no folder before): the other
// computer's documents are listed at once, without waiting for a change in the cloud or a
// restart.
TEST_F(BrowserCloudDownloadTest, ChoosingTheCloudFolderListsItsDocumentsAtOnce)
{
    const QUrl url = makeCloudOnlyPackage(QStringLiteral("Elsewhere"));
    qunsetenv("QV_CLOUD_FOLDER");
    auto& appDefaults = qv::ApplicationDefaults::standardUserDefaults();
    appDefaults.removeObjectForKey(qv::LocalCloudService::folderDefaultsKey);
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();
    drainEvents();
    EXPECT_FALSE(list.awaitsCloudStore(url));

    appDefaults.setObject(cloud.path(), qv::LocalCloudService::folderDefaultsKey);
    qv::NotificationCenter::defaultCenter().post(QVAppNotifications::cloudFolderChanged);
    EXPECT_TRUE(waitFor([&] { return list.awaitsCloudStore(url); }, 10000));
    appDefaults.removeObjectForKey(qv::LocalCloudService::folderDefaultsKey);
}
