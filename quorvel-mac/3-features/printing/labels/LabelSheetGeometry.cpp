/*
 * Turns a label layout's counts and lengths into a sheet measured in points, then places and
 * numbers its labels and shares records out over sheets. The constructor reads the layout once, so
 * later edits to it need a new object. shareOut turns the start position into a running index in
 * the fill order, and positionAt turns such an index back into a row and column. Start positions
 * and labelNumber count from 1, labelRect and Position from 0.
 */
#include "printing/labels/LabelSheetGeometry.h"

#include "printing/labels/LabelTemplate.h"

#include "model/QVFormLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// Lengths are kept in single precision; the sheet is worked out in double.
double labelSheetLength(double stored, double factor)
{
    const float value = float(stored);
    // NaN or infinity becomes 0 so that it can't spread into the label positions. With a factor of
    // 72, a length of 2.5 gives 180 points.
    return std::isfinite(value) ? double(value) * factor : 0.0;
}

int labelSheetCount(double stored)
{
    // NaN, infinity and values below 1 give 0, which makes the sheet empty; 3.7 is cut to 3.
    if (!std::isfinite(stored) || stored < 1)
        return 0;
    return int(std::min(stored, 100000.0));
}

} // namespace

LabelSheetGeometry::LabelSheetGeometry(const QVFormLayout& layout)
    : m_columns(labelSheetCount(layout.labelColumns())),
      m_rows(labelSheetCount(layout.labelRows())),
      m_unitFactor(LabelTemplate::pointsPerUnit(layout.labelUnits())),
      m_fillsDown(layout.labelPrintDirection() == u"vert"),
      m_multiplePerPage(layout.hasMultipleRecordsPerPage())
{
    // The lengths are scaled by m_unitFactor, which the initializer list has already set.
    m_width = labelSheetLength(layout.labelWidth(), m_unitFactor);
    m_height = labelSheetLength(layout.labelHeight(), m_unitFactor);
    m_leftMargin = labelSheetLength(layout.labelLeftMargin(), m_unitFactor);
    m_topMargin = labelSheetLength(layout.labelTopMargin(), m_unitFactor);
    m_gutterHorizontal = labelSheetLength(layout.labelGutterHorizontal(), m_unitFactor);
    m_gutterVertical = labelSheetLength(layout.labelGutterVertical(), m_unitFactor);
}

std::optional<QRectF> LabelSheetGeometry::labelRect(int row, int column) const
{
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return std::nullopt;
    // With a left margin of 10, a width of 100 and a gap of 5, column 2 starts at 10 + 2 * 105 =
    // 220.
    const double x = m_leftMargin + column * (m_width + m_gutterHorizontal);
    const double y = m_topMargin + row * (m_height + m_gutterVertical);
    return QRectF(x, y, m_width, m_height);
}

int LabelSheetGeometry::labelNumber(int row, int column) const
{
    if (!m_multiplePerPage)
        return 1;
    // On 3 columns by 8 rows, row 2, column 3 is number 2 + 2 * 8 = 18 filling down, and 1 * 3 + 3
    // = 6 filling across.
    if (m_fillsDown)
        return row + (column - 1) * m_rows;
    return (row - 1) * m_columns + column;
}

int LabelSheetGeometry::clampedStartRow(int startRow) const
{
    // std::clamp needs an upper bound no lower than the lower one, hence at least 1 for a sheet
    // without rows.
    return std::clamp(startRow, 1, std::max(1, m_rows));
}

int LabelSheetGeometry::clampedStartColumn(int startColumn) const
{
    return std::clamp(startColumn, 1, std::max(1, m_columns));
}

LabelSheetGeometry::Position LabelSheetGeometry::positionAt(int index) const
{
    // Divides by the row or column count, so the sheet must not be empty; shareOut checks that
    // first. On 3 columns by 8 rows, index 10 is row 2, column 1 down, or row 3, column 1 across.
    if (m_fillsDown)
        return {index % m_rows, index / m_rows, 0};
    return {index / m_columns, index % m_columns, 0};
}

QList<LabelSheetGeometry::Sheet> LabelSheetGeometry::shareOut(qsizetype recordCount, int startRow,
                                                              int startColumn) const
{
    QList<Sheet> sheets;
    if (isEmpty() || recordCount <= 0)
        return sheets;
    const int row = clampedStartRow(startRow) - 1;
    const int column = clampedStartColumn(startColumn) - 1;
    // The labels used up on the first sheet, counted in the fill order, so the first share
    // always fits the labels left.
    const int skipped = m_fillsDown ? column * m_rows + row : row * m_columns + column;
    const int perSheet = capacity();
    if (!m_multiplePerPage) {
        for (qsizetype record = 0; record < recordCount; ++record) {
            Sheet sheet;
            // The used-up labels count for the first record's sheet alone; later records fill
            // whole sheets.
            for (int index = record == 0 ? skipped : 0; index < perSheet; ++index) {
                Position at = positionAt(index);
                at.record = record;
                sheet.append(at);
            }
            sheets.append(sheet);
        }
        return sheets;
    }
    qsizetype record = 0;
    int first = skipped;
    // With 24 labels a sheet, 5 skipped and 30 records, the first sheet takes 19 and the second
    // 11.
    while (record < recordCount) {
        Sheet sheet;
        for (int index = first; index < perSheet && record < recordCount; ++index) {
            Position at = positionAt(index);
            at.record = record++;
            sheet.append(at);
        }
        sheets.append(sheet);
        first = 0;
    }
    return sheets;
}
