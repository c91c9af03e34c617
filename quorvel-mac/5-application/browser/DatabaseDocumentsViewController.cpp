/*
 * Builds the document browser, a folder list beside a collapsible info pane, and connects it to
 * the rest of the application. Requests arrive in two ways: as notifications subscribed to in the
 * constructor, and as commands that are first validated and then performed, with those not handled
 * here passed to the list on top. That list, m_currentList, reports selections and folder changes
 * back through the delegate methods, which update the label, the Back button and the info pane.
 * The widgets are made on the first call of view(), so members that point to them are null before
 * that.
 */
#include "browser/DatabaseDocumentsViewController.h"

#include "base/AlertPresenter.h"
#include "base/BuildNumber.h"
#include "base/DocumentsFolder.h"
#include "base/QVAppNotifications.h"
#include "base/QVDocumentController.h"
#include "base/QVResponder.h"
#include "browser/BrowserFileOperations.h"
#include "browser/DatabasesListLogic.h"
#include "browser/DatabasesListModel.h"
#include "browser/DatabasesListViewController.h"
#include "browser/DocumentNavRootController.h"
#include "browser/DocumentInfoViewController.h"
#include "foundation/DispatchQueue.h"
#include "legacystore/migration/MigrationSetupViewController.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"
#include "docstore/DocstoreError.h"
#include "mainwindow/MainWindowCommands.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

// Subscribes to the application's notifications. The handlers capture `this` directly, so they are
// valid only as long as the controller lives, and the destructor has to remove them.
DatabaseDocumentsViewController::DatabaseDocumentsViewController(QObject* parent) : QObject(parent)
{
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVAppNotifications::errorOpeningDatabaseDocument, nullptr, [this](const qv::Notification& n) {
            const QVError error = n.userInfo.value(QVAppNotifications::errorKey).value<QVError>();
            const QUrl url = n.userInfo.value(QVAppNotifications::docURLKey).toUrl();
            // Domain and code are compared together because a code number has a meaning only
            // within its domain. The URL must be local as well, since restoring and recovering
            // work on a file path. Anything else gets the plain alert below.
            if (error.domain() == docstore::kErrorDomain && error.code() == docstore::kDamaged &&
                url.isLocalFile()) {
                reportDamagedDocument(url, error);
                return;
            }
            AlertRequest request;
            request.style = AlertRequest::Critical;
            request.messageText = qv::localized("Error opening database file.");
            request.informativeText = error.message();
            request.buttons = {qv::localized("OK")};
            AlertPresenter::shared()->present(request, {});
        });
    // Damage found while the document is open: the document is closed, so that nothing more is
    // written to it or edited in a window that cannot keep it, then the same choices as at
    // opening are offered.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVAppNotifications::databaseDocumentDamaged, nullptr, [this](const qv::Notification& n) {
            const QUrl url = n.userInfo.value(QVAppNotifications::docURLKey).toUrl();
            if (!url.isLocalFile())
                return;
            auto& controller = QVDocumentController::shared();
            // A store given up on its password screen was never opened: it is told as one that
            // cannot be opened.
            const auto open = controller.documentForURL(url);
            // The lookup above must come before the close: afterwards the document might no longer
            // be found, and its result also decides whether the user reads “has been closed” or
            // “cannot be opened”.
            if (open)
                controller.closeDocument(open);
            reportDamagedDocument(
                url, n.userInfo.value(QVAppNotifications::errorKey).value<QVError>(), bool(open));
        });
    // Only the list on top answers, so a stack of folder lists asks once.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVAppNotifications::newDocument, nullptr, [this](const qv::Notification&) {
            if (m_currentList)
                m_currentList->addDatabase();
        });
    // From the Restore from Backup command (no backup named: ask for one) and the preferences'
    // Restore button ({"backupURL"}: confirm that one).
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("QVRestoreBackupNotification"), nullptr, [this](const qv::Notification& n) {
            const QUrl url = n.userInfo.value(QStringLiteral("backupURL")).toUrl();
            if (url.isValid() && !url.isEmpty())
                confirmRestore(url);
            else
                restoreFromBackup();
        });
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVAppNotifications::openDocument, nullptr, [this](const qv::Notification& n) {
            if (m_currentList)
                m_currentList->openDatabaseDoc(n.userInfo.value(QVAppNotifications::docURLKey).toUrl());
        });
}

DatabaseDocumentsViewController::~DatabaseDocumentsViewController()
{
    // Done first, so that no notification can reach a handler whose controller is half destroyed.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // The navigation root goes before the view, because its own widget sits in the view's layout.
    // m_view is a guarded pointer and reads null if a parent widget has already deleted it, which
    // avoids a second delete.
    delete m_navRoot;
    if (m_view)
        delete m_view.data();
}

// Version X with build N gives “Quorvel 5 · Version X (Build N)”. An empty build drops the part in
// brackets, and an empty version leaves just the name, even if a build is given.
QString DatabaseDocumentsViewController::appNameAndVersion(const QString& version, const QString& build)
{
    if (version.isEmpty())
        return QStringLiteral("Quorvel 5");
    const QString versionText = build.isEmpty() ? qv::localized("Version %1").arg(version)
                                                : qv::localized("Version %1 (Build %2)").arg(version, build);
    return QStringLiteral("Quorvel 5 · %1").arg(versionText);
}

// Builds the widget on first use and returns the same one from then on. If a parent has deleted
// it, the guarded pointer is null and the next call builds a new one.
QWidget* DatabaseDocumentsViewController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

void DatabaseDocumentsViewController::buildView()
{
    // Assigned before anything else is made, so that a call to view() from the code below finds
    // this widget and does not start a second build.
    m_view = new QWidget;
    setResponderForWidget(m_view, this);
    m_backButton = new QPushButton(qv::localized("Back"));
    m_backButton->setIcon(m_backButton->style()->standardIcon(QStyle::SP_ArrowBack));
    // Off at the start because the top folder has no parent to go to. didDoubleClickDatabaseFile()
    // turns it on and goBackOneFolderLevel() turns it off again.
    m_backButton->setEnabled(false);
    m_backButton->setAutoDefault(false);
    connect(m_backButton, &QPushButton::clicked, this, &DatabaseDocumentsViewController::goBackOneFolderLevel);
    m_folderLabel = new QLabel(qv::localized("Database Documents"));
    QFont titleFont = m_folderLabel->font();
    titleFont.setBold(true);
    // The title is a fifth larger than the default font, so 10 points become 12.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_folderLabel->setFont(titleFont);
    m_newFolderButton = new QPushButton(qv::localized("New Folder"));
    m_newFolderButton->setAutoDefault(false);
    connect(m_newFolderButton, &QPushButton::clicked, this, &DatabaseDocumentsViewController::createFolder);

    auto* header = new QHBoxLayout;
    header->addWidget(m_backButton);
    header->addSpacing(8);
    header->addWidget(m_folderLabel, 1);
    header->addWidget(m_newFolderButton);

    m_navRoot = new DocumentNavRootController(this);
    auto* browser = new QWidget;
    auto* browserLayout = new QVBoxLayout(browser);
    browserLayout->setContentsMargins(12, 12, 12, 12);
    browserLayout->addLayout(header);
    browserLayout->addWidget(m_navRoot->view(), 1);
    // The application's name, version and copyright line, with its web site and manual.
    const QString nameAndVersion = appNameAndVersion(qApp->applicationVersion(), quorvelBuildNumber());
    auto* about = new QLabel(nameAndVersion + u'\n' + qv::localized("Copyright © Quorvel. All rights reserved."));
    about->setObjectName(QStringLiteral("appInfoLabel"));
    about->setForegroundRole(QPalette::PlaceholderText);
    auto* footer = new QHBoxLayout;
    footer->addWidget(about, 1);
    // Makes a flat footer button that sends a command to the application. The helper itself may
    // capture by reference, as it is used only within this method, but the click handler outlives
    // the method and so takes its own copy of `command`.
    const auto pageButton = [&](const QString& title, const QString& command) {
        auto* button = new QPushButton(title);
        button->setAutoDefault(false);
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [command] {
            // The cast yields null when the application object is not a responder, and a click
            // then does nothing.
            if (auto* application = dynamic_cast<QVResponder*>(qApp))
                application->performCommand(command);
        });
        footer->addWidget(button);
        return button;
    };
    pageButton(qv::localized("Quorvel Website"), QStringLiteral("visitQuorvelWebsite:"))
        ->setObjectName(QStringLiteral("visitQuorvelWebsiteButton"));
    pageButton(qv::localized("Online Manual"), QStringLiteral("showOnlineManual:"))
        ->setObjectName(QStringLiteral("showOnlineManualButton"));
    browserLayout->addLayout(footer);

    m_infoViewController = new DocumentInfoViewController(this);
    QWidget* infoPane = m_infoViewController->view();
    infoPane->setMinimumWidth(260);
    // A new icon shows in the list at once: nothing on disk beside the item changed.
    connect(m_infoViewController, &DocumentInfoViewController::iconChanged, this, [this] {
        if (m_currentList)
            m_currentList->refreshFilesListForURL(m_currentList->folderURL());
    });

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->addWidget(browser);
    m_splitter->addWidget(infoPane);
    // The list can never be dragged shut, while the info pane can. With the stretch factor on the
    // list alone, a wider window gives its extra room to the list.
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, true);
    m_splitter->setStretchFactor(0, 1);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    // Called last because it sets the splitter's sizes, which needs both panes in place.
    viewWillAppear();
}

// Folds the info pane away: QSplitter treats the sizes as proportions, so {1, 0} gives all the
// width to the list. Calling it again closes a pane that was opened since.
void DatabaseDocumentsViewController::viewWillAppear()
{
    if (m_splitter)
        m_splitter->setSizes({1, 0});
}

bool DatabaseDocumentsViewController::isInfoPaneCollapsed() const
{
    // Before the view is built there is no splitter, and the pane counts as collapsed. value(1)
    // returns 0 when there is no second size, so no index check is needed.
    return !m_splitter || m_splitter->sizes().value(1) == 0;
}

DatabasesListViewController* DatabaseDocumentsViewController::databasesListViewController() const
{
    return m_currentList;
}

// Makes `list` the target of commands and refreshes, and has it report back here. Null is accepted
// and leaves the browser without a list, which is why users of m_currentList test it first.
void DatabaseDocumentsViewController::setCurrentList(DatabasesListViewController* list)
{
    m_currentList = list;
    if (list)
        list->setDelegate(this);
}

QString DatabaseDocumentsViewController::folderLabelText() const
{
    return m_folderLabel ? m_folderLabel->text() : QString();
}

bool DatabaseDocumentsViewController::isBackButtonEnabled() const
{
    return m_backButton && m_backButton->isEnabled();
}

void DatabaseDocumentsViewController::showFolderLabel(const QString& folderPath)
{
    const QString relative = DatabasesListLogic::relativeFolderLabel(DocumentsFolder::path(), folderPath);
    // An empty result means there is no relative name to show, and the label keeps its present
    // text.
    if (!relative.isEmpty())
        m_folderLabel->setText(relative);
}

void DatabaseDocumentsViewController::createFolder()
{
    if (m_currentList)
        m_currentList->createFolder();
}

void DatabaseDocumentsViewController::goBackOneFolderLevel()
{
    if (!m_navRoot)
        return;
    // Popping comes first, as all that follows describes the list then on top. From three lists,
    // one step back leaves two: the label takes the name of that folder and Back stays enabled.
    // The next step leaves one, so the fixed title returns and Back is disabled.
    m_navRoot->popList();
    if (m_navRoot->count() <= 1) {
        m_folderLabel->setText(qv::localized("Database Documents"));
        m_backButton->setEnabled(false);
    } else if (m_currentList) {
        showFolderLabel(m_currentList->folderURL().toLocalFile());
    }
    // The selection belonged to the list just left, so it is replaced by that of the revealed
    // list, or emptied, before the info pane is updated.
    m_selectedURL = m_currentList ? m_currentList->selectedURL() : QUrl();
    updateInfoPane();
}

void DatabaseDocumentsViewController::updateInfoPane()
{
    if (m_infoViewController)
        m_infoViewController->setFileURL(m_selectedURL);
}

void DatabaseDocumentsViewController::didSelectDatabaseFile(DatabasesListViewController*, const QUrl& url)
{
    m_selectedURL = url;
    updateInfoPane();
}

// Toggles the info pane. At a width of 1000 a closed pane opens as {700, 300}, and the next call
// gives {1000, 0}. Below 301 the list's share is held at 1, so it never becomes zero or negative.
// The selection follows `url` in both directions.
void DatabaseDocumentsViewController::didShowInfoForDatabaseFile(DatabasesListViewController*, const QUrl& url)
{
    if (m_splitter) {
        const int total = m_splitter->width();
        if (isInfoPaneCollapsed())
            m_splitter->setSizes({std::max(total - 300, 1), 300});
        else
            m_splitter->setSizes({total, 0});
    }
    m_selectedURL = url;
    updateInfoPane();
}

// Treats `url` as the folder now being shown. The label and button are used without a null test,
// so the view must have been built.
void DatabaseDocumentsViewController::didDoubleClickDatabaseFile(DatabasesListViewController*, const QUrl& url)
{
    showFolderLabel(url.toLocalFile());
    m_backButton->setEnabled(true);
}

// Returns whether the command is known here or to the current list; whether it may run now is told
// through `state`. The commands handled here are tested before the list is asked, so the list does
// not see them.
bool DatabaseDocumentsViewController::validateCommand(const QString& id, CommandState& state)
{
    if (id == QVCommands::newFolder) {
        state.enabled = bool(m_currentList);
        return true;
    }
    if (id == QVCommands::migrateFromBackup) {
        // One migration at a time: the previous-version store is reached through shared access.
        state.enabled = !MigrationSetupViewController::isMigrationRunning();
        if (!state.enabled)
            state.reason = qv::localized("A migration is already running.");
        return true;
    }
    if (id == MainWindowCommands::restoreFromBackup) {
        state.enabled = !m_restoring;
        return true;
    }
    if (m_currentList)
        return m_currentList->validateCommand(id, state);
    return false;
}

bool DatabaseDocumentsViewController::performCommand(const QString& id)
{
    if (id == QVCommands::newFolder) {
        createFolder();
        return true;
    }
    if (id == QVCommands::migrateFromBackup) {
        // Checked again because a command can be performed without having been validated just
        // before. The method still returns true: the command was recognised, even if nothing was
        // started.
        if (!MigrationSetupViewController::isMigrationRunning())
            migrateFromBackup();
        return true;
    }
    if (id == MainWindowCommands::restoreFromBackup) {
        // The selected document's own backups; with none selected, any backup file.
        if (m_selectedURL.isLocalFile() && QFileInfo(m_selectedURL.toLocalFile()).isDir())
            restoreDocumentFromBackup(m_selectedURL);
        else
            restoreFromBackup();
        return true;
    }
    if (m_currentList)
        return m_currentList->performCommand(id);
    return false;
}

MigrationSetupViewController* DatabaseDocumentsViewController::migrationSheet() const
{
    return m_migrationSheet.data();
}

// The sheet is created once and shown again on later calls. Its signal is connected only at
// creation, so a finished migration refreshes the list once, however often the sheet has been
// opened.
void DatabaseDocumentsViewController::migrateFromBackup()
{
    if (!m_migrationSheet) {
        m_migrationSheet = new MigrationSetupViewController(browserWindow(), this);
        // A finished migration leaves a new package in the documents folder.
        connect(m_migrationSheet, &MigrationSetupViewController::migrationEnded, this, [this](bool succeeded) {
            if (succeeded && m_currentList)
                m_currentList->refreshFilesListForURL(m_currentList->folderURL());
        });
    }
    m_migrationSheet->beginSheet();
}
