// The Nearby page and its sheets over two documents of one identifier in this process: B
// serves its store, A chooses it, pulls, drops it, and sets, changes and clears the password.
#include "../app/DocumentFixture.h"
#include "DarkPalette.h"

#include "docstore/listener/Listener.h"
#include "net/ServiceDiscovery.h"
#include "sync/DeviceInfoViewController.h"
#include "sync/PeerManager.h"
#include "sync/QVPeer.h"
#include "sync/SelectedSyncDocsViewController.h"
#include "sync/SyncSettingsViewController.h"

#include "utilities/QVUserDefaults.h"
#include "utilities/AppKitUtilities.h"

#include <QtCore/QDir>

namespace {

// Plays several computers in one process by opening copies of one document store, and drives the
// screens that choose peers and set the sync password. A is the copy the screens show, while B,
// and in one test a third copy, announces its listener under another computer's name through an
// in-memory discovery. A listener runs only once a password is set, so tests that need a peer set
// the password first, then restart the listeners, wait for discovery and open the screen. The
// copies share one keychain entry, so a password set or deleted through one holds for the others.
const QString kNearbyOtherComputer = QStringLiteral("Other Mac");

// Copies a folder with everything below it and stops at the first failure, leaving what was
// already copied. QFile::copy does not overwrite, so the target must not already hold files of the
// same names.
bool nearbyCopyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    // Without NoDotAndDotDot the recursion would enter "." again and again. Hidden entries are
    // included so that the copy is complete.
    for (const QFileInfo& info : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        // Both branches are negated, so the condition is true when the subfolder or the file could
        // not be copied.
        if (info.isDir() ? !nearbyCopyFolder(info.filePath(), target) : !QFile::copy(info.filePath(), target))
            return false;
    }
    return true;
}

// The fixture's own document only creates the store; after SetUp both document and db are empty,
// and the tests work with a and b.
class NearbyScreensTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        // Installed before either copy is opened, so that neither uses the real network service.
        qv::ServiceDiscovery::setDefaultDiscovery(qv::ServiceDiscovery::makeMemory());
        put(QStringLiteral("from-a"), {{QStringLiteral("n"), 1}});
        // The store is closed before its folder is copied, so the files are not in use meanwhile.
        // The copy keeps the document's identifier, which is what makes the two peers of each
        // other.
        document->close();
        document.reset();
        db.reset();
        const QString other = docsPath(QStringLiteral("Other.quorvel"));
        ASSERT_TRUE(nearbyCopyFolder(url.toLocalFile(), other));
        a = QVDatabaseDocument::initWithFileURL(url);
        b = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(other));
        a->startupDatabase();
        b->startupDatabase();
        a->setupPeerSyncListener();
    }

    // The screen goes before the document it shows. The password is deleted because the keychain
    // entry would outlast the test, and the null check covers a SetUp that stopped early. The
    // discovery is withdrawn last, after both documents are gone.
    void TearDown() override
    {
        screen.reset();
        for (auto* d : {&a, &b})
            if (*d) {
                (*d)->deleteSyncPassword();
                (*d)->close();
            }
        a.reset();
        b.reset();
        drainEvents();
        qv::ServiceDiscovery::setDefaultDiscovery(nullptr);
        DocumentFixture::TearDown();
    }

    // B serves as another computer (one keychain in this process: A's password is B's).
    void serveB()
    {
        // Needs a password in the keychain, as no listener starts without one.
        b->restartPeerSyncListener();
        ASSERT_TRUE(b->syncListener() && b->syncListener()->isRunning());
        // The restart announces B under this computer's own name, so that announcement is
        // withdrawn and the same port is published under the other name. It goes out with an empty
        // record, which the last call then fills in.
        b->syncAdvertiser()->stop();
        b->syncAdvertiser()->publish(QVDatabaseDocument::peerServiceName(b->documentID(), kNearbyOtherComputer),
                                     PeerManager::serviceType, b->syncListener()->port(), {});
        b->publishListenerTxtRecord();
    }

    // Replaces any earlier screen and returns a reference to the member, valid until the next call
    // or a reset. The document is set before the view is first asked for.
    SelectedSyncDocsViewController& openScreen()
    {
        screen = std::make_unique<SelectedSyncDocsViewController>();
        screen->setDatabaseDocument(a);
        screen->view()->resize(520, 360);
        return *screen;
    }

    void typePasswords(const QString& current, const QString& fresh, const QString& retype)
    {
        screen->setPasswordCurrent(current);
        screen->setPasswordNew(fresh);
        screen->setPasswordRetype(retype);
    }

    std::shared_ptr<QVDatabaseDocument> a, b;
    std::unique_ptr<SelectedSyncDocsViewController> screen;
};

} // namespace

TEST_F(NearbyScreensTest, PasswordSheetsSetChangeAndClearWhatIsServed)
{
    openScreen();
    EXPECT_EQ(screen->setPasswordButton()->text(), QStringLiteral("Set Sync Password"));
    EXPECT_FALSE(a->syncListener());
    EXPECT_FALSE(screen->servingLabel()->isHidden()) << "the screen says a password is needed";
    EXPECT_FALSE(screen->helpBoxLabel()->isHidden());
    saveLightAndDarkScreenshots(screen->view(), QStringLiteral("nearby-no-peers"));

    // The first password: no current one asked.
    screen->setPasswordAction();
    ASSERT_TRUE(screen->passwordCreateSheet()->isVisible());
    // "one" and "on" differ, so the sheet must not treat them as equal.
    typePasswords(QString(), QStringLiteral("one"), QStringLiteral("on"));
    EXPECT_FALSE(screen->arePasswordsEqual());
    typePasswords(QString(), QStringLiteral("one"), QStringLiteral("one"));
    EXPECT_TRUE(screen->arePasswordsEqual());
    saveLightAndDarkScreenshots(screen->passwordCreateSheet(), QStringLiteral("nearby-password-create"));
    // A successful save does four things checked below: it stores the password, closes the sheet,
    // empties the typed fields and starts the listener.
    screen->savePassword();
    EXPECT_EQ(a->syncPasswordFromKeychain(), QStringLiteral("one"));
    EXPECT_FALSE(screen->passwordCreateSheet()->isVisible());
    EXPECT_TRUE(screen->passwordNew().isEmpty() && screen->passwordRetype().isEmpty()) << "not kept in memory";
    EXPECT_EQ(screen->setPasswordButton()->text(), QStringLiteral("Change Sync Password"));
    ASSERT_TRUE(a->syncListener());
    EXPECT_TRUE(a->syncListener()->isRunning());
    EXPECT_TRUE(screen->servingLabel()->isHidden());

    // A wrong current password: said so on the sheet, the old password stays.
    screen->setPasswordAction();
    ASSERT_TRUE(screen->passwordEditSheet()->isVisible());
    // The two new entries agree, so only the wrong current password can stop the save.
    typePasswords(QStringLiteral("nope"), QStringLiteral("two"), QStringLiteral("two"));
    EXPECT_FALSE(screen->isCurrentPasswordEqualToStored());
    saveLightAndDarkScreenshots(screen->passwordEditSheet(), QStringLiteral("nearby-password-edit"));
    screen->savePassword();
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Current Password Incorrect")});
    EXPECT_EQ(alerts->requests().first().sheetParent.data(), screen->passwordEditSheet());
    EXPECT_EQ(a->syncPasswordFromKeychain(), QStringLiteral("one"));
    // The current password typed is still "nope", so clearing is refused by the same check as
    // changing.
    screen->clearPassword();
    EXPECT_EQ(a->syncPasswordFromKeychain(), QStringLiteral("one"));

    // Cleared with the right one: not served from this moment.
    typePasswords(QStringLiteral("one"), QString(), QString());
    EXPECT_TRUE(screen->isCurrentPasswordEqualToStored());
    screen->clearPassword();
    EXPECT_TRUE(a->syncPasswordFromKeychain().isEmpty());
    EXPECT_FALSE(a->syncListener());
    EXPECT_EQ(screen->setPasswordButton()->text(), QStringLiteral("Set Sync Password"));
    EXPECT_TRUE(screen->passwordCurrent().isEmpty());
    EXPECT_FALSE(screen->passwordEditSheet()->isVisible());
}

TEST_F(NearbyScreensTest, AddingPullsAtOnceAndRemovingShowsTheHelpAgain)
{
    // Set through A alone; B reads the same keychain entry, so both sides agree on it.
    ASSERT_TRUE(a->setSyncPassword(QStringLiteral("shared")));
    a->restartPeerSyncListener();
    serveB();
    QVError error;
    // Written after the folder was copied, so A can get this record only by pulling it.
    auto doc = b->couchDatabase()->document(QStringLiteral("from-b"));
    ASSERT_TRUE(doc->putProperties({{QStringLiteral("n"), 2}}, &error));
    b->publishListenerTxtRecord();
    const QString name = QVDatabaseDocument::peerServiceName(b->documentID(), kNearbyOtherComputer);
    // Peers are keyed by their full service name, made from the document's identifier and the
    // computer's name.
    ASSERT_TRUE(waitFor([&] { return a->peerManager()->availablePeers().contains(name); }, 10000));
    openScreen();

    screen->showSharedDocuments();
    ASSERT_TRUE(screen->browser() && screen->browserSheet()->isVisible());
    auto* browser = screen->browser();
    // A serves too by now, so a single row also shows that A does not list itself.
    ASSERT_TRUE(waitFor([&] { return browser->peersTableView()->rowCount() == 1; }));
    EXPECT_EQ(browser->peersTableView()->item(0, 0)->text(), kNearbyOtherComputer);
    // Nothing is selected yet, and the button has to wait for a row.
    EXPECT_FALSE(browser->selectButton()->isEnabled());
    browser->peersTableView()->selectRow(0);
    EXPECT_TRUE(browser->hasSelectedRows());
    saveLightAndDarkScreenshots(screen->browserSheet(), QStringLiteral("nearby-browser"));
    browser->selectAction();
    EXPECT_FALSE(screen->browserSheet()->isVisible());
    ASSERT_EQ(screen->peers().size(), 1);
    EXPECT_TRUE(screen->helpBoxLabel()->isHidden());
    EXPECT_EQ(screen->peersTableView()->item(0, 0)->text(), kNearbyOtherComputer);
    // Choosing a peer also records "nearby" as the document's provider.
    EXPECT_EQ(a->documentDefaults()->objectForKey(QStringLiteral("sync-provider") + a->documentID()),
              QStringLiteral("nearby"));
    // The pull started at once brings B's record.
    ASSERT_TRUE(waitFor([&] {
        // Each poll asks the database to look for changes made outside it, as the pull need not
        // write through this object.
        a->couchDatabase()->checkForExternalChanges();
        return bool(a->couchDatabase()->existingDocument(QStringLiteral("from-b")));
    }, 20000));
    // The pull has to be over before B is withdrawn, so that the offline state is not tested in
    // the middle of a transfer.
    ASSERT_TRUE(waitFor([&] { return !a->peerManager()->isPulling(); }, 20000));

    // Online state follows the network.
    EXPECT_EQ(screen->peersTableView()->item(0, 2)->data(Qt::UserRole), QStringLiteral("user-available"));
    // Only the announcement stops while B's listener keeps running, so the state shown follows
    // discovery and not a connection.
    b->syncAdvertiser()->stop();
    ASSERT_TRUE(waitFor([&] {
        return screen->peersTableView()->item(0, 2)->data(Qt::UserRole) == QStringLiteral("user-offline");
    }, 10000));
    saveLightAndDarkScreenshots(screen->view(), QStringLiteral("nearby-one-peer"));

    // Removing: asked first; "No" keeps it, "Stop Syncing" drops it.
    screen->peersTableView()->selectRow(0);
    // The answer is queued before the action that asks. The first button is "Stop Syncing" and the
    // one after it is "No", so the first round keeps the peer and the second drops it.
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    screen->removePeerAction();
    EXPECT_EQ(screen->peers().size(), 1);
    alerts->enqueue(kAlertFirstButtonReturn);
    screen->removePeerAction();
    EXPECT_TRUE(screen->peers().isEmpty());
    EXPECT_TRUE(a->peerManager()->selectedPeers().isEmpty());
    EXPECT_FALSE(screen->helpBoxLabel()->isHidden());
    // Dropping the last peer leaves the provider as it was.
    EXPECT_EQ(a->documentDefaults()->objectForKey(QStringLiteral("sync-provider") + a->documentID()),
              QStringLiteral("nearby"));
}

TEST_F(NearbyScreensTest, TwoChosenPeersAreListedUnderThisComputersName)
{
    ASSERT_TRUE(a->setSyncPassword(QStringLiteral("shared")));
    a->restartPeerSyncListener();
    serveB();
    // A third computer serving the same document.
    const QString third = docsPath(QStringLiteral("Third.quorvel"));
    ASSERT_TRUE(nearbyCopyFolder(url.toLocalFile(), third));
    // This copy is a local of the test and not known to TearDown, so it is closed by hand at the
    // end.
    auto c = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(third));
    c->startupDatabase();
    c->restartPeerSyncListener();
    ASSERT_TRUE(c->syncListener() && c->syncListener()->isRunning());
    // The same change of name as in serveB, here for the third copy.
    c->syncAdvertiser()->stop();
    const QString studio = QStringLiteral("Studio PC");
    c->syncAdvertiser()->publish(QVDatabaseDocument::peerServiceName(c->documentID(), studio),
                                 PeerManager::serviceType, c->syncListener()->port(), {});
    c->publishListenerTxtRecord();
    ASSERT_TRUE(waitFor([&] { return a->peerManager()->availablePeers().size() == 2; }, 10000));

    openScreen();
    ASSERT_TRUE(screen->thisDeviceInfo());
    // The name shown is cut to 25 characters, so a computer name of 30 would lose its last 5.
    EXPECT_EQ(screen->thisDeviceInfo()->deviceName(), AppKitUtilities::computerName().left(25));
    EXPECT_EQ(screen->thisDeviceInfo()->deviceNameField()->text(), screen->thisDeviceInfo()->deviceName());
    EXPECT_FALSE(screen->thisDeviceInfo()->deviceNameCaption()->text().isEmpty());
    // Each is chosen from the browser sheet, which then lists only the one left.
    for (int chosen = 1; chosen <= 2; ++chosen) {
        screen->showSharedDocuments();
        auto* browser = screen->browser();
        ASSERT_TRUE(browser);
        // Two peers are offered in the first round (3 - 1) and one in the second (3 - 2), since a
        // chosen peer leaves the list.
        ASSERT_TRUE(waitFor([&] { return browser->peersTableView()->rowCount() == 3 - chosen; }));
        browser->peersTableView()->selectRow(0);
        browser->selectAction();
        ASSERT_EQ(screen->peers().size(), chosen);
    }
    QStringList names;
    for (int row = 0; row < screen->peersTableView()->rowCount(); ++row)
        names << screen->peersTableView()->item(row, 0)->text();
    // Which peer was chosen first depends on the browser's row order, so the names are sorted
    // before they are compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{kNearbyOtherComputer, studio}));
    EXPECT_TRUE(screen->helpBoxLabel()->isHidden());
    // The pulls are allowed to end before the third copy, one of their sources, is closed.
    ASSERT_TRUE(waitFor([&] { return !a->peerManager()->isPulling(); }, 20000));
    saveLightAndDarkScreenshots(screen->view(), QStringLiteral("nearby-two-peers"));
    screen.reset();
    c->deleteSyncPassword();
    c->close();
}

// With no mDNS daemon to ask, the browser sheet says why it lists nobody, rather than
// leaving an empty list to be waited on.
TEST_F(NearbyScreensTest, TheBrowserSaysWhyItFindsNoDevice)
{
    openScreen();
    screen->showSharedDocuments();
    ASSERT_TRUE(screen->browser());
    auto* browser = screen->browser();
    EXPECT_TRUE(browser->problemLabel()->isHidden());
    // The failure is reported to the manager by hand, since the in-memory discovery stands in for
    // the daemon here. The open sheet must pick it up without being shown again.
    a->peerManager()->didNotSearch(QStringLiteral("The mDNS daemon is not running."));
    EXPECT_FALSE(browser->problemLabel()->isHidden());
    // The reason is passed on word for word after a fixed introduction.
    EXPECT_EQ(browser->problemLabel()->text(),
              QStringLiteral("Nearby devices cannot be searched: The mDNS daemon is not running."));
    saveLightAndDarkScreenshots(screen->browserSheet(), QStringLiteral("nearby-browser-problem"));
}
