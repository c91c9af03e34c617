#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>

#include <functional>

// Where a printed table's pages break so that no row is split, and which rows get the closing
// lines: the first row of a page gets a line along its top, the last row of the page before
// it one along its bottom. Widget-free; the printing table asks it for each page.
class PageBreaks
{
public:
    // The row at a vertical position (top-down coordinates), -1 for none, and a row's frame.
    using RowAtY = std::function<int(double y)>;
    using RowRect = std::function<QRectF(int row)>;

    // The page bottom to use for a proposed one: unchanged unless it cuts through a row, in
    // which case the page ends at that row's top and the row starts the next page.
    double adjustPageBottom(double proposedBottom, const RowAtY& rowAtY, const RowRect& rowRect);

    bool isTopBorderRow(int row) const { return m_topBorderRows.contains(row); }
    bool isBottomBorderRow(int row) const { return m_bottomBorderRows.contains(row); }
    bool hasBreaks() const { return !m_topBorderRows.isEmpty(); }
    const QList<int>& topBorderRows() const { return m_topBorderRows; }
    const QList<int>& bottomBorderRows() const { return m_bottomBorderRows; }

private:
    QList<int> m_topBorderRows;
    QList<int> m_bottomBorderRows;
};
