#include "importexport/ImportFileWindowController.h"

#include "base/AlertPresenter.h"
#include "base/BackgroundForm.h"
#include "base/DocumentWindow.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "formats/QVFormImport.h"
#include "formats/QVFormatsNotifications.h"
#include "importexport/ImportExportOptions.h"
#include "model/FieldType.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptInterruption.h"
#include "utilities/ImageScaling.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

QIcon importFormIcon(const QByteArray& data)
{
    QImage image;
    if (!data.isEmpty())
        image.loadFromData(data);
    if (image.isNull())
        return {};
    return QIcon(
        QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The preview shows at most this many characters of a value: the table draws its cells
// whole, and a value of megabytes would stall it.
constexpr qsizetype kPreviewValueLength = 1000;

QString previewText(const QString& text)
{
    if (text.size() <= kPreviewValueLength)
        return text;
    qsizetype end = kPreviewValueLength;
    if (text.at(end).isLowSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

constexpr int kFieldTypeRole = Qt::UserRole;

// The type column: each row shows its field type as text, and a pop-up of the types is made
// only for the row being edited. A combo box per row cost a widget per column of the file.
class FieldTypeDelegate : public QStyledItemDelegate
{
public:
    using Chosen = std::function<void(int row, const QString& type)>;
    FieldTypeDelegate(QObject* parent, Chosen chosen)
        : QStyledItemDelegate(parent), m_chosen(std::move(chosen))
    {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override
    {
        auto* combo = new QComboBox(parent);
        for (const auto& type : FieldType::allFieldTypes())
            combo->addItem(type->displayName(), type->type());
        // A choice is taken at once, as the pop-up closes.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            auto* self = const_cast<FieldTypeDelegate*>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        combo->setCurrentIndex(combo->findData(index.data(kFieldTypeRole)));
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        if (combo->currentIndex() < 0)
            return;
        const QString type = combo->currentData().toString();
        model->setData(index, type, kFieldTypeRole);
        model->setData(index, combo->currentText(), Qt::DisplayRole);
        if (m_chosen)
            m_chosen(index.row(), type);
    }

private:
    Chosen m_chosen;
};

} // namespace

ImportFileWindowController::ImportFileWindowController(
    const std::shared_ptr<QVDatabaseDocument>& document, QWidget* parentWindow)
    : m_databaseDocument(document), m_parentWindow(parentWindow),
      m_mainWindowController(document ? document->mainWindowController() : nullptr),
      m_logic(document ? document->documentDefaults() : nullptr)
{}

ImportFileWindowController::~ImportFileWindowController()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

ProgressPanelWindowController* ImportFileWindowController::importProgressPanel() const
{
    return m_progressPanel;
}

QDialog* ImportFileWindowController::makeSheet(DocumentWindow& window, const QString&)
{
    const auto document = window.databaseDocument();
    if (!document || !document->couchDatabase())
        return nullptr;
    auto* controller = new ImportFileWindowController(document, window.window());
    return controller->window();
}

QDialog* ImportFileWindowController::window()
{
    if (!m_window) {
        m_window = new QDialog(m_parentWindow);
        m_window->setObjectName(QStringLiteral("ImportFileWindow"));
        m_window->setWindowTitle(qv::localized("Import Records"));
        m_window->setAccessibleName(qv::localized("Import records window"));
        setParent(m_window);
        windowDidLoad();
    }
    return m_window;
}

void ImportFileWindowController::windowDidLoad()
{
    auto* root = new QVBoxLayout(m_window);

    // Target form.
    auto* target = new QFormLayout;
    m_formsPopup = new QComboBox;
    m_formsPopup->setObjectName(QStringLiteral("formsPopupButton"));
    connect(m_formsPopup, &QComboBox::activated, this, [this] { selectForm(); });
    target->addRow(qv::localized("Import into:"), m_formsPopup);
    m_formNameField = new QLineEdit;
    m_formNameField->setObjectName(QStringLiteral("formNameTextField"));
    m_formNameField->setPlaceholderText(qv::localized("New form name"));
    connect(m_formNameField, &QLineEdit::textChanged, this, [this] { updateCanImport(); });
    target->addRow(qv::localized("Form name:"), m_formNameField);
    root->addLayout(target);

    // Files.
    auto* files = new QGroupBox(qv::localized("Files"));
    auto* filesLayout = new QFormLayout(files);
    const auto chooser = [&](const QString& title, QLabel*& label, auto action) {
        auto* row = new QHBoxLayout;
        auto* button = new QPushButton(qv::localized("Choose…"));
        connect(button, &QPushButton::clicked, this, action);
        label = new QLabel(qv::localized("None"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(button);
        row->addWidget(label, 1);
        filesLayout->addRow(title, row);
    };
    chooser(qv::localized("File:"), m_fileLabel, &ImportFileWindowController::chooseFile);
    chooser(qv::localized("Photos folder:"), m_photosLabel,
            &ImportFileWindowController::choosePhotosFolder);
    chooser(qv::localized("Attachments folder:"), m_attachmentsLabel,
            &ImportFileWindowController::chooseAttachmentsFolder);
    m_fileLabel->setObjectName(QStringLiteral("selectedFilenameLabel"));
    root->addWidget(files);

    // Options and presets.
    auto* body = new QHBoxLayout;
    auto* options = new QGroupBox(qv::localized("Options"));
    auto* optionsLayout = new QFormLayout(options);
    const auto combo = [&](const QString& label, const QString& key, const QVNameValueList& list) {
        auto* c = new QComboBox;
        c->setObjectName(key);
        for (const QVNameValue& option : list)
            c->addItem(option.name, option.value);
        optionsLayout->addRow(label, c);
        m_boundCombos.append({c, key});
        connect(c, &QComboBox::activated, this, [this, c, key](int index) {
            if (const auto defaults = m_logic.defaults(); defaults && index >= 0)
                defaults->setObject(c->itemData(index).toString(), key);
            if (key == u"import_file_encoding" || key == u"import_delimiter")
                updateRecordPreview();
        });
        return c;
    };
    QVNameValueList encodings;
    for (const QString& name : ImportExportOptions::encodingNames(true))
        encodings.append({name, name, {}});
    combo(qv::localized("Encoding:"), QStringLiteral("import_file_encoding"), encodings);
    combo(qv::localized("Delimiter:"), QStringLiteral("import_delimiter"),
          ImportExportOptions::columnDelimiters());
    combo(qv::localized("Date format:"), QStringLiteral("import_date_format"),
          ImportExportOptions::dateFormats(ImportExportOptions::now()));
    combo(qv::localized("Time format:"), QStringLiteral("import_time_format"),
          ImportExportOptions::importTimeFormats());
    m_addMissingFields = new QCheckBox(qv::localized("Add fields missing from the form"));
    m_addMissingFields->setObjectName(QStringLiteral("add_missing_fields"));
    connect(m_addMissingFields, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating)
            if (const auto defaults = m_logic.defaults())
                defaults->setBool(on, QStringLiteral("add_missing_fields"));
    });
    optionsLayout->addRow(m_addMissingFields);
    auto* presets = new QHBoxLayout;
    m_presetsPopup = new QComboBox;
    m_presetsPopup->setObjectName(QStringLiteral("presetsPopupButton"));
    m_presetsPopup->setMinimumWidth(160);
    connect(m_presetsPopup, &QComboBox::activated, this,
            [this](int index) { selectConfiguration(m_presetsPopup->itemText(index)); });
    presets->addWidget(m_presetsPopup, 1);
    for (const auto& [title, action] :
         QList<QPair<QString, void (ImportFileWindowController::*)()>>{
             {qv::localized("New…"), &ImportFileWindowController::addConfiguration},
             {qv::localized("Save…"), &ImportFileWindowController::saveConfigurationAction},
             {qv::localized("Delete…"), &ImportFileWindowController::deleteConfiguration}}) {
        auto* button = new QPushButton(title);
        connect(button, &QPushButton::clicked, this, action);
        presets->addWidget(button);
    }
    optionsLayout->addRow(qv::localized("Preset:"), presets);
    body->addWidget(options);

    // Preview.
    auto* preview = new QGroupBox(qv::localized("Preview"));
    auto* previewLayout = new QVBoxLayout(preview);
    auto* navigator = new QHBoxLayout;
    auto* previous = new QPushButton(QStringLiteral("◀"));
    auto* next = new QPushButton(QStringLiteral("▶"));
    previous->setObjectName(QStringLiteral("navigatorPrevious"));
    next->setObjectName(QStringLiteral("navigatorNext"));
    previous->setAccessibleName(qv::localized("Previous row"));
    next->setAccessibleName(qv::localized("Next row"));
    m_navigatorLabel = new QLabel;
    m_navigatorLabel->setAlignment(Qt::AlignCenter);
    m_navigatorLabel->setMinimumWidth(90);
    connect(previous, &QPushButton::clicked, this, [this] { recordNavigatorAction(0); });
    connect(next, &QPushButton::clicked, this, [this] { recordNavigatorAction(2); });
    navigator->addStretch();
    navigator->addWidget(previous);
    navigator->addWidget(m_navigatorLabel);
    navigator->addWidget(next);
    navigator->addStretch();
    previewLayout->addLayout(navigator);
    m_previewTable = new QTableWidget(0, 3);
    m_previewTable->setObjectName(QStringLiteral("aTableView"));
    m_previewTable->setHorizontalHeaderLabels(
        {qv::localized("Field"), qv::localized("Value"), qv::localized("Type")});
    m_previewTable->verticalHeader()->hide();
    m_previewTable->horizontalHeader()->setStretchLastSection(true);
    m_previewTable->setColumnWidth(0, 140);
    m_previewTable->setColumnWidth(1, 200);
    m_previewTable->setMinimumSize(480, 220);
    // Only the type column edits (its items alone are editable), through its delegate.
    m_previewTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_previewTable->setItemDelegateForColumn(
        2, new FieldTypeDelegate(m_previewTable, [this](int row, const QString& type) {
            if (row >= 0 && row < m_logic.tableDataRows().size())
                m_logic.mutableTableDataRows()[row].type = type;
        }));
    previewLayout->addWidget(m_previewTable);
    body->addWidget(preview, 1);
    root->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(qv::localized("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &ImportFileWindowController::cancelWindow);
    m_importButton = new QPushButton(qv::localized("Import"));
    m_importButton->setObjectName(QStringLiteral("importRecordsButton"));
    m_importButton->setDefault(true);
    connect(m_importButton, &QPushButton::clicked, this,
            &ImportFileWindowController::importRecords);
    buttons->addWidget(cancel);
    buttons->addWidget(m_importButton);
    root->addLayout(buttons);

    rebuildFormsPopup();
    refreshOptionControls();
    reloadPreview();
    updateCanImport();
    populateConfigurationPopup();
}

void ImportFileWindowController::rebuildFormsPopup()
{
    m_formsPopup->clear();
    m_formsPopup->addItem(qv::localized("New Form"));
    m_formsPopup->insertSeparator(1);
    const auto document = m_databaseDocument.lock();
    if (document)
        for (const auto& form : document->forms())
            if (form && !form->name().isEmpty())
                m_formsPopup->addItem(importFormIcon(form->icon()), form->name(),
                                      form->documentID());
    m_formsPopup->setCurrentIndex(0);
}

void ImportFileWindowController::refreshOptionControls()
{
    const auto defaults = m_logic.defaults();
    m_updating = true;
    for (const auto& [combo, key] : m_boundCombos) {
        const QString value = defaults ? defaults->objectForKey(key).toString() : QString();
        combo->setCurrentIndex(value.isEmpty() ? (key == u"import_file_encoding" ? 0 : -1)
                                               : combo->findData(value));
    }
    m_addMissingFields->setChecked(defaults &&
                                   defaults->boolForKey(QStringLiteral("add_missing_fields")));
    m_updating = false;
}

void ImportFileWindowController::reloadPreview()
{
    m_navigatorLabel->setText(m_logic.navigatorLabel());
    const auto& rows = m_logic.tableDataRows();
    m_previewTable->setRowCount(int(rows.size()));
    QHash<QString, QString> typeNames;
    for (const auto& type : FieldType::allFieldTypes())
        typeNames.insert(type->type(), type->displayName());
    const auto readOnly = [](const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        return item;
    };
    for (int row = 0; row < rows.size(); ++row) {
        m_previewTable->setItem(row, 0, readOnly(previewText(rows.at(row).name)));
        m_previewTable->setItem(row, 1, readOnly(previewText(rows.at(row).value.toString())));
        auto* type = new QTableWidgetItem(typeNames.value(rows.at(row).type));
        type->setData(kFieldTypeRole, rows.at(row).type);
        m_previewTable->setItem(row, 2, type);
    }
}

void ImportFileWindowController::updateCanImport()
{
    m_canImport = !m_logic.importFileURL().isEmpty() &&
                  (m_selectedForm || !m_formNameField->text().trimmed().isEmpty());
    m_importButton->setEnabled(m_canImport);
    m_formNameField->setVisible(!m_selectedForm);
}

void ImportFileWindowController::alertAfterClosing(const QString& message,
                                                   const QString& informative)
{
    // This window deletes itself once closed, and an alert shown on it would go with it before
    // anyone saw it: the report goes to the document window, after this one has closed.
    const QPointer<QWidget> documentWindow = m_parentWindow;
    QTimer::singleShot(0, documentWindow ? static_cast<QObject*>(documentWindow.data())
                                         : QCoreApplication::instance(),
                       [documentWindow, message, informative] {
                           warnOn(documentWindow, message, informative);
                       });
}

void ImportFileWindowController::alert(const QString& message, const QString& informative)
{
    warnOn(m_window, message, informative);
}

void ImportFileWindowController::warnOn(QWidget* window, const QString& message, const QString& informative)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = informative;
    request.buttons = {qv::localized("OK")};
    request.sheetParent = window;
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// --- Files ---

void ImportFileWindowController::runOpenPanel(bool photos, bool attachments)
{
    auto& controller = QVDocumentController::shared();
    controller.callingController = this;
    controller.isSelectingPhotosFolder = photos;
    controller.isSelectingAttachmentsFolder = attachments;
    QPointer<ImportFileWindowController> self(this);
    controller.beginOpenPanel([self, photos, attachments](const QList<QUrl>& urls) {
        auto& c = QVDocumentController::shared();
        c.callingController = nullptr;
        c.isSelectingPhotosFolder = c.isSelectingAttachmentsFolder = false;
        // Handed straight to this window: the document controller's routing goes through the
        // active main window, which is not this sheet's when another document is in front.
        if (self && !urls.isEmpty())
            self->handleURLSelected(
                {{QStringLiteral("selectedUrl"), urls.first()},
                 {QStringLiteral("isSelectingPhotosFolder"), photos},
                 {QStringLiteral("isSelectingAttachmentsFolder"), attachments}});
    });
}

void ImportFileWindowController::chooseFile()
{
    runOpenPanel(false, false);
}
void ImportFileWindowController::choosePhotosFolder()
{
    runOpenPanel(true, false);
}
void ImportFileWindowController::chooseAttachmentsFolder()
{
    runOpenPanel(false, true);
}

void ImportFileWindowController::handleURLSelected(const QVariantMap& userInfo)
{
    const QUrl url = userInfo.value(QStringLiteral("selectedUrl")).toUrl();
    const auto defaults = m_logic.defaults();
    if (url.isEmpty() || !defaults)
        return;
    const bool photos = userInfo.value(QStringLiteral("isSelectingPhotosFolder")).toBool();
    const bool attachments =
        userInfo.value(QStringLiteral("isSelectingAttachmentsFolder")).toBool();
    if (photos || attachments) {
        qInfo().noquote() << "folder selected:" << url.toString();
        (photos ? m_photosLabel : m_attachmentsLabel)->setText(url.toLocalFile());
        (photos ? m_photosFolderURL : m_attachmentsFolderURL) = url;
        defaults->setData(Utilities::securityScopedBookmarkFromURL(url),
                          photos ? QStringLiteral("import_photos_folder_path")
                                 : QStringLiteral("import_attachments_folder_path"));
        defaults->setObject(url.toLocalFile(), QStringLiteral("last-export-photos-folder"));
        return;
    }
    qInfo().noquote() << "file selected:" << url.toString();
    defaults->setData(Utilities::securityScopedBookmarkFromURL(url),
                      QStringLiteral("import_csv_file_path"));
    updateFromSelectedURL(url);
    defaults->setObject(QFileInfo(url.toLocalFile()).absolutePath(),
                        QStringLiteral("last-import-records-folder"));
}

void ImportFileWindowController::updateFromSelectedURL(const QUrl& url)
{
    if (url.isEmpty())
        return;
    QVError error;
    if (!m_logic.readFile(url, &error)) {
        alert(qv::localized("The file cannot be previewed."), error.message());
        return;
    }
    m_fileLabel->setText(QFileInfo(url.toLocalFile()).fileName());
    m_formNameField->setText(QFileInfo(url.toLocalFile()).completeBaseName());
    m_logic.matchTypesToForm(m_selectedForm);
    reloadPreview();
    updateCanImport();
}

void ImportFileWindowController::updateRecordPreview()
{
    if (!m_logic.importFileURL().isEmpty())
        updateFromSelectedURL(m_logic.importFileURL());
}

void ImportFileWindowController::recordNavigatorAction(int segment)
{
    m_logic.navigate(segment);
    reloadPreview();
}

void ImportFileWindowController::selectForm()
{
    const auto document = m_databaseDocument.lock();
    const QString formID = m_formsPopup->currentData().toString();
    m_selectedForm = nullptr;
    if (document && !formID.isEmpty())
        for (const auto& form : document->forms())
            if (form && form->documentID() == formID)
                m_selectedForm = form;
    updateCanImport();
    m_logic.matchTypesToForm(m_selectedForm);
    reloadPreview();
    if (const auto defaults = m_logic.defaults()) {
        if (m_selectedForm)
            defaults->setObject(m_selectedForm->documentID(),
                                QStringLiteral("import-selected-form"));
        else
            defaults->removeObjectForKey(QStringLiteral("import-selected-form"));
    }
}

// --- Presets ---

void ImportFileWindowController::populateConfigurationPopup()
{
    m_presetsPopup->clear();
    m_presetsPopup->addItem(ImportFileLogic::unspecifiedTitle());
    const QStringList names = m_logic.presetNames();
    m_presetsPopup->addItems(names);
    m_presetsPopup->setEnabled(!names.isEmpty());
    const QString selected = m_logic.selectedPresetName();
    if (selected.isEmpty() || !names.contains(selected))
        return;
    QPointer<ImportFileWindowController> self(this);
    qv::DispatchQueue::main().async([self, selected] {
        if (!self)
            return;
        self->m_presetsPopup->setCurrentIndex(self->m_presetsPopup->findText(selected));
        self->selectConfiguration(selected);
    });
}

void ImportFileWindowController::selectConfiguration(const QString& name)
{
    const QVariantMap preset = m_logic.applyConfiguration(name);
    const auto resolve = [&](const QString& key) {
        return Utilities::securityScopedUrlFromBookmark(preset.value(key).toByteArray());
    };
    if (const QUrl photos = resolve(QStringLiteral("import_photos_folder_path")); !photos.isEmpty())
        m_photosFolderURL = photos, m_photosLabel->setText(photos.toLocalFile());
    if (const QUrl attachments = resolve(QStringLiteral("import_attachments_folder_path"));
        !attachments.isEmpty())
        m_attachmentsFolderURL = attachments,
        m_attachmentsLabel->setText(attachments.toLocalFile());
    const QString formID = preset.value(QStringLiteral("import-selected-form")).toString();
    if (const int index = formID.isEmpty() ? -1 : m_formsPopup->findData(formID); index >= 0)
        m_formsPopup->setCurrentIndex(index);
    refreshOptionControls();
    const QUrl file = resolve(QStringLiteral("import_csv_file_path"));
    if (!file.isEmpty() && QFileInfo(file.toLocalFile()).isFile())
        updateFromSelectedURL(file);
    else
        updateRecordPreview();
    selectForm();
}

void ImportFileWindowController::addConfiguration()
{
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = qv::localized("Enter a name for your new import preset:");
    request.informativeText =
        qv::localized("The current import settings will be saved to this preset.");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel")};
    request.hasTextField = true;
    request.sheetParent = m_window;
    QPointer<ImportFileWindowController> self(this);
    AlertPresenter::shared()->present(request, [self](const AlertResponse& response) {
        const QString name = response.text.trimmed();
        if (!self || response.response != kAlertFirstButtonReturn || name.isEmpty())
            return;
        self->m_logic.saveConfiguration(name);
        self->populateConfigurationPopup();
        self->m_presetsPopup->setCurrentIndex(self->m_presetsPopup->findText(name));
    });
}

void ImportFileWindowController::saveConfigurationAction()
{
    if (m_presetsPopup->currentIndex() <= 0)
        return;
    const QString selected = m_presetsPopup->currentText();
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = qv::localized("Save the current import settings to this preset?");
    request.informativeText = qv::localized("Changing the preset name is optional.");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel")};
    request.hasTextField = true;
    request.initialText = selected;
    request.sheetParent = m_window;
    QPointer<ImportFileWindowController> self(this);
    AlertPresenter::shared()->present(request, [self, selected](const AlertResponse& response) {
        const QString name = response.text.trimmed();
        if (!self || response.response != kAlertFirstButtonReturn || name.isEmpty())
            return;
        self->m_logic.renameConfiguration(selected, name);
        self->populateConfigurationPopup();
        self->m_presetsPopup->setCurrentIndex(self->m_presetsPopup->findText(name));
    });
}

void ImportFileWindowController::deleteConfiguration()
{
    const QString title =
        m_presetsPopup->currentIndex() > 0 ? m_presetsPopup->currentText() : QString();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText =
        qv::localized("Are you sure you wish to delete the selected import preset?");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = m_window;
    QPointer<ImportFileWindowController> self(this);
    AlertPresenter::shared()->present(request, [self, title](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn || title.isEmpty())
            return;
        self->m_logic.deleteConfiguration(title);
        self->populateConfigurationPopup();
    });
}

// --- Importing ---

void ImportFileWindowController::importRecords()
{
    const auto document = m_databaseDocument.lock();
    if (!m_canImport || !document || !document->couchDatabase() || !document->docstoreQueue() ||
        m_importProgress)
        return;
    QVariantMap fieldTypeMap;
    std::shared_ptr<QVForm> newForm;
    if (!m_selectedForm) {
        const auto factory = document->modelFactory();
        newForm = factory ? factory->newModel<QVForm>() : nullptr;
        if (!newForm)
            return;
        newForm->setDocumentDefaults(document->documentDefaults());
        newForm->setName(m_formNameField->text().trimmed());
        if (const auto category = document->uncategorized()) {
            category->addForm(newForm);
            category->addFormsWithEntriesObject(newForm);
        }
        fieldTypeMap = m_logic.fieldTypeMap();
    }
    const auto form = newForm ? newForm : m_selectedForm;
    QVError error;
    if (!form->save(&error)) {
        alert(qv::localized("The import could not start."), error.message());
        return;
    }
    m_selectedForm = form;

    const qint64 lines = qMax<qint64>(m_logic.numberOfLinesInFile(), 1);
    m_importProgress = std::make_shared<qv::Progress>(lines);
    m_importCompleted = false;
    auto* panel = new ProgressPanelWindowController(m_window);
    panel->setParent(this);
    panel->setMainProgress(m_importProgress);
    panel->setCanCancelProgress(true);
    panel->progressLabel()->setText(qv::localized("Importing Records..."));
    m_progressPanel = panel;
    connect(m_importProgress.get(), &qv::Progress::cancelled, this,
            [this] { cancelImportAction(); });
    panel->beginSheet();

    auto importingForm = std::make_shared<const void*>(nullptr);
    m_importingForm = importingForm;
    const auto interruption = std::make_shared<QVScriptInterruption>();
    m_importInterruption = interruption;
    auto& center = qv::NotificationCenter::defaultCenter();
    QPointer<ImportFileWindowController> self(this);
    const auto progress = m_importProgress;
    center.addObserver(this, QVPostImportUpdateNotification, nullptr,
                       [self, importingForm, progress](const qv::Notification& n) {
                           if (!self || n.object.identity() != *importingForm)
                               return;
                           if (progress->isCancelled())
                               if (auto* form = qobject_cast<QVForm*>(n.object.qobject()))
                                   form->setCancelImport(true);
                           progress->setCompletedUnitCount(
                               n.userInfo.value(QStringLiteral("rowNumber")).toLongLong());
                       });
    center.addObserver(this, QVImportCompleteNotification, nullptr,
                       [self, importingForm](const qv::Notification& n) {
                           if (self && n.object.identity() == *importingForm)
                               self->finishImport(n.userInfo);
                       });

    const QString formID = form->documentID();
    const QString path = m_logic.importFileURL().toLocalFile();
    const QUrl photos = m_photosFolderURL;
    const QUrl attachments = m_attachmentsFolderURL;
    const auto defaults = document->documentDefaults();
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    document->docstoreQueue()->async([weakDocument, formID, path, photos, attachments, defaults,
                                      fieldTypeMap, importingForm, progress, interruption, self] {
        QVError error;
        bool ok = false;
        {
            const auto background = BackgroundForm::load(weakDocument, formID, &error);
            if (const auto form = background.form) {
                form->setDocumentDefaults(defaults);
                form->setFieldNameTypeMap(fieldTypeMap);
                *importingForm = static_cast<const void*>(static_cast<const QObject*>(form.get()));
                // Script fields of the records read run as they would for typed values, in a
                // fresh context of the document on this thread (scripts edited since run as
                // they now read). Cancel stops the script running and the import with it; the
                // engine's time limit ends one that never does.
                QVScriptContext::releaseContextForDocument(background.document.get());
                QVScriptContext* context =
                    QVScriptContext::contextForDocument(background.document.get());
                form->setJavascriptContext(context);
                QVForm* importing = form.get();
                interruption->setContext(context, [importing] { importing->setCancelImport(true); });
                ok = QVFormImport::importFileWithPath(form, path, photos, attachments, nullptr,
                                                      nullptr, &error);
                interruption->release();
            }
        }
        // Behind the completion the import queued, if it posted one.
        qv::DispatchQueue::main().async([self, ok, error] {
            if (!self || self->m_importCompleted)
                return;
            QVariantMap info;
            if (!ok)
                info.insert(QStringLiteral("error"),
                            error.message().isEmpty()
                                ? qv::localized("The file could not be imported.")
                                : error.message());
            self->finishImport(info);
        });
    });
}

void ImportFileWindowController::finishImport(const QVariantMap& info)
{
    if (m_importCompleted)
        return;
    m_importCompleted = true;
    qv::NotificationCenter::defaultCenter().removeObserver(this, QVPostImportUpdateNotification);
    qv::NotificationCenter::defaultCenter().removeObserver(this, QVImportCompleteNotification);
    const bool cancelled = m_importProgress && m_importProgress->isCancelled();
    m_importProgress.reset();
    m_importInterruption.reset();
    if (m_progressPanel) {
        m_progressPanel->endSheet();
        m_progressPanel->deleteLater();
    }
    const auto document = m_databaseDocument.lock();
    const QString newFormID = info.value(QStringLiteral("newFormID")).toString();
    if (document && !newFormID.isEmpty())
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::customizedForm,
                                                     document.get(),
                                                     {{QStringLiteral("newForm"), newFormID}});
    const QString failure = info.value(QStringLiteral("error")).toString();
    if (!failure.isEmpty() && !cancelled) {
        // The window stays open, so the user can change the options and try again.
        alert(qv::localized("The Import Failed"), failure);
        return;
    }
    if (cancelled && info.value(QStringLiteral("cancelled")).toBool()) {
        // Rows are saved as they are read: say plainly what the stopped import left behind.
        // The row being read at the Cancel, and every later one, is not kept.
        const qint64 kept = info.value(QStringLiteral("recordCount")).toLongLong();
        alertAfterClosing(qv::localized("The Import Was Cancelled"),
              kept == 0   ? qv::localized("No record was kept: the import stopped before it "
                                          "finished its first row.")
              : kept == 1 ? qv::localized("1 record read before you cancelled was kept.")
                          : qv::localized("%L1 records read before you cancelled were kept.")
                                .arg(kept));
    } else if (const QString warning = info.value(QStringLiteral("warning")).toString();
               !warning.isEmpty()) {
        alertAfterClosing(info.value(QStringLiteral("refusedValueCount")).toLongLong() > 0 ||
                                  info.value(QStringLiteral("unreadValueCount")).toLongLong() > 0 ||
                                  info.value(QStringLiteral("refusedFileCount")).toLongLong() > 0
                              ? qv::localized("Some values were not imported")
                              : qv::localized("Some values were changed on the way in"),
                          warning);
    }
    if (m_window)
        m_window->done(QDialog::Accepted);
}

void ImportFileWindowController::cancelImportAction()
{
    // The import stops at its next row; what it imported so far and the new form stay.
    m_selectedForm = nullptr;
    if (m_importInterruption)
        m_importInterruption->cancel();
    if (m_importProgress && !m_importProgress->isCancelled())
        m_importProgress->cancel();
    if (m_progressPanel)
        m_progressPanel->endSheet();
}

void ImportFileWindowController::cancelWindow()
{
    if (m_window)
        m_window->done(QDialog::Rejected);
}
