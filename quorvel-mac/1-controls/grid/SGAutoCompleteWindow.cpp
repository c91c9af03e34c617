/*
 * Keeps a list widget filled with candidate strings and passes the current one to the delegate.
 * The widget is not made until setCompletions first runs; until then the selection reads as -1 and
 * moves do nothing. moveRowDown and moveRowUp work out a target from selectedRow and hand it to
 * selectRow, whose row change signal leads through report to didSelectValue. insert calls report
 * directly, without a row change.
 */
#include "SGAutoCompleteWindow.h"

#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QListWidget>

SGAutoCompleteWindow::SGAutoCompleteWindow(QWidget* topLevel) : QWidget(topLevel)
{
    setObjectName(QStringLiteral("SGAutoCompleteWindow"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void SGAutoCompleteWindow::setCompletions(const QStringList& completions)
{
    m_completions = completions;
    if (!m_table) {
        m_table = new QListWidget(this);
        m_table->setObjectName(QStringLiteral("text"));
        m_table->setFocusPolicy(Qt::NoFocus);
        m_table->setUniformItemSizes(true);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_table->setTextElideMode(Qt::ElideRight);
        m_table->setFrameShape(QFrame::NoFrame);
        // A mouse click that changes the current row takes this same path, so it reports just as
        // the arrow keys do.
        connect(m_table, &QListWidget::currentRowChanged, this, [this](int) { report(); });
        m_table->scrollToTop();
    }
    m_table->setGeometry(0, 0, width(), height());
    // Clearing and refilling can move the current row. With the table's signals blocked until the
    // end of the method, new completions report nothing by themselves.
    const QSignalBlocker block(m_table);
    m_table->clear();
    for (const QString& text : completions) {
        auto* item = new QListWidgetItem(text, m_table);
        item->setData(Qt::UserRole, QStringLiteral("AutoCompleteCell"));
        // A list 200 wide gives items 185 wide; one narrower than 15 gives 0 rather than a
        // negative width.
        item->setSizeHint(QSize(std::max(0, width() - 15), kRowHeight));
    }
    m_table->setCurrentRow(-1);
}

void SGAutoCompleteWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_table)
        m_table->setGeometry(0, 0, width(), height());
}

int SGAutoCompleteWindow::selectedRow() const
{
    return m_table ? m_table->currentRow() : -1;
}

void SGAutoCompleteWindow::selectRow(int row)
{
    if (!m_table || row < 0 || row >= m_completions.size())
        return;
    // Reports through currentRowChanged when the row changes.
    m_table->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_table->scrollToItem(m_table->item(row));
}

void SGAutoCompleteWindow::moveRowDown()
{
    const int s = selectedRow();
    // With three completions, no selection goes to row 0 and row 1 to row 2; row 2 gives 3, which
    // the test below drops, so the last row stays selected.
    const int target = s < 0 ? 0 : (s < m_completions.size() ? s + 1 : s);
    if (target < m_completions.size())
        selectRow(target);
}

void SGAutoCompleteWindow::moveRowUp()
{
    const int s = selectedRow();
    // With nothing selected, Up picks the first row. On row 0 the target is the same row, so no
    // change is signalled and nothing is reported. For an empty list selectRow refuses row 0.
    const int target = s <= 0 ? 0 : (s < m_completions.size() ? s - 1 : s);
    selectRow(target);
}

void SGAutoCompleteWindow::insert()
{
    report();
}

void SGAutoCompleteWindow::report()
{
    const int row = selectedRow();
    // A current row of -1 also arrives here through the signal and is dropped.
    if (m_delegate && row >= 0 && row < m_completions.size())
        m_delegate->didSelectValue(m_completions.at(row));
}
