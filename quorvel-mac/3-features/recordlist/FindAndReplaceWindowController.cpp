/*
 * Runs a find-and-replace over one form's records from a window-modal sheet. The dialog is built
 * on first use, filled from the document's stored settings, and each choice the user makes is kept
 * in a member and written back at once. Replace copies the options on the main thread, queues the
 * work on the document's background queue with IDs rather than model objects, and comes back to
 * the main thread to close the sheet, keep it open or show an alert. The form and the record scope
 * have to be set before the dialog is first asked for, because its content is loaded just once.
 */
#include "recordlist/FindAndReplaceWindowController.h"

#include "base/AlertPresenter.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtGui/QDoubleValidator>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace RLN = RecordListNotifications;
using qv::localized;

namespace {

// These four choices are stored per document and shared by all its forms, while the chosen fields
// are stored per form through formSettingKey(). The match type runs from 0 to 3; the other three
// are written as 0 or 1.
const QString kMatchTypeKey = QStringLiteral("find-match-type");
const QString kReplaceTypeKey = QStringLiteral("replace-type");
const QString kReplaceWithTypeKey = QStringLiteral("replace-with-type");
const QString kSearchAcrossTypeKey = QStringLiteral("search-across-type");

// By name, ascending, ignoring case, in the user's locale.
bool nameLess(const std::shared_ptr<QVField>& a, const std::shared_ptr<QVField>& b)
{
    // The collator is built on the first call and then reused, so a locale change while the
    // program runs doesn't alter the order. Names that differ in case alone compare as equal, and
    // the stable sorts then keep their earlier order.
    static QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a->name(), b->name()) < 0;
}

// Reads a number as the user's locale writes it and falls back to the C locale when that fails.
// The order decides ambiguous input: where a dot groups thousands, "1.234" gives 1234 and the C
// reading of 1.234 is never tried. Text that neither locale accepts, including empty text, gives
// no value.
std::optional<double> readNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

FindAndReplaceWindowController::FindAndReplaceWindowController(QWidget* parentWindow)
    : m_parentWindow(parentWindow)
{}

// The parent window owns the dialog as a child and may have destroyed it first, in which case
// m_window is already null. Otherwise the dialog has to go here, since without a parent nothing
// else would delete it.
FindAndReplaceWindowController::~FindAndReplaceWindowController()
{
    if (m_window)
        delete m_window.data();
}

// Keeps the IDs and not the records, because the run hands IDs to the background queue. Null
// entries are skipped. The Replace button isn't refreshed here, so the selection belongs before
// the first window() call.
void FindAndReplaceWindowController::setSelectedRecords(const QList<std::shared_ptr<QVFormEntry>>& records)
{
    m_selectedRecordIDs.clear();
    for (const auto& record : records)
        if (record)
            m_selectedRecordIDs.append(record->documentID());
}

// Appends the form's document ID to the prefix, so that each form remembers its own search and
// replace field: prefix "search-field-" and form ID "F1" give "search-field-F1".
QString FindAndReplaceWindowController::formSettingKey(const QString& prefix) const
{
    return m_selectedForm ? prefix + m_selectedForm->documentID() : QString();
}

// Builds and fills the dialog on the first call and returns the same one afterwards, without
// reading the settings or the form again.
QDialog* FindAndReplaceWindowController::window()
{
    if (!m_window) {
        buildWindow();
        windowDidLoad();
    }
    return m_window;
}

void FindAndReplaceWindowController::buildWindow()
{
    auto* dialog = new QDialog(m_parentWindow);
    dialog->setObjectName(QStringLiteral("FindAndReplaceWindow"));
    dialog->setWindowTitle(localized("Find and Replace"));
    dialog->setWindowModality(Qt::WindowModal);
    m_window = dialog;

    auto* layout = new QVBoxLayout(dialog);
    m_formNameLabel = new QLabel(dialog);
    m_formNameLabel->setObjectName(QStringLiteral("formNameLabel"));
    QFont bold = m_formNameLabel->font();
    bold.setBold(true);
    m_formNameLabel->setFont(bold);
    layout->addWidget(m_formNameLabel);

    auto* form = new QFormLayout;
    m_searchFieldsPopup = new QComboBox(dialog);
    m_searchFieldsPopup->setObjectName(QStringLiteral("searchFieldsPopupButton"));
    form->addRow(localized("In field:"), m_searchFieldsPopup);
    m_searchValue = new QLineEdit(dialog);
    m_searchValue->setObjectName(QStringLiteral("searchValueTextField"));
    form->addRow(localized("Find:"), m_searchValue);
    auto* matching = new QHBoxLayout;
    m_ignoreCase = new QCheckBox(localized("Ignore case"), dialog);
    m_wholeWords = new QCheckBox(localized("Whole words"), dialog);
    matching->addWidget(m_ignoreCase);
    matching->addWidget(m_wholeWords);
    matching->addStretch(1);
    form->addRow(QString(), matching);

    m_replaceValue = new QLineEdit(dialog);
    m_replaceValue->setObjectName(QStringLiteral("replaceWithValueTextField"));
    m_replaceFieldsPopup = new QComboBox(dialog);
    m_replaceFieldsPopup->setObjectName(QStringLiteral("replaceFieldsPopupButton"));
    m_withValue = new QRadioButton(localized("This value:"), dialog);
    m_withFieldValue = new QRadioButton(localized("The value of:"), dialog);
    // All six radio buttons have the dialog as parent, and Qt would treat them as one exclusive
    // set. The three button groups split them into pairs, so that a choice in one pair leaves the
    // others alone.
    auto* withGroup = new QButtonGroup(dialog);
    withGroup->addButton(m_withValue);
    withGroup->addButton(m_withFieldValue);
    form->addRow(localized("Replace with:"), m_withValue);
    form->addRow(QString(), m_replaceValue);
    form->addRow(QString(), m_withFieldValue);
    form->addRow(QString(), m_replaceFieldsPopup);

    m_onlyFoundTerm = new QRadioButton(localized("Only the found text"), dialog);
    m_entireValue = new QRadioButton(localized("The entire value"), dialog);
    auto* typeGroup = new QButtonGroup(dialog);
    typeGroup->addButton(m_onlyFoundTerm);
    typeGroup->addButton(m_entireValue);
    form->addRow(localized("Replace:"), m_onlyFoundTerm);
    form->addRow(QString(), m_entireValue);

    m_selectedRecords = new QRadioButton(localized("Selected records"), dialog);
    m_allRecords = new QRadioButton(localized("All records"), dialog);
    auto* acrossGroup = new QButtonGroup(dialog);
    acrossGroup->addButton(m_selectedRecords);
    acrossGroup->addButton(m_allRecords);
    form->addRow(localized("Search in:"), m_selectedRecords);
    form->addRow(QString(), m_allRecords);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(localized("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_replaceButton = new QPushButton(localized("Replace"), dialog);
    m_replaceButton->setObjectName(QStringLiteral("replaceButton"));
    m_replaceButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_replaceButton);
    layout->addLayout(buttons);

    // The handlers hang on clicked and activated, which user action triggers, and not on toggled
    // or currentIndexChanged. Filling the controls with setChecked() and setCurrentIndex() in
    // windowDidLoad() therefore doesn't write the settings back, and a radio choice runs its
    // handler once instead of once for each button of the pair.
    QObject::connect(m_ignoreCase, &QCheckBox::clicked, this, [this] { selectMatchType(); });
    QObject::connect(m_wholeWords, &QCheckBox::clicked, this, [this] { selectMatchType(); });
    QObject::connect(m_onlyFoundTerm, &QRadioButton::clicked, this, [this] { selectReplaceType(); });
    QObject::connect(m_entireValue, &QRadioButton::clicked, this, [this] { selectReplaceType(); });
    QObject::connect(m_withValue, &QRadioButton::clicked, this, [this] { selectReplaceWithType(); });
    QObject::connect(m_withFieldValue, &QRadioButton::clicked, this,
                     [this] { selectReplaceWithType(); });
    QObject::connect(m_selectedRecords, &QRadioButton::clicked, this,
                     [this] { selectSearchAcrossType(); });
    QObject::connect(m_allRecords, &QRadioButton::clicked, this, [this] { selectSearchAcrossType(); });
    QObject::connect(m_searchFieldsPopup, &QComboBox::activated, this, [this] { selectSearchField(); });
    QObject::connect(m_replaceFieldsPopup, &QComboBox::activated, this,
                     [this] { selectReplaceField(); });
    QObject::connect(m_replaceButton, &QPushButton::clicked, this, [this] { replaceAction(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { cancelWindow(); });
    // Escape and the dialog's close button arrive here as a rejection, with the dialog already
    // hidden. cancelWindow() is still needed to release the form and run the ended callback.
    // During a run that is left to finishRun().
    QObject::connect(dialog, &QDialog::rejected, this, [this] {
        if (!m_running)
            cancelWindow();
    });
}

// Fills the controls in dependency order: the search field decides the kind of value, the kind
// decides which replace fields are offered, and the stored replace field can be looked up only in
// that finished list. Without a document every option falls back to 0, the first choice of each
// pair and both boxes unticked.
void FindAndReplaceWindowController::windowDidLoad()
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    m_formNameLabel->setText(m_selectedForm ? m_selectedForm->name() : QString());

    m_matchType = defaults ? int(defaults->integerForKey(kMatchTypeKey)) : 0;
    // Undoes the coding of selectMatchType(): 1 ticks ignore case, 2 ticks whole words, 3 ticks
    // both and 0 neither.
    m_ignoreCase->setChecked(m_matchType != 0 && m_matchType != 2);
    m_wholeWords->setChecked(m_matchType != 0 && m_matchType != 1);
    m_replaceType = defaults ? int(defaults->integerForKey(kReplaceTypeKey)) : 0;
    (m_replaceType != 0 ? m_entireValue : m_onlyFoundTerm)->setChecked(true);
    m_replaceWithType = defaults ? int(defaults->integerForKey(kReplaceWithTypeKey)) : 0;
    (m_replaceWithType != 0 ? m_withFieldValue : m_withValue)->setChecked(true);
    m_searchAcrossType = defaults ? int(defaults->integerForKey(kSearchAcrossTypeKey)) : 0;
    (m_searchAcrossType != 0 ? m_allRecords : m_selectedRecords)->setChecked(true);

    m_searchFields = m_selectedForm ? m_selectedForm->replaceableFields() : QList<std::shared_ptr<QVField>>();
    // Nulls have to go before the sort, because the comparison and the loops below dereference
    // every entry.
    m_searchFields.removeAll(nullptr);
    std::stable_sort(m_searchFields.begin(), m_searchFields.end(),
                     [](const std::shared_ptr<QVField>& a, const std::shared_ptr<QVField>& b) {
                         if (a->sortOrder() != b->sortOrder())
                             return a->sortOrder() < b->sortOrder();
                         return nameLess(a, b);
                     });
    // The pop-up gets its rows in the order of m_searchFields, and selectSearchField() uses the
    // row as an index into that list. Reordering one without the other would pick the wrong field.
    m_searchFieldsPopup->clear();
    for (const auto& field : m_searchFields)
        m_searchFieldsPopup->addItem(field->name(), field->documentID());

    // The stored search field, else the first the pop-up shows.
    const QString storedSearch =
        defaults ? defaults->objectForKey(formSettingKey(QStringLiteral("search-field-"))).toString()
                 : QString();
    // A stored ID that matches none of the listed fields, for example of a deleted field, leaves
    // this null, and the first field takes its place. That fallback isn't written to the settings;
    // a choice in the pop-up is.
    m_searchField.reset();
    for (const auto& field : m_searchFields)
        if (field->documentID() == storedSearch)
            m_searchField = field;
    if (!m_searchField && !m_searchFields.isEmpty())
        m_searchField = m_searchFields.first();
    if (m_searchField)
        m_searchFieldsPopup->setCurrentIndex(m_searchFields.indexOf(m_searchField));
    setValueFormatters();
    updateReplaceFields();

    const QString storedReplace =
        defaults ? defaults->objectForKey(formSettingKey(QStringLiteral("replace-field-"))).toString()
                 : QString();
    // Runs after updateReplaceFields(), so a stored field whose type doesn't suit the current
    // search field isn't found and no replace field is preselected.
    for (const auto& field : m_replaceFields)
        if (field->documentID() == storedReplace) {
            m_replaceField = field;
            m_replaceFieldsPopup->setCurrentIndex(m_replaceFields.indexOf(field));
        }
    updateReplaceButton();
}

// Sets m_valuesAreNumbers, on which searchTerm() and replaceValue() rely, and fits both text
// fields to it. It has to run again whenever m_searchField changes, or the texts would be
// converted for the former field's kind.
void FindAndReplaceWindowController::setValueFormatters()
{
    m_valuesAreNumbers = m_searchField && m_searchField->attributeNameForType() == u"numberValue";
    for (QLineEdit* edit : {m_searchValue.data(), m_replaceValue.data()}) {
        if (!edit)
            continue;
        if (m_valuesAreNumbers) {
            auto* validator = new QDoubleValidator(edit);
            // Standard notation keeps exponents such as 1e3 from being typed. A validator judges
            // edits and leaves text that is already in the field as it is, so the readers of these
            // fields still have to cope with text that isn't a number.
            validator->setNotation(QDoubleValidator::StandardNotation);
            edit->setValidator(validator);
        } else {
            // The line edit doesn't take ownership through setValidator(), so the old validator is
            // detached first and then deleted. Deleting null is harmless when there was none.
            const QValidator* old = edit->validator();
            edit->setValidator(nullptr);
            delete old;
        }
    }
}

// Offers the form's fields whose type is compatible with the search field's kind of value, sorted
// by name. Without a search field or compatible types the list is empty. The button isn't
// refreshed here, so callers follow up with updateReplaceButton().
void FindAndReplaceWindowController::updateReplaceFields()
{
    m_replaceFields.clear();
    const QString kind = m_searchField ? m_searchField->attributeNameForType() : QString();
    const QStringList types = QVField::compatibleFieldTypesMap().value(kind);
    if (m_selectedForm && !types.isEmpty()) {
        // Each field once, however often its type is named.
        QSet<QString> seen;
        QStringList seenTypes;
        for (const QString& type : types) {
            if (seenTypes.contains(type))
                continue;
            seenTypes.append(type);
            for (const auto& field : m_selectedForm->fields())
                if (field && field->fieldType() == type && !seen.contains(field->documentID())) {
                    seen.insert(field->documentID());
                    m_replaceFields.append(field);
                }
        }
        std::stable_sort(m_replaceFields.begin(), m_replaceFields.end(), nameLess);
    }
    // The earlier choice survives a change of search field if it is still offered. The comparison
    // is by object and not by document ID.
    if (m_replaceField && !m_replaceFields.contains(m_replaceField))
        m_replaceField.reset();
    if (m_replaceFieldsPopup) {
        m_replaceFieldsPopup->clear();
        for (const auto& field : m_replaceFields)
            m_replaceFieldsPopup->addItem(field->name(), field->documentID());
        // Adding the first item to an empty combo box makes it current by itself. The explicit -1
        // undoes that, so the pop-up doesn't show a field that m_replaceField doesn't hold.
        m_replaceFieldsPopup->setCurrentIndex(m_replaceField ? m_replaceFields.indexOf(m_replaceField)
                                                             : -1);
    }
}

// Derives the enabled states from the members and not from the buttons, so it has to run after
// each change to the scope, the source of the replacement, either field or m_running. It copes
// with controls that don't exist yet.
void FindAndReplaceWindowController::updateReplaceButton()
{
    if (m_replaceValue)
        m_replaceValue->setEnabled(m_replaceWithType == 0);
    if (m_replaceFieldsPopup)
        m_replaceFieldsPopup->setEnabled(m_replaceWithType != 0);
    if (!m_replaceButton)
        return;
    // With the selected records as scope and none selected there is nothing to change: a run
    // would otherwise cover every record.
    const bool scopeEmpty = m_searchAcrossType == 0 && m_selectedRecordIDs.isEmpty();
    // A replacement taken from another field needs that field to be chosen; a typed value, even an
    // empty one, needs nothing more.
    const bool needsField = m_replaceWithType == 1 && !m_replaceField;
    m_replaceButton->setEnabled(!m_running && m_searchField && !scopeEmpty && !needsField);
}

// Folds two check boxes into one number: ignore case alone is 1, whole words alone is 2, both are
// 3 and neither is 0. The last test has to come after the other two, since with both boxes ticked
// they leave 2.
void FindAndReplaceWindowController::selectMatchType()
{
    int type = 0;
    if (m_ignoreCase->isChecked())
        type = 1;
    if (m_wholeWords->isChecked())
        type = 2;
    if (m_ignoreCase->isChecked() && m_wholeWords->isChecked())
        type = 3;
    m_matchType = type;
    if (const auto document = databaseDocument())
        document->documentDefaults()->setInteger(type, kMatchTypeKey);
}

void FindAndReplaceWindowController::selectReplaceType()
{
    m_replaceType = m_entireValue->isChecked() ? 1 : 0;
    if (const auto document = databaseDocument())
        document->documentDefaults()->setInteger(m_replaceType, kReplaceTypeKey);
}

// Changes which of the two inputs is usable and whether a replace field is required, hence the
// button update that selectReplaceType() can do without.
void FindAndReplaceWindowController::selectReplaceWithType()
{
    m_replaceWithType = m_withValue->isChecked() ? 0 : 1;
    if (const auto document = databaseDocument())
        document->documentDefaults()->setInteger(m_replaceWithType, kReplaceWithTypeKey);
    updateReplaceButton();
}

void FindAndReplaceWindowController::selectSearchAcrossType()
{
    m_searchAcrossType = m_allRecords->isChecked() ? 1 : 0;
    if (const auto document = databaseDocument())
        document->documentDefaults()->setInteger(m_searchAcrossType, kSearchAcrossTypeKey);
    updateReplaceButton();
}

// The replace fields are rebuilt before the button is updated, because the new search field may
// drop the chosen replace field and so disable Replace. An index of -1, as in an empty pop-up,
// clears the search field and leaves the stored one untouched.
void FindAndReplaceWindowController::selectSearchField()
{
    const int index = m_searchFieldsPopup->currentIndex();
    m_searchField = index >= 0 && index < m_searchFields.size() ? m_searchFields[index] : nullptr;
    updateReplaceFields();
    if (const auto document = databaseDocument(); document && m_searchField)
        document->documentDefaults()->setObject(m_searchField->documentID(),
                                                formSettingKey(QStringLiteral("search-field-")));
    setValueFormatters();
    updateReplaceButton();
}

// Row and list index agree because updateReplaceFields() fills both in the same order. Clearing
// the choice doesn't erase the stored ID.
void FindAndReplaceWindowController::selectReplaceField()
{
    const int index = m_replaceFieldsPopup->currentIndex();
    m_replaceField = index >= 0 && index < m_replaceFields.size() ? m_replaceFields[index] : nullptr;
    if (const auto document = databaseDocument(); document && m_replaceField)
        document->documentDefaults()->setObject(m_replaceField->documentID(),
                                                formSettingKey(QStringLiteral("replace-field-")));
    updateReplaceButton();
}

// Gives a double for a number field and the text as typed otherwise: "007" becomes 7 for a number
// field and stays "007" for a text field. Blank text and text that can't be read as a number are
// passed on as text, so an empty entry isn't mistaken for 0.
QVariant FindAndReplaceWindowController::searchTerm() const
{
    const QString text = m_searchValue ? m_searchValue->text() : QString();
    if (!m_valuesAreNumbers || text.trimmed().isEmpty())
        return text;
    const auto number = readNumber(text);
    return number ? QVariant(*number) : QVariant(text);
}

// Follows the rules of searchTerm(), with the search field's kind deciding here too. An empty
// replacement stays an empty string and doesn't turn into 0.
QVariant FindAndReplaceWindowController::replaceValue() const
{
    const QString text = m_replaceValue ? m_replaceValue->text() : QString();
    if (!m_valuesAreNumbers || text.trimmed().isEmpty())
        return text;
    const auto number = readNumber(text);
    return number ? QVariant(*number) : QVariant(text);
}

// Returns at once, as open() doesn't wait for the dialog. The callback is stored first so that it
// is in place however soon the sheet ends.
void FindAndReplaceWindowController::beginSheet(std::function<void()> ended)
{
    m_ended = std::move(ended);
    window()->open();
}

// Every way of closing ends here: Cancel, a rejected dialog and a successful run. The dialog may
// already be hidden, which is why the visibility test covers the hiding and not the rest.
void FindAndReplaceWindowController::endSheet()
{
    if (m_window && m_window->isVisible())
        m_window->hide();
    // Let go of the form (and let the list let go of this controller).
    m_selectedForm.reset();
    // The callback is moved out and the member cleared before the call, because a moved-from
    // std::function has no specified content. A nested or second endSheet() thus finds none and
    // the callback runs once. It may release this controller, so no member is touched after it.
    if (auto ended = std::move(m_ended)) {
        m_ended = nullptr;
        ended();
    }
}

void FindAndReplaceWindowController::cancelWindow()
{
    endSheet();
}

void FindAndReplaceWindowController::replaceAction()
{
    const auto document = databaseDocument();
    // Repeats the conditions of the button, since the method can be called without a click and the
    // document may have gone in the meantime. A run in progress blocks a second one.
    if (m_running || !document || !m_selectedForm || !m_searchField)
        return;
    if (m_searchAcrossType == 0 && m_selectedRecordIDs.isEmpty())
        return;
    const auto queue = document->docstoreQueue();
    if (!queue)
        return;

    m_progress = std::make_shared<qv::Progress>(-1);
    m_progressPanel = std::make_unique<ProgressPanelWindowController>(window());
    m_progressPanel->setCanCancelProgress(true);
    m_progressPanel->setMainProgress(m_progress);
    m_progressPanel->beginSheet();
    m_progressPanel->progressLabel()->setText(localized("Replacing…"));
    // Set before the work is queued, so that the button is disabled and further calls return until
    // finishRun() clears it.
    m_running = true;
    updateReplaceButton();

    // Every option is taken here, on the main thread.
    const QString formID = m_selectedForm->documentID();
    const QString fieldID = m_searchField->documentID();
    const QString replaceFieldID = m_replaceField ? m_replaceField->documentID() : QString();
    // The list stays empty in one case: all records are wanted and no search or record list
    // narrows them. An empty list then stands for the whole form, so the other cases must never
    // let one through.
    QStringList recordIDs;
    std::shared_ptr<QVSearch> search = m_selectedSearch;
    if (m_searchAcrossType == 0) {
        recordIDs = m_selectedRecordIDs;
    } else if (search || m_searchRecordIDs) {
        // A narrowed list covers the records it lists, never the rest of the form.
        recordIDs = m_searchRecordIDs.value_or(QStringList());
        if (recordIDs.isEmpty()) {
            // With nothing listed there is nothing to do, and the run ends as a success: the panel
            // and the sheet close and the notification is posted without any work being queued.
            finishRun(true, false, {});
            return;
        }
    }
    const QVariant find = searchTerm();
    const QVariant with = replaceValue();
    const int replaceType = m_replaceType;
    const int withType = m_replaceWithType;
    const int matchType = m_matchType;
    const auto defaults = document->documentDefaults();
    const auto progress = m_progress;
    // The weak pointer keeps a waiting run from prolonging the document's life. If the document is
    // gone when the run starts, the lookups below give null and the run ends with an error text.
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    QPointer<FindAndReplaceWindowController> self(this);

    // The block works on the copies made above. Naming a member in it would silently capture this,
    // which may be destroyed before the queue gets to the block, and would read main-thread state
    // from another thread.
    queue->async([=] {
        bool ok = false;
        QString errorText;
        // Holding the document for the whole block keeps it alive while its background database is
        // in use. The form and fields are looked up there by ID, and each lookup depends on the
        // one before, so one null carries through to the error branch.
        const auto owner = weakDocument.lock();
        const auto db = owner ? owner->backgroundDatabase() : nullptr;
        const auto factory = db ? docstore::ModelFactory::forDatabase(db) : nullptr;
        const auto form = factory ? factory->modelForDocumentID<QVForm>(formID) : nullptr;
        const auto field = factory ? factory->modelForDocumentID<QVField>(fieldID) : nullptr;
        const auto source = factory && !replaceFieldID.isEmpty()
                                ? factory->modelForDocumentID<QVField>(replaceFieldID)
                                : nullptr;
        if (form && field) {
            form->setDocumentDefaults(defaults);
            QVError error;
            ok = form->findAndReplace(find, nullptr, field, replaceType, with, withType, source,
                                      matchType, recordIDs, progress.get(), nullptr, db, &error);
            if (!ok)
                errorText = error.description();
        } else {
            errorText = localized("The form or its fields could not be read.");
        }
        // Read after the work has returned, so a cancellation during the replacing is seen too.
        const bool cancelled = progress->isCancelled();
        // Widgets belong to the main thread, and so does the test of self: the controller can't be
        // destroyed there between the test and the call.
        qv::DispatchQueue::main().async([self, ok, cancelled, errorText] {
            if (self)
                self->finishRun(ok, cancelled, errorText);
        });
    });
}

// Ends a run in one of three ways. Success closes the sheet and tells the lists; a cancelled run
// keeps the sheet without a message, even if an error came with it; a failure keeps the sheet and
// shows the error. m_running is cleared first, or updateReplaceButton() would leave Replace
// disabled for the next try.
void FindAndReplaceWindowController::finishRun(bool ok, bool cancelled, const QString& errorText)
{
    m_running = false;
    if (m_progressPanel)
        m_progressPanel->endSheet();
    // Fetched before endSheet(), whose callback may release this controller. The lines after
    // endSheet() use this local pointer and no member.
    const auto document = databaseDocument();
    if (ok && !cancelled) {
        endSheet();
        qv::NotificationCenter::defaultCenter().post(RLN::fieldUpdated, document.get());
        return;
    }
    updateReplaceButton();
    if (cancelled)
        return; // nothing was changed; the sheet stays for another try
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = localized("The values could not be replaced.");
    request.informativeText = errorText;
    // The sheet is still open after a failure, so the alert is attached to it and not to the
    // window below.
    request.sheetParent = m_window;
    AlertPresenter::shared()->present(request, {});
}
