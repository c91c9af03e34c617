#pragma once

#include "base/QVWindowController.h"

class DatabaseDocumentsViewController;

// The document browser window. Lives as long as the application; closing it only hides it.
class DatabaseDocumentsWindowController : public QVWindowController
{
    Q_OBJECT
public:
    explicit DatabaseDocumentsWindowController(QObject* parent = nullptr);
    ~DatabaseDocumentsWindowController() override;

    DatabaseDocumentsViewController* databaseDocumentsViewController() const { return m_viewController; }

protected:
    QVWindow* makeWindow() override;

private:
    DatabaseDocumentsViewController* m_viewController = nullptr;
};
