// The document's replication with a CouchDB-protocol server, against express-pouchdb behind
// the fault middleware of tests/peers.
#include "../app/DocumentFixture.h"
#include "PeerServer.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/replication/RemoteDatabase.h"
#include "docstore/replication/Replicator.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/NotificationCenter.h"
#include "utilities/QVKeychainUtils.h"
#include "base/MainWindowNotifications.h"
#include "sync/CloudantManager.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

namespace MWN = QVMainWindowNotifications;

namespace {

// Runs a document's sync manager against one peer server shared by the tests of this class, and
// judges it by the server's log and answers, the local database, the saved dates and the
// notifications posted. A typical test makes a user, builds a manager, signs in, and then
// replicates either once with runOnce or continuously with enableAutoSync. The replicators exist
// only after a successful sign-in, so that order matters. SetUp subscribes to the document's
// notifications beforehand, because waits and assertions alike read the lists those callbacks
// fill.
class CloudantManagerTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        // The server is started by the first test that needs it and then kept. On a failed start
        // the pointer is emptied again, so the next test tries afresh, and FAIL returns before
        // peer() would dereference nothing.
        if (!server()) {
            server() = std::make_unique<qvtest::PeerServer>();
            QString why;
            if (!server()->start(qvtest::PeerServer::FaultPeer, &why)) {
                server().reset();
                FAIL() << why.toStdString();
            }
            // Only administrators make databases, as on any CouchDB-protocol server.
            ASSERT_TRUE(server()->addAdmin(QStringLiteral("admin"), QStringLiteral("admin")));
        }
        // The server outlives each test, so it is reset before every one.
        peer().reset();
        // The name is captured by value because the loop variable is gone by the time a
        // notification arrives. The subscription is bound to the document object of this moment; a
        // document opened later in a test is not covered by it.
        for (const QString& name : {MWN::syncPulling, MWN::syncPushing, MWN::syncComplete, MWN::syncFailed, MWN::viewRecord})
            qv::NotificationCenter::defaultCenter().addObserver(this, name, document.get(),
                                                                [this, name](const qv::Notification& note) {
                                                                    // Both lists grow together, so
                                                                    // infos[notes.indexOf(x)] is the user info of the
                                                                    // first notification named x. Neither is cleared
                                                                    // during a test.
                                                                    notes.append(name);
                                                                    infos.append(note.userInfo);
                                                                });
    }

    void TearDown() override
    {
        // The callbacks hold this, so they go first; the manager is released before the fixture
        // takes down the document it was built on.
        qv::NotificationCenter::defaultCenter().removeObserver(this);
        manager.reset();
        DocumentFixture::TearDown();
    }

    // Returns the owning pointer itself, by reference, so that SetUp can fill or empty it. Being a
    // function static, it lives from first use to the end of the program.
    static std::unique_ptr<qvtest::PeerServer>& server()
    {
        static std::unique_ptr<qvtest::PeerServer> shared;
        return shared;
    }
    qvtest::PeerServer& peer() { return *server(); }

    // Users are added as administrators because signing in also makes the document's database,
    // which an ordinary user may not do.
    void makeUser(const QString& name, const QString& password) { EXPECT_TRUE(peer().addAdmin(name, password)); }

    // The done flag separates "no answer yet" from a refusal: a wrong password gives ok false with
    // an empty error, which would otherwise look just like an untouched Login.
    struct Login
    {
        bool done = false;
        bool ok = false;
        QVError error;
    };
    // Turns the asynchronous sign-in into a return value by waiting until the callback has filled
    // result. A manager that answers at once, as one without a server does, passes the wait
    // immediately. If no answer comes, the expectation fails and ok stays false.
    Login login(const QString& user, const QString& password)
    {
        Login result;
        manager->loginWithUserName(user, password, true, [&](bool ok, const QVError& error) {
            result = {true, ok, error};
        });
        EXPECT_TRUE(qvtest::waitUntil([&] { return result.done; }));
        return result;
    }

    // Replaces any earlier manager, so each call starts from a fresh object. An empty URL stands
    // for the shared peer server.
    void newManager(const QUrl& server = {})
    {
        manager = std::make_shared<CloudantManager>(document);
        manager->setServerURL(server.isEmpty() ? peer().url() : server);
    }

    // Needs a completed sign-in, since both replicators are dereferenced. Waiting only for them to
    // stop could succeed before they had started, so two end notifications are required too, one
    // for each direction. A failed pull and a complete push count 1 + 1 = 2, so true means that
    // the run ended, not that it succeeded. Earlier notifications count as well, which makes this
    // fit for one run per test.
    bool runOnce()
    {
        manager->startSyncing();
        return qvtest::waitUntil([&] {
            return !manager->pullReplicator()->isRunning() && !manager->pushReplicator()->isRunning() &&
                   notes.count(MWN::syncComplete) + notes.count(MWN::syncFailed) >= 2;
        });
    }

    // The database on the server is named after the document's identifier. The "^/db-" fault
    // patterns in LoginOutcomes aim at this same path.
    QString dbPath() const { return QLatin1Char('/') + document->documentID(); }

    std::shared_ptr<CloudantManager> manager;
    QStringList notes;
    QList<QVariantMap> infos;
};

} // namespace

TEST_F(CloudantManagerTest, SignsInWithACookieMakesTheDatabaseAndReplicatesBothWays)
{
    makeUser(QStringLiteral("alice"), QStringLiteral("secret"));
    // One record exists only here and another, made below, only on the server, so each direction
    // has something of its own to carry.
    put(QStringLiteral("local-doc"), {{QStringLiteral("v"), 1}});
    newManager();
    const Login result = login(QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(result.ok) << result.error.description().toStdString() << " " << result.error.userInfo().value(docstore::kFailingURLKey).toUrl().toString().toStdString();
    EXPECT_TRUE(peer().log().contains(QStringLiteral("PUT ") + dbPath()));
    ASSERT_TRUE(manager->pullReplicator());
    // "auto-sync" is off: nothing moves until asked.
    EXPECT_FALSE(manager->pullReplicator()->isRunning());
    // Written straight to the server, and only now, because the database does not exist there
    // until the sign-in has made it.
    peer().request("PUT", dbPath() + QStringLiteral("/remote-doc"), QVariantMap{{QStringLiteral("v"), 2}});

    ASSERT_TRUE(runOnce());
    EXPECT_TRUE(db->existingDocument(QStringLiteral("remote-doc")));
    EXPECT_EQ(peer().request("GET", dbPath() + QStringLiteral("/local-doc")), 200);
    EXPECT_FALSE(notes.contains(MWN::syncFailed));
    EXPECT_LT(notes.indexOf(MWN::syncPulling), notes.lastIndexOf(MWN::syncComplete));
    // Each direction has its own stamp: LastSyncDate for the pull, LastSyncUploadDate for the
    // push. AFailedPullIsShownAndStampsNothing shows them parting.
    EXPECT_TRUE(document->documentDefaults()->objectForKey(QStringLiteral("LastSyncDate")).isValid());
    EXPECT_TRUE(document->documentDefaults()->objectForKey(QStringLiteral("LastSyncUploadDate")).isValid());
}

TEST_F(CloudantManagerTest, LoginOutcomes)
{
    // These characters have a meaning in a form body. Sent unencoded, name=a&b=c would read as the
    // name "a" and a second field b with the value "c", and the plus in the password would be read
    // as a space.
    makeUser(QStringLiteral("a&b=c"), QStringLiteral("+ &="));
    struct Case
    {
        const char* name;
        QString user, password;
        QUrl server;
        QVariantList faults;
        bool ok;
        // Zero covers both success and a plain refusal, and ok tells those apart. The value -1001
        // is the code of a timed-out request, as the message check in the loop confirms.
        int errorCode; // 0: no error
    };
    // Faults pick requests by method and path pattern. "^/_session" hits the sign-in itself, while
    // PUT on "^/db-" hits the making of the database that follows, so those cases get past the
    // password and fail one step later. The two refused URLs do not lead to the test's server at
    // all; their 400 comes from the manager.
    const QList<Case> cases = {
        {"names with & and = are form-encoded", QStringLiteral("a&b=c"), QStringLiteral("+ &="), {}, {}, true, 0},
        {"a wrong password is a refusal without error", QStringLiteral("a&b=c"), QStringLiteral("wrong"), {}, {}, false, 0},
        {"a database the server will not make fails the sign-in", QStringLiteral("a&b=c"), QStringLiteral("+ &="), {},
         {QVariantMap{{QStringLiteral("method"), QStringLiteral("PUT")}, {QStringLiteral("path"), QStringLiteral("^/db-")},
                      {QStringLiteral("status"), 403}, {QStringLiteral("body"), QVariantMap{{QStringLiteral("error"), QStringLiteral("forbidden")}, {QStringLiteral("reason"), QStringLiteral("Only admins")}}}}},
         false, 403},
        {"an answer trickled past the request's deadline fails the sign-in", QStringLiteral("a&b=c"), QStringLiteral("+ &="), {},
         {QVariantMap{{QStringLiteral("path"), QStringLiteral("^/_session")}, {QStringLiteral("trickle"), 20}}}, false, -1001},
        {"so does the database's making", QStringLiteral("a&b=c"), QStringLiteral("+ &="), {},
         {QVariantMap{{QStringLiteral("method"), QStringLiteral("PUT")}, {QStringLiteral("path"), QStringLiteral("^/db-")}, {QStringLiteral("trickle"), 20}}}, false, -1001},
        {"a URL with credentials is refused", QStringLiteral("a&b=c"), QStringLiteral("+ &="), QUrl(QStringLiteral("http://x:y@127.0.0.1:1/")), {}, false, 400},
        {"a URL other than http or https is refused", QStringLiteral("a&b=c"), QStringLiteral("+ &="), QUrl(QStringLiteral("file:///tmp")), {}, false, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset comes before addFaults, so that one case's faults cannot reach the next.
        peer().reset();
        peer().addFaults(c.faults);
        newManager(c.server);
        // The trickled answers get a short deadline to run past; the others keep the default.
        if (c.errorCode == -1001)
            manager->setRequestDeadline(std::chrono::milliseconds(300));
        const Login result = login(c.user, c.password);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error.code(), c.errorCode) << result.error.description().toStdString();
        // The reason given in the server's JSON body has to survive into the message, not just the
        // status.
        if (c.errorCode == 403) {
            EXPECT_TRUE(result.error.message().contains(QStringLiteral("Only admins")));
        }
        if (c.errorCode == -1001) {
            EXPECT_TRUE(result.error.message().contains(QStringLiteral("timed out")));
        }
    }
    // A string such as "Name/1.0 (Computer; OS X 10_15_7) Library/2" matches. The system version
    // needs three numbers joined by underscores; "10_15" alone would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[^/]+/[^ ]* \\([^;]+; OS X \\d+_\\d+_\\d+\\) [^/]+/.*$"))
                    .match(CloudantManager::userAgent())
                    .hasMatch())
        << CloudantManager::userAgent().toStdString();
    // Without a server the sign-in completes at once, with an error.
    manager = std::make_shared<CloudantManager>(document);
    const Login missing = login(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error);
}

TEST_F(CloudantManagerTest, WithAShareServerNoDatabaseIsMade)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("pw"));
    newManager();
    // Set before the sign-in, because that is when the database would be made and the replicators
    // get their remote address.
    manager->setReplicationServerURL(peer().url(QStringLiteral("/")));
    ASSERT_TRUE(login(QStringLiteral("bob"), QStringLiteral("pw")).ok);
    EXPECT_FALSE(peer().log().contains(QStringLiteral("PUT ") + dbPath()));
    // The remote is the replication server's root with the document's identifier appended.
    EXPECT_EQ(manager->pullReplicator()->remoteURL(), peer().url(dbPath()));
}

TEST_F(CloudantManagerTest, AFailedPullIsShownAndStampsNothing)
{
    makeUser(QStringLiteral("carol"), QStringLiteral("pw"));
    newManager();
    ASSERT_TRUE(login(QStringLiteral("carol"), QStringLiteral("pw")).ok);
    // Added after the sign-in and limited to the changes feed, which only the pull reads from the
    // server, so the push can still finish. The pull has to give up within the five faulty
    // answers, as a later request would get through.
    peer().addFaults({QVariantMap{{QStringLiteral("path"), QStringLiteral("/_changes$")}, {QStringLiteral("status"), 500},
                                  {QStringLiteral("times"), 5}}});
    // An unexpected Qt warning fails a test, so the one logged when the pull stops is announced
    // beforehand.
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    ASSERT_TRUE(runOnce());
    ASSERT_TRUE(notes.contains(MWN::syncFailed));
    const QVError error = infos[notes.indexOf(MWN::syncFailed)].value(QStringLiteral("error")).value<QVError>();
    // The prefix tells the direction; a refused push says "Error sending to server: " instead.
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("Error receiving from server: "))) << error.message().toStdString();
    EXPECT_EQ(error.code(), 500);
    EXPECT_FALSE(document->documentDefaults()->objectForKey(QStringLiteral("LastSyncDate")).isValid());
    EXPECT_TRUE(document->documentDefaults()->objectForKey(QStringLiteral("LastSyncUploadDate")).isValid());
}

// Calls failureForError directly, without sign-in or replication. The refused document is found
// either from the identifier that opens the message or from the last part of the failing URL. A
// form is then shown by its name, a record by its identifier.
TEST_F(CloudantManagerTest, RefusedPushNamesTheFormOrTheRecord)
{
    const QString formID = QStringLiteral("frm-0123456789abcdef0123456789abcdef");
    const QString recordID = QStringLiteral("rec-0123456789abcdef0123456789abcdef");
    put(formID, {{QStringLiteral("type"), QStringLiteral("QVForm")}, {QStringLiteral("name"), QStringLiteral("Books")}});
    // The form field is what links the record to its form, and so to the formID expected in the
    // notification below.
    put(recordID, {{QStringLiteral("type"), QStringLiteral("QVFormEntry")}, {QStringLiteral("form"), formID}});
    newManager();
    // The final true marks the error as coming from the push. An error that already has a domain
    // keeps it.
    const QVError byForm = manager->failureForError(
        QVError(docstore::kHTTPErrorDomain, 403, formID + QStringLiteral(": forbidden")), true);
    EXPECT_EQ(byForm.message(), QStringLiteral("Error sending to server: %1: forbidden, 403: Books").arg(formID));
    EXPECT_EQ(byForm.domain(), docstore::kHTTPErrorDomain);

    // The identifier is only in the URL here, and the domain is empty, so the manager's own domain
    // takes its place.
    const QVError byRecord = manager->failureForError(
        QVError(QString(), 403, QStringLiteral("forbidden"),
                {{docstore::kFailingURLKey, peer().url(dbPath() + QLatin1Char('/') + recordID)}}),
        true);
    EXPECT_EQ(byRecord.message(), QStringLiteral("Error sending to server: forbidden, 403: ") + recordID);
    EXPECT_EQ(byRecord.domain(), CloudantManager::errorDomain);
    ASSERT_TRUE(qvtest::waitUntil([&] { return notes.contains(MWN::viewRecord); }));
    // This is the first viewRecord notification and it names the record, so the form's refusal did
    // not post one ahead of it.
    const QVariantMap info = infos[notes.indexOf(MWN::viewRecord)];
    EXPECT_EQ(info.value(QStringLiteral("formID")).toString(), formID);
    EXPECT_EQ(info.value(QStringLiteral("recordID")).toString(), recordID);
    EXPECT_EQ(info.value(QStringLiteral("error")).toString(), byRecord.message());
}

TEST_F(CloudantManagerTest, AContinuousPushSaysWhichRecordTheServerRefuses)
{
    makeUser(QStringLiteral("fay"), QStringLiteral("pw"));
    newManager();
    ASSERT_TRUE(login(QStringLiteral("fay"), QStringLiteral("pw")).ok);
    // A CouchDB-protocol server runs this function on every write to the database, and a thrown
    // "forbidden" answers that write with 403. It can be stored only after the sign-in has made
    // the database.
    ASSERT_EQ(peer().request("PUT", dbPath() + QStringLiteral("/_design/guard"),
                             QVariantMap{{QStringLiteral("validate_doc_update"),
                                          QStringLiteral("function(doc) { if (doc.secret) throw({forbidden: 'no secrets'}); }")}}),
              201);
    const QString recordID = QStringLiteral("rec-0123456789abcdef0123456789abcdef");
    put(recordID, {{QStringLiteral("secret"), true}});
    // An acceptable record beside the refused one shows that a refusal does not hold back the rest
    // of the push.
    put(QStringLiteral("fine"), {{QStringLiteral("v"), 1}});
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped")); // still refused at the stop
    manager->enableAutoSync(true);
    // A continuous push does not end by itself, so the failure has to be announced while it is
    // still running.
    ASSERT_TRUE(qvtest::waitUntil([&] { return notes.contains(MWN::syncFailed); }));
    const QVError error = infos[notes.indexOf(MWN::syncFailed)].value(QStringLiteral("error")).value<QVError>();
    EXPECT_EQ(error.code(), 403);
    EXPECT_TRUE(error.message().contains(QStringLiteral("no secrets"))) << error.message().toStdString();
    EXPECT_TRUE(error.message().endsWith(recordID)) << error.message().toStdString();
    EXPECT_EQ(peer().request("GET", dbPath() + QStringLiteral("/fine")), 200);
    // One refused record is enough to leave the upload unstamped, even though the other one
    // arrived.
    EXPECT_FALSE(document->documentDefaults()->objectForKey(QStringLiteral("LastSyncUploadDate")).isValid());
    // Switched off while the expected warning is still in scope, because stopping is what logs it.
    manager->enableAutoSync(false);
}

TEST_F(CloudantManagerTest, TheDocumentSetsUpItsProviderAndSyncNowReplicates)
{
    makeUser(QStringLiteral("dora"), QStringLiteral("pw"));
    const QString id = document->documentID();
    auto& app = qv::ApplicationDefaults::standardUserDefaults();
    // The switch lives in the application's defaults, which outlast the test and are cleaned at
    // its end; the provider lives in the document's own.
    app.setBool(true, QStringLiteral("sync-enabled") + id);
    document->documentDefaults()->setObject(QStringLiteral("couchdb"), QStringLiteral("sync-provider") + id);
    // The arguments are password, service and account. The document's identifier is the service,
    // so each document has its own three entries.
    QVKeychainUtils::setPassword(QStringLiteral("dora"), id, QStringLiteral("couchdb-user"));
    QVKeychainUtils::setPassword(QStringLiteral("pw"), id, QStringLiteral("couchdb-password"));
    QVKeychainUtils::setPassword(peer().url().toString(), id, QStringLiteral("couchdb-server"));
    put(QStringLiteral("mine"), {{QStringLiteral("v"), 1}});

    document->startSync(); // at opening: signs in; "auto-sync" is off, so nothing moves
    // The pull replicator appears only once the sign-in has succeeded, so its presence serves as
    // the signal.
    ASSERT_TRUE(qvtest::waitUntil([&] { return document->cloudantManager()->pullReplicator() != nullptr; }));
    EXPECT_FALSE(document->syncServiceLoginError());
    EXPECT_EQ(peer().request("GET", dbPath() + QStringLiteral("/mine")), 404);

    document->startSync(); // Sync Now
    // Keeping a reference lets the replicators be inspected after the document has stopped its
    // sync.
    manager = document->cloudantManager();
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return !manager->pushReplicator()->isRunning() && !manager->pullReplicator()->isRunning() &&
               notes.count(MWN::syncComplete) >= 2;
    }));
    EXPECT_EQ(peer().request("GET", dbPath() + QStringLiteral("/mine")), 200);

    // After a stop (a backup at quit, the document closing) Sync Now does nothing.
    document->stopCloudantSync();
    // Emptying the log here means that anything in it later was sent after the stop.
    peer().reset();
    document->startSync();
    EXPECT_FALSE(manager->pushReplicator()->isRunning());
    EXPECT_TRUE(peer().log().isEmpty());

    // A deletion not yet pushed is kept from the purge while the server is pushed to; signed
    // out, the server no longer is, and its mark holds nothing back.
    const auto db = document->couchDatabase();
    // The push's mark stands at the record's last pushed state and the deletion is newer, so the
    // purge removes 0 now and 1 after the logout.
    ASSERT_TRUE(db->document(QStringLiteral("mine"))->deleteDocument());
    EXPECT_EQ(db->purgeDeletedDocuments(), 0);
    document->cloudantLogout();
    EXPECT_TRUE(QVKeychainUtils::passwordForService(id, QStringLiteral("couchdb-user")).isNull());
    EXPECT_EQ(db->purgeDeletedDocuments(), 1);
    app.removeObjectForKey(QStringLiteral("sync-enabled") + id);
}

TEST_F(CloudantManagerTest, AutoSyncReplicatesContinuouslyUntilSwitchedOff)
{
    makeUser(QStringLiteral("erin"), QStringLiteral("pw"));
    newManager();
    ASSERT_TRUE(login(QStringLiteral("erin"), QStringLiteral("pw")).ok);
    manager->enableAutoSync(true);
    EXPECT_TRUE(manager->pullReplicator()->isContinuous());
    // A continuous replicator never finishes, so Idle is the sign that it has caught up. Waiting
    // for it ensures that the changes below travel as live updates and not as part of the first
    // pass.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return manager->pullReplicator()->status() == docstore::Replicator::Status::Idle &&
               manager->pushReplicator()->status() == docstore::Replicator::Status::Idle;
    }));
    // Changes on either side move without Sync Now.
    peer().request("PUT", dbPath() + QStringLiteral("/from-server"), QVariantMap{{QStringLiteral("v"), 1}});
    put(QStringLiteral("from-here"), {{QStringLiteral("v"), 2}});
    EXPECT_TRUE(qvtest::waitUntil([&] { return db->existingDocument(QStringLiteral("from-server")) != nullptr; }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return peer().request("GET", dbPath() + QStringLiteral("/from-here")) == 200; }));
    manager->enableAutoSync(false);
    // Checked without a wait: switching off has to have stopped both replicators by the time the
    // call returns.
    EXPECT_FALSE(manager->pullReplicator()->isRunning());
    EXPECT_FALSE(manager->pushReplicator()->isRunning());
    EXPECT_FALSE(notes.contains(MWN::syncFailed));
}

// Closing the document right after it signed in (auto-sync on, so replication starts at once,
// or with its requests still out): each request is cancelled once, and the close says nothing
// (a Qt warning fails the test).
TEST_F(CloudantManagerTest, ClosingRightAfterSigningInCancelsOnceWithoutWarnings)
{
    makeUser(QStringLiteral("gina"), QStringLiteral("pw"));
    const QString id = document->documentID();
    auto& app = qv::ApplicationDefaults::standardUserDefaults();
    app.setBool(true, QStringLiteral("sync-enabled") + id);
    document->documentDefaults()->setObject(QStringLiteral("couchdb"), QStringLiteral("sync-provider") + id);
    document->documentDefaults()->setBool(true, QStringLiteral("auto-sync"));
    QVKeychainUtils::setPassword(QStringLiteral("gina"), id, QStringLiteral("couchdb-user"));
    QVKeychainUtils::setPassword(QStringLiteral("pw"), id, QStringLiteral("couchdb-password"));
    QVKeychainUtils::setPassword(peer().url().toString(), id, QStringLiteral("couchdb-server"));
    // As the application closes a document: its sync stops first.
    const QVDatabaseDocument::Hooks saved = QVDatabaseDocument::hooks();
    QVDatabaseDocument::Hooks hooks = saved;
    hooks.stopSync = [](QVDatabaseDocument& closing) { closing.stopCloudantSync(); };
    QVDatabaseDocument::setHooks(hooks);
    // The first round closes with replication under way, the second without waiting for the
    // sign-in's answer.
    for (const bool waitForSignIn : {true, false}) {
        SCOPED_TRACE(waitForSignIn ? "signed in, replicating" : "sign-in still out");
        bool signedIn = false;
        document->setupCloudantManagerCompletionHandler([&](bool ok, const QVError&) { signedIn = ok; });
        if (waitForSignIn) {
            ASSERT_TRUE(qvtest::waitUntil([&] { return signedIn; }));
        }
        document->close();
        // Events are drained on both sides of a pause so that late answers to cancelled requests,
        // and any warning they cause, still fall within this round.
        drainEvents();
        QThread::msleep(200);
        drainEvents();
        // Reopened for the next round, and so that the fixture's TearDown finds an open document.
        // The database pointer is renewed too, since the old one belonged to the closed document.
        document = QVDatabaseDocument::initWithFileURL(url);
        document->startupDatabase();
        ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
        db = document->couchDatabase();
    }
    QVDatabaseDocument::setHooks(saved);
    app.removeObjectForKey(QStringLiteral("sync-enabled") + id);
}
