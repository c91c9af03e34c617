/*
 * Turns the chosen rows of a record list into pages and draws them on a painter or into a PDF.
 * beginDocument fills m_pages by one of four paths (list, labels, chosen layout or details), each
 * of which makes bands: a position, a height and a closure that holds the view it draws. drawPage
 * then runs the closures of one page and has drawPageBorder add title, column header and footer.
 * Building also leaves the scale, the column width and the record count that drawing reads, so
 * beginDocument has to run before drawPage; renderPages does both in that order.
 */
#include "printing/QVPrintRecordsView.h"

#include "printing/PrintRowSupport.h"
#include "printing/PrintedRecordLayout.h"
#include "printing/QVPrintCalculationColumnsView.h"
#include "printing/QVPrintRecordColumnsView.h"
#include "printing/QVPrintRecordDetailsView.h"
#include "printing/labels/LabelSheetGeometry.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVSearch.h"
#include "utilities/DateUtilities.h"

#include "docstore/NumberTypes.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPagedPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// These heights are in the list's own units, before the page scale: at a scale of 0.88 a heading
// of 25 takes 22 points on paper.
constexpr double kPrintViewHeadingHeight = 25;
constexpr double kPrintViewRowHeight = 20;
constexpr double kPrintViewRowX = 36;

QColor printViewHeadingColour()
{
    return QColor::fromRgbF(0.047f, 0.349f, 0.6f, 1.f);
}

// Starts from the application's font, so only size and weight are set here and the family follows
// the application.
QFont printViewSystemFont(double size, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

// Drops null fields, which lets the callers dereference what they get unchecked. The sort is
// stable: fields with the same sortOrder stay in the order they came in.
PrintRows::FieldList printViewSortedSelected(PrintRows::FieldList fields)
{
    PrintRows::FieldList chosen;
    for (const auto& field : fields)
        if (field && field->isSelected())
            chosen.append(field);
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
    return chosen;
}

// Whether a details box has anything to show for the record.
bool printViewFieldHasContent(const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field)
{
    const QString type = field->fieldType();
    if (type == u"form" || type == u"from_form")
        return record->linkedRecordsCountForField(field) > 0;
    if (type == u"table")
        return !field->recordsForRecord(record).isEmpty();
    // For other types the value's own type decides. Text of nothing but blanks counts as empty.
    const QVariant value = record->valueForField(field);
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return !value.toList().isEmpty();
    case QMetaType::QString:
        return !value.toString().trimmed().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    // A date counts by its type alone; its validity is not looked at.
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return true;
    default:
        break;
    }
    // A Bool counts even when it is false, so an unticked field still gets its box.
    return value.typeId() == QMetaType::Bool || docstore::isStoredNumberType(value);
}

// The records of the selected items, in selection order; headings, summaries and rows past the
// end of the list are passed over.
QList<std::shared_ptr<QVFormEntry>> selectedRecordsOf(const QList<PrintListItem>& items,
                                                      const qv::IndexSet& selectedRows)
{
    QList<std::shared_ptr<QVFormEntry>> records;
    const qsizetype count = items.size();
    for (const qsizetype index : selectedRows.toList()) {
        // Stopping instead of skipping counts on the indices being in ascending order: once one is
        // past the end, so are the rest.
        if (index >= count)
            break;
        const PrintListItem& item = items.at(index);
        if (item.kind == PrintListItem::Record && item.record)
            records.append(item.record);
    }
    return records;
}

} // namespace

// A null printInfo is replaced by a new one, so the methods use m_printInfo unchecked. One that is
// given stays shared with the caller, who will see the margins that switchPrintLayout writes into
// it.
QVPrintRecordsView::QVPrintRecordsView(std::shared_ptr<QVPrintInfo> printInfo, QVDatabaseDocument* document)
    : m_printInfo(printInfo ? std::move(printInfo) : std::make_shared<QVPrintInfo>()), m_document(document)
{}

QVPrintRecordsView::~QVPrintRecordsView() = default;

// The range takes in headings and summaries too: the list prints those only when their rows are
// selected, and the other paths sift them out in selectedRecordsOf.
void QVPrintRecordsView::selectAllRecords()
{
    m_selectedRows = m_formEntries.isEmpty() ? qv::IndexSet()
                                             : qv::IndexSet::withRange(0, m_formEntries.size());
    changed();
}

void QVPrintRecordsView::selectSelectedRecords()
{
    m_selectedRows = m_previousSelectedRows;
    changed();
}

// The margins depend on m_selectedLayout as it is now, so a layout has to be chosen before this is
// called.
void QVPrintRecordsView::switchPrintLayout(bool list)
{
    m_isPrintingList = list;
    QMarginsF margins;
    if (list) {
        // The order is left, top, right, bottom. The title and the column header are drawn inside
        // the top margin: with a title 22 high the header starts at 47 and its row of 20 ends at
        // 67, within the 75. Details have no column header and make do with 55.
        margins = QMarginsF(36, 75, 36, 54);
    } else if (m_selectedLayout) {
        // A layout page prints no title and a label sheet no header or footer at all; the
        // drawing leaves them out by mode, so the ticked options still hold for a later list.
        margins = QMarginsF(0, 0, 0, 0);
    } else {
        margins = QMarginsF(36, 55, 36, 36);
    }
    m_printInfo->setMargins(margins);
    changed();
}

// The height between the margins in points, rounded up: paper 841.89 high with margins of 55 and
// 36 leaves 750.89 and gives 751. The cast to float first drops the noise of a double, so
// 701.0000000001 gives 701 and not 702. A paper height that is not a positive finite number counts
// as 792.
double QVPrintRecordsView::printHeight() const
{
    const QMarginsF m = m_printInfo->margins();
    double height = m_printInfo->paperSize().height();
    if (!std::isfinite(height) || height <= 0)
        height = 792;
    return std::ceil(float(height - std::abs(m.top()) - std::abs(m.bottom())));
}

// Width and height are at least 1 even when the margins eat up the paper, because the list divides
// by a scale made from this width.
QRectF QVPrintRecordsView::printableArea() const
{
    const QSizeF paper = m_printInfo->paperSize();
    const QMarginsF m = m_printInfo->margins();
    return QRectF(std::abs(m.left()), std::abs(m.top()),
                  std::max(1.0, paper.width() - std::abs(m.left()) - std::abs(m.right())),
                  std::max(1.0, printHeight()));
}

// Returns true when the pages were built anew and false when the old ones still hold. Only paper
// name, orientation and the two flags are compared; a change of selection, margins or options is
// not noticed here unless it goes through one of those flags.
bool QVPrintRecordsView::beginDocument()
{
    if (m_built && m_printInfo->paperName() == m_paperName &&
        m_printInfo->orientation() == m_orientation && !m_accessoryPropertyChanged)
        return false;
    m_accessoryPropertyChanged = false;
    m_paperName = m_printInfo->paperName();
    m_orientation = m_printInfo->orientation();
    m_pages.clear();
    m_built = true;
    if (!m_isPrintingList && isLabelsLayoutSelected())
        m_isPrintingLabels = true;
    // The list is asked first, so it wins even while a layout is chosen; details are what remains
    // with neither list nor layout.
    if (m_isPrintingList)
        printRecordsList();
    else if (m_isPrintingLabels && m_selectedLayout)
        printRecordLabels();
    else if (m_selectedLayout)
        printRecordsForSelectedLayout();
    else
        printRecordsDetail();
    // Nothing printed still gives one page, whose footer says so.
    if (m_pages.isEmpty())
        m_pages.append(QList<PrintedBand>());
    return true;
}

// Lays rows out in unscaled list units and breaks pages in those units too; drawPage applies the
// scale to the whole page at once.
void QVPrintRecordsView::printRecordsList()
{
    m_isPrintingList = true;
    const QRectF area = printableArea();
    const auto columns = m_form ? printViewSortedSelected(m_form->fieldsForList(QStringLiteral("columns"), true, false))
                                : PrintRows::FieldList();
    double sum = 0;
    for (const auto& field : columns)
        sum += PrintRows::printColumnWidth(*field);
    const int paperWidth = int(m_printInfo->paperSize().width());
    // At least as wide as the paper, so the scale below never enlarges a list with few columns.
    m_totalColumnsWidth = std::max(int(sum), paperWidth);
    // With paper 595 wide and margins of 36 the area is 523. Columns of 800 in all give 523 / 800
    // = 0.65; columns of 400 are raised to 595 and give 0.88, so a narrow list is drawn smaller as
    // well.
    m_fitPaginationScale = area.width() / double(m_totalColumnsWidth);
    const double scale = m_fitPaginationScale;
    const double rowHeight = kPrintViewRowHeight * std::max(1, m_rowHeightMultiplier);
    const QRectF rowRect = QRectF(kPrintViewRowX, 0, m_totalColumnsWidth, rowHeight).toAlignedRect();
    // An area 713 high at scale 0.65375 holds 1090.6 units, which is 54 rows of 20.
    const double pageHeight = area.height() / scale; // in the list's own units
    auto images = std::make_shared<PrintRows::ImageCache>();

    QList<PrintedBand> page;
    double y = 0;
    // Gives the band its y and puts it on the current page. A band that ends exactly at the page's
    // end still fits. One taller than a whole page goes uncut on an empty page, so no blank page
    // comes before it.
    auto place = [&](PrintedBand printedBand) {
        // Breaks between rows: a row that does not fit the rest of the page starts the next.
        if (y + printedBand.height > pageHeight && !page.isEmpty()) {
            m_pages.append(page);
            page.clear();
            y = 0;
        }
        printedBand.y = y;
        y += printedBand.height;
        page.append(std::move(printedBand));
    };

    // lastHeading is -1 until a heading is met, so a summary before any heading gathers from the
    // first item on.
    qsizetype shading = 0, printed = 0, lastHeading = -1;
    const qsizetype count = m_formEntries.size();
    for (const qsizetype index : m_selectedRows.toList()) {
        if (index >= count)
            break;
        const PrintListItem& item = m_formEntries.at(index);
        if (item.kind == PrintListItem::Record && item.record) {
            auto row = std::make_shared<QVPrintRecordColumnsView>(m_form, m_selectedSearch, item.record, rowRect);
            row->setImageCache(images);
            row->setDrawHorizontalDividerLine(false);
            bool shaded = m_showAlternatingRows && shading % 2 == 1;
            bool coloured = false;
            // A record's own colour overrides the alternation: the row is marked shaded whichever
            // turn it has.
            if (m_showColouredRows && !item.record->recordColourHex().isEmpty()) {
                shaded = true;
                coloured = true;
            }
            row->setShadeRowBackground(shaded);
            row->setPrintColouredRow(coloured);
            // The y of 0 is only a filler that place() overwrites.
            PrintedBand printedBand{PrintedBand::RecordRow, item.record->documentID(), shaded, coloured, 0, rowRect.height(), {}};
            // The closure shares ownership of the row, which keeps the view alive for as long as
            // the pages are kept and may be drawn again.
            printedBand.draw = [row](QPainter& painter, QPointF at) {
                row->drawRecordUseBounds(painter, true, QRectF(at, row->frame().size()));
            };
            place(std::move(printedBand));
            ++printed;
        } else if (item.kind == PrintListItem::Summary) {
            // The group is read from the list and not from the selection: with a heading at 4 and
            // its summary at 8, the records at 5, 6 and 7 all count, selected or not.
            QList<std::shared_ptr<QVFormEntry>> group;
            for (qsizetype i = lastHeading + 1; i < index; ++i)
                if (m_formEntries.at(i).kind == PrintListItem::Record && m_formEntries.at(i).record)
                    group.append(m_formEntries.at(i).record);
            auto row = std::make_shared<QVPrintSummaryColumnsView>(m_form, m_selectedSearch, group,
                                                                   printViewSystemFont(10, true), rowRect);
            PrintedBand printedBand{PrintedBand::SummaryRow, QString(), false, false, 0, rowRect.height(), {}};
            printedBand.draw = [row](QPainter& painter, QPointF at) {
                row->drawRecordUseBounds(painter, true, QRectF(at, row->frame().size()));
            };
            place(std::move(printedBand));
        } else if (item.kind == PrintListItem::Heading) {
            lastHeading = index;
            // The increment at the end of the loop makes this 1, so the first record under a
            // heading is shaded and the second plain. In a list without headings the first is
            // plain and the second shaded.
            shading = 0;
            const double width = m_totalColumnsWidth - 36;
            const double labelWidth = width - std::abs(m_printInfo->margins().right());
            // Copied for the closure, which may run after m_formEntries has changed.
            const QString text = item.text;
            PrintedBand printedBand{PrintedBand::HeadingRow, text, false, false, 0, kPrintViewHeadingHeight, {}};
            printedBand.draw = [text, labelWidth](QPainter& painter, QPointF at) {
                painter.save();
                painter.setFont(printViewSystemFont(11, true));
                painter.setPen(printViewHeadingColour());
                painter.drawText(QRectF(at.x() + 9, at.y() + 2, std::max(0.0, labelWidth), 20),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
                painter.restore();
            };
            place(std::move(printedBand));
        }
        ++shading;
    }
    // Counts the record rows alone; the footer shows this number.
    m_selectedRecordCount = printed;

    // The totals depend on the form and not on the selection, so they are printed even when no row
    // is chosen. They go through place() like any row and may open a page of their own.
    if (m_form && !m_form->fieldsWithAggregateCalculation().isEmpty()) {
        const QRectF totalsRect = QRectF(kPrintViewRowX, 0, m_totalColumnsWidth, kPrintViewRowHeight).toAlignedRect();
        auto totals = std::make_shared<QVPrintCalculationColumnsView>(m_form, m_selectedSearch, nullptr, nullptr,
                                                                       printViewSystemFont(10, true), totalsRect);
        totals->setCurrentSearchTerm(m_searchTerm);
        PrintedBand printedBand{PrintedBand::TotalsRow, QString(), false, false, 0, totalsRect.height(), {}};
        printedBand.draw = [totals](QPainter& painter, QPointF at) {
            totals->drawRecordUseBounds(painter, true, QRectF(at, totals->frame().size()));
        };
        place(std::move(printedBand));
    }
    if (!page.isEmpty())
        m_pages.append(page);
}

// Stacks one box for each selected field, in sort order, and starts a new page for each record. A
// record whose boxes are all left out gets no page.
void QVPrintRecordsView::printRecordsDetail()
{
    m_isPrintingList = false;
    const QRectF area = printableArea();
    const auto fields = m_form ? printViewSortedSelected(m_form->fields()) : PrintRows::FieldList();
    // One cache serves the boxes of all records in this build.
    auto images = std::make_shared<PrintRows::ImageCache>();
    const auto records = selectedRecordsOf(m_formEntries, m_selectedRows);
    for (const auto& record : records) {
        QList<PrintedBand> page;
        double y = 0;
        for (const auto& field : fields) {
            if (!m_printEmptyFields && !printViewFieldHasContent(record, field))
                continue;
            // The height given here is not kept: the box measures itself when made, so its frame
            // can be read just below.
            auto box = std::make_shared<QVPrintRecordDetailsView>(
                m_form, m_selectedSearch, record, field, QRectF(0, 0, area.width(), area.height()), m_document.data());
            box->setImageCache(images);
            box->setShadeRowBackground(m_showAlternatingRows);
            // The part of the box from `from`, `length` high, at `top` of the page.
            const auto detailsBand = [&](double top, double from, double length) {
                PrintedBand printedBand{PrintedBand::DetailsBox, field->name(), m_showAlternatingRows, false, top, length, {}};
                printedBand.draw = [box, from, length](QPainter& painter, QPointF at) { box->drawPart(painter, at, from, length); };
                // For a page without a clip of its own: the band leaves its clip set, and drawPage
                // takes it away. The closure above restores the clip instead and works on any
                // painter.
                printedBand.drawReplacingClip = [box, from, length](QPainter& painter, QPointF at) {
                    box->drawPart(painter, at, from, length, QVPrintRecordDetailsView::BandClip::Replaced);
                };
                return printedBand;
            };
            // Rounded up to a whole point, so the last band does not cut off a fraction at the
            // bottom.
            const double height = std::ceil(box->frame().height());
            // A box goes to the next page unless it fits strictly within the rest of this one;
            // on an empty page it stays, and a box taller than a page goes on in bands.
            if (!(area.height() > y + height) && !page.isEmpty()) {
                m_pages.append(page);
                page.clear();
                y = 0;
            }
            double from = 0;
            // Say the area is 700 high and the box 1600. From 0 the break before 700 falls at 690:
            // a band of 690, then a new page. From 690 the break before 1390 falls at 1380:
            // another 690. The 220 left fit, so the loop ends, and the next box can follow below
            // them.
            while (height - from > area.height() - y) {
                const double band = box->pageBreakBefore(from, from + area.height() - y) - from;
                // A band without height would not move `from` on, and the loop would never end. On
                // an empty page it is left instead, and all that remains of the box is placed as
                // one piece.
                if (band <= 0) {
                    // Nothing ends within the rest of the page: go on at the top of the next.
                    if (y == 0)
                        break;
                    m_pages.append(page);
                    page.clear();
                    y = 0;
                    continue;
                }
                page.append(detailsBand(y, from, band));
                from += band;
                m_pages.append(page);
                page.clear();
                y = 0;
            }
            const double rest = height - from;
            page.append(detailsBand(y, from, rest));
            y += rest;
        }
        if (!page.isEmpty())
            m_pages.append(page);
    }
    m_selectedRecordCount = records.size();
}

// Prints every selected record through the chosen layout and then through the layouts chained to
// it by nextPrintLayout, with each band on a page of its own.
void QVPrintRecordsView::printRecordsForSelectedLayout()
{
    m_isPrintingList = false;
    const QRectF area = printableArea();
    const auto records = selectedRecordsOf(m_formEntries, m_selectedRows);
    for (const auto& record : records) {
        // Layouts may be chained in a ring: with A leading to B and B back to A, each record
        // prints A and B once and stops. The set is new for each record, or later records would
        // print nothing.
        QSet<QString> visited;
        for (auto layout = m_selectedLayout; layout; layout = layout->nextPrintLayout()) {
            if (visited.contains(layout->documentID()))
                break;
            visited.insert(layout->documentID());
            const auto view = PrintedRecordLayout::make(m_form, record, layout,
                                                        QRectF(0, 0, area.width(), area.height()),
                                                        m_showBorders, m_document.data());
            // Only this layout is passed over; the chain goes on with the next one.
            if (!view)
                continue;
            view->setAlternatingRowBackground(m_showAlternatingRows);
            // A layout taller than the paper goes on over as many pages as it needs.
            const QList<double> tops = view->pageTops(area.height());
            for (qsizetype i = 0; i < tops.size(); ++i) {
                const double from = tops.at(i);
                // A band ends where the next begins, so nothing is printed twice: with tops 0 and
                // 680 and an area of 751, the first band is 680 high. The last one takes the full
                // area.
                const double height = i + 1 < tops.size() ? std::min(area.height(), tops.at(i + 1) - from) : area.height();
                PrintedBand printedBand{PrintedBand::LayoutPage, layout->name(), false, false, 0, height, {}};
                printedBand.draw = [view, from, height](QPainter& painter, QPointF at) {
                    view->drawBand(painter, at, from, height);
                };
                m_pages.append({std::move(printedBand)});
            }
        }
    }
    m_selectedRecordCount = records.size();
}

bool QVPrintRecordsView::isLabelsLayoutSelected() const
{
    return m_selectedLayout && m_selectedLayout->layoutTarget() == u"labels";
}

// Empty when nothing stands in the way of printing. A list does not use the label sheet, so it is
// not held up by one without rows or columns.
QString QVPrintRecordsView::labelSheetProblem() const
{
    if (m_isPrintingList || !(m_isPrintingLabels || isLabelsLayoutSelected()))
        return {};
    const LabelSheetGeometry sheet(*m_selectedLayout);
    if (sheet.isEmpty())
        return qv::localized("The label sheet of the layout “%1” has no rows or no columns. Choose a label "
                             "template or edit the label sheet in the layout's properties.")
            .arg(m_selectedLayout->name());
    return {};
}

// Uses the same geometry as printRecordLabels, so the place matches the printed one but for the
// rounding done there. Without a layout there is no place to give.
std::optional<QRectF> QVPrintRecordsView::labelRectForStartingLabelRow(int row, int column) const
{
    if (!m_selectedLayout)
        return std::nullopt;
    return LabelSheetGeometry(*m_selectedLayout).labelRect(row, column);
}

void QVPrintRecordsView::printRecordLabels()
{
    m_isPrintingList = false;
    const LabelSheetGeometry sheet(*m_selectedLayout);
    // Group headings and summaries take no label.
    const auto records = selectedRecordsOf(m_formEntries, m_selectedRows);
    m_selectedRecordCount = records.size();
    // Shares the records out over sheets from the starting row and column, so a sheet that is
    // partly used up can be printed on. Each position names its record by index into `records`.
    const auto sheets = sheet.shareOut(records.size(), m_labelStartRow, m_labelStartColumn);
    for (const LabelSheetGeometry::Sheet& positions : sheets) {
        QList<PrintedBand> page;
        for (const LabelSheetGeometry::Position& at : positions) {
            const auto rect = sheet.labelRect(at.row, at.column);
            // A place off the sheet never prints over another label.
            if (!rect)
                continue;
            // Rounded outwards to whole points: a label from 10.4 to 110.7 becomes 10 to 111.
            // These are distances from the paper's corner as long as the margins are the zeros
            // that switchPrintLayout sets for a layout.
            const QRectF frame = QRectF(rect->toAlignedRect());
            const auto& record = records.at(at.record);
            const auto view = PrintedRecordLayout::make(m_form, record, m_selectedLayout, frame,
                                                        m_showBorders, m_document.data());
            if (!view)
                continue;
            view->setAlternatingRowBackground(m_showAlternatingRows);
            PrintedBand printedBand{PrintedBand::Label, record->documentID(), false, false, frame.y(),
                               frame.height(), {}, at.row, at.column};
            // A band carries only its y to drawPage, which draws every band at x 0, so the label's
            // x has to travel in the closure.
            const double x = frame.x();
            printedBand.draw = [view, x](QPainter& painter, QPointF point) {
                view->drawRecordUseBounds(painter, true, QRectF(QPointF(x, point.y()), view->frame().size()));
            };
            page.append(std::move(printedBand));
        }
        m_pages.append(page);
    }
}

// The number is written in the user's locale, so 1200 may come with a group separator. Zero and
// anything below it read as no records.
QString QVPrintRecordsView::recordCountText(qsizetype count)
{
    if (count == 1)
        return qv::localized("1 record");
    if (count > 1)
        return qv::localized("%1 records").arg(QLocale().toString(qlonglong(count)));
    return qv::localized("no records");
}

QString QVPrintRecordsView::pageNumberText(int page, int pages)
{
    return QStringLiteral("- %1/%2 -").arg(QLocale().toString(page), QLocale().toString(pages));
}

// With neither date nor time switched on this still gives the time; drawPageBorder checks both
// options before it shows the text.
QString QVPrintRecordsView::printDateText() const
{
    const QDateTime now = QDateTime::currentDateTime();
    return m_showDate && m_showTime ? DateUtilities::formatMediumDateTime(now)
           : m_showDate             ? DateUtilities::formatMediumDate(now)
                                    : DateUtilities::formatShortTime(now);
}

// Works in points from the paper's corner, outside the scale and offset of the page's content, and
// so draws within the margins.
void QVPrintRecordsView::drawPageBorder(QPainter& painter, int page)
{
    // A sheet of labels is all labels: no title, header or footer.
    if (m_isPrintingLabels && !m_isPrintingList)
        return;
    const QSizeF size = m_printInfo->paperSize();
    const double width = size.width();
    const double height = size.height();
    const QMarginsF margins = m_printInfo->margins();
    painter.save();
    painter.setPen(Qt::black);
    const QFont footerFont = printViewSystemFont(9, true);
    painter.setFont(footerFont);
    // Starts 30 points above the bottom edge and spans the whole paper, which centres the page
    // number on the paper and not between the margins. It is at least 12 high, also when the
    // bottom margin is 0.
    const QRectF footer(0, height - 30, width, std::max(12.0, std::abs(margins.bottom())));
    // The record count has no option of its own: it comes and goes with the page numbers.
    if (m_showPageNumbers) {
        painter.drawText(footer, Qt::AlignHCenter | Qt::AlignTop, pageNumberText(page + 1, pageCount()));
        const double right = m_selectedLayout ? 36 : std::max(36.0, std::abs(margins.right()));
        painter.drawText(QRectF(0, footer.top(), width - right, footer.height()), Qt::AlignRight | Qt::AlignTop,
                         recordCountText(m_selectedRecordCount));
    }
    if (m_showDate || m_showTime) {
        // During renderPages the text is fixed beforehand; a page drawn on its own shows the
        // present moment.
        const QString text = m_printDateText ? *m_printDateText : printDateText();
        painter.drawText(QRectF(36, footer.top(), width - std::abs(margins.right()) - 36, footer.height()),
                         Qt::AlignLeft | Qt::AlignTop, text);
    }
    double headerTop = 20;
    if (m_showFormName && m_form && (!m_selectedLayout || m_isPrintingList)) {
        QString title = m_form->name();
        // A chosen search names the title before a typed search term does.
        if (m_selectedSearch)
            title = QStringLiteral("%1 - %2").arg(title, m_selectedSearch->name());
        else if (!m_searchTerm.isEmpty())
            title = QStringLiteral("%1 - %2").arg(title, m_searchTerm);
        const QFont titleFont = printViewSystemFont(18, false);
        painter.setFont(titleFont);
        const double textHeight = std::ceil(QFontMetricsF(titleFont).height());
        painter.drawText(QRectF(36, 20, width - std::abs(margins.right()) - 36, textHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
        // The title's top of 20, its height and a gap of 5. Without a title the header moves up to
        // 20.
        headerTop = textHeight + 25;
    }
    // Page 0 is the first of the whole document: printing only pages 2 to 3 with the header on the
    // first page alone shows no header.
    if (m_showHeader && m_isPrintingList && (m_showHeaderOnEachPage || page == 0) && m_form) {
        // Made without a record, as it prints field names only. It is drawn outside the scaled
        // content, so it is given the scale itself to keep its columns in line with the rows.
        QVPrintRecordColumnsView header(m_form, m_selectedSearch, nullptr,
                                        QRectF(36, headerTop, m_totalColumnsWidth, kPrintViewRowHeight).toAlignedRect());
        header.setPrintFieldNamesOnly(true);
        header.setDrawHorizontalDividerLine(true);
        header.setPrintScaleFactor(m_fitPaginationScale);
        header.draw(painter);
    }
    painter.restore();
}

// Takes a page index from 0 and draws nothing for one out of range. It does not build the pages.
void QVPrintRecordsView::drawPage(QPainter& painter, int page)
{
    if (page < 0 || page >= m_pages.size())
        return;
    const QSizeF size = m_printInfo->paperSize();
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    const QRectF area = printableArea();
    painter.save();
    painter.translate(area.topLeft());
    // A list wider than the paper is drawn smaller to fit its width.
    const double scale = m_isPrintingList && m_fitPaginationScale > 0 ? m_fitPaginationScale : 1.0;
    painter.scale(scale, scale);
    // The bands' clips go with the state restored after them.
    const bool unclipped = !painter.hasClipping();
    // True while the clip of a replacing band is still set. A painter that came with its own clip
    // takes the save and restore way for each band, since replacing would lose that clip.
    bool clipLeft = false;
    for (const PrintedBand& printedBand : m_pages.at(page)) {
        if (!printedBand.draw)
            continue;
        // Saving the painter around a band that gives back what it changes itself would make a
        // PDF page write a graphics state that nothing is drawn in.
        if (unclipped && printedBand.drawReplacingClip) {
            printedBand.drawReplacingClip(painter, QPointF(0, printedBand.y));
            clipLeft = true;
            continue;
        }
        // A band after such a band starts, as every band does, without a clip.
        if (std::exchange(clipLeft, false))
            painter.setClipping(false);
        painter.save();
        printedBand.draw(painter, QPointF(0, printedBand.y));
        painter.restore();
    }
    // Ends the offset, the scale and any clip still set together, so the border below starts from
    // the paper's corner.
    painter.restore();
    drawPageBorder(painter, page);
}

// `first` and `last` count from 1 and are both included; 0 or less means from the start or to the
// end. Of 5 pages, 2 to 9 prints 2 to 5.
void QVPrintRecordsView::renderPages(QPagedPaintDevice& device, QPainter& painter, int first, int last)
{
    // Must come before pageCount, which would otherwise count the pages of an earlier state.
    beginDocument();
    const int pages = pageCount();
    first = first <= 0 ? 1 : std::min(first, pages);
    last = last <= 0 ? pages : std::min(last, pages);
    // Device units to points.
    const double sx = device.logicalDpiX() / 72.0;
    const double sy = device.logicalDpiY() / 72.0;
    // Every page of one print shows the same moment, even when a minute turns while printing.
    m_printDateText = printDateText();
    for (int page = first; page <= last; ++page) {
        // The device already stands on its first page; asking for one there would leave a blank
        // sheet in front.
        if (page > first)
            device.newPage();
        // Saved for each page, or the scale of one page would multiply into the next.
        painter.save();
        painter.scale(sx, sy);
        drawPage(painter, page - 1);
        painter.restore();
    }
    // Cleared so that pages drawn later show their own time again.
    m_printDateText.reset();
}

// A label sheet without places is refused before the file is touched, with the reason in `error`
// if the caller passed one.
bool QVPrintRecordsView::writePdf(const QString& path, const QString& title, QVError* error)
{
    if (const QString problem = labelSheetProblem(); !problem.isEmpty()) {
        if (error)
            *error = QVError(QStringLiteral("QVPrintRecordsView"), 2, problem);
        return false;
    }
    return PrintRows::savePdf(
        path, QStringLiteral("QVPrintRecordsView"),
        [&](QIODevice& device) {
            QPdfWriter writer(&device);
            // At 72 dots per inch one device unit is one point, so the scale in renderPages comes
            // to 1.
            writer.setResolution(72);
            // The page layout has no margins because the drawing leaves them itself; margins here
            // would be added to those.
            writer.setPageLayout(QPageLayout(m_printInfo->paper(), m_printInfo->orientation(), QMarginsF(),
                                             QPageLayout::Point));
            writer.setTitle(title);
            writer.setCreator(QStringLiteral("Quorvel"));
            QPainter painter;
            if (!painter.begin(&writer))
                return false;
            renderPages(writer, painter);
            // Ending the painter finishes the document, so its result is what tells savePdf
            // whether the writing succeeded.
            return painter.end();
        },
        error);
}
