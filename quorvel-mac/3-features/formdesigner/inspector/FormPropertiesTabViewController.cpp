/*
 * Runs the inspector tab for a form's name, icon, category, sorting, grouping and summary.
 * setSelection() copies the stored values into members and reloadControls() shows them; the
 * controls' signals lead back to action methods that change the model and save it. Sorting,
 * grouping and summary go to target(), which is the selected search if there is one and otherwise
 * the form, while name, icon and category always belong to the form. loadView() must build the
 * controls and viewDidLoad() fill the fixed lists before any reload method runs.
 */
#include "formdesigner/inspector/FormPropertiesTabViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/DocumentWindow.h"
#include "base/MainWindowNotifications.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelNotifications.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/IndexSet.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using qv::localized;
namespace MWN = QVMainWindowNotifications;

namespace {
// The notification is matched by this exact text, so its spelling has to stay in step with whoever
// posts it.
const QString kCategoriesUpdated = QStringLiteral("QVCategoriesUdatedNotification");
const QString kDisplayAllForms = QStringLiteral("display-all-forms");
} // namespace

FormPropertiesTabViewController::FormPropertiesTabViewController(QObject* parent) : QVBaseViewController(parent) {}

// The popover is a child of the window and could outlive this controller, while its click filter
// still calls into it. Deleting it here prevents that.
FormPropertiesTabViewController::~FormPropertiesTabViewController()
{
    if (m_iconsPopover)
        delete m_iconsPopover.data();
}

// Levels 0 to 2 are the three sort fields and 3 is the group field, the same numbering as in the
// member arrays. The level is not checked here, so callers must stay within 0 to 3.
QString FormPropertiesTabViewController::fieldKey(int level)
{
    static const QString keys[] = {QStringLiteral("sortField1"), QStringLiteral("sortField2"),
                                   QStringLiteral("sortField3"), QStringLiteral("groupField")};
    return keys[level];
}

// Level 0 gives "sortField1Direction" and level 3 gives "groupFieldDirection".
QString FormPropertiesTabViewController::directionKey(int level)
{
    return fieldKey(level) + QStringLiteral("Direction");
}

// Anything other than "asc" counts as descending, including the empty text of a direction never
// stored.
int FormPropertiesTabViewController::segmentForDirection(const QString& direction)
{
    return direction == u"asc" ? 0 : 1;
}

QString FormPropertiesTabViewController::directionForSegment(int segment)
{
    return segment == 0 ? QStringLiteral("asc") : QStringLiteral("desc");
}

std::shared_ptr<QVForm> FormPropertiesTabViewController::selectedForm() const
{
    return m_selection ? m_selection->selectedForm() : nullptr;
}

// While a search is selected, its own sorting, grouping and summary are edited and the form's stay
// as they are. Null when nothing is selected.
std::shared_ptr<QVBaseModel> FormPropertiesTabViewController::target() const
{
    if (!m_selection)
        return nullptr;
    if (const auto search = m_selection->selectedSearch())
        return search;
    return m_selection->selectedForm();
}

// The list is built on first use and kept, so the returned reference stays valid as long as the
// controller does.
const QList<CalcType>& FormPropertiesTabViewController::allCalcTypes()
{
    if (!m_allCalcTypes)
        m_allCalcTypes = CalcType::allCalcTypes();
    return *m_allCalcTypes;
}

// Before the view is loaded there is no button group, and the answer comes from the stored
// direction instead.
int FormPropertiesTabViewController::selectedSegment(int level) const
{
    QButtonGroup* group = m_directionControls[level];
    return group ? group->checkedId() : segmentForDirection(m_directions[level]);
}

// --- Loading ---

void FormPropertiesTabViewController::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    // This has to come first: target() and selectedForm() both read m_selection.
    m_selection = selection;
    const auto target = this->target();
    const auto form = selectedForm();
    for (int level = 0; level < 4; ++level) {
        // m_oldFields remembers what the model holds and m_fields what the popup shows. They start
        // out equal, and sortFieldAction() writes only once they differ.
        m_oldFields[level] = target ? std::dynamic_pointer_cast<QVField>(target->toOne(fieldKey(level))) : nullptr;
        m_fields[level] = m_oldFields[level];
        m_directions[level] = target ? target->valueForKey(directionKey(level)).toString() : QString();
    }
    m_calcField = target ? std::dynamic_pointer_cast<QVField>(target->toOne(QStringLiteral("calcField"))) : nullptr;
    m_calcType = target ? target->valueForKey(QStringLiteral("calcType")).toString() : QString();
    // A search without an aggregate of its own shows the form's.
    if (m_calcType.isEmpty() && form && target != form)
        m_calcType = form->calcType();
    // Remembered because selectCategoryAction() must take the form out of this category's lists
    // when it moves.
    m_previousCategory = form ? form->formCategory() : nullptr;
    if (isViewLoaded())
        reloadControls();
}

// Only builds and arranges the controls. The sort, group and summary popups are connected here,
// while the name, icon button, emoji field and category are connected in viewDidLoad(), which also
// fills the lists.
QWidget* FormPropertiesTabViewController::loadView()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("FormPropertiesTabView"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setContentsMargins(10, 10, 10, 10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_formNameTextField = new QLineEdit;
    m_formNameTextField->setObjectName(QStringLiteral("formNameTextField"));
    form->addRow(localized("Name:"), m_formNameTextField);

    auto* iconRow = new QHBoxLayout;
    m_iconButton = new QToolButton;
    m_iconButton->setObjectName(QStringLiteral("iconButton"));
    m_iconButton->setIconSize(QSize(32, 32));
    m_iconButton->setFixedSize(44, 44);
    m_iconButton->setToolTip(localized("Choose an Icon"));
    m_iconButton->setAccessibleName(localized("Choose an Icon"));
    iconRow->addWidget(m_iconButton);
    auto* fileButton = new QToolButton;
    fileButton->setObjectName(QStringLiteral("chooseIconButton"));
    fileButton->setText(localized("Image File…"));
    fileButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    iconRow->addWidget(fileButton);
    m_emojiField = new QLineEdit;
    m_emojiField->setObjectName(QStringLiteral("emojiField"));
    m_emojiField->setPlaceholderText(localized("Emoji"));
    m_emojiField->setAccessibleName(localized("Emoji Icon"));
    m_emojiField->setToolTip(localized("Type or paste one emoji to use it as the icon"));
    m_emojiField->setFixedWidth(64);
    iconRow->addStretch(1);
    form->addRow(localized("Icon:"), iconRow);
    auto* emojiRow = new QHBoxLayout;
    emojiRow->addWidget(m_emojiField);
    auto* emojiButton = new QToolButton;
    emojiButton->setObjectName(QStringLiteral("emojiButton"));
    // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut.
    emojiButton->setText(localized("Emoji && Symbols"));
    emojiButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    emojiRow->addWidget(emojiButton);
    emojiRow->addStretch(1);
    form->addRow(localized("Emoji:"), emojiRow);
    connect(emojiButton, &QToolButton::clicked, this, [this] { showEmojiPallet(); });
    connect(fileButton, &QToolButton::clicked, this, [this] { chooseIconAction(); });

    m_categoriesPopupButton = new QComboBox;
    m_categoriesPopupButton->setObjectName(QStringLiteral("categoriesPopupButton"));
    form->addRow(localized("Category:"), m_categoriesPopupButton);

    // In the order of the levels, so titles[3] belongs to the group field.
    const QStringList titles{localized("Sort by:"), localized("Then by:"), localized("Then by:"),
                             localized("Group by:")};
    for (int level = 0; level < 4; ++level) {
        auto* row = new QVBoxLayout;
        row->setSpacing(4);
        m_fieldPopups[level] = new QComboBox;
        m_fieldPopups[level]->setObjectName(fieldKey(level) + QStringLiteral("Popup"));
        m_fieldPopups[level]->setAccessibleName(titles[level]);
        row->addWidget(m_fieldPopups[level]);
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        auto* group = new QButtonGroup(content);
        group->setExclusive(true);
        const QStringList names{localized("Ascending"), localized("Descending")};
        for (int segment = 0; segment < 2; ++segment) {
            auto* button = new QToolButton;
            button->setObjectName(fieldKey(level) + (segment ? QStringLiteral("Descending") : QStringLiteral("Ascending")));
            button->setText(names[segment]);
            button->setCheckable(true);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            // The chosen direction stands out as a selected segment does.
            button->setStyleSheet(QStringLiteral(
                "QToolButton:checked { padding: 2px 8px; border: 1px solid palette(highlight);"
                " background: palette(highlight); color: palette(highlighted-text); }"));
            // The button's id is its segment number, 0 for ascending and 1 for descending, as
            // segmentForDirection() and directionForSegment() expect.
            group->addButton(button, segment);
            segments->addWidget(button);
        }
        segments->addStretch(1);
        row->addLayout(segments);
        m_directionControls[level] = group;
        form->addRow(titles[level], row);
        // The signal "activated" comes only from a choice by the user, so filling the popup in
        // reloadFieldPopups() never leads to a save.
        connect(m_fieldPopups[level], &QComboBox::activated, this, [this, level](int index) {
            // The choice must be recorded before sortFieldAction() runs, because that method
            // compares the new field with the old one.
            setChosenField(level, m_fieldPopups[level]->itemData(index).value<std::shared_ptr<QVField>>());
            sortFieldAction(level);
        });
        // Sent for clicks only; setChecked() during a reload does not trigger it.
        connect(group, &QButtonGroup::idClicked, this, [this, level](int id) { directionAction(level, id); });
    }

    auto* summary = new QHBoxLayout;
    m_calcFieldPopup = new QComboBox;
    m_calcFieldPopup->setObjectName(QStringLiteral("calcFieldPopup"));
    m_calcFieldPopup->setAccessibleName(localized("Summary Field"));
    m_calcTypePopup = new QComboBox;
    m_calcTypePopup->setObjectName(QStringLiteral("calcTypePopup"));
    m_calcTypePopup->setAccessibleName(localized("Summary Calculation"));
    summary->addWidget(m_calcFieldPopup, 2);
    summary->addWidget(m_calcTypePopup, 1);
    form->addRow(localized("Summary:"), summary);
    connect(m_calcFieldPopup, &QComboBox::activated, this, [this](int index) {
        calcFieldAction(m_calcFieldPopup->itemData(index).value<std::shared_ptr<QVField>>());
    });
    connect(m_calcTypePopup, &QComboBox::activated, this,
            [this](int index) { calcTypeAction(m_calcTypePopup->itemData(index).toString()); });

    scroll->setWidget(content);
    return scroll;
}

// The categories and calculation types have to be in place before the final reloadControls(),
// which looks up the current ones among them.
void FormPropertiesTabViewController::viewDidLoad()
{
    m_categories = {};
    if (const auto document = databaseDocument())
        m_categories = document->categories();
    ValueTransformer::setValueTransformerForName(std::make_shared<CalcTypeTransformer>(), CalcTypeTransformer::name);
    // The function is kept as the item's data. It is what gets stored and searched for later,
    // while the name is only the label.
    for (const CalcType& type : allCalcTypes())
        m_calcTypePopup->addItem(type.name, type.function);
    connect(m_iconButton, &QToolButton::clicked, this, [this] { showIconPopover(); });
    // Using "textEdited" rather than "textChanged" means that text set by code does not come back
    // here as new input.
    connect(m_emojiField, &QLineEdit::textEdited, this, [this](const QString& text) { emojiTextChanged(text); });
    // This signal comes on Return and again when the field loses focus. The second call finds the
    // name unchanged and does nothing.
    connect(m_formNameTextField, &QLineEdit::editingFinished, this,
            [this] { renameForm(m_formNameTextField->text()); });
    // The row doubles as an index into m_categories, so reloadCategories() must add the items in
    // exactly that order. Picking the current category again stops here, without a move or a save.
    connect(m_categoriesPopupButton, &QComboBox::activated, this, [this](int index) {
        const auto form = selectedForm();
        if (!form || index < 0 || index >= m_categories.size())
            return;
        const auto category = m_categories[index];
        if (category == m_previousCategory)
            return;
        selectCategoryAction(category);
    });
    // Only notifications sent for this document are heard, so changes in another open document do
    // not reach this tab.
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().addObserver(this, kCategoriesUpdated, document.get(),
                                                            [this](const qv::Notification&) { handleCategoriesUpdated(); });
    reloadControls();
}

void FormPropertiesTabViewController::handleCategoriesUpdated()
{
    if (const auto document = databaseDocument())
        m_categories = document->categories();
    // Only the category popup is rebuilt; a name being typed and the other popups are not
    // disturbed.
    if (isViewLoaded())
        reloadCategories();
}

void FormPropertiesTabViewController::reloadCategories()
{
    const QSignalBlocker block(m_categoriesPopupButton);
    m_categoriesPopupButton->clear();
    const auto form = selectedForm();
    auto current = form ? form->formCategory() : nullptr;
    int selected = -1;
    for (int i = 0; i < m_categories.size(); ++i) {
        m_categoriesPopupButton->addItem(m_categories[i]->name());
        // The same category may be present as another object, so an equal identifier counts as a
        // match too.
        if (m_categories[i] == current ||
            (current && m_categories[i]->documentID() == current->documentID()))
            selected = i;
    }
    // A form whose category is not in the list is shown under the pseudo category. Without a form,
    // selected stays -1 and the popup shows nothing.
    if (selected < 0 && form)
        for (int i = 0; i < m_categories.size(); ++i)
            if (QVBaseModel::isPseudoIdentifier(m_categories[i]->documentID()) &&
                m_categories[i]->documentID() == QStringLiteral("-uncategorized-"))
                selected = i;
    m_categoriesPopupButton->setCurrentIndex(selected);
    m_categoriesPopupButton->setEnabled(form != nullptr);
}

// Refills the sort, group and summary popups from the form's fields and selects the values
// setSelection() or an action left in the members. Signals are blocked meanwhile, and nothing is
// written to the model.
void FormPropertiesTabViewController::reloadFieldPopups()
{
    const auto form = selectedForm();
    const QVForm::FieldList sortable = form ? form->sortableFields() : QVForm::FieldList();
    const QVForm::FieldList groupable = form ? form->groupableFields() : QVForm::FieldList();
    for (int level = 0; level < 4; ++level) {
        QComboBox* popup = m_fieldPopups[level];
        const QSignalBlocker block(popup);
        popup->clear();
        // Row 0 carries a null field, so choosing "None" clears the stored one through the same
        // path as any other choice.
        popup->addItem(localized("None"), QVariant::fromValue(std::shared_ptr<QVField>()));
        // A stored field that the form no longer offers leaves this at 0: the popup shows "None",
        // but the stored value is not changed.
        int selected = 0;
        for (const auto& field : level == GroupLevel ? groupable : sortable) {
            popup->addItem(field->name(), QVariant::fromValue(field));
            if (field == m_fields[level])
                selected = popup->count() - 1;
        }
        popup->setCurrentIndex(selected);
        popup->setEnabled(form != nullptr);
        const QSignalBlocker blockGroup(m_directionControls[level]);
        if (QAbstractButton* button = m_directionControls[level]->button(segmentForDirection(m_directions[level])))
            button->setChecked(true);
    }
    const QSignalBlocker block(m_calcFieldPopup);
    m_calcFieldPopup->clear();
    m_calcFieldPopup->addItem(localized("None"), QVariant::fromValue(std::shared_ptr<QVField>()));
    int selected = 0;
    if (form)
        for (const auto& field : form->fields())
            if (field->isNumericFieldType()) {
                m_calcFieldPopup->addItem(field->name(), QVariant::fromValue(field));
                if (field == m_calcField)
                    selected = m_calcFieldPopup->count() - 1;
            }
    m_calcFieldPopup->setCurrentIndex(selected);
    const QSignalBlocker blockType(m_calcTypePopup);
    // findData() returns -1 for a calculation that is not in the list; the first entry is shown
    // then.
    m_calcTypePopup->setCurrentIndex(std::max(0, m_calcTypePopup->findData(m_calcType)));
}

void FormPropertiesTabViewController::reloadControls()
{
    // Disabling the name field while it has the focus makes it send editingFinished. This flag
    // keeps renameForm() from acting on that in the middle of a reload.
    m_loading = true;
    const auto form = selectedForm();
    // A name being typed into the same form's field stays.
    if (!m_formNameTextField->hasFocus() || m_formNameTextField->property("formID").toString() != (form ? form->documentID() : QString()))
        m_formNameTextField->setText(form ? form->name() : QString());
    // Notes which form the text belongs to. When the selection moves to another form, the
    // identifiers differ and the text is replaced even if the field has the focus.
    m_formNameTextField->setProperty("formID", form ? form->documentID() : QString());
    m_formNameTextField->setEnabled(form != nullptr);
    const QImage icon = form ? QImage::fromData(form->icon(), "PNG") : QImage();
    m_iconButton->setIcon(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
    m_iconButton->setEnabled(form != nullptr);
    reloadCategories();
    reloadFieldPopups();
    m_loading = false;
}

// --- Sort, group and summary ---

void FormPropertiesTabViewController::sortFieldAction(int level)
{
    // Picking the field already stored does nothing, and the level is checked before it is used as
    // an index. Other parts of the program are told only after a successful save.
    const auto target = this->target();
    if (!target || level < 0 || level > GroupLevel || m_fields[level] == m_oldFields[level])
        return;
    target->setToOne(fieldKey(level), m_fields[level]);
    m_oldFields[level] = m_fields[level];
    if (saveFormNoNotification())
        postFieldUpdated();
}

void FormPropertiesTabViewController::directionAction(int level, int segment)
{
    const auto target = this->target();
    if (!target || level < 0 || level > GroupLevel)
        return;
    // m_selection needs no check here, since target() returns null without one. The number exists
    // only on searches, so for a plain form this step is skipped.
    if (const auto search = m_selection->selectedSearch())
        search->setPreviousSearchViewVersionNumber(QString());
    m_directions[level] = directionForSegment(segment);
    target->setValueForKey(directionKey(level), m_directions[level]);
    // After a click the button is already checked. This brings the control in line when the method
    // is called in another way.
    if (QButtonGroup* group = m_directionControls[level]; group && group->checkedId() != segment)
        if (QAbstractButton* button = group->button(segment == 0 ? 0 : 1)) {
            const QSignalBlocker block(group);
            button->setChecked(true);
        }
    // Unlike a change of field, a change of direction takes the full route: the form's list view
    // fields are cleared and the update is posted even if saving fails.
    saveForm();
}

void FormPropertiesTabViewController::calcFieldAction(const std::shared_ptr<QVField>& field)
{
    const auto target = this->target();
    if (!target)
        return;
    m_calcField = field;
    // A null field, from the "None" row, removes the summary field.
    target->setToOne(QStringLiteral("calcField"), field);
    if (saveFormNoNotification())
        postFieldUpdated();
}

void FormPropertiesTabViewController::calcTypeAction(const QString& calcType)
{
    const auto target = this->target();
    if (!target)
        return;
    m_calcType = calcType;
    target->setValueForKey(QStringLiteral("calcType"), calcType);
    if (saveFormNoNotification())
        postFieldUpdated();
}

// Surrounding spaces are dropped before comparing, so "  Books " on a form called "Books" is not a
// rename and saves nothing.
void FormPropertiesTabViewController::renameForm(const QString& name)
{
    const auto form = selectedForm();
    if (!form || m_loading)
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        // A form without a name cannot be told apart in the sidebar: keep the old one.
        m_formNameTextField->setText(form->name());
        return;
    }
    if (trimmed == form->name())
        return;
    form->setName(trimmed);
    saveForm();
}

// Saves the selected search first, if there is one, and the form only when that succeeded. A
// failure is shown to the user here, so callers need not report it; without a form it returns
// false silently. The update notification is left to the caller.
bool FormPropertiesTabViewController::saveFormNoNotification()
{
    const auto form = selectedForm();
    if (!form)
        return false;
    QVError error;
    bool ok = true;
    if (const auto search = m_selection ? m_selection->selectedSearch() : nullptr) {
        // Set before both saves, so the form is already marked when it is written.
        form->setRebuildingRecordsView(true);
        ok = search->save(&error);
    }
    if (ok)
        ok = form->save(&error);
    if (!ok)
        presentFailure(localized("The form could not be saved."), error.description());
    return ok;
}

bool FormPropertiesTabViewController::saveForm()
{
    const auto form = selectedForm();
    if (!form)
        return false;
    // The list view fields are cleared before saving, so the form is written without them. The
    // notification follows whatever the save returned, as the form in memory has changed either
    // way.
    form->clearListViewFields();
    const bool ok = saveFormNoNotification();
    postFieldUpdated();
    return ok;
}

// --- Category ---

void FormPropertiesTabViewController::selectCategoryAction(const std::shared_ptr<QVCategory>& chosen)
{
    // Moves the form in a fixed order: set the new category, note the old position, leave the old
    // lists, join the new ones, save, then notify.
    const auto form = selectedForm();
    const auto document = databaseDocument();
    if (!form || !chosen)
        return;
    const auto uncategorized = document ? document->uncategorized() : nullptr;
    // "Uncategorized" is the document's one pseudo category, stored on the form by its
    // identifier, as the document itself files forms without a category.
    const bool toUncategorized = QVBaseModel::isPseudoIdentifier(chosen->documentID());
    // The pseudo category picked from the popup is swapped for the document's own object, so that
    // the lists changed below are the ones the document uses.
    const auto category = toUncategorized && uncategorized ? uncategorized : chosen;
    form->setFormCategory(category);

    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool displayAll = defaults && defaults->boolForKey(kDisplayAllForms);
    auto previous = m_previousCategory;
    // A form with no category, or with a pseudo one, was listed under the document's uncategorized
    // object, so it is removed from there.
    if (!previous || QVBaseModel::isPseudoIdentifier(previous->documentID()))
        previous = uncategorized ? uncategorized : previous;
    qint64 index = qint64(qv::IndexSet::NotFound);
    if (previous) {
        // The position must be read before the form is removed. It comes from the list the sidebar
        // setting selects: all forms, or only those with entries. The third form gives 2; a form
        // not in the list leaves NotFound.
        const qsizetype found = (displayAll ? previous->forms() : previous->formsWithEntries()).indexOf(form);
        if (found >= 0)
            index = found;
        previous->removeForm(form);
        previous->removeFormsWithEntriesObject(form);
    }
    // A form the document only shows under Uncategorized leaves that list too.
    if (uncategorized && previous != uncategorized) {
        uncategorized->removeForm(form);
        uncategorized->removeFormsWithEntriesObject(form);
    }
    // Adding comes after all removals. When the target is the uncategorized object itself, the
    // step above has just taken the form out of it, and this puts it back.
    category->addForm(form);
    category->addFormsWithEntriesObject(form);
    QVError error;
    // A failed save is reported, but the lists in memory have already changed, so the notification
    // below is still sent.
    if (!form->save(&error))
        presentFailure(localized("The form could not be moved to the category."), error.description());
    QObject* window = m_window ? m_window.data() : nullptr;
    // Without a window of its own the tab sends in the name of the document's main window
    // controller. If that is missing too, nothing is posted.
    if (!window && document)
        window = static_cast<QObject*>(document->mainWindowController());
    if (window)
            qv::NotificationCenter::defaultCenter().post(
                MWN::categoryUpdated, window,
                {{QStringLiteral("addCategoryIfNecessary"), true}, {QStringLiteral("indexOfCurrentForm"), index}});
    // The next move starts from here, and picking this category again is recognised as no change.
    m_previousCategory = category;
}

// --- Telling ---

void FormPropertiesTabViewController::presentFailure(const QString& message, const QString& detail)
{
    // Before the view is loaded the warning is shown without a parent window.
    AlertPresenter::presentWarning(message, detail, isViewLoaded() ? view()->window() : nullptr);
}

void FormPropertiesTabViewController::postFieldUpdated()
{
    // The document is passed as the sender, so listeners can tell which document changed. Without
    // a document nothing is sent.
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(QVFieldUpdatedNotification, document.get());
}
