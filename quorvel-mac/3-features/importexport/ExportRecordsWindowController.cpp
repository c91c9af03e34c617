/*
 * Builds the export sheet and connects its controls to ExportRecordsLogic. window() creates the
 * dialog on first use, and windowDidLoad lays out the controls and then fills them from the
 * settings, the fields and the presets. Combo boxes and check boxes write straight to the
 * settings, while field ticks and presets go through the logic, after which the controls are read
 * again from what was stored. m_updating marks the times when code, not the user, changes check
 * boxes or table items. Export asks for a destination, and handOver passes it to the record list
 * or the main window.
 */
#include "importexport/ExportRecordsWindowController.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "grid/SGTableGrid.h"
#include "importexport/ImportExportOptions.h"
#include "base/DocumentWindow.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "recordlist/FormEntryListViewController.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

namespace {

constexpr int kExportCheckboxColumn = 0; // "CheckboxID"

} // namespace

// Without a document the logic gets no settings store: the format then reads as delimited text and
// changes to options are not kept.
ExportRecordsWindowController::ExportRecordsWindowController(
    const std::shared_ptr<QVDatabaseDocument>& document, const std::shared_ptr<QVForm>& form,
    const std::weak_ptr<FormEntryListViewController>& recordsViewController)
    : m_databaseDocument(document), m_selectedForm(form),
      m_recordsViewController(recordsViewController),
      m_logic(form, document ? document->documentDefaults() : nullptr)
{}

FormEntryExportSheet* ExportRecordsWindowController::makeForList(
    const std::shared_ptr<QVDatabaseDocument>& document, const std::shared_ptr<QVForm>& form,
    const std::weak_ptr<FormEntryListViewController>& recordsViewController)
{
    // The controller starts without a parent and gets the dialog as one in window(); until then
    // its lifetime is up to the caller.
    return new ExportRecordsWindowController(document, form, recordsViewController);
}

ExportRecordsWindowController::~ExportRecordsWindowController() = default;

const QStringList& ExportRecordsWindowController::encodingNames()
{
    // Filled on the first call and then kept, so the returned reference stays good for as long as
    // the controller lives. The other option lists below work the same way.
    if (!m_encodingNames)
        m_encodingNames = ImportExportOptions::encodingNames(false);
    return *m_encodingNames;
}

const QVNameValueList& ExportRecordsWindowController::columnDelimiters()
{
    if (!m_columnDelimiters)
        m_columnDelimiters = ImportExportOptions::columnDelimiters();
    return *m_columnDelimiters;
}

const QVNameValueList& ExportRecordsWindowController::dateFormats()
{
    // The current time is read once, on the first call, and the list is not rebuilt while the
    // sheet stays open.
    if (!m_dateFormats)
        m_dateFormats = ImportExportOptions::dateFormats(ImportExportOptions::now());
    return *m_dateFormats;
}

const QVNameValueList& ExportRecordsWindowController::timeFormats()
{
    if (!m_timeFormats)
        m_timeFormats = ImportExportOptions::timeFormats(ImportExportOptions::now());
    return *m_timeFormats;
}

const QVNameValueList& ExportRecordsWindowController::numberFormats()
{
    if (!m_numberFormats)
        m_numberFormats = ImportExportOptions::numberFormats();
    return *m_numberFormats;
}

const QVNameValueList& ExportRecordsWindowController::lineEndings()
{
    if (!m_lineEndings)
        m_lineEndings = ImportExportOptions::lineEndings();
    return *m_lineEndings;
}

QDialog* ExportRecordsWindowController::window()
{
    // The dialog must be assigned before windowDidLoad runs, since the root layout is installed on
    // it.
    if (!m_window) {
        m_window = new QDialog;
        m_window->setObjectName(QStringLiteral("ExportRecordsWindow"));
        m_window->setWindowTitle(qv::localized("Export Records"));
        setParent(m_window); // the controller goes with its sheet
        windowDidLoad();
    }
    return m_window;
}

QPushButton* ExportRecordsWindowController::formatButton(int tag) const
{
    // Null before the group is built and for a tag without a button, so callers test the result.
    return m_formatGroup ? qobject_cast<QPushButton*>(m_formatGroup->button(tag)) : nullptr;
}

void ExportRecordsWindowController::bindCombo(QComboBox* combo, const QVNameValueList& options,
                                              const QString& key)
{
    // The visible text is the option's name and the item data its stored value;
    // refreshControlsFromSettings finds the item again by that data.
    for (const QVNameValue& option : options)
        combo->addItem(option.name, option.value);
    m_boundCombos.append({combo, key});
    // `activated` fires only when the user picks an item, so setCurrentIndex during a refresh
    // writes nothing back and no m_updating test is needed here.
    connect(combo, &QComboBox::activated, this, [this, combo, key](int index) {
        if (const auto defaults = m_logic.defaults(); defaults && index >= 0)
            defaults->setObject(combo->itemData(index).toString(), key);
    });
}

void ExportRecordsWindowController::windowDidLoad()
{
    auto* root = new QVBoxLayout(m_window);

    m_formNameLabel = new QLabel;
    m_formNameLabel->setObjectName(QStringLiteral("formNameLabel"));
    QFont titleFont = m_formNameLabel->font();
    titleFont.setBold(true);
    m_formNameLabel->setFont(titleFont);
    root->addWidget(m_formNameLabel);

    // Format buttons, tagged 1–3.
    auto* formats = new QHBoxLayout;
    formats->addWidget(new QLabel(qv::localized("Export as:")));
    // Button ids are the format tags themselves, so the id from a click can be stored as the
    // format without a lookup.
    m_formatGroup = new QButtonGroup(this);
    m_formatGroup->setExclusive(true);
    const QList<QPair<int, QString>> formatTitles = {
        {ExportRecordsLogic::DelimitedText, qv::localized("Delimited Text")},
        {ExportRecordsLogic::Spreadsheet, qv::localized("Spreadsheet")},
        {ExportRecordsLogic::RecordArchive, qv::localized("Quorvel Archive")}};
    for (const auto& [tag, title] : formatTitles) {
        auto* button = new QPushButton(title);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("exportFormat%1").arg(tag));
        m_formatGroup->addButton(button, tag);
        formats->addWidget(button);
    }
    formats->addStretch();
    // idClicked reports clicks only; the setChecked calls in showFormat do not come back through
    // here.
    connect(m_formatGroup, &QButtonGroup::idClicked, this,
            [this](int tag) { selectExportFormat(tag); });
    root->addLayout(formats);

    // Presets.
    auto* presets = new QHBoxLayout;
    presets->addWidget(new QLabel(qv::localized("Preset:")));
    m_presetsPopup = new QComboBox;
    m_presetsPopup->setObjectName(QStringLiteral("exportConfigurationsPopup"));
    m_presetsPopup->setMinimumWidth(180);
    // Reacts to the user's choice only. populateConfigurationPopup can therefore rebuild the list
    // and move its index without applying a preset by accident.
    connect(m_presetsPopup, &QComboBox::activated, this,
            [this](int index) { selectConfiguration(m_presetsPopup->itemText(index)); });
    presets->addWidget(m_presetsPopup, 1);
    auto* add = new QPushButton(qv::localized("New…"));
    auto* save = new QPushButton(qv::localized("Save…"));
    auto* remove = new QPushButton(qv::localized("Delete…"));
    connect(add, &QPushButton::clicked, this, &ExportRecordsWindowController::addConfiguration);
    connect(save, &QPushButton::clicked, this,
            &ExportRecordsWindowController::saveConfigurationAction);
    connect(remove, &QPushButton::clicked, this,
            &ExportRecordsWindowController::deleteConfiguration);
    presets->addWidget(add);
    presets->addWidget(save);
    presets->addWidget(remove);
    root->addLayout(presets);

    // Options of delimited text.
    auto* body = new QHBoxLayout;
    auto* options = new QGroupBox(qv::localized("Text Options"));
    m_csvOptions = options;
    auto* form = new QFormLayout(options);
    // The object name is more than a label for lookup: showFormat decides by it which controls
    // stay enabled. Adding the row makes the combo box a direct child of the group box, which is
    // where showFormat searches.
    const auto combo = [&](const QString& label, const QString& name) {
        auto* c = new QComboBox;
        c->setObjectName(name);
        form->addRow(label, c);
        return c;
    };
    auto* encoding = combo(qv::localized("Encoding:"), QStringLiteral("export_file_encoding"));
    QVNameValueList encodings;
    // An encoding has no separate stored value: its name is both what is shown and what is saved.
    for (const QString& name : encodingNames())
        encodings.append({name, name, {}});
    bindCombo(encoding, encodings, QStringLiteral("export_file_encoding"));
    bindCombo(combo(qv::localized("Delimiter:"), QStringLiteral("export_delimiter")),
              columnDelimiters(), QStringLiteral("export_delimiter"));
    bindCombo(combo(qv::localized("Date format:"), QStringLiteral("export_date_format")),
              dateFormats(), QStringLiteral("export_date_format"));
    bindCombo(combo(qv::localized("Time format:"), QStringLiteral("export_time_format")),
              timeFormats(), QStringLiteral("export_time_format"));
    bindCombo(combo(qv::localized("Numbers:"), QStringLiteral("export_number_format")),
              numberFormats(), QStringLiteral("export_number_format"));
    bindCombo(combo(qv::localized("Line endings:"), QStringLiteral("export_line_ending")),
              lineEndings(), QStringLiteral("export_line_ending"));
    const QList<QPair<QString, QString>> checks = {
        {QStringLiteral("export_tags"), qv::localized("Field types in the header row")},
        {QStringLiteral("export_media"), qv::localized("Export media files")},
        {QStringLiteral("export_row_id"), qv::localized("Include the record identifier")},
        {QStringLiteral("export_linked_records"), qv::localized("Export linked records")}};
    for (const auto& [key, title] : checks) {
        auto* box = new QCheckBox(title);
        box->setObjectName(key);
        form->addRow(box);
        m_boundChecks.append({box, key});
        // `toggled` also fires when refreshControlsFromSettings sets the box, so m_updating keeps
        // a refresh from writing values back. The init capture `key = key` is there because a
        // structured binding cannot be captured directly before C++20.
        connect(box, &QCheckBox::toggled, this, [this, key = key](bool on) {
            if (!m_updating)
                if (const auto defaults = m_logic.defaults())
                    defaults->setBool(on, key);
        });
    }
    body->addWidget(options);

    // Fields.
    auto* fieldsBox = new QGroupBox(qv::localized("Fields"));
    auto* fieldsLayout = new QVBoxLayout(fieldsBox);
    m_fieldsTable = new QTableWidget(0, 2);
    m_fieldsTable->setObjectName(QStringLiteral("fieldsTableView"));
    m_fieldsTable->setHorizontalHeaderLabels({QString(), qv::localized("Field")});
    m_fieldsTable->horizontalHeaderItem(kExportCheckboxColumn)
        ->setData(Qt::UserRole, QStringLiteral("CheckboxID"));
    m_fieldsTable->verticalHeader()->hide();
    m_fieldsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_fieldsTable->horizontalHeader()->setStretchLastSection(true);
    m_fieldsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Stops in-place editing of the text; the check boxes still respond to clicks.
    m_fieldsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fieldsTable->setMinimumWidth(220);
    // itemChanged fires for every change to an item, including those reloadFields makes while
    // filling the table, which m_updating filters out.
    connect(m_fieldsTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_updating || item->column() != kExportCheckboxColumn)
            return;
        const bool wanted = item->checkState() == Qt::Checked;
        const auto fields =
            m_selectedForm ? m_selectedForm->fields() : QList<std::shared_ptr<QVField>>();
        // updateField flips the stored flag rather than setting it, so it may run only when tick
        // and flag differ. If a change arrives with the box ticked and the field already on, a
        // call would turn the field off. The row doubles as the index into fields(), so the table
        // must keep that order.
        if (item->row() < fields.size() &&
            ExportRecordsLogic::shouldExport(fields.at(item->row())) != wanted)
            updateField(item->row());
    });
    fieldsLayout->addWidget(m_fieldsTable);
    auto* allNone = new QHBoxLayout;
    auto* all = new QPushButton(qv::localized("Select All"));
    auto* none = new QPushButton(qv::localized("Select None"));
    connect(all, &QPushButton::clicked, this, &ExportRecordsWindowController::selectAllFields);
    connect(none, &QPushButton::clicked, this, &ExportRecordsWindowController::selectNoFields);
    allNone->addWidget(all);
    allNone->addWidget(none);
    allNone->addStretch();
    fieldsLayout->addLayout(allNone);
    body->addWidget(fieldsBox, 1);
    root->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(qv::localized("Cancel"));
    m_exportButton = new QPushButton(qv::localized("Export…"));
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &ExportRecordsWindowController::cancelAction);
    connect(m_exportButton, &QPushButton::clicked, this,
            &ExportRecordsWindowController::exportAction);
    buttons->addWidget(cancel);
    buttons->addWidget(m_exportButton);
    root->addLayout(buttons);

    m_formNameLabel->setText(m_selectedForm ? m_selectedForm->name() : QString());
    // The fill comes last because these calls reach into widgets created above.
    // populateConfigurationPopup may also post the remembered preset, which is applied once this
    // method has returned.
    refreshControlsFromSettings();
    reloadFields();
    populateConfigurationPopup();
}

void ExportRecordsWindowController::displaySheetOnParentWindow(QWidget* parent,
                                                               std::function<void(int)> completion)
{
    QDialog* dialog = window();
    m_completion = std::move(completion);
    if (parent) {
        // The window flags are passed along because setParent without them would turn the dialog
        // into a plain child widget inside the parent.
        dialog->setParent(parent, dialog->windowFlags() | Qt::Sheet);
        dialog->setWindowModality(Qt::WindowModal);
    }
    // Closing the sheet deletes the dialog, and the controller with it as its child. Code that
    // runs later must therefore hold a QPointer or capture no controller at all.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    // Also covers a sheet dismissed with Escape, which does not pass through endSheet. The
    // exchange empties m_completion before the call, so the callback runs at most once even if it
    // ends the sheet again.
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (auto completion = std::exchange(m_completion, nullptr))
            completion(result);
    });
    // Set again here because the form may have been renamed between building the window and
    // showing it.
    m_formNameLabel->setText(m_selectedForm ? m_selectedForm->name() : QString());
    dialog->open();
}

void ExportRecordsWindowController::endSheet(int result)
{
    // A visible sheet reports through its finished signal; one that was not shown, or is already
    // closed, has no such signal to come, so the completion is called directly.
    if (m_window && m_window->isVisible())
        m_window->done(result);
    else if (auto completion = std::exchange(m_completion, nullptr))
        completion(result);
}

void ExportRecordsWindowController::refreshControlsFromSettings()
{
    const auto defaults = m_logic.defaults();
    m_updating = true;
    for (const auto& [combo, key] : m_boundCombos) {
        const QString value = defaults ? defaults->objectForKey(key).toString() : QString();
        // An unset value, or one that matches no item, leaves the combo box with no selection
        // instead of showing an option that is not in force.
        combo->setCurrentIndex(value.isEmpty() ? -1 : combo->findData(value));
    }
    for (const auto& [box, key] : m_boundChecks)
        box->setChecked(defaults && defaults->boolForKey(key));
    m_updating = false;
    // Called after the guard is lifted; it changes only the format buttons and enabled states,
    // neither of which writes a setting.
    showFormat();
}

void ExportRecordsWindowController::showFormat()
{
    const int tag = m_logic.exportFormat();
    for (int t = ExportRecordsLogic::DelimitedText; t <= ExportRecordsLogic::RecordArchive; ++t)
        if (auto* button = formatButton(t))
            button->setChecked(t == tag);
    if (!m_csvOptions)
        return;
    // The spreadsheet writers obey the field types of the header row and the identifier
    // column, and nothing else of the text options: only those two stay open to change there.
    const bool text = m_logic.isCSVExport();
    const bool spreadsheet = tag == ExportRecordsLogic::Spreadsheet;
    // The group has to be enabled before its children, since a widget inside a disabled parent
    // stays disabled whatever it is told.
    m_csvOptions->setEnabled(text || spreadsheet);
    // The row labels made by the form layout are direct children too. They have no object name, so
    // they are greyed out for spreadsheets along with their combo boxes.
    for (auto* control : m_csvOptions->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString name = control->objectName();
        const bool obeyedBySpreadsheets = name == u"export_tags" || name == u"export_row_id";
        control->setEnabled(text || (spreadsheet && obeyedBySpreadsheets));
    }
}

void ExportRecordsWindowController::reloadFields()
{
    if (!m_fieldsTable)
        return;
    // setItem and the other changes below emit itemChanged; without the guard each would be
    // handled as a click by the user.
    m_updating = true;
    const auto fields =
        m_selectedForm ? m_selectedForm->fields() : QList<std::shared_ptr<QVField>>();
    m_fieldsTable->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(ExportRecordsLogic::shouldExport(fields.at(row)) ? Qt::Checked
                                                                              : Qt::Unchecked);
        // The table owns its items and deletes the one it replaces, so no item pointer may be kept
        // across a reload.
        m_fieldsTable->setItem(row, kExportCheckboxColumn, check);
        auto* name = new QTableWidgetItem(fields.at(row)->name());
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_fieldsTable->setItem(row, 1, name);
    }
    m_updating = false;
}

void ExportRecordsWindowController::alertFailure(const QString& message, const QVError& error)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = error.message();
    request.buttons = {qv::localized("OK")};
    request.sheetParent = m_window;
    // The callback is empty because the alert only informs; callers carry on without waiting for
    // an answer.
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// --- Format and presets ---

void ExportRecordsWindowController::selectExportFormat(int tag)
{
    m_logic.setExportFormat(tag);
    // Reads the format back instead of trusting `tag`: with no settings store the write is lost
    // and the buttons return to Delimited Text.
    showFormat();
}

void ExportRecordsWindowController::populateConfigurationPopup()
{
    if (!m_presetsPopup)
        return;
    const QStringList names = m_logic.presetNames();
    m_presetsPopup->clear();
    m_presetsPopup->addItems(names);
    if (names.isEmpty()) {
        // The placeholder is an ordinary item, so the disabled state is what tells it from a
        // preset. Saving and deleting test isEnabled() for this reason.
        m_presetsPopup->addItem(qv::localized("< Unspecified >"));
        m_presetsPopup->setEnabled(false);
    } else {
        m_presetsPopup->setEnabled(true);
    }
    const QString remembered = m_logic.rememberedPresetName();
    if (remembered.isEmpty())
        return;
    // The sheet may be closed and deleted before the posted block runs; the QPointer is null by
    // then and the block does nothing.
    QPointer<ExportRecordsWindowController> self(this);
    qv::DispatchQueue::main().async([self, remembered] {
        if (!self || !self->m_presetsPopup)
            return;
        self->m_presetsPopup->setCurrentIndex(self->m_presetsPopup->findText(remembered));
        // Applies the preset as well as selecting it, so opening the sheet brings the field flags
        // and settings back to the remembered preset's values.
        self->selectConfiguration(remembered);
    });
}

void ExportRecordsWindowController::selectConfiguration(const QString& name)
{
    QVError error;
    if (!m_logic.applyConfiguration(name, &error)) {
        // False without an error means there was nothing to apply, such as a name with no preset,
        // and is passed over without an alert.
        if (error.isSet())
            alertFailure(qv::localized("The preset could not be applied."), error);
    }
    // Runs after a failure too: the logic has then discarded its changes, and the controls must
    // show the stored state again.
    reloadFields();
    refreshControlsFromSettings();
}

void ExportRecordsWindowController::addConfiguration()
{
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = qv::localized("Enter a name for your new export preset:");
    request.informativeText =
        qv::localized("The current export settings will be saved to this preset.");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel")};
    request.hasTextField = true;
    request.sheetParent = m_window;
    QPointer<ExportRecordsWindowController> self(this);
    // Runs once the user has answered, by which time the sheet may be gone. The first button is
    // Save, so its code is the only one that goes on.
    AlertPresenter::shared()->present(request, [self](const AlertResponse& response) {
        const QString name = response.text.trimmed();
        if (!self || response.response != kAlertFirstButtonReturn || name.isEmpty())
            return;
        QVError error;
        if (!self->m_logic.saveSelectedConfiguration(name, &error))
            self->alertFailure(qv::localized("The preset could not be saved."), error);
        self->populateConfigurationPopup();
        // findText gives -1 for a name that was not stored, which leaves nothing selected;
        // saveConfigurationAction refuses to run in that state.
        self->m_presetsPopup->setCurrentIndex(self->m_presetsPopup->findText(name));
        self->reloadFields();
    });
}

void ExportRecordsWindowController::saveConfigurationAction()
{
    if (!m_presetsPopup || !m_presetsPopup->isEnabled() || m_presetsPopup->currentIndex() < 0)
        return;
    // Taken before the alert opens, so the preset being replaced is the one that was selected when
    // the question was asked.
    const QString selected = m_presetsPopup->currentText();
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = qv::localized("Save the current export settings to this preset?");
    request.informativeText = qv::localized("Changing the preset name is optional.");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel")};
    request.hasTextField = true;
    request.initialText = selected;
    request.sheetParent = m_window;
    QPointer<ExportRecordsWindowController> self(this);
    AlertPresenter::shared()->present(request, [self, selected](const AlertResponse& response) {
        const QString name = response.text.trimmed();
        if (!self || response.response != kAlertFirstButtonReturn || name.isEmpty())
            return;
        QVError error;
        // An unchanged name overwrites the preset in place. Changing "Monthly" to "Yearly" removes
        // "Monthly" and stores the current settings as "Yearly" in the same save.
        if (!self->m_logic.renameConfiguration(selected, name, &error))
            self->alertFailure(qv::localized("The preset could not be saved."), error);
        self->populateConfigurationPopup();
        self->m_presetsPopup->setCurrentIndex(self->m_presetsPopup->findText(name));
        self->reloadFields();
    });
}

void ExportRecordsWindowController::deleteConfiguration()
{
    // Stays empty while the placeholder is showing, and the callback then stops before deleting
    // anything.
    const QString title =
        m_presetsPopup && m_presetsPopup->isEnabled() ? m_presetsPopup->currentText() : QString();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText =
        qv::localized("Are you sure you wish to delete the selected export preset?");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = m_window;
    QPointer<ExportRecordsWindowController> self(this);
    AlertPresenter::shared()->present(request, [self, title](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn || title.isEmpty())
            return;
        QVError error;
        if (!self->m_logic.deleteConfiguration(title, &error))
            self->alertFailure(qv::localized("The preset could not be deleted."), error);
        self->populateConfigurationPopup();
        // The list has been rebuilt by now, so the current text names a preset that still exists,
        // and applying it brings fields and settings in line with the popup. Once the last preset
        // is gone the popup is disabled, and the settings stay as they are.
        qv::DispatchQueue::main().async([self] {
            if (self && self->m_presetsPopup && self->m_presetsPopup->isEnabled())
                self->selectConfiguration(self->m_presetsPopup->currentText());
        });
    });
}

// --- Fields ---

void ExportRecordsWindowController::updateField(int row)
{
    // A negative row stands for the table's current row.
    if (row < 0 && m_fieldsTable)
        row = m_fieldsTable->currentRow();
    const auto fields =
        m_selectedForm ? m_selectedForm->fields() : QList<std::shared_ptr<QVField>>();
    // Also catches the case without a form, where the list is empty and no row is valid.
    if (row < 0 || row >= fields.size())
        return;
    QVError error;
    if (!m_logic.toggleField(fields.at(row), &error))
        alertFailure(qv::localized("The field could not be changed."), error);
    // Needed after a failure as well: the user's click has already changed the tick, and only a
    // reload puts it back to the stored flag.
    reloadFields();
}

void ExportRecordsWindowController::selectAllFields()
{
    QVError error;
    // Without a form this fails with no reason set, and the alert still appears.
    if (!m_logic.setAllFieldsExported(true, &error))
        alertFailure(qv::localized("The fields could not be changed."), error);
    reloadFields();
}

void ExportRecordsWindowController::selectNoFields()
{
    QVError error;
    if (!m_logic.setAllFieldsExported(false, &error))
        alertFailure(qv::localized("The fields could not be changed."), error);
    reloadFields();
}

// --- Ending ---

void ExportRecordsWindowController::cancelAction()
{
    // Settings and field flags were stored as they were changed, so cancelling ends the sheet
    // without undoing them.
    endSheet(0);
}

void ExportRecordsWindowController::exportAction()
{
    const auto document = m_databaseDocument.lock();
    const auto defaults = m_logic.defaults();
    // Done before proposedFileName is asked, so the form's name and the proposed file name agree.
    if (m_selectedForm && m_selectedForm->name().isEmpty())
        m_selectedForm->setName(qv::localized("Untitled"));
    FileChooserRequest request;
    request.prompt = qv::localized("Export");
    request.canCreateDirectories = true;
    request.showsHiddenFiles = false;
    request.nameFieldStringValue = m_logic.proposedFileName();
    const QString folder =
        defaults ? defaults->objectForKey(QStringLiteral("last-export-records-folder")).toString()
                 : QString();
    // The trailing slash marks the URL as a folder; without it the last component would read as a
    // file name.
    if (!folder.isEmpty())
        request.directoryURL = QUrl::fromLocalFile(folder + QLatin1Char('/'));
    request.parent = m_window;
    QPointer<ExportRecordsWindowController> self(this);
    FileChooser::shared()->beginSavePanel(request, [self](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return; // cancelled: the sheet stays open and nothing is written
        self->handOver(urls.first());
    });
}

void ExportRecordsWindowController::handOver(const QUrl& chosen)
{
    const QString path = QFileInfo(chosen.toLocalFile()).absoluteFilePath();
    qInfo().noquote() << "file selected:" << path;
    QVError error;
    // Comes first, so an unusable destination leaves the sheet open for another try and is not
    // remembered as the last folder.
    if (!ExportRecordsLogic::prepareDestination(path, &error)) {
        alertFailure(qv::localized("Export Failed"), error);
        return;
    }
    if (const auto defaults = m_logic.defaults())
        defaults->setObject(QFileInfo(path).absolutePath(),
                            QStringLiteral("last-export-records-folder"));
    const QUrl url = QUrl::fromLocalFile(path);
    // The delayed blocks capture this copy and not the controller, which may be deleted before
    // they run. The pointer is weak, so if the record list goes away during the half second, no
    // export starts.
    const auto list = m_recordsViewController;
    switch (m_logic.exportFormat()) {
    case ExportRecordsLogic::Spreadsheet:
        // The delay lets the save panel close before the progress sheet takes its place.
        qv::after(std::chrono::milliseconds(500), m_recordsViewController, [list, url] {
            if (const auto l = list.lock())
                l->exportToExcelFile(url);
        });
        break;
    case ExportRecordsLogic::RecordArchive: {
        // Locked into a local before the sheet ends, because endSheet runs the completion and
        // leads to this controller's deletion. Nothing after that call touches a member.
        const auto document = m_databaseDocument.lock();
        endSheet(1);
        if (document && document->mainWindowController())
            document->mainWindowController()->exportArchiveToURL(url);
        break;
    }
    default:
        // Delimited text is handed over as a plain path, where the spreadsheet export takes a URL.
        // exportFormat() returns only the three known tags, so this branch means delimited text.
        qv::after(std::chrono::milliseconds(500), m_recordsViewController, [list, path] {
            if (const auto l = list.lock())
                l->startExporting(path);
        });
        break;
    }
}
