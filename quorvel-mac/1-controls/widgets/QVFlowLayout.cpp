/*
 * Flows items left to right onto lines that wrap at the available width. One routine, arrange(),
 * does all the placing: setGeometry() runs it to move the items, and heightForWidth() runs it as a
 * dry run, so the height promised for a width comes from the same line breaks that are later
 * drawn. The layout owns the items it is given until takeAt() hands one back. Items that report
 * themselves empty, such as those of hidden widgets, take no space.
 */
#include "widgets/QVFlowLayout.h"

#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include <algorithm>

QVFlowLayout::QVFlowLayout(QWidget* parent, int spacing) : QLayout(parent)
{
    setSpacing(spacing);
}

QVFlowLayout::~QVFlowLayout()
{
    // QLayout's destructor leaves the items to the subclass. The loop ends because takeAt(0)
    // returns null once the list is empty.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void QVFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* QVFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

QSize QVFlowLayout::minimumSize() const
{
    // As narrow as its widest item: everything else goes onto further lines.
    QSize size;
    // Width and height grow separately, so the result can combine one item's width with another's
    // height.
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize QVFlowLayout::sizeHint() const
{
    // One line of every item.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // Spacing goes between items only: widths 40 and 30 with spacing 6 give 76.
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void QVFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int QVFlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // A line's items are centred on the line's height, as a row of tools is.
    QList<std::pair<QLayoutItem*, QRect>> line;
    // An item's vertical place depends on the tallest item of its line, so a line is collected
    // first and placed only when complete. A 20-high item on a 30-high line moves down by 5.
    const auto finishLine = [&] {
        if (apply) {
            for (auto& [item, at] : line) {
                at.moveTop(at.top() + (lineHeight - at.height()) / 2);
                item->setGeometry(rtl ? QStyle::visualRect(Qt::RightToLeft, area, at) : at);
            }
        }
        line.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // QRect::right() is the last pixel inside, hence the + 1: in an area 100 wide, an item of
        // 47 at x 53 still fits. The first test keeps an item wider than the area from leaving an
        // empty line before it.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            // Must come before lineHeight is reset, since the centring reads it.
            finishLine();
            x = area.x();
            y += lineHeight + spacing();
            lineHeight = 0;
        }
        line.append({item, QRect(QPoint(x, y), size)});
        x += size.width() + spacing();
        lineHeight = std::max(lineHeight, size.height());
    }
    finishLine();
    // y began below the top margin, so subtracting rect.y() counts that margin too. Without items
    // the result is just the two margins.
    return y + lineHeight - rect.y() + margins.bottom();
}
