/*
 * Shows the rows of a table or link field of one record in an editable grid with a button bar
 * below it. The grid holds no data of its own: it asks the controller, which answers from
 * m_records for rows and m_fields for columns, and its events come back through a small delegate
 * object. setRecord sets the record and its columns, refreshRecords fetches the rows, and both end
 * in reloadGrid, which clears the footer caches and tells the host when the number of rows
 * changes. The controller must be owned by a shared pointer before its view loads, because the
 * grid and the observers are given weak pointers to it.
 */
#include "recordeditor/subgrid/TableFieldViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGButtonCell.h"
#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"
#include "base/DocumentWindow.h"
#include "base/MainWindowNotifications.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVJoinView.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/subgrid/TableFieldViewLogic.h"
#include "recordlist/ListGrid.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "widgets/FilteredObject.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// Passes the grid's events to the controller without keeping it alive. Once the controller is
// gone, notices are dropped, editing is refused and no undo stack is offered.
class TableFieldViewController::GridDelegate : public SGTableGridDelegate
{
public:
    explicit GridDelegate(std::weak_ptr<TableFieldViewController> owner) : m_owner(std::move(owner)) {}

    Operations implementedOperations() const override
    {
        // These flags declare which delegate calls are answered here. They match the overrides
        // below one for one, and the two have to be kept in step.
        return DidChangeRowSelection | DidChangeColumnSelection | DidDoubleClickRow |
               DidSortColumn | DidResizeColumn | ShouldEdit | AccessoryButtonClicked | CopyCells |
               PasteCells | UndoManager | UndoStepGone;
    }
    void undoStepGone(SGTableGrid*, const QString&, bool redo) override
    {
        if (const auto owner = m_owner.lock())
            ListGrid::reportUndoStepGone(owner->windowForAlerts(), redo);
    }
    bool shouldEditColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override
    {
        const auto owner = m_owner.lock();
        return owner && owner->shouldEditColumn(grid, column, row);
    }
    void accessoryButtonClicked(SGTableGrid* grid, qsizetype column, qsizetype row) override
    {
        if (const auto owner = m_owner.lock())
            owner->accessoryButtonClicked(grid, column, row);
    }
    void copyCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns, const qv::IndexSet& rows) override
    {
        if (const auto owner = m_owner.lock())
            owner->copyCellsAtColumns(grid, columns, rows);
    }
    void pasteCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns, const qv::IndexSet& rows) override
    {
        if (const auto owner = m_owner.lock())
            owner->pasteCellsAtColumns(grid, columns, rows);
    }
    QUndoStack* undoManagerForTableGrid(SGTableGrid* grid) override
    {
        const auto owner = m_owner.lock();
        return owner ? owner->undoManagerForTableGrid(grid) : nullptr;
    }
    void tableGridDidChangeRowSelection(const qv::Notification&) override
    {
        if (const auto owner = m_owner.lock())
            owner->tableGridDidChangeSelection();
    }
    // Row and column changes share one handler, since the cached completions and the state of the
    // buttons both depend on the selection.
    void tableGridDidChangeColumnSelection(const qv::Notification&) override
    {
        if (const auto owner = m_owner.lock())
            owner->tableGridDidChangeSelection();
    }
    void didDoubleClickRow(SGTableGrid* grid, qsizetype row) override
    {
        if (const auto owner = m_owner.lock())
            owner->didDoubleClickRow(grid, row);
    }
    void didSortColumn(SGTableGrid* grid, qsizetype column) override
    {
        if (const auto owner = m_owner.lock())
            owner->didSortColumn(grid, column);
    }
    void tableGridDidResizeColumn(const qv::Notification& notification) override
    {
        if (const auto owner = m_owner.lock())
            owner->tableGridDidResizeColumn(notification);
    }

private:
    std::weak_ptr<TableFieldViewController> m_owner;
};

namespace {

// The header's sort indicator: the bundle's image, else a small grey triangle (none for a
// column that is not a sort key).
QImage tableFieldSortImage(const QString& name, SGSortDirection direction)
{
    QImage image = qv::Bundle::imageNamed(name);
    if (!image.isNull())
        return image;
    image = QImage(9, 9, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size and a format starts with undefined pixels, so it has to be cleared
    // before it is painted on or returned.
    image.fill(Qt::transparent);
    // An unsorted column gets a clear image of the same 9 by 9 size as the triangles, not a null
    // one.
    if (direction == SGSortDirection::Undetermined)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (direction == SGSortDirection::Ascending) {
        // Vertical positions grow downwards in Qt: with the base at 7 and the tip at 2 the
        // triangle points up. The descending one swaps the two and points down.
        path.moveTo(1, 7);
        path.lineTo(8, 7);
        path.lineTo(4.5, 2);
    } else {
        path.moveTo(1, 2);
        path.lineTo(8, 2);
        path.lineTo(4.5, 7);
    }
    path.closeSubpath();
    painter.fillPath(path, QColor(110, 110, 110));
    return image;
}

QToolButton* tableFieldBarButton(QWidget* parent, const QString& name, const QString& glyph,
                                 const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, so using the bar does not pull it out of the
    // grid.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TableFieldViewController::TableFieldViewController(QObject* parent) : QVBaseViewController(parent) {}

QTableView* TableFieldViewController::parentTableView() const
{
    return m_parentTableView;
}

void TableFieldViewController::setParentTableView(QTableView* table)
{
    m_parentTableView = table;
}

TableFieldViewController::~TableFieldViewController()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // The observers go first, so that no notification reaches a controller that is being taken
    // apart.
    center.removeObserver(m_printObserver);
    center.removeObserver(m_dateObserver);
    if (m_grid) {
        // The grid is cut off from its data source and delegate before its view is deleted, so
        // that it has nobody to ask while it is torn down.
        m_grid->setDataSource({});
        m_grid->setDelegate({});
    }
    // The view may sit in a cell the host still holds; it goes with its controller.
    if (isViewLoaded()) {
        // A view that was not loaded leaves nothing to delete. One that was is taken out of its
        // parent first, so the host's cell does not hold it as a child when it goes.
        QWidget* own = view();
        own->setParent(nullptr);
        delete own;
    }
}

std::shared_ptr<SGTableGridDelegate> TableFieldViewController::gridDelegate() const
{
    return m_gridDelegate;
}

// Builds the container and the button bar; the grid itself is put into the container by
// viewDidLoad. The buttons are all created here, and which of them show is settled later by
// applyButtonsForField.
QWidget* TableFieldViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("TableFieldView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_tableGridContainerView = new QWidget(view);
    m_tableGridContainerView->setObjectName(QStringLiteral("tableGridContainerView"));
    // The stretch of 1 gives spare height to the grid, while the bar keeps its own.
    layout->addWidget(m_tableGridContainerView, 1);

    auto* bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("tableFieldButtonBar"));
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    m_addRecordButton = tableFieldBarButton(bar, QStringLiteral("addRecordButton"), QStringLiteral("+"),
                                            qv::localized("Add a row"));
    m_deleteButton = tableFieldBarButton(bar, QStringLiteral("deleteButton"), QStringLiteral("\u2212"),
                                         qv::localized("Delete the selected rows"));
    m_addLinkedRecordButton =
        tableFieldBarButton(bar, QStringLiteral("addLinkedRecordButton"), QStringLiteral("\u2295"),
                            qv::localized("Add a linked record"));
    m_selectRecordsButton =
        tableFieldBarButton(bar, QStringLiteral("selectRecordsButton"), QStringLiteral("\u2026"),
                            qv::localized("Choose records"));
    m_viewLinkedFormButton =
        tableFieldBarButton(bar, QStringLiteral("viewLinkedFormButton"), QStringLiteral("\u2192"),
                            qv::localized("Open the linked record"));
    m_selectFieldsButton =
        tableFieldBarButton(bar, QStringLiteral("selectFieldsButton"), QStringLiteral("\u2630"),
                            qv::localized("Choose the columns"));
    m_summaryRowButton = tableFieldBarButton(bar, QStringLiteral("summaryRowButton"),
                                             QStringLiteral("\u03A3"), qv::localized("Show or hide the totals row"));
    m_summaryRowButton->setCheckable(true);
    for (QAbstractButton* button :
         {m_addRecordButton.data(), m_deleteButton.data(), m_addLinkedRecordButton.data(),
          m_selectRecordsButton.data(), m_viewLinkedFormButton.data(), m_selectFieldsButton.data()})
        buttons->addWidget(button);
    // The stretch keeps the row actions at the left and pushes the totals button to the right
    // edge.
    buttons->addStretch(1);
    buttons->addWidget(m_summaryRowButton);
    layout->addWidget(bar);
    // Passing this as the context ends these connections with the controller, even if a button
    // should outlive it. The lambdas also drop the results of methods such as addRecord, which a
    // click has no use for.
    QObject::connect(m_summaryRowButton, &QAbstractButton::clicked, this, [this] { toggleFooter(); });
    QObject::connect(m_addRecordButton, &QAbstractButton::clicked, this, [this] { addRecord(); });
    QObject::connect(m_deleteButton, &QAbstractButton::clicked, this, [this] { deleteRecord(); });
    QObject::connect(m_addLinkedRecordButton, &QAbstractButton::clicked, this, [this] { addLinkedRecord(); });
    QObject::connect(m_viewLinkedFormButton, &QAbstractButton::clicked, this, [this] { viewLinkedRecord(); });
    QObject::connect(m_selectRecordsButton, &QAbstractButton::clicked, this,
                     [this] { selectLinkedRecords(m_selectRecordsButton); });
    QObject::connect(m_selectFieldsButton, &QAbstractButton::clicked, this,
                     [this] { showFieldsPopoverFromButton(m_selectFieldsButton); });
    return view;
}

// What is set up here follows the document and the field as they are at this moment: the footer's
// state, the visible buttons and the senders observed. Both should therefore be in place before
// the view is loaded.
void TableFieldViewController::viewDidLoad()
{
    m_columnCells.pickLists.clear();
    m_columnCells.makeKindCells();
    const ListGrid::FooterCells footerCells = ListGrid::makeFooterCells();
    m_footerTextCell = footerCells.text;
    m_footerNumberCell = footerCells.number;
    m_footerPopupCell = footerCells.popup;

    m_grid = new SGTableGrid(m_tableGridContainerView);
    m_grid->setObjectName(QStringLiteral("theTableGrid"));
    auto* pin = new QVBoxLayout(m_tableGridContainerView);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(m_grid);
    // weak_from_this gives an empty pointer unless a shared pointer already owns the controller,
    // which is why this is done here and not in the constructor. With an empty one the grid would
    // find no data source and its events would go nowhere.
    m_gridDelegate = std::make_shared<GridDelegate>(weak_from_this());
    m_grid->setDataSource(weak_from_this());
    m_grid->setDelegate(m_gridDelegate);
    m_grid->setIncludeGroupSummaryRows(false);
    m_grid->setIsEditable(m_isEditable);
    // Lets eventFilter see the grid's key presses before the grid does.
    m_grid->installEventFilter(this);

    // The footer row starts as this field's setting says; unset is hidden.
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool footer = defaults && defaults->boolForKey(footerSettingKey());
    // The button being checked means that the footer is shown, hence the opposite value on the
    // next line. setChecked does not emit clicked, so setting the start state does not run
    // toggleFooter.
    m_summaryRowButton->setChecked(footer);
    m_grid->setFooterHidden(!footer);

    m_grid->setSortAscendingImage(
        tableFieldSortImage(QStringLiteral("sort-asc"), SGSortDirection::Ascending),
        tableFieldSortImage(QStringLiteral("sort-desc"), SGSortDirection::Descending),
        tableFieldSortImage(QStringLiteral("sort-none"), SGSortDirection::Undetermined));
    applyButtonsForField();

    auto& center = qv::NotificationCenter::defaultCenter();
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    const QObject* window = document ? static_cast<const QObject*>(document->mainWindowController()) : nullptr;
    // The returned token is kept so that the destructor can remove the observer. The callback
    // holds the controller weakly and does not prolong its life.
    m_printObserver = center.addObserver(this, QVMainWindowNotifications::willPrintRecord, window,
                                         [weak](const qv::Notification&) {
                                             if (const auto self = weak.lock())
                                                 self->updateFieldPrintProperties();
                                         });
    // Watches the field held when the view loads. A changed date can alter what cells and footers
    // show, so the grid is reloaded, without fetching the rows again.
    if (m_field)
        m_dateObserver = center.addObserver(this, QStringLiteral("QVDateValueUpdatedNotification"),
                                            m_field.get(), [weak](const qv::Notification&) {
                                                if (const auto self = weak.lock())
                                                    self->reloadGrid();
                                            });
    reloadGrid();
}

// Decides which buttons are visible for the kind of field; whether they are enabled is left to
// updateButtons.
void TableFieldViewController::applyButtonsForField()
{
    // The totals button is the last one loadView makes, so once it exists the others do too and
    // can be used below without a test.
    if (!m_field || !m_summaryRowButton)
        return;
    if (m_field->fieldType() == u"table") {
        m_selectFieldsButton->hide();
        m_selectRecordsButton->hide();
        m_viewLinkedFormButton->hide();
        m_addLinkedRecordButton->hide();
        // A table offers the choice of records when it has a form to copy them from; otherwise the
        // button stays hidden.
        if (m_field->toOne(QStringLiteral("selectRecordsFromForm")))
            m_selectRecordsButton->show();
    } else {
        m_viewLinkedFormButton->show();
        m_selectFieldsButton->show();
        m_addLinkedRecordButton->show();
        // Joined rows follow from equal values, so there is no link for the user to choose.
        m_selectRecordsButton->setVisible(m_field->linkToFormType() != u"join");
    }
}

// May be called before the view is loaded: the value is stored, and viewDidLoad hands it to the
// grid.
void TableFieldViewController::setIsEditable(bool editable)
{
    m_isEditable = editable;
    if (!isViewLoaded() || !m_grid)
        return;
    m_grid->setIsEditable(editable);
    // The totals row can be shown or hidden in a record that is not editable, as this alters the
    // display and not the record.
    m_summaryRowButton->setEnabled(true);
    updateButtons();
}

void TableFieldViewController::updateButtons()
{
    if (!m_addRecordButton)
        return;
    // Deleting needs both an editable grid and a selected row. Opening the linked record needs the
    // selected row alone, so it also works when the grid is read-only.
    const bool rowSelected = m_grid && !m_grid->selectedRowIndexes().isEmpty();
    m_addRecordButton->setEnabled(m_isEditable);
    m_deleteButton->setEnabled(m_isEditable && rowSelected);
    m_addLinkedRecordButton->setEnabled(m_isEditable);
    m_selectRecordsButton->setEnabled(m_isEditable);
    m_viewLinkedFormButton->setEnabled(rowSelected);
    // A table's sub-fields are edited by the form designer's inspector; until it is installed
    // the button says so.
    const bool table = m_field && m_field->fieldType() == u"table";
    const bool columnsAvailable = !table || hasTableFieldInspector();
    m_selectFieldsButton->setEnabled(m_isEditable && columnsAvailable);
    m_selectFieldsButton->setToolTip(columnsAvailable ? qv::localized("Choose the columns")
                                                      : qv::localized("Choose the columns") + QLatin1Char(' ') +
                                                            qv::localized("Not available yet."));
}

bool TableFieldViewController::eventFilter(QObject* watched, QEvent* event)
{
    // End of line on a link's row opens its record.
    if (qv::isFilteredObject(watched, m_grid) && event->type() == QEvent::KeyPress && m_field &&
        m_field->fieldType() != u"table" &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::MoveToEndOfLine)) {
        // Returning true ends the event here, so the grid does not move its current cell as well.
        // Rows of a table field have no linked record to open, and for them the key keeps its
        // usual effect.
        viewLinkedRecord();
        return true;
    }
    return QVBaseViewController::eventFilter(watched, event);
}

// Takes the record and rebuilds the columns, but leaves m_records alone. Until refreshRecords
// runs, the grid still lists the rows it had, so a caller changing to another record needs both
// calls.
void TableFieldViewController::setRecord(const std::shared_ptr<QVFormEntry>& record)
{
    m_record = record;
    m_fields = columnsForField(m_field);
    recomputeHasRecords();
    // The completions were gathered for a column of the old set, and m_fields has just been
    // replaced.
    m_cachedAutoCompleteValuesForField.reset();
    reloadGrid();
}

void TableFieldViewController::recomputeHasRecords()
{
    m_hasRecords = !m_records.isEmpty();
}

// The place of a field in the returned list is its column number in the grid. Hidden sub-fields of
// a table are left out here, so numbers from the table's full list must not be used as grid
// columns.
QList<std::shared_ptr<QVField>> TableFieldViewController::columnsForField(const std::shared_ptr<QVField>& field)
{
    QList<std::shared_ptr<QVField>> columns;
    if (!field)
        return columns;
    if (field->fieldType() == u"table") {
        if (const auto sub = field->sortedTableFields())
            for (const auto& column : *sub)
                if (column && !column->hideField())
                    columns.append(column);
        return columns;
    }
    if (const auto form = field->linkToForm())
        columns = form->fieldsForList(field->documentID(), false, false);
    return columns;
}

QList<std::shared_ptr<QVFormEntry>> TableFieldViewController::recordsForField(
    const std::shared_ptr<QVField>& field, const std::shared_ptr<QVFormEntry>& record)
{
    // Tries the kinds in a fixed order: table rows, a join set on the field itself, a join set on
    // the field it reverses, and last the stored links. The joins have to come before the links,
    // since a joined field can have the same field type as a linked one but has no links to read.
    QList<std::shared_ptr<QVFormEntry>> rows;
    if (!field || !record)
        return rows;
    const QString type = field->fieldType();
    if (type == u"table")
        return field->recordsForRecord(record);
    const auto relatedField = [](const std::shared_ptr<QVField>& owner, const char* key) {
        return owner ? std::dynamic_pointer_cast<QVField>(owner->toOne(QString::fromLatin1(key)))
                     : nullptr;
    };
    // Reads the value of one field in the shown record and fetches the linked form's records that
    // hold the same value in the other. A missing field, form or value gives an empty list.
    const auto joined = [&](const std::shared_ptr<QVField>& from, const std::shared_ptr<QVField>& to) {
        const auto form = field->linkToForm();
        if (!from || !to || !form)
            return rows;
        const QVariant value = record->valueForField(from);
        // No join value: nothing is joined (never the rows of an earlier record).
        if (!value.isValid() || value.isNull())
            return rows;
        return QVJoinView::recordsForJoinValue(form, value, *to);
    };
    if (field->linkToFormType() == u"join")
        return joined(relatedField(field, "joinFromField"), relatedField(field, "joinToField"));
    const auto reverse = type == u"from_form" ? field->linkToField() : nullptr;
    // Seen from the other end the two fields change places. If a customer's number 42 is joined to
    // an invoice's customer field, the customer's grid looks for invoices holding 42; the
    // invoice's grid reads its own 42 and looks for customers with that number.
    if (reverse && reverse->linkToFormType() == u"join")
        return joined(relatedField(reverse, "joinToField"), relatedField(reverse, "joinFromField"));
    if (type != u"form" && type != u"from_form")
        return rows;
    // Drops the list the record remembers for this field, so that the next call reads the links
    // anew and picks up those added or removed since.
    record->removeLinkedRecordsForFieldID(field->documentID());
    if (const auto linked = record->linkedRecordsForField(field))
        rows = *linked;
    return rows;
}

// The full refresh, used after links or stored rows have changed. It replaces the whole list, so
// row numbers and record pointers taken before it may no longer match.
void TableFieldViewController::refreshRecords()
{
    m_records = recordsForField(m_field, m_record);
    recomputeHasRecords();
    reloadGrid();
}

void TableFieldViewController::refreshTableView()
{
    if (m_layoutItem && !m_layoutItem->valueFontStyle().isEmpty()) {
        const double size = m_layoutItem->valueFontSize();
        QFont font(m_layoutItem->valueFontStyle());
        // An exact match fails when the named font is not installed. The system font at normal
        // weight then stands in, rather than whatever substitute Qt would pick.
        if (!QFontInfo(font).exactMatch()) {
            font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            font.setWeight(QFont::Normal);
        }
        // Applied after the fallback, so the chosen size holds for either font. Qt accepts point
        // sizes above zero only; a stored size of 0 leaves the font's own.
        if (size > 0)
            font.setPointSizeF(size);
        m_valueFont = font;
        if (m_grid)
            m_grid->setDefaultCellFont(font);
    }
    reloadGrid();
}

void TableFieldViewController::reloadGrid()
{
    // The footer texts are computed from the rows and kept, so they are dropped before reloadData;
    // otherwise the reloaded grid could be given totals of the old rows.
    m_footerTextCache.clear();
    m_footerEntriesCache.clear();
    if (m_grid)
        m_grid->reloadData();
    if (m_records.size() != m_lastRowCount) {
        // A negative last count marks the first load, which is not announced. Going from -1 to 4
        // rows is silent and from 4 to 5 tells the host; replacing five rows by five others is
        // silent too, and callers use tellHostRowsChanged for that.
        const bool first = m_lastRowCount < 0;
        // Stored before the callback runs, so that a host which reloads the grid in answer finds
        // equal counts and does not set off another round.
        m_lastRowCount = m_records.size();
        if (!first && m_rowsChanged)
            m_rowsChanged();
    }
}

// A table's sort belongs to the field itself, a link's to the linked form. The result is null
// without a field, or when the link has no form.
std::shared_ptr<docstore::Model> TableFieldViewController::sortOwner() const
{
    if (!m_field)
        return nullptr;
    if (m_field->fieldType() == u"table")
        return m_field;
    return m_field->linkToForm();
}

QWidget* TableFieldViewController::windowForAlerts() const
{
    // Prefers the document's main window, and falls back on the window holding the grid. Null is
    // possible before the view is loaded, so callers must be ready for an alert without a parent.
    if (const auto document = databaseDocument())
        if (auto* controller = document->mainWindowController())
            if (QWidget* window = controller->window())
                return window;
    if (m_grid)
        return m_grid->window();
    return nullptr;
}

bool TableFieldViewController::saveReportingFailure(const std::shared_ptr<docstore::Model>& model)
{
    return saveReportingFailure(model, windowForAlerts());
}

// True means that the model was stored. False covers both a refused save, which is undone in
// memory and shown to the user, and a null model, which is passed over without an alert.
bool TableFieldViewController::saveReportingFailure(const std::shared_ptr<docstore::Model>& model,
                                                    QWidget* sheetParent)
{
    if (!model)
        return false;
    QVError error;
    if (model->save(&error))
        return true;
    // Memory must not keep a change the store refused: the user would see it until the next
    // launch and then lose it.
    model->discardChanges();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("The change could not be saved.");
    request.informativeText = error.description();
    request.sheetParent = sheetParent;
    AlertPresenter::shared()->present(request, {});
    return false;
}

// --- Counts and rows ---

SGTableGridDataSource::Operations TableFieldViewController::implementedOperations() const
{
    return RequiredOperations | HeaderStringForColumn | Cell | Formatter | AvailableObjectValues |
           IsGroupRow | FooterCell | FooterValue | SetFooterValue | SortDirection | SetWidth |
           TagColour | BackgroundColour | AutocompleteValues | AddRows | SetObjectValue |
           AccessoryButtonImage | UndoIdentity;
}

qsizetype TableFieldViewController::numberOfRowsInTableGrid(SGTableGrid*)
{
    // Grid row n is m_records[n], and grid column n is m_fields[n]. Code that changes either list
    // has to call reloadGrid afterwards, or the grid goes on with the old counts.
    return m_records.size();
}

qsizetype TableFieldViewController::numberOfColumnsInTableGrid(SGTableGrid*)
{
    return m_fields.size();
}

std::shared_ptr<QVField> TableFieldViewController::columnField(qsizetype column) const
{
    // A column outside the list gives null instead of a bad access: with three columns, 0 to 2 are
    // valid, and -1 or 3 give null. Callers test the result, as headerStringForColumn does.
    if (column < 0 || column >= m_fields.size())
        return nullptr;
    return m_fields[column];
}

std::shared_ptr<QVFormEntry> TableFieldViewController::recordAtRow(qsizetype row) const
{
    // The grid's selection can lag behind the list for a moment, so a row may be out of range. The
    // delete and unlink methods skip the null they get for it.
    if (row < 0 || row >= m_records.size())
        return nullptr;
    return m_records[row];
}

QString TableFieldViewController::headerStringForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    return field ? field->name() : QString();
}

bool TableFieldViewController::isGroupRow(SGTableGrid*, qsizetype)
{
    // The rows are records; section headings are never listed here.
    return false;
}

void TableFieldViewController::didDoubleClickRow(SGTableGrid*, qsizetype)
{
    // A double click opens the linked record. A table row has none, so there the click does
    // nothing more here.
    if (m_field && m_field->fieldType() != u"table")
        viewLinkedRecord();
}

void TableFieldViewController::tableGridDidChangeSelection()
{
    // The completions belong to the column that was selected, and a new selection may be in
    // another one. The buttons follow as well, since deleting and opening depend on a row being
    // selected.
    m_cachedAutoCompleteValuesForField.reset();
    updateButtons();
}
