/*
 * Signs a document in to and out of a Cloudant or CouchDB server and switches automatic sync for
 * both. Each Sign In button works as a toggle: its slot asks isSignedIn and then either stops sync
 * and tidies the keychain, or stores the accounts and starts a sign-in. That sign-in ends later,
 * in signInCompleted on the main queue, which sets the buttons, fields and services list to the
 * outcome. m_syncEnabled has to be up to date before each reloadServices, because the list decides
 * from it which rows can be chosen.
 */
#include "sync/SyncSettingsViewController.h"
#include "sync/SyncSettingsViewController+Internal.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "foundation/Workspace.h"
#include "sync/CloudantManager.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

// Signing in to and out of an IBM Cloudant or Apache CouchDB server, and their automatic sync.

namespace {

// One key for both servers, kept in the document's own defaults, so the boxes on the two pages
// show the same setting.
const QString kAutoSyncKey = QStringLiteral("auto-sync");

} // namespace

// Turns Cloudant sync on or off, depending on whether the document is signed in when the button is
// pressed. Without a document it does nothing.
void SyncSettingsViewController::enableSync()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    const QString docID = documentID();
    view()->setFocus(); // ends editing in progress
    m_syncEnabled = isSignedIn();
    // Kept so that the same row can be chosen again after reloadServices has rewritten the flags
    // of the items.
    const int selectedRow = m_syncServicesTable->currentRow();
    // Sign Out needs no field filled in: the keychain may have lost the account since.
    if (!m_syncEnabled &&
        (m_cloudantServer.isEmpty() || m_cloudantUsername.isEmpty() || m_cloudantPassword.isEmpty())) {
        refuseIncompleteSignIn(m_cloudLoginButton, m_loginActivityIndicator, selectedRow);
        return;
    }
    // Runs for Sign Out too, so accounts still in the fields are kept for the next time. For Sign
    // In it must come before signInToServer, which is handed none of these values. The share name
    // is optional and so is not among the fields checked above.
    storeIfFilled(m_cloudantServer, docID, QStringLiteral("cloudant-server"));
    storeIfFilled(m_cloudantUsername, docID, QStringLiteral("cloudant-user"));
    storeIfFilled(m_cloudantPassword, docID, QStringLiteral("cloudant-password"));
    storeIfFilled(m_cloudantShareServer, docID, QStringLiteral("cloudant-share-server"));
    storeIfFilled(m_cloudantShareUsername, docID, QStringLiteral("cloudant-share-user"));
    if (m_syncEnabled) {
        stopServerSync(*document);
        // Sign Out forgets only what the user has cleared. With the user name filled in and the
        // password empty, the name and server entries stay and the password entry goes. The server
        // goes with the name because it is derived from it.
        if (m_usernameField->text().isEmpty()) {
            QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-user"));
            QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-server"));
        }
        if (m_passwordField->text().isEmpty())
            QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-password"));
        if (m_shareUsernameField->text().isEmpty()) {
            QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-share-user"));
            QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-share-server"));
        }
        setPlainTitle(m_cloudLoginButton, qv::localized("Sign In"));
        for (QLineEdit* field : {m_usernameField.data(), m_passwordField.data(), m_shareUsernameField.data()})
            field->setEnabled(true);
        // Must be false before reloadServices, or the CouchDB row would stay greyed out.
        m_syncEnabled = false;
        reloadServices();
        m_syncServicesTable->setCurrentRow(selectedRow);
        return;
    }
    signInToServer(*document, true);
}

// Sign Out of either server: sync off, no provider, replication stopped, and the next sign-in
// replicates everything again both ways.
void SyncSettingsViewController::stopServerSync(QVDatabaseDocument& document)
{
    writeSyncEnabled(false);
    removeProvider();
    document.stopCloudantSync();
    // With a manager at hand, it forgets its own progress; without one, the static function clears
    // what is recorded for the document.
    if (const auto manager = document.cloudantManager())
        manager->forgetReplicationProgress();
    else
        CloudantManager::forgetRecordedReplicationProgress(document);
}

// An empty value leaves an earlier keychain entry as it is; removing entries is left to the
// sign-out branches.
void SyncSettingsViewController::storeIfFilled(const QString& value, const QString& docID, const QString& account)
{
    if (!value.isEmpty())
        QVKeychainUtils::setPassword(value, docID, account);
}

// Sign In to either server with the accounts just stored; signInCompleted tells the outcome.
void SyncSettingsViewController::signInToServer(QVDatabaseDocument& document, bool cloudant)
{
    SyncSettingsPane::run(cloudant ? m_loginActivityIndicator : m_couchLoginActivityIndicator, true);
    // Set before the setup starts, because updateCloudantLoginButtonStyle later asks the provider
    // which of the two buttons to restyle.
    setProvider(cloudant ? QStringLiteral("cloudant") : QStringLiteral("couchdb"));
    // The pane may be gone before the server answers, so the handler holds a weak pointer and
    // tests it only when it is about to use the pane.
    QPointer<SyncSettingsViewController> weak(this);
    document.setupCloudantManagerCompletionHandler([weak, cloudant](bool ok, const QVError& error) {
        // Widgets may only be touched on the main thread, so the outcome is passed to the main
        // queue whichever thread the handler is called on.
        qv::DispatchQueue::main().async([weak, cloudant, ok, error] {
            if (weak)
                weak->signInCompleted(cloudant, ok, error);
        });
    });
}

// Sign In with an empty field: sync stays off and the user is told, for either server.
void SyncSettingsViewController::refuseIncompleteSignIn(QPushButton* loginButton,
                                                        QProgressBar* indicator, int selectedRow)
{
    writeSyncEnabled(false);
    removeProvider();
    SyncSettingsPane::run(indicator, false);
    AlertRequest request;
    request.messageText = qv::localized("Error Signing In");
    request.informativeText = qv::localized("Please fill in all fields before signing in.");
    request.sheetParent = view()->window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
    // Both callers come here with m_syncEnabled false, so this makes every row choosable.
    reloadServices();
    m_syncServicesTable->setCurrentRow(selectedRow);
    QPointer<QPushButton> button(loginButton);
    // The title is set half a second later, when the button may no longer exist, hence the weak
    // pointer.
    qv::after(std::chrono::milliseconds(500), this, [button] {
        if (button)
            setPlainTitle(button, qv::localized("Sign In"));
    });
}

// Takes the same course as enableSync with the CouchDB fields and keychain accounts. All three
// fields are required, the server among them, since it is typed and not derived.
void SyncSettingsViewController::enableCouchDBSync()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    const QString docID = documentID();
    m_syncEnabled = isSignedIn();
    const int selectedRow = m_syncServicesTable->currentRow();
    if (!m_syncEnabled && (m_couchDBServer.isEmpty() || m_couchDBUsername.isEmpty() || m_couchDBPassword.isEmpty())) {
        refuseIncompleteSignIn(m_couchLoginButton, m_couchLoginActivityIndicator, selectedRow);
        return;
    }
    storeIfFilled(m_couchDBServer, docID, QStringLiteral("couchdb-server"));
    storeIfFilled(m_couchDBUsername, docID, QStringLiteral("couchdb-user"));
    storeIfFilled(m_couchDBPassword, docID, QStringLiteral("couchdb-password"));
    if (m_syncEnabled) {
        stopServerSync(*document);
        if (m_couchDBUsernameField->text().isEmpty()) {
            QVKeychainUtils::removePasswordForService(docID, QStringLiteral("couchdb-user"));
            QVKeychainUtils::removePasswordForService(docID, QStringLiteral("couchdb-server"));
        }
        if (m_couchDBPasswordField->text().isEmpty())
            QVKeychainUtils::removePasswordForService(docID, QStringLiteral("couchdb-password"));
        setPlainTitle(m_couchLoginButton, qv::localized("Sign In"));
        for (QLineEdit* field : {m_couchDBUsernameField.data(), m_couchDBPasswordField.data()})
            field->setEnabled(true);
        // signInCompleted makes this field read-only instead of disabling it, so it is undone here
        // apart from the other two.
        m_couchDBServerURLField->setReadOnly(false);
        m_syncEnabled = false;
        reloadServices();
        m_syncServicesTable->setCurrentRow(selectedRow);
        return;
    }
    signInToServer(*document, false);
}

// Runs once a sign-in has ended, for either server. Both branches stop the indicator and set
// m_syncEnabled before reloading the list.
void SyncSettingsViewController::signInCompleted(bool cloudant, bool ok, const QVError& error)
{
    QProgressBar* indicator = cloudant ? m_loginActivityIndicator : m_couchLoginActivityIndicator;
    QPushButton* button = cloudant ? m_cloudLoginButton : m_couchLoginButton;
    // Read now and not when the sign-in began, as the user may have moved to another row while
    // waiting.
    const int selectedRow = m_syncServicesTable->currentRow();
    if (ok) {
        writeSyncEnabled(true);
        if (cloudant) {
            // Enabled but read-only, so the address in use can still be selected and copied while
            // the account fields are locked.
            m_serverURLField->setEnabled(true);
            m_serverURLField->setReadOnly(true);
            for (QLineEdit* field : {m_usernameField.data(), m_passwordField.data(), m_shareUsernameField.data()})
                field->setEnabled(false);
        } else {
            m_couchDBServerURLField->setEnabled(true);
            m_couchDBServerURLField->setReadOnly(true);
            for (QLineEdit* field : {m_couchDBUsernameField.data(), m_couchDBPasswordField.data()})
                field->setEnabled(false);
        }
        SyncSettingsPane::run(indicator, false);
        updateCloudantLoginButtonStyle(qv::localized("Sign Out"));
        m_cloudantRefusedLabel->hide();
        m_couchDBRefusedLabel->hide();
        m_syncEnabled = true;
        reloadServices();
        m_syncServicesTable->setCurrentRow(selectedRow);
        return;
    }
    // The fields stay enabled and keep their text, so the user can correct a mistake and press
    // Sign In again.
    setPlainTitle(button, qv::localized("Sign In"));
    writeSyncEnabled(false);
    QString informative =
        qv::localized("Please check the Server URL, Username and Password to ensure they are correct.");
    // The server's own message, if there is one, follows the general advice after a blank line.
    if (error.isSet() && !error.description().isEmpty())
        informative += QStringLiteral("\n\n") + error.description();
    SyncSettingsPane::run(indicator, false);
    m_syncEnabled = false;
    reloadServices();
    m_syncServicesTable->setCurrentRow(selectedRow);
    AlertRequest request;
    request.messageText = qv::localized("Sign in Failed");
    request.informativeText = informative;
    request.sheetParent = view()->window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

void SyncSettingsViewController::enableCloudantAutoSync(bool on)
{
    const auto document = databaseDocument();
    if (!document)
        return;
    if (const auto defaults = document->documentDefaults())
        defaults->setBool(on, kAutoSyncKey);
    // Reads the value back from the defaults, so it has to follow the write. It also brings the
    // other server page's box into step.
    refreshAutoSyncBoxes();
    document->enableCloudantAutoSync(on);
}

// Serves the Help buttons of both server pages and tells them apart by the current row; any row
// but Cloudant's opens the CouchDB address.
void SyncSettingsViewController::showCloudantSignup()
{
    const QString address = m_syncServicesTable->currentRow() == CloudantRow ? cloudantHelpAddress : couchDBHelpAddress;
    qv::Workspace::shared()->openURL(QUrl(address));
}

// With no document or no defaults, both boxes are shown unchecked.
void SyncSettingsViewController::refreshAutoSyncBoxes()
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool on = defaults && defaults->boolForKey(kAutoSyncKey);
    for (QCheckBox* box : {m_cloudantAutoSyncButton.data(), m_couchDBAutoSyncButton.data()})
        box->setChecked(on);
}
