#pragma once

#include "formdesigner/lists/ListEditorViewController.h"

#include <memory>

class CategoryListModel;
class QPushButton;
class QVCategory;
class QVDraggingTableView;

// The categories editor: the document's categories in sidebar order, ending with
// "-uncategorized-", which cannot be selected, renamed, moved or deleted. The user adds,
// renames, deletes (behind "Delete Category?", which a document setting may silence) and
// reorders them by dragging.
//
// Every change is written at once; a failed write is told in an alert. Changes are announced
// with "QVCustomizedFormNotification"; when the editor goes away it saves all changed models
// and posts "QVCategoriesUdatedNotification" (both with the document as object). Main thread.
class CategoriesViewController : public ListEditorViewController
{
    Q_OBJECT
public:
    static inline const QString categoriesUpdatedNotification =
        QStringLiteral("QVCategoriesUdatedNotification");
    static inline const QString suppressKey = QStringLiteral("DeleteCategoryAlertSuppress");

    explicit CategoriesViewController(QObject* parent = nullptr);
    ~CategoriesViewController() override;

    QVDraggingTableView* categoriesTableView() const { return m_categoriesTableView; }
    CategoryListModel* categoriesArrayController() const { return m_model; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }

    // Reads the document's categories again.
    void reloadCategories();
    void addAction();
    void confirmDelete();
    // Deletes the selected category; false (the row kept, an alert shown) when it fails.
    bool deleteCategory();
    // Moves the category at `row` above `dropRow`, renumbers, saves; posts on the next turn.
    bool moveCategory(int row, int dropRow);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    int selectedRow() const;
    void selectionDidChange();
    void categoryRenamed(int row);
    void categoriesMoved(int newRow);
    void postCustomizedForm();

    bool m_loaded = false;
    QVDraggingTableView* m_categoriesTableView = nullptr;
    CategoryListModel* m_model = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
};
