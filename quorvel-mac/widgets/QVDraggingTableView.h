#pragma once

#include "widgets/QVTableView.h"

class QVDraggingTableDelegate;

// A table whose selected rows move up and down with Ctrl+Up and Ctrl+Down (told to the drag
// delegate, which reorders the rows it shows).
class QVDraggingTableView : public QVTableView
{
    Q_OBJECT
public:
    explicit QVDraggingTableView(QWidget* parent = nullptr);

    QVDraggingTableDelegate* dragDelegate() const { return m_dragDelegate; }
    void setDragDelegate(QVDraggingTableDelegate* delegate) { m_dragDelegate = delegate; }
    // The selected rows, ascending.
    QList<int> selectedRows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVDraggingTableDelegate* m_dragDelegate = nullptr;
};
