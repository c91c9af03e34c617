#pragma once

#include "base/PreferencesPane.h"
#include "base/QVBaseViewController.h"

#include <memory>

class CategoriesViewController;
class PickListsViewController;
class QListWidget;
class QStackedWidget;

// The Lists pane of the document's preferences: a source list of two rows, "Categories" and
// "Pick Lists", beside the editor of the chosen row. It starts on the categories; row 1, or no
// selected row, shows the pick lists. The editors are made, and given the document, when the
// pane's view loads; they live as long as the pane. Main thread.
class ListSettingsViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit ListSettingsViewController(QObject* parent = nullptr);
    ~ListSettingsViewController() override;

    // The preferences window's factory of this pane (installed at launch).
    static PreferencesPane makePane(const std::shared_ptr<QVDatabaseDocument>& document);

    CategoriesViewController* categoriesViewController() const { return m_categoriesViewController; }
    PickListsViewController* pickListsViewController() const { return m_pickListsViewController; }
    QListWidget* listsTableView() const { return m_listsTableView; }
    QStackedWidget* listsTabView() const { return m_listsTabView; }
    QWidget* categoriesTab() const { return m_categoriesTab; }
    QWidget* pickListsTab() const { return m_pickListsTab; }

    // Selects a source row as a click would; -1 clears the selection.
    void selectSourceRow(int row);

    // The pictures of the two rows, drawn for the palette's text colour.
    static QIcon categoriesTemplateIcon(const QColor& colour);
    static QIcon picklistsTemplateIcon(const QColor& colour);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void tableViewSelectionDidChange();

    CategoriesViewController* m_categoriesViewController = nullptr;
    PickListsViewController* m_pickListsViewController = nullptr;
    QListWidget* m_listsTableView = nullptr;
    QStackedWidget* m_listsTabView = nullptr;
    QWidget* m_categoriesTab = nullptr;
    QWidget* m_pickListsTab = nullptr;
};
