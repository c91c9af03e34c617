// Opening the single-column list of a 100,000-record form until its first screen has
// painted, against querying the form's records view for the same rows (ratio_open; goal at
// most 1.5). Rows are measured in batches, so the first paint must not wait for all of them.
// The heap the open list holds per record, against what one record's row index entry and
// cached row height take (ratio_heap; goal at most 2).
//
// Run offscreen: QV_KEYCHAIN=memory ./build/bench/single_column_bench
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "model/QVForm.h"
#include "recordlist/FormEntryRows.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "widgets/QVBatchedTableView.h"

#include "docstore/Database.h"
#include "docstore/Query.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int kFields = 3;
constexpr int kRecords = 100000;

struct Fixture : bench::TextFormDocument
{
    Fixture()
        : TextFormDocument(kFields, kRecords,
                           [](int i, int f) { return QStringLiteral("value %1 of %2").arg(i).arg(f); })
    {
        // The records view indexed once, so neither side pays for it.
        auto query = form->recordsQuery();
        query->setMapOnly(true);
        query->run();
    }
};

// The heap in use (not what the allocator keeps for later), in bytes.
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

// What one record's place in the list must take at least: its row index entry with the text
// of its identifier, and its cached height (a hash entry keyed by that shared identifier).
double rowEntryAndHeightBytes(const QString& id)
{
    const double text = 16 + double(id.size() + 1) * 2; // the string header and its characters
    return double(sizeof(FormEntryRow)) + text + double(sizeof(QString) + sizeof(double));
}

void openRatio(benchmark::State& state)
{
    Fixture fixture;
    qint64 listNs = 0;
    qint64 storeNs = 0;
    qint64 loadNs = 0;
    double heapPerRecord = 0;
    for (auto _ : state) {
        const qint64 heapBefore = heapInUse();
        QElapsedTimer timer;
        timer.start();
        auto list = FormEntrySingleColumnViewController::create();
        list->setDatabaseDocument(fixture.document);
        list->setSelectedForm(fixture.form);
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(fixture.form);
        selection->setOriginalSelectedForm(fixture.form);
        list->setSelection(selection);
        list->view()->resize(400, 700);
        list->formSelectionChanged(selection);
        loadNs += timer.nsecsElapsed();
        // The first batch of rows laid out, and the screen painted.
        list->aTableView()->doItemsLayout();
        QImage image(list->view()->size(), QImage::Format_ARGB32_Premultiplied);
        list->view()->render(&image);
        listNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(image);
        // The last open counts: the ones before it paid for what is made once per process.
        heapPerRecord = double(heapInUse() - heapBefore - image.sizeInBytes()) / kRecords;
        list.reset();

        timer.start();
        auto query = fixture.form->recordsQuery();
        query->setMapOnly(true);
        const auto rows = query->run();
        benchmark::DoNotOptimize(rows);
        storeNs += timer.nsecsElapsed();
    }
    state.counters["list_ms"] = double(listNs) / 1e6 / double(state.iterations());
    state.counters["store_ms"] = double(storeNs) / 1e6 / double(state.iterations());
    state.counters["load_ms"] = double(loadNs) / 1e6 / double(state.iterations());
    state.counters["ratio_open"] = double(listNs) / double(storeNs);
    const double entryBytes =
        rowEntryAndHeightBytes(QStringLiteral("rec-%1").arg(0, 32, 16, QLatin1Char('0')));
    state.counters["heap_per_record_B"] = heapPerRecord;
    state.counters["entry_and_height_B"] = entryBytes;
    state.counters["ratio_heap"] = heapPerRecord / entryBytes;
}

} // namespace

BENCHMARK(openRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    return 0;
}
