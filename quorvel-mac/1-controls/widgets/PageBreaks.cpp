/*
 * Moves a page bottom that cuts through a row up to that row's top, and remembers the rows on
 * either side of the break for the border queries.
 */
#include "widgets/PageBreaks.h"

double PageBreaks::adjustPageBottom(double proposedBottom, const RowAtY& rowAtY,
                                    const RowRect& rowRect)
{
    const int row = rowAtY(proposedBottom);
    if (row < 0)
        return proposedBottom;
    const QRectF frame = rowRect(row);
    if (!(proposedBottom < frame.bottom()) || proposedBottom <= frame.top())
        return proposedBottom;
    // The page is asked for again while it is laid out; record each break once.
    if (m_topBorderRows.isEmpty() || m_topBorderRows.last() != row) {
        // A bottom that cuts row 7 after a break recorded at row 8 replaces the pair 8/7 with 7/6.
        if (!m_bottomBorderRows.isEmpty() && m_bottomBorderRows.last() == row) {
            m_topBorderRows.removeLast();
            m_bottomBorderRows.removeLast();
        }
        m_topBorderRows.append(row);
        m_bottomBorderRows.append(row - 1);
    }
    return frame.top();
}
