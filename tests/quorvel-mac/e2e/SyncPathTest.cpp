// Sync as a user sets it up in the shipped program: the Sync pane of the document's
// preferences signs in to a CouchDB-protocol server (the test peer, on loopback), Sync Now
// replicates, the document signs in again by itself when it is opened next, and the Nearby
// page's password decides whether the document is served.
#include "ShippedAppFixture.h"
#include "DarkPalette.h"
#include "PeerServer.h"

#include "base/MGPreferencePanel.h"
#include "preferences/PreferencesWindowController.h"
#include "docstore/listener/Listener.h"
#include "foundation/ApplicationDefaults.h"
#include "mainwindow/MainWindowCommands.h"
#include "net/ServiceDiscovery.h"
#include "sync/CloudantManager.h"
#include "sync/SelectedSyncDocsViewController.h"
#include "sync/SyncSettingsViewController.h"

namespace {

// Runs the shipped program against in-memory service discovery, so each test starts with its own
// discovery object and leaves none as the default. Tests open the sample first, then reach the
// Sync pane through the preferences command and work its controls. What they check is the state of
// the document, which changes as the pane's actions take effect.
class SyncPath : public ShippedAppFixture
{
protected:
    void SetUp() override
    {
        ShippedAppFixture::SetUp();
        // Has to be in place before a test opens the sample, because an opened document starts
        // browsing for nearby devices.
        qv::ServiceDiscovery::setDefaultDiscovery(qv::ServiceDiscovery::makeMemory());
    }
    void TearDown() override
    {
        // The flag lives in the application defaults under the document's identifier, outside the
        // sample package, so removing the package would leave it behind. The document is null when
        // a test stopped before opening it.
        if (document)
            qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") +
                                                                              document->documentID());
        ShippedAppFixture::TearDown();
        // Reset only after the base teardown has closed the documents, which may use the discovery
        // until then.
        qv::ServiceDiscovery::setDefaultDiscovery(nullptr);
    }

    // Opens the preferences as the menu command does and shows the Sync pane.
    SyncSettingsViewController* openSyncPane()
    {
        EXPECT_TRUE(perform(MainWindowCommands::showPreferencesWindow));
        QDialog* prefs = window()->prefsWindow();
        if (!prefs)
            return nullptr;
        // The pane is looked up after the switch, so it is found even if the panel makes it only
        // when shown. The result is null without a preferences window or pane, and the dialog
        // keeps ownership.
        auto* panel = prefs->findChild<MGPreferencePanel*>();
        if (panel)
            panel->changePanes(MGPreferencePanel::SyncPane);
        return prefs->findChild<SyncSettingsViewController*>();
    }
};

} // namespace

TEST_F(SyncPath, SignInFromTheSyncPaneReplicatesAndSignsInAgainAtTheNextOpening)
{
    qvtest::PeerServer server;
    QString why;
    ASSERT_TRUE(server.start(qvtest::PeerServer::FaultPeer, &why)) << why.toStdString();
    ASSERT_TRUE(server.addAdmin(QStringLiteral("ann"), QStringLiteral("secret")));
    ASSERT_TRUE(openSample());
    const QString id = document->documentID();
    // Only the reason is checked: before signing in the command may be disabled, but not for want
    // of a receiver.
    ASSERT_FALSE(validate(MainWindowCommands::syncNow).reason.contains(QStringLiteral("not available")));

    SyncSettingsViewController* pane = openSyncPane();
    ASSERT_TRUE(pane) << "the Sync pane is the shipped one";
    // The row number doubles as the tab index, which the next check relies on.
    pane->syncServicesTable()->setCurrentRow(SyncSettingsViewController::CouchDBRow);
    EXPECT_EQ(pane->syncSettingsTabs()->currentIndex(), SyncSettingsViewController::CouchDBRow);
    pane->setFieldText(pane->couchDBServerURLField(), server.url().toString());
    pane->setFieldText(pane->couchDBUsernameField(), QStringLiteral("ann"));
    pane->setFieldText(pane->couchDBPasswordField(), QStringLiteral("secret"));
    pane->couchLoginButton()->click();
    // Signing in finishes in the event loop, so the test polls; on a timeout the alerts shown so
    // far explain the failure.
    ASSERT_TRUE(waitFor([&] { return document->syncEnabled(); }, 20000)) << alerts->messages().join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(document->syncProvider(), QStringLiteral("couchdb"));
    EXPECT_EQ(pane->couchLoginButton()->text(), QStringLiteral("Sign Out"));
    saveLightAndDarkScreenshots(window()->prefsWindow(), QStringLiteral("e2e-sync-pane-couchdb"));

    // Sync Now sends the sample's records to the server.
    ASSERT_TRUE(perform(MainWindowCommands::syncNow));
    // The server's database is named by the document's identifier. Ann's record, the first
    // contact, stands for the whole push: the wait ends once the server answers 200 for it.
    ASSERT_TRUE(waitFor([&] {
        return server.request("GET", QStringLiteral("/%1/%2").arg(id, sample.contactIDs.first())) == 200;
    }, 20000));
    window()->prefsWindow()->reject();
    drain();

    // Closed and opened again: the document signs in by itself with the keychain's accounts.
    const QUrl at = sampleURL();
    QVDocumentController::shared().closeAllDocuments();
    drain();
    // Calling openSample() here would build the sample again; this opens the existing package,
    // with the settings the first session left.
    app()->delegate()->openDatabaseDoc(at, {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(at);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->cloudantManager());
    // No credentials are entered this time, so a pull replicator shows that the stored account was
    // used.
    ASSERT_TRUE(waitFor([&] { return bool(document->cloudantManager()->pullReplicator()); }, 20000));
    EXPECT_FALSE(document->syncServiceLoginError().isSet());
}

TEST_F(SyncPath, TheNearbyPagesPasswordDecidesWhetherTheDocumentIsServed)
{
    ASSERT_TRUE(openSample());
    EXPECT_FALSE(document->syncListener()) << "no password: not served";
    ASSERT_TRUE(document->peerManager()) << "browsing for nearby devices runs";
    SyncSettingsViewController* pane = openSyncPane();
    ASSERT_TRUE(pane);
    pane->syncServicesTable()->setCurrentRow(SyncSettingsViewController::NearbyRow);
    SelectedSyncDocsViewController* nearby = pane->selectedSyncDocsController();
    ASSERT_TRUE(nearby);
    EXPECT_EQ(pane->syncSettingsTabs()->currentWidget(), nearby->view());
    saveLightAndDarkScreenshots(window()->prefsWindow(), QStringLiteral("e2e-sync-pane-nearby"));

    nearby->setPasswordButton()->click();
    // The sheet is checked straight after the click, so opening it must not block.
    ASSERT_TRUE(nearby->passwordCreateSheet() && nearby->passwordCreateSheet()->isVisible());
    nearby->setPasswordNew(QStringLiteral("shared"));
    nearby->setPasswordRetype(QStringLiteral("shared"));
    nearby->savePassword();
    // No waiting here: saving two matching entries must start the listener before savePassword()
    // returns.
    ASSERT_TRUE(document->syncListener());
    EXPECT_TRUE(document->syncListener()->isRunning());
    EXPECT_EQ(nearby->setPasswordButton()->text(), QStringLiteral("Change Sync Password"));
    // The fixture's teardown does not remove the password itself.
    document->deleteSyncPassword();
}
