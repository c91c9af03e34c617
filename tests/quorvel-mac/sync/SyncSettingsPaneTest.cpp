// The Sync pane: what it shows for each stored state, sign-in and sign-out against a real
// CouchDB-protocol server, the iCloud button and deletion, and the settings it leaves behind.
#include "../app/DocumentFixture.h"
#include "DarkPalette.h"
#include "PeerServer.h"

#include "base/MainWindowNotifications.h"
#include "foundation/NotificationCenter.h"
#include "base/QVAppNotifications.h"
#include "cloud/LocalCloudService.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/Scheduler.h"
#include "net/ServiceDiscovery.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitDocManager.h"
#include "sync/CloudKitManager.h"
#include "sync/CloudantManager.h"
#include "sync/SelectedSyncDocsViewController.h"
#include "sync/SyncSettingsViewController.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QTemporaryDir>

#include <future>
#include <optional>

namespace {

class SyncSettingsPaneTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        qv::ServiceDiscovery::setDefaultDiscovery(qv::ServiceDiscovery::makeMemory());
        qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
        id = document->documentID();
    }

    void TearDown() override
    {
        pane.reset();
        if (document)
            document->close();
        drainEvents();
        qunsetenv("QV_CLOUD_FOLDER");
        qv::ServiceDiscovery::setDefaultDiscovery(nullptr);
        qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + id);
        for (const char* account : {"cloudant-user", "cloudant-password", "cloudant-server", "cloudant-share-user",
                                    "cloudant-share-server", "couchdb-user", "couchdb-password", "couchdb-server"})
            QVKeychainUtils::removePasswordForService(id, QString::fromLatin1(account));
        DocumentFixture::TearDown();
    }

    SyncSettingsViewController& open()
    {
        pane = std::make_unique<SyncSettingsViewController>();
        pane->setDatabaseDocument(document);
        pane->view()->resize(640, 400);
        // The account check answers on the main queue.
        EXPECT_TRUE(waitFor([&] { return pane->accountStatusKnown(); }, 5000));
        drainEvents();
        return *pane;
    }
    void setSync(bool on, const QString& provider)
    {
        qv::ApplicationDefaults::standardUserDefaults().setBool(on, QStringLiteral("sync-enabled") + id);
        if (provider.isNull())
            defaults()->removeObjectForKey(QStringLiteral("sync-provider") + id);
        else
            defaults()->setObject(provider, QStringLiteral("sync-provider") + id);
    }
    bool syncOn() const
    {
        return qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("sync-enabled") + id);
    }
    QVariant provider() { return defaults()->objectForKey(QStringLiteral("sync-provider") + id); }
    std::shared_ptr<QVUserDefaults> defaults() { return document->documentDefaults(); }
    QString keychain(const char* account) const
    {
        return QVKeychainUtils::passwordForService(id, QString::fromLatin1(account));
    }
    QList<bool> rowsAvailable() const
    {
        QList<bool> rows;
        for (int row = 0; row < 4; ++row)
            rows << pane->serviceEnabledForRow(row);
        return rows;
    }

    // Another computer sharing the cloud folder: makes in `docs` a package for each document
    // the cloud's list names, and fills this document's by cloud sync. Every document
    // identifier it then holds; nothing when the list does not name this document.
    // `uploadedBefore`: whether its copy showed a last upload date before its first sync.
    std::optional<QStringList> downloadOn(const std::shared_ptr<qv::LocalCloudService>& computer,
                                          bool* uploadedBefore = nullptr)
    {
        auto docs = std::make_shared<QTemporaryDir>();
        QTemporaryDir caches;
        auto listing = std::make_shared<CloudKitDocManager>(computer, docs->path());
        std::promise<QList<qv::CloudRecord>> listed;
        listing->handleDocumentsSyncedWithCompletionHandler(
            [&](const QList<qv::CloudRecord>& records, const QVError&) { listed.set_value(records); });
        listed.get_future().get();
        const QStringList packages = QDir(docs->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (packages.isEmpty())
            return std::nullopt;
        EXPECT_EQ(packages.size(), 1);
        auto downloaded = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(docs->filePath(packages.first())));
        EXPECT_TRUE(downloaded);
        if (!downloaded)
            return QStringList();
        downloaded->startupDatabase();
        EXPECT_EQ(downloaded->documentID(), id);
        if (uploadedBefore)
            *uploadedBefore = downloaded->documentDefaults()->objectForKey(BTCloudKitSync::lastSyncUploadDateKey).isValid();
        bool configured = false, enabled = false, synced = false;
        auto manager = CloudKitManager::initWithDocument(downloaded, computer,
                                                         [&](bool ok, const QVError&) { configured = ok; });
        manager->cloudKitSync()->setCachesRoot(caches.path());
        EXPECT_TRUE(waitFor([&] { return configured; }, 15000));
        manager->enableSync(true, [&](bool ok, const QVError&) { enabled = ok; });
        EXPECT_TRUE(waitFor([&] { return enabled; }, 15000));
        qv::NotificationCenter::defaultCenter().addObserver(
            this, QVMainWindowNotifications::syncComplete, downloaded.get(), [&](const qv::Notification&) { synced = true; });
        manager->startSync();
        EXPECT_TRUE(waitFor([&] { return synced; }, 20000));
        qv::NotificationCenter::defaultCenter().removeObserver(this);
        QStringList got;
        for (const auto& row : downloaded->couchDatabase()->allDocuments())
            got << row.documentID;
        got.sort();
        manager->stopSyncOperations();
        manager.reset();
        downloaded->close();
        drainEvents();
        qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(CloudKitDocManager::systemFieldsKeyPrefix + id);
        return got;
    }

    // One Sync Now with the CouchDB server, waited for until both replications have ended.
    bool syncNow()
    {
        const auto idle = [&] {
            const auto manager = document->cloudantManager();
            return manager && manager->pullReplicator() &&
                   !manager->pushReplicator()->isRunning() && !manager->pullReplicator()->isRunning();
        };
        document->startSync();
        // A run starts on the event loop; wait for it to begin and end.
        drainEvents();
        return waitFor(idle, 15000);
    }

    QTemporaryDir cloud;
    bool cloudAvailable = true;
    QString id;
    std::unique_ptr<SyncSettingsViewController> pane;
};

} // namespace

TEST_F(SyncSettingsPaneTest, OpensOnTheStoredStateWithTheRowsItAllows)
{
    struct Case
    {
        const char* name;
        bool on;
        QString provider;
        qint64 storedService;
        int row;
        QString providerAfter;
        QList<bool> rows;
    };
    const QList<Case> cases = {
        {"no provider: iCloud shown, nothing stored", false, QString(), 2, 0, QString(), {true, true, true, true}},
        {"a service number out of range counts as 0", true, QStringLiteral("nearby"), 7, 0, QStringLiteral("nearby"), {true, true, true, true}},
        {"after a failed sign-in the pane opens on iCloud", false, QStringLiteral("cloudant"), 0, 0, QStringLiteral("cloudant"), {true, true, true, true}},
        {"cloud sync on blocks every other row", true, QStringLiteral("cloudkit"), 0, 0, QStringLiteral("cloudkit"), {true, false, false, false}},
        {"Cloudant on blocks CouchDB", true, QStringLiteral("cloudant"), 0, 2, QStringLiteral("cloudant"), {true, true, true, false}},
        {"CouchDB on blocks Cloudant", true, QStringLiteral("couchdb"), 0, 3, QStringLiteral("couchdb"), {true, true, false, true}},
        {"nearby opens on Nearby", false, QStringLiteral("nearby"), 0, 1, QStringLiteral("nearby"), {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSync(c.on, c.provider);
        defaults()->setInteger(c.storedService, SyncSettingsViewController::selectedServiceKey);
        open();
        EXPECT_EQ(pane->syncServicesTable()->currentRow(), c.row);
        EXPECT_EQ(pane->syncSettingsTabs()->currentIndex(), c.row);
        // Opening the pane stores nothing: neither a provider nor the row it starts on.
        EXPECT_EQ(provider().toString(), c.providerAfter);
        EXPECT_EQ(defaults()->integerForKey(SyncSettingsViewController::selectedServiceKey), c.storedService);
        EXPECT_EQ(rowsAvailable(), c.rows);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(bool(pane->syncServicesTable()->item(row)->flags() & Qt::ItemIsSelectable), c.rows.at(row));
    }
    // No row selected: the CouchDB page, stored as the service last shown.
    pane->syncServicesTable()->clearSelection();
    EXPECT_EQ(pane->syncSettingsTabs()->currentIndex(), 3);
    EXPECT_EQ(defaults()->integerForKey(SyncSettingsViewController::selectedServiceKey), 3);
}

TEST_F(SyncSettingsPaneTest, CloudantAccountURLComesOnlyFromAValidHostLabel)
{
    open();
    struct Case
    {
        QString user, url;
    };
    const QList<Case> cases = {
        {QStringLiteral("Alice"), QStringLiteral("https://alice.cloudant.com")},
        {QStringLiteral("team-42"), QStringLiteral("https://team-42.cloudant.com")},
        {QStringLiteral("x/evil.example#"), QString()},
        {QStringLiteral("a@evil.example"), QString()},
        {QStringLiteral("-dash"), QString()},
        {QString(64, QLatin1Char('a')), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        pane->setFieldText(pane->usernameField(), c.user);
        EXPECT_EQ(pane->cloudantServer(), c.url) << c.user.toStdString();
        EXPECT_EQ(pane->serverURLField()->text(), c.url);
    }
    pane->setFieldText(pane->shareUsernameField(), QStringLiteral("Shared"));
    EXPECT_EQ(pane->cloudantShareServer(), QStringLiteral("https://shared.cloudant.com"));
}

TEST_F(SyncSettingsPaneTest, SignInWithAnEmptyFieldSendsNothingAndSwitchesSyncOff)
{
    qv::ManualScheduler clock;
    qv::SchedulerOverride override(clock);
    setSync(false, QStringLiteral("couchdb"));
    open();
    pane->setFieldText(pane->couchDBServerURLField(), QStringLiteral("http://127.0.0.1:1"));
    pane->setFieldText(pane->couchDBUsernameField(), QStringLiteral("ann"));
    pane->setFieldText(pane->couchDBPasswordField(), QString());
    pane->couchLoginButton()->setText(QStringLiteral("Sign Out"));
    pane->enableCouchDBSync();
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Error Signing In")});
    EXPECT_FALSE(syncOn());
    EXPECT_FALSE(provider().isValid());
    EXPECT_TRUE(keychain("couchdb-user").isNull()) << "nothing stored";
    EXPECT_EQ(pane->couchLoginButton()->text(), QStringLiteral("Sign Out"));
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(pane->couchLoginButton()->text(), QStringLiteral("Sign In"));
}

TEST_F(SyncSettingsPaneTest, SignsInToARealServerAndOutAgain)
{
    qvtest::PeerServer server;
    QString why;
    ASSERT_TRUE(server.start(qvtest::PeerServer::FaultPeer, &why)) << why.toStdString();
    ASSERT_TRUE(server.addAdmin(QStringLiteral("ann"), QStringLiteral("secret")));
    open();
    pane->syncServicesTable()->setCurrentRow(3);
    pane->setFieldText(pane->couchDBServerURLField(), server.url().toString());
    pane->setFieldText(pane->couchDBUsernameField(), QStringLiteral("ann"));

    // A wrong password: refused, said so, sync stays off, the provider names the service tried.
    pane->setFieldText(pane->couchDBPasswordField(), QStringLiteral("wrong"));
    pane->enableCouchDBSync();
    ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 15000));
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Sign in Failed"));
    EXPECT_TRUE(alerts->requests().first().informativeText.startsWith(QStringLiteral("Please check the Server URL")));
    EXPECT_FALSE(syncOn());
    EXPECT_EQ(provider(), QStringLiteral("couchdb"));
    EXPECT_EQ(keychain("couchdb-password"), QStringLiteral("wrong")) << "the keychain keeps what was typed";
    alerts->clear();

    pane->setFieldText(pane->couchDBPasswordField(), QStringLiteral("secret"));
    pane->enableCouchDBSync();
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_EQ(pane->couchLoginButton()->text(), QStringLiteral("Sign Out"));
    EXPECT_TRUE(SyncSettingsViewController::hasSignOutStyle(pane->couchLoginButton()));
    EXPECT_FALSE(pane->couchDBUsernameField()->isEnabled());
    EXPECT_TRUE(pane->couchDBServerURLField()->isReadOnly());
    EXPECT_EQ(rowsAvailable(), (QList<bool>{true, true, false, true}));
    EXPECT_TRUE(server.log().contains(QStringLiteral("PUT /") + id)) << "the database was made";
    EXPECT_EQ(keychain("couchdb-password"), QStringLiteral("secret"));
    EXPECT_EQ(QVKeychainUtils::passwordForService(id, QStringLiteral("couchdb-password")), QStringLiteral("secret"));
    EXPECT_FALSE(defaults()->objectForKey(QStringLiteral("couchdb-password")).isValid()) << "never in the settings";

    saveLightAndDarkScreenshots(pane->view(), QStringLiteral("sync-pane-couchdb-signed-in"));

    // Sync Now now replicates with the server.
    put(QStringLiteral("local-doc"), {{QStringLiteral("v"), 1}});
    document->startSync();
    ASSERT_TRUE(waitFor([&] { return server.request("GET", QLatin1Char('/') + id + QStringLiteral("/local-doc")) == 200; },
                        15000));

    // Sign out with the fields filled: sync off, credentials kept for the next time.
    pane->enableCouchDBSync();
    EXPECT_FALSE(syncOn());
    EXPECT_FALSE(provider().isValid());
    EXPECT_TRUE(document->isStoppingSync());
    EXPECT_EQ(pane->couchLoginButton()->text(), QStringLiteral("Sign In"));
    EXPECT_FALSE(SyncSettingsViewController::hasSignOutStyle(pane->couchLoginButton()));
    EXPECT_EQ(keychain("couchdb-user"), QStringLiteral("ann"));
    open();
    EXPECT_EQ(pane->couchDBUsernameField()->text(), QStringLiteral("ann"));
    EXPECT_TRUE(pane->couchDBUsernameField()->isEnabled());

    // The server signed out of keeps no mark of what it has: a deletion made now is not held
    // back from the purge for its sake.
    ASSERT_TRUE(db->document(QStringLiteral("local-doc"))->deleteDocument());
    EXPECT_EQ(db->purgeDeletedDocuments(), 1);

    // Signing in again clears the stop, so Sync Now works in this session, deletions included.
    pane->syncServicesTable()->setCurrentRow(3);
    pane->enableCouchDBSync();
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    EXPECT_FALSE(document->isStoppingSync());
    put(QStringLiteral("later-doc"), {{QStringLiteral("v"), 2}});
    document->startSync();
    const QString later = QLatin1Char('/') + id + QStringLiteral("/later-doc");
    ASSERT_TRUE(waitFor([&] { return server.request("GET", later) == 200; }, 15000));
    ASSERT_TRUE(waitFor([&] {
        const auto manager = document->cloudantManager();
        return manager && !manager->pushReplicator()->isRunning() && !manager->pullReplicator()->isRunning();
    }, 15000));
    ASSERT_TRUE(db->document(QStringLiteral("later-doc"))->deleteDocument());
    document->startSync();
    EXPECT_TRUE(waitFor([&] { return server.request("GET", later) == 404; }, 15000)) << "the deletion reached the server";
    // Done before the server stops with this test.
    EXPECT_TRUE(waitFor([&] {
        const auto manager = document->cloudantManager();
        return !manager->pushReplicator()->isRunning() && !manager->pullReplicator()->isRunning();
    }, 15000));
    document->stopCloudantSync();
}

// Signed out, a record is deleted and purged here while the server still holds it; signed in
// again, two Sync Nows leave both sides with the same records (the purged one back here), not
// one difference for good.
TEST_F(SyncSettingsPaneTest, SigningInAgainAfterAPurgeConverges)
{
    qvtest::PeerServer server;
    QString why;
    ASSERT_TRUE(server.start(qvtest::PeerServer::PouchDBServer, &why)) << why.toStdString();
    ASSERT_TRUE(server.addAdmin(QStringLiteral("ann"), QStringLiteral("secret")));
    const auto localIDs = [&] {
        QStringList ids;
        for (const auto& row : db->allDocuments())
            if (!row.documentID.startsWith(QLatin1String("_")))
                ids << row.documentID;
        ids.sort();
        return ids;
    };
    const auto serverIDs = [&] {
        QVariant answer;
        server.request("GET", QLatin1Char('/') + id + QStringLiteral("/_all_docs"), {}, &answer);
        QStringList ids;
        for (const QVariant& row : answer.toMap().value(QStringLiteral("rows")).toList())
            if (const QString docID = row.toMap().value(QStringLiteral("id")).toString(); !docID.startsWith(u'_'))
                ids << docID;
        ids.sort();
        return ids;
    };

    open();
    pane->syncServicesTable()->setCurrentRow(3);
    pane->setFieldText(pane->couchDBServerURLField(), server.url().toString());
    pane->setFieldText(pane->couchDBUsernameField(), QStringLiteral("ann"));
    pane->setFieldText(pane->couchDBPasswordField(), QStringLiteral("secret"));
    pane->enableCouchDBSync();
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    for (const char* record : {"rec-kept", "rec-purged", "rec-other"})
        put(QString::fromLatin1(record), {{QStringLiteral("v"), 1}});
    ASSERT_TRUE(syncNow());
    ASSERT_TRUE(syncNow()); // the pull's mark now past what the push sent
    ASSERT_TRUE(serverIDs().contains(QStringLiteral("rec-purged")));

    pane->enableCouchDBSync(); // Sign Out
    ASSERT_FALSE(syncOn());
    ASSERT_TRUE(db->document(QStringLiteral("rec-purged"))->deleteDocument());
    ASSERT_EQ(db->purgeDeletedDocuments(), 1);

    pane->enableCouchDBSync(); // Sign In
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    ASSERT_TRUE(syncNow());
    ASSERT_TRUE(syncNow());
    EXPECT_EQ(localIDs().join(u' ').toStdString(), serverIDs().join(u' ').toStdString());
    EXPECT_TRUE(localIDs().contains(QStringLiteral("rec-purged"))) << "the server's copy came back";
    document->stopCloudantSync(); // before the server stops with this test
}

// The server's password changed after signing in: Sync Now says the server refused the account
// (in the sync status, not silently), so does the sign-in at the next opening, and the pane
// offers Sign In again with the reason instead of a Sign Out that does nothing.
TEST_F(SyncSettingsPaneTest, APasswordChangedOnTheServerIsToldAndSignInIsOfferedAgain)
{
    // When the refusal reaches a request while the replication is being stopped, Qt's reply
    // notes that its error came twice; what the user is told is checked below.
    const qvtest::ExpectWarning twice(QStringLiteral("this method must only be called once"));
    qvtest::PeerServer server;
    QString why;
    ASSERT_TRUE(server.start(qvtest::PeerServer::FaultPeer, &why)) << why.toStdString();
    ASSERT_TRUE(server.addAdmin(QStringLiteral("root"), QStringLiteral("root-pw")));
    ASSERT_TRUE(server.addAdmin(QStringLiteral("ann"), QStringLiteral("secret")));
    QStringList failures;
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVMainWindowNotifications::syncFailed, document.get(), [&](const qv::Notification& note) {
            failures << note.userInfo.value(QStringLiteral("error")).value<QVError>().message();
        });
    open();
    pane->syncServicesTable()->setCurrentRow(3);
    pane->setFieldText(pane->couchDBServerURLField(), server.url().toString());
    pane->setFieldText(pane->couchDBUsernameField(), QStringLiteral("ann"));
    pane->setFieldText(pane->couchDBPasswordField(), QStringLiteral("secret"));
    pane->enableCouchDBSync();
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    put(QStringLiteral("before"), {{QStringLiteral("v"), 1}});
    document->startSync();
    ASSERT_TRUE(waitFor([&] { return server.request("GET", QLatin1Char('/') + id + QStringLiteral("/before")) == 200; },
                        15000));
    ASSERT_TRUE(waitFor([&] {
        const auto manager = document->cloudantManager();
        return !manager->pushReplicator()->isRunning() && !manager->pullReplicator()->isRunning();
    }, 15000));
    ASSERT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();

    ASSERT_TRUE(server.addAdmin(QStringLiteral("ann"), QStringLiteral("changed")));
    qvtest::ExpectWarning stopped(QStringLiteral("Replication stopped: docstore.http 401"));
    const QString refused = QStringLiteral("The server refused the user name or password");
    document->startSync(); // Sync Now
    ASSERT_TRUE(waitFor([&] { return !failures.isEmpty(); }, 15000)) << "Sync Now said nothing";
    EXPECT_TRUE(failures.last().startsWith(refused)) << failures.last().toStdString();
    failures.clear();
    document->setupSync(); // as at the next opening
    ASSERT_TRUE(waitFor([&] { return !failures.isEmpty(); }, 15000)) << "the sign-in at opening said nothing";
    EXPECT_TRUE(failures.last().startsWith(refused)) << failures.last().toStdString();

    open();
    EXPECT_EQ(pane->couchLoginButton()->text(), QStringLiteral("Sign In"));
    EXPECT_FALSE(SyncSettingsViewController::hasSignOutStyle(pane->couchLoginButton()));
    EXPECT_FALSE(pane->couchDBRefusedLabel()->isHidden());
    EXPECT_TRUE(pane->couchDBRefusedLabel()->text().startsWith(refused));
    EXPECT_TRUE(pane->couchDBPasswordField()->isEnabled());

    pane->setFieldText(pane->couchDBPasswordField(), QStringLiteral("changed"));
    pane->enableCouchDBSync();
    ASSERT_TRUE(waitFor([&] { return pane->couchLoginButton()->text() == QStringLiteral("Sign Out"); }, 15000));
    EXPECT_TRUE(syncOn());
    EXPECT_TRUE(pane->couchDBRefusedLabel()->isHidden());
    EXPECT_FALSE(document->syncServiceLoginError().isSet());
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    document->stopCloudantSync(); // before the server stops with this test
}

TEST_F(SyncSettingsPaneTest, CloudButtonEnablesDisablesAndDeletes)
{
    open();
    EXPECT_TRUE(pane->isCloudKitAvailable());
    saveLightAndDarkScreenshots(pane->view(), QStringLiteral("sync-pane-icloud-available"));
    pane->enableCloudKitSync();
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    EXPECT_EQ(provider(), QStringLiteral("cloudkit"));
    EXPECT_EQ(pane->cloudKitEnableSyncButton()->text(), QStringLiteral("Disable iCloud Sync"));
    EXPECT_TRUE(SyncSettingsViewController::hasSignOutStyle(pane->cloudKitEnableSyncButton()));
    EXPECT_EQ(rowsAvailable(), (QList<bool>{true, false, false, false}));
    put(newID(QStringLiteral("rec-")), {{QStringLiteral("v"), 1}});
    document->startSync();
    ASSERT_TRUE(waitFor([&] { return defaults()->objectForKey(BTCloudKitSync::lastSyncUploadDateKey).isValid(); }, 15000));

    // Deleting: confirmed, the zone goes, and sync goes off with it. The window's status is
    // told once the upload date is gone, so it no longer shows it.
    std::optional<bool> statusSawUploadDate;
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVMainWindowNotifications::syncComplete, document.get(), [&](const qv::Notification&) {
            statusSawUploadDate = defaults()->objectForKey(BTCloudKitSync::lastSyncUploadDateKey).isValid();
        });
    alerts->enqueue(kAlertFirstButtonReturn);
    pane->deleteFromCloudKit();
    ASSERT_TRUE(waitFor([&] { return !syncOn(); }, 15000));
    drainEvents();
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(statusSawUploadDate, std::optional<bool>(false));
    EXPECT_FALSE(pane->deleteFromCloudKitButton()->isEnabled());
    EXPECT_EQ(pane->cloudKitEnableSyncButton()->text(), QStringLiteral("Enable iCloud Sync"));
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Delete document from iCloud?")});

    // Deleting again: the zone is gone, which is reported.
    open();
    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn);
    pane->deleteFromCloudKit();
    ASSERT_TRUE(waitFor([&] { return alerts->requests().size() == 2; }, 15000));
    EXPECT_EQ(alerts->requests().at(1).messageText, QStringLiteral("Delete from iCloud Failed"));
    EXPECT_FALSE(pane->deleteFromCloudKitButton()->isEnabled()) << "stays disabled after a failure too";
}

// Deleted from the cloud, then enabled again: the whole document goes up again, and another
// computer sharing the folder downloads every form and record, not an empty document.
TEST_F(SyncSettingsPaneTest, EnablingAfterADeletionUploadsTheWholeDocument)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        const QString form = addForm(QStringLiteral("Form %1").arg(i), QString());
        ids << form;
        for (int r = 0; r < 4; ++r) {
            const QString record = newID(QStringLiteral("rec-"));
            put(record, {{QStringLiteral("type"), form}, {QStringLiteral("values"), QVariantMap()}});
            ids << record;
        }
    }
    ids.sort();
    auto otherComputer = qv::LocalCloudService::make(cloud.path(), QStringLiteral("other-computer"));
    const auto inCloud = [&] {
        qv::CloudError error;
        return otherComputer->fetchRecords(id, ids, &error).size();
    };
    open();
    pane->enableCloudKitSync();
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    document->startSync();
    ASSERT_TRUE(waitFor([&] { return inCloud() == ids.size(); }, 20000));

    alerts->enqueue(kAlertFirstButtonReturn);
    pane->deleteFromCloudKit();
    ASSERT_TRUE(waitFor([&] { return !syncOn(); }, 15000));
    ASSERT_EQ(inCloud(), 0);
    drainEvents();

    open();
    pane->enableCloudKitSync();
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    document->startSync();
    ASSERT_TRUE(waitFor([&] { return inCloud() == ids.size(); }, 20000)) << "uploaded " << inCloud() << " of " << ids.size();

    // The other computer makes the package from the cloud's list and fills it by cloud sync.
    const auto received = downloadOn(otherComputer);
    ASSERT_TRUE(received);
    for (const QString& doc : ids)
        EXPECT_TRUE(received->contains(doc)) << doc.toStdString();
}

TEST_F(SyncSettingsPaneTest, DisablingWithoutACloudManagerStillEnds)
{
    // CouchDB on: the iCloud button takes the disabling branch with no cloud manager.
    // The page says so before the press and after it: the press turns CouchDB sync off and
    // does not turn iCloud on.
    setSync(true, QStringLiteral("couchdb"));
    open();
    pane->syncServicesTable()->setCurrentRow(0);
    EXPECT_FALSE(pane->cloudKitSwitchNoteLabel()->isHidden());
    EXPECT_TRUE(pane->cloudKitSwitchNoteLabel()->text().startsWith(QStringLiteral("Sync with Apache CouchDB is on.")))
        << pane->cloudKitSwitchNoteLabel()->text().toStdString();
    saveLightAndDarkScreenshots(pane->view(), QStringLiteral("sync-pane-icloud-while-couchdb-on"));
    pane->enableCloudKitSync();
    ASSERT_TRUE(waitFor([&] { return pane->cloudKitEnableSyncButton()->isEnabled(); }, 3000));
    EXPECT_FALSE(pane->cloudKitActivityIndicator()->isVisible());
    EXPECT_FALSE(syncOn());
    EXPECT_FALSE(provider().isValid());
    EXPECT_TRUE(document->isStoppingSync()) << "the server's replication stopped with the switch";
    EXPECT_EQ(pane->syncServicesTable()->currentRow(), 0);
    EXPECT_EQ(pane->cloudKitSwitchNoteLabel()->text(),
              QStringLiteral("Sync with Apache CouchDB was turned off. Press Enable iCloud Sync again to sync "
                             "through iCloud."));
    saveLightAndDarkScreenshots(pane->view(), QStringLiteral("sync-pane-icloud-after-couchdb-off"));
    EXPECT_EQ(pane->cloudKitEnableSyncButton()->text(), QStringLiteral("Enable iCloud Sync"));
}

// Three computers share the cloud folder: A (this document, iCloud sync on), B, which deletes
// the document from iCloud, and a new computer C. A, opened again or open all along, edits a
// record after the deletion: it sends nothing, tells its user, and lists nothing, so C finds no
// document. Once A's user uploads it again, C downloads the whole document, the edit included.
TEST_F(SyncSettingsPaneTest, ACloudCopyDeletedElsewhereIsNeverMadeAgainAsAFragment)
{
    QStringList ids;
    for (int i = 0; i < 2; ++i) {
        const QString form = addForm(QStringLiteral("Form %1").arg(i), QString());
        ids << form;
        for (int r = 0; r < 3; ++r) {
            const QString record = newID(QStringLiteral("rec-"));
            put(record, {{QStringLiteral("type"), form}, {QStringLiteral("values"), QVariantMap()}});
            ids << record;
        }
    }
    ids.sort();
    auto computerB = qv::LocalCloudService::make(cloud.path(), QStringLiteral("computer-B"));
    auto computerC = qv::LocalCloudService::make(cloud.path(), QStringLiteral("computer-C"));
    const auto inCloud = [&] {
        qv::CloudError error;
        return computerB->fetchRecords(id, ids, &error).size();
    };
    const auto zoneExists = [&] {
        qv::CloudError error;
        return computerC->fetchAllRecordZones(&error).contains(id);
    };
    open();
    pane->enableCloudKitSync();
    ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
    document->startSync();
    ASSERT_TRUE(waitFor([&] { return inCloud() == ids.size(); }, 20000));

    struct Case
    {
        const char* name;
        bool openAllAlong; // A's window stayed open while B deleted
    };
    const Case cases[] = {{"A opened again after the deletion", false}, {"A open all along", true}};
    int edit = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(syncOn());
        // B: Delete from iCloud (the zone, then the document's entry in the list).
        auto deleter = std::make_shared<CloudKitDocManager>(computerB);
        std::promise<QVError> deleted;
        deleter->deleteRecordZoneID(id, [&](const QVError& error) { deleted.set_value(error); });
        ASSERT_FALSE(deleted.get_future().get().isSet());

        QStringList told;
        qv::NotificationCenter::defaultCenter().addObserver(
            this, QVMainWindowNotifications::syncFailed, document.get(), [&](const qv::Notification& note) {
                told << note.userInfo.value(QVAppNotifications::errorKey).value<QVError>().description();
            });
        std::optional<bool> setUp;
        if (!c.openAllAlong) {
            document->stopCloudKitSync(); // closed
            document->setupCloudKitManagerCompletionHandler([&](bool ok, const QVError&) { setUp = ok; });
        }
        const QString edited = ids.at(ids.size() - 1 - edit++);
        put(edited, {{QStringLiteral("type"), ids.first()}, {QStringLiteral("values"), QVariantMap{{QStringLiteral("edit"), edit}}}});
        if (c.openAllAlong)
            document->startSync(); // the edit's cycle
        ASSERT_TRUE(waitFor([&] { return !told.isEmpty(); }, 20000));
        drainEvents();
        qv::NotificationCenter::defaultCenter().removeObserver(this);
        if (!c.openAllAlong) {
            EXPECT_EQ(setUp, std::optional<bool>(false));
        }
        EXPECT_EQ(told.size(), 1) << told.join(u'|').toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("deleted on another computer"))) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("Enable iCloud Sync"))) << "the way to upload it again";
        EXPECT_FALSE(syncOn());
        EXPECT_EQ(provider(), QStringLiteral("cloudkit"));
        EXPECT_FALSE(defaults()->objectForKey(BTCloudKitSync::lastSyncSequenceKey).isValid());
        document->startSync(); // Sync Now sends nothing either
        drainEvents();
        EXPECT_FALSE(zoneExists());
        EXPECT_FALSE(downloadOn(computerC)) << "C finds no document";

        // A's user uploads it again: C gets all of it.
        open();
        pane->enableCloudKitSync();
        ASSERT_TRUE(waitFor([&] { return syncOn(); }, 15000));
        document->startSync();
        ASSERT_TRUE(waitFor([&] { return inCloud() == ids.size(); }, 20000)) << inCloud() << " of " << ids.size();
        // Listed again with the settings as they are now, upload date included (as a later
        // opening of A publishes them).
        ASSERT_TRUE(waitFor([&] { return defaults()->objectForKey(BTCloudKitSync::lastSyncUploadDateKey).isValid(); }, 15000));
        std::promise<QVError> published;
        document->cloudKitDocManager()->addDocument(id, document->fileURL(),
                                                    [&](const QVError& error) { published.set_value(error); });
        ASSERT_FALSE(published.get_future().get().isSet());
        bool uploadedBefore = true;
        const auto received = downloadOn(computerC, &uploadedBefore);
        ASSERT_TRUE(received);
        for (const QString& doc : ids)
            EXPECT_TRUE(received->contains(doc)) << doc.toStdString();
        EXPECT_FALSE(uploadedBefore) << "a new copy shows no upload date of the computer it came from";
        qv::CloudError error;
        const auto documents = computerC->queryRecords(CloudKitDocManager::zoneName, CloudKitDocManager::recordType, &error);
        EXPECT_EQ(documents.size(), 1) << "one entry in the list";
    }
}

// A relaunch whose keychain lost the CouchDB account: the pane shows Sign Out with empty fields.
// Sign Out signs out, forgets the progress of both replications, and leaves the server field
// editable; signed in again after a purge here, both sides end with the same records.
TEST_F(SyncSettingsPaneTest, SignOutWithTheAccountGoneFromTheKeychainForgetsBothCheckpoints)
{
    qvtest::PeerServer server;
    QString why;
    ASSERT_TRUE(server.start(qvtest::PeerServer::PouchDBServer, &why)) << why.toStdString();
    ASSERT_TRUE(server.addAdmin(QStringLiteral("ann"), QStringLiteral("secret")));
    const auto ids = [](const QStringList& all) {
        QStringList kept;
        for (const QString& docID : all)
            if (!docID.startsWith(u'_'))
                kept << docID;
        kept.sort();
        return kept;
    };
    const auto localIDs = [&] {
        QStringList all;
        for (const auto& row : db->allDocuments())
            all << row.documentID;
        return ids(all);
    };
    const auto serverIDs = [&] {
        QVariant answer;
        server.request("GET", QLatin1Char('/') + id + QStringLiteral("/_all_docs"), {}, &answer);
        QStringList all;
        for (const QVariant& row : answer.toMap().value(QStringLiteral("rows")).toList())
            all << row.toMap().value(QStringLiteral("id")).toString();
        return ids(all);
    };
    const auto signIn = [&] {
        pane->syncServicesTable()->setCurrentRow(3);
        pane->setFieldText(pane->couchDBServerURLField(), server.url().toString());
        pane->setFieldText(pane->couchDBUsernameField(), QStringLiteral("ann"));
        pane->setFieldText(pane->couchDBPasswordField(), QStringLiteral("secret"));
        pane->enableCouchDBSync();
        return waitFor([&] { return syncOn(); }, 15000);
    };

    open();
    ASSERT_TRUE(signIn());
    for (const char* record : {"rec-kept", "rec-purged", "rec-other"})
        put(QString::fromLatin1(record), {{QStringLiteral("v"), 1}});
    ASSERT_TRUE(syncNow());
    ASSERT_TRUE(syncNow());
    ASSERT_TRUE(serverIDs().contains(QStringLiteral("rec-purged")));
    const QStringList checkpoints = defaults()->objectForKey(CloudantManager::checkpointsKey).toStringList();
    ASSERT_EQ(checkpoints.size(), 2);
    for (const QString& checkpoint : checkpoints)
        ASSERT_FALSE(db->localDocument(checkpoint).isEmpty()) << checkpoint.toStdString();

    // The relaunch: the keychain holds nothing for the document, so its opening signs in to
    // nothing and makes no replication.
    pane.reset();
    document->stopCloudantSync();
    for (const char* account : {"couchdb-user", "couchdb-password", "couchdb-server"})
        QVKeychainUtils::removePasswordForService(id, QString::fromLatin1(account));
    std::optional<bool> signedIn;
    document->setupCloudantManagerCompletionHandler([&](bool ok, const QVError&) { signedIn = ok; });
    ASSERT_EQ(signedIn, std::optional<bool>(false));
    ASSERT_FALSE(document->cloudantManager()->pullReplicator());
    open();
    ASSERT_EQ(pane->couchLoginButton()->text(), QStringLiteral("Sign Out"));
    ASSERT_TRUE(pane->couchDBUsernameField()->text().isEmpty());
    alerts->clear();
    pane->enableCouchDBSync();
    EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join(u';').toStdString();
    EXPECT_FALSE(syncOn());
    EXPECT_EQ(pane->couchLoginButton()->text(), QStringLiteral("Sign In"));
    EXPECT_FALSE(pane->couchDBServerURLField()->isReadOnly());
    EXPECT_TRUE(pane->couchDBUsernameField()->isEnabled());
    for (const QString& checkpoint : checkpoints)
        EXPECT_TRUE(db->localDocument(checkpoint).isEmpty()) << checkpoint.toStdString();

    ASSERT_TRUE(db->document(QStringLiteral("rec-purged"))->deleteDocument());
    ASSERT_EQ(db->purgeDeletedDocuments(), 1) << "no push mark holds the purge back";
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(syncNow());
    ASSERT_TRUE(syncNow());
    EXPECT_EQ(localIDs().join(u' ').toStdString(), serverIDs().join(u' ').toStdString());
    EXPECT_TRUE(localIDs().contains(QStringLiteral("rec-purged"))) << "the server's copy came back";
    document->stopCloudantSync(); // before the server stops with this test
}

TEST_F(SyncSettingsPaneTest, AnUnusableAccountSwitchesCloudSyncOffQuietly)
{
    qputenv("QV_CLOUD_FOLDER", QByteArray());
    cloudAvailable = false;
    setSync(true, QStringLiteral("cloudkit"));
    open();
    EXPECT_EQ(pane->cloudKitAvailableTabView()->currentIndex(), 1);
    EXPECT_FALSE(syncOn());
    EXPECT_FALSE(provider().isValid());
    EXPECT_TRUE(alerts->requests().isEmpty());
    saveLightAndDarkScreenshots(pane->view(), QStringLiteral("sync-pane-icloud-unavailable"));
}

TEST_F(SyncSettingsPaneTest, ClosingForgetsOnlyTheCloudantItemsOfEmptyFields)
{
    for (const char* account : {"cloudant-user", "cloudant-password", "cloudant-server", "cloudant-share-user",
                                "cloudant-share-server", "couchdb-password"})
        QVKeychainUtils::setPassword(QStringLiteral("kept"), id, QString::fromLatin1(account));
    open();
    pane->syncServicesTable()->setCurrentRow(2);
    saveLightAndDarkScreenshots(pane->view(), QStringLiteral("sync-pane-cloudant"));
    pane->setFieldText(pane->passwordField(), QString());
    pane->doneAction();
    EXPECT_TRUE(keychain("cloudant-password").isNull());
    for (const char* account : {"cloudant-user", "cloudant-server", "cloudant-share-user", "cloudant-share-server",
                                "couchdb-password"})
        EXPECT_EQ(keychain(account), QStringLiteral("kept")) << account;
    // The help of the page shown.
    pane->showCloudantSignup();
    EXPECT_EQ(workspace->openedURLs().value(0), QUrl(SyncSettingsViewController::cloudantHelpAddress));
}

// Without a shared folder the iCloud page offers a folder chooser; the folder chosen is kept,
// cloud sync becomes available with it, and the page shows where it syncs.
TEST_F(SyncSettingsPaneTest, TheSharedFolderIsChosenInThePane)
{
    qunsetenv("QV_CLOUD_FOLDER");
    auto& appDefaults = qv::ApplicationDefaults::standardUserDefaults();
    appDefaults.removeObjectForKey(qv::LocalCloudService::folderDefaultsKey);
    open();
    ASSERT_EQ(pane->syncServicesTable()->currentRow(), int(SyncSettingsViewController::ICloudRow));
    ASSERT_EQ(pane->cloudKitAvailableTabView()->currentIndex(), 1);
    ASSERT_FALSE(pane->chooseCloudFolderButton()->isHidden());
    saveLightAndDarkScreenshots(pane->view(), QStringLiteral("sync-pane-icloud-choose-folder"));

    int folderChanges = 0;
    qv::NotificationCenter::defaultCenter().addObserver(this, QVAppNotifications::cloudFolderChanged, nullptr,
                                                        [&](const qv::Notification&) { ++folderChanges; });
    chooser->enqueue({QUrl::fromLocalFile(cloud.path())});
    pane->chooseCloudFolderButton()->click();
    EXPECT_EQ(folderChanges, 1) << "the browser and the application hear of the new folder";
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(waitFor([&] { return pane->cloudKitAvailableTabView()->currentIndex() == 0; }, 5000));
    EXPECT_EQ(chooser->requests().size(), 1);
    EXPECT_TRUE(chooser->requests().first().canChooseDirectories);
    EXPECT_FALSE(chooser->requests().first().canChooseFiles);
    EXPECT_EQ(appDefaults.objectForKey(qv::LocalCloudService::folderDefaultsKey).toString(), cloud.path());
    EXPECT_TRUE(pane->isCloudKitAvailable());
    EXPECT_TRUE(pane->cloudFolderLabel()->text().contains(cloud.path()));
    saveLightAndDarkScreenshots(pane->view(), QStringLiteral("sync-pane-icloud-folder-chosen"));
    appDefaults.removeObjectForKey(qv::LocalCloudService::folderDefaultsKey);
}

// The pane stays open while the shared folder goes away and comes back: the failed and the
// next successful sync bring its reason up to date, and cloud sync stays on throughout.
TEST_F(SyncSettingsPaneTest, TheReasonFollowsTheSharedFolderWhileThePaneIsOpen)
{
    const QString folder = cloud.filePath(QStringLiteral("share"));
    ASSERT_TRUE(QDir().mkpath(folder));
    qputenv("QV_CLOUD_FOLDER", folder.toUtf8());
    setSync(true, QStringLiteral("cloudkit"));
    open();
    ASSERT_EQ(pane->cloudKitAvailableTabView()->currentIndex(), 0);
    auto& center = qv::NotificationCenter::defaultCenter();

    ASSERT_TRUE(QDir(folder).removeRecursively());
    center.post(QVMainWindowNotifications::syncFailed, document.get());
    ASSERT_TRUE(waitFor([&] { return pane->cloudKitAvailableTabView()->currentIndex() == 1; }));
    EXPECT_TRUE(pane->cloudUnavailableReasonLabel()->text().contains(QStringLiteral("cannot be found")))
        << pane->cloudUnavailableReasonLabel()->text().toStdString();
    EXPECT_FALSE(pane->cloudUnavailableReasonLabel()->isHidden());
    EXPECT_TRUE(syncOn());

    ASSERT_TRUE(QDir().mkpath(folder));
    center.post(QVMainWindowNotifications::syncComplete, document.get());
    ASSERT_TRUE(waitFor([&] { return pane->cloudKitAvailableTabView()->currentIndex() == 0; }));
    EXPECT_TRUE(pane->cloudUnavailableReasonLabel()->isHidden());
    EXPECT_TRUE(syncOn());
}
