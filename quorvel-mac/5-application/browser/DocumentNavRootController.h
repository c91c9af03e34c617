#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

class DatabaseDocumentsViewController;
class DatabasesListViewController;
class QStackedWidget;
class QWidget;

// The browser's navigation: a push-and-pop stack of folder lists, the documents folder's at
// the bottom. Whenever a list comes to the top, the browser's root view becomes its delegate
// and current list.
class DocumentNavRootController : public QObject
{
    Q_OBJECT
public:
    explicit DocumentNavRootController(DatabaseDocumentsViewController* docsViewController,
                                       QObject* parent = nullptr);
    ~DocumentNavRootController() override;

    QWidget* view();
    DatabasesListViewController* topList() const;
    int count() const { return int(m_lists.size()); }

    // Enters a sub-folder with a list of its own.
    DatabasesListViewController* pushList(const QUrl& folder);
    // Leaves the top list; the bottom one stays.
    void popList();

private:
    void didShow(DatabasesListViewController* list);

    QPointer<DatabaseDocumentsViewController> m_docsViewController;
    QPointer<QStackedWidget> m_stack;
    QList<DatabasesListViewController*> m_lists; // owned
};
