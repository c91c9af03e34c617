/*
 * Builds the list page of a linked-records field and manages its columns: a table, a one-row
 * footer of calculations beneath it, and a bar of buttons and labels. Column widths and order pass
 * from the model to the header in createTable(), and user changes pass back through the header's
 * signals to the model and the document defaults. The footer is a separate table with its own
 * column numbering, so it has to be told about each move or resize of the main header.
 * m_tableCreated marks the time when header changes may be stored. The column chooser runs in a
 * popover, and closing it rebuilds the view.
 */
#include "recordeditor/links/LinkedFormViewController.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "recordeditor/links/LinkedFormTableModel.h"
#include "recordlist/FieldSelectorViewController.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/FilteredObject.h"
#include "widgets/QVPopover.h"
#include "widgets/QVTableView.h"
#include "widgets/SynchroScrollView.h"

#include "foundation/Localization.h"
#include "foundation/Scheduler.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <chrono>

// The column chooser's delegate: the controller, held weakly.
class LinkedFormFieldsDelegate : public FieldSelectorDelegate
{
public:
    explicit LinkedFormFieldsDelegate(LinkedFormViewController* owner) : m_owner(owner) {}
    void didSelectField(const std::shared_ptr<QVField>&) override
    {
        if (m_owner)
            m_owner->didSelectField();
    }

private:
    // Reads null once the controller is destroyed, so a late report from the chooser is dropped.
    QPointer<LinkedFormViewController> m_owner;
};

// Creates and wires the widgets but fills nothing in: columns, row height and the footer's
// scrolling partner are set later by setupView(). The order of the widgets in the layout is table,
// footer, button bar.
QWidget* LinkedFormViewController::buildListPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("linkToContainerView"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_table = new QVTableView(page);
    m_table->setObjectName(QStringLiteral("linkedRecordsTable"));
    // Has to come before the selectionModel() connection further down, because setting a model
    // gives the view a new selection model and a connection to the earlier one would hear nothing.
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setSortingEnabled(false);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setIconSize(QSize(20, 20));
    m_header = new QVColumnsHeaderView(m_table);
    m_header->setFixedHeight(20);
    m_header->setSectionsMovable(true);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    // The user cannot drag a column narrower than the minimum the model defines.
    m_header->setMinimumSectionSize(int(LinkedFormTableModel::kMinimumColumnWidth));
    m_header->setSortIndicatorShown(false);
    m_header->setStretchLastSection(false);
    // This controller is the header's delegate and not its owner, so the destructor clears the
    // delegate again.
    m_header->setDelegate(this);
    m_table->setHorizontalHeader(m_header);
    // Lets eventFilter() follow the header's size and keep the corner button in place.
    m_header->installEventFilter(this);
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this] { viewLinkedForm(); });
    connect(m_table, &QVTableView::doubleAction, this, [this] { viewLinkedForm(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    // Qt emits this for resizes made in code as well as by the mouse, which is why
    // tableColumnDidResize() looks at m_tableCreated.
    connect(m_header, &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { tableColumnDidResize(column, width); });
    connect(m_header, &QHeaderView::sectionMoved, this, [this] { tableDidDragColumn(); });
    connect(m_model, &LinkedFormTableModel::summariesChanged, this, [this] { updateLabels(); });

    // A child of the table but in no layout, so it floats over the header and eventFilter()
    // positions it by hand.
    auto* corner = new QToolButton(m_table);
    corner->setObjectName(QStringLiteral("selectFieldsButton"));
    corner->setText(QStringLiteral("⚙"));
    corner->setToolTip(qv::localized("Select Fields"));
    corner->setAccessibleName(qv::localized("Select Fields"));
    corner->setAutoRaise(true);
    corner->setFixedSize(16, 20);
    m_cornerButton = corner;
    connect(m_cornerButton, &QAbstractButton::clicked, this,
            [this] { showFieldsPopoverFromButton(m_cornerButton); });
    layout->addWidget(m_table, 1);

    m_footerScroll = new SynchroScrollView(page);
    m_footerScroll->setObjectName(QStringLiteral("footerScrollView"));
    // The footer shows no scroll bars of its own; setupView() ties it to the table and it moves
    // sideways with that.
    m_footerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footerScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footerScroll->setFrameShape(QFrame::NoFrame);
    m_footerScroll->setFixedHeight(17);
    m_footerTable = new QTableView;
    m_footerTable->setObjectName(QStringLiteral("footerTableView"));
    m_footerTable->setModel(m_footerModel);
    m_footerTable->horizontalHeader()->hide();
    m_footerTable->verticalHeader()->hide();
    m_footerTable->setShowGrid(false);
    m_footerTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_footerTable->setFocusPolicy(Qt::NoFocus);
    m_footerTable->setTextElideMode(Qt::ElideLeft);
    m_footerTable->setWordWrap(false);
    m_footerTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footerTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footerTable->setFrameShape(QFrame::NoFrame);
    m_footerTable->verticalHeader()->setDefaultSectionSize(17);
    m_footerScroll->setWidget(m_footerTable);
    layout->addWidget(m_footerScroll);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 2, 0, 0);
    bar->setSpacing(2);
    // The names are matched by position to select, add, view and unlink, the order in which
    // makeRecordButtons() fills the array.
    makeRecordButtons(m_listButtons, page,
                      {QStringLiteral("checkmarkButton"), QStringLiteral("addButton"),
                       QStringLiteral("viewLinkedFormButton"), QStringLiteral("deleteButton")},
                      qv::localized("Unlink Records"));
    auto* calcs = makeToolButton(QStringLiteral("Σ"), qv::localized("Show Calculations"),
                                 QStringLiteral("showCalculationsButton"), page);
    calcs->setCheckable(true);
    m_showCalculationsButton = calcs;
    for (auto& button : m_listButtons)
        bar->addWidget(button);
    bar->addWidget(calcs);
    m_recordCountLabel = new QLabel(page);
    m_recordCountLabel->setObjectName(QStringLiteral("recordCountLabel"));
    m_calculationLabel = new QLabel(page);
    m_calculationLabel->setObjectName(QStringLiteral("calculationLabel"));
    m_calculationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addSpacing(6);
    bar->addWidget(m_recordCountLabel);
    bar->addStretch(1);
    bar->addWidget(m_calculationLabel);
    layout->addLayout(bar);

    // Uses clicked and not toggled: setChecked() in showCalculations() and hideCalculations()
    // emits toggled but never clicked, so the handler cannot set itself off.
    connect(calcs, &QAbstractButton::clicked, this, [this] { toggleCalculations(); });
    return page;
}

// Moves the corner button when the header is resized, then passes the event to the base class so
// that the header still handles it.
bool LinkedFormViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The corner button sits at the header's trailing end. The header is recognised without
    // reading it as one: it still hears events (the pointer leaving) once its destruction has
    // begun, when it is no longer a header.
    if (qv::isFilteredObject(watched, m_header) && event->type() == QEvent::Resize && m_cornerButton && m_table) {
        const QRect header = m_header->geometry();
        // One pixel is left free at the edge: a table 400 wide with the button 16 wide puts it at
        // x = 383. It is raised because the header would otherwise cover it.
        m_cornerButton->move(m_table->width() - m_cornerButton->width() - 1, header.top());
        m_cornerButton->raise();
    }
    return QVBaseViewController::eventFilter(watched, event);
}

// Loads columns and records into the model and makes the header match. createFooterTable() reads
// the header's order and widths, so it belongs after this call.
void LinkedFormViewController::createTable()
{
    // Keeps the resizes below, which fire sectionResized, from being written back to the model as
    // if the user had made them.
    m_tableCreated = false;
    m_model->reloadColumns();
    m_model->setRecords(m_linkedFormEntries);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        m_header->resizeSection(column, int(m_model->columnWidth(column)));
        // Undoes earlier dragging so that visual and model order agree. From the visual order 2,
        // 0, 1, column 0 moves to the front, giving 0, 2, 1; column 1 then moves to place 1,
        // giving 0, 1, 2. Going upwards matters, since each move leaves the places already settled
        // alone.
        m_header->moveSection(m_header->visualIndex(column), column);
    }
    m_cornerButton->setVisible(!m_isPrinting);
    m_tableCreated = true;
}

// The font is the override if one is set, else the table's, else the default, so this also works
// before the table exists.
int LinkedFormViewController::rowHeight() const
{
    // Measured once from a sample, never from the rows.
    const QFont font = m_valueFont ? *m_valueFont : (m_table ? m_table->font() : QFont());
    const QFontMetricsF metrics(font);
    const double height = metrics.boundingRect(QStringLiteral("ABCDWJxj123")).height() + 2;
    // Never below 17 and rounded up so that glyphs are not clipped: a measured 13.4 gives 15.4 and
    // so 17, while 18.2 gives 20.2 and so 21.
    return int(std::ceil(std::max(17.0, height)));
}

// Keeps the footer column as wide as the header section while the user drags. Other headers are
// ignored.
void LinkedFormViewController::isResizingTableColumn(QHeaderView* header, int column)
{
    if (!m_footerTable || header != m_header)
        return;
    // The footer numbers its columns by position in the visible order. With the order 2, 0, 1,
    // header column 0 is footer column 1. A hidden column is not in the order, gives -1 and is
    // skipped.
    const int footerColumn = m_footerModel->columnOrder().indexOf(column);
    if (footerColumn >= 0)
        m_footerTable->setColumnWidth(footerColumn, header->sectionSize(column));
}

// The footer follows every resize, but the width is stored only once the table has been set up.
void LinkedFormViewController::tableColumnDidResize(int column, int width)
{
    isResizingTableColumn(m_header, column);
    if (!m_tableCreated)
        return;
    m_model->storeColumnWidth(column, width);
}

// Stores the layout a short while after a move. Several moves in a row schedule several callbacks,
// and each reads the header as it is when it runs, so the last one stores the final order.
void LinkedFormViewController::tableDidDragColumn()
{
    const std::weak_ptr<int> alive = m_alive;
    // The callback uses a bare this, so the scheduler is given a weak handle to m_alive, which
    // does not itself prolong the controller's life.
    qv::Scheduler::current().after(std::chrono::milliseconds(100), alive, [this] {
        if (m_table)
            m_table->viewport()->update();
        if (!m_tableCreated || !m_header)
            return;
        QVariantMap layout;
        // Every column gets an entry, hidden ones too, keyed by the model's identifier and holding
        // its current visual place.
        for (int column = 0; column < m_model->columnCount(); ++column)
            layout.insert(LinkedFormTableModel::columnIdentifier(column),
                          QVariantMap{{QStringLiteral("width"), m_header->sectionSize(column)},
                                      {QStringLiteral("index"), m_header->visualIndex(column)},
                                      {QStringLiteral("hidden"), m_header->isSectionHidden(column)}});
        m_autoSaveDictionary = layout;
        const auto document = databaseDocument();
        // Keyed by the link field, so two fields that link to the same form keep separate layouts.
        if (document && document->documentDefaults() && m_field)
            document->documentDefaults()->setObject(layout, QStringLiteral("linked-field-table-") +
                                                                m_field->documentID());
        // Column order has changed, so the footer's own numbering must be rebuilt from the header.
        createFooterTable();
    });
}

// Opens a new column chooser below the button. It needs a linked form, whose fields it lists for
// this link field.
void LinkedFormViewController::showFieldsPopoverFromButton(QWidget* sender)
{
    const auto form = linkedForm();
    if (!form || !sender)
        return;
    m_fieldSelectorController = std::make_shared<FieldSelectorViewController>();
    if (!m_fieldsDelegate)
        m_fieldsDelegate = std::make_shared<LinkedFormFieldsDelegate>(this);
    m_fieldSelectorController->setDatabaseDocument(databaseDocument());
    m_fieldSelectorController->setDelegate(m_fieldsDelegate);
    m_fieldSelectorController->setLinkToFormField(m_field);
    m_fieldSelectorController->setForm(form);
    auto* popover = new QVPopover(sender->window());
    popover->setObjectName(QStringLiteral("linkedFieldsPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    m_fieldSelectorController->setPopover(popover);
    popover->setContentWidget(m_fieldSelectorController->view());
    popover->setContentSize({300, m_fieldSelectorController->preferredHeight()});
    m_fieldsPopover = popover;
    const std::weak_ptr<FieldSelectorViewController> chooser = m_fieldSelectorController;
    connect(m_fieldSelectorController.get(), &FieldSelectorViewController::closeRequested, popover,
            &QWidget::close);
    // The weak pointer and the comparison ensure that only the current chooser's popover ends the
    // session; one left from an earlier chooser changes nothing. The back pointer to the popover
    // is cleared before the controller is let go.
    connect(popover, &QVPopover::closed, this, [this, chooser] {
        const auto closing = chooser.lock();
        if (!closing || closing != m_fieldSelectorController)
            return;
        closing->setPopover(nullptr);
        m_fieldSelectorController.reset();
        // The chooser may have stored another list: the columns follow it.
        setupView();
    });
    popover->showRelativeToRect(sender->rect(), sender, Qt::BottomEdge);
}

// Only the footer is rebuilt while the chooser is open; the table's columns follow when its
// popover closes and setupView() runs.
void LinkedFormViewController::didSelectField()
{
    createFooterTable();
}
