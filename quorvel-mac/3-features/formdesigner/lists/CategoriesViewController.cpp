/*
 * Runs the editor in which the user adds, renames, deletes and reorders categories. loadView()
 * builds the table, model and buttons, then viewDidLoad() connects them and fills the list, so the
 * other steps rely on both having run. Clicks, the delete keys and the model's signals lead to a
 * change in the model and a write to the database, followed by a notification for the rest of the
 * program. Deleting goes the other way round: the database comes first and the row is removed
 * after it.
 */
#include "formdesigner/lists/CategoriesViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "formdesigner/lists/CategoryListModel.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "model/QVCategory.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVDraggingTableView.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

CategoriesViewController::CategoriesViewController(QObject* parent)
    : ListEditorViewController(parent)
{
}

// Cuts the selection signal first, so a late selection change cannot call into a half-destroyed
// controller. The final save is skipped unless viewDidLoad() ran, as the user could not have
// edited anything here before that.
CategoriesViewController::~CategoriesViewController()
{
    // The view may already be gone with the window that held it.
    if (isViewLoaded() && m_categoriesTableView->selectionModel())
        m_categoriesTableView->selectionModel()->disconnect(this);
    if (!m_loaded)
        return;
    // Going away: whatever is still unsaved is written, and the sidebar hears.
    if (const auto document = databaseDocument()) {
        QVError error;
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase(), &error);
        qv::NotificationCenter::defaultCenter().post(categoriesUpdatedNotification, document.get());
    }
}

QWidget* CategoriesViewController::loadView()
{
    QVBoxLayout* layout = makeTitledRoot(QStringLiteral("CategoriesView"), qv::localized("Categories"));
    // makeTitledRoot() returns the layout it placed on the new root widget, so the layout's parent
    // is the view to return.
    QWidget* root = layout->parentWidget();

    m_categoriesTableView = new QVDraggingTableView(root);
    m_categoriesTableView->setObjectName(QStringLiteral("Categories"));
    // The controller owns the model, so the model does not go away with the view.
    m_model = new CategoryListModel(this);
    // This sets the model, and with it the table's selection model, which viewDidLoad() connects
    // to.
    showDraggableRows(m_categoriesTableView, m_model, QAbstractItemView::SingleSelection,
                      QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_categoriesTableView->setAccessibleName(qv::localized("Categories"));
    layout->addWidget(m_categoriesTableView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_addButton = new QPushButton(QStringLiteral("+"), root);
    m_addButton->setToolTip(qv::localized("Add Category"));
    m_addButton->setFixedWidth(32);
    m_deleteButton = new QPushButton(QStringLiteral("−"), root);
    m_deleteButton->setToolTip(qv::localized("Delete Category"));
    m_deleteButton->setFixedWidth(32);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    return root;
}

void CategoriesViewController::viewDidLoad()
{
    m_loaded = true;
    connect(m_addButton, &QPushButton::clicked, this, [this] { addAction(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { confirmDelete(); });
    // Tied to the present selection model: giving the table another model later would replace it
    // and lose this connection.
    connect(m_categoriesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CategoriesViewController::selectionDidChange);
    connect(m_model, &CategoryListModel::categoryRenamed, this,
            &CategoriesViewController::categoryRenamed);
    connect(m_model, &CategoryListModel::categoriesMoved, this,
            &CategoriesViewController::categoriesMoved);
    addDeleteShortcut(m_categoriesTableView, [this] { confirmDelete(); });
    reloadCategories();
}

// Asks the document to load when its list is empty; otherwise the list it already holds is shown.
// Without a document the table is emptied.
void CategoriesViewController::reloadCategories()
{
    const auto document = databaseDocument();
    if (document && document->categories().isEmpty())
        document->loadCategories();
    m_model->setCategories(document ? document->categories() : QList<std::shared_ptr<QVCategory>>());
    // Resetting a model clears the selection without a selectionChanged signal, so the delete
    // button is updated by hand.
    selectionDidChange();
}

int CategoriesViewController::selectedRow() const
{
    const QList<int> rows = m_categoriesTableView ? m_categoriesTableView->selectedRows() : QList<int>();
    return rows.isEmpty() ? -1 : rows.first();
}

void CategoriesViewController::selectionDidChange()
{
    const int row = selectedRow();
    m_deleteButton->setEnabled(row >= 0 && !m_model->isPseudoRow(row));
}

void CategoriesViewController::addAction()
{
    auto category =
        newEntry<QVCategory>(QStringLiteral("QVCategory"), qv::localized("The category could not be made."));
    if (!category)
        return;
    category->setName(qv::localized("New Category"));
    // Read before the insertion. With three categories numbered 0 to 2 and the pseudo row,
    // rowCount() is 4, so the new category gets 4 and still sorts after the others.
    category->setSortOrder(m_model->rowCount());
    const int row = m_model->insertCategory(category);
    // Written at once, so a quit before the name is edited keeps the category.
    if (saveChanges(*category, qv::localized("The category could not be saved.")))
        postCustomizedForm();
    // Uses the row returned by the model, as the new category is not the last row when the pseudo
    // row follows it.
    const QModelIndex index = m_model->index(row, 0);
    m_categoriesTableView->selectRow(row);
    m_categoriesTableView->scrollTo(index);
    // Opens the name for editing. Committing it goes through the model's setData(), whose signal
    // leads to categoryRenamed() and a second save.
    m_categoriesTableView->edit(index);
}

// The model already holds the new name when this runs, so just the write and the notification
// remain.
void CategoriesViewController::categoryRenamed(int row)
{
    const auto category = m_model->categoryAtRow(row);
    if (!category || m_model->isPseudoRow(row))
        return;
    if (saveChanges(*category, qv::localized("The category could not be saved.")))
        postCustomizedForm();
}

void CategoriesViewController::confirmDelete()
{
    const int row = selectedRow();
    if (row < 0 || m_model->isPseudoRow(row))
        return;
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (defaults && defaults->boolForKey(suppressKey)) {
        if (deleteCategory())
            postCustomizedForm();
        return;
    }
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Delete Category?");
    request.informativeText =
        qv::localized("Deleted categories cannot be restored, but they can be easily re-created.");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.showsSuppressionButton = true;
    if (isViewLoaded())
        request.sheetParent = view()->window();
    // The answer may arrive after the editor has closed, so the handler holds a guarded pointer
    // and does nothing once the controller is gone.
    QPointer<CategoriesViewController> self(this);
    AlertPresenter::shared()->present(request, [self, defaults](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        const bool deleted = self->deleteCategory();
        // Reached just after Delete was chosen. Ticking the box and then cancelling stores
        // nothing, so later deletions still ask.
        if (response.suppressed && defaults)
            defaults->setBool(true, suppressKey);
        if (deleted)
            self->postCustomizedForm();
    });
}

bool CategoriesViewController::deleteCategory()
{
    const int row = selectedRow();
    const auto category = m_model->categoryAtRow(row);
    if (!category || m_model->isPseudoRow(row))
        return false;
    QVError error;
    if (!category->deleteFromDatabase(&error)) {
        // Still stored: the row stays.
        presentFailure(qv::localized("The category could not be deleted."), error.description());
        return false;
    }
    // Removed after the database has agreed, so the table does not lose a category that is still
    // stored.
    m_model->removeCategoryAtRow(row);
    selectionDidChange();
    return true;
}

bool CategoriesViewController::moveCategory(int row, int dropRow)
{
    const int newRow = m_model->moveCategory(row, dropRow);
    if (newRow < 0)
        return false;
    // The model's own moveCategory() sends no signal, unlike a drop, so the follow-up is called
    // directly.
    categoriesMoved(newRow);
    return true;
}

void CategoriesViewController::categoriesMoved(int newRow)
{
    // The model was reset by the move, which dropped the selection; this selects the moved
    // category again.
    m_categoriesTableView->selectRow(newRow);
    // Renumbering can touch the sort order of many categories, so saving the moved one alone would
    // not be enough.
    saveAllModels(qv::localized("The new order of the categories could not be saved."));
    QPointer<CategoriesViewController> self(this);
    // Posted on a later turn so that the model's drop handling has finished before listeners
    // react, for instance by reloading the list.
    qv::DispatchQueue::main().async([self] {
        if (self)
            self->postCustomizedForm();
    });
}

void CategoriesViewController::postCustomizedForm()
{
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::customizedForm,
                                                     document.get());
}
