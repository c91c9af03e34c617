// The record list's bulk commands against the model work they stand on, measured in one run:
// - sorting a 100,000-record form from the column menu until the re-sorted grid has painted,
//   against setting the same sort key on the form and querying its records view on it
//   (ratio_sort; goal at most 1.5);
// - pasting 10,000 cells (1,000 lines of 10 fields) into the grid, against setting the same
//   values on the record models and one save of all of them (ratio_paste; goal at most 1.5).
//
// Run offscreen: QV_KEYCHAIN=memory ./build/bench/record_list_bench
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVBaseModel.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryTabularText.h"

#include "docstore/Database.h"
#include "docstore/Query.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFields = 10;

// The list open on a form of `records` records, each field holding text that sorts in
// another order than the records were made.
struct Fixture : bench::TextFormDocument
{
    explicit Fixture(int records)
        : TextFormDocument(kFields, records, [records](int i, int f) {
              return QStringLiteral("v%1-%2").arg((i * 7919 + f * 31) % records).arg(f);
          })
    {
        list = FormEntryListViewController::create();
        list->setDatabaseDocument(document);
        list->setSelectedForm(form);
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
        selection->setOriginalSelectedForm(form);
        list->setSelection(selection);
        list->view()->resize(1200, 700);
        list->formSelectionChanged(selection);
    }

    // Closed before the document.
    std::shared_ptr<FormEntryListViewController> list;
};

void sortRatio(benchmark::State& state)
{
    Fixture fixture(100000);
    auto& form = *fixture.form;
    auto* grid = fixture.list->theTableGrid();
    QImage image(grid->size(), QImage::Format_ARGB32_Premultiplied);
    qint64 listNs = 0;
    qint64 storeNs = 0;
    int round = 0;
    for (auto _ : state) {
        const auto field = fixture.fields[1 + round % (kFields - 1)];
        const QString direction = round % 2 ? QStringLiteral("asc") : QStringLiteral("desc");
        ++round;
        QElapsedTimer timer;
        timer.start();
        fixture.list->sortRecords({{QStringLiteral("field"), QVariant::fromValue<docstore::ModelPtr>(field)},
                                   {QStringLiteral("direction"), direction}});
        grid->render(&image);
        listNs += timer.nsecsElapsed();

        // The same change of key on the store alone: the records view indexed and read on it.
        const auto other = fixture.fields[1 + round % (kFields - 1)];
        timer.start();
        form.setValueForKey(QStringLiteral("sortField1Direction"), direction);
        form.setToOne(QStringLiteral("sortField1"), other);
        form.save();
        auto query = form.recordsQuery();
        query->setMapOnly(true);
        const auto rows = query->run();
        benchmark::DoNotOptimize(rows);
        storeNs += timer.nsecsElapsed();
        ++round;
    }
    state.counters["list_ms"] = double(listNs) / 1e6 / double(state.iterations());
    state.counters["store_ms"] = double(storeNs) / 1e6 / double(state.iterations());
    state.counters["ratio_sort"] = double(listNs) / double(storeNs);
}

void pasteRatio(benchmark::State& state)
{
    constexpr int kLines = 1000;
    Fixture fixture(kLines);
    auto& list = *fixture.list;
    auto* grid = list.theTableGrid();
    const auto db = fixture.document->currentDatabase();
    qint64 pasteNs = 0;
    qint64 modelNs = 0;
    int round = 0;
    for (auto _ : state) {
        QList<QStringList> lines;
        for (int l = 0; l < kLines; ++l) {
            QStringList line;
            for (int f = 0; f < kFields; ++f)
                line.append(QStringLiteral("p%1-%2-%3").arg(round).arg(l).arg(f));
            lines.append(line);
        }
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/tab-separated-values"),
                      FormEntryTabularText::write(lines).toUtf8());
        QGuiApplication::clipboard()->setMimeData(data);
        QElapsedTimer timer;
        timer.start();
        list.pasteCellsAtColumns(grid, qv::IndexSet(0), qv::IndexSet(0));
        pasteNs += timer.nsecsElapsed();

        // The same values set on the models of the same rows, saved together.
        QList<std::shared_ptr<QVFormEntry>> records;
        for (qsizetype row = 0; row < list.sortedFormEntries().size(); ++row)
            if (auto record = list.recordAtRow(row))
                records.append(record);
        timer.start();
        for (qsizetype r = 0; r < records.size() && r < kLines; ++r)
            for (int f = 0; f < kFields; ++f)
                records[r]->setValue(QStringLiteral("m%1-%2-%3").arg(round).arg(r).arg(f),
                                     fixture.fields[f]);
        QVBaseModel::saveAllModelsInDatabase(db);
        modelNs += timer.nsecsElapsed();
        ++round;
    }
    state.counters["paste_ms"] = double(pasteNs) / 1e6 / double(state.iterations());
    state.counters["models_ms"] = double(modelNs) / 1e6 / double(state.iterations());
    state.counters["ratio_paste"] = double(pasteNs) / double(modelNs);
}

} // namespace

BENCHMARK(sortRatio)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(pasteRatio)->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    return 0;
}
