#include "sync/SyncSettingsViewController.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/MainWindowNotifications.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "cloud/CloudDatabase.h"
#include "cloud/LocalCloudService.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/Workspace.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitSyncWiring.h"
#include "sync/CloudantManager.h"
#include "sync/PeerManager.h"
#include "sync/SelectedSyncDocsViewController.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kSyncEnabledStem = QStringLiteral("sync-enabled");
const QString kSyncProviderStem = QStringLiteral("sync-provider");
const QString kAutoSyncKey = QStringLiteral("auto-sync");

QProgressBar* syncPaneBusyIndicator(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(80, 10);
    bar->setVisible(false);
    return bar;
}

void syncPaneRun(QProgressBar* indicator, bool running)
{
    if (indicator)
        indicator->setVisible(running);
}

QLabel* syncPaneNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// What a server page (Cloudant or CouchDB) shows below its fields: Sign In with its activity
// and Help, the note of a refused sign-in (hidden until one is), and the automatic sync box.
struct ServerSignInControls
{
    QPushButton* login;
    QProgressBar* indicator;
    QPushButton* help;
    QLabel* refused;
    QCheckBox* autoSync;
};

ServerSignInControls addServerSignInControls(QWidget* page, QVBoxLayout* layout)
{
    ServerSignInControls controls;
    auto* buttons = new QHBoxLayout;
    controls.login = new QPushButton(qv::localized("Sign In"), page);
    controls.indicator = syncPaneBusyIndicator(page);
    controls.help = new QPushButton(qv::localized("Help"), page);
    buttons->addWidget(controls.login);
    buttons->addWidget(controls.indicator);
    buttons->addStretch(1);
    buttons->addWidget(controls.help);
    layout->addLayout(buttons);
    controls.refused = syncPaneNote(QString(), page);
    controls.refused->hide();
    layout->addWidget(controls.refused);
    controls.autoSync = new QCheckBox(qv::localized("Sync automatically"), page);
    layout->addWidget(controls.autoSync);
    layout->addStretch(1);
    return controls;
}

} // namespace

SyncSettingsViewController::SyncSettingsViewController(QObject* parent) : QVBaseViewController(parent) {}

PreferencesPane
SyncSettingsViewController::makePane(const std::shared_ptr<QVDatabaseDocument>& document)
{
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
    if (m_syncServicesTable)
        m_syncServicesTable->disconnect(this);
}

QString SyncSettingsViewController::cloudantURLForUserName(const QString& userName)
{
    static const QRegularExpression label(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$"));
    const QString host = userName.toLower();
    if (!label.match(host).hasMatch())
        return {};
    return QStringLiteral("https://") + host + QLatin1Char('.') + cloudantDomain;
}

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
    if (!documentID().isEmpty())
        qv::ApplicationDefaults::standardUserDefaults().setBool(on, kSyncEnabledStem + documentID());
}

// --- Building ---

QWidget* SyncSettingsViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QHBoxLayout(view);
    m_syncServicesTable = new QListWidget(view);
    m_syncServicesTable->setIconSize(QSize(24, 24));
    m_syncServicesTable->setFixedWidth(190);
    m_syncServicesTable->setSpacing(2);
    m_syncServicesTable->setAccessibleName(qv::localized("Sync services"));
    const QList<QPair<QString, QString>> rows = {{QStringLiteral("iCloud"), QStringLiteral("icloud-icon")},
                                                 {qv::localized("Nearby"), QStringLiteral("nearby-icon")},
                                                 {QStringLiteral("IBM Cloudant"), QStringLiteral("cloudant-icon")},
                                                 {QStringLiteral("Apache CouchDB"), QStringLiteral("couchdb-icon")}};
    for (const auto& [title, image] : rows) {
        auto* item = new QListWidgetItem(QIcon(QStringLiteral(":/sync/%1.svg").arg(image)), title);
        item->setData(Qt::UserRole, image);
        item->setSizeHint(QSize(0, 34));
        m_syncServicesTable->addItem(item);
    }
    layout->addWidget(m_syncServicesTable);

    m_syncSettingsTabs = new QStackedWidget(view);
    m_syncSettingsTabs->addWidget(makeICloudPage());
    auto* nearbyPlaceholder = new QWidget(m_syncSettingsTabs);
    m_syncSettingsTabs->addWidget(nearbyPlaceholder);
    m_syncSettingsTabs->addWidget(makeCloudantPage());
    m_syncSettingsTabs->addWidget(makeCouchDBPage());
    layout->addWidget(m_syncSettingsTabs, 1);

    connect(m_syncServicesTable, &QListWidget::itemSelectionChanged, this,
            &SyncSettingsViewController::tableViewSelectionDidChange);
    return view;
}

QWidget* SyncSettingsViewController::makeICloudPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_cloudKitAvailableTabView = new QStackedWidget(page);

    auto* available = new QWidget(m_cloudKitAvailableTabView);
    auto* availableLayout = new QVBoxLayout(available);
    availableLayout->addWidget(syncPaneNote(
        qv::localized("Keep this document in step on every computer signed in to your iCloud account."),
        available));
    auto* buttons = new QHBoxLayout;
    m_cloudKitEnableSyncButton = new QPushButton(qv::localized("Enable iCloud Sync"), available);
    m_deleteFromCloudKitButton = new QPushButton(qv::localized("Delete from iCloud…"), available);
    m_cloudKitActivityIndicator = syncPaneBusyIndicator(available);
    buttons->addWidget(m_cloudKitEnableSyncButton);
    buttons->addWidget(m_cloudKitActivityIndicator);
    buttons->addStretch(1);
    availableLayout->addLayout(buttons);
    m_cloudKitSwitchNoteLabel = syncPaneNote(QString(), available);
    m_cloudKitSwitchNoteLabel->setObjectName(QStringLiteral("cloudKitSwitchNote"));
    m_cloudKitSwitchNoteLabel->hide();
    availableLayout->addWidget(m_cloudKitSwitchNoteLabel);
    availableLayout->addWidget(syncPaneNote(
        qv::localized("Deleting removes this document’s synced data from iCloud. The document on this "
                      "computer stays."),
        available));
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addWidget(m_deleteFromCloudKitButton);
    deleteRow->addStretch(1);
    availableLayout->addLayout(deleteRow);
    m_cloudFolderLabel = syncPaneNote(QString(), available);
    m_cloudFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    availableLayout->addWidget(m_cloudFolderLabel);
    m_changeCloudFolderButton = new QPushButton(qv::localized("Change Folder…"), available);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_changeCloudFolderButton);
    folderRow->addStretch(1);
    availableLayout->addLayout(folderRow);
    availableLayout->addStretch(1);

    auto* unavailable = new QWidget(m_cloudKitAvailableTabView);
    auto* unavailableLayout = new QVBoxLayout(unavailable);
    auto* title = new QLabel(qv::localized("iCloud Is Not Available"), unavailable);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    unavailableLayout->addWidget(title);
    unavailableLayout->addWidget(syncPaneNote(
        qv::localized("Documents sync through a folder that all your computers reach: a shared network "
                      "folder, or one a file sync service keeps in step. Choose that folder on each "
                      "computer to sync this document with the others."),
        unavailable));
    m_cloudUnavailableReasonLabel = syncPaneNote(QString(), unavailable);
    m_cloudUnavailableReasonLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cloudUnavailableReasonLabel->hide();
    unavailableLayout->addWidget(m_cloudUnavailableReasonLabel);
    m_chooseCloudFolderButton = new QPushButton(qv::localized("Choose Folder…"), unavailable);
    auto* chooseRow = new QHBoxLayout;
    chooseRow->addWidget(m_chooseCloudFolderButton);
    chooseRow->addStretch(1);
    unavailableLayout->addLayout(chooseRow);
    unavailableLayout->addStretch(1);

    m_cloudKitAvailableTabView->addWidget(available);
    m_cloudKitAvailableTabView->addWidget(unavailable);
    layout->addWidget(m_cloudKitAvailableTabView);
    connect(m_cloudKitEnableSyncButton, &QPushButton::clicked, this, &SyncSettingsViewController::enableCloudKitSync);
    connect(m_deleteFromCloudKitButton, &QPushButton::clicked, this, &SyncSettingsViewController::deleteFromCloudKit);
    connect(m_chooseCloudFolderButton, &QPushButton::clicked, this, &SyncSettingsViewController::chooseCloudFolder);
    connect(m_changeCloudFolderButton, &QPushButton::clicked, this, &SyncSettingsViewController::chooseCloudFolder);
    return page;
}

QWidget* SyncSettingsViewController::makeCloudantPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(syncPaneNote(qv::localized("Sync this document with your IBM Cloudant account."), page));
    auto* form = new QFormLayout;
    m_usernameField = new QLineEdit(page);
    m_passwordField = new QLineEdit(page);
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_shareUsernameField = new QLineEdit(page);
    m_shareUsernameField->setPlaceholderText(qv::localized("Optional"));
    m_serverURLField = new QLineEdit(page);
    m_serverURLField->setPlaceholderText(cloudantServerPlaceholder);
    m_serverURLField->setReadOnly(true);
    form->addRow(qv::localized("Username:"), m_usernameField);
    form->addRow(qv::localized("Password:"), m_passwordField);
    form->addRow(qv::localized("Shared by:"), m_shareUsernameField);
    form->addRow(qv::localized("Server:"), m_serverURLField);
    layout->addLayout(form);
    const ServerSignInControls controls = addServerSignInControls(page, layout);
    m_cloudLoginButton = controls.login;
    m_loginActivityIndicator = controls.indicator;
    m_cloudantHelpButton = controls.help;
    m_cloudantRefusedLabel = controls.refused;
    m_cloudantAutoSyncButton = controls.autoSync;

    for (QLineEdit* field : {m_usernameField.data(), m_passwordField.data(), m_shareUsernameField.data()})
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    connect(m_cloudLoginButton, &QPushButton::clicked, this, &SyncSettingsViewController::enableSync);
    connect(m_cloudantHelpButton, &QPushButton::clicked, this, &SyncSettingsViewController::showCloudantSignup);
    connect(m_cloudantAutoSyncButton, &QCheckBox::clicked, this, &SyncSettingsViewController::enableCloudantAutoSync);
    return page;
}

QWidget* SyncSettingsViewController::makeCouchDBPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(syncPaneNote(qv::localized("Sync this document with an Apache CouchDB server."), page));
    auto* form = new QFormLayout;
    m_couchDBServerURLField = new QLineEdit(page);
    m_couchDBServerURLField->setPlaceholderText(couchDBServerPlaceholder);
    m_couchDBUsernameField = new QLineEdit(page);
    m_couchDBPasswordField = new QLineEdit(page);
    m_couchDBPasswordField->setEchoMode(QLineEdit::Password);
    form->addRow(qv::localized("Server:"), m_couchDBServerURLField);
    form->addRow(qv::localized("Username:"), m_couchDBUsernameField);
    form->addRow(qv::localized("Password:"), m_couchDBPasswordField);
    layout->addLayout(form);
    const ServerSignInControls controls = addServerSignInControls(page, layout);
    m_couchLoginButton = controls.login;
    m_couchLoginActivityIndicator = controls.indicator;
    m_couchDBHelpButton = controls.help;
    m_couchDBRefusedLabel = controls.refused;
    m_couchDBAutoSyncButton = controls.autoSync;

    for (QLineEdit* field :
         {m_couchDBServerURLField.data(), m_couchDBUsernameField.data(), m_couchDBPasswordField.data()})
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    connect(m_couchLoginButton, &QPushButton::clicked, this, &SyncSettingsViewController::enableCouchDBSync);
    connect(m_couchDBHelpButton, &QPushButton::clicked, this, &SyncSettingsViewController::showCloudantSignup);
    connect(m_couchDBAutoSyncButton, &QCheckBox::clicked, this, &SyncSettingsViewController::enableCloudantAutoSync);
    return page;
}

void SyncSettingsViewController::setFieldText(QLineEdit* field, const QString& text)
{
    field->setText(text);
    controlTextDidChange(field);
}

void SyncSettingsViewController::controlTextDidChange(QLineEdit* field)
{
    const QString text = field->text();
    if (field == m_usernameField) {
        m_cloudantUsername = text;
        m_cloudantServer = cloudantURLForUserName(text);
        m_serverURLField->setText(m_cloudantServer);
    } else if (field == m_shareUsernameField) {
        m_cloudantShareUsername = text;
        m_cloudantShareServer = cloudantURLForUserName(text);
    } else if (field == m_passwordField) {
        m_cloudantPassword = text;
    } else if (field == m_couchDBServerURLField) {
        m_couchDBServer = text;
    } else if (field == m_couchDBUsernameField) {
        m_couchDBUsername = text;
    } else if (field == m_couchDBPasswordField) {
        m_couchDBPassword = text;
    }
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
    m_syncSettingsTabs->insertWidget(NearbyRow, nearby);
    m_syncSettingsTabs->removeWidget(placeholder);
    placeholder->deleteLater();
    // 8. Selecting the starting row stores nothing; a row the user selects is stored.
    m_restoringSelection = true;
    m_syncEnabled = isSignedIn();
    // Sync is on but the server refused the account (its password changed, say): the pane
    // offers Sign In again on that server's page, with the reason.
    if (!m_syncEnabled && document && document->syncEnabled()) {
        selectRow(startRow);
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
        selectRow(ICloudRow);
    }
    m_restoringSelection = false;
    // 9, 10.
    if (m_syncEnabled && !m_cloudantUsername.isEmpty() && !m_cloudantPassword.isEmpty() &&
        currentProvider == QLatin1String("cloudant"))
        for (QLineEdit* field : {m_usernameField.data(), m_passwordField.data(), m_shareUsernameField.data()})
            field->setEnabled(false);
    if (m_syncEnabled && !m_couchDBUsername.isEmpty() && !m_couchDBPassword.isEmpty() &&
        currentProvider == QLatin1String("couchdb"))
        for (QLineEdit* field : {m_couchDBUsernameField.data(), m_couchDBPasswordField.data()})
            field->setEnabled(false);
    // 11.
    if (currentProvider == QLatin1String("couchdb")) {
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
    checkCloudAccount(currentProvider, m_syncEnabled);
    // While the pane is open, each sync that fails or gets through asks again, so that the
    // reason shown follows a shared folder that went away or came back. Nothing is switched
    // off by these checks.
    if (const auto document = databaseDocument()) {
        QPointer<SyncSettingsViewController> weak(this);
        const auto recheck = [weak](const qv::Notification&) {
            if (weak)
                weak->checkCloudAccount(weak->provider(), false);
        };
        auto& center = qv::NotificationCenter::defaultCenter();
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
    return !server || !CloudantManager::isAuthenticationFailure(document->syncServiceLoginError());
}

void SyncSettingsViewController::checkCloudAccount(const QString& currentProvider, bool syncOnAtLoad)
{
    QPointer<SyncSettingsViewController> weak(this);
    qv::DispatchQueue::global().async([weak, currentProvider, syncOnAtLoad] {
        qv::CloudError error;
        const auto container = CloudKitSyncWiring::makeContainer();
        const auto status = container ? container->accountStatus(&error) : qv::CloudContainer::NoAccount;
        const bool available = status == qv::CloudContainer::Available;
        // A chosen folder out of reach: its reason, and not a missing account.
        const QString reason = status == qv::CloudContainer::CouldNotDetermine
                                   ? (error.message().isEmpty() ? qv::localized("The shared folder cannot be reached.")
                                                                : error.message())
                                   : QString();
        qv::DispatchQueue::main().async([weak, available, currentProvider, syncOnAtLoad, reason] {
            if (weak)
                weak->accountStatusDidChange(available, currentProvider, syncOnAtLoad, reason);
        });
    });
}

void SyncSettingsViewController::chooseCloudFolder()
{
    FileChooserRequest request;
    request.message = qv::localized("Choose the folder your computers share for sync:");
    request.prompt = qv::localized("Choose");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    const QString current = qv::LocalCloudService::configuredFolder();
    request.directoryURL = QUrl::fromLocalFile(current.isEmpty() ? QDir::homePath() : current);
    request.parent = view() ? view()->window() : nullptr;
    QPointer<SyncSettingsViewController> weak(this);
    FileChooser::shared()->beginOpenPanel(request, [weak](const QList<QUrl>& urls) {
        if (!weak || urls.isEmpty() || !urls.first().isLocalFile())
            return;
        qv::ApplicationDefaults::standardUserDefaults().setObject(urls.first().toLocalFile(),
                                                                 qv::LocalCloudService::folderDefaultsKey);
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::cloudFolderChanged);
        weak->checkCloudAccount(weak->provider(), weak->m_syncEnabled);
    });
}

void SyncSettingsViewController::accountStatusDidChange(bool available, const QString& providerAtLoad,
                                                        bool syncOnAtLoad, const QString& unavailableReason)
{
    m_isCloudKitAvailable = available;
    m_accountStatusKnown = true;
    m_cloudKitAvailableTabView->setCurrentIndex(available ? 0 : 1);
    const QString folder = qv::LocalCloudService::configuredFolder();
    m_cloudFolderLabel->setText(folder.isEmpty() ? QString()
                                                 : qv::localized("Shared folder: %1").arg(QDir::toNativeSeparators(folder)));
    m_cloudUnavailableReasonLabel->setText(unavailableReason);
    m_cloudUnavailableReasonLabel->setVisible(!available && !unavailableReason.isEmpty());
    // A share that is only unmounted keeps the document's sync on: its changes wait and go out
    // when the folder is back.
    if (!available && unavailableReason.isEmpty() && providerAtLoad == QLatin1String("cloudkit") && syncOnAtLoad) {
        m_syncEnabled = false;
        writeSyncEnabled(false);
        removeProvider();
        setPlainTitle(m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
        reloadServices();
    }
}

void SyncSettingsViewController::refreshAutoSyncBoxes()
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool on = defaults && defaults->boolForKey(kAutoSyncKey);
    for (QCheckBox* box : {m_cloudantAutoSyncButton.data(), m_couchDBAutoSyncButton.data()})
        box->setChecked(on);
}

// --- The services list ---

bool SyncSettingsViewController::serviceEnabledForRow(int row) const
{
    if (documentID().isEmpty() || row == ICloudRow)
        return true;
    const QString current = provider();
    if (!m_syncEnabled)
        return true;
    if (current == QLatin1String("cloudkit"))
        return false;
    if (row == CouchDBRow && current == QLatin1String("cloudant"))
        return false;
    if (row == CloudantRow && current == QLatin1String("couchdb"))
        return false;
    return true;
}

// Another service's sync is on: the iCloud button turns it off and does not yet turn iCloud on,
// which the page says before and after.
void SyncSettingsViewController::updateCloudKitSwitchNote()
{
    const QString current = provider();
    const auto serviceName = [](const QString& name) {
        return name == QLatin1String("nearby") ? qv::localized("Nearby") : QStringLiteral("Apache CouchDB");
    };
    QString note;
    if (m_syncEnabled && (current == QLatin1String("couchdb") || current == QLatin1String("nearby")))
        note = qv::localized("Sync with %1 is on. Enable iCloud Sync turns it off; press it once more to sync "
                             "through iCloud.")
                   .arg(serviceName(current));
    else if (!m_syncEnabled && !m_switchedOffByCloudButton.isEmpty())
        note = qv::localized("Sync with %1 was turned off. Press Enable iCloud Sync again to sync through iCloud.")
                   .arg(serviceName(m_switchedOffByCloudButton));
    m_cloudKitSwitchNoteLabel->setText(note);
    m_cloudKitSwitchNoteLabel->setVisible(!note.isEmpty());
}

void SyncSettingsViewController::reloadServices()
{
    updateCloudKitSwitchNote();
    for (int row = 0; row < m_syncServicesTable->count(); ++row) {
        QListWidgetItem* item = m_syncServicesTable->item(row);
        // A disabled item is drawn in the disabled text colour with a greyed image and can't
        // be chosen.
        item->setFlags(serviceEnabledForRow(row) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
    }
}

void SyncSettingsViewController::selectRow(int row)
{
    m_syncServicesTable->setCurrentRow(row);
    tableViewSelectionDidChange();
}

void SyncSettingsViewController::tableViewSelectionDidChange()
{
    const QList<QListWidgetItem*> selected = m_syncServicesTable->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_syncServicesTable->row(selected.first());
    const int tab = (row == ICloudRow || row == NearbyRow || row == CloudantRow) ? row : CouchDBRow;
    m_syncSettingsTabs->setCurrentIndex(tab);
    if (m_restoringSelection)
        return;
    const auto document = databaseDocument();
    if (const auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setInteger(tab, selectedServiceKey);
}

// --- Button titles ---

bool SyncSettingsViewController::hasSignOutStyle(const QPushButton* button)
{
    return button && button->property("signOutStyle").toBool();
}

void SyncSettingsViewController::setPlainTitle(QPushButton* button, const QString& title)
{
    if (!button)
        return;
    button->setText(title);
    button->setProperty("signOutStyle", false);
    button->setPalette(QPalette());
    button->setStyleSheet(QString());
}

void SyncSettingsViewController::updateCloudantLoginButtonStyle(const QString& title)
{
    QPushButton* button = provider() == QLatin1String("cloudant") ? m_cloudLoginButton : m_couchLoginButton;
    button->setText(title);
    button->setProperty("signOutStyle", true);
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(204, 0, 0); }"));
}

void SyncSettingsViewController::updateCloudKitEnableButtonStyle(const QString& title)
{
    m_cloudKitEnableSyncButton->setText(title);
    m_cloudKitEnableSyncButton->setProperty("signOutStyle", true);
    m_cloudKitEnableSyncButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(204, 0, 0); }"));
}

// --- Cloudant and CouchDB ---

void SyncSettingsViewController::enableSync()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    const QString docID = documentID();
    view()->setFocus(); // ends editing in progress
    m_syncEnabled = isSignedIn();
    const int selectedRow = m_syncServicesTable->currentRow();
    // Sign Out needs no field filled in: the keychain may have lost the account since.
    if (!m_syncEnabled &&
        (m_cloudantServer.isEmpty() || m_cloudantUsername.isEmpty() || m_cloudantPassword.isEmpty())) {
        refuseIncompleteSignIn(m_cloudLoginButton, m_loginActivityIndicator, selectedRow);
        return;
    }
    storeIfFilled(m_cloudantServer, docID, QStringLiteral("cloudant-server"));
    storeIfFilled(m_cloudantUsername, docID, QStringLiteral("cloudant-user"));
    storeIfFilled(m_cloudantPassword, docID, QStringLiteral("cloudant-password"));
    storeIfFilled(m_cloudantShareServer, docID, QStringLiteral("cloudant-share-server"));
    storeIfFilled(m_cloudantShareUsername, docID, QStringLiteral("cloudant-share-user"));
    if (m_syncEnabled) {
        stopServerSync(*document);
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
    if (const auto manager = document.cloudantManager())
        manager->forgetReplicationProgress();
    else
        CloudantManager::forgetRecordedReplicationProgress(document);
}

void SyncSettingsViewController::storeIfFilled(const QString& value, const QString& docID, const QString& account)
{
    if (!value.isEmpty())
        QVKeychainUtils::setPassword(value, docID, account);
}

// Sign In to either server with the accounts just stored; signInCompleted tells the outcome.
void SyncSettingsViewController::signInToServer(QVDatabaseDocument& document, bool cloudant)
{
    syncPaneRun(cloudant ? m_loginActivityIndicator : m_couchLoginActivityIndicator, true);
    setProvider(cloudant ? QStringLiteral("cloudant") : QStringLiteral("couchdb"));
    QPointer<SyncSettingsViewController> weak(this);
    document.setupCloudantManagerCompletionHandler([weak, cloudant](bool ok, const QVError& error) {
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
    syncPaneRun(indicator, false);
    AlertRequest request;
    request.messageText = qv::localized("Error Signing In");
    request.informativeText = qv::localized("Please fill in all fields before signing in.");
    request.sheetParent = view()->window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
    reloadServices();
    m_syncServicesTable->setCurrentRow(selectedRow);
    QPointer<QPushButton> button(loginButton);
    qv::after(std::chrono::milliseconds(500), this, [button] {
        if (button)
            setPlainTitle(button, qv::localized("Sign In"));
    });
}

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
        m_couchDBServerURLField->setReadOnly(false);
        m_syncEnabled = false;
        reloadServices();
        m_syncServicesTable->setCurrentRow(selectedRow);
        return;
    }
    signInToServer(*document, false);
}

void SyncSettingsViewController::signInCompleted(bool cloudant, bool ok, const QVError& error)
{
    QProgressBar* indicator = cloudant ? m_loginActivityIndicator : m_couchLoginActivityIndicator;
    QPushButton* button = cloudant ? m_cloudLoginButton : m_couchLoginButton;
    const int selectedRow = m_syncServicesTable->currentRow();
    if (ok) {
        writeSyncEnabled(true);
        if (cloudant) {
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
        syncPaneRun(indicator, false);
        updateCloudantLoginButtonStyle(qv::localized("Sign Out"));
        m_cloudantRefusedLabel->hide();
        m_couchDBRefusedLabel->hide();
        m_syncEnabled = true;
        reloadServices();
        m_syncServicesTable->setCurrentRow(selectedRow);
        return;
    }
    setPlainTitle(button, qv::localized("Sign In"));
    writeSyncEnabled(false);
    QString informative =
        qv::localized("Please check the Server URL, Username and Password to ensure they are correct.");
    if (error.isSet() && !error.description().isEmpty())
        informative += QStringLiteral("\n\n") + error.description();
    syncPaneRun(indicator, false);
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
    refreshAutoSyncBoxes();
    document->enableCloudantAutoSync(on);
}

void SyncSettingsViewController::showCloudantSignup()
{
    const QString address = m_syncServicesTable->currentRow() == CloudantRow ? cloudantHelpAddress : couchDBHelpAddress;
    qv::Workspace::shared()->openURL(QUrl(address));
}

// --- iCloud ---

void SyncSettingsViewController::enableCloudKitSync()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    const QString current = provider();
    const bool on = document->syncEnabled();
    QPointer<SyncSettingsViewController> weak(this);
    if (!on || current == QLatin1String("cloudant")) {
        m_switchedOffByCloudButton.clear();
        document->stopCloudantSync();
        setProvider(QStringLiteral("cloudkit"));
        syncPaneRun(m_cloudKitActivityIndicator, true);
        document->setupCloudKitManagerCompletionHandler([weak](bool ok, const QVError&) {
            qv::DispatchQueue::main().async([weak, ok] {
                if (!weak)
                    return;
                weak->writeSyncEnabled(ok);
                syncPaneRun(weak->m_cloudKitActivityIndicator, false);
                if (ok) {
                    weak->updateCloudKitEnableButtonStyle(qv::localized("Disable iCloud Sync"));
                } else {
                    setPlainTitle(weak->m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
                    setPlainTitle(weak->m_cloudLoginButton, qv::localized("Sign In"));
                }
                weak->m_syncEnabled = ok;
                weak->reloadServices();
                weak->selectRow(ICloudRow);
            });
        });
        return;
    }
    m_cloudKitEnableSyncButton->setEnabled(false);
    syncPaneRun(m_cloudKitActivityIndicator, true);
    // Sync with a server or nearby peers goes off with the switch, not only in name.
    if (current != QLatin1String("cloudkit")) {
        m_switchedOffByCloudButton = current;
        document->stopCloudantSync();
    }
    document->disableCloudKitSyncWithCompletionBlock([weak](bool, const QVError&) {
        qv::DispatchQueue::main().async([weak] {
            if (!weak)
                return;
            setPlainTitle(weak->m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
            setPlainTitle(weak->m_cloudLoginButton, qv::localized("Sign In"));
            weak->m_cloudKitEnableSyncButton->setEnabled(true);
            weak->writeSyncEnabled(false);
            weak->removeProvider();
            if (const auto document = weak->databaseDocument())
                document->stopCloudKitSync();
            weak->m_syncEnabled = false;
            syncPaneRun(weak->m_cloudKitActivityIndicator, false);
            weak->reloadServices();
            weak->selectRow(ICloudRow);
        });
    });
}

void SyncSettingsViewController::deleteFromCloudKit()
{
    AlertRequest request;
    request.messageText = qv::localized("Delete document from iCloud?");
    request.informativeText = qv::localized("Are you sure you would like to delete this document from your iCloud account?");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = view()->window();
    QPointer<SyncSettingsViewController> weak(this);
    AlertPresenter::shared()->present(request, [weak](const AlertResponse& response) {
        if (!weak || response.response != kAlertFirstButtonReturn)
            return;
        const auto document = weak->databaseDocument();
        if (!document)
            return;
        syncPaneRun(weak->m_cloudKitActivityIndicator, true);
        weak->m_deleteFromCloudKitButton->setEnabled(false);
        document->deleteFromCloudKitWithCompletionHandler([weak](const QVError& error) {
            if (!weak)
                return;
            syncPaneRun(weak->m_cloudKitActivityIndicator, false);
            if (error.isSet()) {
                qv::DispatchQueue::main().async([weak, error] {
                    if (!weak)
                        return;
                    AlertRequest failed;
                    failed.style = AlertRequest::Warning;
                    failed.messageText = qv::localized("Delete from iCloud Failed");
                    failed.informativeText = error.description();
                    AlertPresenter::shared()->present(failed, [](const AlertResponse&) {});
                });
                return;
            }
            weak->cloudCopyDeleted();
        });
    });
}

// The zone is gone: syncing on against it would only fail, so cloud sync goes off, and this
// document forgets how far it had sent and fetched. Otherwise enabling again would send only
// what changed after the deletion, and a computer that downloads the document would get it
// nearly empty.
void SyncSettingsViewController::cloudCopyDeleted()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    QPointer<SyncSettingsViewController> weak(this);
    document->disableCloudKitSyncWithCompletionBlock([weak](bool, const QVError&) {
        const auto doc = weak ? weak->databaseDocument() : nullptr;
        if (!doc)
            return;
        // Also when the engine was not running (sync already off): the stored marks alone
        // would hold the next upload back.
        if (const auto defaults = doc->documentDefaults())
            for (const QString& key : {BTCloudKitSync::lastSyncSequenceKey, BTCloudKitSync::serverChangeTokenKey,
                                       BTCloudKitSync::lastSyncDateKey, BTCloudKitSync::lastSyncUploadDateKey})
                defaults->removeObjectForKey(key);
        // The window's sync status reads its dates again: they are gone with the cloud copy.
        qv::NotificationCenter::defaultCenter().post(QVMainWindowNotifications::syncComplete, doc.get());
        if (weak->provider() != QLatin1String("cloudkit"))
            return;
        doc->stopCloudKitSync();
        if (doc->syncEnabled()) {
            weak->writeSyncEnabled(false);
            weak->removeProvider();
        }
        weak->m_syncEnabled = false;
        setPlainTitle(weak->m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
        weak->reloadServices();
    });
}

void SyncSettingsViewController::doneAction()
{
    const QString docID = documentID();
    if (docID.isEmpty() || !isViewLoaded())
        return;
    if (m_shareUsernameField->text().isEmpty()) {
        QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-share-user"));
        QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-share-server"));
    }
    if (m_usernameField->text().isEmpty())
        QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-user"));
    if (m_passwordField->text().isEmpty())
        QVKeychainUtils::removePasswordForService(docID, QStringLiteral("cloudant-password"));
}
