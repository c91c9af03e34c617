#pragma once

#include "widgets/QVTableView.h"

#include <QtGui/QPixmap>

class QVDraggingTableDelegate;

// A table whose selected rows move up and down with Ctrl+Up and Ctrl+Down (told to the drag
// delegate, which reorders the rows it shows), and whose row drags can carry a picture of the
// caller's choosing.
class QVDraggingTableView : public QVTableView
{
    Q_OBJECT
public:
    explicit QVDraggingTableView(QWidget* parent = nullptr);

    QVDraggingTableDelegate* dragDelegate() const { return m_dragDelegate; }
    void setDragDelegate(QVDraggingTableDelegate* delegate) { m_dragDelegate = delegate; }
    // The selected rows, ascending.
    QList<int> selectedRows() const;

    // The rows being pictured while a drag's image is made; empty at any other time, so cell
    // painting can tell a drag picture from the screen.
    const QList<int>& draggedRows() const { return m_draggedRows; }
    // When set, row drags show this picture, beside the pointer, instead of the rows.
    QPixmap dragImage() const { return m_dragImage; }
    void setDragImage(const QPixmap& image) { m_dragImage = image; }

    // The drag of the selected draggable rows, ready to run; null when none can be dragged.
    // The caller owns it.
    QDrag* prepareDrag();

protected:
    // Ctrl+Up and Ctrl+Down are also window shortcuts (previous and next record): while the
    // table has the focus and a drag delegate, the keys are the table's.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QPixmap rowsPixmap(const QModelIndexList& indexes, QPoint* hotSpot);

    QVDraggingTableDelegate* m_dragDelegate = nullptr;
    QList<int> m_draggedRows;
    QPixmap m_dragImage;
};
