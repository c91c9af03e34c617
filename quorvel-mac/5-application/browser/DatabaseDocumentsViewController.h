#pragma once

#include "base/QVResponder.h"
#include "browser/DatabaseListViewDelegate.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <memory>

class DatabasesListViewController;
class QVError;
namespace DocumentBackups {
struct StagedRestore;
}
class MigrationSetupViewController;
class ProgressPanelWindowController;
class DocumentInfoViewController;
class DocumentNavRootController;
class QLabel;
class QPushButton;
class QSplitter;
class QWidget;

// The browser's content: the folder label and back button above the navigation of folder
// lists, beside the info pane of the selected item (collapsed whenever the view shows).
// Shows the error of a document that could not be opened.
class DatabaseDocumentsViewController : public QObject, public QVResponder, public DatabaseListViewDelegate
{
    Q_OBJECT
public:
    explicit DatabaseDocumentsViewController(QObject* parent = nullptr);
    ~DatabaseDocumentsViewController() override;

    QWidget* view();
    DocumentNavRootController* navigationRoot() const { return m_navRoot; }
    DatabasesListViewController* databasesListViewController() const;
    void setCurrentList(DatabasesListViewController* list);
    QUrl selectedDatabaseDocumentURL() const { return m_selectedURL; }

    // The footer's first line: "Quorvel 5 · Version 0.1.0 (Build 1234)"; the name alone without
    // a version, the version alone without a build.
    static QString appNameAndVersion(const QString& version, const QString& build);

    QString folderLabelText() const;
    bool isBackButtonEnabled() const;
    bool isInfoPaneCollapsed() const;
    DocumentInfoViewController* documentInfoViewController() const { return m_infoViewController; }

    void createFolder();
    void goBackOneFolderLevel();
    // Collapses the info pane; run each time the view comes into view.
    void viewWillAppear();

    void didSelectDatabaseFile(DatabasesListViewController* list, const QUrl& url) override;
    void didShowInfoForDatabaseFile(DatabasesListViewController* list, const QUrl& url) override;
    void didDoubleClickDatabaseFile(DatabasesListViewController* list, const QUrl& url) override;

    // --- Restoring a backup (+Restore.cpp) ---
    // Asks for a backup file with an open panel on the browser window and restores it.
    void restoreFromBackup();
    // Restores `url` after asking (unless the user asked not to be asked again).
    void confirmRestore(const QUrl& url);
    // Extracts the backup on the restore queue behind a progress sheet, then puts the package
    // in the documents folder: "QVRestoreCompleteNotification" on success, "Restore Failed"
    // with the reason otherwise.
    void restoreFromUrl(const QUrl& url);
    // Offers the backups of the document at `packageURL` (open or not, its store readable or
    // not) and restores the one chosen; an open document is closed first, after asking.
    void restoreDocumentFromBackup(const QUrl& packageURL);
    // Says that the document's store is damaged and offers Restore from Backup and Recover.
    // `closed`: found while the document was open, which has just been closed.
    void reportDamagedDocument(const QUrl& packageURL, const QVError& error, bool closed = false);
    // Reads what can still be read of the damaged document into a new document beside it,
    // behind a progress sheet, and says how much came back. The damaged one is left as it is.
    void recoverDamagedDocument(const QUrl& packageURL);
    // Recovers with the store's password (empty for a plain store).
    void recoverDamagedDocument(const QUrl& packageURL, const QString& key);
    QUrl restoreURL() const { return m_restoreURL; }
    ProgressPanelWindowController* progressPanel() const { return m_progressPanel.get(); }
    // True while a restore runs (tests wait for it).
    bool isRestoring() const { return m_restoring; }

    // --- Migrating a previous-version backup ---
    // Shows the migration sheet on the browser window (the same sheet again while it exists).
    void migrateFromBackup();
    MigrationSetupViewController* migrationSheet() const;

    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

private:
    void buildView();
    void showFolderLabel(const QString& folderPath);
    void updateInfoPane();
    QWidget* browserWindow();
    void placeRestoredBackup(const DocumentBackups::StagedRestore& staged, const QString& documents);

    QPointer<QWidget> m_view;
    DocumentNavRootController* m_navRoot = nullptr;
    QPointer<DatabasesListViewController> m_currentList;
    QSplitter* m_splitter = nullptr;
    DocumentInfoViewController* m_infoViewController = nullptr;
    QLabel* m_folderLabel = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_newFolderButton = nullptr;
    QUrl m_selectedURL;
    QUrl m_restoreURL;
    std::shared_ptr<ProgressPanelWindowController> m_progressPanel;
    bool m_restoring = false;
    QPointer<MigrationSetupViewController> m_migrationSheet;
};
