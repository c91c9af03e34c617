// The browser list's commands that change files: new document, duplicate, delete, new
// folder, moves by drag and drop.
#include "browser/DatabasesListViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "browser/BrowserFileOperations.h"
#include "browser/DatabaseListViewDelegate.h"
#include "base/FileManagerReveal.h"
#include "base/DocumentBackups.h"
#include "base/DocumentsFolder.h"
#include "base/FileChooser.h"
#include "base/ProgressPanelWindowController.h"
#include "foundation/Progress.h"
#include "foundation/Scheduler.h"
#include "mainwindow/MainWindowCommands.h"
#include "foundation/DispatchQueue.h"
#include "mail/MailComposer.h"
#include "sync/CloudKitDocManager.h"
#include "sync/CloudKitSyncWiring.h"
#include "foundation/Localization.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtCore/QDebug>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

namespace Logic = DatabasesListLogic;

namespace {
// Asks for a name; `completion` runs only for the confirming button and a non-blank text.
void runNamePrompt(QWidget* parent, const QString& message, const QString& confirm, const QString& initial,
                   std::function<void(const QString&)> completion)
{
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = message;
    // The order matters: the confirming button comes first, so its answer is
    // kAlertFirstButtonReturn, the one value the handler below takes as a yes.
    request.buttons = {confirm, qv::localized("Cancel")};
    request.hasTextField = true;
    request.initialText = initial;
    request.sheetParent = parent;
    AlertPresenter::shared()->present(request, [completion](const AlertResponse& response) {
        // Trimming only decides whether something was typed. The completion gets the text as
        // entered, so " Plan " arrives with its spaces and the caller's name check deals with
        // them.
        if (response.response == kAlertFirstButtonReturn && !response.text.trimmed().isEmpty())
            completion(response.text);
    });
}

// The name was taken: tell the user once the prompt has gone, then ask again.
void nameTaken(const QString& message, std::function<void()> askAgain, QObject* guard)
{
    // The guard is held weakly because time passes before the alert is shown and again before it
    // is answered. The controller may be deleted in either gap, and askAgain must not run on it
    // then.
    QPointer<QObject> alive(guard);
    qv::DispatchQueue::main().async([message, askAgain, alive] {
        if (!alive)
            return;
        AlertRequest request;
        request.style = AlertRequest::Critical;
        request.messageText = message;
        request.informativeText = qv::localized("Please enter a different name and try again.");
        request.buttons = {qv::localized("OK")};
        AlertPresenter::shared()->present(request, [askAgain, alive](const AlertResponse&) {
            if (alive)
                askAgain();
        });
    });
}
} // namespace

// Runs prompt, name check, collision test and creation in that order. A taken name goes through
// nameTaken and back into this method with an empty field, so the loop ends when the user cancels
// or gives a name that can be used.
void DatabasesListViewController::addDatabase()
{
    runNamePrompt(sheetParent(), qv::localized("Enter a name for your new document"), qv::localized("Save"), {},
                  [this](const QString& entered) {
                      // The check has three outcomes: blank, which ends quietly as Cancel does; an
                      // error text to show; or a file name that can go on disk.
                      const Logic::NameCheck name = Logic::checkName(entered, Logic::NameKind::Document);
                      if (name.isBlank())
                          return;
                      if (!name.error.isEmpty()) {
                          showError(name.error);
                          return;
                      }
                      m_databaseName = name.fileName;
                      const QString path = QDir(m_folderURL.toLocalFile())
                                               .filePath(m_databaseName + QStringLiteral(".quorvel"));
                      // Tests for anything at that path, file or folder, before the document class
                      // is asked to write there.
                      if (QFileInfo::exists(path)) {
                          // The file name may hold ':' where the user should see '/', so a name
                          // kept as "a:b" is reported as "a/b".
                          nameTaken(qv::localized("A database document named %1 already exists.")
                                        .arg(QString(m_databaseName).replace(QLatin1Char(':'), QLatin1Char('/'))),
                                    [this] { addDatabase(); }, this);
                          return;
                      }
                      // By now the new document has been listed, selected and passed on to be
                      // opened. Turning the buttons off here comes last, so it overrides the
                      // states that selecting the row has just set, until the next selection
                      // change.
                      if (createNewDatabaseDocument(m_databaseName)) {
                          setButtonsEnabled(false);
                          m_openButton->setText(qv::localized("Open"));
                      }
                  });
}

// The document made here serves to write the package and is closed again. openDatabaseDoc then
// opens the package by the same path as an existing one, so registration and window handling stay
// in one place.
bool DatabasesListViewController::createNewDatabaseDocument(const QString& databaseName)
{
    const QString path = QDir(m_folderURL.toLocalFile()).filePath(databaseName + QStringLiteral(".quorvel"));
    const QUrl url = QUrl::fromLocalFile(path);
    // One error gathers both steps: the initialiser fills it directly and the save callback
    // assigns to it. The callback holds this local by reference, which relies on saveToURL calling
    // it before it returns.
    QVError error;
    auto document = QVDatabaseDocument::initWithFileURL(url, &error);
    if (document) {
        document->saveToURL(url, [&](const QVError& saveError) { error = saveError; });
        document->close();
    }
    // The list is read again before the error is looked at, so it matches the disk even when
    // creation stopped half way.
    refreshFilesListForURL(m_folderURL);
    if (error.isSet()) {
        showError(qv::localized("The document “%1” could not be created.")
                      .arg(QString(databaseName).replace(QLatin1Char(':'), QLatin1Char('/'))),
                  error.message());
        return false;
    }
    // indexOf gives -1 when the listing lacks the new package, and row 0 is the parent folder. In
    // both cases nothing is selected, but the document is opened all the same.
    const int row = int(files().indexOf(url));
    if (row > 0)
        selectRow(row);
    openDatabaseDoc(url);
    return true;
}

// Copies the selected package under a new name. The URL is taken once, before the prompt, so a
// later change of selection does not change what is copied.
void DatabasesListViewController::duplicateDocument()
{
    const QUrl url = selectedURL();
    if (url.isEmpty() || !Logic::isPackage(url.toLocalFile()))
        return;
    if (isOpen(url)) {
        refuseOpenDocument();
        return;
    }
    const QString initial = Logic::displayName(url);
    runNamePrompt(sheetParent(), qv::localized("Enter a new name for your duplicated document"), qv::localized("Save"),
                  initial, [this, url](const QString& entered) {
                      // There is no collision test here, unlike in addDatabase: whatever error the
                      // copy reports is shown as it comes, and the prompt does not return by
                      // itself.
                      const Logic::NameCheck name = Logic::checkName(entered, Logic::NameKind::Duplicate);
                      if (name.isBlank())
                          return;
                      if (!name.error.isEmpty()) {
                          showError(name.error);
                          return;
                      }
                      // Asked a second time because the document may have been opened while the
                      // prompt was on screen.
                      if (isOpen(url)) {
                          refuseOpenDocument();
                          return;
                      }
                      QVError error;
                      if (!Utilities::duplicateDocument(url, name.fileName, &error)) {
                          showError(error.message());
                          return;
                      }
                      refreshFilesListForURL(m_folderURL);
                  });
}

// Row, file name and document identifier are all read before the question is shown, and the answer
// handler works with these copies rather than with the selection of that later moment.
void DatabasesListViewController::confirmDeletion()
{
    const int row = selectedRow();
    const QUrl url = selectedURL();
    if (url.isEmpty())
        return;
    if (isOpen(url)) {
        refuseOpenDocument();
        return;
    }
    const QString fileName = QFileInfo(url.toLocalFile()).fileName();
    // A document synced through the cloud may also lose its cloud copy.
    QString docID, provider;
    if (Logic::isPackage(url.toLocalFile())) {
        // When the properties cannot be read, both strings stay empty, so offerCloud is false and
        // the question offers just the trash.
        if (const auto settings = Utilities::propertiesForFileAtURL(url)) {
            docID = settings->value(QStringLiteral("QVDocID")).toString();
            provider = Logic::syncProviderOf(*settings);
        }
    }
    const bool offerCloud = provider == QStringLiteral("cloudkit") && !docID.isEmpty();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Would you like to move %1 to the trash?").arg(Logic::displayName(url));
    request.informativeText = qv::localized("The selected item will be moved to the trash.");
    request.buttons = {qv::localized("Move to Trash")};
    if (offerCloud)
        request.buttons << qv::localized("Also delete from iCloud");
    request.buttons << qv::localized("Cancel");
    request.sheetParent = sheetParent();
    QPointer<DatabasesListViewController> self(this);
    AlertPresenter::shared()->present(request, [self, fileName, row, offerCloud, docID](const AlertResponse& response) {
        if (!self)
            return;
        // The second button's meaning depends on offerCloud. With the offer the buttons are Trash,
        // Also delete, Cancel, so first + 1 deletes the cloud copy; without it they are Trash,
        // Cancel, and first + 1 is Cancel. Testing offerCloud keeps that Cancel from deleting
        // anything.
        const bool alsoCloud = offerCloud && response.response == kAlertFirstButtonReturn + 1;
        if (response.response != kAlertFirstButtonReturn && !alsoCloud)
            return;
        QVError error;
        // The local package goes first. If it cannot be moved to the trash, the handler stops here
        // and the cloud copy is left as it was.
        if (!self->deleteItem(fileName, &error)) {
            self->showError(error.message());
            return;
        }
        if (alsoCloud)
            self->deleteCloudCopy(docID, Logic::displayName(QUrl::fromLocalFile(fileName)));
        // Must be set before the refresh below, which hands it to rowToReselect to choose the next
        // selection and then resets it to -1.
        self->m_deletedRow = row;
        // Turned off before the refresh, which then switches on what suits the new selection. A
        // button that the new state leaves unspecified stays off.
        self->setButtonsEnabled(false);
        self->refreshFilesListForURL(self->m_folderURL);
    });
}

void DatabasesListViewController::deleteCloudCopy(const QString& docID, const QString& name)
{
    // The constructor makes a manager just for the documents folder's list. A list of another
    // folder gets its own here, the first time a cloud copy is to be deleted.
    if (!m_cloudKitDocManager)
        m_cloudKitDocManager =
            std::make_shared<CloudKitDocManager>(CloudKitSyncWiring::makeContainer(), DocumentsFolder::path());
    QPointer<DatabasesListViewController> self(this);
    // The answer is carried over to the main queue before the controller is looked at, since it
    // may be gone by then and showing an alert is work for the main thread.
    m_cloudKitDocManager->deleteRecordZoneID(docID, [self, name](const QVError& error) {
        qv::DispatchQueue::main().async([self, name, error] {
            if (!self)
                return;
            // The local package is in the trash already; a cloud copy left behind would come
            // back on the next listing, so the user must hear of it.
            if (error.isSet())
                self->showError(qv::localized("The iCloud copy of %1 could not be deleted.").arg(name), error.message());
            // Sent after success as well as failure; listeners tell them apart by whether the
            // error is set.
            emit self->cloudCopyDeleted(error);
        });
    });
}

bool DatabasesListViewController::deleteItem(const QString& fileName, QVError* error)
{
    // The name is resolved against the folder shown at the time of the call, so a caller must not
    // have switched folders since it took the name.
    const QUrl url = QUrl::fromLocalFile(QDir(m_folderURL.toLocalFile()).filePath(fileName));
    // Checked again here: the document may have opened while the question was on screen.
    if (isOpen(url))
        return QVError::set(error, BrowserFileOperations::errorDomain, 2,
                            qv::localized("Document is currently opened."));
    return BrowserFileOperations::trashItem(url, error);
}

void DatabasesListViewController::showInFinder()
{
    // With no selection, or with the parent row selected, the URL is empty and nothing is
    // revealed.
    const QUrl url = selectedURL();
    if (!url.isEmpty())
        FileManagerReveal::reveal(url);
}

// Asks where to put the archive and leaves the work to startBackup. An open document is accepted
// here, unlike in Duplicate and Delete, because startBackup passes the open document along.
void DatabasesListViewController::backup()
{
    const QUrl package = selectedURL();
    if (package.isEmpty() || !Logic::isPackage(package.toLocalFile()))
        return;
    if (m_table)
        m_table->setFocus();
    FileChooserRequest request;
    request.prompt = qv::localized("Backup");
    request.canCreateDirectories = true;
    request.showsHiddenFiles = false;
    request.allowedTypes = {QStringLiteral("zip")};
    // The proposed name is built from the package's full file name and the scheduler's present
    // time; the user may change it in the panel.
    request.nameFieldStringValue = DocumentBackups::backupFileName(QFileInfo(package.toLocalFile()).fileName(),
                                                                   qv::Scheduler::current().now());
    request.parent = sheetParent();
    QPointer<DatabasesListViewController> self(this);
    FileChooser::shared()->beginSavePanel(request, [self, package](const QList<QUrl>& urls) {
        // An empty list means that no target was chosen. A target that is not a local file is
        // dropped in the same quiet way.
        if (!self || urls.isEmpty() || !urls.first().isLocalFile())
            return;
        // Removes "." and ".." steps from the chosen path: "/a/b/../x.zip" becomes "/a/x.zip".
        const QUrl url = urls.first().adjusted(QUrl::NormalizePathSegments);
        qInfo().noquote() << "Saving Backup to URL:" << url.toDisplayString();
        self->startBackup(package, url, nullptr, {});
    });
}

void DatabasesListViewController::startBackup(const QUrl& package, const QUrl& target, QWidget* window,
                                              std::function<void(bool ok)> completion)
{
    QWidget* parentWindow = window ? window : sheetParent();
    // Raised before the backup starts, so the count is already right if the callback should run at
    // once. The callback below takes it down again, whether the backup succeeded or not.
    ++m_backupsRunning;
    // An open copy's store is copied through its own connection, as one moment of it.
    const auto document = QVDocumentController::shared().documentForURL(package);
    QPointer<DatabasesListViewController> self(this);
    m_backupSheet = DocumentBackups::backUpPackageWithSheet(package.toLocalFile(), document, target, parentWindow,
                                                            QString(), [self, completion](bool ok) {
                                                                if (self)
                                                                    --self->m_backupsRunning;
                                                                // Called even when the controller has been deleted
                                                                // in the meantime: the caller still learns the
                                                                // result, and just the counter is skipped.
                                                                if (completion)
                                                                    completion(ok);
                                                            });
}

// Zips the selected package and hands the archive to the mail composer. Both steps run on the
// global queue so that a large package does not block the window; the result comes back to the
// main queue.
void DatabasesListViewController::sendDocument()
{
    const QUrl url = selectedURL();
    if (url.isEmpty() || !Logic::isPackage(url.toLocalFile())) {
        qWarning().noquote() << "Can't share that kind of stuff, sorry!";
        return;
    }
    // An open document may be half-written; it is sent once closed.
    if (isOpen(url)) {
        refuseOpenDocument();
        return;
    }
    const QString packagePath = url.toLocalFile();
    // A package is a folder: it travels as one zip file named after it.
    const QString archive = QDir(Utilities::processTemporaryDirectoryPath())
                                .filePath(QStringLiteral("send-") + QUuid::createUuid().toString(QUuid::Id128) +
                                          QLatin1Char('/') + QFileInfo(packagePath).fileName() + QStringLiteral(".zip"));
    const QString name = Logic::displayName(url);
    auto composer = qv::MailComposer::shared();
    // Off while this send is running, so that a second click does not start another.
    // selectionChanged at the end sets it again.
    if (m_sendButton)
        m_sendButton->setEnabled(false);
    QPointer<DatabasesListViewController> self(this);
    // The worker uses copies of the paths, the name and the composer. It carries self along but
    // does not touch it, since the controller belongs to the main thread.
    qv::DispatchQueue::global().async([self, packagePath, archive, name, composer] {
        QVError zipError;
        QString failure;
        bool sent = false;
        // The archive lies in a folder of its own with a fresh identifier in the name. Two sends
        // of one document do not collide, and the attachment still has a plain name such as
        // "Plan.quorvel.zip".
        QDir().mkpath(QFileInfo(archive).path());
        if (!Utilities::zipItemAtURL(QUrl::fromLocalFile(packagePath), QUrl::fromLocalFile(archive), {}, {},
                                     &zipError))
            failure = zipError.message();
        else
            sent = composer->composeWithAttachment(archive, &failure);
        qv::DispatchQueue::main().async([self, sent, failure, name] {
            if (!self)
                return;
            if (!sent) {
                qWarning().noquote() << "Can't share that kind of stuff, sorry!" << failure;
                self->showError(qv::localized("%1 could not be sent.").arg(name), failure);
            }
            // Works out the buttons for whatever is selected now, which need not be the document
            // that was sent.
            self->selectionChanged();
            emit self->documentSent(sent);
        });
    });
}

void DatabasesListViewController::showDocumentInfo()
{
    const QUrl url = selectedURL();
    if (!url.isEmpty() && m_delegate)
        m_delegate->didShowInfoForDatabaseFile(this, url);
}

// Follows the same loop as addDatabase: a taken name leads back to an empty prompt, and a blank
// one ends quietly.
void DatabasesListViewController::createFolder()
{
    runNamePrompt(sheetParent(), qv::localized("Enter a name for your new folder"), qv::localized("New Folder"), {},
                  [this](const QString& entered) {
                      const Logic::NameCheck name = Logic::checkName(entered, Logic::NameKind::Folder);
                      if (name.isBlank())
                          return;
                      if (!name.error.isEmpty()) {
                          showError(name.error);
                          return;
                      }
                      const QString path = QDir(m_folderURL.toLocalFile()).filePath(name.fileName);
                      // A file of that name blocks the folder too, as both would have the same
                      // path.
                      if (QFileInfo::exists(path)) {
                          nameTaken(qv::localized("A folder named %1 already exists.").arg(entered.trimmed()),
                                    [this] { createFolder(); }, this);
                          return;
                      }
                      QVError error;
                      if (!BrowserFileOperations::createFolder(QUrl::fromLocalFile(path), &error)) {
                          showError(error.message());
                          return;
                      }
                      refreshFilesListForURL(m_folderURL);
                  });
}

void DatabasesListViewController::goBackOneFolderLevel()
{
    // cleanPath drops a trailing slash first. Without it "/docs/a/" would give "/docs/a" as its
    // parent, and the list would stay where it is instead of going to "/docs".
    const QString parent = QFileInfo(QDir::cleanPath(m_folderURL.toLocalFile())).absolutePath();
    refreshFilesListForURL(QUrl::fromLocalFile(parent));
    // Must follow the refresh, because it reads m_folderURL, which the refresh has just changed to
    // the parent.
    setupWatchedFolder();
    if (m_delegate)
        m_delegate->didSelectDatabaseFile(this, QUrl());
}

Logic::DropDecision DatabasesListViewController::validateDrop(const Logic::DropRequest& request) const
{
    // The request is copied so that the list's own knowledge of whether the parent row is showing
    // replaces whatever the caller filled in.
    Logic::DropRequest r = request;
    r.parentRowVisible = m_isDropToParentVisible;
    return DatabasesListLogic::validateDrop(r, files(), m_folderURL, &DatabasesListViewController::isOpen);
}

bool DatabasesListViewController::acceptDrop(const Logic::DropRequest& request)
{
    // The drop is judged again by the same rules as during the drag, and the target folder is
    // taken from this decision.
    const Logic::DropDecision decision = validateDrop(request);
    if (!decision.accept)
        return false;
    bool ok = true;
    // Items move one by one and the first failure ends the loop. With three files and the second
    // failing, the first stays in the new folder, the third is not tried, and the result is false.
    for (const QUrl& url : request.urls) {
        QVError error;
        if (!BrowserFileOperations::moveItem(url, decision.targetFolder, &error)) {
            // A reason given in the error becomes the headline; otherwise a general sentence does,
            // with the error's own message below it in both cases.
            const QString reason = error.userInfo().value(QStringLiteral("reason")).toString();
            showError(reason.isEmpty() ? qv::localized("The file could not be moved.") : reason, error.message());
            ok = false;
            break; // what moved before stays moved
        }
    }
    QPointer<DatabasesListViewController> self(this);
    // The refresh waits for a later turn of the main queue, so the model is not refilled while the
    // view is still inside its drop handling. It runs after a failure too, since earlier items may
    // have moved.
    qv::DispatchQueue::main().async([self] {
        if (self)
            self->refreshFilesListForURL(self->m_folderURL);
    });
    return ok;
}

// The return value says whether the command belongs to this list; whether it can run now goes into
// state.enabled. For an unknown identifier the state is left untouched, so another handler can be
// asked.
bool DatabasesListViewController::validateCommand(const QString& id, CommandState& state)
{
    const QUrl url = selectedURL();
    const bool package = !url.isEmpty() && Logic::isPackage(url.toLocalFile());
    if (id == QVCommands::deleteItem) {
        // Folders can be deleted as well as packages, so being a package is not required here,
        // while Duplicate below does require it.
        state.enabled = !url.isEmpty() && !isOpen(url);
        return true;
    }
    if (id == QVCommands::duplicateDocument) {
        state.enabled = package && !isOpen(url);
        return true;
    }
    if (id == QVCommands::showInFinder || id == QVCommands::showDocumentInfo) {
        state.enabled = !url.isEmpty();
        return true;
    }
    if (id == QVCommands::newFolder) {
        state.enabled = true;
        return true;
    }
    if (id == MainWindowCommands::backup) {
        state.enabled = package;
        return true;
    }
    return false;
}

// True means that the identifier was recognised, not that something happened: a command may still
// return early, for example without a selection. Identifiers handled here must match those in
// validateCommand, or a command would be enabled and do nothing.
bool DatabasesListViewController::performCommand(const QString& id)
{
    if (id == QVCommands::deleteItem)
        confirmDeletion();
    else if (id == QVCommands::duplicateDocument)
        duplicateDocument();
    else if (id == QVCommands::showInFinder)
        showInFinder();
    else if (id == QVCommands::showDocumentInfo)
        showDocumentInfo();
    else if (id == QVCommands::newFolder)
        createFolder();
    else if (id == MainWindowCommands::backup)
        backup();
    else
        return false;
    return true;
}
