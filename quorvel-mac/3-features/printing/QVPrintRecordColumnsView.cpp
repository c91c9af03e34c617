/*
 * Draws one row of a printed list onto a painter, as column names or as a record's values.
 * drawRecordUseBounds fills the background, adds the colour bar, walks the columns from left to
 * right, handing value cells to drawValueCell, and ends with the divider line. The three
 * constructors differ in where the columns come from, which columnFields settles once and keeps.
 * Flags, scale and fonts have to be set before the draw they should affect.
 */
#include "printing/QVPrintRecordColumnsView.h"

#include "printing/PrintText.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"

#include <QtGui/QPainter>

#include <cmath>

QVPrintRecordColumnsView::QVPrintRecordColumnsView(std::shared_ptr<QVForm> form,
                                                   std::shared_ptr<QVSearch> search,
                                                   std::shared_ptr<QVFormEntry> record,
                                                   const QRectF& frame)
    : m_form(std::move(form)), m_search(std::move(search)), m_record(std::move(record)),
      m_frame(frame)
{}

QVPrintRecordColumnsView::QVPrintRecordColumnsView(std::shared_ptr<QVField> field,
                                                   std::shared_ptr<QVFormEntry> record,
                                                   const QRectF& frame)
    : m_record(std::move(record)), m_field(std::move(field)), m_frame(frame)
{}

QVPrintRecordColumnsView::QVPrintRecordColumnsView(FieldList fields,
                                                   std::shared_ptr<QVFormEntry> record,
                                                   const QRectF& frame)
    : m_record(std::move(record)), m_fields(std::move(fields)), m_frame(frame)
{}

// The result is kept even when it is empty, so a row without columns is not worked out again. Once
// drawn, a row keeps its columns until setFields replaces them, whatever changes in the form or
// the search meanwhile.
QVPrintRecordColumnsView::FieldList QVPrintRecordColumnsView::columnFields()
{
    if (m_fields)
        return *m_fields;
    FieldList fields;
    if (m_field && (m_field->fieldType() == u"table" || m_field->fieldType() == u"form")) {
        fields = PrintRows::subListColumns(m_field, false);
    } else if (m_form) {
        fields = PrintRows::selectedColumns(PrintRows::formListColumns(*m_form, m_search, true));
    }
    m_fields = fields;
    return fields;
}

void QVPrintRecordColumnsView::drawRecordUseBounds(QPainter& painter, bool useBounds,
                                                   const QRectF& rect)
{
    Q_UNUSED(useBounds);
    if (!m_strokeColour)
        m_strokeColour = PrintRows::strokeGrey();
    painter.save();

    if (m_shadeRowBackground) {
        QColor fill = PrintRows::shadeGrey();
        if (m_printColouredRow && m_record && !m_record->recordColourHex().isEmpty())
            fill = m_record->recordColour();
        painter.fillRect(QRectF(rect.x() + 2, rect.y(), rect.width() - 4, rect.height()), fill);
    }

    if (!m_customValueFont)
        m_customValueFont = PrintRows::familyOrSystemFont(QStringLiteral("Helvetica Neue"), 10);
    const QFont valueFont = *m_customValueFont;
    QFont font = valueFont;
    // A header needs its scale factor set first: at the initial 0 both the font size here and the
    // column widths below would come out as 0. With a 10 point value font and a factor of 1.2 the
    // names print at 12 points.
    if (m_printFieldNamesOnly) {
        font = PrintRows::boldFont(valueFont, m_printScaleFactor * valueFont.pointSizeF());
        m_headerFontHeight = font.pointSizeF();
    }

    const FieldList columns = columnFields();

    // A header row and a sub-record (no form) have no colour bar.
    if (m_record && !m_printFieldNamesOnly && m_form) {
        const QColor bar = PrintRows::recordColourBarColour(m_form.get(), *m_record);
        if (bar.isValid())
            painter.fillRect(QRectF(rect.x() + 2, rect.y() + 0.25, 1.25, rect.height() - 0.5), bar);
    }

    const qsizetype n = columns.size();
    // Columns without a width of their own get an equal share, cut to whole points: 500 points
    // over 3 columns give 166 each. The test on n avoids a division by zero when there are no
    // columns.
    const int share = n > 0 ? int(rect.width() / double(n)) : 0;
    double x = rect.x() + 6;
    const double stop = m_frame.x() + rect.width() + 12;
    for (const auto& column : columns) {
        const QString type = column->fieldType();
        Qt::Alignment alignment = Qt::AlignLeft;
        if (PrintRows::printsAsNumber(*column))
            alignment = Qt::AlignRight;
        else if (type == u"check_mark" || type == u"photo")
            alignment = Qt::AlignHCenter;

        int width = PrintRows::printColumnWidth(*column);
        if (width < 1)
            width = share;
        if (m_printFieldNamesOnly)
            width = int(width * m_printScaleFactor);
        // A column that would end past the limit is not narrowed but ends the row. With a frame at
        // x 0 and a width of 500, stop is 512: columns of 200 start at 6 and 206, and a third
        // would end at 606, so it and those after it are left out.
        if (x + width > stop)
            break;
        const QRectF cell = QRectF(x, rect.y() + 1, width - 15, rect.height() - 2).toAlignedRect();
        if (m_printFieldNamesOnly) {
            const double shift = column->isNumericFieldType() ? 7 : 4;
            const QRectF nameRect = cell.translated(shift, 0).toAlignedRect();
            PrintText::Style style;
            style.font = font;
            style.alignment = alignment;
            PrintText::draw(painter, column->name(), nameRect, style);
        } else if (m_record) {
            drawValueCell(painter, column, cell, width, valueFont, alignment);
        }
        x += width;
    }

    if (m_drawHorizontalDividerLine) {
        painter.fillRect(QRectF(rect.x(), rect.y() + rect.height() - 1,
                                m_printScaleFactor * rect.width(), 1),
                         *m_strokeColour);
    }
    painter.restore();
}

void QVPrintRecordColumnsView::drawValueCell(QPainter& painter,
                                             const std::shared_ptr<QVField>& column, QRectF cell,
                                             double columnWidth, const QFont& font,
                                             Qt::Alignment alignment)
{
    const QString type = column->fieldType();
    const QVariant value = m_record->valueForField(column);
    cell.translate(5, 0);

    if (type == u"photo" || type == u"signature") {
        const QString name = PrintRows::attachmentNameForValue(value);
        if (name.isEmpty() || cell.width() <= 0 || cell.height() <= 0)
            return;
        if (!m_imageCache)
            m_imageCache = std::make_shared<PrintRows::ImageCache>();
        // Four picture pixels per printed point.
        const QImage scaled = m_imageCache->scaledImage(
            *m_record, name, QSizeF(cell.width() * 4, cell.height() * 4), true);
        if (scaled.isNull())
            return;
        // Back from pixels to points. A 60 by 15 cell asks for a box of 240 by 60 pixels; a
        // picture returned at 80 by 60 prints 20 by 13 points, 20 points in from the cell's left.
        // The 2 points off the height make up for starting 2 points below the top.
        const double dw = scaled.width() / 4.0;
        const double dh = scaled.height() / 4.0 - 2;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(cell.x() + std::floor((cell.width() - dw) / 2), cell.y() + 2, dw, dh),
                          scaled);
        painter.restore();
        return;
    }
    if (type == u"check_mark") {
        // columnWidth is the full width, 15 more than the cell's, so this centres the mark in the
        // cell: for a column of 60 it starts 15 points into a cell 45 wide and is 15 wide itself.
        if (value.toBool())
            PrintRows::drawCheckmark(painter,
                                     QRectF(cell.x() + columnWidth / 2 - 15, cell.y() + 1, 15, 15),
                                     true, false);
        return;
    }

    QString text;
    if (type == u"note") {
        text = value.toString();
    } else {
        std::shared_ptr<QVForm> textForm = column->form();
        if (!textForm && m_field)
            textForm = m_field->form();
        if (textForm)
            text = textForm->textForField(column, m_record, false);
    }
    PrintText::Style style;
    style.font = font;
    style.alignment = alignment;
    if (!PrintRows::printsAsNumber(*column)) {
        PrintText::draw(painter, text, cell, style);
        return;
    }
    // The sign is read back from the formatted text with the column's own formatter; text that
    // gives no number keeps the default colour.
    if (PrintRows::highlightNegativeNumbers(*column)) {
        const auto number = column->fieldNumberFormatter().numberFromString(text);
        if (number && *number < 0)
            style.colour = m_negativeRedColour;
    }
    PrintText::drawWhole(painter, text, cell, style);
}
