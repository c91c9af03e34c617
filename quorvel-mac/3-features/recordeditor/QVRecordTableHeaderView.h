#pragma once

#include "widgets/QVColumnsHeaderView.h"

class QTableView;

// Told on every step of a column resize of the record editor's header, so the shaded label
// column follows the divider as it moves.
class QVRecordTableHeaderViewDelegate
{
public:
    virtual ~QVRecordTableHeaderViewDelegate() = default;
    virtual void isResizingTableColumn(QTableView* tableView, int column) = 0;
};

// The record editor's header: white, the label column's part shaded, 2-point lines above and
// below, the label column's edge and a three-line grip beside it (mirrored right-to-left).
class QVRecordTableHeaderView : public QVColumnsHeaderView, private QVColumnsHeaderViewDelegate
{
    Q_OBJECT
public:
    explicit QVRecordTableHeaderView(QWidget* parent = nullptr);

    QVRecordTableHeaderViewDelegate* recordDelegate() const { return m_recordDelegate; }
    void setRecordDelegate(QVRecordTableHeaderViewDelegate* delegate) { m_recordDelegate = delegate; }

    // The grip's three x positions for a label column [x, x + width) in a header of `width`.
    static QList<int> gripLines(int labelX, int labelWidth, bool rightToLeft);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void isResizingTableColumn(QHeaderView* header, int column) override;

    QVRecordTableHeaderViewDelegate* m_recordDelegate = nullptr;
};
