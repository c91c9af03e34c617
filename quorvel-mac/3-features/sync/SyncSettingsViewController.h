#pragma once

#include "base/PreferencesPane.h"
#include "base/QVBaseViewController.h"
#include "foundation/QVError.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtCore/QUrl>

class SelectedSyncDocsViewController;

// The Sync pane of a document's preferences: a list of four services (iCloud, Nearby, IBM
// Cloudant, Apache CouchDB) beside a page of controls for the one selected. It writes the
// document's sync switch ("sync-enabled"+id in the application defaults), its provider
// ("sync-provider"+id in the document's settings) and the credentials (keychain items of the
// document), and asks the document to sign in, start, stop or delete; it syncs nothing itself.
// Main thread; completions from other threads come back through the main queue and find the
// pane gone when it was closed meanwhile.
class SyncSettingsViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    // The Cloudant service's account host is the user name followed by this domain.
    static inline const QString cloudantDomain = QStringLiteral("cloudant.com");
    static inline const QString cloudantServerPlaceholder = QStringLiteral("https://USERNAME.cloudant.com");
    static inline const QString couchDBServerPlaceholder = QStringLiteral("http://127.0.0.1:5984");
    static inline const QString cloudantHelpAddress = QStringLiteral("https://www.quorvel.com/help/sync-cloudant");
    static inline const QString couchDBHelpAddress = QStringLiteral("https://www.quorvel.com/help/sync-couchdb");
    static inline const QString selectedServiceKey = QStringLiteral("selected-sync-service");

    enum Row
    {
        ICloudRow = 0,
        NearbyRow = 1,
        CloudantRow = 2,
        CouchDBRow = 3
    };

    explicit SyncSettingsViewController(QObject* parent = nullptr);
    ~SyncSettingsViewController() override;

    // The preferences window's Sync pane for `document`: the pane's view (which owns the
    // controller) and its closing step.
    static PreferencesPane makePane(const std::shared_ptr<QVDatabaseDocument>& document);

    // https://<user name in lower case>.<cloudantDomain>, only when the user name is one valid
    // host label (letters, digits, inner hyphens, at most 63); empty otherwise, so that no
    // typed text can send the credentials to another host.
    static QString cloudantURLForUserName(const QString& userName);

    bool syncEnabled() const { return m_syncEnabled; }
    bool isCloudKitAvailable() const { return m_isCloudKitAvailable; }
    // The account check has answered since the view loaded.
    bool accountStatusKnown() const { return m_accountStatusKnown; }
    const QString& cloudantServer() const { return m_cloudantServer; }
    const QString& cloudantUsername() const { return m_cloudantUsername; }
    const QString& cloudantPassword() const { return m_cloudantPassword; }
    const QString& cloudantShareUsername() const { return m_cloudantShareUsername; }
    const QString& cloudantShareServer() const { return m_cloudantShareServer; }
    const QString& couchDBServer() const { return m_couchDBServer; }
    const QString& couchDBUsername() const { return m_couchDBUsername; }
    const QString& couchDBPassword() const { return m_couchDBPassword; }
    SelectedSyncDocsViewController* selectedSyncDocsController() const { return m_selectedSyncDocsController; }

    QListWidget* syncServicesTable() const { return m_syncServicesTable; }
    QStackedWidget* syncSettingsTabs() const { return m_syncSettingsTabs; }
    QLineEdit* serverURLField() const { return m_serverURLField; }
    QLineEdit* usernameField() const { return m_usernameField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QLineEdit* shareUsernameField() const { return m_shareUsernameField; }
    QPushButton* cloudLoginButton() const { return m_cloudLoginButton; }
    QProgressBar* loginActivityIndicator() const { return m_loginActivityIndicator; }
    QLineEdit* couchDBServerURLField() const { return m_couchDBServerURLField; }
    QLineEdit* couchDBUsernameField() const { return m_couchDBUsernameField; }
    QLineEdit* couchDBPasswordField() const { return m_couchDBPasswordField; }
    QPushButton* couchLoginButton() const { return m_couchLoginButton; }
    QProgressBar* couchLoginActivityIndicator() const { return m_couchLoginActivityIndicator; }
    QPushButton* cloudKitEnableSyncButton() const { return m_cloudKitEnableSyncButton; }
    QPushButton* deleteFromCloudKitButton() const { return m_deleteFromCloudKitButton; }
    QProgressBar* cloudKitActivityIndicator() const { return m_cloudKitActivityIndicator; }
    QStackedWidget* cloudKitAvailableTabView() const { return m_cloudKitAvailableTabView; }
    // The folder the computers share for cloud sync, shown and chosen on the iCloud page.
    QLabel* cloudFolderLabel() const { return m_cloudFolderLabel; }
    QLabel* cloudUnavailableReasonLabel() const { return m_cloudUnavailableReasonLabel; }
    QLabel* couchDBRefusedLabel() const { return m_couchDBRefusedLabel; }
    QLabel* cloudKitSwitchNoteLabel() const { return m_cloudKitSwitchNoteLabel; }
    QPushButton* chooseCloudFolderButton() const { return m_chooseCloudFolderButton; }
    QPushButton* changeCloudFolderButton() const { return m_changeCloudFolderButton; }
    QCheckBox* cloudantAutoSyncButton() const { return m_cloudantAutoSyncButton; }
    QCheckBox* couchDBAutoSyncButton() const { return m_couchDBAutoSyncButton; }

    // Text typed into a field, as if by the user.
    void setFieldText(QLineEdit* field, const QString& text);

    // Actions.
    void enableSync();         // Cloudant Sign In / Sign Out
    void enableCouchDBSync();  // CouchDB Sign In / Sign Out
    void enableCloudKitSync(); // iCloud enable / disable
    void deleteFromCloudKit();
    // Asks for the shared folder with a folder chooser, keeps it, and checks the account again.
    void chooseCloudFolder();
    void enableCloudantAutoSync(bool on);
    void showCloudantSignup();
    // The preferences window closes: stored Cloudant items of empty fields go.
    void doneAction();

    bool serviceEnabledForRow(int row) const;
    void tableViewSelectionDidChange();
    // Whether the button shows its title in the red sign-out style.
    static bool hasSignOutStyle(const QPushButton* button);
    // The account check has answered (the view loads it); tests may call it directly. A reason
    // says a folder is chosen but out of reach: it is shown, and sync stays on for its return.
    void accountStatusDidChange(bool available, const QString& providerAtLoad, bool syncOnAtLoad,
                                const QString& unavailableReason = {});

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void cloudCopyDeleted();
    QWidget* makeICloudPage();
    QWidget* makeCloudantPage();
    QWidget* makeCouchDBPage();
    void controlTextDidChange(QLineEdit* field);
    void reloadServices();
    void updateCloudKitSwitchNote();
    void refuseIncompleteSignIn(QPushButton* loginButton, QProgressBar* indicator, int selectedRow);
    void stopServerSync(QVDatabaseDocument& document);
    static void storeIfFilled(const QString& value, const QString& docID, const QString& account);
    void signInToServer(QVDatabaseDocument& document, bool cloudant);
    void selectRow(int row);
    void updateCloudantLoginButtonStyle(const QString& title);
    void updateCloudKitEnableButtonStyle(const QString& title);
    static void setPlainTitle(QPushButton* button, const QString& title);
    void writeSyncEnabled(bool on);
    QString provider() const;
    void setProvider(const QString& provider);
    void removeProvider();
    QString documentID() const;
    void signInCompleted(bool cloudant, bool ok, const QVError& error);
    void refreshAutoSyncBoxes();
    // Sync on, and not refused by its server at the last sign-in or replication.
    bool isSignedIn() const;

    bool m_syncEnabled = false;
    // The pane selects its starting row itself; that selection is not the user's to store.
    bool m_restoringSelection = false;
    bool m_isCloudKitAvailable = false;
    bool m_accountStatusKnown = false;
    QString m_cloudantServer, m_cloudantUsername, m_cloudantPassword, m_cloudantShareUsername,
        m_cloudantShareServer, m_couchDBServer, m_couchDBUsername, m_couchDBPassword;
    SelectedSyncDocsViewController* m_selectedSyncDocsController = nullptr;

    QPointer<QListWidget> m_syncServicesTable;
    QPointer<QStackedWidget> m_syncSettingsTabs;
    QPointer<QLineEdit> m_serverURLField, m_usernameField, m_passwordField, m_shareUsernameField;
    QPointer<QPushButton> m_cloudLoginButton;
    QPointer<QProgressBar> m_loginActivityIndicator;
    QPointer<QLineEdit> m_couchDBServerURLField, m_couchDBUsernameField, m_couchDBPasswordField;
    QPointer<QPushButton> m_couchLoginButton;
    QPointer<QProgressBar> m_couchLoginActivityIndicator;
    QPointer<QPushButton> m_cloudKitEnableSyncButton, m_deleteFromCloudKitButton;
    QPointer<QProgressBar> m_cloudKitActivityIndicator;
    QPointer<QStackedWidget> m_cloudKitAvailableTabView;
    QPointer<QLabel> m_cloudFolderLabel;
    QPointer<QLabel> m_cloudUnavailableReasonLabel;
    // Says what the iCloud button does while another service syncs, and what it did.
    QPointer<QLabel> m_cloudKitSwitchNoteLabel;
    QString m_switchedOffByCloudButton; // the provider the iCloud button turned off
    QPointer<QLabel> m_cloudantRefusedLabel, m_couchDBRefusedLabel;
    QPointer<QPushButton> m_chooseCloudFolderButton, m_changeCloudFolderButton;
    // Asks the cloud service whether an account can be used, off the main thread.
    void checkCloudAccount(const QString& providerAtLoad, bool syncOnAtLoad);
    QPointer<QCheckBox> m_cloudantAutoSyncButton, m_couchDBAutoSyncButton;
    QPointer<QPushButton> m_cloudantHelpButton, m_couchDBHelpButton;
};
