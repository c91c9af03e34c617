#pragma once

#include "app/QVResponder.h"
#include "app/browser/DatabaseListViewDelegate.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

class DatabasesListViewController;
class DocumentInfoViewController;
class DocumentNavRootController;
class QLabel;
class QPushButton;
class QSplitter;
class QWidget;

// The browser's content: the folder label and back button above the navigation of folder
// lists, beside the info pane of the selected item (collapsed whenever the view shows).
// Shows the error of a document that could not be opened.
class DatabaseDocumentsViewController : public QObject, public QVResponder, public DatabaseListViewDelegate
{
    Q_OBJECT
public:
    explicit DatabaseDocumentsViewController(QObject* parent = nullptr);
    ~DatabaseDocumentsViewController() override;

    QWidget* view();
    DocumentNavRootController* navigationRoot() const { return m_navRoot; }
    DatabasesListViewController* databasesListViewController() const;
    void setCurrentList(DatabasesListViewController* list);
    QUrl selectedDatabaseDocumentURL() const { return m_selectedURL; }

    QString folderLabelText() const;
    bool isBackButtonEnabled() const;
    bool isInfoPaneCollapsed() const;
    DocumentInfoViewController* documentInfoViewController() const { return m_infoViewController; }

    void createFolder();
    void goBackOneFolderLevel();
    // Collapses the info pane; run each time the view comes into view.
    void viewWillAppear();

    void didSelectDatabaseFile(DatabasesListViewController* list, const QUrl& url) override;
    void didShowInfoForDatabaseFile(DatabasesListViewController* list, const QUrl& url) override;
    void didDoubleClickDatabaseFile(DatabasesListViewController* list, const QUrl& url) override;

    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

private:
    void buildView();
    void showFolderLabel(const QString& folderPath);
    void updateInfoPane();

    QPointer<QWidget> m_view;
    DocumentNavRootController* m_navRoot = nullptr;
    QPointer<DatabasesListViewController> m_currentList;
    QSplitter* m_splitter = nullptr;
    DocumentInfoViewController* m_infoViewController = nullptr;
    QLabel* m_folderLabel = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_newFolderButton = nullptr;
    QUrl m_selectedURL;
};
