// Compound layout items against the plain drawing or encoding they stand on:
// - a table item printed with 1,000 sub-records of four columns (its header, rows and frames
//   laid out and drawn onto paper) against drawing the same header and cell texts with
//   QPainter::drawText row by row;
// - a layout of 50 Code 128 items answering their window's QVLayoutViewNeedsDisplay (each code
//   built again from the record, its views updated, every item painted onto the page) against
//   encoding the same 50 codes with zint alone.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/compound_items_bench

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "foundation/NotificationCenter.h"
#include "layoutitems/BarcodeFieldLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/LayoutPaintContext.h"
#include "layoutitems/TableFieldLayoutItem.h"
#include "mainwindow/MainWindowController.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"

#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <zint.h>

#include <cstdio>

namespace {

// Times two kinds of layout item against simpler work with comparable output, one side after the
// other within each iteration so that both meet the same load. The benchmarks put their fields,
// entries and views into one shared CompoundDocument, built on first use, and add their
// nanoseconds to a CompoundTotals each. main has to register the compound items before the runs,
// drops the shared document while the application lives and prints the mean ratios last.
constexpr int kCompoundSubRecords = 1000;
constexpr int kCompoundBarcodes = 50;

// Sums over the iterations of one benchmark. They are added at the end of an iteration, so one
// that is cut short by an error changes none of the three.
struct CompoundTotals
{
    qint64 oursNs = 0;
    qint64 baselineNs = 0;
    int runs = 0;
};
CompoundTotals g_compoundPrint, g_compoundBarcodes;

// A document with its window open, one form and one layout of it.
struct CompoundDocument
{
    // The window is made and shown and its events handled before any item exists, because the
    // barcode benchmark needs the document's main window controller to post its notification on.
    CompoundDocument() : base(0, 0, [](int, int) { return QString(); })
    {
        document = base.document;
        document->makeWindowControllers();
        document->showWindows();
        QCoreApplication::processEvents();
        factory = document->modelFactory();
        form = base.form;
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setShowAccessoryControls(true);
    }
    // The views go first, and the events they leave pending are handled while the layout, form and
    // document are still alive.
    ~CompoundDocument()
    {
        items.clear();
        QCoreApplication::processEvents();
    }

    // The link is set from both ends: the field points to its form, and the form lists the field.
    std::shared_ptr<QVField> addField(const QString& type, const QString& name)
    {
        auto field = factory->newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setForm(form);
        form->addField(field);
        return field;
    }

    // Makes a stored layout item for the field, has the factory make its view and sets that up,
    // either for printing or editable. Returns null when the factory gives no view or one that is
    // not a T, so callers must name the class that fits the field. `items` keeps the view alive
    // until the document goes.
    template <class T>
    std::shared_ptr<T> itemFor(const std::shared_ptr<QVField>& field, const std::shared_ptr<QVFormEntry>& entry,
                               QRectF bounds, bool printing)
    {
        // The factory gets only this stored item and the document, so the field and the bounds
        // must be on it before the call.
        auto stored = factory->newModel<QVLayoutItem>();
        stored->setName(field->name());
        stored->setBounds(bounds);
        stored->setLayout(layout);
        stored->setField(field);
        auto view = std::dynamic_pointer_cast<T>(
            LayoutItemFactory::createLayoutItemViewForLayoutItem(stored, document.get()));
        if (!view)
            return nullptr;
        view->setIsPrinting(printing);
        view->setLayout(layout);
        view->setFormEntry(entry);
        view->setIsEditable(!printing);
        items.append(view);
        return view;
    }

    bench::TextFormDocument base;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> layout;
    QList<std::shared_ptr<LayoutItemView>> items;
};

// Built on the first call, because the document needs the QApplication and the window preparation
// done in main. The reference is to the pointer itself, so main can reset it; a call after that
// would build a new document.
std::unique_ptr<CompoundDocument>& compoundDocument()
{
    static std::unique_ptr<CompoundDocument> document;
    if (!document)
        document = std::make_unique<CompoundDocument>();
    return document;
}

// The text depends on row and column alone, so the sub-records and the baseline's drawText get the
// same cells. Row 0 reads "Part 1 of the spring order", "1", "3.75" and "Shelf A"; quantities
// repeat after 37 rows, prices after 91 and shelves after 26.
QString compoundCell(int row, int column)
{
    switch (column) {
    case 0:
        return QStringLiteral("Part %1 of the spring order").arg(row + 1);
    case 1:
        return QString::number(row % 37 + 1);
    case 2:
        return QString::number(1.25 * (row % 91 + 3), 'f', 2);
    default:
        return QStringLiteral("Shelf %1").arg(QChar(u'A' + row % 26));
    }
}

// Builds a table field of four columns with its sub-records, finds out how tall the printed table
// must be, and then draws the item and the bare texts in turn onto the same image.
void BM_TablePrintAgainstDrawText(benchmark::State& state)
{
    CompoundDocument& doc = *compoundDocument();
    auto lines = doc.addField(QStringLiteral("table"), QStringLiteral("Lines"));
    const QStringList columnTypes = {QStringLiteral("text"), QStringLiteral("number"), QStringLiteral("number"),
                                     QStringLiteral("text")};
    const QStringList columnNames = {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price"),
                                     QStringLiteral("Place")};
    QList<std::shared_ptr<QVField>> columns;
    for (int c = 0; c < columnTypes.size(); ++c) {
        auto column = doc.factory->newModel<QVField>();
        column->setFieldType(columnTypes.at(c));
        column->setName(columnNames.at(c));
        column->setIsSelected(true);
        // Here too both ends are set: the column points to its table field, and the table field
        // lists the column at its position.
        column->setToOne(QStringLiteral("tableField"), lines);
        lines->insertObjectInTableFieldsAtIndex(column, c);
        columns.append(column);
    }
    auto entry = doc.factory->newModel<QVFormEntry>();
    entry->setForm(doc.form);
    entry->setType(doc.form->documentID());
    for (int r = 0; r < kCompoundSubRecords; ++r) {
        auto sub = doc.factory->newModel<QVFormEntry>();
        sub->setForm(doc.form);
        // A sub-record shares its parent's form but has the table field's document ID as its type,
        // where the parent has the form's. The table field and parent record set next tie it to
        // its table and its entry.
        sub->setType(lines->documentID());
        sub->setTableField(lines);
        sub->setParentRecord(entry);
        for (int c = 0; c < columns.size(); ++c) {
            const QString text = compoundCell(r, c);
            // Number columns are stored as doubles, so the item has to turn 3.75 back into text
            // when it draws, work that the baseline does not have.
            sub->setValue(columnTypes.at(c) == u"number" ? QVariant(text.toDouble()) : QVariant(text), columns.at(c));
        }
    }
    // Saving comes before the items are made and the clocks started, so no store work falls into
    // the measured time.
    QVBaseModel::saveAllModelsInDatabase(doc.document->currentDatabase());

    // Tall enough for every row: the header, 1,000 rows and room to spare.
    const qreal width = 400;
    // A first item of the same width, made only to learn the font it prints with; the row height,
    // and from it the full height, follow from that font.
    auto probe = doc.itemFor<TableFieldLayoutItem>(lines, entry, {0, 0, width, 100}, true);
    const QFont font = probe->printableTableFont();
    const double textHeight = TableFieldLayoutItem::sampleTextHeight(font, QRectF(0, 0, width - 8, 100));
    // The header takes textHeight + 10 and a row textHeight + 4, with two rows and 20 pixels
    // spare. For a text height of 15 that is 25 + 1002 * 19 + 20 = 19083.
    const qreal height = (textHeight + 10) + (kCompoundSubRecords + 2) * (textHeight + 4) + 20;
    auto item = doc.itemFor<TableFieldLayoutItem>(lines, entry, {0, 0, width, height}, true);
    const QRectF inner(0, 0, width - 8, height);
    // A table that leaves out rows would look faster than it is, so the layout is asked for its
    // row count before anything is timed. `inner` is 8 narrower than the item, 4 on either side,
    // like the baseline's text that starts at x = 4.
    if (!item || item->printableTableInBounds(inner).rows.size() != kCompoundSubRecords) {
        state.SkipWithError("the printed table does not hold every sub-record");
        return;
    }
    QImage paper(int(width) + 8, int(height) + 8, QImage::Format_ARGB32_Premultiplied);
    LayoutPaintContext context;
    context.printing = true;
    // The columns share the inner width evenly: (400 - 8) / 4 = 98, so the third starts at 4 + 2 *
    // 98 = 200.
    const qreal columnWidth = (width - 8) / columns.size();
    const qreal rowHeight = textHeight + 4;

    for (auto _ : state) {
        paper.fill(Qt::white);
        QElapsedTimer timer;
        timer.start();
        {
            // The painter is made and ended within the timed span on both sides, so its own cost
            // counts equally. Clearing the paper stays outside, as the timer is started after each
            // fill.
            QPainter painter(&paper);
            item->paint(painter, context);
        }
        const qint64 oursNs = timer.nsecsElapsed();

        paper.fill(Qt::white);
        timer.start();
        {
            QPainter painter(&paper);
            painter.setFont(font);
            for (int c = 0; c < columns.size(); ++c)
                painter.drawText(QRectF(4 + c * columnWidth, 0, columnWidth, textHeight + 10),
                                 Qt::AlignLeft | Qt::AlignVCenter, columnNames.at(c));
            for (int r = 0; r < kCompoundSubRecords; ++r) {
                const qreal top = textHeight + 10 + r * rowHeight;
                for (int c = 0; c < columns.size(); ++c)
                    painter.drawText(QRectF(4 + c * columnWidth, top, columnWidth, rowHeight),
                                     Qt::AlignLeft | Qt::AlignVCenter, compoundCell(r, c));
            }
        }
        const qint64 baselineNs = timer.nsecsElapsed();
        g_compoundPrint.oursNs += oursNs;
        g_compoundPrint.baselineNs += baselineNs;
        ++g_compoundPrint.runs;
    }
}
BENCHMARK(BM_TablePrintAgainstDrawText)->Unit(benchmark::kMillisecond)->Iterations(10);

// Gives one entry 50 text fields shown as Code 128 and times how their items answer one redraw
// notification, then encodes the same strings with zint. The rebuild count of the first item
// proves afterwards that the notification did reach the items.
void BM_BarcodesNeedsDisplayAgainstZint(benchmark::State& state)
{
    CompoundDocument& doc = *compoundDocument();
    QList<std::shared_ptr<QVField>> fields;
    for (int i = 0; i < kCompoundBarcodes; ++i) {
        auto field = doc.addField(QStringLiteral("text"), QStringLiteral("Serial %1").arg(i + 1));
        field->setDisplayAsBarcode(true);
        field->setBarcodeSymbology(QStringLiteral("QVCode128Symbology"));
        fields.append(field);
    }
    auto entry = doc.factory->newModel<QVFormEntry>();
    entry->setForm(doc.form);
    entry->setType(doc.form->documentID());
    QList<QByteArray> contents;
    for (int i = 0; i < kCompoundBarcodes; ++i) {
        // The serials all differ, from QV-0001-7000 for the first to QV-0050-7637 for the last.
        // Their UTF-8 bytes are kept so that zint encodes just what the items show.
        const QString serial = QStringLiteral("QV-%1-%2").arg(i + 1, 4, 10, QLatin1Char('0')).arg(7000 + i * 13);
        entry->setValue(serial, fields.at(i));
        contents.append(serial.toUtf8());
    }
    QVBaseModel::saveAllModelsInDatabase(doc.document->currentDatabase());

    // Five columns of ten items on one page, their text fields shown in a host as on screen.
    QWidget host;
    host.resize(1300, 1800);
    QList<std::shared_ptr<BarcodeFieldLayoutItem>> items;
    for (int i = 0; i < kCompoundBarcodes; ++i) {
        // i % 5 is the column and i / 5 the row, in steps of 255 and 175 that leave gaps of 5. The
        // last item, i = 49, starts at (1030, 1585) and ends at (1280, 1755), inside the page of
        // 1300 by 1800.
        const QRectF bounds(10 + (i % 5) * 255, 10 + (i / 5) * 175, 250, 170);
        auto item = doc.itemFor<BarcodeFieldLayoutItem>(fields.at(i), entry, bounds, false);
        if (!item) {
            state.SkipWithError("no barcode item was made");
            return;
        }
        item->showResidentViews(&host, {}, true);
        items.append(item);
    }
    host.show();
    QCoreApplication::processEvents();
    QImage page(1300, 1800, QImage::Format_ARGB32_Premultiplied);
    LayoutPaintContext context;
    // The controller is the object the notification is posted for. A null controller stays null
    // through the cast, so the check below still catches it.
    auto* window = static_cast<QObject*>(doc.document->mainWindowController());
    if (!window) {
        state.SkipWithError("the document has no window");
        return;
    }

    int rebuilt = 0;
    for (auto _ : state) {
        page.fill(Qt::white);
        // Taken before the post, so the difference after it counts the rebuilds of this iteration
        // alone.
        const int before = items.first()->rebuildCount();
        QElapsedTimer timer;
        timer.start();
        qv::NotificationCenter::defaultCenter().post(QVLayoutNotifications::layoutViewNeedsDisplay, window);
        {
            QPainter painter(&page);
            for (const auto& item : items)
                item->paint(painter, context);
        }
        // Still inside the timed span, so updates that the notification and the painting left in
        // the event queue are counted too.
        QCoreApplication::processEvents();
        const qint64 oursNs = timer.nsecsElapsed();
        rebuilt += items.first()->rebuildCount() - before;

        int encoded = 0;
        timer.start();
        for (const QByteArray& content : contents) {
            zint_symbol* symbol = ZBarcode_Create();
            symbol->symbology = BARCODE_CODE128;
            symbol->input_mode = UNICODE_MODE;
            symbol->scale = 4.0f;
            // Results below ZINT_ERROR are success or a warning, and a warning still leaves a
            // usable code. The bitmap width is tested as well, so a code without an image does not
            // count.
            if (ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(content.constData()),
                                           int(content.size()), 0)
                < ZINT_ERROR)
                encoded += symbol->bitmap_width > 0;
            ZBarcode_Delete(symbol);
        }
        const qint64 baselineNs = timer.nsecsElapsed();
        // Both sides must have produced their codes for the times to mean anything. This is
        // checked after the clock was read and before the totals change.
        if (encoded != kCompoundBarcodes || !items.first()->code().hasCode()) {
            state.SkipWithError("a code could not be made");
            return;
        }
        g_compoundBarcodes.oursNs += oursNs;
        g_compoundBarcodes.baselineNs += baselineNs;
        ++g_compoundBarcodes.runs;
    }
    // One rebuild is expected for each iteration, 20 for 20. Fewer would mean that only painting
    // was timed, more that the codes were built repeatedly.
    if (rebuilt != int(state.iterations()))
        state.SkipWithError("the items did not answer their window's redraw");
    // The items live on in the shared document, while `host` is destroyed with this function and a
    // QWidget deletes the children it still has, so their widgets are taken out first.
    for (const auto& item : items)
        item->showResidentViews(&host, {}, false);
}
BENCHMARK(BM_BarcodesNeedsDisplayAgainstZint)->Unit(benchmark::kMillisecond)->Iterations(20);

// Prints the mean of each side in milliseconds and their ratio: 30,000,000 ns against 20,000,000
// ns over two runs gives 15.00 ms / 10.00 ms = 1.50. A benchmark that was filtered out or stopped
// before its first total prints "not measured", which also keeps the divisions from a zero.
void compoundPrintRatio(const char* what, const CompoundTotals& totals, double goal)
{
    if (totals.runs == 0 || totals.baselineNs <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    const double ours = double(totals.oursNs) / totals.runs / 1e6;
    const double baseline = double(totals.baselineNs) / totals.runs / 1e6;
    std::printf("%s: %.2f ms / %.2f ms, ours / baseline = %.2f (goal <= %.1f)\n", what, ours, baseline,
                ours / baseline, goal);
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::prepareDocumentWindows();
    // Must come before the runs: itemFor takes its table and barcode views from this factory and
    // returns null for a view of another class.
    LayoutItemFactory::registerCompoundItems();
    bench::runBenchmarks(argc, argv);
    compoundDocument().reset(); // closed while the application still runs
    compoundPrintRatio("table item of 1,000 sub-records printed / drawText of the same cells", g_compoundPrint, 2.0);
    compoundPrintRatio("50 Code 128 items on QVLayoutViewNeedsDisplay / zint encoding alone", g_compoundBarcodes,
                       1.3);
    std::fflush(stdout);
    return 0;
}
