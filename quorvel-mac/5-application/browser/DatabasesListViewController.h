#pragma once

#include "cloud/CloudRecord.h"
#include "base/QVResponder.h"
#include "browser/DatabasesListLogic.h"
#include "foundation/QVError.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class CloudKitDocManager;
class DatabaseListViewDelegate;
class ProgressPanelWindowController;
class DatabasesListModel;
class DocumentNavRootController;
class FolderWatcher;
class QLabel;
class QListView;
class QPushButton;
class QWidget;

// One folder of the document browser: its packages and sub-folders, the buttons acting on
// the selected row, and the commands that change files (new document, duplicate, delete,
// new folder, moves by drag and drop). Lists itself again when the folder changes on disk.
// Main thread only.
class DatabasesListViewController : public QObject, public QVResponder
{
    Q_OBJECT
public:
    explicit DatabasesListViewController(const QUrl& folderURL, QObject* parent = nullptr);
    ~DatabasesListViewController() override;

    QWidget* view();

    DatabaseListViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(DatabaseListViewDelegate* delegate) { m_delegate = delegate; }
    void setNavigationRoot(DocumentNavRootController* root);

    QUrl folderURL() const { return m_folderURL; }
    const QList<QUrl>& files() const;
    QString itemsCountLabel() const { return m_itemsCountLabel; }
    int deletedRow() const { return m_deletedRow; }
    // The table's vertical offset, saved before a refresh and restored after it.
    int filesScrollPosition() const { return m_filesScrollPosition; }
    int selectedRow() const;
    void selectRow(int row);
    QUrl selectedURL() const;
    bool isDropToParentVisible() const { return m_isDropToParentVisible; }
    void setDropToParentVisible(bool visible);

    // Lists `folder` (or the documents folder when empty) and makes it the shown folder.
    void refreshFilesListForURL(const QUrl& folder);
    // Watches the shown folder (run each time the list appears).
    void setupWatchedFolder();

    void openDatabase();
    // Opens a package, or brings its window to the front when it is open. A cloud-synced
    // package whose store has not arrived is downloaded first (openCloudDocument).
    void openDatabaseDoc(const QUrl& url);
    // True when the package is a cloud-synced document known to the documents zone whose store
    // is not on this computer yet (the row's download marker).
    bool awaitsCloudStore(const QUrl& url) const;
    // The document opens out of sight while a sheet on the browser (with Cancel) says it is
    // downloading; its window shows once the first sync has brought its store. A failed sync
    // or Cancel closes it again and removes the store it had begun, so the package stays as it
    // was and can be tried again; a failure is explained in an alert.
    void openCloudDocument(const QUrl& url);
    bool isDownloading() const { return bool(m_downloadSheet); }
    ProgressPanelWindowController* downloadSheet() const { return m_downloadSheet.get(); }

    // --- File operations ---
    void addDatabase();
    // Makes the package `databaseName` in the shown folder; false, after telling the user,
    // when that failed.
    bool createNewDatabaseDocument(const QString& databaseName);
    void duplicateDocument();
    void confirmDeletion();
    bool deleteItem(const QString& fileName, QVError* error = nullptr);
    // Deletes the document's zone and its entry in the cloud documents zone; a failure is
    // shown. `name` names the document in the message.
    void deleteCloudCopy(const QString& docID, const QString& name);
    void showInFinder();
    // Sends the selected document (a zip of its package) through the desktop's e-mail
    // composer, off the main thread; `documentSent` tells the outcome.
    void sendDocument();
    void showDocumentInfo();
    // Backs the selected package up to a file the user names. An open copy stays open and
    // keeps syncing: its store is copied as one moment of it.
    void backup();
    // Zips the package `package` into `target` with a progress sheet (Cancel) on `window` (the
    // list's own when null); `completion` (optional) gets the outcome on the main thread.
    void startBackup(const QUrl& package, const QUrl& target, QWidget* window,
                     std::function<void(bool ok)> completion);
    bool isBackingUp() const { return m_backupsRunning > 0; }
    ProgressPanelWindowController* backupSheet() const { return m_backupSheet.get(); }
    void createFolder();
    void goBackOneFolderLevel();

    // Drag and drop (the view forwards here).
    DatabasesListLogic::DropDecision validateDrop(const DatabasesListLogic::DropRequest& request) const;
    bool acceptDrop(const DatabasesListLogic::DropRequest& request);

    // What the buttons show now, for tests and the screen.
    struct Buttons
    {
        bool open, remove, duplicate, showInFileManager, info, send;
        QString openTitle;
    };
    Buttons buttons() const;

    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

    static bool isOpen(const QUrl& url);

    // The user's cloud-synced documents as last listed (the documents folder's list only); a
    // package is made for each one this computer lacks, so it shows in the list.
    const QList<qv::CloudRecord>& cloudDocuments() const { return m_cloudDocuments; }
    CloudKitDocManager* cloudKitDocManager() const { return m_cloudKitDocManager.get(); }
    void handleDocumentsSynced();

signals:
    void listRefreshed();
    void cloudDocumentsListed();
    // The cloud copy's deletion has finished (`error` set when it failed).
    void cloudCopyDeleted(const QVError& error);
    void documentSent(bool sent);
    // A cloud document's download has ended: opened, failed or cancelled.
    void cloudDocumentOpened(bool opened);

private:
    void buildView();
    void watchCloudDocuments();
    void selectionChanged();
    void applyButtons(const DatabasesListLogic::ButtonStates& states);
    void setButtonsEnabled(bool enabled);
    void showError(const QString& message, const QString& informative = {});
    void refuseOpenDocument();
    QWidget* sheetParent() const;

    QUrl m_folderURL;
    QPointer<QWidget> m_view;
    QListView* m_table = nullptr;
    DatabasesListModel* m_model = nullptr;
    QLabel* m_countLabel = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_duplicateButton = nullptr;
    QPushButton* m_showButton = nullptr;
    QPushButton* m_infoButton = nullptr;
    QPushButton* m_sendButton = nullptr;
    FolderWatcher* m_watcher = nullptr;
    DatabaseListViewDelegate* m_delegate = nullptr;
    QPointer<DocumentNavRootController> m_navigationRoot;
    QString m_itemsCountLabel;
    QString m_databaseName;
    int m_deletedRow = -1;
    QUrl m_renamedTo; // the new name of the selected item, renamed in the info pane
    int m_filesScrollPosition = 0;
    int m_backupsRunning = 0;
    std::shared_ptr<ProgressPanelWindowController> m_backupSheet;
    std::shared_ptr<ProgressPanelWindowController> m_downloadSheet;
    bool m_isDropToParentVisible = false;
    std::shared_ptr<CloudKitDocManager> m_cloudKitDocManager;
    QString m_cloudFolder; // the cloud folder m_cloudKitDocManager was made for
    QList<qv::CloudRecord> m_cloudDocuments;
};
