#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <optional>

class QVFormLayout;

// The label sheet of a label layout, in points: how many labels across and down, where each
// lies, the order records fill it in and how a print's records are shared out over sheets.
// Widget-free; read once from the layout.
class LabelSheetGeometry
{
public:
    // One filled label: its place on the sheet (from 0) and the record it shows (an index
    // into the printed records).
    struct Position
    {
        int row = 0;
        int column = 0;
        qsizetype record = 0;
        bool operator==(const Position&) const = default;
    };
    using Sheet = QList<Position>;

    LabelSheetGeometry() = default;
    explicit LabelSheetGeometry(const QVFormLayout& layout);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int capacity() const { return m_columns * m_rows; }
    // A sheet without rows or columns has nowhere to print.
    bool isEmpty() const { return m_columns < 1 || m_rows < 1; }
    double unitFactor() const { return m_unitFactor; }
    bool fillsDown() const { return m_fillsDown; }
    bool hasMultipleRecordsPerPage() const { return m_multiplePerPage; }
    void setFillsDown(bool down) { m_fillsDown = down; }
    void setHasMultipleRecordsPerPage(bool multiple) { m_multiplePerPage = multiple; }

    // The label at `row`, `column` (from 0) in points from the paper's top left; none for a
    // place outside the sheet.
    std::optional<QRectF> labelRect(int row, int column) const;

    // The number the preview shows on the label at `row`, `column` (from 1): 1 everywhere with
    // one record per sheet, else its place in the fill order.
    int labelNumber(int row, int column) const;

    // A start position (from 1) moved onto the sheet.
    int clampedStartRow(int startRow) const;
    int clampedStartColumn(int startColumn) const;

    // Shares `recordCount` records out over sheets, the first starting at the start position:
    // several records a sheet in the fill order, or with one record per sheet, each record on a
    // sheet of its own filled with copies. Empty for an empty sheet or no records.
    QList<Sheet> shareOut(qsizetype recordCount, int startRow, int startColumn) const;

private:
    // The place of the n-th label of a sheet (from 0) in the fill order.
    Position positionAt(int index) const;

    int m_columns = 0;
    int m_rows = 0;
    double m_unitFactor = 72;
    double m_width = 0;
    double m_height = 0;
    double m_leftMargin = 0;
    double m_topMargin = 0;
    double m_gutterHorizontal = 0;
    double m_gutterVertical = 0;
    bool m_fillsDown = false;
    bool m_multiplePerPage = true;
};
