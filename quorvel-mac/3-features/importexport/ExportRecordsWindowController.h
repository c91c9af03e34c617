#pragma once

#include "importexport/ExportRecordsLogic.h"
#include "recordlist/FormEntryExportSheet.h"
#include "utilities/QVNameValue.h"

using QVNameValueList = QList<QVNameValue>;

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class FormEntryListViewController;
class QVDatabaseDocument;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

// The export sheet: the format (delimited text, spreadsheet, record archive), the delimited
// text's options, the fields exported and the form's named presets. Controls write the
// document's settings store and the fields' export flags at once; Export asks for the file
// and hands it to the record list (or, for an archive, to the window's archive export).
//
// The controller lives as long as its sheet (a child of it). Main thread.
class ExportRecordsWindowController : public FormEntryExportSheet
{
    Q_OBJECT
public:
    ExportRecordsWindowController(
        const std::shared_ptr<QVDatabaseDocument>& document, const std::shared_ptr<QVForm>& form,
        const std::weak_ptr<FormEntryListViewController>& recordsViewController);
    ~ExportRecordsWindowController() override;

    // The record list's export sheet maker (FormEntryListViewController::setExportSheetFactory).
    static FormEntryExportSheet*
    makeForList(const std::shared_ptr<QVDatabaseDocument>& document,
                const std::shared_ptr<QVForm>& form,
                const std::weak_ptr<FormEntryListViewController>& recordsViewController);

    ExportRecordsLogic& logic() { return m_logic; }
    QDialog* window();

    // Shows the sheet on `parent`; `completion` runs once with the dialog's result when it ends.
    void displaySheetOnParentWindow(QWidget* parent, std::function<void(int)> completion) override;
    // Ends the sheet (the list calls it when its export starts).
    void endSheet(int result = 0) override;

    // --- Actions ---
    void selectExportFormat(int tag);
    void selectConfiguration(const QString& name);
    void addConfiguration();
    void saveConfigurationAction();
    void deleteConfiguration();
    void updateField(int row);
    void selectAllFields();
    void selectNoFields();
    void cancelAction();
    void exportAction();
    void populateConfigurationPopup();

    // --- Option lists, built on first use ---
    const QStringList& encodingNames();
    const QVNameValueList& columnDelimiters();
    const QVNameValueList& dateFormats();
    const QVNameValueList& timeFormats();
    const QVNameValueList& numberFormats();
    const QVNameValueList& lineEndings();

    // --- Outlets ---
    QComboBox* exportConfigurationsPopup() const { return m_presetsPopup; }
    QLabel* formNameLabel() const { return m_formNameLabel; }
    QTableWidget* fieldsTableView() const { return m_fieldsTable; }
    QPushButton* formatButton(int tag) const;
    QWidget* csvOptionsBox() const { return m_csvOptions; }
    QPushButton* exportButton() const { return m_exportButton; }
    bool isCSVExport() const { return m_logic.isCSVExport(); }

private:
    void windowDidLoad();
    void reloadFields();
    void refreshControlsFromSettings();
    void showFormat();
    void alertFailure(const QString& message, const QVError& error);
    void handOver(const QUrl& url);
    void bindCombo(QComboBox* combo, const QVNameValueList& options, const QString& key);

    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    std::shared_ptr<QVForm> m_selectedForm;
    std::weak_ptr<FormEntryListViewController> m_recordsViewController;
    ExportRecordsLogic m_logic;
    std::function<void(int)> m_completion;
    bool m_updating = false;

    std::optional<QStringList> m_encodingNames;
    std::optional<QVNameValueList> m_columnDelimiters, m_dateFormats, m_timeFormats,
        m_numberFormats, m_lineEndings;

    QPointer<QDialog> m_window;
    QButtonGroup* m_formatGroup = nullptr;
    QComboBox* m_presetsPopup = nullptr;
    QLabel* m_formNameLabel = nullptr;
    QTableWidget* m_fieldsTable = nullptr;
    QWidget* m_csvOptions = nullptr;
    QPushButton* m_exportButton = nullptr;
    QList<QPair<QComboBox*, QString>> m_boundCombos;
    QList<QPair<QCheckBox*, QString>> m_boundChecks;
};
