/*
 * Runs the browser list of one folder: it builds the view on first use, fills the model from disk,
 * keeps selection and buttons in step, and opens what is chosen. Most changes lead to
 * refreshFilesListForURL, whether they come from the folder watcher, a document notification, a
 * cloud listing or a file command. It refills the model, restores the selection and so reaches
 * selectionChanged, which sets the buttons and tells the delegate. m_renamedTo and m_deletedRow
 * are notes left for the next refresh, which uses them once. In the documents folder the list also
 * follows the cloud's records, and a package still waiting for its store is downloaded behind a
 * sheet before its window appears.
 */
#include "browser/DatabasesListViewController.h"

#include "base/AlertPresenter.h"
#include "base/DocumentsFolder.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/ProgressPanelWindowController.h"
#include "browser/BrowserFileOperations.h"
#include "browser/DatabaseListViewDelegate.h"
#include "browser/DatabasesListModel.h"
#include "browser/DatabasesTableView.h"
#include "browser/DocumentNavRootController.h"
#include "base/FileManagerReveal.h"
#include "browser/FolderWatcher.h"
#include "cloud/CloudDatabase.h"
#include "cloud/LocalCloudService.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowController.h"
#include "base/MainWindowNotifications.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitDocManager.h"
#include "sync/CloudKitManager.h"
#include "sync/CloudKitSyncWiring.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace Logic = DatabasesListLogic;

// An empty URL stands for the documents folder. No widget is made yet, but the observers are live
// from here on, and a notification that refreshes the list will build the view if nobody has asked
// for it.
DatabasesListViewController::DatabasesListViewController(const QUrl& folderURL, QObject* parent)
    : QObject(parent), m_folderURL(folderURL.isEmpty() ? DocumentsFolder::url() : folderURL),
      m_model(new DatabasesListModel(this)), m_watcher(new FolderWatcher(this))
{
    connect(m_watcher, &FolderWatcher::changed, this, [this] { refreshFilesListForURL(m_folderURL); });
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, QVAppNotifications::databaseDocumentClosed, nullptr,
                       [this](const qv::Notification&) {
                           // A store writes inside its package without touching the package's own
                           // date, and a closing one folds its log into the store: the sizes are
                           // measured again.
                           BrowserFileOperations::clearMeasurements();
                           refreshFilesListForURL(m_folderURL);
                           // The closed document may be the selected one. Its buttons depend on
                           // whether it is open, not just on its row, so they are worked out
                           // again.
                           const int row = selectedRow();
                           if (row > 0 && row < files().size() && !isOpen(files().at(row)))
                               selectionChanged();
                       });
    center.addObserver(this, QVAppNotifications::databaseDocumentRenamed, nullptr,
                       [this](const qv::Notification& note) {
                           // The renamed item stays selected under its new name, wherever
                           // that sorts it: the pane, Delete and Duplicate go on acting on it.
                           const QUrl to = note.userInfo.value(QStringLiteral("to")).toUrl();
                           // Has to be compared before the refresh, while the table still holds
                           // the row under its old name.
                           const bool selected =
                               selectedURL() == note.userInfo.value(QStringLiteral("from")).toUrl();
                           // Tells the coming refresh to look for the new URL instead of the old
                           // one, which the listing no longer contains.
                           if (selected)
                               m_renamedTo = to;
                           refreshFilesListForURL(m_folderURL);
                           // Kept on its row, the selection itself did not change: those who
                           // follow it learn the new name all the same.
                           if (selected && selectedURL() == to)
                               selectionChanged();
                       });
    // The documents folder's list also shows the user's cloud-synced documents.
    if (QDir(m_folderURL.toLocalFile()) == QDir(DocumentsFolder::path())) {
        // Remembered so that handleDocumentsSynced can notice when another folder has been chosen.
        m_cloudFolder = qv::LocalCloudService::configuredFolder();
        // Lists of other folders get no manager here, and handleDocumentsSynced returns at once
        // while there is none.
        m_cloudKitDocManager =
            std::make_shared<CloudKitDocManager>(CloudKitSyncWiring::makeContainer(), DocumentsFolder::path());
        center.addObserver(this, QVAppNotifications::syncDocumentsUpdated, nullptr,
                           [this](const qv::Notification&) { handleDocumentsSynced(); });
        // A folder chosen in the Sync pane: its documents are listed now, not after a restart.
        center.addObserver(this, QVAppNotifications::cloudFolderChanged, nullptr,
                           [this](const qv::Notification&) { handleDocumentsSynced(); });
    }
}

void DatabasesListViewController::handleDocumentsSynced()
{
    if (!m_cloudKitDocManager)
        return;
    // The cloud folder may be chosen in the Sync pane after the list was made: the list then
    // follows it rather than the folder it started with.
    const QString cloudFolder = qv::LocalCloudService::configuredFolder();
    // A manager keeps the container it was made with, so a changed folder needs a new manager and
    // a new subscription. If the view does not exist yet, buildView subscribes later.
    if (cloudFolder != m_cloudFolder) {
        m_cloudFolder = cloudFolder;
        m_cloudKitDocManager =
            std::make_shared<CloudKitDocManager>(CloudKitSyncWiring::makeContainer(), DocumentsFolder::path());
        if (m_view)
            watchCloudDocuments();
    }
    QPointer<DatabasesListViewController> weak(this);
    m_cloudKitDocManager->handleDocumentsSyncedWithCompletionHandler(
        [weak](const QList<qv::CloudRecord>& records, const QVError&) {
            // The records are passed to the main queue because the model, the table and
            // m_cloudDocuments are used there. The controller is checked on arrival, as the
            // listing may outlive it.
            qv::DispatchQueue::main().async([weak, records] {
                if (!weak)
                    return;
                // Kept for awaitsCloudStore, which compares a package's identifier with these
                // record names when it is opened.
                weak->m_cloudDocuments = records;
                QSet<QString> ids;
                for (const qv::CloudRecord& record : records)
                    ids.insert(record.recordName());
                // The model gets the identifiers before the refresh, so the rows made by it can
                // already take them into account.
                weak->m_model->setCloudDocumentIDs(ids);
                weak->refreshFilesListForURL(weak->m_folderURL);
                emit weak->cloudDocumentsListed();
            });
        });
}

DatabasesListViewController::~DatabasesListViewController()
{
    // The observers capture this controller, so they are removed before anything else is taken
    // down.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // The view may have been given to a parent widget that has already deleted it; the guarded
    // pointer is then null and there is nothing left to delete.
    if (m_view)
        delete m_view.data();
}

void DatabasesListViewController::setNavigationRoot(DocumentNavRootController* root)
{
    // openDatabase pushes a list for a subfolder through this root. Without one, opening a folder
    // just informs the delegate.
    m_navigationRoot = root;
}

const QList<QUrl>& DatabasesListViewController::files() const
{
    return m_model->files();
}

bool DatabasesListViewController::isOpen(const QUrl& url)
{
    return QVDocumentController::shared().isDocumentOpenedAtURL(url);
}

QWidget* DatabasesListViewController::view()
{
    // Built on first request, so a list that is not shown yet costs neither widgets nor a folder
    // scan.
    if (!m_view)
        buildView();
    return m_view;
}

QWidget* DatabasesListViewController::sheetParent() const
{
    // Does not build the view. Before it exists the result is null, and alerts are presented
    // without a parent window.
    return m_view ? m_view->window() : nullptr;
}

void DatabasesListViewController::buildView()
{
    // Assigned before all else: the refresh at the end of this method calls view(), which would
    // start building a second time if m_view were still null.
    m_view = new QWidget;
    setResponderForWidget(m_view, this);
    auto* table = new DatabasesTableView(this);
    m_table = table;
    // The model must be set before the connection below, because setting a model gives the view a
    // new selection model and a connection to the earlier one would hear nothing.
    m_table->setModel(m_model);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DatabasesListViewController::selectionChanged);
    // The activated index is not used: openDatabase acts on the selected row.
    connect(m_table, &QListView::activated, this, [this] { openDatabase(); });

    auto makeButton = [this](const QString& title, void (DatabasesListViewController::*slot)()) {
        auto* button = new QPushButton(title);
        // Keeps a button that has the focus from becoming the default in a dialog; Open is meant
        // to be the one that Return presses.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    m_addButton = makeButton(qv::localized("New Document"), &DatabasesListViewController::addDatabase);
    m_deleteButton = makeButton(qv::localized("Delete"), &DatabasesListViewController::confirmDeletion);
    m_duplicateButton = makeButton(qv::localized("Duplicate"), &DatabasesListViewController::duplicateDocument);
    m_showButton = makeButton(qv::localized("Show in File Manager"), &DatabasesListViewController::showInFinder);
    m_infoButton = makeButton(qv::localized("Info"), &DatabasesListViewController::showDocumentInfo);
    m_sendButton = makeButton(qv::localized("Send"), &DatabasesListViewController::sendDocument);
    m_sendButton->setToolTip(qv::localized("Send the document by e-mail"));
    m_openButton = makeButton(qv::localized("Open"), &DatabasesListViewController::openDatabase);
    m_openButton->setDefault(true);
    m_countLabel = new QLabel;
    m_countLabel->setForegroundRole(QPalette::PlaceholderText);
    // Room for any count from the start: a count of more digits never widens the window.
    m_countLabel->setMinimumWidth(
        m_countLabel->fontMetrics().horizontalAdvance(Logic::itemsCountLabel(99999)));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_duplicateButton);
    buttons->addSpacing(12);
    buttons->addWidget(m_countLabel);
    buttons->addStretch(1);
    buttons->addWidget(m_sendButton);
    buttons->addWidget(m_showButton);
    buttons->addWidget(m_infoButton);
    buttons->addWidget(m_openButton);
    // Being installed on m_view, the layout makes the table and the buttons children of it, so
    // deleting the view in the destructor deletes them too.
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    // Gives the buttons a defined state for no selection before the first listing decides on the
    // real one.
    applyButtons(Logic::buttonsForSelection(Logic::SelectionKind::None));
    refreshFilesListForURL(m_folderURL);
    // Watching starts here. The refresh above leaves the watcher alone as long as it has no
    // folder.
    setupWatchedFolder();
    if (m_cloudKitDocManager) {
        // Subscribes first and then asks for the present list, so a change made between the two is
        // still announced.
        watchCloudDocuments();
        handleDocumentsSynced();
    }
}

void DatabasesListViewController::watchCloudDocuments()
{
    // Another device changing the list pushes to the application delegate, which posts
    // QVSyncDocumentsUpdatedNotification a moment later.
    m_cloudKitDocManager->subscribeToDocumentUpdatesWithCompletionHandler({});
}

int DatabasesListViewController::selectedRow() const
{
    // Before the view exists the answer is -1, as for no selection. Row 0, the parent folder, is a
    // possible answer, so callers test for more than 0.
    if (!m_table)
        return -1;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QUrl DatabasesListViewController::selectedURL() const
{
    const int row = selectedRow();
    // The parent row yields an empty URL just like no selection, which keeps the commands from
    // acting on the parent folder. With three entries in files(), rows 1 and 2 give a URL.
    return row > 0 && row < files().size() ? files().at(row) : QUrl();
}

void DatabasesListViewController::selectRow(int row)
{
    // Makes sure that m_table exists, since this may be called before the list was shown.
    view();
    // A row outside the files, including the parent row, clears the selection instead of being
    // ignored.
    if (row <= 0 || row >= files().size()) {
        m_table->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // Moves the keyboard position to the row as well, so the arrow keys go on from there. NoUpdate
    // leaves the selection made on the line above as it is.
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_table->scrollTo(index);
}

void DatabasesListViewController::setDropToParentVisible(bool visible)
{
    // Stored even without a table: each refresh applies it to row 0, and validateDrop passes it on
    // to the drop rules.
    m_isDropToParentVisible = visible;
    if (m_table)
        m_table->setRowHidden(0, !visible);
}

void DatabasesListViewController::refreshFilesListForURL(const QUrl& folder)
{
    view();
    // Row and item are read before the model is refilled, because refilling can empty the
    // selection.
    int remembered = selectedRow();
    // After a rename the item is looked up under its new URL; otherwise the one selected now is
    // sought again.
    const QUrl selectedItem = m_renamedTo.isEmpty() ? selectedURL() : m_renamedTo;
    // Cleared at once, so a rename steers one refresh and does not pull the selection back in
    // later ones.
    m_renamedTo = QUrl();
    const QUrl target = folder.isEmpty() ? DocumentsFolder::url() : folder;
    // The alert is meant for the fallback case, an empty argument that led to the documents
    // folder. For a folder passed in, whatever the listing finds is shown.
    if (!QFileInfo(target.toLocalFile()).isDir() && folder.isEmpty()) {
        showError(qv::localized("Unable to access your Quorvel Documents folder."),
                  qv::localized("Make sure that the following folder exists: %1").arg(target.toLocalFile()));
        return;
    }
    if (!folder.isEmpty())
        m_folderURL = folder;
    // Where the user had scrolled to, kept while the rows are made again.
    m_filesScrollPosition = m_table->verticalScrollBar()->value();
    const Logic::Listing listing = Logic::listFolder(target);
    m_itemsCountLabel = DatabasesListLogic::itemsCountLabel(listing.itemCount);
    m_countLabel->setText(m_itemsCountLabel);
    m_model->setFiles(listing.files);
    // Hidden rows are kept by the view, not the model, and a model reset clears them, so the
    // setting is applied again after the refill.
    m_table->setRowHidden(0, !m_isDropToParentVisible);
    if (listing.itemCount == 0 && m_delegate)
        m_delegate->didSelectDatabaseFile(this, QUrl());
    const int row = Logic::rowToReselect(listing.files, selectedItem, remembered, m_deletedRow);
    // selectRow reaches selectionChanged through the selection model's signal. Without a row to
    // select there may be no such signal, so it is called directly, and buttons and delegate still
    // learn that nothing is selected.
    if (row > 0)
        selectRow(row);
    else
        selectionChanged();
    // The deleted row counts for this one refresh; left in place, it would influence the selection
    // after unrelated changes.
    m_deletedRow = -1;
    // Lays the rows out now, so the scroll bar has its new range. setValue limits the value to
    // that range, and against an outdated one the remembered position could be cut short.
    m_table->doItemsLayout();
    m_table->verticalScrollBar()->setValue(m_filesScrollPosition);
    // The watcher follows the shown folder, also after going back a level in the same list.
    if (!m_watcher->folder().isEmpty())
        m_watcher->setFolder(QDir::cleanPath(m_folderURL.toLocalFile()));
    emit listRefreshed();
}

void DatabasesListViewController::setupWatchedFolder()
{
    // The path is cleaned so that "/a/b/" and "/a/b" are watched under one name.
    m_watcher->setFolder(QDir::cleanPath(m_folderURL.toLocalFile()));
}

void DatabasesListViewController::applyButtons(const Logic::ButtonStates& states)
{
    // A state without a value means "leave this button as it is", which is different from
    // switching it off.
    auto apply = [](QPushButton* button, const std::optional<bool>& state) {
        if (button && state)
            button->setEnabled(*state);
    };
    apply(m_openButton, states.open);
    apply(m_deleteButton, states.remove);
    apply(m_duplicateButton, states.duplicate);
    apply(m_showButton, states.showInFileManager);
    apply(m_infoButton, states.info);
    // Only a document can be sent: with nothing selected there is nothing to attach.
    if (m_sendButton && states.share)
        m_sendButton->setEnabled(*states.share && Logic::isPackage(selectedURL().toLocalFile()));
}

void DatabasesListViewController::setButtonsEnabled(bool enabled)
{
    // New Document is not in this group: it needs no selection and stays usable.
    for (QPushButton* button : {m_openButton, m_deleteButton, m_duplicateButton, m_showButton, m_infoButton, m_sendButton})
        if (button)
            button->setEnabled(enabled);
}

DatabasesListViewController::Buttons DatabasesListViewController::buttons() const
{
    // The buttons exist once buildView has run, so view() must have been called before this.
    return {m_openButton->isEnabled(), m_deleteButton->isEnabled(), m_duplicateButton->isEnabled(),
            m_showButton->isEnabled(), m_infoButton->isEnabled(), m_sendButton->isEnabled(), m_openButton->text()};
}

void DatabasesListViewController::selectionChanged()
{
    const QUrl url = selectedURL();
    Logic::SelectionKind kind = Logic::SelectionKind::None;
    if (!url.isEmpty()) {
        // Being open is tested before being a package, so an open document counts as OpenItem and
        // gets that state's buttons.
        if (isOpen(url))
            kind = Logic::SelectionKind::OpenItem;
        else if (Logic::isPackage(url.toLocalFile()))
            kind = Logic::SelectionKind::Package;
        else
            kind = Logic::SelectionKind::Folder;
    }
    applyButtons(Logic::buttonsForSelection(kind));
    // An empty URL is reported too; the delegate takes it as the selection having gone.
    if (m_delegate)
        m_delegate->didSelectDatabaseFile(this, url);
}

void DatabasesListViewController::showError(const QString& message, const QString& informative)
{
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.messageText = message;
    request.informativeText = informative;
    request.buttons = {qv::localized("OK")};
    AlertPresenter::shared()->present(request, {});
}

void DatabasesListViewController::refuseOpenDocument()
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Document is currently opened.");
    request.informativeText = qv::localized("Please close the selected document and try again.");
    request.buttons = {qv::localized("OK")};
    AlertPresenter::shared()->present(request, {});
}

void DatabasesListViewController::openDatabase()
{
    const QUrl url = selectedURL();
    if (url.isEmpty())
        return;
    // A package opens as a document, anything else as a folder. For a folder the delegate hears of
    // it first, and then the navigation root pushes a new list.
    if (Logic::isPackage(url.toLocalFile())) {
        openDatabaseDoc(url);
        return;
    }
    if (m_delegate)
        m_delegate->didDoubleClickDatabaseFile(this, url);
    if (m_navigationRoot)
        m_navigationRoot->pushList(url);
}

void DatabasesListViewController::openDatabaseDoc(const QUrl& url)
{
    if (url.isEmpty())
        return;
    auto& controller = QVDocumentController::shared();
    // A document that is already open is brought forward instead of being made a second time over
    // the same store.
    if (auto open = controller.documentForURL(url)) {
        if (auto* window = open->mainWindowController())
            window->showWindow();
        return;
    }
    // The document is about to be open, when deleting or duplicating it would be refused. Testing
    // one button is enough, as buildView makes them together.
    if (m_deleteButton) {
        m_deleteButton->setEnabled(false);
        m_duplicateButton->setEnabled(false);
        m_infoButton->setEnabled(false);
    }
    // Decided before a document is made here, because the download path makes and registers its
    // own.
    if (awaitsCloudStore(url)) {
        openCloudDocument(url);
        return;
    }
    QVError error;
    auto document = controller.makeDocWithContentsOfURL(url, QVDatabaseDocument::documentType, &error);
    if (!document) {
        showError(qv::localized("Error opening database file."), error.message());
        return;
    }
    controller.addDocument(document);
    controller.openStoreAndShowWindow(document);
}

bool DatabasesListViewController::awaitsCloudStore(const QUrl& url) const
{
    if (!Logic::isPackage(url.toLocalFile()))
        return false;
    // Without readable properties there is no identifier to look up, so the package is treated as
    // a local one and opened in the ordinary way.
    const auto settings = Utilities::propertiesForFileAtURL(url);
    if (!settings)
        return false;
    // Built from the last listing that arrived; until the first one has, the set is empty.
    QSet<QString> identifiers;
    for (const qv::CloudRecord& record : m_cloudDocuments)
        identifiers.insert(record.recordName());
    return Logic::awaitsCloudStore(url.toLocalFile(), *settings, identifiers,
                                   CloudKitManager::isDownloadIncomplete(settings->value(QStringLiteral("QVDocID")).toString()));
}

void DatabasesListViewController::openCloudDocument(const QUrl& url)
{
    if (m_downloadSheet)
        return; // one download at a time; its sheet is showing
    // Without the cloud account the data cannot come: nothing is opened or made.
    const auto container = CloudKitSyncWiring::makeContainer();
    qv::CloudError accountError;
    // A missing container is treated like a missing account, so both end in the advice to sign in.
    const auto status = container ? container->accountStatus(&accountError) : qv::CloudContainer::NoAccount;
    if (status != qv::CloudContainer::Available) {
        // A chosen shared folder that is out of reach is named; signing in would not help.
        const QString reason =
            status == qv::CloudContainer::CouldNotDetermine && !accountError.message().isEmpty()
                ? qv::localized("Its data is in iCloud and not yet on this computer. %1 Connect the shared "
                                "folder, then open it again.")
                      .arg(accountError.message())
                : qv::localized("Its data is in iCloud and not yet on this computer. Sign in to iCloud in the "
                                "Sync preferences, then open it again.");
        showError(qv::localized("“%1” could not be downloaded from iCloud.").arg(Logic::displayName(url)), reason);
        // Sent on this early exit too, so a listener waiting for the outcome is not left hanging.
        emit cloudDocumentOpened(false);
        return;
    }
    auto& controller = QVDocumentController::shared();
    QVError error;
    auto document = controller.makeDocWithContentsOfURL(url, QVDatabaseDocument::documentType, &error);
    if (!document) {
        showError(qv::localized("Error opening database file."), error.message());
        return;
    }
    const auto settings = Utilities::propertiesForFileAtURL(url);
    // The store lies inside the package and is named after the document: for the identifier "abc"
    // it is "abc." followed by the store extension. finish needs this path to remove a store that
    // was begun.
    const QString storePath =
        QDir(url.toLocalFile()).filePath(document->documentID() + QLatin1Char('.') + Logic::storeExtension);
    const QString name = Logic::displayName(url);
    controller.addDocument(document);
    // Until a sync has brought all of it, the copy is listed as downloading, also after a
    // kill half way, and opening it goes on with the download instead of showing a part.
    CloudKitManager::setDownloadIncomplete(document->documentID(), true);

    auto progress = std::make_shared<qv::Progress>(0);
    auto sheet = std::make_shared<ProgressPanelWindowController>(sheetParent());
    sheet->setMainProgress(progress);
    sheet->setCanCancelProgress(true);
    sheet->progressLabel()->setText(qv::localized("Downloading “%1” from iCloud...").arg(name));
    sheet->progressSubLabel()->setText(qv::localized("The document opens once its data has arrived."));
    sheet->beginSheet();
    // Holding the sheet here is what makes the test at the top turn away a second download; finish
    // lets go of it.
    m_downloadSheet = sheet;

    // Ends the wait once: shows the window, or closes the document and removes the store it
    // had begun (nothing of it is on this computer yet but what this attempt brought). When
    // the cloud copy itself was deleted meanwhile, there is nothing left to download: the
    // whole entry goes, with its download mark.
    auto ended = std::make_shared<bool>(false);
    // A separate object carries the observers of this one download, so finish can remove them
    // together without touching the controller's own.
    auto* observer = new QObject(this);
    QPointer<DatabasesListViewController> self(this);
    // Held weakly, so the handlers do not keep the document alive after it has been closed
    // elsewhere.
    std::weak_ptr<QVDatabaseDocument> weak = document;
    const QString packagePath = url.toLocalFile();
    const QString documentID = document->documentID();
    const auto finish = [self, weak, ended, observer, sheet, storePath, name, packagePath,
                         documentID](bool opened, const QString& failure, bool goneFromCloud = false) {
        // Every handler below has its own copy of finish, but the copies share this flag. If the
        // user cancels just after the sync completed, the second call returns here and does not
        // close the document that was shown.
        if (*ended)
            return;
        *ended = true;
        qv::NotificationCenter::defaultCenter().removeObserver(observer);
        observer->deleteLater();
        sheet->endSheet();
        // Reset only while it is still this download's sheet, so that a later one is not dropped
        // by mistake.
        if (self && self->m_downloadSheet == sheet)
            self->m_downloadSheet.reset();
        auto document = weak.lock();
        if (opened && document) {
            QVDocumentController::shared().openStoreAndShowWindow(document);
        } else if (document) {
            // Closed before the store's folder is removed, so the files are not deleted from under
            // an open document. The download mark set earlier stays, and the next opening can take
            // it into account.
            QVDocumentController::shared().closeDocument(document);
            QDir(storePath).removeRecursively();
        }
        // Works from the copied path and identifier, since the document itself may be gone. The
        // package, the mark and the sync setting are removed together, so nothing remains that
        // refers to the deleted copy.
        if (goneFromCloud) {
            QDir(packagePath).removeRecursively();
            CloudKitManager::setDownloadIncomplete(documentID, false);
            qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") +
                                                                              documentID);
            if (self)
                self->refreshFilesListForURL(self->m_folderURL);
        }
        // Cancelling passes an empty failure text and so ends without an alert; the user knows why
        // it stopped.
        if (!opened && !failure.isEmpty() && self)
            self->showError(qv::localized("“%1” could not be downloaded from iCloud.").arg(name),
                            failure + QLatin1Char(' ') +
                                (goneFromCloud ? qv::localized("Its entry was removed from this computer.")
                                               : qv::localized("Nothing was changed; you can try again later.")));
        if (self)
            emit self->cloudDocumentOpened(opened);
    };
    // The observers are in place before startupDatabase is called, so a sync that ends quickly is
    // not missed. They are tied to this document, and the sync of another open one does not end
    // the wait.
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(observer, QVMainWindowNotifications::syncComplete, document.get(),
                       [finish](const qv::Notification&) { finish(true, {}); });
    center.addObserver(observer, QVMainWindowNotifications::syncFailed, document.get(),
                       [finish](const qv::Notification& note) {
                           const QVError error =
                               note.userInfo.value(QVAppNotifications::errorKey).value<QVError>();
                           // The copy was deleted from the cloud (on another computer) before
                           // all of it had arrived.
                           if (BTCloudKitSync::isZoneDeletedError(error)) {
                               finish(false,
                                      qv::localized("This document is no longer in iCloud: it was deleted "
                                                    "there from another computer."),
                                      true);
                               return;
                           }
                           // An error without a description still needs a text, because an empty
                           // one would be treated like a cancel and show nothing.
                           finish(false, error.description().isEmpty()
                                             ? qv::localized("The cloud service could not be reached.")
                                             : error.description());
                       });
    connect(progress.get(), &qv::Progress::cancelled, observer, [finish] { finish(false, {}); });

    // The store opens and its sync starts now; the window is made and shown once the data has
    // arrived (nothing here may wait for the window to be asked for).
    document->startupDatabase();
    // With a failed store no sync can report an end, so the wait is finished here; otherwise the
    // sheet would stay up.
    if (document->storeState() == QVDatabaseDocument::StoreState::Failed) {
        finish(false, qv::localized("Its database could not be made on this computer."));
        return;
    }
    if (document->storeState() == QVDatabaseDocument::StoreState::Locked ||
        (settings && settings->value(QStringLiteral("encrypted")).toBool())) {
        // A locked document syncs only after its password: its lock view comes first.
        finish(true, {});
    }
}
