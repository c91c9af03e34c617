/*
 * Builds the pick-list editor and handles the lists themselves: choosing, adding, renaming and
 * deleting them, and setting their display mode and source field. loadView creates the widgets,
 * then viewDidLoad fills the fixed choices, connects the signals and calls reloadPickLists for the
 * first selection. A change of selection runs through pickListsSelectionDidChange, which hands the
 * list to the values model and refreshes the choosers and buttons. The rows of the lists table are
 * indexes into m_arrangedPickLists, so the two must be rebuilt together. While widgets are
 * refilled, m_reloadingLists and m_updatingChoosers keep handlers from taking the refill for a
 * user's edit.
 */
#include "formdesigner/lists/PickListsViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "formdesigner/lists/PickListValueListModel.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelNotifications.h"
#include "model/QVPickList.h"
#include "utilities/QVConstants.h"
#include "utilities/StringExtensions.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"

#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// The fixed width keeps the + and − buttons equal whatever the width of their signs; the tooltip
// carries the words.
QPushButton* pickListsSmallButton(const QString& title, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setToolTip(tip);
    button->setFixedWidth(32);
    return button;
}

} // namespace

PickListsViewController::PickListsViewController(QObject* parent)
    : ListEditorViewController(parent)
{
}

PickListsViewController::~PickListsViewController()
{
    // The views may already be gone with the window that held them.
    if (!isViewLoaded())
        return;
    // QObject would cut these connections by itself, but only after this class's members are gone.
    // Cutting them here keeps a selection change sent during teardown from reaching a
    // half-destroyed controller.
    m_pickListsTableView->disconnect(this);
    if (m_pickListValuesTableView->selectionModel())
        m_pickListValuesTableView->selectionModel()->disconnect(this);
}

// Only creates and arranges the widgets. Nothing is connected or filled here; viewDidLoad does
// that and needs the widgets made here and in buildValuesSide.
QWidget* PickListsViewController::loadView()
{
    QVBoxLayout* layout = makeTitledRoot(QStringLiteral("PickListsView"), qv::localized("Pick Lists"));
    QWidget* root = layout->parentWidget();

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    layout->addLayout(columns, 1);

    auto* listsSide = new QVBoxLayout;
    m_pickListsTableView = new QListWidget(root);
    m_pickListsTableView->setObjectName(QStringLiteral("PickListNames"));
    m_pickListsTableView->setMinimumWidth(170);
    // A single click only selects. These triggers work together with the editable flag that
    // reloadPickLists sets on each item; without that flag no name could be edited.
    m_pickListsTableView->setEditTriggers(QAbstractItemView::DoubleClicked |
                                          QAbstractItemView::EditKeyPressed);
    m_pickListsTableView->setAccessibleName(qv::localized("Pick Lists"));
    listsSide->addWidget(m_pickListsTableView, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->setSpacing(4);
    m_addPickListButton = pickListsSmallButton(QStringLiteral("+"), qv::localized("Add Pick List"), root);
    m_deletePickListButton =
        pickListsSmallButton(QStringLiteral("−"), qv::localized("Delete Pick List"), root);
    listButtons->addWidget(m_addPickListButton);
    listButtons->addWidget(m_deletePickListButton);
    listButtons->addStretch();
    listsSide->addLayout(listButtons);
    columns->addLayout(listsSide, 2);
    // The stretch factors 2 and 5 share out the width: of 700 pixels, about 200 go to the lists
    // and 500 to the values.
    columns->addWidget(buildValuesSide(root), 5);
    return root;
}

QWidget* PickListsViewController::buildValuesSide(QWidget* parent)
{
    auto* side = new QWidget(parent);
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_displayModePopUp = new QComboBox(side);
    form->addRow(qv::localized("Display as:"), m_displayModePopUp);
    auto* source = new QHBoxLayout;
    m_formPopUp = new QComboBox(side);
    m_fieldPopUp = new QComboBox(side);
    m_formPopUp->setAccessibleName(qv::localized("Form"));
    m_fieldPopUp->setAccessibleName(qv::localized("Field"));
    source->addWidget(m_formPopUp, 1);
    source->addWidget(m_fieldPopUp, 1);
    form->addRow(qv::localized("Values from:"), source);
    layout->addLayout(form);

    auto* searchRow = new QHBoxLayout;
    m_searchField = new QLineEdit(side);
    m_searchField->setPlaceholderText(qv::localized("Search"));
    m_searchField->setClearButtonEnabled(true);
    searchRow->addWidget(m_searchField, 1);
    searchRow->addWidget(new QLabel(qv::localized("Colour:"), side));
    m_colourWell = new CWColorWell(side);
    m_colourWell->setToolTip(qv::localized("Colour of the selected values"));
    searchRow->addWidget(m_colourWell);
    layout->addLayout(searchRow);

    m_pickListValuesTableView = new QVDraggingTableView(side);
    m_pickListValuesTableView->setObjectName(QStringLiteral("PickListValues"));
    // Owned by the controller, not by the table that shows it.
    m_valuesModel = new PickListValueListModel(this);
    // viewDidLoad connects to the table's selection model. Giving the table another model later
    // would replace that selection model and leave the connection behind on the old one.
    showDraggableRows(m_pickListValuesTableView, m_valuesModel, QAbstractItemView::ExtendedSelection,
                      QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    m_pickListValuesTableView->setWordWrap(true);
    // A header section must exist before its resize mode can be set, so this has to follow the
    // attaching of the model.
    m_pickListValuesTableView->horizontalHeader()->setSectionResizeMode(
        PickListValueListModel::ColourColumn, QHeaderView::Fixed);
    m_pickListValuesTableView->setColumnWidth(PickListValueListModel::ColourColumn, 24);
    m_pickListValuesTableView->setAccessibleName(qv::localized("Values"));
    layout->addWidget(m_pickListValuesTableView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_addPickListValueButton = pickListsSmallButton(QStringLiteral("+"), qv::localized("Add Value"), side);
    m_deletePickListValueButton =
        pickListsSmallButton(QStringLiteral("−"), qv::localized("Delete Selected Values"), side);
    m_addValuesButton = new QPushButton(qv::localized("Add Values…"), side);
    m_actionsButton = new QToolButton(side);
    // The doubled ampersand shows as one; a single one would be taken as a shortcut marker.
    m_actionsButton->setText(qv::localized("Sort && More"));
    // A click opens the menu at once, as the button has no action of its own. Disabling the button
    // therefore takes away all the menu's commands together.
    m_actionsButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_actionsButton);
    menu->addAction(qv::localized("Sort Ascending"), this, [this] { sortValuesAscending(); });
    menu->addAction(qv::localized("Sort Descending"), this, [this] { sortValuesDescending(); });
    menu->addSeparator();
    menu->addAction(qv::localized("Copy Selected Values"), this, [this] { copy(); });
    menu->addSeparator();
    menu->addAction(qv::localized("Delete All Values"), this, [this] { deleteAllValues(); });
    m_actionsButton->setMenu(menu);
    buttons->addWidget(m_addPickListValueButton);
    buttons->addWidget(m_deletePickListValueButton);
    buttons->addWidget(m_addValuesButton);
    buttons->addStretch();
    buttons->addWidget(m_actionsButton);
    layout->addLayout(buttons);
    return side;
}

// The order counts: the display modes are filled in and the signals connected before the closing
// reloadPickLists, which selects a mode and relies on the selection signals.
void PickListsViewController::viewDidLoad()
{
    m_pickListDisplayModes = QVConstants::pickListDisplayModes();
    m_colours = QVConstants::colourWellColours();
    for (const QVariant& mode : std::as_const(m_pickListDisplayModes)) {
        const QVariantMap entry = mode.toMap();
        // The name is what the user sees; the value is kept as item data, which
        // updateSourceChoosers searches for and setDisplayMode receives.
        m_displayModePopUp->addItem(entry.value(QStringLiteral("name")).toString(),
                                    entry.value(QStringLiteral("value")));
    }
    // As the delegate, this controller supplies the size of the colour grid and, through
    // colorAtColumn, its colours.
    m_colourWell->setDelegate(this);
    m_colourWell->setUseGestureRecognizer(true);

    connect(m_addPickListButton, &QPushButton::clicked, this, [this] { addPickList(); });
    connect(m_deletePickListButton, &QPushButton::clicked, this, [this] { deletePickList(); });
    connect(m_addPickListValueButton, &QPushButton::clicked, this, [this] { addPickListValue(); });
    connect(m_deletePickListValueButton, &QPushButton::clicked, this,
            [this] { deletePickListValue(); });
    connect(m_addValuesButton, &QPushButton::clicked, this, [this] { showAddValuesPopover(); });
    connect(m_searchField, &QLineEdit::textChanged, this, &PickListsViewController::filterValues);
    connect(m_colourWell, &CWColorWell::action, this, &PickListsViewController::colourWellAction);
    connect(m_pickListsTableView, &QListWidget::itemSelectionChanged, this,
            &PickListsViewController::pickListsSelectionDidChange);
    connect(m_pickListsTableView, &QListWidget::itemChanged, this,
            &PickListsViewController::pickListItemChanged);
    connect(m_pickListValuesTableView->selectionModel(), &QItemSelectionModel::selectionChanged,
            this, &PickListsViewController::valuesSelectionDidChange);
    connect(m_valuesModel, &PickListValueListModel::valueEdited, this,
            &PickListsViewController::valueEdited);
    connect(m_valuesModel, &PickListValueListModel::valuesMoved, this,
            &PickListsViewController::valuesMoved);
    // A reset rebuilds the rows, so their heights have to be fitted again.
    connect(m_valuesModel, &QAbstractItemModel::modelReset, this,
            &PickListsViewController::resizeValueRows);
    // Rows are measured only when in view, so scrolling has to bring the newly shown ones to
    // measureShownValueRows.
    connect(m_pickListValuesTableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PickListsViewController::measureShownValueRows);
    m_pickListValuesTableView->viewport()->installEventFilter(this);
    // QComboBox sends activated only for a choice by the user, so setting the index from code in
    // updateSourceChoosers does not come back here. The same holds for the two choosers below.
    connect(m_displayModePopUp, &QComboBox::activated, this, [this](int index) {
        setDisplayMode(m_displayModePopUp->itemData(index).toString());
    });
    connect(m_formPopUp, &QComboBox::activated, this, [this](int index) {
        // Entry 0 is "No Form", so forms sit one place later in the chooser: with three forms,
        // entry 3 gives m_forms[2], and entry 0 gives null.
        setSelectedForm(index > 0 && index <= m_forms.size() ? m_forms.at(index - 1) : nullptr);
    });
    connect(m_fieldPopUp, &QComboBox::activated, this, [this](int index) { setSelectedField(index); });

    // Delete and Copy while the values table has the focus.
    addDeleteShortcut(m_pickListValuesTableView, [this] {
        if (m_valuesModel->rowCount() > 0)
            deletePickListValue();
    });
    // Separate from the menu's copy command, so values can also be copied while the actions button
    // is disabled.
    auto* copyValues = new QAction(m_pickListValuesTableView);
    copyValues->setShortcut(QKeySequence::Copy);
    // Limits the shortcut to the table itself, so copying text in the search field or in a cell
    // being edited keeps its usual meaning.
    copyValues->setShortcutContext(Qt::WidgetShortcut);
    connect(copyValues, &QAction::triggered, this, [this] { copy(); });
    m_pickListValuesTableView->addAction(copyValues);

    if (const auto document = databaseDocument())
        if (document->pickLists().isEmpty())
            document->loadPickLists();
    reloadPickLists(nullptr);
}

// Looks the colour up under a key built from the position, column first: column 2, row 3 is
// "(2,3)". A position without an entry gives an invalid colour.
QColor PickListsViewController::colorAtColumn(CWColorWell*, unsigned column, unsigned row)
{
    return m_colours.value(QStringLiteral("(%1,%2)").arg(column).arg(row));
}

std::shared_ptr<QVPickList> PickListsViewController::selectedPickList() const
{
    if (!m_pickListsTableView)
        return nullptr;
    const int row = m_pickListsTableView->currentRow();
    const auto selected = m_pickListsTableView->selectedItems();
    // Qt can keep a current row while nothing is selected, so both are checked. The range check
    // covers moments when the table and m_arrangedPickLists differ in length.
    if (selected.isEmpty() || row < 0 || row >= m_arrangedPickLists.size())
        return nullptr;
    return m_arrangedPickLists.at(row);
}

// Rebuilds the lists table from the document and selects `select`, found by identity and not by
// name. If it is null or not among the lists, the first row is selected.
void PickListsViewController::reloadPickLists(const std::shared_ptr<QVPickList>& select)
{
    const auto document = databaseDocument();
    m_arrangedPickLists = document ? document->pickLists() : QList<std::shared_ptr<QVPickList>>();
    // Sorts the controller's own copy, so the document's order stays as it is. The stable sort
    // keeps lists with equal names in document order.
    std::stable_sort(m_arrangedPickLists.begin(), m_arrangedPickLists.end(),
                     [](const auto& a, const auto& b) {
                         return StringExtensions::localizedStandardCompare(a->name(), b->name()) < 0;
                     });
    // Clearing the table and setting item flags send selection and item signals; the flag makes
    // both handlers ignore them while the table is half filled.
    m_reloadingLists = true;
    m_pickListsTableView->clear();
    int selectRow = -1;
    for (int i = 0; i < m_arrangedPickLists.size(); ++i) {
        auto* item = new QListWidgetItem(m_arrangedPickLists.at(i)->name(), m_pickListsTableView);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (select && m_arrangedPickLists.at(i) == select)
            selectRow = i;
    }
    if (selectRow < 0 && !m_arrangedPickLists.isEmpty())
        selectRow = 0;
    // Lowered before the row is selected, so that the selection signal is handled again.
    m_reloadingLists = false;
    if (selectRow >= 0) {
        m_pickListsTableView->setCurrentRow(selectRow, QItemSelectionModel::ClearAndSelect);
        m_pickListsTableView->scrollToItem(m_pickListsTableView->item(selectRow));
    }
    // Called directly as well, since an empty table sends no selection change, and the values side
    // must still be cleared of the previous list.
    pickListsSelectionDidChange();
}

void PickListsViewController::setSelectedPickList(const std::shared_ptr<QVPickList>& list)
{
    if (!list || !isViewLoaded())
        return;
    const int row = int(m_arrangedPickLists.indexOf(list));
    // A list not yet in the table may have been added to the document since the last reload, so
    // the table is rebuilt. If the document does not have it either, the reload falls back to the
    // first row.
    if (row < 0) {
        reloadPickLists(list);
        return;
    }
    m_pickListsTableView->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_pickListsTableView->scrollToItem(m_pickListsTableView->item(row));
}

// Brings the right-hand side in line with the selected list, or with none. updateSourceChoosers
// must come before valuesSelectionDidChange, which reads the enabled state of the actions button
// to set the delete button.
void PickListsViewController::pickListsSelectionDidChange()
{
    if (m_reloadingLists)
        return;
    const auto list = selectedPickList();
    m_deletePickListButton->setEnabled(bool(list));
    m_valuesModel->setPickList(list);
    // A neutral start for the well; valuesSelectionDidChange replaces it if exactly one value is
    // selected.
    setColourWellColour(Qt::white);
    updateSourceChoosers();
    valuesSelectionDidChange();
}

// Refills the form and field choosers from the document and the selected list, then enables
// editing to match. It only reads the list, so it can be run again after any change of source.
void PickListsViewController::updateSourceChoosers()
{
    const auto list = selectedPickList();
    const auto document = databaseDocument();
    m_updatingChoosers = true;
    m_displayModePopUp->setEnabled(bool(list));
    if (list) {
        const int mode = m_displayModePopUp->findData(list->displayAs());
        // A mode missing from the chooser shows as the first entry, while the list keeps its own
        // mode.
        m_displayModePopUp->setCurrentIndex(mode < 0 ? 0 : mode);
    }
    m_forms = document ? document->forms() : QList<std::shared_ptr<QVForm>>();
    m_formPopUp->clear();
    m_formPopUp->addItem(qv::localized("No Form"));
    for (const auto& form : std::as_const(m_forms))
        m_formPopUp->addItem(form->name());
    const auto form = list ? list->form() : nullptr;
    // The added 1 skips "No Form": the form at index 2 is entry 3. A form the document does not
    // have gives -1 + 1 = 0, which is "No Form" again. The field chooser below works the same way.
    m_formPopUp->setCurrentIndex(form ? int(m_forms.indexOf(form)) + 1 : 0);
    m_formPopUp->setEnabled(bool(list));
    m_fieldPopUp->clear();
    m_fieldPopUp->addItem(qv::localized("No Field"));
    if (list && form) {
        const auto fields = list->formFields();
        for (const auto& field : fields)
            m_fieldPopUp->addItem(field->name());
        const auto field = list->field();
        m_fieldPopUp->setCurrentIndex(field ? int(fields.indexOf(field)) + 1 : 0);
    }
    m_fieldPopUp->setEnabled(bool(list && form));
    // Values read from a field are not edited here.
    const bool editable = list && !(list->valuesFetchedFromField() && list->field());
    m_addPickListValueButton->setEnabled(editable);
    m_addValuesButton->setEnabled(editable);
    m_actionsButton->setEnabled(editable);
    m_pickListValuesTableView->setDragEnabled(editable);
    // The editable set repeats the triggers given in buildValuesSide; a change to one needs the
    // same change in the other.
    m_pickListValuesTableView->setEditTriggers(
        editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed
                 : QAbstractItemView::NoEditTriggers);
    m_updatingChoosers = false;
}

void PickListsViewController::addPickList()
{
    auto list = newEntry<QVPickList>(QStringLiteral("QVPickList"), qv::localized("The pick list could not be made."));
    if (!list)
        return;
    // Index 0 is the place in the document only; in the table the list appears where its name
    // sorts.
    databaseDocument()->insertObjectInPickListsAtIndex(list, 0);
    // Written at once, so a quit before the name is edited keeps the list.
    saveList(list);
    reloadPickLists(list);
    if (auto* item = m_pickListsTableView->currentItem())
        m_pickListsTableView->editItem(item);
}

void PickListsViewController::deletePickList()
{
    const auto list = selectedPickList();
    if (!list)
        return;
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Delete Pick List?");
    request.informativeText = qv::localized(
        "Are you sure you wish to delete the selected Pick List? Deleting a Pick List will not "
        "change any records in your forms. This cannot be undone.");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    if (isViewLoaded())
        request.sheetParent = view()->window();
    // The alert may be answered after this controller is gone, hence the guarded pointer. The
    // captured `list` keeps the pick list itself alive until then, and fixes which one is deleted
    // even if the selection changes meanwhile.
    QPointer<PickListsViewController> self(this);
    AlertPresenter::shared()->present(request, [self, list](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        const auto document = self->databaseDocument();
        QVError error;
        // The stored list goes first, and only if that succeeds is it taken out of the document,
        // so a failure leaves both as they were.
        if (!list->deleteFromDatabase(&error)) {
            // The list is still stored: it stays in the editor.
            self->presentFailure(qv::localized("The pick list could not be deleted."),
                                 error.description());
            return;
        }
        if (document) {
            // Looked up now and not before the alert, as the document's lists may have changed
            // while it was open.
            const qsizetype index = document->pickLists().indexOf(list);
            if (index >= 0)
                document->removeObjectFromPickListsAtIndex(index);
        }
        self->reloadPickLists(nullptr);
        self->announce();
    });
}

void PickListsViewController::pickListItemChanged(QListWidgetItem* item)
{
    // The new name goes to the selected list, so a change to an item other than the current one
    // must not pass.
    if (m_reloadingLists || !item || item != m_pickListsTableView->currentItem())
        return;
    const auto list = selectedPickList();
    // itemChanged is also sent for changes other than the text; comparing names lets only a real
    // rename through.
    if (list && item->text() != list->name())
        renamePickList(item->text());
}

void PickListsViewController::renamePickList(const QString& name)
{
    const auto list = selectedPickList();
    if (!list)
        return;
    list->setName(name);
    // Re-sorted on the next turn: the list widget is still inside the edit that changed it.
    QPointer<PickListsViewController> self(this);
    qv::DispatchQueue::main().async([self, list] {
        if (self)
            self->reloadPickLists(list);
    });
    // Runs in the present turn, so the new name is saved before the queued reload sorts the table
    // by it.
    saveList(list);
}

void PickListsViewController::setDisplayMode(const QString& mode)
{
    const auto list = selectedPickList();
    // Choosing the mode already in use neither saves nor announces anything.
    if (!list || m_updatingChoosers || list->displayAs() == mode)
        return;
    list->setDisplayAs(mode);
    saveList(list);
}

// Null stands for "No Form". After the save the choosers are refilled, because the fields on offer
// depend on the form, and the model is reloaded to drop values shown from the old source.
void PickListsViewController::setSelectedForm(const std::shared_ptr<QVForm>& form)
{
    const auto list = selectedPickList();
    if (!list || m_updatingChoosers)
        return;
    if (form)
        list->setSelectedForm(form);
    else
        list->setForm(nullptr);
    // A field of the newly chosen form is chosen afresh.
    list->setField(nullptr);
    list->setFieldValues({});
    saveList(list);
    updateSourceChoosers();
    m_valuesModel->reload();
}

void PickListsViewController::setSelectedField(int fieldIndex)
{
    const auto list = selectedPickList();
    if (!list || m_updatingChoosers)
        return;
    const auto fields = list->formFields();
    // Entry 0 is "No Field" and fields start at entry 1, so entry 2 gives fields[1]. An index past
    // the end counts as no field.
    const auto field = fieldIndex > 0 && fieldIndex <= fields.size() ? fields.at(fieldIndex - 1) : nullptr;
    list->setField(field);
    // The setting follows the choice: a field turns fetching on, and "No Field" turns it off,
    // which makes the list's own values editable again in updateSourceChoosers.
    list->setValuesFetchedFromField(bool(field));
    // Values held from the earlier field are dropped before saving, so they are not written as
    // belonging to the new one.
    list->setFieldValues({});
    list->resetMutableValues();
    saveList(list);
    updateSourceChoosers();
    m_valuesModel->reload();
}

// The result tells whether the list was written, not whether the change was announced. A null list
// returns false with no alert and no announcement, so callers may pass the model's list unchecked.
bool PickListsViewController::saveList(const std::shared_ptr<QVPickList>& list, bool announceAnyway)
{
    if (!list)
        return false;
    const bool saved = saveChanges(*list, qv::localized("The pick list could not be saved."));
    if (saved || announceAnyway)
        announce();
    return saved;
}

bool PickListsViewController::saveAll()
{
    return saveAllModels(qv::localized("The pick lists could not be saved."));
}

// Does nothing without a document, so callers need not check for one.
void PickListsViewController::announce()
{
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(QVFieldUpdatedNotification, document.get());
}

// Announces whatever saveAll returns, so observers are told on closing even if nothing could be
// written.
void PickListsViewController::windowClosing()
{
    saveAll();
    announce();
}
