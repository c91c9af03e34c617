// The spreadsheet grid against a plain QTableView over a QAbstractTableModel of the same data,
// size and font: painting one viewport while scrolling 100,000 rows by pages, and the grid's own
// heap after a reload of 1,000 and of 100,000 rows; and the whole grid with its row numbers (10 %
// group rows), column titles and footer against the whole QTableView with both its headers.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/grid_bench

#include "grid/SGTableGrid.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGTableGridContentView.h"

#include <benchmark/benchmark.h>

#include <QtCore/QAbstractTableModel>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <malloc.h>

namespace {

// Measures painting and heap use of SGTableGrid, with QTableView as the yardstick for painting.
// Source and Model serve the same cached strings from table() to the two widgets, so the
// differences come from the views and not from the data. The paint benchmarks move the scroll bar
// by pages and render synchronously into an image; the ratio ones time both views by turns within
// one loop and report through counters. main builds the strings before anything is measured.
constexpr int kColumns = 20;
constexpr QSize kSize(1200, 700);

// The same text for both: built once, outside the measured work.
const std::vector<QString>& table(int rows)
{
    // Row-major: row 2, column 3 is cells[2 * 20 + 3] = cells[43], "Row 3 col 4". The table only
    // grows, so a request for 1,000 rows after one for 100,000 returns the larger table. Callers
    // keep a reference to the vector itself, which stays valid across a rebuild.
    static std::vector<QString> cells;
    if (int(cells.size()) < rows * kColumns) {
        cells.clear();
        cells.reserve(size_t(rows) * kColumns);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < kColumns; ++c)
                cells.push_back(QStringLiteral("Row %1 col %2").arg(r + 1).arg(c + 1));
    }
    return cells;
}

// Feeds the grid from the shared table. The row count comes from the constructor and not from the
// vector, which may hold more rows than this source should show.
class Source : public SGTableGridDataSource
{
public:
    explicit Source(int rows) : rows(rows), cells(table(rows)) {}
    qsizetype numberOfRowsInTableGrid(SGTableGrid*) override { return rows; }
    qsizetype numberOfColumnsInTableGrid(SGTableGrid*) override { return kColumns; }
    QVariant objectValueForColumn(SGTableGrid*, qsizetype column, qsizetype row) override
    {
        // QString is implicitly shared, so wrapping it in a QVariant does not copy the characters;
        // Model::data has the same cost.
        return cells[size_t(row) * kColumns + size_t(column)];
    }
    int rows;
    const std::vector<QString>& cells;
};

class Model : public QAbstractTableModel
{
public:
    explicit Model(int rows) : rows(rows), cells(table(rows)) {}
    int rowCount(const QModelIndex& = {}) const override { return rows; }
    int columnCount(const QModelIndex& = {}) const override { return kColumns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Other roles get an invalid variant, which leaves font, alignment and colours to the
        // view's defaults.
        if (role != Qt::DisplayRole)
            return {};
        return cells[size_t(index.row()) * kColumns + size_t(index.column())];
    }
    int rows;
    const std::vector<QString>& cells;
};

QFont benchFont()
{
    QFont font = QApplication::font();
    font.setPointSize(11);
    return font;
}

// Pages through 100,000 rows, painting the grid's viewport after each scroll. Setup lies outside
// the loop, so the reported time covers the scroll and the paint.
void BM_GridPaintViewport(benchmark::State& state)
{
    auto source = std::make_shared<Source>(100000);
    SGTableGrid grid;
    grid.resize(kSize);
    grid.setDefaultCellFont(benchFont());
    grid.setDataSource(source);
    grid.reloadData();
    grid.show();
    QWidget* view = grid.viewport();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = grid.verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Goes back to the top when another page would pass the end: with a page of 650 and a
        // maximum of 1,000 the values run 650, 0, 650. Without this the bar would clamp at its
        // maximum and later iterations would repaint without scrolling.
        value = value + bar->pageStep() > bar->maximum() ? 0 : value + bar->pageStep();
        bar->setValue(value);
        // render() paints straight into the image, so no event loop has to run for the paint to
        // happen.
        view->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Puts the time in proportion: a viewport 680 pixels high with rows of 20 shows 34 of them.
    state.counters["rows_per_viewport"] = double(view->height()) /
                                          grid.contentView()->cellRowHeight();
}

void BM_TableViewPaintViewport(benchmark::State& state)
{
    Model model(100000);
    QTableView table;
    table.resize(kSize);
    table.setFont(benchFont());
    table.setModel(&model);
    // Fixed sections at the grid's own row height for this font, cut to whole pixels, so that both
    // views paint about the same number of rows per page.
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(
        int(SGTableGridContentView::rowHeightForFont(benchFont())));
    table.horizontalHeader()->setDefaultSectionSize(60);
    // With per-pixel scrolling the bar counts pixels, so a page step is a distance in pixels
    // rather than a number of rows.
    table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.show();
    QWidget* view = table.viewport();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = table.verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = value + bar->pageStep() > bar->maximum() ? 0 : value + bar->pageStep();
        bar->setValue(value);
        view->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Bytes malloc has handed out and not got back, for the process rather than one object, so only
// the difference between two readings is useful.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Heap the grid holds after a reload, beyond its data source's.
double gridHeapAfterReload(int rows)
{
    // Created before the first reading, so the source and the shared strings are left out of the
    // difference.
    auto source = std::make_shared<Source>(rows);
    const size_t before = heapInUse();
    auto grid = std::make_unique<SGTableGrid>();
    grid->resize(kSize);
    grid->setDataSource(source);
    grid->reloadData();
    grid->grab(); // builds the per-reload caches
    // Converted before subtracting, because unsigned values would wrap if the heap had shrunk. The
    // grid is still alive here, so what it holds is counted, while the pixmap from grab() is
    // already gone.
    return double(heapInUse()) - double(before);
}

// The counters keep the last iteration's readings. A ratio near 1 means the grid's heap does not
// grow with the number of rows; one near 100 would mean it grows in step with them.
void BM_GridHeapAfterReload(benchmark::State& state)
{
    double small = 0, large = 0;
    for (auto _ : state) {
        small = gridHeapAfterReload(1000);
        large = gridHeapAfterReload(100000);
    }
    state.counters["heap_1000_rows"] = small;
    state.counters["heap_100000_rows"] = large;
    state.counters["ratio_100000_vs_1000"] = large / small;
}

// Both views in one loop, so the ratio compares like with like under the same machine load.
void BM_GridVsTableViewRatio(benchmark::State& state)
{
    auto source = std::make_shared<Source>(100000);
    SGTableGrid grid;
    grid.resize(kSize);
    grid.setDefaultCellFont(benchFont());
    grid.setDataSource(source);
    grid.reloadData();
    grid.show();
    Model model(100000);
    QTableView table;
    table.resize(kSize);
    table.setFont(benchFont());
    table.setModel(&model);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(
        int(SGTableGridContentView::rowHeightForFont(benchFont())));
    table.horizontalHeader()->setDefaultSectionSize(60);
    table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.show();
    QImage gridImage(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage tableImage(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    qint64 gridNs = 0, tableNs = 0;
    int page = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        ++page;
        QScrollBar* gridBar = grid.verticalScrollBar();
        QScrollBar* tableBar = table.verticalScrollBar();
        // Each view wraps on its own bar's range: with a step of 300 and a maximum of 1,000, page
        // 4 lands on 1,200 % 1,000 = 200. The max() avoids a remainder by zero when there is
        // nothing to scroll.
        const int gridValue = (page * gridBar->pageStep()) % std::max(1, gridBar->maximum());
        const int tableValue = (page * tableBar->pageStep()) % std::max(1, tableBar->maximum());
        // Restarted for each view, so the two sums stay apart. The benchmark's own reported time
        // covers both views together; the counters hold the separate figures.
        timer.start();
        gridBar->setValue(gridValue);
        grid.viewport()->render(&gridImage);
        gridNs += timer.nsecsElapsed();
        timer.start();
        tableBar->setValue(tableValue);
        table.viewport()->render(&tableImage);
        tableNs += timer.nsecsElapsed();
    }
    // Nanoseconds to microseconds per iteration: 5,000,000 ns over 10 iterations gives 500.
    state.counters["grid_us"] = double(gridNs) / 1000.0 / double(state.iterations());
    state.counters["tableview_us"] = double(tableNs) / 1000.0 / double(state.iterations());
    state.counters["ratio_grid_vs_tableview"] = double(gridNs) / double(tableNs);
}

// Every tenth row a group heading, titles for the columns, a text footer under every column.
class EdgesSource : public Source
{
public:
    explicit EdgesSource(int rows) : Source(rows) {}
    Operations implementedOperations() const override
    {
        // Names the optional methods overridden below; keep the flags in step with the overrides.
        return RequiredOperations | IsGroupRow | HeaderStringForColumn | FooterCell | FooterValue;
    }
    // Rows 0, 10, 20 and so on, which makes 10,000 of the 100,000.
    bool isGroupRow(SGTableGrid*, qsizetype row) override { return row % 10 == 0; }
    QString headerStringForColumn(SGTableGrid*, qsizetype column) override
    {
        return QStringLiteral("Field %1").arg(column + 1);
    }
    // Hands out one shared cell whatever the column; the text that differs by column comes from
    // footerValueForColumn.
    std::shared_ptr<SGTableGridCell> footerCellForColumn(SGTableGrid*, qsizetype) override
    {
        return footer;
    }
    QVariant footerValueForColumn(SGTableGrid*, qsizetype column) override
    {
        return QStringLiteral("Total %1").arg(column);
    }
    std::shared_ptr<SGFooterTextCell> footer = std::make_shared<SGFooterTextCell>();
};

// The whole widgets, headers and footer included, paged through 100,000 rows in one loop.
void BM_GridWithEdgesVsTableViewRatio(benchmark::State& state)
{
    auto source = std::make_shared<EdgesSource>(100000);
    SGTableGrid grid;
    grid.resize(kSize);
    grid.setDefaultCellFont(benchFont());
    grid.setDataSource(source);
    grid.reloadData();
    grid.show();
    Model model(100000);
    QTableView table;
    table.resize(kSize);
    table.setFont(benchFont());
    table.setModel(&model);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(
        int(SGTableGridContentView::rowHeightForFont(benchFont())));
    table.horizontalHeader()->setDefaultSectionSize(60);
    table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.show();
    // Sized from the whole widgets, not their viewports, because render() is called on the widgets
    // themselves below so that the edges are painted too.
    QImage gridImage(grid.size(), QImage::Format_ARGB32_Premultiplied);
    QImage tableImage(table.size(), QImage::Format_ARGB32_Premultiplied);
    qint64 gridNs = 0, tableNs = 0;
    int page = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        ++page;
        QScrollBar* gridBar = grid.verticalScrollBar();
        QScrollBar* tableBar = table.verticalScrollBar();
        const int gridValue = (page * gridBar->pageStep()) % std::max(1, gridBar->maximum());
        const int tableValue = (page * tableBar->pageStep()) % std::max(1, tableBar->maximum());
        timer.start();
        gridBar->setValue(gridValue);
        grid.render(&gridImage);
        gridNs += timer.nsecsElapsed();
        timer.start();
        tableBar->setValue(tableValue);
        table.render(&tableImage);
        tableNs += timer.nsecsElapsed();
    }
    state.counters["grid_us"] = double(gridNs) / 1000.0 / double(state.iterations());
    state.counters["tableview_us"] = double(tableNs) / 1000.0 / double(state.iterations());
    state.counters["ratio_grid_vs_tableview"] = double(gridNs) / double(tableNs);
}

} // namespace

// These register during static initialisation, before main runs, so the functions must not be
// relied on to have a QApplication until RunSpecifiedBenchmarks calls them.
BENCHMARK(BM_TableViewPaintViewport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridPaintViewport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridVsTableViewRatio)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridWithEdgesVsTableViewRatio)->Unit(benchmark::kMicrosecond);
// A fixed count, as one iteration already builds and grabs two grids and the result is in the
// counters, not the time.
BENCHMARK(BM_GridHeapAfterReload)->Iterations(3);

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin on construction. A value
    // already in the environment wins, so the benchmark can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Builds all 2,000,000 strings now, so that no benchmark pays for them, whichever ones a
    // filter selects.
    table(100000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
