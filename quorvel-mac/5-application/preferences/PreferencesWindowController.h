#pragma once

#include "base/PreferencesPane.h"
#include "widgets/CWColorWellDelegate.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QMap>
#include <QtGui/QColor>
#include <QtWidgets/QDialog>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class CWColorWell;
class MGPreferencePanel;
class MainWindowController;
class ProgressPanelWindowController;
class QVDatabaseDocument;
class QVError;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

// The preferences window of one open document: a window-modal dialog on the document's
// window with five panes (General, Lists, Security, Database Maintenance, Sync) switched by
// `MGPreferencePanel`. Almost every setting lives in the document's settings store and is
// stored the moment its control changes; "recent-backups-count" only when the window is
// closed with Done or Escape. The password and encryption actions are in +Security.cpp, the
// compacting in +Maintenance.cpp, the backups section in +Backups.cpp.
//
// The main window makes a fresh controller for each command (the factory installed by
// `registerSheet`); the dialog owns the controller. Main thread only, except the background
// steps named where they run.
class PreferencesWindowController : public QObject, public CWColorWellDelegate
{
    Q_OBJECT
public:
    explicit PreferencesWindowController(const std::shared_ptr<QVDatabaseDocument>& document);
    ~PreferencesWindowController() override;

    // Installs the main window's "PreferencesWindow" sheet factory: panel "" opens the general
    // pane, "security", "lists" and "categories" the panes of those names.
    static void registerSheet();

    // The dialog, built on first use (the controller then belongs to it).
    QDialog* window();
    bool isWindowLoaded() const { return bool(m_window); }
    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_databaseDocument.lock(); }
    MGPreferencePanel* preferencePanel() const { return m_preferencePanel; }

    void presentSecurityPanel();
    void presentListsPanel();
    void presentCategoriesPanel();
    void presentSyncPanel();

    // --- Panes other screens provide (the lists pane, the sync pane) ---
    static void setListsPaneFactory(PreferencesPaneFactory factory);
    static bool hasListsPaneFactory();
    static void setSyncPaneFactory(PreferencesPaneFactory factory);
    static bool hasSyncPaneFactory();

    // --- General settings ---
    static const QStringList& rulerUnits();
    QStringList rulerUnitNames() const { return m_rulerUnitNames; }
    // The alert-suppression keys that reset warnings removes from the document's settings.
    static const QStringList& alertSuppressionKeys();

    QCheckBox* backupOnQuitButton() const { return m_backupOnQuitButton; }
    QSpinBox* keepLatestBackupsTextField() const { return m_keepLatestBackupsTextField; }
    QComboBox* rulerUnitsPopUp() const { return m_rulerUnitsPopUp; }
    CWColorWell* colourWell() const { return m_colourWell; }
    QButtonGroup* themeSegmentedControl() const { return m_themeSegmentedControl; }
    QCheckBox* autoLockButton() const { return m_autoLockButton; }
    QSpinBox* autoLockMinutesTextField() const { return m_autoLockMinutesTextField; }
    QPushButton* resetWarningsButton() const { return m_resetWarningsButton; }
    QPushButton* doneButton() const { return m_doneButton; }

    void saveSelectedTheme();
    void backupOnQuitAction();
    void saveRulerUnits();
    void autoLockChangedAction();
    void autoLockStepperAction();
    void colorWellAction(const QColor& colour);
    void resetWarnings();
    void doneAction();
    void cancelOperation();

    unsigned numberOfColumnsInColorWell(CWColorWell* well) override;
    unsigned numberOfRowsInColorWell(CWColorWell* well) override;
    QColor colorAtColumn(CWColorWell* well, unsigned column, unsigned row) override;

    // --- Backups (+Backups.cpp) ---
    QString backupsFolderPath() const { return m_backupsFolderPath; }
    QLineEdit* backupsPathControl() const { return m_backupsPathControl; }
    QTableWidget* aTableView() const { return m_aTableView; }
    QPushButton* restoreButton() const { return m_restoreButton; }
    QPushButton* backupNowButton() const { return m_backupNowButton; }
    QVariantList backupFiles() const { return m_backupFiles; }
    QVariantMap selectedBackup() const { return m_selectedBackup; }
    // The folder chooser of the path control; a folder inside the document package is refused.
    void selectBackupFolder();
    // Stores `folder` as the backups folder; false (nothing stored) for a folder inside the
    // document package, whose backups would hold every earlier one.
    bool setBackupsFolder(const QString& folder);
    // "<package name>-yyyy-MM-ddTHH-mm-ss.zip" in the backups folder.
    QString backupFileNameForDate(const QDateTime& date) const;
    void backup();
    void showBackupFiles();
    void queryFoundStuff();
    void tableViewSelectionDidChange();

    // --- Security (+Security.cpp) ---
    QString encryptionKeyCurrent() const { return m_encryptionKeyCurrent; }
    void setEncryptionKeyCurrent(const QString& key);
    QString encryptionKeyNew() const { return m_encryptionKeyNew; }
    void setEncryptionKeyNew(const QString& key);
    QString encryptionKeyRetype() const { return m_encryptionKeyRetype; }
    void setEncryptionKeyRetype(const QString& key);
    bool areEncryptionKeysEqual() const { return m_areEncryptionKeysEqual; }
    bool isCurrentEncryptionKeyEqualToStored() const { return m_isCurrentEncryptionKeyEqualToStored; }
    void updateEncryptionKeyEquality();
    void updateEncryptionKeyCurrentEqualToStored();

    QPushButton* encryptDatabaseButton() const { return m_encryptDatabaseButton; }
    QPushButton* setEncryptionKeyButton() const { return m_setEncryptionKeyButton; }
    QCheckBox* enableTouchIDButton() const { return m_enableTouchIDButton; }
    QDialog* masterKeyEntrySheet() const { return m_masterKeyEntrySheet; }
    QDialog* masterKeySetSheet() const { return m_masterKeySetSheet; }
    QDialog* masterKeyEditSheet() const { return m_masterKeyEditSheet; }
    // The password fields of a sheet: "current", "new", "retype" (null where it has none).
    QLineEdit* sheetField(QDialog* sheet, const QString& which) const;
    QPushButton* sheetConfirmButton(QDialog* sheet) const;
    ProgressPanelWindowController* encryptingProgressSheet() const { return m_progress.get(); }

    void setEncryptionKey();
    void encryptDatabase();
    void unlockAction();
    void saveUpdatedKeyAction();
    void cancelUnlockAction();
    void cancelSetKeyAction();
    void cancelUpdateKeyAction();

    // Re-keys the previous version's store after a password change; runs on a background
    // queue. The default re-keys nothing: that store belongs to the migration.
    using PreviousVersionRekey = std::function<void(const QString& newKey)>;
    static void setPreviousVersionRekey(PreviousVersionRekey rekey);
    static bool hasPreviousVersionRekey();

    // --- Maintenance (+Maintenance.cpp) ---
    bool purgeDeletedDocuments() const { return m_purgeDeletedDocuments; }
    void setPurgeDeletedDocuments(bool purge);
    QString databaseSizeLabel() const { return m_databaseSizeLabel; }
    QCheckBox* purgeCheckBox() const { return m_purgeCheckBox; }
    QPushButton* compactButton() const { return m_compactButton; }
    void vacuumDatabase();
    // Makes a step of the compacting fail ("cleanup", "purge" or "compact"); empty turns it off.
    static void setMaintenanceFaultForTesting(const QString& step);

signals:
    // The compacting has ended and the size was measured again.
    void vacuumFinished();

private:
    void loadWindow();
    void windowDidLoad();
    QWidget* buildGeneralPane();
    QWidget* buildBackupsBox();
    void buildSecurityPane();
    void buildMaintenancePane();
    void embedPanes();
    void setupBackupsFolder();
    // Stores the folder the window shows when it is a default or a repair not yet stored.
    void storeShownBackupsFolder();
    void startWatchingBackupsFolder();
    void stopWatchingBackupsFolder();
    void reloadBackupFiles();
    void postAutoLockChanged();
    void endSheet(QDialog* sheet, int code);
    void clearPasswords();
    QDialog* makePasswordSheet(const QString& name, const QString& title, const QStringList& fields,
                               const QString& confirmTitle);
    void showWarning(const QString& message, const QString& informative, QWidget* sheetParent);
    // A success told with the information icon, on no window: the document's window is about
    // to close.
    void showInformation(const QString& message, const QString& informative);
    bool rekeyMainConnection(const QString& newKey, QVError* error);
    void reopenDocument();
    void updateSheetHints();
    void windowWillClose();

    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    QPointer<QDialog> m_window;
    MGPreferencePanel* m_preferencePanel = nullptr;
    PreferencesPane m_listsPane;
    PreferencesPane m_syncPane;

    QCheckBox* m_backupOnQuitButton = nullptr;
    QSpinBox* m_keepLatestBackupsTextField = nullptr;
    QComboBox* m_rulerUnitsPopUp = nullptr;
    CWColorWell* m_colourWell = nullptr;
    QButtonGroup* m_themeSegmentedControl = nullptr;
    QCheckBox* m_autoLockButton = nullptr;
    QSpinBox* m_autoLockMinutesTextField = nullptr;
    QPushButton* m_resetWarningsButton = nullptr;
    QPushButton* m_doneButton = nullptr;
    QStringList m_rulerUnitNames;
    QMap<QString, QColor> m_colours;

    QString m_backupsFolderPath;
    bool m_backupsFolderUnstored = false;
    QLineEdit* m_backupsPathControl = nullptr;
    QTableWidget* m_aTableView = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_backupNowButton = nullptr;
    QVariantList m_backupFiles;
    QVariantMap m_selectedBackup;
    std::unique_ptr<QFileSystemWatcher> m_watcher;

    QString m_encryptionKeyCurrent;
    QString m_encryptionKeyNew;
    QString m_encryptionKeyRetype;
    bool m_areEncryptionKeysEqual = false;
    bool m_isCurrentEncryptionKeyEqualToStored = false;
    QPushButton* m_encryptDatabaseButton = nullptr;
    QPushButton* m_setEncryptionKeyButton = nullptr;
    QCheckBox* m_enableTouchIDButton = nullptr;
    QPointer<QDialog> m_masterKeyEntrySheet;
    QPointer<QDialog> m_masterKeySetSheet;
    QPointer<QDialog> m_masterKeyEditSheet;
    bool m_setSheetDecrypts = false; // masterKeySetSheet asks the current password to decrypt
    std::unique_ptr<ProgressPanelWindowController> m_progress;

    bool m_purgeDeletedDocuments = false;
    QString m_databaseSizeLabel;
    QLabel* m_databaseSizeField = nullptr;
    QCheckBox* m_purgeCheckBox = nullptr;
    QPushButton* m_compactButton = nullptr;
    bool m_closed = false;
};
