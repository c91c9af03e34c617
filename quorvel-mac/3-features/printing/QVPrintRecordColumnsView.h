#pragma once

#include "printing/PrintRowSupport.h"

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <memory>
#include <optional>

class QPainter;
class QVField;
class QVForm;
class QVFormEntry;
class QVSearch;

// One row of a printed column list: a record's values, one cell per column field, or the
// header row of the column names. Rows of a table or link field's sub-list belong to that
// field and show its sub-records or linked records. Not a widget: it has a frame in points
// (y down) and draws into whatever painter it is given (a page, a PDF, a layout item's table)
// through drawRecordUseBounds. It never measures itself; its creator sizes it.
class QVPrintRecordColumnsView
{
public:
    using FieldList = PrintRows::FieldList;

    // A row of `form`'s list printed under `search` (may be null); with no record and
    // printFieldNamesOnly set, the header row.
    QVPrintRecordColumnsView(std::shared_ptr<QVForm> form, std::shared_ptr<QVSearch> search,
                             std::shared_ptr<QVFormEntry> record, const QRectF& frame);
    // A row of the sub-list of a table or link-to-form field; no record for its header.
    QVPrintRecordColumnsView(std::shared_ptr<QVField> field, std::shared_ptr<QVFormEntry> record,
                             const QRectF& frame);
    // A row over an explicit column list.
    QVPrintRecordColumnsView(FieldList fields, std::shared_ptr<QVFormEntry> record,
                             const QRectF& frame);

    // Draws the row within `rect`. `useBounds` does not change the drawing.
    void drawRecordUseBounds(QPainter& painter, bool useBounds, const QRectF& rect);
    void draw(QPainter& painter) { drawRecordUseBounds(painter, true, m_frame); }

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    std::shared_ptr<QVForm> form() const { return m_form; }
    std::shared_ptr<QVSearch> search() const { return m_search; }
    std::shared_ptr<QVFormEntry> record() const { return m_record; }
    std::shared_ptr<QVField> field() const { return m_field; }
    // Worked out at the first draw when not set, and kept.
    const std::optional<FieldList>& fields() const { return m_fields; }
    void setFields(const FieldList& fields) { m_fields = fields; }
    bool printFieldNamesOnly() const { return m_printFieldNamesOnly; }
    void setPrintFieldNamesOnly(bool on) { m_printFieldNamesOnly = on; }
    bool shadeRowBackground() const { return m_shadeRowBackground; }
    void setShadeRowBackground(bool on) { m_shadeRowBackground = on; }
    bool printColouredRow() const { return m_printColouredRow; }
    void setPrintColouredRow(bool on) { m_printColouredRow = on; }
    bool drawHorizontalDividerLine() const { return m_drawHorizontalDividerLine; }
    void setDrawHorizontalDividerLine(bool on) { m_drawHorizontalDividerLine = on; }
    // Filled with "Helvetica Neue" 10 (else the application's font at 10) at the first draw.
    const std::optional<QFont>& customValueFont() const { return m_customValueFont; }
    void setCustomValueFont(const QFont& font) { m_customValueFont = font; }
    const std::optional<QColor>& strokeColour() const { return m_strokeColour; }
    void setStrokeColour(const QColor& colour) { m_strokeColour = colour; }
    // Scale of a header row's widths and font and of the divider's length; 0 until set.
    double printScaleFactor() const { return m_printScaleFactor; }
    void setPrintScaleFactor(double scale) { m_printScaleFactor = scale; }
    double headerFontHeight() const { return m_headerFontHeight; }
    QColor negativeRedColour() const { return m_negativeRedColour; }
    // The pictures of the print job this row belongs to; a row makes its own without one.
    void setImageCache(std::shared_ptr<PrintRows::ImageCache> cache) { m_imageCache = std::move(cache); }

private:
    FieldList columnFields();
    void drawValueCell(QPainter& painter, const std::shared_ptr<QVField>& column, QRectF cell,
                       double columnWidth, const QFont& font, Qt::Alignment alignment);

    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVSearch> m_search;
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVField> m_field;
    std::optional<FieldList> m_fields;
    std::optional<QFont> m_customValueFont;
    std::optional<QColor> m_strokeColour;
    std::shared_ptr<PrintRows::ImageCache> m_imageCache;
    QRectF m_frame;
    QColor m_negativeRedColour = PrintRows::negativeRed();
    double m_printScaleFactor = 0;
    double m_headerFontHeight = 0;
    bool m_printFieldNamesOnly = false;
    bool m_shadeRowBackground = false;
    bool m_printColouredRow = false;
    bool m_drawHorizontalDividerLine = false;
};
