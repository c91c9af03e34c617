/*
 * Runs the pane of print options: it keeps the choices in members, mirrors them to the records
 * view and writes them into the print info. On loading, the fields come first, then the stored
 * options, then the remembered preset. A user's change goes from a control to a setter and ends in
 * finishAction, which stores the options, refreshes the controls and tells listeners; the label
 * start skips the storing. Presets keep the field choice and the print info under a name. While
 * syncControls sets the controls, m_syncing stops their signals from counting as the user's.
 */
#include "printing/PrintAccessoryViewController.h"

#include "printing/QVPrintRecordsView.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"

#include <QtCore/QTimer>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace K = PrintOptionKeys;

PrintAccessoryViewController::PrintAccessoryViewController(QObject* parent) : QVBaseViewController(parent) {}

PrintAccessoryViewController::~PrintAccessoryViewController() = default;

// One remembered preset for each form: a form with the ID "abc" uses "print-config-abc". Without a
// form the key is empty, so callers test the form before they use it.
QString PrintAccessoryViewController::presetKey() const
{
    return m_form ? QStringLiteral("print-config-") + m_form->documentID() : QString();
}

// An empty result covers three cases alike: no settings store, no form, and nothing remembered.
QString PrintAccessoryViewController::rememberedPresetName() const
{
    const auto store = settings();
    return store && m_form ? store->objectForKey(presetKey()).toString() : QString();
}

void PrintAccessoryViewController::awakeFromNib()
{
    // The fields come first: reading the options marks the stored field choice on them.
    m_fields = m_form ? m_form->fieldsForList(QStringLiteral("columns"), true, true) : FieldList();
    setupPrintAccessoryView();
    // Comes after the options are read, because it may apply the remembered preset, which then
    // wins over what the print info held.
    populateConfigurationPopup();
    syncControls();
}

// Setters such as selectField change the field models without saving the database, so what is
// still unsaved is written when the pane goes away.
void PrintAccessoryViewController::viewWillDisappear()
{
    const auto document = databaseDocument();
    if (document)
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());
}

// Reads the print info into the members, then pushes them to the records view and the controls.
// Nothing is written back, and the top margin is not moved: toggling the title or header already
// put its 30 into the print info, and adding it on each reading would make the margin grow.
// Without a print info the members stay as they are.
void PrintAccessoryViewController::setupPrintAccessoryView()
{
    if (!m_printInfo)
        return;
    m_isLabelsLayout = m_selectedLayout && m_selectedLayout->layoutTarget() == u"labels";
    const QVPrintInfo& info = *m_printInfo;
    m_includeFieldNamesHeader = info.boolOption(K::headers);
    // 1 means the field names stand on the first page only; any other value is treated as every
    // page, here and in syncControls.
    m_fieldNamesHeaderOnPageTag = int(info.integerOption(K::headersEveryPage));
    m_includePageNumbers = info.integerOption(K::pageNumbers) != 0;
    m_includeDate = info.boolOption(K::date);
    m_includeTime = info.boolOption(K::time);
    m_alternatingRows = info.boolOption(K::alternatingRows);
    m_colouredRows = info.boolOption(K::colouredRows);
    m_includeFormName = info.boolOption(K::formName);
    // 2 prints all records; any other value counts as the selected ones.
    m_printRecordsTag = int(info.integerOption(K::records));
    m_showBorders = info.boolOption(K::showBorders);
    m_printEmptyFields = info.boolOption(K::emptyFields);
    // A stored multiplier of 0 or less becomes 1, the lowest value the row height field can show.
    m_rowHeightMultiplier = std::max<int>(1, int(info.integerOption(K::rowHeightMultiplier)));
    QStringList chosen;
    for (const QVariant& id : info.dictionary().value(K::fields).toList())
        chosen.append(id.toString());
    // An empty or absent list leaves the marks the fields already have. Otherwise the list is the
    // whole choice: a field whose ID is not in it is deselected.
    if (!chosen.isEmpty())
        for (const auto& field : m_fields)
            field->setIsSelected(chosen.contains(field->documentID()));
    // Labels print only with the details: a label layout opens there, whatever the form
    // printed last.
    const bool details = m_isLabelsLayout || info.dictionary().value(K::layout).toString() == u"details";
    // The two flags are opposites here. A stored layout that is neither "details" nor present
    // gives the list, unless the selected layout is one of labels.
    m_printTable = !details;
    m_printDetails = details;

    if (auto* view = m_printRecordsView) {
        view->toggleAlternatingRows(m_alternatingRows);
        view->toggleColouredRows(m_colouredRows);
        view->toggleDate(m_includeDate);
        view->toggleTime(m_includeTime);
        view->togglePageNumbers(m_includePageNumbers);
        view->toggleHeader(m_includeFieldNamesHeader);
        view->toggleFormName(m_includeFormName);
        view->toggleShowBorders(m_showBorders);
        view->togglePrintEmptyFields(m_printEmptyFields);
        view->toggleHeaderEachPage(m_fieldNamesHeaderOnPageTag != 1);
        view->setRowHeightMultiplier(m_rowHeightMultiplier);
        if (m_printRecordsTag == 2)
            view->selectAllRecords();
        else
            view->selectSelectedRecords();
        view->switchPrintLayout(m_printTable);
    }
    syncControls();
}

void PrintAccessoryViewController::updatePrintInfo()
{
    if (m_printInfo)
        updatePrintInfo(*m_printInfo);
}

// The options are written before archiving, since the archive is what the settings keep for this
// form. Without a form or a settings store the print info still receives the options, but nothing
// is kept.
void PrintAccessoryViewController::updatePrintInfo(QVPrintInfo& info)
{
    writeOptions(info);
    if (const auto store = settings(); store && m_form)
        store->setData(info.archive(), QVPrintInfo::settingsKey(m_form->documentID()));
}

// Puts the members under the keys that setupPrintAccessoryView reads, so an option added to one
// needs its counterpart in the other. The label start is left out, as it counts for one print
// only.
void PrintAccessoryViewController::writeOptions(QVPrintInfo& info) const
{
    QVariantMap& options = info.dictionary();
    options[K::headers] = m_includeFieldNamesHeader;
    options[K::headersEveryPage] = m_fieldNamesHeaderOnPageTag;
    options[K::pageNumbers] = m_includePageNumbers ? 1 : 0;
    options[K::date] = m_includeDate ? 1 : 0;
    options[K::time] = m_includeTime ? 1 : 0;
    options[K::alternatingRows] = m_alternatingRows ? 1 : 0;
    options[K::colouredRows] = m_colouredRows ? 1 : 0;
    options[K::formName] = m_includeFormName;
    options[K::emptyFields] = m_printEmptyFields;
    options[K::showBorders] = m_showBorders;
    options[K::records] = m_printRecordsTag;
    options[K::rowHeightMultiplier] = m_rowHeightMultiplier;
    // With no fields loaded there is no choice to record, and a list already in the print info
    // stays instead of being replaced by an empty one.
    if (!m_fields.isEmpty()) {
        QStringList ids;
        for (const auto& field : m_fields)
            if (field->isSelected())
                ids.append(field->documentID());
        options[K::fields] = ids;
    }
    options[K::layout] = m_printDetails ? QStringLiteral("details") : QStringLiteral("table");
    info.setHorizontalPagination(QVPrintInfo::Pagination::Fit);
    info.setVerticalPagination(QVPrintInfo::Pagination::Automatic);
}

// The common end of the setters whose choice is kept. Listeners are told last, when the print
// info, the settings and the controls already agree with the new choice.
void PrintAccessoryViewController::finishAction()
{
    updatePrintInfo();
    syncControls();
    emit optionsChanged();
}

// Makes or takes back room at the top, in the print info alone. A margin of 36 becomes 66 with the
// header on and 36 again with it off; a margin of 20 less 30 stops at 0.
void PrintAccessoryViewController::moveTopMargin(double delta)
{
    if (!m_printInfo)
        return;
    // The title and header are drawn in the top margin; taking them away never leaves it
    // negative.
    m_printInfo->setTopMargin(std::max(0.0, m_printInfo->margins().top() + delta));
}

// Handles the check boxes of the "Include" group, whose tags loadView hands out. The member is set
// even without a records view, so the choice still reaches the print info. An unknown tag changes
// no option but still runs finishAction.
void PrintAccessoryViewController::selectPrintOption(int tag, bool on)
{
    auto* view = m_printRecordsView;
    switch (tag) {
    case PageNumbersTag:
        m_includePageNumbers = on;
        if (view)
            view->togglePageNumbers(on);
        break;
    case FormNameTag:
        m_includeFormName = on;
        if (view)
            view->toggleFormName(on);
        // Of these options only the form name takes space in the top margin. The field names
        // header takes its own 30 in toggleHeader, so both together add 60.
        moveTopMargin(on ? 30 : -30);
        break;
    case DateTag:
        m_includeDate = on;
        if (view)
            view->toggleDate(on);
        break;
    case TimeTag:
        m_includeTime = on;
        if (view)
            view->toggleTime(on);
        break;
    case AlternatingRowsTag:
        m_alternatingRows = on;
        if (view)
            view->toggleAlternatingRows(on);
        break;
    case BordersTag:
        m_showBorders = on;
        if (view)
            view->toggleShowBorders(on);
        break;
    case EmptyFieldsTag:
        m_printEmptyFields = on;
        if (view)
            view->togglePrintEmptyFields(on);
        break;
    case ColouredRowsTag:
        m_colouredRows = on;
        if (view)
            view->toggleColouredRows(on);
        break;
    default:
        break;
    }
    finishAction();
}

void PrintAccessoryViewController::toggleHeader(bool on)
{
    m_includeFieldNamesHeader = on;
    if (m_printRecordsView)
        m_printRecordsView->toggleHeader(on);
    moveTopMargin(on ? 30 : -30);
    finishAction();
}

// Stores the tag 1 or 2 and gives the view the opposite sense: it is asked whether the header
// repeats on each page, not whether it stays on the first.
void PrintAccessoryViewController::selectPrintHeaders(bool firstPageOnly)
{
    m_fieldNamesHeaderOnPageTag = firstPageOnly ? 1 : 2;
    if (m_printRecordsView)
        m_printRecordsView->toggleHeaderEachPage(!firstPageOnly);
    finishAction();
}

void PrintAccessoryViewController::selectPrintRecords(bool all)
{
    // The same tags that setupPrintAccessoryView reads back: 2 for all records, 1 for the selected
    // ones.
    m_printRecordsTag = all ? 2 : 1;
    if (m_printRecordsView) {
        if (all)
            m_printRecordsView->selectAllRecords();
        else
            m_printRecordsView->selectSelectedRecords();
    }
    finishAction();
}

void PrintAccessoryViewController::setPrintTable(bool on)
{
    m_printDetails = false;
    m_printTable = on;
    if (m_printRecordsView)
        m_printRecordsView->switchPrintLayout(true);
    // Puts back the 36 that setPrintDetails may have reduced to 0 for a selected layout.
    if (m_printInfo)
        m_printInfo->setLeftMargin(36);
    finishAction();
}

void PrintAccessoryViewController::setPrintDetails(bool on)
{
    m_printTable = false;
    m_printDetails = on;
    if (m_printRecordsView)
        m_printRecordsView->switchPrintLayout(false);
    // The left margin is 0 when the records view has a layout selected, and 36, as for the list,
    // when it has none or there is no view. It is set before finishAction so that the stored print
    // info includes it.
    if (m_printInfo)
        m_printInfo->setLeftMargin(m_printRecordsView && m_printRecordsView->selectedLayout() ? 0 : 36);
    finishAction();
}

// Values below 1 are raised to 1 before they reach the view or the print info, so 0 prints like 1.
void PrintAccessoryViewController::selectRowHeight(int multiplier)
{
    m_rowHeightMultiplier = std::max(1, multiplier);
    if (m_printRecordsView)
        m_printRecordsView->setRowHeightMultiplier(m_rowHeightMultiplier);
    finishAction();
}

// Only the lower bound is enforced here. For values entered in the pane, the upper one comes from
// the spin box's range, which syncControls takes from the layout's label rows.
void PrintAccessoryViewController::setLabelStartRow(int row)
{
    m_labelStartRow = std::max(1, row);
    if (m_printRecordsView)
        m_printRecordsView->setLabelStartRow(m_labelStartRow);
    // The start is for this print only: it is not kept with the print info.
    syncControls();
    emit optionsChanged();
}

// Works as setLabelStartRow does, skipping finishAction for the same reason.
void PrintAccessoryViewController::setLabelStartColumn(int column)
{
    m_labelStartColumn = std::max(1, column);
    if (m_printRecordsView)
        m_printRecordsView->setLabelStartColumn(m_labelStartColumn);
    syncControls();
    emit optionsChanged();
}

// Flips the field rather than setting it, so a caller wanting a given state must compare first, as
// the list's handler in loadView does. The row is an index into m_fields, whose order the list
// follows; rows outside it are ignored.
void PrintAccessoryViewController::selectField(int row)
{
    if (row < 0 || row >= m_fields.size())
        return;
    m_fields[row]->setIsSelected(!m_fields[row]->isSelected());
    if (m_printRecordsView)
        m_printRecordsView->toggleFields();
    finishAction();
}

// Marks the fields first and finishes once, so the view, the settings and the listeners see one
// change instead of one for each field.
void PrintAccessoryViewController::selectAllFields()
{
    for (const auto& field : m_fields)
        field->setIsSelected(true);
    if (m_printRecordsView)
        m_printRecordsView->toggleFields();
    finishAction();
}

void PrintAccessoryViewController::selectNoFields()
{
    for (const auto& field : m_fields)
        field->setIsSelected(false);
    if (m_printRecordsView)
        m_printRecordsView->toggleFields();
    finishAction();
}

// --- Presets ---

QStringList PrintAccessoryViewController::presetMenuItems() const
{
    return m_presetItems;
}

// An index outside the menu gives an empty title. While the menu is disabled this returns the
// placeholder, so callers that act on a preset check m_presetMenuEnabled as well.
QString PrintAccessoryViewController::selectedPresetTitle() const
{
    return m_presetIndex >= 0 && m_presetIndex < m_presetItems.size() ? m_presetItems.at(m_presetIndex) : QString();
}

bool PrintAccessoryViewController::isPresetMenuEnabled() const
{
    return m_presetMenuEnabled;
}

bool PrintAccessoryViewController::canSavePreset() const
{
    // The placeholder is no preset: saving under it would store one named like it.
    return m_presetMenuEnabled && !selectedPresetTitle().isEmpty();
}

// Only moves the choice in the menu; selectConfiguration is what applies a preset. A title not in
// the menu leaves the choice where it was, so a new preset needs populateConfigurationPopup first.
void PrintAccessoryViewController::selectPresetItem(const QString& title)
{
    const int index = int(m_presetItems.indexOf(title));
    if (index >= 0)
        m_presetIndex = index;
    syncControls();
}

void PrintAccessoryViewController::populateConfigurationPopup()
{
    m_presetItems = m_form ? m_form->printConfigurationsSortedByName().value_or(QStringList()) : QStringList();
    // Decided before the placeholder goes in, because afterwards the list is never empty and could
    // not tell whether there are presets.
    m_presetMenuEnabled = !m_presetItems.isEmpty();
    if (m_presetItems.isEmpty())
        m_presetItems = {kPresetPlaceholder};
    m_presetIndex = 0;
    syncControls();
    const QString remembered = rememberedPresetName();
    // A remembered name that no longer names a preset is left alone rather than applied.
    if (m_presetMenuEnabled && !remembered.isEmpty() && m_presetItems.contains(remembered)) {
        // The order matters: selectConfiguration applies whatever the menu has chosen, so the
        // remembered name must be chosen first.
        selectPresetItem(remembered);
        selectConfiguration();
    }
}

// Saves a preset in the form that selectConfiguration reads: an entry for each field under its
// document ID, plus the archived print info. The name is then remembered, so the next
// populateConfigurationPopup picks and applies this preset.
void PrintAccessoryViewController::saveSelectedConfiguration(const QString& name)
{
    if (!m_form)
        return;
    QVariantMap fieldEntries;
    for (const auto& field : m_fields) {
        const QVariant width = field->valueForKey(QStringLiteral("printColumnWidth"));
        // A field without a column width of its own is saved with 80. The "print" key is written
        // only for selected fields; reading takes its absence as not printed.
        QVariantMap entry{{QStringLiteral("width"), width.isValid() ? width : QVariant(80)}};
        if (field->isSelected())
            entry.insert(QStringLiteral("print"), true);
        fieldEntries.insert(field->documentID(), entry);
    }
    QVariantMap preset{{QStringLiteral("fields"), fieldEntries}};
    // The print info is archived as it stands, since finishAction has already put the changed
    // options into it. Base64 is plain ASCII, so passing through Latin-1 loses nothing, and
    // selectConfiguration decodes it the same way.
    if (m_printInfo)
        preset.insert(QStringLiteral("print-info"), QString::fromLatin1(m_printInfo->archive().toBase64()));
    m_form->savePrintConfiguration(preset, name);
    if (const auto store = settings())
        store->setObject(name, presetKey());
    selectPresetItem(name);
}

// Applies the chosen preset in steps: the marks on the fields, then the paper, margins and options
// when the preset holds a readable print info, and last the remembered name. With the placeholder
// showing, or without a form, it does nothing.
void PrintAccessoryViewController::selectConfiguration()
{
    if (!m_form || !m_presetMenuEnabled)
        return;
    const QString name = selectedPresetTitle();
    const QVariantMap presets = m_form->valueForKey(QStringLiteral("printConfigurations")).toMap();
    // A name of no preset changes nothing: applying it would deselect every field.
    if (!presets.contains(name))
        return;
    const QVariantMap preset = presets.value(name).toMap();
    const QVariantMap entries = preset.value(QStringLiteral("fields")).toMap();
    // Each field is set one way or the other. One that the preset does not know, such as a field
    // added to the form later, ends up deselected.
    for (const auto& field : m_fields) {
        const bool print = entries.contains(field->documentID()) &&
                           entries.value(field->documentID()).toMap().value(QStringLiteral("print")).toBool();
        field->setValueForKey(QStringLiteral("shouldPrint"), print);
        field->setIsSelected(print);
    }
    if (const auto document = databaseDocument())
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());
    const QByteArray data = QByteArray::fromBase64(preset.value(QStringLiteral("print-info")).toString().toLatin1());
    // The values are copied into the present print info instead of replacing it, and options the
    // preset lacks keep their current value.
    if (const auto stored = QVPrintInfo::unarchive(data); stored && m_printInfo) {
        m_printInfo->setPaper(stored->paper());
        m_printInfo->setOrientation(stored->orientation());
        m_printInfo->setMargins(stored->margins());
        for (auto it = stored->dictionary().cbegin(); it != stored->dictionary().cend(); ++it)
            m_printInfo->dictionary().insert(it.key(), it.value());
        // Reads the merged options back into the members, which must happen before
        // updatePrintInfo, or the old members would overwrite the preset's options. A field list
        // in the merged options that is not empty also has the last word over the marks set above.
        setupPrintAccessoryView();
        updatePrintInfo();
    } else if (m_printRecordsView) {
        // Without a readable print info only the field choice changes; the view is told, and the
        // other options are written back as they were.
        m_printRecordsView->toggleFields();
        updatePrintInfo();
    }
    if (const auto store = settings())
        store->setObject(name, presetKey());
    syncControls();
    emit optionsChanged();
}

void PrintAccessoryViewController::addConfiguration()
{
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = qv::localized("Enter a name for your new print preset:");
    request.informativeText = qv::localized("The current print settings will be saved to this preset.");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel")};
    request.hasTextField = true;
    request.sheetParent = m_sheetWindow;
    // The answer comes through a callback, and the controller may be gone by then; the guarded
    // pointer turns the callback into nothing in that case.
    const QPointer<PrintAccessoryViewController> self(this);
    AlertPresenter::shared()->present(request, [self](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        const QString name = response.text.trimmed();
        if (name.isEmpty())
            return;
        // Saving comes first so that the refilled menu contains the new name. Names that are blank
        // after trimming are dropped before this point, and nothing is saved.
        self->saveSelectedConfiguration(name);
        self->populateConfigurationPopup();
        self->selectPresetItem(name);
    });
}

void PrintAccessoryViewController::saveConfigurationAction()
{
    if (!canSavePreset())
        return;
    // Kept from before the question is shown, so the answer applies to this preset even if the
    // menu's choice changes meanwhile.
    const QString oldTitle = selectedPresetTitle();
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = qv::localized("Save the current print settings to this preset?");
    request.informativeText = qv::localized("Changing the preset name is optional.");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel")};
    request.hasTextField = true;
    request.initialText = oldTitle;
    request.sheetParent = m_sheetWindow;
    const QPointer<PrintAccessoryViewController> self(this);
    AlertPresenter::shared()->present(request, [self, oldTitle](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        const QString name = response.text.trimmed();
        if (name.isEmpty())
            return;
        // Renaming is a deletion followed by a save under the new name: "Draft" changed to "Final"
        // removes "Draft" and stores the current settings as "Final". An unchanged name skips the
        // deletion and is saved again.
        if (name != oldTitle && self->m_form)
            self->m_form->deletePrintConfigurationWithName(oldTitle);
        self->saveSelectedConfiguration(name);
        self->populateConfigurationPopup();
        self->selectPresetItem(name);
    });
}

// Asks first, then removes the preset from the form, the settings and the menu. With "A", "B" and
// "C" in the menu, deleting "B" leaves "A" chosen, and "A" is also applied and becomes the
// remembered name.
void PrintAccessoryViewController::deleteConfiguration()
{
    if (!m_presetMenuEnabled)
        return;
    const QString title = selectedPresetTitle();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Are you sure you wish to delete the selected print preset?");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = m_sheetWindow;
    const QPointer<PrintAccessoryViewController> self(this);
    AlertPresenter::shared()->present(request, [self, title](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        if (self->m_form)
            self->m_form->deletePrintConfigurationWithName(title);
        // The remembered name goes with its preset, so it is never applied again.
        if (const auto store = self->settings(); store && store->objectForKey(self->presetKey()).toString() == title)
            store->setObject(QVariant(), self->presetKey());
        // The menu is edited in place, since populateConfigurationPopup would look up the
        // remembered name and might apply it. Once the last preset is gone, the placeholder
        // returns and the menu is disabled.
        self->m_presetItems.removeAll(title);
        if (self->m_presetItems.isEmpty()) {
            self->m_presetItems = {kPresetPlaceholder};
            self->m_presetMenuEnabled = false;
            self->m_presetIndex = 0;
            self->syncControls();
        } else {
            self->m_presetIndex = 0;
            self->syncControls();
            self->selectConfiguration();
        }
    });
}

// --- The pane ---

QWidget* PrintAccessoryViewController::loadView()
{
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("PrintAccessoryView"));
    auto* layout = new QVBoxLayout(pane);

    auto* modeBox = new QGroupBox(qv::localized("Print"), pane);
    auto* modeLayout = new QHBoxLayout(modeBox);
    m_listButton = new QRadioButton(qv::localized("List"), modeBox);
    m_detailsButton = new QRadioButton(qv::localized("Details"), modeBox);
    modeLayout->addWidget(m_listButton);
    modeLayout->addWidget(m_detailsButton);
    modeLayout->addStretch();
    layout->addWidget(modeBox);
    // Switching between the two buttons makes both of them signal, one with false. Acting only on
    // true gives one change of mode for each click; the other pairs of radio buttons follow the
    // same rule.
    connect(m_listButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_syncing && on)
            setPrintTable(true);
    });
    connect(m_detailsButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_syncing && on)
            setPrintDetails(true);
    });

    // Where printing starts on a partly used label sheet.
    auto* labelsBox = new QGroupBox(qv::localized("Start at label"), pane);
    labelsBox->setObjectName(QStringLiteral("labelStartBox"));
    auto* labelsLayout = new QHBoxLayout(labelsBox);
    m_labelStartRowField = new QSpinBox(labelsBox);
    m_labelStartRowField->setObjectName(QStringLiteral("labelStartRowField"));
    m_labelStartColumnField = new QSpinBox(labelsBox);
    m_labelStartColumnField->setObjectName(QStringLiteral("labelStartColumnField"));
    for (QSpinBox* box : {m_labelStartRowField.data(), m_labelStartColumnField.data()}) {
        // A range of one value until syncControls knows the sheet.
        box->setRange(1, 1);
        // Reports a typed number when it is finished instead of at each key, so typing 12 does not
        // first start the labels at 1.
        box->setKeyboardTracking(false);
    }
    auto* rowTitle = new QLabel(qv::localized("Row:"), labelsBox);
    rowTitle->setBuddy(m_labelStartRowField);
    auto* columnTitle = new QLabel(qv::localized("Column:"), labelsBox);
    columnTitle->setBuddy(m_labelStartColumnField);
    labelsLayout->addWidget(rowTitle);
    labelsLayout->addWidget(m_labelStartRowField);
    labelsLayout->addWidget(columnTitle);
    labelsLayout->addWidget(m_labelStartColumnField);
    labelsLayout->addStretch();
    layout->addWidget(labelsBox);
    m_labelStartBox = labelsBox;
    m_labelStartReason = new QLabel(qv::localized("Labels print with Details; the list prints no labels."), pane);
    m_labelStartReason->setObjectName(QStringLiteral("labelStartReason"));
    m_labelStartReason->setWordWrap(true);
    layout->addWidget(m_labelStartReason);
    connect(m_labelStartRowField, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_syncing)
            setLabelStartRow(value);
    });
    connect(m_labelStartColumnField, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_syncing)
            setLabelStartColumn(value);
    });

    auto* headerBox = new QGroupBox(qv::localized("Header"), pane);
    auto* headerLayout = new QVBoxLayout(headerBox);
    m_headerBox = new QCheckBox(qv::localized("Field names header"), headerBox);
    connect(m_headerBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            toggleHeader(on);
    });
    auto* headerPages = new QHBoxLayout;
    m_firstPageOnlyButton = new QRadioButton(qv::localized("First page only"), headerBox);
    m_everyPageButton = new QRadioButton(qv::localized("Every page"), headerBox);
    connect(m_firstPageOnlyButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_syncing && on)
            selectPrintHeaders(true);
    });
    connect(m_everyPageButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_syncing && on)
            selectPrintHeaders(false);
    });
    headerPages->addSpacing(18);
    headerPages->addWidget(m_firstPageOnlyButton);
    headerPages->addWidget(m_everyPageButton);
    headerPages->addStretch();
    headerLayout->addWidget(m_headerBox);
    headerLayout->addLayout(headerPages);
    auto* rowHeight = new QHBoxLayout;
    rowHeight->addWidget(new QLabel(qv::localized("Row height:"), headerBox));
    m_rowHeightField = new QSpinBox(headerBox);
    // A new spin box stands at 0, so this range moves it to 1 and makes it signal. The handler is
    // connected only afterwards, so building the pane does not store a row height.
    m_rowHeightField->setRange(1, 10);
    m_rowHeightField->setSuffix(QStringLiteral(" ×"));
    connect(m_rowHeightField, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_syncing)
            selectRowHeight(value);
    });
    rowHeight->addWidget(m_rowHeightField);
    rowHeight->addStretch();
    headerLayout->addLayout(rowHeight);
    layout->addWidget(headerBox);

    auto* optionsBox = new QGroupBox(qv::localized("Include"), pane);
    auto* optionsLayout = new QGridLayout(optionsBox);
    const QStringList optionTitles = {qv::localized("Page numbers"), qv::localized("Form name"),
                                      qv::localized("Date"),         qv::localized("Time"),
                                      qv::localized("Alternating rows"), qv::localized("Borders"),
                                      qv::localized("Empty fields"), qv::localized("Coloured rows")};
    // The boxes are found by index, so those of an earlier loading must not stay ahead of the new
    // ones.
    m_optionBoxes.clear();
    for (int i = 0; i < optionTitles.size(); ++i) {
        auto* box = new QCheckBox(optionTitles.at(i), optionsBox);
        // The tag is the title's place plus one: "Date", third in the list, passes 3 to
        // selectPrintOption. The titles must therefore keep the order of the tags and of the
        // states in syncControls.
        const int tag = i + 1;
        connect(box, &QCheckBox::toggled, this, [this, tag](bool on) {
            if (!m_syncing)
                selectPrintOption(tag, on);
        });
        // Two boxes in each row: index 3, "Time", goes to row 1, column 1, counted from 0.
        optionsLayout->addWidget(box, i / 2, i % 2);
        m_optionBoxes.append(box);
    }
    layout->addWidget(optionsBox);

    auto* recordsBox = new QGroupBox(qv::localized("Records"), pane);
    auto* recordsLayout = new QHBoxLayout(recordsBox);
    m_printSelectedRecordsButton = new QRadioButton(qv::localized("Selected records"), recordsBox);
    m_printAllRecordsButton = new QRadioButton(qv::localized("All records"), recordsBox);
    connect(m_printSelectedRecordsButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_syncing && on)
            selectPrintRecords(false);
    });
    connect(m_printAllRecordsButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_syncing && on)
            selectPrintRecords(true);
    });
    recordsLayout->addWidget(m_printSelectedRecordsButton);
    recordsLayout->addWidget(m_printAllRecordsButton);
    recordsLayout->addStretch();
    layout->addWidget(recordsBox);

    auto* fieldsBox = new QGroupBox(qv::localized("Fields"), pane);
    auto* fieldsLayout = new QVBoxLayout(fieldsBox);
    m_fieldsTableView = new QListWidget(fieldsBox);
    m_fieldsTableView->setObjectName(QStringLiteral("CheckboxID"));
    m_fieldsTableView->setMinimumHeight(96);
    // The signal comes for other changes to an item than its check mark too. Since selectField
    // flips the field, it is called only when the mark and the field differ; otherwise such a
    // change would undo the choice.
    connect(m_fieldsTableView, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_syncing)
            return;
        const int row = m_fieldsTableView->row(item);
        if (row >= 0 && row < m_fields.size() &&
            m_fields[row]->isSelected() != (item->checkState() == Qt::Checked))
            selectField(row);
    });
    fieldsLayout->addWidget(m_fieldsTableView);
    auto* fieldButtons = new QHBoxLayout;
    auto* allFields = new QPushButton(qv::localized("Select All"), fieldsBox);
    auto* noFields = new QPushButton(qv::localized("Select None"), fieldsBox);
    connect(allFields, &QPushButton::clicked, this, [this] { selectAllFields(); });
    connect(noFields, &QPushButton::clicked, this, [this] { selectNoFields(); });
    fieldButtons->addWidget(allFields);
    fieldButtons->addWidget(noFields);
    fieldButtons->addStretch();
    fieldsLayout->addLayout(fieldButtons);
    layout->addWidget(fieldsBox, 1);

    auto* presetsBox = new QGroupBox(qv::localized("Presets"), pane);
    auto* presetsLayout = new QHBoxLayout(presetsBox);
    m_printPresetsPopup = new QComboBox(presetsBox);
    m_printPresetsPopup->setMinimumWidth(140);
    // The activated signal comes only from the user, not from refilling the menu. It also comes
    // when the same entry is chosen again, which applies that preset anew and drops changes made
    // since.
    connect(m_printPresetsPopup, &QComboBox::activated, this, [this](int index) {
        if (m_syncing)
            return;
        m_presetIndex = index;
        selectConfiguration();
    });
    auto* addPreset = new QPushButton(qv::localized("Add…"), presetsBox);
    m_savePresetButton = new QPushButton(qv::localized("Save…"), presetsBox);
    m_deletePresetButton = new QPushButton(qv::localized("Delete…"), presetsBox);
    connect(addPreset, &QPushButton::clicked, this, [this] { addConfiguration(); });
    connect(m_savePresetButton, &QPushButton::clicked, this, [this] { saveConfigurationAction(); });
    connect(m_deletePresetButton, &QPushButton::clicked, this, [this] { deleteConfiguration(); });
    presetsLayout->addWidget(m_printPresetsPopup, 1);
    presetsLayout->addWidget(addPreset);
    presetsLayout->addWidget(m_savePresetButton);
    presetsLayout->addWidget(m_deletePresetButton);
    layout->addWidget(presetsBox);
    return pane;
}

// Sets the controls from the members, and does nothing before the pane is built, so setters may
// call it at any time. The flag stays up for the whole pass, because checking boxes, setting
// values and filling lists all emit the signals that loadView connected. Any new early return in
// between would have to clear it, or the pane would stop reacting.
void PrintAccessoryViewController::syncControls()
{
    if (!isViewLoaded())
        return;
    m_syncing = true;
    m_listButton->setChecked(m_printTable);
    m_detailsButton->setChecked(m_printDetails);
    // The header row and row height belong to the list.
    m_headerBox->setChecked(m_includeFieldNamesHeader);
    m_headerBox->setEnabled(m_printTable);
    m_firstPageOnlyButton->setChecked(m_fieldNamesHeaderOnPageTag == 1);
    m_everyPageButton->setChecked(m_fieldNamesHeaderOnPageTag != 1);
    // The choice of pages needs both the list and the header; with the header off, the buttons
    // keep showing the stored choice but cannot be used.
    m_firstPageOnlyButton->setEnabled(m_printTable && m_includeFieldNamesHeader);
    m_everyPageButton->setEnabled(m_printTable && m_includeFieldNamesHeader);
    m_rowHeightField->setValue(m_rowHeightMultiplier);
    m_rowHeightField->setEnabled(m_printTable);
    // The start label belongs to label sheets, and lies on the sheet.
    const bool labels = m_isLabelsLayout && !m_printTable;
    // A label layout shows the start box in both modes but enables it only with the details. In
    // the list the box is greyed and the line giving the reason appears.
    m_labelStartBox->setVisible(m_isLabelsLayout);
    m_labelStartBox->setEnabled(labels);
    m_labelStartReason->setVisible(m_isLabelsLayout && !labels);
    // A sheet of 8 rows and 3 columns allows rows 1 to 8 and columns 1 to 3. No layout, or one
    // that reports 0, allows only 1.
    const int sheetRows = m_selectedLayout ? std::max(1, int(m_selectedLayout->labelRows())) : 1;
    const int sheetColumns = m_selectedLayout ? std::max(1, int(m_selectedLayout->labelColumns())) : 1;
    // The ranges come before the values, since a spin box cuts a value to the range it has at that
    // moment: row 5 set while the range is still 1 to 1 would show as 1.
    m_labelStartRowField->setRange(1, sheetRows);
    m_labelStartColumnField->setRange(1, sheetColumns);
    m_labelStartRowField->setValue(m_labelStartRow);
    m_labelStartColumnField->setValue(m_labelStartColumn);
    // In the order of the option titles in loadView, as box and state are matched by index alone.
    const bool states[] = {m_includePageNumbers, m_includeFormName, m_includeDate,      m_includeTime,
                           m_alternatingRows,    m_showBorders,     m_printEmptyFields, m_colouredRows};
    for (int i = 0; i < m_optionBoxes.size(); ++i)
        if (m_optionBoxes[i])
            m_optionBoxes[i]->setChecked(states[i]);
    m_printSelectedRecordsButton->setChecked(m_printRecordsTag != 2);
    m_printAllRecordsButton->setChecked(m_printRecordsTag == 2);
    // The list is built again on each pass, in the order of m_fields, which keeps a row number
    // usable as an index in selectField.
    m_fieldsTableView->clear();
    for (const auto& field : m_fields) {
        auto* item = new QListWidgetItem(field->name(), m_fieldsTableView);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(field->isSelected() ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(0, 21));
    }
    // Refilled before the index is set, because clearing the menu loses the choice. The index
    // comes from m_presetIndex, which the code keeps apart from the control.
    m_printPresetsPopup->clear();
    m_printPresetsPopup->addItems(m_presetItems);
    m_printPresetsPopup->setCurrentIndex(m_presetIndex);
    m_printPresetsPopup->setEnabled(m_presetMenuEnabled);
    m_savePresetButton->setEnabled(canSavePreset());
    m_deletePresetButton->setEnabled(m_presetMenuEnabled);
    m_syncing = false;
}
