#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QHeaderView>

class QTableView;

// Told while the user resizes or drags a column of the header.
class QVColumnsHeaderViewDelegate
{
public:
    virtual ~QVColumnsHeaderViewDelegate() = default;
    virtual void isResizingTableColumn(QHeaderView* header, int column) = 0;
    virtual void isDraggingTableColumn(QHeaderView*, int) {}
};

// A column header with a soft divider gradient between columns and a line along its bottom,
// that reports resizing and dragging of columns to its delegate as they happen.
class QVColumnsHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit QVColumnsHeaderView(QWidget* parent = nullptr);

    QVColumnsHeaderViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVColumnsHeaderViewDelegate* delegate) { m_delegate = delegate; }
    QColor columnDividerColour() const { return m_columnDividerColour; }
    void setColumnDividerColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVColumnsHeaderViewDelegate* m_delegate = nullptr;
    QColor m_columnDividerColour;
};
