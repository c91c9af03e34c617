#pragma once

#include <QtCore/QList>

class QVDraggingTableView;

// Moves the selected rows of a table one step from the keyboard (Ctrl+Up, Ctrl+Down).
class QVDraggingTableDelegate
{
public:
    virtual ~QVDraggingTableDelegate() = default;
    virtual void didMoveRowsUp(QVDraggingTableView* table, const QList<int>& rows) = 0;
    virtual void didMoveRowsDown(QVDraggingTableView* table, const QList<int>& rows) = 0;
};
