#pragma once

#include "printing/PrintRowSupport.h"

#include <QtCore/QRectF>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QVField;
class QVForm;
class QVFormEntry;
class QVSearch;

// The columns of a printed aggregate row on the record rows' grid: cells of the fields with an
// aggregate calculation, the rule above them and, when asked, dividers between the columns.
// Shared by the calculation row and the summary row of a group.
class PrintAggregateColumns
{
public:
    using FieldList = PrintRows::FieldList;
    // The text of one column, printed whole (PrintText::fitWhole), and its colour (none: the
    // default colour).
    struct Cell
    {
        QString text;
        std::optional<QColor> colour;
    };
    using CellMaker = std::function<Cell(const std::shared_ptr<QVField>&)>;

    static void draw(QPainter& painter, const QRectF& rect, double frameX, const FieldList& columns,
                     const QFont& font, const QColor& stroke, bool verticalDividers,
                     const CellMaker& cellFor);
};

// The calculation row under a printed column list: "Total: …", "Avg: …", "Min: …", "Max: …"
// or "Count: …" for each column with an aggregate calculation, over the list's records, a
// table field's sub-records or a record's linked records. Not a widget: a frame in points and
// drawRecordUseBounds into any painter; its creator sizes it.
class QVPrintCalculationColumnsView
{
public:
    using FieldList = PrintRows::FieldList;

    // Over the records of `search` (else of `form`), or over `linkedFromRecord`'s records of
    // the link field `linkedFromField` when that is given.
    QVPrintCalculationColumnsView(std::shared_ptr<QVForm> form, std::shared_ptr<QVSearch> search,
                                  std::shared_ptr<QVFormEntry> linkedFromRecord,
                                  std::shared_ptr<QVField> linkedFromField, const QFont& font,
                                  const QRectF& frame);
    // Over the sub-records of the table field `field` in `record`.
    QVPrintCalculationColumnsView(std::shared_ptr<QVField> field,
                                  std::shared_ptr<QVFormEntry> record, const QFont& font,
                                  const QRectF& frame);

    void drawRecordUseBounds(QPainter& painter, bool useBounds, const QRectF& rect);
    void draw(QPainter& painter) { drawRecordUseBounds(painter, true, m_frame); }

    // The records aggregated, worked out afresh at every draw.
    QVariantList recordsToAggregate() const;
    // The marked columns, sorted by print order; the unfiltered list is found once and kept.
    FieldList columnFields();

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    QFont font() const { return m_font; }
    const std::optional<FieldList>& fields() const { return m_fields; }
    void setFields(const FieldList& fields) { m_fields = fields; }
    const std::optional<QColor>& strokeColour() const { return m_strokeColour; }
    void setStrokeColour(const QColor& colour) { m_strokeColour = colour; }
    bool drawVerticalDividerLines() const { return m_drawVerticalDividerLines; }
    void setDrawVerticalDividerLines(bool on) { m_drawVerticalDividerLines = on; }
    QString currentSearchTerm() const { return m_currentSearchTerm; }
    void setCurrentSearchTerm(const QString& term) { m_currentSearchTerm = term; }

private:
    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVSearch> m_search;
    std::shared_ptr<QVField> m_field;
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVField> m_linkedFromField;
    std::shared_ptr<QVFormEntry> m_linkedFromRecord;
    std::optional<FieldList> m_fields;
    std::optional<QColor> m_strokeColour;
    QString m_currentSearchTerm;
    QFont m_font;
    QRectF m_frame;
    bool m_drawVerticalDividerLines = false;
};

// The summary row of one group of a grouped list print: each aggregate's value alone, no
// label, red for a negative value when the field asks for it.
class QVPrintSummaryColumnsView
{
public:
    using FieldList = PrintRows::FieldList;

    QVPrintSummaryColumnsView(std::shared_ptr<QVForm> form, std::shared_ptr<QVSearch> search,
                              QList<std::shared_ptr<QVFormEntry>> records, const QFont& font,
                              const QRectF& frame);

    void drawRecordUseBounds(QPainter& painter, bool useBounds, const QRectF& rect);
    void draw(QPainter& painter) { drawRecordUseBounds(painter, true, m_frame); }

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    QFont font() const { return m_font; }
    const QList<std::shared_ptr<QVFormEntry>>& records() const { return m_records; }
    const std::optional<FieldList>& fields() const { return m_fields; }
    void setFields(const FieldList& fields) { m_fields = fields; }
    const std::optional<QColor>& strokeColour() const { return m_strokeColour; }
    void setStrokeColour(const QColor& colour) { m_strokeColour = colour; }
    bool drawVerticalDividerLines() const { return m_drawVerticalDividerLines; }
    void setDrawVerticalDividerLines(bool on) { m_drawVerticalDividerLines = on; }
    QColor negativeRedColour() const { return m_negativeRedColour; }

private:
    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVSearch> m_search;
    QList<std::shared_ptr<QVFormEntry>> m_records;
    std::optional<FieldList> m_fields;
    std::optional<QColor> m_strokeColour;
    QColor m_negativeRedColour = PrintRows::negativeRed();
    QFont m_font;
    QRectF m_frame;
    bool m_drawVerticalDividerLines = false;
};
