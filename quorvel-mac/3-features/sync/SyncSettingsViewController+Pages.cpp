/*
 * Builds the widgets of the sync settings pane and copies what is typed into its fields to member
 * strings. loadView fills the services list and a stack of pages in the same order, because a row
 * number also serves as a page index. The two server pages get the controls below their fields
 * from one shared helper. Typing passes through controlTextDidChange into the strings that the
 * sign-in code checks and stores, and text set by code takes the same path through setFieldText.
 * Button clicks go straight to the slots that sign in, sign out, delete or choose a folder.
 */
#include "sync/SyncSettingsViewController.h"

#include "foundation/Localization.h"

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

// The pane's view: the services list and a page of controls for each service.

namespace {

// A range of 0 to 0 makes Qt draw a bar that moves without showing a share done, as nobody knows
// how long a sign-in takes. It starts hidden, and SyncSettingsPane::run switches nothing but its
// visibility.
QProgressBar* syncPaneBusyIndicator(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(80, 10);
    bar->setVisible(false);
    return bar;
}

// The text wraps, so a long translation makes the note taller instead of the pane wider. An empty
// text is fine for a note that is filled in later.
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

// The struct only carries plain pointers back to the caller, which copies them into its members;
// the widgets belong to the page, their Qt parent. Call this after the form is in the layout,
// since the rows are added below whatever it already holds.
ServerSignInControls addServerSignInControls(QWidget* page, QVBoxLayout* layout)
{
    // The pointers have no value until they are assigned below, so a field added to the struct
    // needs its widget made here too.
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
    // A hidden widget takes no room in the layout, so the automatic sync box sits right under the
    // buttons until this note is shown.
    controls.refused = syncPaneNote(QString(), page);
    controls.refused->hide();
    layout->addWidget(controls.refused);
    controls.autoSync = new QCheckBox(qv::localized("Sync automatically"), page);
    layout->addWidget(controls.autoSync);
    // Takes up the spare height, so the controls stay together at the top of a tall page.
    layout->addStretch(1);
    return controls;
}

} // namespace

// The view is made without a parent and handed to the caller. Everything else hangs on it through
// Qt parents, so deleting it deletes the pages too. The member pointers set here are what the
// other methods work on, so this has to run before they touch a widget.
QWidget* SyncSettingsViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QHBoxLayout(view);
    m_syncServicesTable = new QListWidget(view);
    m_syncServicesTable->setIconSize(QSize(24, 24));
    m_syncServicesTable->setFixedWidth(190);
    m_syncServicesTable->setSpacing(2);
    m_syncServicesTable->setAccessibleName(qv::localized("Sync services"));
    // Row order is page order: row 2, IBM Cloudant, opens the third page added to the stack below.
    // A service added or moved here needs the same change there and in row constants such as
    // CloudantRow. The second value names the image, so cloudant-icon is loaded from
    // :/sync/cloudant-icon.svg.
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
    // Holds index 1 with an empty widget. Without it the Cloudant page would slip from 2 to 1, and
    // row 2 would open the CouchDB page.
    auto* nearbyPlaceholder = new QWidget(m_syncSettingsTabs);
    m_syncSettingsTabs->addWidget(nearbyPlaceholder);
    m_syncSettingsTabs->addWidget(makeCloudantPage());
    m_syncSettingsTabs->addWidget(makeCouchDBPage());
    layout->addWidget(m_syncSettingsTabs, 1);

    // Connected last, because the slot switches m_syncSettingsTabs, which must exist with its
    // pages before a selection change is handled.
    connect(m_syncServicesTable, &QListWidget::itemSelectionChanged, this,
            &SyncSettingsViewController::tableViewSelectionDidChange);
    return view;
}

// The page is a stack of its own with two faces: the sync controls, and an explanation with a
// folder button for when iCloud is not available. Both are built once and kept, so their labels
// and buttons exist whichever face is showing.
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
    // Stays hidden until updateCloudKitSwitchNote has a text for it, and is hidden again when that
    // text is empty.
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
    // Starts from the label's own font and changes only the weight, so family and size stay those
    // of the platform.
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

    // The order sets the indexes: 0 for the controls, 1 for the explanation. Having the stack as
    // parent doesn't make a widget one of its pages; addWidget does, and the first one added is
    // shown at the start.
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
    // The address is worked out from the user name in controlTextDidChange, so it can be read and
    // copied here but not edited. That is also why the loop below leaves this field out.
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

    // textEdited comes from the user's typing and not from setText, so code that fills in a field
    // has to use setFieldText. The lambda keeps its own copy of the field pointer, as the loop
    // variable is gone by the time it runs.
    for (QLineEdit* field : {m_usernameField.data(), m_passwordField.data(), m_shareUsernameField.data()})
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    connect(m_cloudLoginButton, &QPushButton::clicked, this, &SyncSettingsViewController::enableSync);
    connect(m_cloudantHelpButton, &QPushButton::clicked, this, &SyncSettingsViewController::showCloudantSignup);
    // Unlike toggled, clicked stays silent when setChecked is called, so refreshAutoSyncBoxes can
    // set the box without starting enableCloudantAutoSync again.
    connect(m_cloudantAutoSyncButton, &QCheckBox::clicked, this, &SyncSettingsViewController::enableCloudantAutoSync);
    return page;
}

// Built like the Cloudant page, except that the user types the server address, so that field is
// editable and listened to like the other two. Sign In has its own slot, while Help and the
// automatic sync box share theirs with the Cloudant page.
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

// setText does not emit textEdited, so the handler is called by hand; otherwise the field would
// show the new text while the member string kept the old one. The text must be set first, since
// the handler reads it back from the field.
void SyncSettingsViewController::setFieldText(QLineEdit* field, const QString& text)
{
    field->setText(text);
    controlTextDidChange(field);
}

// Finds the member string by comparing field pointers, and a field it doesn't know changes
// nothing. Clearing a field empties its string as well, which is how enableSync and
// enableCouchDBSync notice that something is missing.
void SyncSettingsViewController::controlTextDidChange(QLineEdit* field)
{
    const QString text = field->text();
    if (field == m_usernameField) {
        m_cloudantUsername = text;
        // The server follows the user name at each keystroke, so the two can't drift apart.
        // Showing it with setText emits no textEdited and so doesn't lead back here.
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
