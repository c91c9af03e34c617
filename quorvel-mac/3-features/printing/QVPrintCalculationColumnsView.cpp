/*
 * Draws printed rows of aggregate values, with a cell for each list column that has a calculation.
 * PrintAggregateColumns::draw() places the cells and asks a callback for the text and colour of
 * each; the two row views differ in where their records come from and in what the callback
 * computes. The calculation row gathers its records at draw time, while the summary row is handed
 * a fixed list when it is made. Both look up their column fields and stroke colour on the first
 * draw and keep them.
 */
#include "printing/QVPrintCalculationColumnsView.h"

#include "printing/PrintText.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"

#include "docstore/model/Model.h"

#include <QtCore/QSet>
#include <QtGui/QPainter>


namespace {

// Reduces both kinds of entry, a model pointer or a map with an "id", to one string, so that
// records from different lists can be matched. A null pointer or another type gives an empty
// string.
QString aggregateEntryID(const QVariant& entry)
{
    if (entry.canConvert<docstore::ModelPtr>()) {
        if (const auto model = entry.value<docstore::ModelPtr>())
            return model->documentID();
    }
    if (entry.typeId() == QMetaType::QVariantMap)
        return entry.toMap().value(QStringLiteral("id")).toString();
    return {};
}

} // namespace

// Positions add up from the left: x starts 6 inside the rectangle and moves on by each column's
// width whether or not its cell was drawn, so a column without a calculation still keeps its
// place.
void PrintAggregateColumns::draw(QPainter& painter, const QRectF& rect, double frameX,
                                 const FieldList& columns, const QFont& font, const QColor& stroke,
                                 bool verticalDividers, const CellMaker& cellFor)
{
    painter.save();
    painter.fillRect(QRectF(rect.x() + 1, rect.y(), rect.width() - 2, 1), stroke);
    const qsizetype n = columns.size();
    // The share counts all columns, including those with a width of their own, and drops the
    // fraction: 500 over 3 columns gives 166. Without the test for an empty list, an infinite
    // quotient would be converted to int, which is undefined.
    const int share = n > 0 ? int(rect.width() / double(n)) : 0;
    double x = rect.x() + 6;
    for (const auto& column : columns) {
        const QString type = column->fieldType();
        // A type not named below is set to the right and elided on the left. Ratings and text
        // change only the alignment; check marks change both.
        Qt::Alignment alignment = Qt::AlignRight;
        Qt::TextElideMode elide = Qt::ElideLeft;
        if (type == u"rating" || type == u"text")
            alignment = Qt::AlignLeft;
        else if (type == u"check_mark") {
            alignment = Qt::AlignHCenter;
            elide = Qt::ElideRight;
        }
        int width = PrintRows::printColumnWidth(*column);
        if (width < 1)
            width = share;
        // The right edge is measured from the view's frame, not from `rect`, with 12 to spare.
        // With frameX 0 and a width of 500, a column at 400 that is 110 wide ends at 510 and is
        // drawn; one 112 wide ends at 512 and is left out, though its divider is not.
        if (x + width < frameX + rect.width() + 12 && !column->calcType().isEmpty()) {
            // The cell is 15 narrower than its column, widened to whole units and then moved 5 to
            // the right. At x 6 and width 100 it runs from 11 to 96, which leaves 10 before the
            // next column at 106.
            const QRectF cell =
                QRectF(x, rect.y() + 1, width - 15, rect.height() - 2).toAlignedRect().translated(5, 0);
            const Cell content = cellFor(column);
            PrintText::Style style;
            style.font = font;
            style.alignment = alignment;
            style.elide = elide;
            style.colour = content.colour;
            PrintText::drawWhole(painter, content.text, cell, style);
        }
        if (verticalDividers)
            painter.fillRect(QRectF(x + width - 0.5, rect.y(), 1, rect.height()), stroke);
        x += width;
    }
    painter.restore();
}

// --- Calculation row ---

QVPrintCalculationColumnsView::QVPrintCalculationColumnsView(
    std::shared_ptr<QVForm> form, std::shared_ptr<QVSearch> search,
    std::shared_ptr<QVFormEntry> linkedFromRecord, std::shared_ptr<QVField> linkedFromField,
    const QFont& font, const QRectF& frame)
    : m_form(std::move(form)), m_search(std::move(search)),
      m_linkedFromField(std::move(linkedFromField)), m_linkedFromRecord(std::move(linkedFromRecord)),
      m_font(PrintRows::boldFont(font, font.pointSizeF())), m_frame(frame)
{}

// Here m_form and m_search stay empty, so the columns, the records and the form that calculates
// all have to come from the field.
QVPrintCalculationColumnsView::QVPrintCalculationColumnsView(std::shared_ptr<QVField> field,
                                                             std::shared_ptr<QVFormEntry> record,
                                                             const QFont& font, const QRectF& frame)
    : m_field(std::move(field)), m_record(std::move(record)),
      m_font(PrintRows::boldFont(font, font.pointSizeF())), m_frame(frame)
{}

// The full list is looked up once and kept, even when it is empty, while selectedColumns() is
// applied to it on every call. A row made for a field that is neither "table" nor "form" has no
// columns.
QVPrintCalculationColumnsView::FieldList QVPrintCalculationColumnsView::columnFields()
{
    if (!m_fields) {
        if (m_field && (m_field->fieldType() == u"table" || m_field->fieldType() == u"form"))
            m_fields = PrintRows::subListColumns(m_field, true);
        else if (m_form)
            m_fields = PrintRows::formListColumns(*m_form, m_search, true);
        else
            m_fields = FieldList();
    }
    return PrintRows::selectedColumns(*m_fields);
}

// The first source present wins: the row's own field, then the linked field, the search and the
// form. A row with a linked field therefore ignores the search, but the search term below can
// still narrow its records.
QVariantList QVPrintCalculationColumnsView::recordsToAggregate() const
{
    QVariantList records;
    if (m_field) {
        records = QVFormQueries::recordEntries(PrintRows::recordsOfField(m_field, m_record));
    } else if (m_linkedFromField) {
        // A join with an empty value aggregates nothing, never the whole linked form.
        records = QVFormQueries::recordEntries(
            PrintRows::recordsOfField(m_linkedFromField, m_linkedFromRecord));
    } else if (m_search) {
        // The record list reads a search from its index without building its list of records.
        if (!m_search->records())
            m_search->recordsGroupedBySection(std::nullopt, std::nullopt);
        records = m_search->recordsWithoutSections();
    } else if (m_form) {
        // The form's published list is dropped on every change and the record list keeps its
        // own, so the row reads the records afresh: the totals match the list's footer.
        m_form->rebuildRecordsView();
        records = m_form->recordsWithoutSections();
    }
    // The term is looked up in the whole form and the result only filters the records chosen
    // above, keeping their order: records A, B, C with matches B and D leave B. When the lookup
    // returns nothing the set is empty, and so is the list.
    if (!m_currentSearchTerm.isEmpty() && m_form) {
        QSet<QString> matching;
        const auto found = m_form->recordsForSearchTerm(m_currentSearchTerm);
        if (found) {
            for (const QVariant& entry :
                 found->value(QStringLiteral("recordsWithoutSections")).toList())
                matching.insert(aggregateEntryID(entry));
        }
        QVariantList kept;
        for (const QVariant& entry : records) {
            if (matching.contains(aggregateEntryID(entry)))
                kept.append(entry);
        }
        records = kept;
    }
    return records;
}

void QVPrintCalculationColumnsView::drawRecordUseBounds(QPainter& painter, bool useBounds,
                                                        const QRectF& rect)
{
    Q_UNUSED(useBounds);
    if (!m_strokeColour)
        m_strokeColour = PrintRows::strokeGrey();
    const FieldList columns = columnFields();
    // Gathering can rebuild the form's records, so it is skipped when there is no column to use
    // them. The list is gathered once per draw and shared by all the cells.
    const QVariantList records = columns.isEmpty() ? QVariantList() : recordsToAggregate();
    QVForm* form = m_field ? m_field->form().get() : m_form.get();
    PrintAggregateColumns::draw(
        painter, rect, m_frame.x(), columns, m_font, *m_strokeColour, m_drawVerticalDividerLines,
        [&](const std::shared_ptr<QVField>& column) {
            PrintAggregateColumns::Cell cell;
            // A calculation without a result prints as an empty cell.
            if (form)
                cell.text = QVFormQueries::calculationDisplay(*form, column, false, records).value_or(QString());
            return cell;
        });
}

// --- Summary row ---

QVPrintSummaryColumnsView::QVPrintSummaryColumnsView(std::shared_ptr<QVForm> form,
                                                     std::shared_ptr<QVSearch> search,
                                                     QList<std::shared_ptr<QVFormEntry>> records,
                                                     const QFont& font, const QRectF& frame)
    : m_form(std::move(form)), m_search(std::move(search)), m_records(std::move(records)),
      m_font(PrintRows::boldFont(font, font.pointSizeF())), m_frame(frame)
{}

// Without a form there are no columns, and only the line along the top is drawn. The records are
// those given at construction, turned into entries again on each draw.
void QVPrintSummaryColumnsView::drawRecordUseBounds(QPainter& painter, bool useBounds,
                                                    const QRectF& rect)
{
    Q_UNUSED(useBounds);
    if (!m_strokeColour)
        m_strokeColour = PrintRows::strokeGrey();
    if (!m_fields)
        m_fields = m_form ? PrintRows::formListColumns(*m_form, m_search, true) : FieldList();
    const FieldList columns = PrintRows::selectedColumns(*m_fields);
    const QVariantList records = QVFormQueries::recordEntries(m_records);
    PrintAggregateColumns::draw(
        painter, rect, m_frame.x(), columns, m_font, *m_strokeColour, m_drawVerticalDividerLines,
        [&](const std::shared_ptr<QVField>& column) {
            PrintAggregateColumns::Cell cell;
            if (!m_form)
                return cell;
            cell.text = QVFormQueries::calculationDisplay(*m_form, column, column->calcType(), false,
                                                          false, records)
                            .value_or(QString());
            // The sign is read back from the text to be printed, through the column's own
            // formatter, so the colour follows what the reader sees. Zero, or a text the formatter
            // cannot read as a number, keeps the cell's default colour.
            if (PrintRows::highlightNegativeNumbers(*column)) {
                const auto number = column->fieldNumberFormatter().numberFromString(cell.text);
                if (number && *number < 0)
                    cell.colour = m_negativeRedColour;
            }
            return cell;
        });
}
