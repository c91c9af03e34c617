#pragma once

#include "base/QVBaseViewController.h"
#include "legacystore/migration/CouchMigrationManager.h"

#include "foundation/QVError.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>

class ProgressPanelWindowController;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVDatabaseDocument;
class QWidget;

namespace qv {
class Progress;
}

// The sheet that turns a previous-version backup zip into a new document: the user picks the
// zip, checks the document's name and enters the old store's key (empty when it was never
// encrypted). Beginning unpacks the zip into a private working folder behind the progress
// panel, creates and saves the new, empty document in the documents folder, and hands the
// copying to a CouchMigrationManager on the document's background connection. The document is
// built in a hidden folder and moved beside the other documents only when the run is complete,
// so a run stopped half-way never shows as a document. Every ending closes the new document,
// ends the panel, removes the working folder and turns the migrating default off again; a
// failed run also removes the package it made. The sheet never opens the new document.
//
// One migration runs at a time in the process (the previous-version store access is shared):
// `isMigrationRunning` tells the browser to keep its command disabled meanwhile.
//
// Main thread only.
class MigrationSetupViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    // `parentWindow` is the window the sheet and its alerts are modal to.
    explicit MigrationSetupViewController(QWidget* parentWindow, QObject* parent = nullptr);
    ~MigrationSetupViewController() override;

    // The dialog holding the view; built on first use.
    QDialog* window();
    // Shows the sheet, window-modal to the parent window, and returns at once.
    void beginSheet();
    bool isSheetVisible() const;

    // --- Actions ---
    void chooseBackupFile();
    // Unpacks, creates the document and starts the run. Does nothing unless allFieldsComplete
    // and no migration runs.
    void beginMigration();
    // Dismisses the sheet (not while a migration runs).
    void cancelMigration();
    // Creates and saves the new document in the documents folder and starts the run; false
    // with the error when the document cannot be made.
    bool createMigratedDatabaseDocument(QVError* error = nullptr);

    // --- State ---
    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& name);
    QUrl selectedBackupFileURL() const { return m_selectedBackupFileURL; }
    void setSelectedBackupFileURL(const QUrl& url);
    // A backup is chosen and the name is not blank.
    bool allFieldsComplete() const { return m_allFieldsComplete; }
    // True from beginning until the ending's alert is up.
    bool isRunning() const { return m_running; }
    static bool isMigrationRunning();
    ProgressPanelWindowController* progressPanel() const { return m_progressPanel.get(); }
    // The document being filled; null outside a run.
    std::shared_ptr<QVDatabaseDocument> migratedDocument() const { return m_document; }

    // The name a backup file suggests: without a leading "QV-", without what follows the
    // first "-", without the extension.
    static QString documentNameForBackupFileName(const QString& fileName);
    // The folder the backup is unpacked into (beside the store path the previous-version model
    // reads).
    static QString workingFolderPath();
    // The hidden folder of the documents folder in which a new document is built; it takes its
    // place beside the other documents only once the run is complete.
    static QString unfinishedDocumentsFolderPath();
    // Called at launch: removes what a migration stopped by a crash or a kill left behind (the
    // unpacked backup and the unfinished document), unless a migration of another running
    // instance still holds it.
    static void removeLeftoversOfStoppedMigrations();

    // --- Outlets ---
    QLabel* selectedFilenameTextField();
    QLineEdit* encryptionKeyTextField();
    QLineEdit* databaseNameTextField();
    QPushButton* chooseButton();
    QPushButton* beginButton();
    QPushButton* cancelButton();

signals:
    // After an ending's alert was shown; `succeeded` only for a complete run.
    void migrationEnded(bool succeeded);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void setRunning(bool running);
    void updateControls();
    // Follows `progress` in the panel, its texts included.
    void showProgress(const std::shared_ptr<qv::Progress>& progress);
    // `refused`: the archive was read and refused for the reason given (too large, unsafe),
    // so nothing suggests it is damaged.
    void unpackingDidFail(const QString& reason, bool refused = false);
    void creationDidFail(const QVError& error);
    void migrationDidEnd(const CouchMigrationManager::Result& result);
    // Hides the dialog and clears the key.
    void dismiss();

    QPointer<QWidget> m_parentWindow;
    QPointer<QDialog> m_window;
    QPointer<QLabel> m_selectedFilenameTextField;
    QPointer<QLineEdit> m_encryptionKeyTextField;
    QPointer<QLineEdit> m_databaseNameTextField;
    QPointer<QPushButton> m_chooseButton;
    QPointer<QPushButton> m_beginButton;
    QPointer<QPushButton> m_cancelButton;

    std::shared_ptr<ProgressPanelWindowController> m_progressPanel;
    QMetaObject::Connection m_progressTexts;
    QString m_databaseName;
    QUrl m_selectedBackupFileURL;
    bool m_allFieldsComplete = false;
    bool m_running = false;

    std::shared_ptr<QVDatabaseDocument> m_document;
    std::shared_ptr<CouchMigrationManager> m_manager;
    // The package this attempt builds, under its unfinished name, and the name it takes when
    // the run is complete.
    QString m_createdPackagePath;
    QString m_finalPackagePath;
};
