/*
 * Creates the view on demand and feeds a table from a list of cell controllers, one per row. The
 * attached table asks the shared model and delegate, which call back here; the first question
 * about the row count or a height builds the list through `constructCellControllers`. Reloading
 * wraps the change in a model reset and then puts the row widgets back. A mutex guards the list,
 * and it is released before subclass or cell controller code runs, because that code may come back
 * for the same lock.
 */
#include "base/QVBaseViewController.h"

#include "base/QVCellControllerTableModel.h"

#include "foundation/NotificationCenter.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

#include <utility>

QVBaseViewController::QVBaseViewController(QObject* parent) : QObject(parent) {}

QVBaseViewController::~QVBaseViewController()
{
    // Done while the model and delegate still exist; as children of this object they are deleted
    // later, in the QObject destructor.
    detachTable();
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<const QObject*>(this));
    delete m_view.data();
}

QWidget* QVBaseViewController::view()
{
    if (!m_view) {
        // Stored before `viewDidLoad`, so that a subclass calling `view()` there gets this widget
        // instead of loading a second one. `loadView` itself must not call `view()`, which would
        // recurse.
        m_view = loadView();
        viewDidLoad();
    }
    return m_view;
}

QWidget* QVBaseViewController::loadView()
{
    return new QWidget;
}

QTableView* QVBaseViewController::aTableView() const
{
    return m_tableView;
}

void QVBaseViewController::setATableView(QTableView* table)
{
    if (table == m_tableView)
        return;
    detachTable();
    // Set before the model is attached, because the model passes `aTableView()` along with its
    // questions and the table may ask at once.
    m_tableView = table;
    if (!table)
        return;
    // Made once and reused for later tables.
    if (!m_model) {
        m_model = new QVCellControllerTableModel(this);
        m_delegate = new QVCellControllerItemDelegate(this);
    }
    m_rowHeights.clear();
    table->setModel(m_model);
    table->setItemDelegate(m_delegate);
    // Makes the header ask for row heights, which is how `heightOfRow` comes to be called.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    installRowWidgets();
}

void QVBaseViewController::detachTable()
{
    QTableView* table = m_tableView;
    // Cleared first, so that questions arriving during the detaching find no table. The
    // comparisons below leave alone a model or delegate that someone else has since installed.
    m_tableView = nullptr;
    if (!table)
        return;
    // The table may outlive its controller; it must not keep calling into a dead one.
    if (m_model && table->model() == m_model)
        table->setModel(nullptr);
    if (m_delegate && table->itemDelegate() == m_delegate)
        table->setItemDelegate(new QStyledItemDelegate(table));
}

std::optional<QVBaseViewController::CellControllerList> QVBaseViewController::cellControllers()
    const
{
    // The caller gets a copy whose shared pointers keep the cell controllers alive, even if the
    // rows are replaced meanwhile.
    std::lock_guard lock(m_cellControllersMutex);
    return m_cellControllers;
}

void QVBaseViewController::setCellControllers(std::optional<CellControllerList> controllers)
{
    // The old rows are let go only after the lock is released: dropping the last reference
    // destroys their widgets, the focus moves out of them, and focus and Tab handlers read the
    // rows again through this controller (a second lock on the same mutex never returns).
    std::optional<CellControllerList> previous;
    {
        std::lock_guard lock(m_cellControllersMutex);
        previous = std::exchange(m_cellControllers, std::move(controllers));
    }
    m_rowHeights.clear();
    previous.reset();
}

void QVBaseViewController::reloadData()
{
    // The reset must open before the rows go and close after, since the table asks for the new
    // rows once it ends. The widgets come last because a reset discards those set on the old
    // indexes.
    if (m_model)
        m_model->beginRebuild();
    setCellControllers(std::nullopt);
    if (m_model)
        m_model->endRebuild();
    installRowWidgets();
}

void QVBaseViewController::reloadRowsKeepingControllers()
{
    if (m_model)
        m_model->beginRebuild();
    // Heights are stored by row number, so after an insertion or removal they would belong to the
    // wrong rows.
    m_rowHeights.clear();
    if (m_model)
        m_model->endRebuild();
    installRowWidgets();
}

double QVBaseViewController::totalRowHeight() const
{
    double total = 0;
    // Adds 1 for each row: measured heights of 28 and 40 give 29 + 41 = 70.
    for (double height : m_rowHeights)
        total += height + 1;
    return total;
}

void QVBaseViewController::constructCellControllersIfNeeded()
{
    bool missing;
    {
        std::lock_guard lock(m_cellControllersMutex);
        missing = !m_cellControllers.has_value();
    }
    // Called without the lock: an override fills the list through `setCellControllers`, which
    // takes the same non-recursive mutex.
    if (missing)
        constructCellControllers();
}

std::shared_ptr<CellController> QVBaseViewController::cellControllerForRow(int row) const
{
    std::lock_guard lock(m_cellControllersMutex);
    // Null for a missing list or a row outside it; callers then use their defaults.
    if (!m_cellControllers || row < 0 || row >= m_cellControllers->size())
        return nullptr;
    return m_cellControllers->at(row);
}

int QVBaseViewController::numberOfRowsInTableView(QTableView*)
{
    // Must come before the lock below, which it takes itself.
    constructCellControllersIfNeeded();
    std::lock_guard lock(m_cellControllersMutex);
    return m_cellControllers ? int(m_cellControllers->size()) : 0;
}

double QVBaseViewController::heightOfRow(QTableView* table, int row)
{
    constructCellControllersIfNeeded();
    double height = table ? table->verticalHeader()->defaultSectionSize() : kMinimumRowHeight;
    if (const auto controller = cellControllerForRow(row))
        if (const auto reported = controller->heightOfRow(table, row))
            height = *reported;
    // Qt measures a row many times; each row counts once, with its latest height.
    m_rowHeights.insert(row, height);
    // The minimum applies to the returned height but not the stored one: a reported 20 is stored
    // as 20 and returned as 28.
    return qMax(height, kMinimumRowHeight);
}

bool QVBaseViewController::isGroupRow(QTableView* table, int row)
{
    const auto controller = cellControllerForRow(row);
    return controller && controller->isGroupRow(table, row);
}

QWidget* QVBaseViewController::rowViewForRow(QTableView* table, int row)
{
    const auto controller = cellControllerForRow(row);
    return controller ? controller->rowViewForRow(table, row) : nullptr;
}

void QVBaseViewController::installRowWidgets()
{
    if (!m_tableView || !m_model)
        return;
    // Asking for the count also builds the cell controllers if there are none. Rows without a
    // widget are skipped.
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row)
        if (QWidget* widget = rowViewForRow(m_tableView, row))
            m_tableView->setIndexWidget(m_model->index(row, 0), widget);
}
