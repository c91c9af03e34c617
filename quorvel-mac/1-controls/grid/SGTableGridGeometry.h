#pragma once

#include "SGTableGridTypes.h"

#include <QtCore/QHash>
#include <QtCore/QRectF>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The grid's column and row geometry, free of widgets so it is tested without a display.
//
// Column keys ("column0", "column1", ...) name the columns; the list only grows, so a width cached
// under a key survives a reload that shows fewer columns. Widths are cached by key and emptied at
// every reload; the prefix sums over the widths make the x of a column a lookup and the column
// under a point a binary search. Rows all have one height, so rows are found by division. Nothing
// here walks all rows.
//
// Coordinates are the cell area's content coordinates: (0, 0) is the top-left of cell (0, 0).
class SGTableGridGeometry
{
public:
    // The width of a column nobody sized, and of a column whose width reply was unusable.
    static constexpr double kDefaultWidth = 60.0;
    static constexpr double kInvalidWidth = 100.0;
    static constexpr double kDefaultRowHeight = 20.0;

    // Extends the key list to `numberOfColumns` keys; never removes any.
    void populateColumnInfo(qsizetype numberOfColumns);
    const QStringList& columnKeys() const { return m_keys; }
    // The key of a column, stored or not ("column%lu").
    QString keyForColumn(qsizetype column) const;

    // Width cache, by key.
    void clearWidthCache() { m_widths.clear(); }
    std::optional<double> cachedWidth(qsizetype column) const;
    void cacheWidth(qsizetype column, double width);
    // Whether a width reply for `column` may be used and cached: a known column (below the key
    // count) and a finite width above 0.
    bool acceptsWidth(qsizetype column, double width) const;

    // Lays the columns out from `widthForColumn` (asked once per column) and the row count.
    void layOut(qsizetype numberOfColumns, qsizetype numberOfRows,
                const std::function<double(qsizetype)>& widthForColumn);
    void setRowHeight(double height) { m_rowHeight = height > 0 ? height : kDefaultRowHeight; }
    // Changes one column's width after layout (a resize), shifting the columns right of it.
    void setColumnWidth(qsizetype column, double width);

    qsizetype numberOfColumns() const { return qsizetype(m_prefix.size()) - 1; }
    qsizetype numberOfRows() const { return m_rows; }
    double rowHeight() const { return m_rowHeight; }
    double columnX(qsizetype column) const;
    double columnWidth(qsizetype column) const;
    // The right edge of the last column.
    double columnsWidth() const { return m_prefix.back(); }
    double rowsHeight() const { return double(m_rows) * m_rowHeight; }

    // Rectangles; `height` / `width` is how far the column / row reaches.
    QRectF rectOfColumn(qsizetype column, double height) const;
    QRectF rectOfRow(qsizetype row) const;
    QRectF frameOfCell(qsizetype column, qsizetype row) const;
    // From the top-left of the first to the bottom-right of the last selected cell; empty when
    // either set is empty.
    QRectF selectionRect(const qv::IndexSet& columns, const qv::IndexSet& rows) const;

    // The column under x, or kSGNotFound (left edge inside, right edge outside).
    qsizetype columnAtX(double x) const;
    // The row under y, or kSGNotFound.
    qsizetype rowAtY(double y) const;
    // As rowAtY, but just below the last row gives numberOfRows (where a new row would go).
    qsizetype rowAtYIncludingEnd(double y) const;

    // The columns and rows a rectangle meets, clamped to the existing ones; {kSGNotFound,
    // kSGNotFound} when it meets none.
    std::pair<qsizetype, qsizetype> visibleColumns(double left, double right) const;
    std::pair<qsizetype, qsizetype> visibleRows(double top, double bottom) const;

    // The platform's point-in-rectangle test: left and top edges inside, right and bottom
    // edges outside (QRectF::contains counts all four edges in).
    static bool rectContainsPoint(const QRectF& rect, const QPointF& point)
    {
        return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
               point.y() < rect.bottom();
    }

    // The total width of the first `count` columns (at most all of them).
    double widthOfFirstColumns(qsizetype count) const;

private:
    QStringList m_keys;
    QHash<QString, double> m_widths;
    std::vector<double> m_prefix{0.0}; // m_prefix[c] = x of column c; size numberOfColumns + 1
    qsizetype m_rows = 0;
    double m_rowHeight = kDefaultRowHeight;
};
