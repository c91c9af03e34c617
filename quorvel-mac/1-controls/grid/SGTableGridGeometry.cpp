/*
 * Turns column widths, a row count and one row height into positions, rectangles and hit-test
 * answers. layOut must run before column queries mean anything: it builds running sums that the
 * other column methods read, and setColumnWidth later patches them. The key list and width cache
 * stand apart from those sums, so a cached width reaches the layout only if the callback given to
 * layOut returns it. Questions outside the table get an empty rectangle, zero, the nearest edge or
 * kSGNotFound.
 */
#include "SGTableGridGeometry.h"

#include <algorithm>
#include <cmath>

void SGTableGridGeometry::populateColumnInfo(qsizetype numberOfColumns)
{
    // Each c equals the current list size, so keyForColumn takes its formatting branch and yields
    // the new key.
    for (qsizetype c = m_keys.size(); c < numberOfColumns; ++c)
        m_keys.append(keyForColumn(c));
}

QString SGTableGridGeometry::keyForColumn(qsizetype column) const
{
    if (column >= 0 && column < m_keys.size())
        return m_keys.at(column);
    // A column past the stored list still gets a key. The unsigned cast makes -1 read
    // column18446744073709551615.
    return QStringLiteral("column%1").arg(quint64(column));
}

std::optional<double> SGTableGridGeometry::cachedWidth(qsizetype column) const
{
    auto it = m_widths.constFind(keyForColumn(column));
    if (it == m_widths.constEnd())
        return std::nullopt;
    return *it;
}

void SGTableGridGeometry::cacheWidth(qsizetype column, double width)
{
    m_widths.insert(keyForColumn(column), width);
}

bool SGTableGridGeometry::acceptsWidth(qsizetype column, double width) const
{
    // An infinite width would make every later column's x and the content extent infinite.
    return column != kSGNotFound && column >= 0 && column < m_keys.size() &&
           std::isfinite(width) && width > 0.0;
}

void SGTableGridGeometry::layOut(qsizetype numberOfColumns, qsizetype numberOfRows,
                                 const std::function<double(qsizetype)>& widthForColumn)
{
    numberOfColumns = std::max<qsizetype>(numberOfColumns, 0);
    m_rows = std::max<qsizetype>(numberOfRows, 0);
    // One entry more than the columns, so back() is valid even for an empty table. Widths 60, 100,
    // 60 give 0, 60, 160, 220.
    m_prefix.assign(size_t(numberOfColumns) + 1, 0.0);
    // The callback runs while the sums are half built, so it must not ask this object for column
    // positions.
    for (qsizetype c = 0; c < numberOfColumns; ++c)
        m_prefix[size_t(c) + 1] = m_prefix[size_t(c)] + widthForColumn(c);
}

void SGTableGridGeometry::setColumnWidth(qsizetype column, double width)
{
    if (column < 0 || column >= numberOfColumns())
        return;
    // Taken before the sums change. With 0, 60, 160, 220, setting column 1 to 80 gives a delta of
    // -20 and 0, 60, 140, 200. The width cache is not touched.
    const double delta = width - columnWidth(column);
    for (size_t i = size_t(column) + 1; i < m_prefix.size(); ++i)
        m_prefix[i] += delta;
}

double SGTableGridGeometry::columnX(qsizetype column) const
{
    if (column < 0)
        return 0.0;
    if (column >= numberOfColumns())
        return columnsWidth();
    return m_prefix[size_t(column)];
}

double SGTableGridGeometry::columnWidth(qsizetype column) const
{
    if (column < 0 || column >= numberOfColumns())
        return 0.0;
    return m_prefix[size_t(column) + 1] - m_prefix[size_t(column)];
}

QRectF SGTableGridGeometry::rectOfColumn(qsizetype column, double height) const
{
    if (numberOfColumns() == 0 || column < 0 || column >= numberOfColumns())
        return {};
    return QRectF(columnX(column), 0.0, columnWidth(column), height);
}

QRectF SGTableGridGeometry::rectOfRow(qsizetype row) const
{
    // Rows are not checked against m_rows, so row m_rows gives the strip just below the last row.
    if (row < 0 || row == kSGNotFound)
        return {};
    return QRectF(0.0, double(row) * m_rowHeight, columnsWidth(), m_rowHeight);
}

QRectF SGTableGridGeometry::frameOfCell(qsizetype column, qsizetype row) const
{
    if (column < 0 || column >= numberOfColumns() || row < 0 || row == kSGNotFound)
        return {};
    return QRectF(columnX(column), double(row) * m_rowHeight, columnWidth(column), m_rowHeight);
}

QRectF SGTableGridGeometry::selectionRect(const qv::IndexSet& columns,
                                          const qv::IndexSet& rows) const
{
    if (columns.isEmpty() || rows.isEmpty())
        return {};
    const QRectF first = frameOfCell(columns.firstIndex(), rows.firstIndex());
    const QRectF last = frameOfCell(columns.lastIndex(), rows.lastIndex());
    // A cell inside the layout is never null, even at zero width, because the row height stays
    // above 0.
    if (first.isNull() || last.isNull())
        return {};
    return QRectF(first.topLeft(), last.bottomRight());
}

qsizetype SGTableGridGeometry::columnAtX(double x) const
{
    // Written as a negation so that NaN is refused too.
    if (!(x >= 0.0) || x >= columnsWidth())
        return kSGNotFound;
    // The last column whose x is at or left of the point; zero-width columns are skipped over.
    auto it = std::upper_bound(m_prefix.begin(), m_prefix.end(), x);
    // upper_bound finds the first edge beyond x. With edges 0, 60, 160, x = 60 finds index 2 and
    // so column 1.
    return qsizetype(it - m_prefix.begin()) - 1;
}

qsizetype SGTableGridGeometry::rowAtY(double y) const
{
    const qsizetype row = rowAtYIncludingEnd(y);
    return row == m_rows ? kSGNotFound : row;
}

qsizetype SGTableGridGeometry::rowAtYIncludingEnd(double y) const
{
    if (!(y >= 0.0))
        return kSGNotFound;
    const double row = std::floor(y / m_rowHeight);
    // Compared as a double, so a huge y is refused before the integer cast. With 3 rows of 20, y =
    // 59 gives 2, y = 60 gives 3 and y = 80 gives kSGNotFound.
    if (row > double(m_rows))
        return kSGNotFound;
    return qsizetype(row);
}

std::pair<qsizetype, qsizetype> SGTableGridGeometry::visibleColumns(double left,
                                                                     double right) const
{
    const qsizetype count = numberOfColumns();
    if (count == 0 || right <= 0.0 || left >= columnsWidth() || right <= left)
        return {kSGNotFound, kSGNotFound};
    const qsizetype first = columnAtX(std::max(left, 0.0));
    qsizetype last = columnAtX(right);
    // The right edge lies at or past the last column's end. With widths 60, 100, 60, a range of
    // -10 to 160 finds columns 0 and 2, and the step below takes the end back to 1.
    if (last == kSGNotFound)
        last = count - 1;
    // A right edge exactly on a column boundary does not reach into the next column.
    if (last > first && columnX(last) >= right)
        --last;
    return {first, last};
}

std::pair<qsizetype, qsizetype> SGTableGridGeometry::visibleRows(double top, double bottom) const
{
    if (m_rows == 0 || bottom <= 0.0 || top >= rowsHeight() || bottom <= top)
        return {kSGNotFound, kSGNotFound};
    const qsizetype first = qsizetype(std::floor(std::max(top, 0.0) / m_rowHeight));
    // Rounding up and stepping back leaves out a row that is only touched: at height 20, bottom 40
    // gives row 1 and bottom 41 gives row 2.
    qsizetype last = qsizetype(std::ceil(bottom / m_rowHeight)) - 1;
    last = std::clamp<qsizetype>(last, first, m_rows - 1);
    return {first, last};
}

double SGTableGridGeometry::widthOfFirstColumns(qsizetype count) const
{
    count = std::clamp<qsizetype>(count, 0, numberOfColumns());
    return m_prefix[size_t(count)];
}
