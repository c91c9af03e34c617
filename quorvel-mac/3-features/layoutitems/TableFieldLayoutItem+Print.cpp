// The printed form of a table item: a header row of column names, a row per listed record and,
// when the document shows it for the field, the calculation row at the item's bottom.
#include "layoutitems/TableFieldLayoutItem.h"

#include <QtWidgets/QDialog> // MGPreferencePanel keeps its window in a QPointer

#include "base/QVDatabaseDocument.h"
#include "base/MGPreferencePanel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "grid/SGTableGrid.h" // the grid controller keeps its grid in a QPointer
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "utilities/QVUserDefaults.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace {

// Serves both a stored font without a positive size and the system font.
constexpr double kTableItemFallbackFontSize = 11;

QRectF tableItemIntegral(const QRectF& r)
{
    return FieldLayoutItem::integralBounds(r);
}

} // namespace

// Uses the item's stored font if its name can be resolved. Otherwise it falls back to the system
// font at the fallback size, and a stored size is then ignored.
QFont TableFieldLayoutItem::printableTableFont() const
{
    const auto& model = layoutItem();
    const QString name = model ? model->valueFontStyle() : QString();
    if (!name.isEmpty()) {
        const double size = model->valueFontSize() > 0 ? model->valueFontSize() : kTableItemFallbackFontSize;
        // The size is rounded to a whole pixel size and kept at 1 or more, as Qt rejects zero:
        // 11.4 gives 11, 0.3 gives 1.
        if (auto font = MGPreferencePanel::fontWithPostScriptName(name, size)) {
            // One page point is one unit of the painter, on screen and on paper alike.
            font->setPixelSize(std::max(1, qRound(size)));
            return *font;
        }
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(kTableItemFallbackFontSize));
    return font;
}

// Measures one line of the font, rounded up. The sample has no spaces, so word wrapping leaves it
// on one line even in a narrow item, and its letters reach both above and below the baseline.
double TableFieldLayoutItem::sampleTextHeight(const QFont& font, const QRectF& bounds)
{
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.boundingRect(QRectF(0, 0, bounds.width(), bounds.height()), Qt::TextWordWrap,
                                          QStringLiteral("ABCDWJxj123"))
                         .height());
}

bool TableFieldLayoutItem::isCalculationRowVisible() const
{
    const auto field = this->field();
    auto* document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // The setting is kept per field in the document's defaults; without a document there is none
    // and the row stays hidden.
    if (!field || !defaults || !defaults->boolForKey(QStringLiteral("calcs-row-visible-%1").arg(field->documentID())))
        return false;
    // The setting alone is not enough: some field must have a calculation to show. For a link, the
    // linked form is asked first, then the field itself.
    const auto linkedForm = field->fieldType() == u"table" ? nullptr : field->linkToForm();
    if (linkedForm && !linkedForm->fieldsWithAggregateCalculation().isEmpty())
        return true;
    return !field->fieldsWithAggregateCalculation().isEmpty();
}

// Lays out the header, rows and calculation row without painting. Their frames are relative to the
// item's top left, which draw() later makes the origin; only the table's own frame keeps the
// position on the page.
TableFieldLayoutItem::PrintableTable TableFieldLayoutItem::printableTableInBounds(const QRectF& bounds)
{
    PrintableTable table;
    table.frame = bounds;
    const auto field = this->field();
    const auto record = formEntry();
    const auto& model = layoutItem();
    if (model) {
        // Read before the check for a field, so an item without one still gets its outline.
        table.drawsStroke = model->isDrawingStroke();
        table.strokeWidth = model->strokeWidth() > 0 ? model->strokeWidth() : 1;
        table.strokeColour = model->strokeColor();
    }
    if (!field)
        return table;
    const bool table_ = field->fieldType() == u"table";
    const bool manyToMany = isManyToMany(*field);
    const auto linkedForm = table_ ? nullptr : field->linkToForm();
    if (!table_) {
        // The linked form's columns print as this link shows them.
        TableFieldViewController columns;
        // The controller is a temporary, used just to update the columns' print properties, and
        // this is done before the first row view is made.
        columns.setField(field);
        columns.setLayoutItem(model);
        columns.updateFieldPrintProperties();
    }
    table.font = printableTableFont();
    const double h = sampleTextHeight(table.font, bounds);
    table.textHeight = h;
    const double width = bounds.width();
    const QColor stroke = table.strokeColour;
    double y = 0;

    // A many-to-many link builds its columns from the linked form, other cases from the field. A
    // null row is passed for the header, which prints names instead of values.
    const auto makeRow = [&](const std::shared_ptr<QVFormEntry>& row, const QRectF& frame) {
        return manyToMany && linkedForm ? QVPrintRecordColumnsView(linkedForm, nullptr, row, frame)
                                        : QVPrintRecordColumnsView(field, row, frame);
    };
    // The header starts at the item's top: raised above it, its names would be cut off there.
    table.header.emplace(makeRow(nullptr, tableItemIntegral(QRectF(0, y, width, h + 10))));
    table.header->setCustomValueFont(table.font);
    table.header->setStrokeColour(stroke);
    table.header->setPrintFieldNamesOnly(true);
    table.header->setPrintScaleFactor(1.0);
    table.header->setDrawHorizontalDividerLine(true);
    // Advances by the height the view reports, not the one asked for. With a text height of 14 and
    // frames kept as asked, the header takes 24, the first row starts at 24 and the second at 42.
    y += table.header->frame().height();

    const auto rows = rowRecords(field, record);
    table.rows.reserve(rows.size());
    for (const auto& row : rows) {
        QVPrintRecordColumnsView view = makeRow(row, QRectF(0, y, width, h + 4));
        view.setStrokeColour(stroke);
        view.setCustomValueFont(table.font);
        view.setDrawHorizontalDividerLine(false);
        view.setPrintScaleFactor(1.0);
        view.setShadeRowBackground(false);
        y += view.frame().height();
        table.rows.append(std::move(view));
    }

    if (isCalculationRowVisible()) {
        // At the bottom of the item, however many rows there are.
        const QRectF frame(0, bounds.height() - (h + 4), width, h + 4);
        if (table_)
            table.calculationRow.emplace(field, record, table.font, frame);
        else
            table.calculationRow.emplace(linkedForm, nullptr, record, field, table.font, frame);
        table.calculationRow->setStrokeColour(stroke);
        table.calculationRow->setDrawVerticalDividerLines(false);
    }
    return table;
}

void TableFieldLayoutItem::PrintableTable::draw(QPainter& painter)
{
    painter.save();
    painter.translate(frame.topLeft());
    const QRectF local(QPointF(0, 0), frame.size());
    painter.setClipRect(local, Qt::IntersectClip);
    if (header)
        header->draw(painter);
    // Rows are stacked downwards, so the first one past the bottom ends the loop.
    for (auto& row : rows) {
        // Rows past the bottom are never seen.
        if (row.frame().top() > local.bottom())
            break;
        row.draw(painter);
    }
    if (calculationRow) {
        // Listed rows may run behind the calculation row. The white fill hides them, so it has to
        // come after the rows and before the calculations.
        painter.fillRect(calculationRow->frame(), Qt::white);
        calculationRow->draw(painter);
    }
    if (drawsStroke) {
        painter.setPen(QPen(strokeColour, strokeWidth));
        painter.setBrush(Qt::NoBrush);
        // The outline is drawn last, over the rows, and moved in by half its width so that the
        // clip does not cut it: a width of 2 is centred 1 point in and covers 0 to 2.
        const double half = strokeWidth / 2;
        painter.drawRect(local.adjusted(half, half, -half, -half));
    }
    painter.restore();
}
