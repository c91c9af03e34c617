#pragma once

#include "base/QVBaseViewController.h"
#include "printing/QVPrintInfo.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QSpinBox>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVField;
class QVForm;
class QLabel;
class QVFormLayout;
class QVPrintRecordsView;
class QVUserDefaults;

// The print panel's own options: list or details, the header row and where it repeats, page
// numbers, date, time, form name, alternating and coloured rows, borders, empty fields, row
// height, the printed fields, which records, and the form's named print presets. Every change
// goes at once to the print view (the panel's preview follows), into the print info's options
// and into the form's stored print info, so a cancelled panel keeps the last choices.
class PrintAccessoryViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    using FieldList = QList<std::shared_ptr<QVField>>;

    // Tags of the option check boxes.
    enum OptionTag
    {
        PageNumbersTag = 1,
        FormNameTag,
        DateTag,
        TimeTag,
        AlternatingRowsTag,
        BordersTag,
        EmptyFieldsTag,
        ColouredRowsTag
    };

    static inline const QString kPresetPlaceholder = QStringLiteral("< Unspecified >");

    explicit PrintAccessoryViewController(QObject* parent = nullptr);
    ~PrintAccessoryViewController() override;

    void setForm(std::shared_ptr<QVForm> form) { m_form = std::move(form); }
    void setSelectedLayout(std::shared_ptr<QVFormLayout> layout) { m_selectedLayout = std::move(layout); }
    void setPrintRecordsView(QVPrintRecordsView* view) { m_printRecordsView = view; }
    void setPrintInfo(std::shared_ptr<QVPrintInfo> info) { m_printInfo = std::move(info); }
    std::shared_ptr<QVPrintInfo> printInfo() const { return m_printInfo; }
    // The document's settings, where the form's print info and last preset are kept.
    void setSettings(std::shared_ptr<QVUserDefaults> settings) { m_settings = std::move(settings); }
    // The window the preset questions are asked on: the document's window.
    void setSheetWindow(QWidget* window) { m_sheetWindow = window; }

    // Reads the options from the print info, fills the field list and the preset menu.
    void awakeFromNib();
    // Saves the models changed by applying presets.
    void viewWillDisappear();
    // Writes the options into `info` and stores it as the form's print info.
    void updatePrintInfo(QVPrintInfo& info);
    // Writes the options into `info` without storing it: a panel that is only opened, then
    // cancelled, leaves the form's stored print info as it was.
    void writeOptions(QVPrintInfo& info) const;
    void updatePrintInfo();
    void setupPrintAccessoryView();

    // Actions.
    void selectPrintOption(int tag, bool on);
    void toggleHeader(bool on);
    void selectPrintHeaders(bool firstPageOnly);
    void selectPrintRecords(bool all);
    void setPrintTable(bool on);
    void setPrintDetails(bool on);
    void selectRowHeight(int multiplier);
    // The first free label of the first sheet (from 1), for a partly used label sheet.
    void setLabelStartRow(int row);
    void setLabelStartColumn(int column);
    int labelStartRow() const { return m_labelStartRow; }
    int labelStartColumn() const { return m_labelStartColumn; }
    QSpinBox* labelStartRowField() const { return m_labelStartRowField; }
    QSpinBox* labelStartColumnField() const { return m_labelStartColumnField; }
    void selectField(int row);
    void selectAllFields();
    void selectNoFields();

    // Presets.
    void populateConfigurationPopup();
    void addConfiguration();
    void saveConfigurationAction();
    void deleteConfiguration();
    void selectConfiguration();
    void saveSelectedConfiguration(const QString& name);
    QStringList presetMenuItems() const;
    QString selectedPresetTitle() const;
    bool isPresetMenuEnabled() const;
    bool canSavePreset() const;
    void selectPresetItem(const QString& title);
    QString rememberedPresetName() const;

    // The options.
    bool printTable() const { return m_printTable; }
    bool printDetails() const { return m_printDetails; }
    bool includeFieldNamesHeader() const { return m_includeFieldNamesHeader; }
    int fieldNamesHeaderOnPageTag() const { return m_fieldNamesHeaderOnPageTag; }
    bool includePageNumbers() const { return m_includePageNumbers; }
    bool includeDate() const { return m_includeDate; }
    bool includeTime() const { return m_includeTime; }
    bool includeFormName() const { return m_includeFormName; }
    bool alternatingRows() const { return m_alternatingRows; }
    bool colouredRows() const { return m_colouredRows; }
    bool showBorders() const { return m_showBorders; }
    bool printEmptyFields() const { return m_printEmptyFields; }
    int printRecordsTag() const { return m_printRecordsTag; }
    int rowHeightMultiplier() const { return m_rowHeightMultiplier; }
    bool isLabelsLayout() const { return m_isLabelsLayout; }
    const FieldList& fields() const { return m_fields; }

signals:
    // An option changed: the preview is out of date.
    void optionsChanged();

protected:
    QWidget* loadView() override;

private:
    std::shared_ptr<QVUserDefaults> settings() const { return m_settings; }
    QString presetKey() const;
    void syncControls();
    void finishAction();
    void moveTopMargin(double delta);

    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVFormLayout> m_selectedLayout;
    std::shared_ptr<QVPrintInfo> m_printInfo;
    std::shared_ptr<QVUserDefaults> m_settings;
    QVPrintRecordsView* m_printRecordsView = nullptr;
    QPointer<QWidget> m_sheetWindow;
    FieldList m_fields;

    bool m_printTable = false;
    bool m_printDetails = true;
    bool m_includeFieldNamesHeader = true;
    int m_fieldNamesHeaderOnPageTag = 2;
    bool m_includePageNumbers = true;
    bool m_includeDate = true;
    bool m_includeTime = true;
    bool m_includeFormName = true;
    bool m_alternatingRows = true;
    bool m_colouredRows = true;
    bool m_showBorders = true;
    bool m_printEmptyFields = true;
    int m_printRecordsTag = 1;
    int m_rowHeightMultiplier = 1;
    bool m_isLabelsLayout = false;
    int m_labelStartRow = 1;
    int m_labelStartColumn = 1;
    bool m_syncing = false;

    QStringList m_presetItems;
    int m_presetIndex = -1;
    bool m_presetMenuEnabled = false;

    QPointer<QRadioButton> m_listButton;
    QPointer<QRadioButton> m_detailsButton;
    QPointer<QCheckBox> m_headerBox;
    QPointer<QRadioButton> m_firstPageOnlyButton;
    QPointer<QRadioButton> m_everyPageButton;
    QPointer<QRadioButton> m_printSelectedRecordsButton;
    QPointer<QRadioButton> m_printAllRecordsButton;
    QPointer<QSpinBox> m_rowHeightField;
    QPointer<QWidget> m_labelStartBox;
    // Why the start label cannot be chosen while the list is printed.
    QPointer<QLabel> m_labelStartReason;
    QPointer<QSpinBox> m_labelStartRowField;
    QPointer<QSpinBox> m_labelStartColumnField;
    QPointer<QListWidget> m_fieldsTableView;
    QPointer<QComboBox> m_printPresetsPopup;
    QPointer<QPushButton> m_savePresetButton;
    QPointer<QPushButton> m_deletePresetButton;
    QList<QPointer<QCheckBox>> m_optionBoxes; // by tag - 1
};
