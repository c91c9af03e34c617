#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QListView>

class DatabasesListViewController;

// The list's table: draws a row as icon, name and subtitle, and hands drags and drops to
// its controller, which decides what moves where.
class DatabasesTableView : public QListView
{
    Q_OBJECT
public:
    explicit DatabasesTableView(DatabasesListViewController* controller, QWidget* parent = nullptr);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool decide(QDropEvent* event, bool perform);

    QPointer<DatabasesListViewController> m_controller;
};
