// The document's side of sync: which provider set-up runs at opening, what Sync Now does, the
// stop latch, and the nearby listener with its advertisement.
#include "../app/DocumentFixture.h"

#include "base/QVAppNotifications.h"
#include "base/QVDocumentController.h"
#include "application/Quorvel_MacAppDelegate.h"
#include "docstore/listener/Listener.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/NotificationCenter.h"
#include "base/MainWindowNotifications.h"
#include "foundation/Scheduler.h"
#include "net/ServiceDiscovery.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitManager.h"
#include "sync/CloudKitSyncWiring.h"
#include "cloud/LocalCloudService.h"
#include "sync/CloudantManager.h"
#include "sync/DocumentSyncSession.h"
#include "sync/PeerManager.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

namespace {

// Checks how a database document drives its sync: setupSync reads the enabled flag and the
// provider from defaults and makes managers to match, startSync acts on them, and stopping latches
// until a set-up clears it. The fixture replaces network discovery with an in-memory one and
// points the cloud at a temporary folder, so both ends of a sync run inside the test process. Flag
// and provider must be stored before a set-up call, because that call acts on them. Timed
// behaviour runs either on a manual clock or in event loops with a time limit. State shared across
// the process (environment, discovery, sync factory, retry interval) is put back after use.
class SyncWiringTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        // Discovery and the cloud folder are replaced after the fixture's own set-up and before a
        // test calls a sync set-up, so browsing and advertising stay in memory and cloud records
        // land in the temporary folder.
        qv::ServiceDiscovery::setDefaultDiscovery(qv::ServiceDiscovery::makeMemory());
        qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
    }

    void TearDown() override
    {
        // The document closes first, while the in-memory discovery and the cloud folder are still
        // in place, and the drain lets work queued by the closing finish before they are taken
        // away.
        if (document)
            document->close();
        drainEvents();
        qunsetenv("QV_CLOUD_FOLDER");
        qv::ServiceDiscovery::setDefaultDiscovery(nullptr);
        // The flag is in the application-wide defaults and would outlast the test. setEnabled
        // needs the document for its key, so this comes before the fixture's teardown.
        setEnabled(false);
        DocumentFixture::TearDown();
    }

    void setEnabled(bool on)
    {
        // The key ends in the document's ID, so the switch applies to one document even though it
        // is kept in the standard defaults. The provider, by contrast, is kept in the document's
        // own defaults.
        if (document)
            qv::ApplicationDefaults::standardUserDefaults().setBool(on, QStringLiteral("sync-enabled") +
                                                                            document->documentID());
    }
    void setProvider(const QString& provider)
    {
        // A null string removes the key, which is how the case without a provider is made; another
        // string is stored as it is, even one that names no known provider.
        if (provider.isNull())
            document->documentDefaults()->removeObjectForKey(QStringLiteral("sync-provider") + document->documentID());
        else
            document->documentDefaults()->setObject(provider, QStringLiteral("sync-provider") + document->documentID());
    }

    // The folder is deleted with the fixture object, which happens after TearDown has closed the
    // document that uses it.
    QTemporaryDir cloud;
};

} // namespace

TEST_F(SyncWiringTest, OpeningSetsUpTheProviderAndSyncNowRunsIt)
{
    struct Case
    {
        const char* name;
        bool enabled;
        QString provider;
        bool cloudant;  // a CouchDB-protocol manager is made at opening
        bool cloudKit;  // a cloud manager is made at opening
        bool startActs; // Sync Now asks the provider
    };
    const QList<Case> cases = {
        {"off, cloudkit", false, QStringLiteral("cloudkit"), false, false, false},
        {"off, cloudant", false, QStringLiteral("cloudant"), false, false, false},
        {"on, cloudkit", true, QStringLiteral("cloudkit"), false, true, true},
        {"on, cloudant", true, QStringLiteral("cloudant"), true, false, true},
        {"on, couchdb", true, QStringLiteral("couchdb"), true, false, true},
        {"on, nearby: the couchdb accounts, which are blank", true, QStringLiteral("nearby"), true, false, false},
        {"on, no provider", true, QString(), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case closes the document and opens the same file as a new object, so a manager made
        // for an earlier row cannot be taken for this row's result.
        document->close();
        document = QVDatabaseDocument::initWithFileURL(url);
        document->startupDatabase();
        ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
        // Both settings are written before setupSync, which chooses the manager from them. With
        // the flag off neither manager is made, whichever provider is stored.
        setEnabled(c.enabled);
        setProvider(c.provider);
        document->setupSync();
        EXPECT_TRUE(document->peerManager()) << "browsing runs whether or not sync is on";
        EXPECT_EQ(bool(document->cloudantManager()), c.cloudant);
        EXPECT_EQ(bool(document->cloudKitManager()), c.cloudKit);
        EXPECT_FALSE(document->syncServiceLoginError().isSet()) << "blank accounts end without an error";

        // Noted before Sync Now so that the two can be compared afterwards. For "on, couchdb" the
        // server manager is replaced, which counts as acting; for "on, nearby" the same one is
        // still there and no cloud manager exists, so acted is false.
        const auto cloudant = document->cloudantManager();
        const auto cloudKit = document->cloudKitManager();
        document->startSync();
        // Without accounts, Sync Now tries the sign-in again (a new manager); the cloud
        // manager runs a cycle on the one it has.
        const bool acted = document->cloudantManager() != cloudant ||
                           (cloudKit && document->cloudKitManager() == cloudKit && c.provider == QLatin1String("cloudkit"));
        EXPECT_EQ(acted, c.startActs);
    }
}

TEST_F(SyncWiringTest, EitherStopLatchesSyncNowUntilEitherSetUp)
{
    setEnabled(true);
    // Two stops times two set-ups give four rounds on one document. The latch is common to both
    // providers, so a cloud set-up must also release a server stop, and the other way round.
    for (const bool cloudKitStop : {false, true}) {
        for (const bool cloudKitSetup : {false, true}) {
            SCOPED_TRACE(std::string(cloudKitStop ? "cloud stop" : "server stop") +
                         (cloudKitSetup ? ", cloud set-up" : ", server set-up"));
            setProvider(QStringLiteral("couchdb"));
            if (cloudKitStop)
                document->stopCloudKitSync();
            else
                document->stopCloudantSync();
            ASSERT_TRUE(document->isStoppingSync());
            // The manager may be present or absent at this point; the comparison after startSync
            // holds for both, since it asks only that nothing changed.
            const auto before = document->cloudantManager();
            document->startSync();
            EXPECT_EQ(document->cloudantManager(), before) << "Sync Now does nothing while stopped";
            if (cloudKitSetup) {
                // The cloud set-up is run with its own provider stored. An empty completion
                // handler is allowed here, as the test looks at the latch and not at the result.
                setProvider(QStringLiteral("cloudkit"));
                document->setupCloudKitManagerCompletionHandler({});
            } else {
                document->setupCloudantManagerCompletionHandler({});
            }
            EXPECT_FALSE(document->isStoppingSync());
            // The provider goes back to couchdb before the last Sync Now, because a new server
            // manager is the sign of action this test looks for, and the cloud provider keeps its
            // manager.
            setProvider(QStringLiteral("couchdb"));
            const auto after = document->cloudantManager();
            document->startSync();
            EXPECT_NE(document->cloudantManager(), after) << "Sync Now acts again";
        }
    }
}

TEST_F(SyncWiringTest, TheStoreIsServedOnlyWhileASyncPasswordIsSet)
{
    document->setupPeerSyncListener();
    EXPECT_FALSE(document->syncListener()) << "no password: nothing served or advertised";
    EXPECT_FALSE(document->syncAdvertiser());
    EXPECT_TRUE(document->peerManager()) << "browsing runs anyway";
    // A missing password also counts as a problem to report, so the text is filled although
    // nothing was tried and failed. It is empty again once the listener runs.
    EXPECT_FALSE(document->syncListenerProblem().isEmpty());
    const auto browsing = document->peerManager();
    document->setupPeerSyncListener();
    EXPECT_EQ(document->peerManager(), browsing) << "a second call changes nothing";

    ASSERT_TRUE(document->setSyncPassword(QStringLiteral("shared secret")));
    // Setting up a second time leaves a finished set-up alone, so restart is the call used after
    // the password changes, both when it is set and when it is deleted.
    document->restartPeerSyncListener();
    ASSERT_TRUE(document->syncListener());
    EXPECT_TRUE(document->syncListener()->isRunning());
    EXPECT_TRUE(document->syncAdvertiser());
    EXPECT_TRUE(document->syncListenerProblem().isEmpty());
    // The address is kept to show that the second set-up call leaves the same listener in place
    // and does not stop it and make another.
    docstore::Listener* listener = document->syncListener();
    document->setupPeerSyncListener();
    EXPECT_EQ(document->syncListener(), listener) << "a second call changes nothing";

    // Clearing the password stops serving at once, not at the next opening.
    ASSERT_TRUE(document->deleteSyncPassword());
    document->restartPeerSyncListener();
    EXPECT_FALSE(document->syncListener());
    EXPECT_FALSE(document->syncAdvertiser());
}

TEST_F(SyncWiringTest, PushesGoThroughTheDelegateToTheDocumentsWithCloudSyncOn)
{
    setEnabled(true);
    setProvider(QStringLiteral("cloudkit"));
    bool setUp = false;
    // The handler writes to a local through a reference, so the loop below has to wait for it
    // before the test goes on. The wait ends after 20 seconds and the assertion then reports the
    // failure.
    document->setupCloudKitManagerCompletionHandler([&](bool ok, const QVError&) { setUp = ok; });
    QElapsedTimer timer;
    timer.start();
    while (!setUp && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    ASSERT_TRUE(setUp);
    // The enabling's own cycle ends before the pushes are counted.
    const auto manager = document->cloudKitManager();
    ASSERT_TRUE(manager);
    timer.restart();
    // A cycle still running here would post syncComplete later and be counted as the result of the
    // first push. The drain then delivers what is already queued, before the observers are added.
    while (manager->cloudKitSync()->isCycleRunning() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    drainEvents();
    // The delegate is handed only a zone name, so the document has to be in the shared controller
    // to be found. It is taken out again at the end, or later tests would meet it there.
    QVDocumentController::shared().addDocument(document);

    int cycles = 0, listRefreshes = 0;
    auto& center = qv::NotificationCenter::defaultCenter();
    // The timer's address serves as the observer for both registrations, so one removeObserver
    // call ends both. Cycles are counted for this document alone, list refreshes with no sender
    // named.
    center.addObserver(&timer, QVMainWindowNotifications::syncComplete, document.get(),
                       [&](const qv::Notification&) { ++cycles; });
    center.addObserver(&timer, QVAppNotifications::syncDocumentsUpdated, nullptr,
                       [&](const qv::Notification&) { ++listRefreshes; });
    qvtest::TempDir settingsDir;
    // The delegate gets defaults kept in a temporary directory, so making it does not touch the
    // standard settings.
    qv::ApplicationDefaults defaults(settingsDir.path() + QStringLiteral("/defaults.plist"));
    auto delegate = std::make_unique<Quorvel_MacAppDelegate>(defaults, Quorvel_MacAppDelegate::Hooks{});
    // The count is a running total since the observers were added, not a number of new cycles. The
    // function returns false when 20 seconds pass without reaching it.
    const auto waitForCycles = [&](int count) {
        timer.restart();
        while (cycles < count && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return cycles >= count;
    };

    // A push about a document zone: the open document with cloud sync on runs a cycle.
    delegate->didReceiveRemoteNotification({{QStringLiteral("zoneName"), document->documentID()}});
    ASSERT_TRUE(waitForCycles(1));
    EXPECT_EQ(listRefreshes, 0);

    // The documents zone asks the browser to list again 2 seconds later, and syncs nothing.
    {
        // Time stands still except where advance moves it: at 1900 ms nothing has been posted, at
        // 2100 ms the two seconds are over and one refresh has come. The override ends with the
        // block.
        qv::ManualScheduler clock;
        qv::SchedulerOverride override(clock);
        delegate->didReceiveRemoteNotification({{QStringLiteral("zoneName"), QStringLiteral("Documents")}});
        // A push that names no zone adds nothing: the total after the wait is still one refresh.
        delegate->didReceiveRemoteNotification({{QStringLiteral("subscriptionID"), QStringLiteral("no zone")}});
        clock.advance(std::chrono::milliseconds(1900));
        EXPECT_EQ(listRefreshes, 0);
        clock.advance(std::chrono::milliseconds(200));
        EXPECT_EQ(listRefreshes, 1);
    }

    // Sync switched off: the document drops the push before its manager sees it.
    setEnabled(false);
    delegate->didReceiveRemoteNotification({{QStringLiteral("zoneName"), document->documentID()}});
    // Draining first gives a wrongly started cycle the chance to show itself before the count is
    // compared with the one cycle from the first push.
    drainEvents();
    EXPECT_EQ(cycles, 1);

    // Both handlers hold references to counters on this stack frame, so they have to go before the
    // function returns.
    center.removeObserver(&timer);
    QVDocumentController::shared().removeDocument(document);
}

TEST_F(SyncWiringTest, NothingIsSetUpDuringAMigration)
{
    // Password, flag and provider are all in place, so the migration switch is the one thing left
    // that can keep the listener, browsing and the server manager from being made.
    ASSERT_TRUE(document->setSyncPassword(QStringLiteral("shared secret")));
    setEnabled(true);
    setProvider(QStringLiteral("couchdb"));
    document->setDisableListenerDuringMigration(true);
    document->setupSync();
    EXPECT_FALSE(document->syncListener());
    EXPECT_FALSE(document->peerManager());
    EXPECT_FALSE(document->cloudantManager());
    // Switched back so that the teardown closes a document in its ordinary state.
    document->setDisableListenerDuringMigration(false);
}

// A document made where no sync is installed (a tool, a unit test) opens, syncs nothing, and
// tells each set-up and deletion it could not run, never that it did.
TEST_F(SyncWiringTest, ADocumentWithoutInstalledSyncDoesNothingAndSaysSo)
{
    document->close();
    // The factory is static and is consulted when a document is made. It is emptied for this one
    // creation and put back straight after, before an assertion can end the test and leave later
    // documents without sync.
    QVDatabaseDocument::setSyncFactory({});
    document = QVDatabaseDocument::initWithFileURL(url);
    QVDatabaseDocument::setSyncFactory(&DocumentSyncSession::make);
    ASSERT_TRUE(document);
    document->startupDatabase();
    ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    // Everything that would normally start serving and cloud sync is set, so the empty results
    // below come from the absent session and not from the settings.
    ASSERT_TRUE(document->setSyncPassword(QStringLiteral("shared secret")));
    setEnabled(true);
    setProvider(QStringLiteral("cloudkit"));
    EXPECT_FALSE(document->sync());

    // None of these calls has a way to report back, so each must simply return without a session,
    // and the checks after the drain show that none left anything behind.
    document->setupSync();
    document->startSync();
    document->restartPeerSyncListener();
    document->updateListenerTxtRecord();
    document->publishListenerTxtRecord();
    document->handleRemoteNotificationInfo({{QStringLiteral("zoneName"), document->documentID()}});
    document->enableCloudantAutoSync(true);
    document->cloudantLogout();
    drainEvents();
    EXPECT_FALSE(document->syncListener());
    EXPECT_FALSE(document->syncAdvertiser());
    EXPECT_FALSE(document->peerManager());
    EXPECT_FALSE(document->cloudantManager());
    EXPECT_FALSE(document->cloudKitManager());
    EXPECT_FALSE(document->cloudKitDocManager());
    EXPECT_EQ(document->txtRecordUpdateCount(), 0);

    QList<QVError> setUps;
    auto keep = [&setUps](bool ok, const QVError& error) {
        EXPECT_FALSE(ok);
        setUps << error;
    };
    document->setupCloudantManagerCompletionHandler(keep);
    document->setupCloudKitManagerCompletionHandler(keep);
    QVError deleted;
    // The deletion's handler has no success flag, only an error, so it cannot share the lambda
    // above. Its error joins the list by hand, and all three are then held to the same code.
    document->deleteFromCloudKitWithCompletionHandler([&deleted](const QVError& error) { deleted = error; });
    setUps << deleted;
    ASSERT_EQ(setUps.size(), 3) << "every completion is called";
    for (const QVError& error : setUps)
        EXPECT_EQ(error.code(), QVDatabaseDocument::SyncUnavailableError);
    bool disabled = false;
    // Switching off is the opposite of the set-ups: it reports success without a session, since
    // the state asked for already holds.
    document->disableCloudKitSyncWithCompletionBlock([&disabled](bool ok, const QVError&) { disabled = ok; });
    EXPECT_TRUE(disabled) << "nothing runs that could be left on";

    document->stopCloudantSync();
    // The latch belongs to the document and works without a session.
    EXPECT_TRUE(document->isStoppingSync());
    document->stopCloudKitSync();
    document->tearDownPeerSync();
}

TEST_F(SyncWiringTest, AdvertisedNamesAndTxtValuesAreCutAt25)
{
    const QString id = QStringLiteral("db-0123");
    const QString name25 = QString(25, QLatin1Char('m'));
    const QString name26 = name25 + QLatin1Char('X');
    EXPECT_EQ(QVDatabaseDocument::peerServiceName(id, name25), id + QLatin1Char('@') + name25);
    // Only the name is cut, not the whole service name: the ID and the @ come on top, so
    // "db-0123@" is followed by 25 letters m and the X is dropped.
    EXPECT_EQ(QVDatabaseDocument::peerServiceName(id, name26), id + QLatin1Char('@') + name25);
    EXPECT_EQ(QVDatabaseDocument::listenerTxtRecord(QStringLiteral("Ann"), name25, 7).value(QStringLiteral("dev")), name25);
    EXPECT_EQ(QVDatabaseDocument::listenerTxtRecord(QStringLiteral("Ann"), name26, 7).value(QStringLiteral("dev")), name25);
    // A null user name gets a placeholder, the sequence number becomes text, and the record holds
    // just user, dev and seq.
    const QVariantMap unnamed = QVDatabaseDocument::listenerTxtRecord(QString(), name25, 42);
    EXPECT_EQ(unnamed.value(QStringLiteral("user")), QStringLiteral("Unknown User"));
    EXPECT_EQ(unnamed.value(QStringLiteral("seq")), QStringLiteral("42"));
    EXPECT_EQ(unnamed.size(), 3);
}

TEST_F(SyncWiringTest, ABurstOfSavesIsAdvertisedOnce)
{
    ASSERT_TRUE(document->setSyncPassword(QStringLiteral("shared secret")));
    // The manual clock goes in before the listener is set up, so a publication delayed by the
    // document waits on this clock and not on real time.
    qv::ManualScheduler clock;
    qv::SchedulerOverride override(clock);
    document->setupPeerSyncListener();
    ASSERT_TRUE(document->syncAdvertiser());
    // The set-up may publish a record of its own, so the later checks count from here and not from
    // zero.
    const int atSetUp = document->txtRecordUpdateCount();
    for (int i = 0; i < 10; ++i) {
        put(QStringLiteral("doc-%1").arg(i), {{QStringLiteral("n"), i}});
        document->updateListenerTxtRecord();
        // Ten requests 90 ms apart take the clock to 900 ms with nothing published yet. The next
        // step, to 1100 ms, brings one update for all ten.
        clock.advance(std::chrono::milliseconds(90));
    }
    EXPECT_EQ(document->txtRecordUpdateCount(), atSetUp);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(document->txtRecordUpdateCount(), atSetUp + 1);
    clock.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(document->txtRecordUpdateCount(), atSetUp + 1) << "nothing more without a save";
}

// The shared folder missing at opening (an unmounted share): cloud sync reports it and makes
// nothing in its place; an edit made meanwhile waits in the store and reaches the real cloud
// once the folder is back, with no step from the user.
TEST_F(SyncWiringTest, AMissingCloudFolderCreatesNothingAndTheEditWaitsForIt)
{
    // This path lies inside the temporary directory but is never created here, which stands for
    // the share that is not mounted.
    const QString share = cloud.filePath(QStringLiteral("share"));
    qputenv("QV_CLOUD_FOLDER", share.toUtf8());
    // The interval is static, so it applies to every document in the process. 200 ms lets several
    // retries fit into the waits below; the last line sets 30 seconds again.
    CloudKitSyncWiring::setRetryInterval(200);
    QStringList failures;
    // The fixture object is the observer here. The handler fills a local list, so the registration
    // is removed before the test ends.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVMainWindowNotifications::syncFailed, document.get(), [&](const qv::Notification& note) {
            failures << note.userInfo.value(QVAppNotifications::errorKey).value<QVError>().message();
        });
    setEnabled(true);
    setProvider(QStringLiteral("cloudkit"));
    document->setupSync();
    ASSERT_TRUE(waitFor([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(failures.first().contains(QStringLiteral("cannot be found"))) << failures.first().toStdString();
    const QString id = addForm(QStringLiteral("Typed while the share was away"), QString());
    document->startSync(); // Sync Now meanwhile
    // The result is deliberately not checked: the wait of up to 2 seconds gives the retries and
    // the Sync Now time to run, so that the folder's absence afterwards means something.
    waitFor([&] { return failures.size() >= 3; }, 2000);
    EXPECT_FALSE(QFileInfo::exists(share)) << "no cloud made in the missing folder's place";

    ASSERT_TRUE(QDir().mkpath(share));
    // A second device on the same folder reads the record back, which shows the edit in the cloud
    // itself and not merely in the document's own view. The zone carries the document's ID.
    auto other = qv::LocalCloudService::make(share, QStringLiteral("other-device"));
    const auto reached = [&] {
        qv::CloudError error;
        return other->fetchRecords(document->documentID(), {id}, &error).size() == 1;
    };
    EXPECT_TRUE(waitFor(reached, 20000)) << "the edit reached the cloud when the folder came back";
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    CloudKitSyncWiring::setRetryInterval(30000);
}
