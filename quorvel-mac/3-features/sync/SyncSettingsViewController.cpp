/*
 * Loads and closes the Sync pane of a document's preferences. The load reads the credentials from
 * the keychain and the provider from the document's settings, picks the page to open, then sets
 * buttons and fields to match whether the account is signed in. That last answer is kept in
 * m_syncEnabled, which the later steps of the load rely on, so their order matters. Closing the
 * window removes the Cloudant keychain items whose fields were emptied. The small accessors in
 * between build each settings key from a stem and the document's id.
 */
#include "sync/SyncSettingsViewController.h"

#include "base/MainWindowNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "sync/CloudantManager.h"
#include "sync/PeerManager.h"
#include "sync/SelectedSyncDocsViewController.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

namespace {

const QString kSyncEnabledStem = QStringLiteral("sync-enabled");
const QString kSyncProviderStem = QStringLiteral("sync-provider");

} // namespace

SyncSettingsViewController::SyncSettingsViewController(QObject* parent) : QVBaseViewController(parent) {}

PreferencesPane
SyncSettingsViewController::makePane(const std::shared_ptr<QVDatabaseDocument>& document)
{
    // Created without a parent because the pane's view owns it. The closing step therefore holds a
    // weak pointer and does nothing once the view has taken the controller with it.
    auto* controller = new SyncSettingsViewController;
    PreferencesPane pane = PreferencesPane::forController(controller, document);
    QPointer<SyncSettingsViewController> weak(controller);
    pane.doneAction = [weak] {
        if (weak)
            weak->doneAction();
    };
    return pane;
}

SyncSettingsViewController::~SyncSettingsViewController()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // The pointer is null once the table itself has been deleted. While the table still lives,
    // disconnecting keeps its signals from reaching a controller that is being destroyed.
    if (m_syncServicesTable)
        m_syncServicesTable->disconnect(this);
}

QString SyncSettingsViewController::cloudantURLForUserName(const QString& userName)
{
    static const QRegularExpression label(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$"));
    // Lowered before the match, since the pattern accepts lower-case letters alone.
    const QString host = userName.toLower();
    if (!label.match(host).hasMatch())
        return {};
    return QStringLiteral("https://") + host + QLatin1Char('.') + cloudantDomain;
}

// Empty when the document is gone. The callers that write the sync switch or remove keychain items
// test for this and stop.
QString SyncSettingsViewController::documentID() const
{
    const auto document = databaseDocument();
    return document ? document->documentID() : QString();
}

QString SyncSettingsViewController::provider() const
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    return defaults ? defaults->objectForKey(kSyncProviderStem + documentID()).toString() : QString();
}

// Without a document or its settings the value is dropped silently, so a caller that must know
// whether it was stored has to read provider() again.
void SyncSettingsViewController::setProvider(const QString& value)
{
    const auto document = databaseDocument();
    if (const auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setObject(value, kSyncProviderStem + documentID());
}

void SyncSettingsViewController::removeProvider()
{
    const auto document = databaseDocument();
    if (const auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->removeObjectForKey(kSyncProviderStem + documentID());
}

void SyncSettingsViewController::writeSyncEnabled(bool on)
{
    // Without an id the key would be the bare stem, belonging to no document.
    if (!documentID().isEmpty())
        qv::ApplicationDefaults::standardUserDefaults().setBool(on, kSyncEnabledStem + documentID());
}

// --- Loading ---

void SyncSettingsViewController::viewDidLoad()
{
    const auto document = databaseDocument();
    const QString docID = documentID();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // 1.
    auto read = [&docID](const char* account) {
        const QString value = QVKeychainUtils::passwordForService(docID, QString::fromLatin1(account));
        return value.isNull() ? QString() : value;
    };
    // The members keep what the keychain held at load. The share server has no field of its own:
    // it is read here but not shown with the others below.
    m_cloudantUsername = read("cloudant-user");
    m_cloudantPassword = read("cloudant-password");
    m_cloudantServer = read("cloudant-server");
    m_cloudantShareUsername = read("cloudant-share-user");
    m_cloudantShareServer = read("cloudant-share-server");
    m_couchDBUsername = read("couchdb-user");
    m_couchDBPassword = read("couchdb-password");
    m_couchDBServer = read("couchdb-server");
    m_usernameField->setText(m_cloudantUsername);
    m_passwordField->setText(m_cloudantPassword);
    m_serverURLField->setText(m_cloudantServer);
    m_shareUsernameField->setText(m_cloudantShareUsername);
    m_couchDBUsernameField->setText(m_couchDBUsername);
    m_couchDBPasswordField->setText(m_couchDBPassword);
    m_couchDBServerURLField->setText(m_couchDBServer);
    // 2. The provider shown when none is stored; it is stored only when the user turns a
    // service on, so showing the pane and cancelling changes no setting.
    QString currentProvider = provider();
    if (currentProvider.isEmpty() && defaults)
        currentProvider = QStringLiteral("cloudkit");
    // 3.
    qint64 selected = defaults ? defaults->integerForKey(selectedServiceKey) : 0;
    // A stored row outside the pages, such as 7 with four pages, falls back to the first. The
    // stored row matters only when no branch of step 5 picks another.
    if (selected < 0 || selected >= m_syncSettingsTabs->count())
        selected = 0;
    // 4.
    const auto peers = document ? document->peerManager() : nullptr;
    const bool hasPeers = peers && !peers->selectedPeers().isEmpty();
    // The peer manager stores "nearby" itself whenever it keeps chosen peers.
    if (hasPeers)
        currentProvider = QStringLiteral("nearby");
    // 5.
    int startRow = int(selected);
    // The provider wins over the stored row. With "couchdb" stored and row 0 remembered, startRow
    // becomes 3; with "nearby" but no chosen peers no branch applies, and the remembered row
    // stays.
    if (currentProvider == QLatin1String("cloudant"))
        startRow = CloudantRow;
    else if (currentProvider == QLatin1String("cloudkit"))
        startRow = ICloudRow;
    else if (currentProvider == QLatin1String("couchdb"))
        startRow = CouchDBRow;
    else if (hasPeers)
        startRow = NearbyRow;
    // 7.
    m_selectedSyncDocsController = new SelectedSyncDocsViewController(this);
    m_selectedSyncDocsController->setDatabaseDocument(document);
    QWidget* nearby = m_selectedSyncDocsController->view();
    QWidget* placeholder = m_syncSettingsTabs->widget(NearbyRow);
    // Inserting first pushes the placeholder one place up, and removing it brings the later pages
    // back, so Cloudant and CouchDB keep the indexes that Row gives them. removeWidget() does not
    // delete the placeholder, hence the deleteLater().
    m_syncSettingsTabs->insertWidget(NearbyRow, nearby);
    m_syncSettingsTabs->removeWidget(placeholder);
    placeholder->deleteLater();
    // 8. Selecting the starting row stores nothing; a row the user selects is stored.
    m_restoringSelection = true;
    // Not the same as the document's own switch: it is false when sync is on but a server refused
    // the account. The first branch below tells that case from sync being off.
    m_syncEnabled = isSignedIn();
    // Sync is on but the server refused the account (its password changed, say): the pane
    // offers Sign In again on that server's page, with the reason.
    if (!m_syncEnabled && document && document->syncEnabled()) {
        selectRow(startRow);
        // Two labels are enough, because isSignedIn() lets a login error count for the two server
        // providers alone.
        QLabel* refused = currentProvider == QLatin1String("cloudant") ? m_cloudantRefusedLabel.data()
                                                                       : m_couchDBRefusedLabel.data();
        refused->setText(document->syncServiceLoginError().message());
        refused->show();
        setPlainTitle(m_cloudLoginButton, qv::localized("Sign In"));
        setPlainTitle(m_couchLoginButton, qv::localized("Sign In"));
    } else if (m_syncEnabled) {
        selectRow(startRow);
        if (currentProvider == QLatin1String("cloudant") || currentProvider == QLatin1String("couchdb"))
            updateCloudantLoginButtonStyle(qv::localized("Sign Out"));
    } else if (currentProvider == QLatin1String("nearby")) {
        selectRow(NearbyRow);
    } else {
        setPlainTitle(m_cloudLoginButton, qv::localized("Sign In"));
        // Reached with sync off and a provider other than "nearby": the iCloud page opens even if
        // startRow names a server page.
        selectRow(ICloudRow);
    }
    // From here on a selection counts as the user's. A return added between setting and clearing
    // the flag would leave later choices unstored.
    m_restoringSelection = false;
    // 9, 10.
    if (m_syncEnabled && !m_cloudantUsername.isEmpty() && !m_cloudantPassword.isEmpty() &&
        currentProvider == QLatin1String("cloudant"))
        for (QLineEdit* field : {m_usernameField.data(), m_passwordField.data(), m_shareUsernameField.data()})
            field->setEnabled(false);
    // While signed in, the fields are locked so that they keep showing the account in use. If the
    // name or password is missing they stay open, so that it can be typed in.
    if (m_syncEnabled && !m_couchDBUsername.isEmpty() && !m_couchDBPassword.isEmpty() &&
        currentProvider == QLatin1String("couchdb"))
        for (QLineEdit* field : {m_couchDBUsernameField.data(), m_couchDBPasswordField.data()})
            field->setEnabled(false);
    // 11.
    if (currentProvider == QLatin1String("couchdb")) {
        // Read-only rather than disabled, so the address can still be selected and copied while
        // sync runs.
        m_couchDBServerURLField->setReadOnly(m_syncEnabled);
        if (!m_syncEnabled)
            for (QLineEdit* field : {m_couchDBUsernameField.data(), m_couchDBPasswordField.data()})
                field->setEnabled(true);
    } else if (currentProvider == QLatin1String("cloudkit")) {
        if (m_syncEnabled)
            updateCloudKitEnableButtonStyle(qv::localized("Disable iCloud Sync"));
        else
            setPlainTitle(m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
    }
    refreshAutoSyncBoxes();
    reloadServices();
    // 12. Asked off the main thread: the service may be slow to answer.
    m_cloudKitAvailableTabView->setCurrentIndex(1);
    // Asked after the page is set, so that setting it cannot cover the answer. The provider and
    // switch are passed as they are now, since both may have changed when the answer comes.
    checkCloudAccount(currentProvider, m_syncEnabled);
    // While the pane is open, each sync that fails or gets through asks again, so that the
    // reason shown follows a shared folder that went away or came back. Nothing is switched
    // off by these checks.
    if (const auto document = databaseDocument()) {
        QPointer<SyncSettingsViewController> weak(this);
        // Reads the provider afresh, as the user may have changed it since the load, and passes
        // false for the switch so that the answer is treated as if sync had been off.
        const auto recheck = [weak](const qv::Notification&) {
            if (weak)
                weak->checkCloudAccount(weak->provider(), false);
        };
        auto& center = qv::NotificationCenter::defaultCenter();
        // Limited to this document as sender, so syncs of other open documents start no check. The
        // destructor's removeObserver() ends both registrations.
        center.addObserver(this, QVMainWindowNotifications::syncFailed, document.get(), recheck);
        center.addObserver(this, QVMainWindowNotifications::syncComplete, document.get(), recheck);
    }
    // 13.
    m_syncServicesTable->setFocus();
}

bool SyncSettingsViewController::isSignedIn() const
{
    const auto document = databaseDocument();
    if (!document || !document->syncEnabled())
        return false;
    const QString current = provider();
    const bool server = current == QLatin1String("cloudant") || current == QLatin1String("couchdb");
    // The switch alone decides for providers without a server login. For the other two, an error
    // that is not an authentication failure still leaves the account signed in.
    return !server || !CloudantManager::isAuthenticationFailure(document->syncServiceLoginError());
}

void SyncSettingsViewController::doneAction()
{
    const QString docID = documentID();
    // The fields do not exist until the view has loaded, so a pane that was never shown must stop
    // here.
    if (docID.isEmpty() || !isViewLoaded())
        return;
    // The share server goes together with the share user name, as no field could clear it
    // separately. Text still in a field is not saved here: this step only removes.
    if (m_shareUsernameField->text().isEmpty()) {
        QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-share-user"));
        QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-share-server"));
    }
    if (m_usernameField->text().isEmpty())
        QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-user"));
    // Tested apart from the user name, so clearing just the password keeps the stored name.
    if (m_passwordField->text().isEmpty())
        QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-password"));
}
