/*
 * Builds the record list's widgets and connects them, its grid and the notification centre to the
 * list's methods. loadView() has buildBars() create the controls and the presentation, a grid or
 * rows; viewDidLoad() comes after it, because theTableGrid() finds nothing before, and then fits
 * out the grid, restores stored settings and registers the observers. Grid events arrive through
 * GridDelegate, menu and toolbar commands through notifications sent by the window controller or
 * the document, and clicks through direct connections. The presentation, the selection and the
 * selected form are shared by these paths. moveSelectionRegistrations() moves the observers that
 * depend on the selection and its form.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGButtonCell.h"
#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGGroupSummaryCell.h"
#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"
#include "base/DocumentWindow.h"
#include "model/QVForm.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "contacts/ContactStore.h"
#include "recordlist/ListGrid.h"
#include "foundation/Localization.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QSlider>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace RLN = RecordListNotifications;
using qv::localized;

namespace {

// Forwards the grid's delegate calls to the list. Holds the list weakly: the grid may ask
// while the list is going away.
class GridDelegate : public SGTableGridDelegate
{
public:
    // The pointer may be empty or expire later; the calls below then do nothing or give a neutral
    // answer.
    explicit GridDelegate(std::weak_ptr<FormEntryListViewController> list) : m_list(std::move(list)) {}

    // One flag stands for each override below, didAddRows() with its empty body included. Keep the
    // two in step when a call is added or taken away.
    Operations implementedOperations() const override
    {
        return DidChangeRowSelection | DidChangeColumnSelection | ShouldEdit | ShouldFill |
               UserDidEnterInvalidString | AccessoryButtonClicked | DidAddRows | UndoManager |
               DidSortColumn | DidResizeColumn | DidDoubleClickSeparator | CopyCells | PasteCells |
               AutosavedColumnProperties | DidAutosaveColumnProperties | UndoStepGone;
    }
    void undoStepGone(SGTableGrid* grid, const QString&, bool redo) override
    {
        // lock() keeps the list alive until the call returns, even if handling it drops the last
        // other reference. Once the list's destructor has begun lock() gives null, so no call
        // reaches a half-destroyed list. The other forwarding methods rely on the same.
        if (auto list = m_list.lock())
            list->undoStepGone(grid, redo);
    }
    void didSortColumn(SGTableGrid* grid, qsizetype column) override
    {
        if (auto list = m_list.lock())
            list->didSortColumn(grid, column);
    }
    void tableGridDidResizeColumn(const qv::Notification& n) override
    {
        if (auto list = m_list.lock())
            list->tableGridDidResizeColumn(n);
    }
    void didDoubleClickSeparatorForColumn(SGTableGrid* grid, qsizetype column) override
    {
        if (auto list = m_list.lock())
            list->didDoubleClickSeparatorForColumn(grid, column);
    }
    void copyCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns,
                            const qv::IndexSet& rows) override
    {
        if (auto list = m_list.lock())
            list->copyCellsAtColumns(grid, columns, rows);
    }
    void pasteCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns,
                             const qv::IndexSet& rows) override
    {
        if (auto list = m_list.lock())
            list->pasteCellsAtColumns(grid, columns, rows);
    }
    QVariantMap tableGridAutosavedColumnProperties(SGTableGrid* grid) override
    {
        auto list = m_list.lock();
        // Without a list there are no stored column properties to offer, hence the empty map.
        return list ? list->tableGridAutosavedColumnProperties(grid) : QVariantMap();
    }
    void didAutosaveColumnProperties(SGTableGrid* grid, const QVariantMap& properties) override
    {
        if (auto list = m_list.lock())
            list->didAutosaveColumnProperties(grid, properties);
    }
    // The notification itself is not passed on: the list asks its presentation for the selected
    // rows, and holds back recordSelected() while it deletes, retitles or reorders.
    void tableGridDidChangeRowSelection(const qv::Notification&) override
    {
        if (auto list = m_list.lock())
            list->tableGridDidChangeRowSelection();
    }
    // A column change only drops the list's cached auto-complete values; the selected record stays
    // as it is.
    void tableGridDidChangeColumnSelection(const qv::Notification&) override
    {
        if (auto list = m_list.lock())
            list->tableGridDidChangeColumnSelection();
    }
    bool shouldEditColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override
    {
        auto list = m_list.lock();
        // A list that is gone refuses: the && yields false before the list is asked, so no edit
        // starts that nobody could store.
        return list && list->shouldEditColumn(grid, column, row);
    }
    bool shouldFillColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override
    {
        auto list = m_list.lock();
        // Same rule as for editing: no list, no filling.
        return list && list->shouldFillColumn(grid, column, row);
    }
    void userDidEnterInvalidStringInColumn(SGTableGrid* grid, qsizetype column, qsizetype row,
                                           const QString& error) override
    {
        if (auto list = m_list.lock())
            list->userDidEnterInvalidStringInColumn(grid, column, row, error);
    }
    void accessoryButtonClicked(SGTableGrid* grid, qsizetype column, qsizetype row) override
    {
        if (auto list = m_list.lock())
            list->accessoryButtonClicked(grid, column, row);
    }
    // Added rows need no work here, so the grid and the rows go unnamed.
    void didAddRows(SGTableGrid*, const qv::IndexSet&) override {}
    QUndoStack* undoManagerForTableGrid(SGTableGrid* grid) override
    {
        auto list = m_list.lock();
        // Null tells the grid that there is no undo stack once the list is gone.
        return list ? list->undoManagerForTableGrid(grid) : nullptr;
    }

private:
    // The list owns this delegate through m_gridDelegate, so a strong pointer back would make a
    // cycle and neither would ever be destroyed.
    std::weak_ptr<FormEntryListViewController> m_list;
};

// The column header's sort indicators: a small triangle up, down, and a chevron for a column
// that is not sorted on (its menu still opens).
QImage sortIndicatorImage(SGSortDirection direction)
{
    QImage image(9, 9, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill, whatever was in memory would show
    // around the shape.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(110, 110, 110);
    QPainterPath path;
    if (direction == SGSortDirection::Ascending) {
        // y grows downwards, so a base at y = 7 with its tip at y = 2 points up. The tip's x of
        // 4.5 is the middle of the base, which runs from 1 to 8.
        path.moveTo(1, 7);
        path.lineTo(8, 7);
        path.lineTo(4.5, 2);
        path.closeSubpath();
        painter.fillPath(path, ink);
    } else if (direction == SGSortDirection::Descending) {
        // The ascending shape mirrored: base at y = 2, tip at y = 7.
        path.moveTo(1, 2);
        path.lineTo(8, 2);
        path.lineTo(4.5, 7);
        path.closeSubpath();
        painter.fillPath(path, ink);
    } else {
        // Every direction other than the two above ends here, Undetermined among them. The strokes
        // run down from (2, 3.5) to (4.5, 6) and up again to (7, 3.5).
        painter.setPen(QPen(ink, 1.2));
        painter.drawLine(QPointF(2, 3.5), QPointF(4.5, 6));
        painter.drawLine(QPointF(4.5, 6), QPointF(7, 3.5));
    }
    return image;
}

} // namespace

// The list has to be owned by a shared_ptr before viewDidLoad() runs: weak_from_this() gives an
// empty pointer on an object without such an owner, and the delegate and observers would then
// forward nothing.
std::shared_ptr<FormEntryListViewController> FormEntryListViewController::create()
{
    return std::shared_ptr<FormEntryListViewController>(new FormEntryListViewController());
}

FormEntryListViewController::FormEntryListViewController() = default;

FormEntryListViewController::~FormEntryListViewController()
{
    // The notification centre drops observers owned by this QObject; the grid keeps weak
    // references only, but is told at once so it asks nothing of a half-destroyed list.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // Members are destroyed only after this body, so m_presentation can still be asked for its
    // grid here.
    if (auto* grid = theTableGrid()) {
        grid->setDataSource({});
        grid->setDelegate({});
    }
    m_sortedFormEntries.clear();
    m_recordsWithoutSections.clear();
    m_fieldsWithoutSections.clear();
    m_recordCache.clear();
}

// Null has two meanings: no presentation has been made yet, or the list shows rows instead of a
// grid. dynamic_cast passes a null pointer through, so the first case needs no test of its own.
// Callers use the result as the test for grid mode.
SGTableGrid* FormEntryListViewController::theTableGrid() const
{
    auto* grid = dynamic_cast<FormEntryGridPresentation*>(m_presentation.get());
    return grid ? grid->grid() : nullptr;
}

// Null when the list has no document; callers test the result before they read or store a setting.
std::shared_ptr<QVUserDefaults> FormEntryListViewController::documentDefaults() const
{
    const auto document = databaseDocument();
    return document ? document->documentDefaults() : nullptr;
}

// Null without a document. As a sender filter that null makes registerNotifications() skip the
// registration, so it must not be replaced by some other object.
QObject* FormEntryListViewController::mainWindowControllerObject() const
{
    const auto document = databaseDocument();
    return document ? static_cast<QObject*>(document->mainWindowController()) : nullptr;
}

// The view is returned without a parent, so whoever receives it decides on its owner. The controls
// are its children and go away with it.
QWidget* FormEntryListViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("FormEntryColumnView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildBars(view, layout);
    // buildBars() must have run, as it creates both buttons. Naming this as the context object
    // makes Qt drop the connection when the list is destroyed, so the captured pointer is not used
    // after that; the connections in buildBars() do the same.
    QObject::connect(m_addButton, &QPushButton::clicked, this, [this] { addRecord(); });
    QObject::connect(m_deleteButton, &QPushButton::clicked, this, [this] { confirmDelete(); });
    setResponderForWidget(view, this);
    return view;
}

// Adds the parts from top to bottom: scope bar, list, help text, calculation bar, button bar.
// Parts needed only in some states are created now and hidden, so that later code just shows or
// hides them. The order of the addWidget() calls is the order on screen.
void FormEntryListViewController::buildBars(QWidget* view, QVBoxLayout* layout)
{
    // The search scope bar: the form's name, or the two scopes while a quick search runs.
    auto* top = new QWidget(view);
    top->setObjectName(QStringLiteral("searchScopeBar"));
    auto* topBar = new QHBoxLayout(top);
    topBar->setContentsMargins(6, 2, 6, 2);
    m_expandSourceListButton = new QPushButton(QStringLiteral("\u2630"), top);
    m_expandSourceListButton->setObjectName(QStringLiteral("expandSourceListButton"));
    m_expandSourceListButton->setToolTip(localized("Show the forms"));
    m_expandSourceListButton->hide();
    // The selected form may not be set yet; the label then starts empty and
    // moveSelectionRegistrations() fills it in.
    m_formNameTextField = new QLabel(m_selectedForm ? m_selectedForm->name() : QString(), top);
    m_formNameTextField->setObjectName(QStringLiteral("formNameTextField"));
    m_formNameTextField->setAlignment(Qt::AlignCenter);
    m_scopeButtonsCenteringView = new QWidget(top);
    m_scopeButtonsCenteringView->setObjectName(QStringLiteral("scopeButtonsCenteringView"));
    auto* scopes = new QHBoxLayout(m_scopeButtonsCenteringView);
    scopes->setContentsMargins(0, 0, 0, 0);
    m_searchSelectedFormButton = new QPushButton(localized("This Form"), m_scopeButtonsCenteringView);
    m_searchSelectedFormButton->setObjectName(QStringLiteral("searchSelectedFormButton"));
    m_searchAllButton = new QPushButton(localized("All Forms"), m_scopeButtonsCenteringView);
    m_searchAllButton->setObjectName(QStringLiteral("searchAllButton"));
    // data() gives plain pointers of one type, which the braced list needs for its element type to
    // be deduced.
    for (auto* button : {m_searchSelectedFormButton.data(), m_searchAllButton.data()}) {
        button->setCheckable(true);
        scopes->addWidget(button);
    }
    m_scopeButtonsCenteringView->hide();
    topBar->addWidget(m_expandSourceListButton);
    // The name and the scope buttons both have stretch 1. A hidden widget takes no room in a
    // layout, so whichever of the two is shown gets the whole middle of the bar.
    topBar->addWidget(m_formNameTextField, 1);
    topBar->addWidget(m_scopeButtonsCenteringView, 1, Qt::AlignCenter);
    layout->addWidget(top);
    QObject::connect(m_searchAllButton, &QPushButton::clicked, this, [this] { searchAllFormsAction(); });
    QObject::connect(m_searchSelectedFormButton, &QPushButton::clicked, this,
                     [this] { searchSelectedFormAction(); });
    QObject::connect(m_expandSourceListButton, &QPushButton::clicked, this,
                     [this] { expandSourceList(); });

    // The choice is made here while the view is built, so m_showColumnTableView has to be set
    // before loadView(). It also decides whether theTableGrid() finds a grid afterwards.
    if (m_showColumnTableView) {
        auto* grid = new SGTableGrid(view);
        grid->setObjectName(QStringLiteral("theTableGrid"));
        // The bars are added with no stretch, so spare height goes to the list alone.
        layout->addWidget(grid, 1);
        m_presentation = std::make_unique<FormEntryGridPresentation>(grid);
    } else if ((m_presentation = makeRowsPresentation(view)) && m_presentation->widget()) {
        // Reached only when a rows presentation was made and has a widget. Otherwise the bars
        // stand without a list between them, which is why other methods test m_presentation and
        // its widget.
        layout->addWidget(m_presentation->widget(), 1);
    }
    m_addRecordHelpText = new QLabel(localized("Click + to add a record."), view);
    m_addRecordHelpText->setAlignment(Qt::AlignCenter);
    m_addRecordHelpText->setObjectName(QStringLiteral("addRecordHelpText"));
    m_addRecordHelpText->hide();
    layout->addWidget(m_addRecordHelpText);

    // The calculation results bar.
    m_calculationView = new QWidget(view);
    m_calculationView->setObjectName(QStringLiteral("calculationView"));
    auto* calcBar = new QHBoxLayout(m_calculationView);
    calcBar->setContentsMargins(6, 2, 6, 2);
    m_calcResultTextField = new QLabel(m_calculationView);
    m_calcResultTextField->setObjectName(QStringLiteral("calcResultTextField"));
    m_calcResultPopupButton = new QComboBox(m_calculationView);
    m_calcResultPopupButton->setObjectName(QStringLiteral("calcResultPopupButton"));
    m_calcResultPopupButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    calcBar->addWidget(m_calcResultTextField, 1);
    calcBar->addWidget(m_calcResultPopupButton);
    m_calculationView->hide();
    layout->addWidget(m_calculationView);
    // activated is sent when the user picks an entry, not when code changes the current index, so
    // filling the popup or setting its index does not call selectCalculationField().
    QObject::connect(m_calcResultPopupButton, &QComboBox::activated, this,
                     [this](int index) { selectCalculationField(index); });

    auto* bottom = new QWidget(view);
    bottom->setObjectName(QStringLiteral("bottomButtonView"));
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(6, 2, 6, 2);
    // Close-set buttons leave the panes beside the list (a layout being designed) more room.
    bar->setSpacing(4);
    m_addButton = new QPushButton(QStringLiteral("+"), bottom);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setToolTip(localized("Add a record"));
    m_deleteButton = new QPushButton(QStringLiteral("\u2212"), bottom);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setToolTip(localized("Delete the selected records"));
    for (auto* button : {m_addButton.data(), m_deleteButton.data()})
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 6);
    m_recordsCountTextField = new QLabel(bottom);
    m_recordsCountTextField->setObjectName(QStringLiteral("recordsCountTextField"));
    m_recordsCountTextField->setAlignment(Qt::AlignCenter);
    auto* spinner = new QProgressBar(bottom);
    spinner->setObjectName(QStringLiteral("progressIndicator"));
    // Equal minimum and maximum put a QProgressBar in its busy state, which shows activity without
    // a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(48);
    spinner->hide();
    m_progressIndicator = spinner;
    m_refreshRecordsButton = new QPushButton(QStringLiteral("\u21bb"), bottom);
    m_refreshRecordsButton->setObjectName(QStringLiteral("refreshRecordsButton"));
    m_refreshRecordsButton->setToolTip(localized("Recalculate"));
    // Read after the loop above has fixed the add button's width, so that all three buttons come
    // out equally wide. Moved before the loop, it would copy a width from before the layout.
    m_refreshRecordsButton->setFixedWidth(m_addButton->width());

    // The picker's bar, shown instead of adding in select-records mode.
    m_selectRecordsView = new QWidget(bottom);
    m_selectRecordsView->setObjectName(QStringLiteral("selectRecordsView"));
    auto* pick = new QHBoxLayout(m_selectRecordsView);
    pick->setContentsMargins(0, 0, 0, 0);
    auto* all = new QPushButton(localized("All"), m_selectRecordsView);
    all->setObjectName(QStringLiteral("selectAllButton"));
    auto* none = new QPushButton(localized("None"), m_selectRecordsView);
    none->setObjectName(QStringLiteral("selectNoneButton"));
    // The plain title lasts only until the selection changes in a picker mode: recordSelected()
    // then puts the number of records in, as in "Select (3)" for three records.
    m_selectRecordsButton = new QPushButton(localized("Select"), m_selectRecordsView);
    m_selectRecordsButton->setObjectName(QStringLiteral("selectRecordsButton"));
    m_selectRecordsButton->setDefault(true);
    pick->addWidget(all);
    pick->addWidget(none);
    pick->addWidget(m_selectRecordsButton);
    m_selectRecordsView->hide();
    QObject::connect(all, &QPushButton::clicked, this, [this] { selectAllRecordsAction(); });
    QObject::connect(none, &QPushButton::clicked, this, [this] { selectNoRecordsAction(); });
    QObject::connect(m_selectRecordsButton, &QPushButton::clicked, this,
                     [this] { selectRecordsAction(); });

    bar->addWidget(m_addButton);
    bar->addWidget(m_deleteButton);
    bar->addWidget(m_recordsCountTextField, 1);
    bar->addWidget(m_progressIndicator);
    bar->addWidget(m_refreshRecordsButton);
    bar->addWidget(m_selectRecordsView);
    buildArrangementControls(bottom, bar);
    layout->addWidget(bottom);
    // The button runs the same method as the refreshRecordsList notification, so both ways of
    // asking give the same result.
    QObject::connect(m_refreshRecordsButton, &QPushButton::clicked, this,
                     [this] { updateCalculations(); });
}

// Call it once loadView() has built the view. Without a grid the grid step is skipped, while
// fonts, the calculations row, the notifications and the picker bar are handled for both
// presentations.
void FormEntryListViewController::viewDidLoad()
{
    // 1.
    m_sectionTitleRowNumbers.clear();
    m_contactStore = qv::ContactStore::shared();
    m_includeGroupSummaryRows = true;
    // Records are looked up through this cache by their IDs, as in recordSelected(). Without a
    // document it gets a null factory.
    m_recordCache.setFactory(databaseDocument() ? databaseDocument()->modelFactory() : nullptr);
    // Made before the grid step, which hands it over. m_gridDelegate has to keep it, because the
    // grid holds only a weak reference.
    m_gridDelegate = std::make_shared<GridDelegate>(weak_from_this());

    // 2. The grid.
    if (auto* grid = theTableGrid()) {
        grid->setDataSource(weak_from_this());
        grid->setDelegate(m_gridDelegate);
        grid->setIsEditable(true);
        grid->setIncludeGroupSummaryRows(true);

        m_columnCells.makeKindCells();
        m_groupSummaryCell = std::make_shared<SGGroupSummaryCell>();
        m_groupSummaryCell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const ListGrid::FooterCells footerCells = ListGrid::makeFooterCells();
        m_footerTextCell = footerCells.text;
        m_footerNumberCell = footerCells.number;
        m_footerPopupCell = footerCells.popup;

        // 2.4 The record last selected in this form or saved search.
        std::shared_ptr<QVFormEntry> stored;
        // stored stays null unless the call fills it in. The selection is then left alone, so a
        // record already selected is not replaced by nothing.
        applyStoredSelectedRecord(&stored);
        if (stored && m_selection)
            m_selection->setSelectedFormEntry(stored);

        // 2.5 Font size: stored values of 8 or less count as 9.
        const auto defaults = documentDefaults();
        const qint64 stored_size =
            defaults ? defaults->integerForKey(QStringLiteral("multi-column-view-font-size")) : 0;
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // A stored 12 gives 12 points; 0, used when there are no defaults, gives 9 like other
        // small values. The slider below is set from the font, so it shows the size in use and not
        // the stored number.
        font.setPointSize(stored_size > 8 ? int(stored_size) : 9);
        grid->setDefaultCellFont(font);
        grid->setSortAscendingImage(sortIndicatorImage(SGSortDirection::Ascending),
                                    sortIndicatorImage(SGSortDirection::Descending),
                                    sortIndicatorImage(SGSortDirection::Undetermined));
        // The slider may be missing, so it is tested. The blocker keeps setValue() from sending
        // valueChanged, which would look like the user moving the slider.
        if (m_fontSizeSlider) {
            const QSignalBlocker blocker(m_fontSizeSlider);
            m_fontSizeSlider->setValue(font.pointSize());
        }
    }
    // Stands outside the grid step so that a rows presentation gets its fonts too, and after it so
    // that the grid's default font is already set.
    updateFonts();

    // 4.
    if (const auto defaults = documentDefaults(); defaults && m_selectedForm)
        m_isCalculationsRowVisible = defaults->boolForKey(QStringLiteral("calcs-row-visible-") +
                                                          m_selectedForm->documentID());

    // 5.
    registerNotifications();

    // 8. Picker look.
    const bool picker = m_isSelectingRecords || m_isCopyingRecords;
    // Both picker modes share the bar, just as recordSelected() puts the count on the select
    // button in either of them.
    if (picker)
        showPickerBar();
    else if (m_selectRecordsView)
        m_selectRecordsView->hide();
}

// Each command is tied to one sender: the window controller, the document, the workspace or the
// list itself. That keeps a command given in one window from acting on the list of another. The
// list is named as the observer, so the one removeObserver() call in the destructor drops them
// all.
void FormEntryListViewController::registerNotifications()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    const auto document = databaseDocument();
    QObject* windowController = mainWindowControllerObject();
    QObject* documentObject = document.get();
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // A null filter would receive every post of that name, from every document: a list
    // without a window (or document) registers nothing for that filter.
    const auto observe = [&](QObject* filter, const QString& name,
                             std::function<void(FormEntryListViewController&,
                                                const qv::Notification&)> handler) {
        if (!filter)
            return;
        // The weak pointer and the handler are copied into the callback because it outlives this
        // method. The list is locked for each post, so it cannot vanish while a handler runs.
        center.addObserver(this, name, filter, [weak, handler](const qv::Notification& n) {
            if (auto list = weak.lock())
                handler(*list, n);
        });
    };
    using L = FormEntryListViewController;
    using NN = const qv::Notification&;
    observe(windowController, RLN::printRecord, [](L& l, NN) { l.printTheRecord(); });
    observe(windowController, RLN::refreshRecordsList, [](L& l, NN) { l.updateCalculations(); });
    observe(documentObject, RLN::recordColourChanged, [](L& l, NN n) { l.recordColourChanged(n); });
    observe(windowController, RLN::searchTextDidChange, [](L& l, NN n) { l.searchTextChanged(n); });
    observe(windowController, RLN::searchTextDidClear, [](L& l, NN) { l.searchTextCleared(); });
    // The workspace is the window controller's selected-form view controller; until the
    // workspace exists the window controller stands in for it.
    QObject* workspace = m_workspaceObject ? m_workspaceObject.data() : windowController;
    // The workspace is read once, above; setting m_workspaceObject later does not by itself change
    // the sender for this registration or the next.
    observe(workspace, RLN::searchSelectedForm, [](L& l, NN n) { l.searchSelectedForm(n); });
    observe(workspace, RLN::searchAllForms, [](L& l, NN n) { l.searchAllForms(n); });
    observe(documentObject, RLN::numberValueChanged, [](L& l, NN) { l.updateCalculationField(); });
    // A layout's field stores its value with the document as sender, naming its record, which is
    // no longer the selected one when New Record ended the typing.
    observe(documentObject, RLN::fieldValueChanged, [](L& l, NN n) { l.recordValueStored(n); });
    observe(windowController, RLN::previousRecord, [](L& l, NN) { l.previousRecord(); });
    observe(windowController, RLN::nextRecord, [](L& l, NN) { l.nextRecord(); });
    observe(windowController, RLN::firstRecord, [](L& l, NN) { l.firstRecord(); });
    observe(windowController, RLN::lastRecord, [](L& l, NN) { l.lastRecord(); });
    observe(windowController, RLN::exportRecords, [](L& l, NN) { l.exportRecords(); });
    observe(windowController, RLN::addRecord, [](L& l, NN) { l.addRecord(); });
    observe(windowController, RLN::duplicateRecord, [](L& l, NN) { l.duplicateRecord(); });
    // The sidebar is the window controller's source list; the window controller stands in.
    observe(windowController, RLN::showAlertRecord, [](L& l, NN n) {
        // The cast gives null when the entry is missing, holds null or holds another kind of
        // model; such a post is ignored.
        const auto record = std::dynamic_pointer_cast<QVFormEntry>(
            n.userInfo.value(RLN::recordKey).value<docstore::ModelPtr>());
        if (record)
            l.showAlertsRecord(record);
    });
    observe(windowController, RLN::addLinkedRecord, [](L& l, NN n) { l.addLinkedRecord(n); });
    observe(windowController, RLN::showLinkedRecords, [](L& l, NN n) { l.showLinkedRecords(n); });
    observe(windowController, RLN::collapseMainSplitView, [](L& l, NN) { l.handleSplitViewCollapse(); });
    observe(windowController, RLN::expandMainSplitView, [](L& l, NN) { l.handleSplitViewExpand(); });
    observe(windowController, RLN::advancedFindAndReplace,
            [](L& l, NN) { l.handleAdvancedFindAndReplace(); });
    observe(documentObject, RLN::customizedForm, [](L& l, NN) { l.formStructureChanged(); });
    // The sender here is the list itself, so a post from another list does not reach this handler.
    observe(this, RLN::backOneForm, [](L& l, NN) { l.handleBackOneFormNotification(); });
    observe(windowController, RLN::toggleCalculationsRow, [](L& l, NN) { l.toggleCalculations(); });
    observe(documentObject, RLN::fieldUpdated, [](L& l, NN) { l.refreshFromFormUpdate(); });
    observe(windowController, RLN::freezeHeaderColumns, [](L& l, NN n) { l.freezeTheColumns(n); });
    observe(windowController, RLN::setFrozenColumns, [](L& l, NN n) { l.changeTheFrozenColumns(n); });
}

// Removes the observers of the old selection and form, then registers for those of the new
// selection. The order matters: the old objects are known only through m_observedSelection and
// m_observedForm, which are overwritten halfway. A null new selection leaves both empty, nothing
// registered and the header with its last text.
void FormEntryListViewController::moveSelectionRegistrations(
    const std::shared_ptr<QVSelection>& from, const std::shared_ptr<QVSelection>& to)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    if (m_observedSelection)
        center.removeObserver(this, RLN::fieldValueChanged, m_observedSelection.data());
    // The form is taken from the member, not asked of the old selection: recordSelected() can give
    // a selection another form, and the observers would then be looked for on the wrong one.
    if (m_observedForm) {
        center.removeObserver(this, RLN::formulaValuesUpdated, m_observedForm.data());
        center.removeObserver(this, RLN::recalculatingFieldFormulas, m_observedForm.data());
    }
    Q_UNUSED(from);
    // Must come before m_observedForm is replaced. Otherwise the earlier form would stay
    // connected, and renaming it would overwrite the name of the form now shown. The label is the
    // receiver of that connection, so naming it here finds the connection.
    if (m_observedForm && m_formNameTextField)
        QObject::disconnect(m_observedForm.data(), nullptr, m_formNameTextField.data(), nullptr);
    m_observedSelection = to.get();
    m_observedForm = to ? to->selectedForm().get() : nullptr;
    // The header names the form shown, also after the form is renamed.
    if (const auto form = to ? to->selectedForm() : nullptr; form && m_formNameTextField) {
        m_formNameTextField->setText(form->name());
        QPointer<QLabel> label = m_formNameTextField;
        // The connection is kept with the form, so a strong pointer captured in it would keep the
        // form alive for as long as the connection lasts.
        const std::weak_ptr<QVForm> named = form;
        QObject::connect(form.get(), &docstore::Model::propertyChanged, m_formNameTextField.data(),
                         [label, named](const QString& key) {
                             if (const auto f = named.lock(); f && label && key == u"name")
                                 label->setText(f->name());
                         });
    }
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // The same name is also observed with the document as sender, where the post may name another
    // record and goes to recordValueStored(). A post from the selection concerns its own record,
    // so the selected row is refreshed directly. The test keeps a null filter out.
    if (m_observedSelection)
        center.addObserver(this, RLN::fieldValueChanged, m_observedSelection.data(),
                           [weak](const qv::Notification&) {
                               if (auto list = weak.lock())
                                   list->refreshSelectedRow();
                           });
    // Skipped for a selection without a form: a null filter would bring in the formula posts of
    // all forms.
    if (m_observedForm) {
        center.addObserver(this, RLN::formulaValuesUpdated, m_observedForm.data(),
                           [weak](const qv::Notification&) {
                               if (auto list = weak.lock())
                                   list->formulaValuesUpdated();
                           });
        center.addObserver(this, RLN::recalculatingFieldFormulas, m_observedForm.data(),
                           [weak](const qv::Notification&) {
                               if (auto list = weak.lock())
                                   list->recalculatingFieldFormulas();
                           });
    }
}

// The controls, out of line: the header only declares their classes.
QLabel* FormEntryListViewController::recordsCountTextField() const
{
    // Null until buildBars() has run, as are the other controls created there.
    return m_recordsCountTextField;
}

QLabel* FormEntryListViewController::addRecordHelpText() const
{
    return m_addRecordHelpText;
}

QPushButton* FormEntryListViewController::addButton() const
{
    return m_addButton;
}

QPushButton* FormEntryListViewController::deleteButton() const
{
    return m_deleteButton;
}

QPushButton* FormEntryListViewController::selectRecordsButton() const
{
    return m_selectRecordsButton;
}

QWidget* FormEntryListViewController::searchAllButton() const
{
    return m_searchAllButton;
}

QWidget* FormEntryListViewController::searchSelectedFormButton() const
{
    return m_searchSelectedFormButton;
}

QWidget* FormEntryListViewController::formNameTextField() const
{
    return m_formNameTextField;
}

QWidget* FormEntryListViewController::calculationView() const
{
    return m_calculationView;
}

QLabel* FormEntryListViewController::calcResultTextField() const
{
    return m_calcResultTextField;
}

QComboBox* FormEntryListViewController::calcResultPopupButton() const
{
    return m_calcResultPopupButton;
}

QWidget* FormEntryListViewController::progressIndicator() const
{
    // Handed out as a plain QWidget: it is built hidden and in its busy state, so callers need
    // only show or hide it.
    return m_progressIndicator;
}

QPushButton* FormEntryListViewController::refreshRecordsButton() const
{
    return m_refreshRecordsButton;
}

QPushButton* FormEntryListViewController::expandSourceListButton() const
{
    return m_expandSourceListButton;
}

QWidget* FormEntryListViewController::fieldsPopover() const
{
    return m_fieldsPopover;
}

QWidget* FormEntryListViewController::selectFieldsDetachedWindow() const
{
    return m_selectFieldsDetachedWindow;
}

QPushButton* FormEntryListViewController::toggleCalculationsButton() const
{
    return m_toggleCalculationsButton;
}

QToolButton* FormEntryListViewController::sectionSelectorPopupButton() const
{
    return m_sectionSelectorPopupButton;
}

QMenu* FormEntryListViewController::sectionMenu() const
{
    return m_sectionMenu;
}

QSlider* FormEntryListViewController::fontSizeSlider() const
{
    // Can be null; viewDidLoad() tests it for that reason, and callers should too.
    return m_fontSizeSlider;
}

bool FormEntryListViewController::showsPickerBar() const
{
    // isHidden() tells whether the bar itself was hidden, not whether it is on screen. So the
    // answer is already right while the window is not yet shown, when isVisible() would still be
    // false. Before the view is built the answer is false.
    return m_selectRecordsView && !m_selectRecordsView->isHidden();
}
