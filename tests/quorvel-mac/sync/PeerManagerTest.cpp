// Nearby sync between two documents of one identifier in this process, each serving its store
// on 127.0.0.1 and found through the in-process discovery.
#include "../app/DocumentFixture.h"
#include "PeerServer.h"

#include "docstore/listener/Listener.h"
#include "foundation/NotificationCenter.h"
#include "keychain/Keychain.h"
#include "base/MainWindowNotifications.h"
#include "net/ServiceDiscovery.h"
#include "sync/PeerManager.h"
#include "sync/QVPeer.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

#include <limits>

namespace N = QVMainWindowNotifications;

namespace {

// At 9 characters this is shorter than the 25 that peerServiceName() keeps of a computer name, so
// the tests can expect it back whole as the peer's device name and in error messages.
const QString kOtherComputer = QStringLiteral("Other Mac");

// Copies the tree recursively, hidden entries included, and stops at the first failure, leaving
// what was copied so far. QFile::copy() does not overwrite, so a file already present in the
// target makes the whole copy fail.
bool copyPackageFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& info : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        // Both branches yield true on failure: a folder when its recursive copy fails, a file when
        // QFile::copy() does.
        if (info.isDir() ? !copyPackageFolder(info.filePath(), target) : !QFile::copy(info.filePath(), target))
            return false;
    }
    return true;
}

// Holds two open documents made from one package: a is the side that pulls, b the side that
// serves. A test usually writes to b with putIn(), starts it with serveB(), sets up a, gets the
// peer from findB() and then selects it or triggers a pull. The outcome is read from a's store,
// its defaults, the QVPeer and the failures collected here.
class PeerManagerTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        // Must be in place before a test calls setupPeerSyncListener(), because advertising and
        // finding go through the default discovery.
        qv::ServiceDiscovery::setDefaultDiscovery(qv::ServiceDiscovery::makeMemory());
        // B is a copy of A: the same document on another device.
        document->close();
        // Dropped before the copy, so the fixture keeps no handle on the package that is copied
        // and then reopened as a.
        document.reset();
        db.reset();
        otherURL = QUrl::fromLocalFile(docsPath(QStringLiteral("Other.quorvel")));
        ASSERT_TRUE(copyPackageFolder(url.toLocalFile(), otherURL.toLocalFile()));
        a = open(url);
        b = open(otherURL);
        // A fatal failure here skips the test body but not TearDown(), which is why TearDown()
        // checks each document for null before closing it.
        ASSERT_TRUE(a && b);
        // A document is served only while it has a sync password; both devices share it.
        ASSERT_TRUE(a->setSyncPassword(QStringLiteral("shared secret")));
        // Both observers listen to a only, so a notification posted for b is not counted. They
        // share the key this, and one removeObserver(this) ends both.
        qv::NotificationCenter::defaultCenter().addObserver(this, N::syncFailed, a.get(),
                                                            [this](const qv::Notification& note) {
                                                                failures.append(note.userInfo.value(QStringLiteral("error")).value<QVError>());
                                                            });
        qv::NotificationCenter::defaultCenter().addObserver(this, N::syncComplete, a.get(),
                                                            [this](const qv::Notification&) { ++completions; });
    }

    void TearDown() override
    {
        // Goes first because the observers write to members of this fixture, and closing the
        // documents must not reach them any more.
        qv::NotificationCenter::defaultCenter().removeObserver(this);
        for (auto* d : {&a, &b})
            if (*d)
                (*d)->close();
        a.reset();
        b.reset();
        // Work still queued by the closing runs here, after both documents are released but while
        // the in-process discovery is still the default.
        drainEvents();
        qv::ServiceDiscovery::setDefaultDiscovery(nullptr);
        DocumentFixture::TearDown();
    }

    // Gives null both when the document cannot be made and when its store does not reach the Open
    // state, so a caller needs just one check. It serves SetUp() and the relaunch in the first
    // test.
    std::shared_ptr<QVDatabaseDocument> open(const QUrl& at)
    {
        auto d = QVDatabaseDocument::initWithFileURL(at);
        if (!d)
            return nullptr;
        d->startupDatabase();
        if (d->storeState() != QVDatabaseDocument::StoreState::Open)
            return nullptr;
        return d;
    }

    // B's nearby set-up, advertised as another computer so that A does not take it for itself.
    void serveB()
    {
        b->setupPeerSyncListener();
        ASSERT_TRUE(b->syncListener() && b->syncListener()->isRunning());
        b->syncAdvertiser()->stop();
        // Published with the running listener's port and an empty TXT record. The update that
        // follows supplies "seq", which findB() waits for.
        b->syncAdvertiser()->publish(QVDatabaseDocument::peerServiceName(b->documentID(), kOtherComputer),
                                     PeerManager::serviceType, b->syncListener()->port(), {});
        b->updateListenerTxtRecord();
    }

    QString peerName() const { return QVDatabaseDocument::peerServiceName(b->documentID(), kOtherComputer); }

    // A finds B and knows its "seq".
    std::shared_ptr<QVPeer> findB()
    {
        // The peer is looked up among the available ones first and then among the selected ones,
        // since a chosen peer may be listed only there. It counts as found once it has both a
        // "seq" and an address. On a timeout the expectation records the failure and the last peer
        // seen, possibly null, is returned, so callers assert on it.
        std::shared_ptr<QVPeer> peer;
        EXPECT_TRUE(qvtest::waitUntil([&] {
            peer = a->peerManager()->availablePeers().value(peerName());
            if (!peer)
                peer = a->peerManager()->selectedPeers().value(peerName());
            return peer && peer->txtRecord().contains(QStringLiteral("seq")) && !peer->peerURLWithSSL(true).isEmpty();
        }, 10000));
        return peer;
    }

    void putIn(const std::shared_ptr<QVDatabaseDocument>& d, const QString& id, int n)
    {
        QVError error;
        auto doc = d->couchDatabase()->document(id);
        QVariantMap p{{QStringLiteral("n"), n}};
        // An update has to name the revision it replaces or the store treats it as a conflict. A
        // new document has no current revision and is sent without "_rev".
        if (!doc->currentRevisionID().isEmpty())
            p.insert(QStringLiteral("_rev"), doc->currentRevisionID());
        ASSERT_TRUE(doc->putProperties(p, &error)) << error.description().toStdString();
        // Writing to the store alone would not tell A anything; the advertised "seq" has to follow
        // it. Tests also call this before serveB(), when b is not being served yet.
        d->updateListenerTxtRecord();
    }

    // A missing "n" reads as 0, so a test should look for another number; those here use 1 and 2.
    // A document that does not exist gives false and is not created by the lookup.
    bool has(const std::shared_ptr<QVDatabaseDocument>& d, const QString& id, int n)
    {
        d->couchDatabase()->checkForExternalChanges();
        const auto doc = d->couchDatabase()->existingDocument(id);
        return doc && doc->userProperties().value(QStringLiteral("n")).toInt() == n;
    }

    // True at once when no pull is running, so it proves something only after a pull has begun.
    // Calling it straight after selectPeer() or triggerPull() works because isPulling() is already
    // true when selectPeer() returns, as the queue test asserts.
    bool waitIdle()
    {
        return qvtest::waitUntil([&] { return !a->peerManager()->isPulling(); }, 20000);
    }

    // What A holds and keeps as pulled from B is the number B's pull reached, nothing more.
    void expectPulledThroughBsLastChange(const QVPeer& peer)
    {
        // Call this with A idle and B no longer written to, or the numbers may still move. The
        // same number must be in the QVPeer in memory and in the single entry of A's local
        // document, which is what a relaunch reads.
        const qint64 reached = b->couchDatabase()->lastSequenceNumber();
        EXPECT_EQ(peer.lastSequence(), reached);
        const QVariantList stored = a->couchDatabase()->localDocument(QVDatabaseDocument::localSelectedPeersDocument)
                                        .value(QStringLiteral("peers")).toList();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().toMap().value(QStringLiteral("seq")).toLongLong(), reached);
    }

    // Invalid while the key is absent, which is how the tests tell that no pull has been stamped
    // as successful.
    QVariant lastSyncDate() { return a->documentDefaults()->objectForKey(QStringLiteral("LastSyncDate")); }

    QUrl otherURL;
    std::shared_ptr<QVDatabaseDocument> a, b;
    QList<QVError> failures;
    int completions = 0;
};

} // namespace

TEST_F(PeerManagerTest, ChosenPeerIsPulledWhenItsSequenceGrowsAndStaysChosenAfterARelaunch)
{
    putIn(b, QStringLiteral("first"), 1);
    serveB();
    a->setupPeerSyncListener();
    auto peer = findB();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->deviceName(), kOtherComputer);
    // A does not list itself.
    EXPECT_EQ(a->peerManager()->availablePeers().size(), 1);

    a->peerManager()->selectPeer(peer);
    ASSERT_TRUE(qvtest::waitUntil([&] { return has(a, QStringLiteral("first"), 1); }, 20000));
    // The record can arrive before the pull has ended, so the date, the provider and the pinned
    // certificate are checked after this wait.
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(lastSyncDate().isValid());
    EXPECT_EQ(a->documentDefaults()->objectForKey(QStringLiteral("sync-provider") + a->documentID()).toString(),
              QStringLiteral("nearby"));
    EXPECT_EQ(peer->pinnedCertificate(), b->syncListener()->identity().digest());

    // A change on B moves its "seq"; A pulls by itself.
    putIn(b, QStringLiteral("second"), 2);
    EXPECT_TRUE(qvtest::waitUntil([&] { return has(a, QStringLiteral("second"), 2); }, 20000));
    ASSERT_TRUE(waitIdle());
    const QVariantList stored = a->couchDatabase()->localDocument(QVDatabaseDocument::localSelectedPeersDocument)
                                    .value(QStringLiteral("peers")).toList();
    ASSERT_EQ(stored.size(), 1);
    const QVariant seq = stored.first().toMap().value(QStringLiteral("seq"));
    // toLongLong() would also accept the text "5", so the comparison below cannot tell a number
    // from a string; the type is checked separately.
    EXPECT_NE(seq.typeId(), QMetaType::QString) << "a completed pull stores the number";
    EXPECT_EQ(seq.toLongLong(), b->couchDatabase()->lastSequenceNumber());
    EXPECT_FALSE(failures.size()) << failures.value(0).description().toStdString();

    // Relaunched, A still has B chosen, offline until it is found again.
    a->close();
    // The observers from SetUp() belong to the earlier document, so failures hears nothing from
    // this one.
    a = open(url);
    ASSERT_TRUE(a);
    a->setupPeerSyncListener();
    // Read before the event loop runs again: the peer comes from A's stored selection, not from
    // discovery, and is therefore still offline.
    const auto again = a->peerManager()->selectedPeers().value(peerName());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isOnline());
    EXPECT_EQ(again->pinnedCertificate(), b->syncListener()->identity().digest());
    EXPECT_TRUE(qvtest::waitUntil([&] { return again->isOnline(); }, 10000));
}

TEST_F(PeerManagerTest, AnAdvertisedSequenceIsNeverTakenAsPulled)
{
    putIn(b, QStringLiteral("first"), 1);
    serveB();
    b->publishListenerTxtRecord();
    // B advertises far more changes than its store holds.
    const QByteArray absurd = "9000000000000000000";
    // The number is below the qint64 maximum of 9223372036854775807, so it passes as a valid
    // sequence and is not simply discarded as unreadable.
    b->syncAdvertiser()->setTXTRecord({{QStringLiteral("user"), "B"}, {QStringLiteral("seq"), absurd}});
    a->setupPeerSyncListener();
    auto peer = findB();
    ASSERT_TRUE(peer);
    // findB() is content with any "seq", including B's earlier true one, so the test waits for
    // this value before choosing the peer.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return peer->txtRecord().value(QStringLiteral("seq")).toByteArray() == absurd; }, 10000));

    a->peerManager()->selectPeer(peer);
    ASSERT_TRUE(qvtest::waitUntil([&] { return has(a, QStringLiteral("first"), 1); }, 20000));
    ASSERT_TRUE(waitIdle());
    expectPulledThroughBsLastChange(*peer);

    // B's next change, advertised with its true number, is pulled.
    putIn(b, QStringLiteral("second"), 2);
    // Had A kept 9000000000000000000 as pulled, B's small true number would look old and "second"
    // would not be fetched.
    b->publishListenerTxtRecord();
    EXPECT_TRUE(qvtest::waitUntil([&] { return has(a, QStringLiteral("second"), 2); }, 5000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(peer->lastSequence(), b->couchDatabase()->lastSequenceNumber());
    EXPECT_FALSE(failures.size()) << failures.value(0).description().toStdString();
}

// The peer is chosen through the stored document alone, with no call to selectPeer(). Its number,
// 9000000000000000000, exceeds whatever B advertises, so a pull that waited for a greater
// advertised number would not start.
TEST_F(PeerManagerTest, AStoredSequenceBeyondTheAdvertisedOneIsStale)
{
    // An earlier version stored the number B advertised, far beyond what B holds.
    ASSERT_TRUE(a->couchDatabase()->putLocalDocument(
        QVDatabaseDocument::localSelectedPeersDocument,
        {{QStringLiteral("peers"), QVariantList{QVariantMap{{QStringLiteral("service"), peerName()},
                                                            {QStringLiteral("seq"), qlonglong(9000000000000000000)}}}}}));
    putIn(b, QStringLiteral("first"), 1);
    serveB();
    a->setupPeerSyncListener();
    auto peer = a->peerManager()->selectedPeers().value(peerName());
    ASSERT_TRUE(peer);
    // The stored number is loaded unchanged; it gives way only once a pull has ended.
    ASSERT_EQ(peer->lastSequence(), 9000000000000000000);

    // B's changes are pulled all the same, and what the pull reached replaces the number.
    EXPECT_TRUE(qvtest::waitUntil([&] { return has(a, QStringLiteral("first"), 1); }, 10000));
    ASSERT_TRUE(waitIdle());
    expectPulledThroughBsLastChange(*peer);
    EXPECT_FALSE(failures.size()) << failures.value(0).description().toStdString();
}

TEST(PeerSequenceTest, OnlyWholeNumbersThatAreNotNegativeCount)
{
    struct Case
    {
        QVariant value;
        std::optional<qint64> expected;
    };
    // The text cases sit on both sides of the qint64 limit: 9223372036854775807 is accepted and
    // one more is not. A double counts only when whole, so 12.0 gives 12 and 12.5 nothing. A bool
    // is refused although QVariant would convert it to a number.
    const Case cases[] = {
        {QStringLiteral("42"), 42},
        {QStringLiteral(" 7 "), 7},
        {QStringLiteral("0"), 0},
        {QStringLiteral("9223372036854775807"), Q_INT64_C(9223372036854775807)},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("-1"), std::nullopt},
        {QStringLiteral("1.5"), std::nullopt},
        {QStringLiteral("seven"), std::nullopt},
        {QString(), std::nullopt},
        {QVariant(qlonglong(12)), 12},
        {QVariant(qlonglong(-12)), std::nullopt},
        {QVariant(12.0), 12},
        {QVariant(12.5), std::nullopt},
        {QVariant(-3.0), std::nullopt},
        {QVariant(1e300), std::nullopt},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {QVariant(std::numeric_limits<quint64>::max()), std::nullopt},
        {QVariant(true), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        // The type name is part of the trace because the integer 12 and the double 12.0 print the
        // same text.
        SCOPED_TRACE(QStringLiteral("%1 %2")
                         .arg(QString::fromLatin1(c.value.typeName()), c.value.toString())
                         .toStdString());
        EXPECT_EQ(QVPeer::wholeSequence(c.value), c.expected);
        // sequenceOf() turns every refused value into 0, so a real "0" and "seven" look alike
        // there; only wholeSequence() tells them apart.
        EXPECT_EQ(QVPeer::sequenceOf(c.value), c.expected.value_or(0));
    }
}

TEST_F(PeerManagerTest, TriggersDuringAPullQueueEachPeerOnce)
{
    serveB();
    a->setupPeerSyncListener();
    auto peer = findB();
    ASSERT_TRUE(peer);
    auto manager = a->peerManager();
    // A chosen peer that is not around: queued, then skipped, without holding up the queue.
    auto absent = std::make_shared<QVPeer>(nullptr, a->documentID() + QStringLiteral("@Third Mac"), a);
    // From here to the checks the event loop does not run, so B's pull stays in progress through
    // all three triggers.
    manager->selectPeer(peer);
    ASSERT_TRUE(manager->isPulling());
    manager->triggerPull(absent);
    manager->triggerPull(absent);
    manager->triggerPull(peer);
    // Of the three triggers, two name the absent peer and leave one entry. The third names the
    // peer being pulled, which is not queued but remembered through pullAgain().
    EXPECT_EQ(manager->pendingPulls(), QStringList{absent->serviceName()});
    EXPECT_TRUE(manager->pullAgain());
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(manager->pendingPulls().isEmpty());
}

TEST_F(PeerManagerTest, FailedPullsReportAndStampNothing)
{
    qvtest::ExpectWarning stopped(QStringLiteral("Replication stopped"));
    // B asks for a password that A does not send. (One process holds one keychain item per
    // document identifier, so A's side goes without one while B's listener requires it.)
    ASSERT_TRUE(b->setSyncPassword(QStringLiteral("b-only")));
    serveB();
    // Has to follow serveB(): the two documents share the keychain item, and without a password B
    // would not be served at all.
    ASSERT_TRUE(a->deleteSyncPassword());
    a->setupPeerSyncListener();
    auto peer = findB();
    ASSERT_TRUE(peer);
    a->peerManager()->selectPeer(peer);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !failures.isEmpty(); }, 20000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(failures.first().code(), 401);
    EXPECT_TRUE(failures.first().message().contains(QStringLiteral("Unauthorized. Please check")));
    EXPECT_FALSE(lastSyncDate().isValid());
    EXPECT_TRUE(peer->pinnedCertificate().isEmpty());

    // The same password on both: the pull goes through and pins B's certificate.
    ASSERT_TRUE(a->setSyncPassword(QStringLiteral("b-only")));
    // Cleared before each new step, so that first() is an error of that step.
    failures.clear();
    a->peerManager()->triggerPull(peer);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(failures.isEmpty()) << failures.value(0).description().toStdString();
    EXPECT_FALSE(peer->pinnedCertificate().isEmpty());

    // B offline: refused connection, reported, nothing stamped.
    a->documentDefaults()->removeObjectForKey(QStringLiteral("LastSyncDate"));
    // Only the listener stops. B is still advertised, so A has an address to try and gets a
    // connection error. The date was removed above because the successful pull had just set it.
    b->syncListener()->stop();
    a->peerManager()->triggerPull(peer);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !failures.isEmpty(); }, 20000));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(lastSyncDate().isValid());

    // B comes back with another certificate: the pin refuses it, naming the device.
    b->tearDownPeerSync();
    // Without its stored private key, B makes a new identity when it is served again. The check
    // after serveB() confirms that the digest really changed.
    qv::Keychain::defaultKeychain()->removePassword(QStringLiteral("qvx-peer-sync"), QStringLiteral("private-key"));
    serveB();
    ASSERT_NE(b->syncListener()->identity().digest(), peer->pinnedCertificate());
    // Until A has learned the new port it would try the old one, and fail on the connection before
    // any certificate is compared.
    ASSERT_TRUE(qvtest::waitUntil([&] { return peer->peerURLWithSSL(true).port() == b->syncListener()->port(); }, 10000));
    failures.clear();
    a->peerManager()->triggerPull(peer);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !failures.isEmpty(); }, 20000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(failures.first().code(), -1202);
    EXPECT_TRUE(failures.first().message().contains(kOtherComputer));
    EXPECT_FALSE(lastSyncDate().isValid());

    // Removed and chosen again, the peer is trusted afresh.
    a->peerManager()->removeSelectedPeer(peer->serviceName());
    EXPECT_TRUE(peer->pinnedCertificate().isEmpty());
    failures.clear();
    // The same QVPeer object is used again. With its pin emptied by the removal, the next
    // successful pull pins the certificate B presents now.
    a->peerManager()->selectPeer(peer);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(failures.isEmpty()) << failures.value(0).description().toStdString();
    EXPECT_EQ(peer->pinnedCertificate(), b->syncListener()->identity().digest());
}

TEST_F(PeerManagerTest, ServicesOfOtherDocumentsOrThisComputerAreIgnored)
{
    a->setupPeerSyncListener();
    auto manager = a->peerManager();
    const QString id = a->documentID();
    struct Case
    {
        QString name;
        bool listed;
    };
    // The names go straight to didFindService(), without discovery. They fail in turn for having
    // no "@", for another document's identifier and for this computer's own name; only the last
    // has A's identifier with a different computer.
    const Case cases[] = {
        {QStringLiteral("no-at-sign"), false},
        {QStringLiteral("db-other@Somewhere"), false},
        {QVDatabaseDocument::peerServiceName(id, AppKitUtilities::computerName()), false},
        {id + QStringLiteral("@Elsewhere"), true},
    };
    for (const Case& c : cases)
        manager->didFindService(c.name);
    drainEvents();
    for (const Case& c : cases)
        EXPECT_EQ(manager->availablePeers().contains(c.name), c.listed) << c.name.toStdString();

    // Only the computer name is cut, to 25 characters: 25 pass whole, 26 lose one, and the
    // identifier and "@" do not count.
    EXPECT_EQ(QVDatabaseDocument::peerServiceName(QStringLiteral("db-x"), QString(25, 'a')), QStringLiteral("db-x@") + QString(25, 'a'));
    EXPECT_EQ(QVDatabaseDocument::peerServiceName(QStringLiteral("db-x"), QString(26, 'a')), QStringLiteral("db-x@") + QString(25, 'a'));
    // An empty user name is replaced by a fixed text, the device name is cut from 26 characters to
    // 25, and the sequence 42 reads back as the text "42".
    const QVariantMap txt = QVDatabaseDocument::listenerTxtRecord(QString(), QString(26, 'm'), 42);
    EXPECT_EQ(txt.value(QStringLiteral("user")).toString(), QStringLiteral("Unknown User"));
    EXPECT_EQ(txt.value(QStringLiteral("dev")).toString(), QString(25, 'm'));
    EXPECT_EQ(txt.value(QStringLiteral("seq")).toString(), QStringLiteral("42"));
}
