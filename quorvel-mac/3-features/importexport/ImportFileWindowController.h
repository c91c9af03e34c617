#pragma once

#include "importexport/ImportFileLogic.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

class QVScriptInterruption;

class DocumentWindow;
class ProgressPanelWindowController;
class QVDatabaseDocument;
class QVForm;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace qv {
class Progress;
}

// The import window: a delimited-text or XLSX file, optional folders of photos and file
// attachments the rows name, the reading options, a preview of the header and any data row
// with the field type each column gets in a new form, the document's import presets, and the
// import itself into an existing form or a new one, with progress and cancel.
//
// Made by the main window's "Import Records..." command (makeSheet); the controller lives
// as long as its sheet (a child of it). Main thread; the import runs on the document's
// background connection.
class ImportFileWindowController : public QObject
{
    Q_OBJECT
public:
    ImportFileWindowController(const std::shared_ptr<QVDatabaseDocument>& document,
                               QWidget* parentWindow);
    ~ImportFileWindowController() override;

    // The sheet the main window's import command opens on `window`: null without an open store.
    static QDialog* makeSheet(DocumentWindow& window, const QString& panel);

    QDialog* window();
    ImportFileLogic& logic() { return m_logic; }

    // --- Actions ---
    void chooseFile();
    void choosePhotosFolder();
    void chooseAttachmentsFolder();
    void updateFromSelectedURL(const QUrl& url);
    void updateRecordPreview();
    void recordNavigatorAction(int segment);
    void selectForm();
    void selectConfiguration(const QString& name);
    void addConfiguration();
    void saveConfigurationAction();
    void deleteConfiguration();
    void populateConfigurationPopup();
    void importRecords();
    void cancelImportAction();
    void cancelWindow();

    bool canImport() const { return m_canImport; }
    std::shared_ptr<QVForm> selectedForm() const { return m_selectedForm; }
    bool isImporting() const { return bool(m_importProgress); }

    // --- Outlets ---
    QComboBox* formsPopupButton() const { return m_formsPopup; }
    QLineEdit* formNameTextField() const { return m_formNameField; }
    QComboBox* presetsPopupButton() const { return m_presetsPopup; }
    QLabel* selectedFilenameLabel() const { return m_fileLabel; }
    QLabel* navigatorLabel() const { return m_navigatorLabel; }
    QTableWidget* aTableView() const { return m_previewTable; }
    QPushButton* importRecordsButton() const { return m_importButton; }
    ProgressPanelWindowController* importProgressPanel() const;

private:
    void windowDidLoad();
    void rebuildFormsPopup();
    void reloadPreview();
    void updateCanImport();
    void refreshOptionControls();
    void runOpenPanel(bool photos, bool attachments);
    void handleURLSelected(const QVariantMap& userInfo);
    void alert(const QString& message, const QString& informative);
    // The same on the document window, once this window has closed.
    void alertAfterClosing(const QString& message, const QString& informative);
    // A warning with an OK button, as a sheet on `window`.
    static void warnOn(QWidget* window, const QString& message, const QString& informative);
    void finishImport(const QVariantMap& info);

    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    QPointer<QWidget> m_parentWindow;
    QPointer<DocumentWindow> m_mainWindowController;
    ImportFileLogic m_logic;
    std::shared_ptr<QVForm> m_selectedForm;
    QUrl m_photosFolderURL;
    QUrl m_attachmentsFolderURL;
    bool m_canImport = false;
    bool m_updating = false;

    // The running import: the background form's address names its notifications.
    std::shared_ptr<qv::Progress> m_importProgress;
    std::shared_ptr<const void*> m_importingForm;
    // Cancel stops the import's script in progress at once and the import before its next row.
    std::shared_ptr<QVScriptInterruption> m_importInterruption;
    bool m_importCompleted = false;

    QPointer<QDialog> m_window;
    QComboBox* m_formsPopup = nullptr;
    QLineEdit* m_formNameField = nullptr;
    QComboBox* m_presetsPopup = nullptr;
    QLabel* m_fileLabel = nullptr;
    QLabel* m_photosLabel = nullptr;
    QLabel* m_attachmentsLabel = nullptr;
    QLabel* m_navigatorLabel = nullptr;
    QTableWidget* m_previewTable = nullptr;
    QPushButton* m_importButton = nullptr;
    QList<QPair<QComboBox*, QString>> m_boundCombos;
    QCheckBox* m_addMissingFields = nullptr;
    QPointer<ProgressPanelWindowController> m_progressPanel;
};
